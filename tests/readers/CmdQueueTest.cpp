// The store-and-forward card queue over its table copy on both kinds: jobs per reader, the
// scrambled rows and index, the restore after a restart, the pacing of the two rings, the
// result entries, the full ring and a crash while a job runs.

#include "CommandSenderStandIn.h"
#include "ReaderFixture.h"
#include "comm/wire/WireProtocol.h"
#include "core/TextScramblers.h"
#include "platform/Compat.h"
#include "readers/CmdList.h"
#include "readers/CmdQueue.h"
#include "readers/forms/CmdQForm.h"

#include <QPushButton>
#include <QTableWidget>

namespace {

const QString Client = QStringLiteral("192.168.0.5");
const QString IP12 = QStringLiteral("192168000005");

class CmdQueue : public ReaderKindTest {
protected:
    void SetUp() override
    {
        ReaderKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        DebugLevel = 99;
        for (const char *t : {"R1", "R2", "R3"}) {
            reader(t, "OV5500", 1);
            wire.ScanList().AddDevice(t, "OV5500", "", 1, 0, "", "", "", "");
        }
        ASSERT_TRUE(kind->exec("update rdrmain set Active=:a where Tag_Name='R2'", {{"a", yes(false)}}));
        ASSERT_TRUE(kind->exec("insert into cards (staff_number, card_number) values ('ST77', '000123')"));
    }
    void hook(TCmdQueue &q)
    {
        q.Hooks.PutDone = [this](const QString &e) { Entries << e; };
        q.Wire = &wire;
        commands.Send = [this](quint8 code, const TReaderTarget &t, const TSendCommandArgs &a) {
            Sent << QString::number(code) + ":" + t.FromReader + ":" + a.FromCard + ":" + QString::number(t.ForceSend);
            return !Failing.contains(t.FromReader);
        };
        q.Commands = &commands;
    }
    // Rows of CQueue as type + index -> unscrambled text.
    QMap<QString, QString> rows()
    {
        QMap<QString, QString> m;
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, "select * from CQueue", true)) return m;
        for (q.First(); !q.Eof(); q.Next()) {
            const QString raw = q.FieldByName("C_Data").AsString().trimmed();
            m[q.FieldByName("C_Type").AsString().trimmed() + q.FieldByName("C_Idx").AsString().trimmed()] = HexUnscramble(raw);
            EXPECT_NE(raw, HexUnscramble(raw));
        }
        return m;
    }
    QString job(const QString &code, const QString &tag, const QString &card = "000123")
    {
        return SnFCardJob(code, tag, card, Client);
    }
    // The readers marked down in the wire's scan list, the others not.
    void setDown(const QStringList &down)
    {
        for (const char *t : {"R1", "R2", "R3"}) {
            if (down.contains(t)) wire.ScanList().SetDown(t);
            else wire.ScanList().ClearDown(t);
        }
    }
    TCommandSenderStandIn commands;
    TWireProtocol wire;
    QStringList Entries, Sent, Failing;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, CmdQueue, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST(SnFCardJobText, SixDigitLayoutKeptAndLongerCardsReadBackWhole)
{
    struct Case {
        const char *card;
        const char *text;
    } cases[] = {
        {"000123", "$2          R1000123    192.168.0.5"},
        {"123", "$2          R1   123    192.168.0.5"},
        {"4294967295", "$2          R1#4294967295    192.168.0.5"},
        {"1234567", "$2          R1#   1234567    192.168.0.5"},
    };
    for (const Case &c : cases) {
        const QString text = SnFCardJob("$2", "R1", c.card, "192.168.0.5");
        EXPECT_EQ(text, c.text) << c.card;
        TSnFJob j;
        ASSERT_TRUE(ParseSnFCardJob(text, j));
        EXPECT_EQ(j.Code, "$2");
        EXPECT_EQ(j.Tag, "R1");
        EXPECT_EQ(j.Card, QString(c.card));
        EXPECT_EQ(j.Address, "192.168.0.5");
    }
    EXPECT_EQ(SnFCardJob("$5", "R1", "000123", "192.168.0.5").size(), 35);
    EXPECT_EQ(ClientDigits("::ffff:10.0.0.7"), "010000000007");
    EXPECT_EQ(ClientDigits("fe80::1"), "");
}

