#include "KindDb.h"

#include "devices/deskreader/DeskReader.h"

#include <QRandomGenerator>

namespace {

TEST(DeskReaderFrames, RequestsAndTheirChecks)
{
    EXPECT_EQ(DeskListRequest(), QByteArray("\xD0" "GD0191\r"));
    EXPECT_EQ(DeskReaderFrame("QA"), QByteArray("\xD0" "QA\r"));
    EXPECT_EQ(DeskReaderFrame("DD", "012345"), QByteArray("\xD0" "DD012345") + DeskCSum("012345").toLatin1() + "\r");
    EXPECT_EQ(DeskCSum("010"), QStringLiteral("91"));
    EXPECT_EQ(DeskCSum(QByteArray(3, char(0xFF))), QStringLiteral("FD"));
}

// A QA reply: 0xD0, "QA", ten characters, the six-digit card, the duplicate flag, CR.
QByteArray qaReply(const QByteArray &card, char dup = '0') { return QByteArray("\xD0" "QA") + QByteArray(10, 'x') + card + dup + "\r"; }

TEST(DeskReaderReplies, TheCardAndItsDuplicateFlag)
{
    bool dup = false;
    EXPECT_EQ(DeskReplyCard(qaReply("123456", '1'), &dup), QStringLiteral("123456"));
    EXPECT_TRUE(dup);
    EXPECT_EQ(DeskReplyCard(qaReply("12a456"), &dup), QString());
    EXPECT_FALSE(dup);
    EXPECT_EQ(DeskReplyCard(QByteArray("\xD0" "QA") + QByteArray(15, '1') + "\r"), QString()); // 19 characters
}

QByteArray entry(int i) { return "F" + QByteArray::number(i).rightJustified(7, '0') + QByteArray::number(100000 + i) + "000001"; }

QByteArray gdReply(int entries)
{
    QByteArray r("\xD0" "GD");
    for (int i = 0; i < entries; ++i) r += entry(i);
    return r + "\r";
}

TEST(DeskReaderReplies, DuplicateEntriesAreCountedByTwenty)
{
    const QList<TDupEntry> e = DeskDupEntries(gdReply(3));
    ASSERT_EQ(e.size(), 3);
    EXPECT_EQ(e.at(1).FullID, QStringLiteral("F0000001"));
    EXPECT_EQ(e.at(1).Card, QStringLiteral("100001"));
    EXPECT_EQ(e.at(1).Reserved, QStringLiteral("0000"));
    EXPECT_EQ(e.at(1).ANo, QStringLiteral("01"));
    EXPECT_TRUE(DeskDupEntries(QByteArray("\xD0" "GD\r")).isEmpty());
}

TEST(DeskReaderFuzz, RandomBytesNeverCrashTheReplyReader)
{
    QRandomGenerator rng(7112);
    TDeskReplyReader reader;
    int replies = 0;
    for (int round = 0; round < 20000; ++round) {
        const quint8 b = rng.bounded(8) == 0 ? quint8(rng.bounded(2) ? 0xD0 : '\r') : quint8(rng.bounded(256));
        if (reader.Feed(b)) {
            ++replies;
            const QByteArray r = reader.Reply();
            EXPECT_LE(r.size(), TDeskReplyReader::MaxReply);
            DeskReplyCard(r);
            for (const TDupEntry &e : DeskDupEntries(r)) EXPECT_EQ(e.Text().size(), 20);
        }
    }
    EXPECT_GT(replies, 0);
    // An endless reply without CR is dropped at the cap.
    for (int i = 0; i < TDeskReplyReader::MaxReply + 10; ++i) EXPECT_FALSE(reader.Feed('7'));
    EXPECT_TRUE(reader.Feed('\r'));
    EXPECT_LE(reader.Reply().size(), 20);
}

// A reader on a scripted line: each request written is answered by script (or not).
class DeskReaderLine : public StationKindTest {
protected:
    void SetUp() override
    {
        StationKindTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        store = std::make_unique<TDupCardStore>(&db, server(), folder.file(QStringLiteral("_MDupC_.Lst")));
        reader = std::make_unique<TDeskReader>(*store, true);
        reader->Line.Write = [this](const QByteArray &f) {
            written << f;
            if (answer) rx += answer(f);
        };
        reader->Line.RxAvailable = [this] { return !rx.isEmpty(); };
        reader->Line.ReadRxByte = [this] {
            const quint8 b = quint8(rx.at(0));
            rx.remove(0, 1);
            return b;
        };
        reader->Line.Wait20 = [this] { ++waits; };
        reader->Hooks.Status = [this](const QString &s) { status = s; };
        reader->Hooks.SetTimer1Enabled = [this](bool on) { timer1 = on; };
        reader->Hooks.Now = [] { return QStringLiteral("240305143015"); };
        reader->Hooks.CardKnown = [this](const QString &c) { return known.contains(c); };
        reader->Hooks.Locate = [this](const QString &c) {
            located << c;
            return true;
        };
        reader->Hooks.AddNew = [this](const QString &c) { added << c; };
    }
    std::unique_ptr<TDupCardStore> store;
    std::unique_ptr<TDeskReader> reader;
    std::function<QByteArray(const QByteArray &)> answer;
    QList<QByteArray> written;
    QByteArray rx;
    QString status;
    bool timer1 = true;
    int waits = 0;
    QStringList known, located, added;
    int currentRows()
    {
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, QStringLiteral("select * from MDupCard where RefNo='*'"), true)) return 0;
        int n = 0;
        for (q.First(); !q.Eof(); q.Next()) ++n;
        return n;
    }
};

