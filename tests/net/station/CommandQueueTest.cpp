// The ring of queued records and the per-client result list, as pure tables.

#include "TestSupport.h"

#include "net/station/CommandQueue.h"

namespace command_queue_test {

// Tests two in-memory tables of the server: the ring of waiting records and the list of results
// kept for each client. Their return values run opposite ways: Queue_PutCommand and
// Queue_GetCommand return true when they fail, Queue_PutDone returns true when the entry was
// stored, and Queue_GetDone gives 0 for an entry and 1 for none. Record makes a 14-byte record out
// of a number, \x04, twelve digits and a CR, so that a lost or misplaced record shows by its
// number. Taking from either table removes what was taken.
QByteArray Record(int n) { return QByteArray("\x04") + QByteArray::number(n).rightJustified(12, '0') + '\r'; }

TEST(CommandQueueRing, NineHundredNinetyNineFitTheThousandthIsRefusedAndNothingIsLost)
{
    TCommandQueue q;
    for (int i = 1; i <= 999; ++i) ASSERT_FALSE(q.Queue_PutCommand(Record(i))) << i;
    EXPECT_EQ(q.Count(), 999);
    // Created just before the refused put, whose log line is looked for in this folder.
    TempProgramFolder folder;
    EXPECT_TRUE(q.Queue_PutCommand(Record(1000)));
    EXPECT_TRUE(logHas(folder, QStringLiteral("<QPut> Buffer Overflow !")));
    EXPECT_EQ(q.Count(), 999);
    QByteArray r;
    for (int i = 1; i <= 999; ++i) {
        ASSERT_FALSE(q.Queue_GetCommand(r));
        ASSERT_EQ(r, Record(i));
    }
    // True means that the ring is empty.
    EXPECT_TRUE(q.Queue_GetCommand(r));
}

TEST(CommandQueueRing, RecordsComeOutInOrderAcrossTheWrap)
{
    TCommandQueue q;
    int next = 1, expected = 1;
    QByteArray r;
    // Seven rounds pass 2800 records through a ring that holds 999, so its ends wrap more than
    // once although at most 400 records wait at a time.
    for (int round = 0; round < 7; ++round) {
        for (int i = 0; i < 400; ++i) ASSERT_FALSE(q.Queue_PutCommand(Record(next++)));
        for (int i = 0; i < 400; ++i) {
            ASSERT_FALSE(q.Queue_GetCommand(r));
            ASSERT_EQ(r, Record(expected++));
        }
    }
    EXPECT_TRUE(q.Queue_GetCommand(r));
    EXPECT_EQ(q.Count(), 0);
}

// A record taken out of the middle, the first or the last place leaves the others in their
// order, also when the ring has wrapped, and the ring goes on taking and giving as before.
TEST(CommandQueueRing, ARecordTakenOutLeavesTheOthersInOrderAcrossTheWrap)
{
    // After 999 skipped records the oldest one lies in the last slot. After 997 there are three
    // slots left before the end, so six held records lie three before the wrap and three behind
    // it, and index 2 is the last one before it.
    const struct {
        const char *name;
        int skipped; // records put and taken before, moving the ring's start
        int held;    // records waiting
        int removed; // the index taken out
    } cases[] = {
        {"the oldest", 0, 5, 0},
        {"one in the middle", 0, 5, 2},
        {"the newest", 0, 5, 4},
        {"the only one", 0, 1, 0},
        {"in the middle, across the wrap", 997, 6, 2},
        {"the newest, across the wrap", 997, 6, 5},
        {"the oldest, the ring's last slot", 999, 3, 0},
        {"past the newest", 0, 3, 3},
        {"before the oldest", 0, 3, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TCommandQueue q;
        QByteArray r;
        for (int i = 0; i < c.skipped; ++i) {
            // Put and taken at once, which moves both ends of the ring forward and leaves it
            // empty.
            ASSERT_FALSE(q.Queue_PutCommand(Record(0)));
            ASSERT_FALSE(q.Queue_GetCommand(r));
        }
        QList<QByteArray> expected;
        for (int i = 1; i <= c.held; ++i) {
            ASSERT_FALSE(q.Queue_PutCommand(Record(i)));
            expected << Record(i);
        }
        int changes = 0;
        // Set only after the filling and read right after RemoveAt, so the puts before and after
        // do not count.
        q.Changed = [&] { ++changes; };
        // Valid indexes run from 0 for the oldest to held - 1. Outside that range RemoveAt returns
        // false, reports no change and leaves the ring as it was.
        const bool there = c.removed >= 0 && c.removed < c.held;
        EXPECT_EQ(q.RemoveAt(c.removed), there);
        EXPECT_EQ(changes, there ? 1 : 0);
        if (there) expected.removeAt(c.removed);
        // Pending shows the records oldest first and takes none out, as the gets further down
        // still find them.
        EXPECT_EQ(q.Pending(), expected);
        EXPECT_EQ(q.Count(), expected.size());
        // The ring goes on: a record put now comes out after the others.
        ASSERT_FALSE(q.Queue_PutCommand(Record(100)));
        expected << Record(100);
        for (const QByteArray &e : expected) {
            ASSERT_FALSE(q.Queue_GetCommand(r));
            EXPECT_EQ(r, e);
        }
        EXPECT_TRUE(q.Queue_GetCommand(r));
    }
}

TEST(CommandQueueRing, AnOverlongRecordIsRefused)
{
    TempProgramFolder folder;
    TCommandQueue q;
    // One byte over the limit is refused whole, not cut to fit.
    EXPECT_TRUE(q.Queue_PutCommand(QByteArray(TCommandQueue::MaxRecord + 1, 'x')));
    EXPECT_EQ(q.Count(), 0);
}

// Client addresses in the 12-digit form: four groups of three digits, padded with zeros, without
// dots.
const QString A = QStringLiteral("192168001010");
const QString B = QStringLiteral("010000000002");

// The filled slots are 1..n with nothing after them up to the high-water index.
void ExpectNoGaps(const TDoneList &d)
{
    bool empty = false;
    // Slots are numbered from 1, so the high-water index itself is included.
    for (int i = 1; i <= d.HighWater(); ++i) {
        const bool e = d.Slot(i).isEmpty();
        EXPECT_FALSE(empty && !e) << "gap before slot " << i;
        // Stays true once an empty slot was seen, so a filled slot anywhere after it counts as a
        // gap.
        empty = empty || e;
    }
}

struct Taken {
    int rc;
    // A result entry gives the command's id and "Y" or "N". A progress entry gives "_S_" as id and
    // its text as result.
    QString id, result, code;
};
Taken Take(TDoneList &d, const QString &ip)
{
    Taken t;
    t.rc = d.Queue_GetDone(ip, t.id, t.result, t.code);
    return t;
}

TEST(DoneList, InterleavedClientsGetTheirOwnResultsOldestFirstWithoutGaps)
{
    TDoneList d;
    for (int i = 0; i < 6; ++i) {
        const QString id = QString::number(i).rightJustified(11, QLatin1Char('0'));
        // Even numbers go to A and odd ones to B, and multiples of three fail. A therefore gets 0
        // as "N", then 2 and 4 as "Y".
        ASSERT_TRUE(d.Queue_PutDone(TDoneList::ResultEntry(i % 2 ? B : A, id, i % 3 != 0, QStringLiteral("8U"))));
    }
    // Client A's three come out first to last, B's are untouched in between.
    for (const int i : {0, 2, 4}) {
        const Taken t = Take(d, A);
        ASSERT_EQ(t.rc, 0);
        EXPECT_EQ(t.id, QString::number(i).rightJustified(11, QLatin1Char('0')));
        EXPECT_EQ(t.result, i % 3 != 0 ? QStringLiteral("Y") : QStringLiteral("N"));
        EXPECT_EQ(t.code, QStringLiteral("8U"));
        ExpectNoGaps(d);
    }
    EXPECT_EQ(Take(d, A).rc, 1);
    EXPECT_EQ(d.Count(), 3);
    // A new entry fills the first free slot, and still comes after B's older ones.
    d.Queue_PutDone(TDoneList::ResultEntry(B, QStringLiteral("00000000099"), true, QStringLiteral("_C")));
    ExpectNoGaps(d);
    QStringList ids;
    // Takes until nothing is left for B. The entry filed last must come last, even though A's
    // results were taken from between B's before it was stored.
    for (Taken t = Take(d, B); t.rc == 0; t = Take(d, B)) ids << t.id;
    EXPECT_EQ(ids, (QStringList{QStringLiteral("00000000001"), QStringLiteral("00000000003"), QStringLiteral("00000000005"),
                                QStringLiteral("00000000099")}));
    EXPECT_EQ(d.Count(), 0);
}

TEST(DoneList, ProgressAndResultOfOneClientComeOutInFilingOrder)
{
    TDoneList d;
    d.Queue_PutDone(TDoneList::ProgressEntry(A, QStringLiteral("8U"), QStringLiteral("Uploading 1 of 2")));
    d.Queue_PutDone(TDoneList::ResultEntry(A, QStringLiteral("13120000001"), true, QStringLiteral("8U")));
    d.Queue_PutDone(TDoneList::ProgressEntry(A, QStringLiteral("8U"), QStringLiteral("late line")));
    Taken t = Take(d, A);
    EXPECT_EQ(t.id, QStringLiteral("_S_"));
    EXPECT_EQ(t.code, QStringLiteral("8U"));
    EXPECT_EQ(t.result, QStringLiteral("Uploading 1 of 2"));
    t = Take(d, A);
    EXPECT_EQ(t.id, QStringLiteral("13120000001"));
    EXPECT_EQ(t.result, QStringLiteral("Y"));
    t = Take(d, A);
    EXPECT_EQ(t.result, QStringLiteral("late line"));
    EXPECT_EQ(Take(d, A).rc, 1);
}

TEST(DoneList, UpdatingDollarCTwiceLeavesOneEntryWithTheLaterText)
{
    TDoneList d;
    d.Queue_PutDone(TDoneList::ResultEntry(B, QStringLiteral("00000000001"), true, QStringLiteral("8U")));
    // There is no "$C" entry yet, so this update adds one. The next update finds it and replaces
    // its text, and B's result stays, which makes two entries.
    d.Queue_UpdDone(QStringLiteral("$C"), TDoneList::ProgressEntry(A, QStringLiteral("$C"), QStringLiteral("S first")));
    d.Queue_UpdDone(QStringLiteral("$C"), TDoneList::ProgressEntry(A, QStringLiteral("$C"), QStringLiteral("S second")));
    EXPECT_EQ(d.Count(), 2);
    const Taken t = Take(d, A);
    EXPECT_EQ(t.code, QStringLiteral("$C"));
    EXPECT_EQ(t.result, QStringLiteral("S second"));
    EXPECT_EQ(Take(d, A).rc, 1);
}

TEST(DoneList, AFullListDropsTheEntryAndSaysSo)
{
    TDoneList d;
    // All slots go to A, so the refused entry is the only one B could have had.
    for (int i = 0; i < TDoneList::Slots; ++i) ASSERT_TRUE(d.Queue_PutDone(TDoneList::ResultEntry(A, QStringLiteral("00000000001"), true, QStringLiteral("8U"))));
    TempProgramFolder folder;
    EXPECT_FALSE(d.Queue_PutDone(TDoneList::ResultEntry(B, QStringLiteral("00000000002"), true, QStringLiteral("8U"))));
    EXPECT_TRUE(logHas(folder, QStringLiteral("<QPutD> QDone Full !")));
    EXPECT_EQ(Take(d, B).rc, 1);
}

TEST(DoneList, ABadClientAddressFindsNothing)
{
    TDoneList d;
    d.Queue_PutDone(TDoneList::ResultEntry(A, QStringLiteral("00000000001"), true, QStringLiteral("8U")));
    // An address must match in full. The six digits are the beginning of A's address and the last
    // one is A's address with a digit added, and neither may take A's result.
    for (const QString &ip : {QString(), QStringLiteral("192168"), QStringLiteral("~"), A + QStringLiteral("0")}) EXPECT_EQ(Take(d, ip).rc, 1);
    EXPECT_EQ(d.Count(), 1);
}

} // namespace