TEST_P(CmdQueue, InstallRequestQueuesOneJobPerReaderScrambledWithItsIndex)
{
    TCmdQueue q(db);
    hook(q);
    QString reply = "x";
    ASSERT_TRUE(q.QCommand("XX", "$2", "000123", reply, Client));
    EXPECT_EQ(reply, "");
    EXPECT_EQ(q.MainCount(), 3);
    EXPECT_EQ(q.Jobs('F'), (QStringList{job("$2", "R1"), job("$2", "R2"), job("$2", "R3")}));
    const auto r = rows();
    EXPECT_EQ(r.value("F1"), job("$2", "R1"));
    EXPECT_EQ(r.value("F3"), job("$2", "R3"));
    EXPECT_EQ(r.value("I0"), "     4     1     1     1");
    // Unknown codes and card numbers that are not digits are refused and queue nothing.
    EXPECT_FALSE(q.QCommand("XX", "$9", "000123", reply, Client));
    EXPECT_FALSE(q.QCommand("XX", "$2", "12'; drop table cards", reply, Client));
    EXPECT_TRUE(q.QCommand("XX", "$1", "000000", reply, Client));
    EXPECT_EQ(q.GetQCount(), 3);
}

TEST_P(CmdQueue, RestartBringsBackBothRingsInOrder)
{
    {
        TCmdQueue q(db);
        hook(q);
        QString reply;
        ASSERT_TRUE(q.QCommand("XX", "$3", "000123", reply, Client));
        ASSERT_TRUE(q.PutRetryCmd(job("$2", "R9", "000555")));
        ASSERT_TRUE(q.PutRetryCmd(job("$2", "R8", "000556")));
        EXPECT_EQ(q.GetCmd(), job("$3", "R1"));
        ASSERT_TRUE(q.PutCmd(job("$2", "R1", "000999")));
    }
    TCmdQueue q(db);
    q.LoadQ();
    EXPECT_EQ(q.Jobs('F'), (QStringList{job("$3", "R2"), job("$3", "R3"), job("$2", "R1", "000999")}));
    EXPECT_EQ(q.Jobs('R'), (QStringList{job("$2", "R9", "000555"), job("$2", "R8", "000556")}));
    EXPECT_EQ(q.GetCmd(), job("$3", "R2"));
}

// A job that can run gets every other turn of the engine's start step, from either ring;
// a retry job waits only while its reader is down or in the pause after a failure.
TEST_P(CmdQueue, JobsThatCanRunGetEverySecondTurnRetryJobsWaitOnlyForTheirReader)
{
    const QList<int> odd{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35, 37, 39, 41};
    struct Case {
        const char *name;
        bool mainJob, retryJob, down, paused;
        QList<int> trueCalls; // 1-based calls of the first 42 that answer true
    } cases[] = {
        {"empty", false, false, false, false, {}},
        {"main", true, false, false, false, odd},
        {"retry only", false, true, false, false, odd},
        {"retry, reader down", false, true, true, false, {}},
        {"retry, reader in its pause", false, true, false, true, {}},
        {"main, reader down", true, false, true, false, odd},
    };
    for (const Case &c : cases) {
        TCmdQueue q(db);
        hook(q);
        setDown({});
        if (c.paused) {
            // The reader answers polls, but its job just failed.
            Failing = {"R1"};
            q.PutCmd(job("$2", "R1"));
            q.Exec_SnF_QCommand();
            ASSERT_EQ(q.RetryCount(), 1) << c.name;
            Failing.clear();
        }
        if (c.mainJob) q.PutCmd(job("$2", "R1"));
        if (c.retryJob && !c.paused) q.PutRetryCmd(job("$2", "R1"));
        if (c.down) setDown({"R1"});
        QList<int> got;
        for (int i = 1; i <= 42; ++i)
            if (q.CmdAvail()) got << i;
        EXPECT_EQ(got, c.trueCalls) << c.name;
        if (c.paused) {
            // Its pause over, the job is due again.
            q.RetryPauseMs = 0;
            EXPECT_TRUE(q.CmdAvail() || q.CmdAvail()) << c.name;
        }
        TQuery t(db.Database1.DatabaseName);
        db.RunSQL(t, "delete from CQueue", false);
        q.LoadQ(); // the next case starts from its own table
    }
}