TEST_P(DeskReaderLine, TheFirstTickClearsTheReaderThenPolls)
{
    answer = [](const QByteArray &f) { return f.mid(0, 3) + "\r"; };
    reader->Timer1Tick();
    EXPECT_EQ(written.last(), QByteArray("\xD0" "TZ\r"));
    EXPECT_FALSE(reader->PendingTZ);
    EXPECT_FALSE(reader->Waiting());
    EXPECT_TRUE(timer1);
    reader->Timer1Tick();
    EXPECT_EQ(written.last(), QByteArray("\xD0" "QA\r"));
    EXPECT_EQ(status, QStringLiteral("OK")); // a short reply reads no card
}

TEST_P(DeskReaderLine, APresentedCardIsLocatedOrAdded)
{
    reader->PendingTZ = false;
    known << QStringLiteral("111111");
    answer = [](const QByteArray &) { return qaReply("111111"); };
    reader->Timer1Tick();
    EXPECT_EQ(located, QStringList{"111111"});
    answer = [](const QByteArray &) { return qaReply("222222", '1'); };
    reader->Timer1Tick();
    EXPECT_EQ(added, QStringList{"222222"});
    EXPECT_TRUE(reader->LastCardIsDup());
    // Not browsing: the reader keeps still.
    reader->Hooks.Browsing = [] { return false; };
    const int sent = int(written.size());
    reader->Timer1Tick();
    EXPECT_EQ(written.size(), sent);
}

TEST_P(DeskReaderLine, ATimeOutDropsDDButSendsTZAgain)
{
    reader->DeleteDupCard(QStringLiteral("123456"));
    reader->PendingGD = true;
    reader->Timer1Tick(); // TZ, no answer
    EXPECT_TRUE(reader->Waiting());
    for (int i = 0; i < TDeskReader::TimeOutTicks; ++i) reader->Timer2Tick();
    reader->Timer1Tick();
    EXPECT_EQ(status, QStringLiteral("Time Out"));
    EXPECT_FALSE(reader->PendingDD);
    EXPECT_FALSE(reader->PendingGD);
    EXPECT_TRUE(reader->PendingTZ);
    reader->Timer1Tick();
    EXPECT_EQ(written.last(), QByteArray("\xD0" "TZ\r"));
}

// A request put off at a silent turn goes again as it was at the next tick, within the
// time-out it began with: the DD asked for is sent again (not the next request in line), the
// count is not started afresh, and once it has run out the request ends as any does. A reply
// that comes to the request sent again is taken as its own.
TEST_P(DeskReaderLine, ARequestPutOffGoesAgainWithinItsOwnTimeOut)
{
    reader->PendingTZ = false;
    reader->DeleteDupCard(QStringLiteral("123456"));
    reader->Timer1Tick();
    const QByteArray dd = written.last();
    ASSERT_TRUE(dd.startsWith("\xD0" "DD123456"));
    EXPECT_FALSE(reader->Heard());
    for (int i = 0; i < 10; ++i) reader->Timer2Tick();
    reader->PutOffRequest();
    reader->Timer1Tick();
    EXPECT_EQ(written.size(), 2);
    EXPECT_EQ(written.last(), dd);
    EXPECT_TRUE(reader->Waiting());
    EXPECT_EQ(reader->TimeOut(), TDeskReader::TimeOutTicks - 10);
    // A tick without putting it off only reads: nothing is sent.
    reader->Timer1Tick();
    EXPECT_EQ(written.size(), 2);
    // Put off until its time-out has run out: it ends, the DD dropped, and no frame goes.
    for (int i = 0; i < TDeskReader::TimeOutTicks; ++i) reader->Timer2Tick();
    reader->PutOffRequest();
    reader->Timer1Tick();
    EXPECT_EQ(status, QStringLiteral("Time Out"));
    EXPECT_FALSE(reader->Waiting());
    EXPECT_FALSE(reader->PendingDD);
    EXPECT_EQ(written.size(), 2);
    // The next request is a fresh one with its whole time-out; its reply, to the frame sent
    // again, ends it.
    reader->Timer1Tick();
    EXPECT_EQ(written.last(), QByteArray("\xD0" "QA\r"));
    EXPECT_EQ(reader->TimeOut(), TDeskReader::TimeOutTicks);
    reader->PutOffRequest();
    answer = [](const QByteArray &f) { return f.mid(0, 3) + "\r"; };
    reader->Timer1Tick();
    EXPECT_TRUE(reader->Heard());
    EXPECT_FALSE(reader->Waiting());
    EXPECT_EQ(status, QStringLiteral("OK"));
}

