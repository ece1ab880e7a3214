// A client station's queued fingerprint-controller job on a polling server: the engine's
// step only sees that it waits; the job runs as a job on the line from the event loop, the
// station's other timers getting their turns meanwhile, never inside the engine's step; and a
// server killed at any moment between that step and the job's kept result neither loses the
// job nor, once its result is kept, runs it again. Against the simulated controller line on a
// loopback port, on both database kinds.

#include "KindDb.h"
#include "SimFpCtrl.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/CommTimers.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/WireProtocol.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "devices/fpctrl/FpCtrlInstall.h"
#include "net/station/ClientCommands.h"
#include "net/station/ServerJobs.h"
#include "platform/Query.h"

#include <QFile>
#include <QTimer>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace queued_job_on_line_test {

const QString Client12 = QStringLiteral("127000000001");
const QByteArray JobId = "13120000077";

// A client's "2U" record: every template of the master unit M1 (unit 1).
QByteArray TemplateJob()
{
    return QByteArray(1, '\x04') + QByteArray("M1").leftJustified(12, ' ') + "0001" + "000042" + "2U" + Client12.toLatin1() + JobId +
           Client12.toLatin1() + '\r';
}

// The server's side as it runs: the communication station with its engine, comm timer and
// line queue, the fingerprint controllers installed on it, the server's job queue with its
// journal, and the simulated master unit.
struct Server {
    Server(StationDb &db, const QString &folder, const QString &journal)
        : comm(db, nullptr, &owner), commands(comm.Engine(), &db)
    {
        commands.Role = TStationRoleKind::Server;
        fp = InstallFpControllers(db, comm, commands, folder, {QStringLiteral("M1")});
        sim.Users[1].insert("000000000042", SimFpCtrl::MakeRecord(42, 1));
        const quint16 port = sim.Listen();
        address = QStringLiteral("127000000001:") + QString::number(port);
        // The master's row names the simulator's port.
        TQuery q(db.Database1.DatabaseName);
        rowMade = db.RunSQL(q, QStringLiteral("delete from rdrmain where Tag_Name='M1'"), {}, false) &&
                  db.RunSQL(q, QStringLiteral("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3) values ('M1', 'OV8000', '1', :s)"),
                            {{QStringLiteral("s"), address}}, false);
        fp->Ctrl.Init8KS();
        jobs.JournalPath = journal;
        loaded = port != 0 && rowMade && jobs.LoadJournal();
        // The job's address as the reader row would give it (the simulator's port).
        jobs.Hooks.OV8KSDownload = [this](QChar mode, const TQueuedJob &j, const QString &) {
            ++deviceRuns;
            running = true;
            const bool ok = fp->Ctrl.ServerDownloadATemplate(mode, j.Tag, address, j.Number.toInt(), j.Card, j.ClientIP);
            running = false;
            if (AfterDevice) AfterDevice();
            return ok;
        };
        TCommEngine &e = comm.Engine();
        e.Hooks.Queue_PeekCommand = [this](QByteArray &record) { return !jobs.Queue.Queue_PeekCommand(record); };
        e.Hooks.Queue_ExecNext = [this] {
            const bool ok = !jobs.Queue_ExecNext();
            if (AfterRun) AfterRun();
            return ok;
        };
    }
    ~Server() { comm.Timers().Stop(); }
    TCommEngine &engine() { return comm.Engine(); }
    // The entries of the result list for the job.
    QStringList results() const { return jobs.Done.Entries().filter(QString::fromLatin1(JobId)); }

    QObject owner;
    TCommStation comm;
    TUserCommands commands;
    std::unique_ptr<TFpCtrlDriver> fp;
    TServerJobs jobs;
    SimFpCtrl sim;
    QString address;
    bool rowMade = false;
    bool loaded = false;
    bool running = false;
    int deviceRuns = 0;
    std::function<void()> AfterDevice, AfterRun;
};

class QueuedJobOnLine : public StationKindTest {
protected:
    void SetUp() override
    {
        StationKindTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        DebugLevel = 50;
        NetEdition = true;
        StdEdition = false;
        StationRole = QStringLiteral("S");
        ScanningOn = true;
        IPByDomainName = false;
        IniCfg.OV8KS.Enable = true;
        IniCfg.OV8KS.Master = QStringLiteral("M1");
        journal = folder.file(QStringLiteral("_SVRJOBS.TMP"));
    }
    void TearDown() override
    {
        StationKindTest::TearDown();
    }
    bool connect() { return server() ? db.SQLDB_Connect(false) : (db.ConnectLocal(), true); }
    std::unique_ptr<Server> makeServer() { return std::make_unique<Server>(db, folder.path() + QLatin1Char('/'), journal); }
    // A client's record acknowledged by the server (kept in its journal).
    static bool acknowledge(Server &s) { return !s.jobs.QueuedCommandRecord(TemplateJob(), TStationClient{QStringLiteral("127.0.0.1"), {}}).isEmpty(); }

    // Runs a server in a child on a connection of its own: it acknowledges the job and runs
    // until work kills it; true when it was killed, with this side connected again.
    bool killedServer(const std::function<void(Server &)> &work)
    {
        db.Database1.Close();
        const pid_t pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) {
            connect();
            auto s = makeServer();
            if (s->loaded && acknowledge(*s)) work(*s);
            ::_exit(3);
        }
        int status = 0;
        const bool killed = ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        return connect() && killed;
    }
    // The server started again on the journal runs its engine until nothing waits.
    void restartAndRunOut(Server &s)
    {
        s.comm.Timers().CommTimer->start();
        EXPECT_TRUE(PumpUntil([&] { return s.jobs.Queue.Count() == 0 && !s.engine().QueuedJobOnLine && !s.running; }, 30000));
        PumpFor(200);
    }

    StationGlobalsGuard globals;
    QString journal;
};