// A reader that answers again gets its jobs at once, even behind many jobs of readers that
// are still down: those are not tried (and not moved round) meanwhile.
TEST_P(CmdQueue, TheJobsOfAReaderThatAnswersAgainRunBeforeThoseOfReadersStillDown)
{
    TCmdQueue q(db);
    hook(q);
    setDown({"R1", "R2"});
    for (int i = 1; i <= 40; ++i) ASSERT_TRUE(q.PutRetryCmd(job("$3", i % 2 ? "R1" : "R3", Format("%6.6d", i))));
    ASSERT_TRUE(q.PutRetryCmd(job("$3", "R2", "000999")));
    setDown({"R1"});
    int turns = 0;
    for (int i = 0; i < 200 && q.RetryCount() > 20; ++i) {
        if (!q.CmdAvail()) continue;
        q.Exec_SnF_QCommand();
        ++turns;
    }
    // Only the jobs of R2 and R3 were run, each once, in their order.
    EXPECT_EQ(turns, 21);
    EXPECT_EQ(Sent.size(), 21) << Sent.join('|').toStdString();
    EXPECT_EQ(Sent.filter(":R1:").size(), 0);
    EXPECT_EQ(Sent.first(), "1:R3:000002:1");
    EXPECT_EQ(Sent.last(), "1:R2:000999:1");
    EXPECT_FALSE(q.CmdAvail() || q.CmdAvail());
    // What is left is stored as it is held, gaps and all, and comes back whole.
    const QStringList left = q.Jobs('R');
    ASSERT_EQ(left.size(), 20);
    TCmdQueue restarted(db);
    restarted.LoadQ();
    EXPECT_EQ(restarted.Jobs('R'), left);
    // R1 answers again: its jobs go out.
    setDown({});
    for (int i = 0; i < 100 && q.GetQCount() > 0; ++i)
        if (q.CmdAvail()) q.Exec_SnF_QCommand();
    EXPECT_EQ(q.GetQCount(), 0) << q.Jobs('R').join('|').toStdString() << "/" << q.Jobs('F').join('|').toStdString();
    EXPECT_EQ(Sent.filter(":R1:").size(), 20);
}

// A queue that was never told to load reads the stored jobs before its first use: a new
// job takes a free slot after them instead of writing over the oldest. Over many restarts,
// with and without the load, jobs put, run, failed and moved between them, and rings that
// wrap and overflow, no stored job is lost or written over.
TEST_P(CmdQueue, StoredJobsSurviveManyRestartsWithNewJobsBetween)
{
    {
        TCmdQueue q(db);
        hook(q);
        ASSERT_TRUE(q.QueueResend("000555", false));
    }
    {
        // Not loaded: the first put comes after the stored removals.
        TCmdQueue q(db);
        hook(q);
        ASSERT_TRUE(q.PutRetryCmd(job("$2", "R1", "000777")));
        EXPECT_EQ(q.Jobs('R'), (QStringList{SnFCardJob("$3", "R1", "000555", {}), SnFCardJob("$3", "R2", "000555", {}),
                                            SnFCardJob("$3", "R3", "000555", {}), job("$2", "R1", "000777")}));
    }
    TCmdQueue q0(db);
    q0.LoadQ();
    EXPECT_EQ(q0.GetQCount(), 4);

    QStringList expected = q0.Jobs('F') + q0.Jobs('R');
    int serial = 1000;
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(run);
        TCmdQueue q(db, 7); // six jobs fit in each ring, the rest overflow
        hook(q);
        q.RetryPauseMs = 0;
        if (run % 3 == 0) q.LoadQ();
        Failing = run % 2 ? QStringList{"R2"} : QStringList{};
        for (int k = 0; k < 3; ++k) {
            const QString j = job(k == 2 ? "$3" : "$2", QStringLiteral("R%1").arg(1 + (run + k) % 3), Format("%6.6d", ++serial));
            ASSERT_TRUE(run % 2 ? q.PutCmd(j) : q.PutRetryCmd(j));
            expected << j;
        }
        for (int k = 0; k < 2; ++k) {
            Sent.clear();
            const int before = q.GetQCount();
            q.Exec_SnF_QCommand();
            ASSERT_FALSE(Sent.isEmpty());
            const QStringList parts = Sent.first().split(':');
            const bool done = !Failing.contains(parts.value(1));
            if (!done) continue;
            EXPECT_EQ(q.GetQCount(), before - 1);
            // The job done leaves the expected list once.
            for (int i = 0; i < expected.size(); ++i) {
                TSnFJob e;
                ParseSnFCardJob(expected[i], e);
                if (e.Tag == parts.value(1) && e.Card == parts.value(2)) {
                    expected.removeAt(i);
                    break;
                }
            }
        }
        QStringList held = q.Jobs('F') + q.Jobs('R');
        QStringList want = expected;
        held.sort();
        want.sort();
        ASSERT_EQ(held, want);
    }
    TCmdQueue last(db, 7);
    last.LoadQ();
    QStringList stored = last.Jobs('F') + last.Jobs('R');
    stored.sort();
    expected.sort();
    EXPECT_EQ(stored, expected);
}