// The list's fetch and restore in turns that give the line back after a quarter second of
// silence: a step put off is asked again as it was, a late answer to an earlier asking left
// on the line is not taken for the step's own, each entry is restored once and in order, and
// a step ends as timed out only once its whole listening time has been spent across its turns.
TEST_P(DeskReaderLine, TheListInTurnsKeepsItsOutcomeExact)
{
    QByteArray file = "Reserved\r\n";
    for (int i = 0; i < 3; ++i) file += entry(i) + "\r\n";
    if (server()) {
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(kind->exec(QStringLiteral("insert into MDupCard(FullID,card_number,Reserved,ANo,RefNo) values(:f,:c,'0000','01','*')"),
                                   {{QStringLiteral("f"), QString::fromLatin1(entry(i).left(8))},
                                    {QStringLiteral("c"), QString::fromLatin1(entry(i).mid(8, 6))}}));
    } else {
        folder.write(QStringLiteral("_MDupC_.Lst"), file);
    }
    const int silentMs = 250;
    // The reader answers an ID only when told to; taken entries are counted by its answers.
    bool answering = false;
    QList<QByteArray> taken;
    answer = [&](const QByteArray &f) {
        if (!answering) return QByteArray();
        taken << f.mid(3, 20);
        return QByteArray("\xD0" "ID\r");
    };
    ASSERT_TRUE(reader->BeginListRestore());
    EXPECT_FALSE(reader->BeginListFetch()) << "a second list work began beside the one in hand";
    EXPECT_EQ(reader->ListTurn(silentMs), TDeskReader::TListTurn::PutOff);
    const int silentWaits = waits;
    EXPECT_GE(silentWaits, 1);
    EXPECT_LE(silentWaits, silentMs / 20 + 1);
    // A late answer to the first asking waits on the line; the entry asked again stays silent.
    rx += QByteArray("\xD0" "ID\r");
    EXPECT_EQ(reader->ListTurn(silentMs), TDeskReader::TListTurn::PutOff) << "a late answer was taken for the entry's own";
    answering = true;
    EXPECT_EQ(reader->ListTurn(silentMs), TDeskReader::TListTurn::NextStep);
    EXPECT_EQ(reader->ListStepsDone(), 1);
    EXPECT_EQ(reader->ListTurn(silentMs), TDeskReader::TListTurn::NextStep);
    EXPECT_EQ(reader->ListTurn(silentMs), TDeskReader::TListTurn::Ended);
    EXPECT_TRUE(reader->ListOk());
    EXPECT_EQ(reader->ListMessage(), QStringLiteral("Restored."));
    EXPECT_EQ(taken, (QList<QByteArray>{entry(0), entry(1), entry(2)}));
    ASSERT_EQ(written.size(), 5);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(written.at(i), written.at(0)) << "the entry put off was not the one asked again";

    // A silent reader: the first entry is asked again until its whole time is spent, then the
    // restore stops there, reported as failed.
    answering = false;
    taken.clear();
    waits = 0;
    ASSERT_TRUE(reader->BeginListRestore());
    int turns = 0;
    for (TDeskReader::TListTurn t = TDeskReader::TListTurn::PutOff; t == TDeskReader::TListTurn::PutOff && turns < 1000; ++turns)
        t = reader->ListTurn(silentMs);
    EXPECT_GT(turns, 2);
    EXPECT_EQ(waits, TDeskReader::ListEntryChecks);
    EXPECT_FALSE(reader->ListWorkInHand());
    EXPECT_FALSE(reader->ListOk());
    EXPECT_EQ(reader->ListMessage(), QStringLiteral("Failed to Restore."));
    EXPECT_EQ(reader->ListStepsDone(), 0);

    // The fetch: silent at its first turn, then answered; the list is stored from the answer.
    written.clear();
    rx.clear();
    answer = nullptr;
    ASSERT_TRUE(reader->BeginListFetch());
    EXPECT_EQ(reader->ListTurn(silentMs), TDeskReader::TListTurn::PutOff);
    answer = [](const QByteArray &) { return gdReply(2); };
    EXPECT_EQ(reader->ListTurn(silentMs), TDeskReader::TListTurn::Ended);
    EXPECT_TRUE(reader->ListOk());
    EXPECT_EQ(written, (QList<QByteArray>{DeskListRequest(), DeskListRequest()}));
    ASSERT_EQ(store->Current().size(), 2);
    EXPECT_EQ(store->Current().at(1).Card, QString::fromLatin1(entry(1).mid(8, 6)));
    // Silent for its whole time: timed out, shown so, the stored list as it was.
    answer = nullptr;
    waits = 0;
    ASSERT_TRUE(reader->BeginListFetch());
    turns = 0;
    for (TDeskReader::TListTurn t = TDeskReader::TListTurn::PutOff; t == TDeskReader::TListTurn::PutOff && turns < 1000; ++turns)
        t = reader->ListTurn(silentMs);
    EXPECT_EQ(waits, TDeskReader::ListFetchChecks);
    EXPECT_FALSE(reader->ListOk());
    EXPECT_EQ(status, QStringLiteral("Time Out"));
    EXPECT_EQ(store->Current().size(), 2);
}