TEST_P(QueuedJobOnLine, RunsFromTheEventLoopWhileTheOtherTimersGetTheirTurns)
{
    auto s = makeServer();
    ASSERT_TRUE(s->loaded);
    ASSERT_TRUE(acknowledge(*s));
    TCommEngine &engine = s->engine();
    // The engine's step sees the job and gives it to the line; the step returns before it runs.
    engine.State = TLineState::Start;
    engine.CommTimerTimer();
    EXPECT_TRUE(engine.QueuedJobOnLine);
    EXPECT_EQ(s->deviceRuns, 0);
    EXPECT_EQ(s->jobs.Queue.Count(), 1);
    // Another timer of the station, counting its turns while the job runs.
    int turnsWhileRunning = 0, turnsInsideTheStep = 0;
    QTimer other;
    other.setInterval(5);
    QObject::connect(&other, &QTimer::timeout, [&] {
        if (s->running) ++turnsWhileRunning;
        if (engine.CommBusy) ++turnsInsideTheStep;
    });
    other.start();
    s->comm.Timers().CommTimer->start();
    ASSERT_TRUE(PumpUntil([&] { return s->results().size() == 1 && !engine.QueuedJobOnLine; }, 30000));
    PumpFor(200);
    other.stop();
    EXPECT_GT(turnsWhileRunning, 0);
    EXPECT_EQ(turnsInsideTheStep, 0);
    EXPECT_EQ(s->deviceRuns, 1);
    EXPECT_EQ(s->results(), QStringList{Client12 + QString::fromLatin1(JobId) + QStringLiteral("Y2U")});
    EXPECT_EQ(s->jobs.Queue.Count(), 0);
    EXPECT_EQ(s->fp->Ctrl.Store.CurrentEntries().size(), 1);
    EXPECT_TRUE(ScanningOn); // polling given back after the job
    // The journal holds the result and no longer the job.
    TServerJobs after;
    after.JournalPath = journal;
    ASSERT_TRUE(after.LoadJournal());
    EXPECT_EQ(after.Queue.Count(), 0);
    EXPECT_EQ(after.Done.Entries().filter(QString::fromLatin1(JobId)).size(), 1);
}

// Killed after the engine's step gave the job to the line and before it ran: the restarted
// server runs it once.
TEST_P(QueuedJobOnLine, KilledBetweenTheStepAndTheRunTheJobRunsOnceAfterTheRestart)
{
    ASSERT_TRUE(killedServer([](Server &s) {
        s.engine().State = TLineState::Start;
        for (int i = 0; i < 10 && !s.engine().QueuedJobOnLine; ++i) s.engine().CommTimerTimer();
        if (s.engine().QueuedJobOnLine && s.deviceRuns == 0) ::raise(SIGKILL);
    }));
    auto s = makeServer();
    ASSERT_TRUE(s->loaded);
    EXPECT_EQ(s->jobs.Queue.Count(), 1);
    restartAndRunOut(*s);
    EXPECT_EQ(s->deviceRuns, 1);
    EXPECT_EQ(s->results().size(), 1);
    EXPECT_TRUE(s->results().value(0).endsWith(QStringLiteral("Y2U")));
}

// Killed after the controller answered and before the result was kept: the job is not lost,
// the restarted server runs it again (the controller has no request number to tell a repeat
// by) and keeps one result.
TEST_P(QueuedJobOnLine, KilledAfterTheControllerAnsweredTheJobRunsAgainAndKeepsOneResult)
{
    ASSERT_TRUE(killedServer([](Server &s) {
        s.AfterDevice = [] { ::raise(SIGKILL); };
        s.comm.Timers().CommTimer->start();
        PumpUntil([] { return false; }, 30000);
    }));
    auto s = makeServer();
    ASSERT_TRUE(s->loaded);
    EXPECT_EQ(s->jobs.Queue.Count(), 1);
    EXPECT_TRUE(s->results().isEmpty());
    restartAndRunOut(*s);
    EXPECT_EQ(s->deviceRuns, 1);
    EXPECT_EQ(s->results().size(), 1);
}

// Killed once the result was kept: the restarted server has the result and runs nothing.
TEST_P(QueuedJobOnLine, KilledAfterTheResultWasKeptTheJobIsNotRunAgain)
{
    ASSERT_TRUE(killedServer([](Server &s) {
        s.AfterRun = [] { ::raise(SIGKILL); };
        s.comm.Timers().CommTimer->start();
        PumpUntil([] { return false; }, 30000);
    }));
    auto s = makeServer();
    ASSERT_TRUE(s->loaded);
    EXPECT_EQ(s->jobs.Queue.Count(), 0);
    restartAndRunOut(*s);
    EXPECT_EQ(s->deviceRuns, 0);
    EXPECT_TRUE(s->sim.Received.isEmpty());
    EXPECT_EQ(s->results().size(), 1);
    // A resend of the record by the client is acknowledged and not run.
    EXPECT_TRUE(acknowledge(*s));
    EXPECT_EQ(s->jobs.Queue.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, QueuedJobOnLine, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace queued_job_on_line_test