TEST_P(CmdQueue, DownReaderGoesToRetryRingWithoutSendOrEntry)
{
    TCmdQueue q(db);
    hook(q);
    setDown({"R1"});
    q.PutCmd(job("$2", "R1"));
    q.Exec_SnF_QCommand();
    EXPECT_TRUE(Sent.isEmpty());
    EXPECT_TRUE(Entries.isEmpty());
    EXPECT_EQ(q.Jobs('F'), QStringList{});
    EXPECT_EQ(q.Jobs('R'), QStringList{job("$2", "R1")});
    EXPECT_EQ(rows().keys(), (QStringList{"I0", "R1"}));
}

TEST_P(CmdQueue, ResultEntriesForInstallFailureAndRemovalsOfADeletion)
{
    TCmdQueue q(db);
    hook(q);
    QString reply;
    ASSERT_TRUE(kind->exec("delete from rdrmain where Tag_Name='R3'"));
    ASSERT_TRUE(q.QCommand("XX", "$2", "000123", reply, Client));
    Failing << "R2";
    q.Exec_SnF_QCommand();
    q.Exec_SnF_QCommand();
    EXPECT_EQ(Sent, (QStringList{"1:R1:000123:1", "38:R1:000123:0", "1:R2:000123:1", "38:R2:000123:0"}));
    EXPECT_EQ(Entries, (QStringList{IP12 + "_S_#CA   1Y> R1 : 000123 installed.",
                                    IP12 + "_S_#CA   1N> R2 : Install 000123 - error."}));
    EXPECT_EQ(q.Jobs('R'), QStringList{job("$2", "R2")});
    // With every PIN at "0000" the install goes as the card alone.
    Entries.clear();
    Sent.clear();
    Failing.clear();
    q.Hooks.AllPinsDefault = [] { return true; };
    q.Exec_SnF_QCommand();
    EXPECT_EQ(Sent, (QStringList{"1:R2:000123:1", "0:R2:000123:0"}));
    EXPECT_EQ(q.GetQCount(), 0);

    Entries.clear();
    ASSERT_TRUE(q.QCommand("XX", "$5", "000123", reply, Client));
    ASSERT_EQ(q.PendingRemovals().size(), 1);
    EXPECT_EQ(q.PendingRemovals()[0].Text(), "000123R1          XR2          X");
    q.Exec_SnF_QCommand();
    q.Exec_SnF_QCommand();
    EXPECT_EQ(Entries, (QStringList{IP12 + "_S_#CD   1Y> R1 : 000123 removed.", IP12 + "_S_#CD   0Y> R2 : 000123 removed.",
                                    IP12 + "_S_#CD   0E000123ST77"}));
}