// The cases that concern the networked edition's table list only.
class DeskReaderServerLine : public DeskReaderLine {};

TEST_P(DeskReaderServerLine, AThreeEntryListLeavesThreeCurrentRows)
{
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into MDupCard(FullID,card_number,Reserved,ANo,RefNo) values('OLD00001','999999','0000','01','*')")));
    // The poll tick would take the reply from the ring: it must stay off while the list is fetched.
    bool tickDuringWait = false;
    reader->Line.Wait20 = [this, &tickDuringWait] {
        tickDuringWait = tickDuringWait || timer1;
        if (++waits == 3) rx += gdReply(3);
    };
    EXPECT_TRUE(reader->GetDupList());
    EXPECT_FALSE(tickDuringWait);
    EXPECT_TRUE(timer1);
    EXPECT_EQ(written.last(), QByteArray("\xD0" "GD0191\r"));
    EXPECT_EQ(currentRows(), 3);
    EXPECT_TRUE(kind->exec(QStringLiteral("select * from MDupCard where RefNo='240305143015' and card_number='999999'"), {}, true));
}

// The cases that concern the other editions' list file only.
class DeskReaderLocalLine : public DeskReaderLine {};

TEST_P(DeskReaderLocalLine, TheListFileKeepsEveryEntryAndDropsOneCard)
{
    QByteArray file = "Reserved\r\n";
    for (int i = 0; i < 60; ++i) file += entry(i) + "\r\n";
    folder.write(QStringLiteral("_MDupC_.Lst"), file);
    EXPECT_EQ(store->Current().size(), 60);
    reader->PendingTZ = false;
    reader->DeleteDupCard(QStringLiteral("100007"));
    answer = [](const QByteArray &f) { return f.mid(0, 3) + "\r"; };
    reader->Timer1Tick();
    const QList<TDupEntry> left = store->Current();
    EXPECT_EQ(left.size(), 59);
    for (const TDupEntry &e : left) EXPECT_NE(e.Card, QStringLiteral("100007"));
    // A broken file: junk lines are read as entries, never a crash.
    folder.write(QStringLiteral("_MDupC_.Lst"), QByteArray("\x01\x02garbage\nshort\n") + QByteArray(300, 'x'));
    EXPECT_LE(store->Current().size(), 3);
}

TEST_P(DeskReaderServerLine, RestoreStopsAtTheFirstRefusedEntry)
{
    QString message;
    EXPECT_FALSE(reader->RestoreDupList(&message));
    EXPECT_EQ(message, QStringLiteral("Empty Dup List, nothing to restore."));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into MDupCard(FullID,card_number,Reserved,ANo,RefNo) values(:f,:c,'0000','01','*')"),
                               {{QStringLiteral("f"), QStringLiteral("F000000%1").arg(i)}, {QStringLiteral("c"), QStringLiteral("10000%1").arg(i)}}));
    answer = [](const QByteArray &) { return QByteArray("\xD0" "ID\r"); };
    EXPECT_TRUE(reader->RestoreDupList(&message));
    EXPECT_EQ(message, QStringLiteral("Restored."));
    answer = nullptr;
    EXPECT_FALSE(reader->RestoreDupList(&message));
    EXPECT_EQ(message, QStringLiteral("Failed to Restore."));
    EXPECT_TRUE(timer1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeskReaderLine, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
INSTANTIATE_TEST_SUITE_P(Kinds, DeskReaderLocalLine, ::testing::Values(DbKind::Local), KindName);
INSTANTIATE_TEST_SUITE_P(Kinds, DeskReaderServerLine, ::testing::Values(DbKind::Server), KindName);

} // namespace