TEST_P(CmdQueue, AllRemovalsDoneStillComesAfterARestart)
{
    QString reply;
    {
        TCmdQueue q(db);
        hook(q);
        ASSERT_TRUE(q.QCommand("XX", "$5", "000123", reply, Client));
        q.Exec_SnF_QCommand();
    }
    TCmdQueue q(db);
    hook(q);
    q.LoadQ();
    q.Exec_SnF_QCommand();
    EXPECT_TRUE(Entries.last().startsWith(IP12 + "_S_#CD   1Y> R2"));
    q.Exec_SnF_QCommand();
    EXPECT_EQ(Entries.mid(Entries.size() - 2),
              (QStringList{IP12 + "_S_#CD   0Y> R3 : 000123 removed.", IP12 + "_S_#CD   0E000123ST77"}));
}

TEST_P(CmdQueue, ClearEmptiesBothRingsAndTheTable)
{
    TCmdQueue q(db);
    hook(q);
    QString reply;
    ASSERT_TRUE(q.QCommand("XX", "$2", "000123", reply, Client));
    q.PutRetryCmd(job("$3", "R1"));
    ASSERT_TRUE(q.QCommand("XX", "$4", "000000", reply, Client));
    EXPECT_EQ(q.GetQCount(), 0);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(Entries, QStringList{IP12 + "_S_#CA   0Y> Queue Cleared."});
    q.LoadQ();
    EXPECT_EQ(q.GetQCount(), 0);
}

TEST_P(CmdQueue, FullRingKeepsTheJobAsOverflowRowAndTakesItWhenRoomFrees)
{
    TCmdQueue q(db, 4); // three jobs fit
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(q.PutCmd(job("$2", "R1", Format("%6.6d", i))));
    EXPECT_EQ(folder.logLines().filter("<QC.PutCmd> Buffer Overflow !").size(), 2);
    EXPECT_EQ(q.GetQCount(), 5);
    EXPECT_EQ(rows().keys(), (QStringList{"F1", "F2", "F3", "I0", "O1", "O2"}));
    {
        TCmdQueue again(db, 4);
        again.LoadQ();
        EXPECT_EQ(again.Jobs('F'), q.Jobs('F'));
    }
    QStringList got;
    for (int i = 1; i <= 6; ++i) got << Copy(q.GetCmd(), 15, 6);
    EXPECT_EQ(got, (QStringList{"000001", "000002", "000003", "000004", "000005", ""}));
    EXPECT_EQ(rows().keys(), QStringList{"I0"});
}

TEST_P(CmdQueue, AJobThatWasRunningWhenTheStationStoppedComesBack)
{
    TCmdQueue q(db);
    hook(q);
    q.PutCmd(job("$2", "R1"));
    q.PutCmd(job("$2", "R2"));
    QStringList afterCrash;
    commands.Send = [&](quint8, const TReaderTarget &, const TSendCommandArgs &) {
        // A new request arrives while the job runs; then the station stops.
        q.PutCmd(job("$2", "R3"));
        TCmdQueue restarted(db);
        restarted.LoadQ();
        afterCrash = restarted.Jobs('F');
        return true;
    };
    q.Exec_SnF_QCommand();
    EXPECT_EQ(afterCrash, (QStringList{job("$2", "R1"), job("$2", "R2"), job("$2", "R3"), job("$2", "R3")}));
    TCmdQueue restarted(db);
    restarted.LoadQ();
    EXPECT_EQ(restarted.Jobs('F'), (QStringList{job("$2", "R2"), job("$2", "R3"), job("$2", "R3")}));
}

TEST_P(CmdQueue, AFailedJobMovesToTheRetryRingInOneStep)
{
    {
        TCmdQueue q(db);
        hook(q);
        q.PutCmd(job("$2", "R1"));
        // The removal of the main ring's row fails after the retry row was written, as a
        // station killed between the two writes would leave it.
        if (server()) {
            ASSERT_TRUE(kind->exec("create function cq_block() returns trigger language plpgsql as $$ begin "
                                   "if old.c_type = 'F' then raise exception 'blocked'; end if; return old; end $$"));
            ASSERT_TRUE(kind->exec("create trigger cq_block before delete on cqueue for each row execute function cq_block()"));
        } else {
            ASSERT_TRUE(kind->exec("create trigger cq_block before delete on CQueue when old.C_Type = 'F' "
                                   "begin select raise(abort, 'blocked'); end"));
        }
        Failing = {"R1"};
        q.Exec_SnF_QCommand();
        ASSERT_TRUE(kind->exec(server() ? "drop trigger cq_block on cqueue" : "drop trigger cq_block"));
    }
    // The job is stored once: where it was.
    EXPECT_EQ(rows().keys(), (QStringList{"F1", "I0"}));
    TCmdQueue restarted(db);
    restarted.LoadQ();
    EXPECT_EQ(restarted.Jobs('F'), (QStringList{job("$2", "R1")}));
    EXPECT_TRUE(restarted.Jobs('R').isEmpty());
    // Without the trigger the move happens whole.
    hook(restarted);
    Failing = {"R1"};
    restarted.Exec_SnF_QCommand();
    EXPECT_EQ(rows().keys(), (QStringList{"I0", "R1"}));
    TCmdQueue again(db);
    again.LoadQ();
    EXPECT_TRUE(again.Jobs('F').isEmpty());
    EXPECT_EQ(again.Jobs('R'), (QStringList{job("$2", "R1")}));
}

TEST_P(CmdQueue, RowsWithoutTheIndexComeBackFromAnySlot)
{
    // Rows in slots 7 to 9 of the main ring and in the last and first slots of the retry ring
    // (a run that wraps), with no index row.
    const auto put = [&](const char *idx, const char *type, const QString &text) {
        ASSERT_TRUE(kind->exec("insert into CQueue(C_Idx,C_Type,C_data) values(:i,:t,:d)",
                               {{"i", idx}, {"t", type}, {"d", HexScramble(text)}}));
    };
    put("7", "F", job("$2", "R1"));
    put("8", "F", job("$2", "R2"));
    put("9", "F", job("$2", "R3"));
    put("10", "R", job("$3", "R1", "000555"));
    put("1", "R", job("$3", "R2", "000556"));
    TCmdQueue q(db, 10);
    q.LoadQ();
    EXPECT_EQ(q.Jobs('F'), (QStringList{job("$2", "R1"), job("$2", "R2"), job("$2", "R3")}));
    EXPECT_EQ(q.Jobs('R'), (QStringList{job("$3", "R1", "000555"), job("$3", "R2", "000556")}));
    EXPECT_EQ(q.GetQCount(), 5);
    // An index that tells of empty rings while rows are stored does not hide them.
    ASSERT_TRUE(kind->exec("insert into CQueue(C_Idx,C_Type,C_data) values('0','I',:d)",
                           {{"d", HexScramble(Format(QStringLiteral("%6d%6d%6d%6d"), 3, 3, 5, 5))}}));
    TCmdQueue indexed(db, 10);
    indexed.LoadQ();
    EXPECT_EQ(indexed.Jobs('F'), (QStringList{job("$2", "R1"), job("$2", "R2"), job("$2", "R3")}));
    EXPECT_EQ(indexed.Jobs('R'), (QStringList{job("$3", "R1", "000555"), job("$3", "R2", "000556")}));
}

TEST_P(CmdQueue, WindowListsTheCommandListAndClearsFinishedJobs)
{
    for (auto [seq, status] : {std::pair{"1", "Done"}, {"2", "Waiting"}, {"3", "Failed"}})
        ASSERT_TRUE(kind->exec("insert into CmdList (Q_SeqNo, Q_Device, Q_Command, Q_Status, Q_Data) values (:s, 'R1', 'Open', :st, 'x')",
                               {{"s", seq}, {"st", status}}));
    TCmdQForm form(db);
    form.Refresh();
    EXPECT_EQ(form.Grid->rowCount(), 3);
    EXPECT_EQ(form.Grid->horizontalHeaderItem(0)->text(), "Device");
    EXPECT_EQ(form.Grid->item(1, 3)->text(), "Waiting");
    form.ClearButton->click();
    ASSERT_EQ(form.Grid->rowCount(), 1);
    EXPECT_EQ(form.Grid->item(0, 3)->text(), "Waiting");
}

// The station's own sends that failed: one job per reader in the retry ring, without a
// client to tell; a later send of the card replaces what waited for it, one that reached
// every reader voids it, and neither touches a client's jobs. What stays survives a restart.
TEST_P(CmdQueue, TheStationsOwnRetriesFollowTheLatestSendOfTheCard)
{
    TCmdQueue q(db);
    hook(q);
    QString reply;
    ASSERT_TRUE(q.QCommand("XX", "$3", "000123", reply, Client));
    ASSERT_TRUE(q.QueueResend("000777", false));
    EXPECT_EQ(q.Jobs('R'), (QStringList{SnFCardJob("$3", "R1", "000777", {}), SnFCardJob("$3", "R2", "000777", {}),
                                        SnFCardJob("$3", "R3", "000777", {})}));
    // The holder is given access again before the removal got through: the install stands.
    ASSERT_TRUE(q.QueueResend("000777", true));
    EXPECT_EQ(q.Jobs('R'), (QStringList{SnFCardJob("$2", "R1", "000777", {}), SnFCardJob("$2", "R2", "000777", {}),
                                        SnFCardJob("$2", "R3", "000777", {})}));
    EXPECT_FALSE(q.QueueResend("12ab", false));

    // Restored after a restart, in their order.
    TCmdQueue restarted(db);
    restarted.LoadQ();
    EXPECT_EQ(restarted.Jobs('R'), q.Jobs('R'));
    EXPECT_EQ(restarted.Jobs('F'), q.Jobs('F'));

    // The retries run like any job, and their results go to no client.
    Failing << "R1";
    for (int i = 0; i < 6 && q.GetQCount() > 0; ++i) q.Exec_SnF_QCommand();
    EXPECT_TRUE(Sent.contains("1:R2:000777:1")) << Sent.join('|').toStdString();
    for (const QString &e : std::as_const(Entries)) EXPECT_TRUE(e.startsWith(IP12)) << e.toStdString();
    EXPECT_EQ(q.Jobs('R'), (QStringList{job("$3", "R1"), SnFCardJob("$2", "R1", "000777", {})}));

    // The card reached every reader meanwhile: the station's retry is void, the client's job stays.
    q.ForgetResend("000777");
    EXPECT_EQ(q.Jobs('R'), QStringList{job("$3", "R1")});
    TCmdQueue again(db);
    again.LoadQ();
    EXPECT_EQ(again.Jobs('R'), QStringList{job("$3", "R1")});
}

// One turn on the line runs the jobs that can run one after another, for a short while, so a
// controller back after a while gets its backlog quickly; a job that fails ends the turn, and
// the jobs after it wait for the next.
TEST_P(CmdQueue, OneTurnOnTheLineRunsTheJobsThatCanRunAndEndsAtAFailure)
{
    TCmdQueue q(db);
    hook(q);
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(q.PutRetryCmd(job("$3", "R1", Format("%6.6d", i))));
    ASSERT_TRUE(q.PutRetryCmd(job("$3", "R3", "000005")));
    for (int i = 6; i <= 7; ++i) ASSERT_TRUE(q.PutRetryCmd(job("$3", "R1", Format("%6.6d", i))));
    Failing = {"R3"};
    q.BurstMs = 600000; // time enough for every job here, however loaded the machine
    q.Timer1Timer();
    EXPECT_EQ(Sent, (QStringList{"1:R1:000001:1", "1:R1:000002:1", "1:R1:000003:1", "1:R1:000004:1", "1:R3:000005:1"}));
    EXPECT_FALSE(q.Executing());
    EXPECT_EQ(q.GetQCount(), 3);
    // The next turn: the failed reader waits out its pause, the others go on.
    Sent.clear();
    q.Timer1Timer();
    EXPECT_EQ(Sent, (QStringList{"1:R1:000006:1", "1:R1:000007:1"}));
    EXPECT_EQ(q.Jobs('R'), QStringList{job("$3", "R3", "000005")});
    // Without the time for a run, one job a turn.
    Failing.clear();
    q.RetryPauseMs = 0;
    q.BurstMs = 0;
    ASSERT_TRUE(q.PutRetryCmd(job("$3", "R1", "000008")));
    Sent.clear();
    q.Timer1Timer();
    EXPECT_EQ(Sent.size(), 1);
}
