// The periodic work of the main form's timers, driven with the test clock, and the
// engine's paths that run an external program.

#include "PlainStation.h"
#include "TestSupport.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/TransJournal.h"
#include "comm/trans/UserStatus.h"
#include "comm/wire/PollState.h"
#include "comm/trans/TransFanOut.h"
#include "comm/wire/WireProtocol.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>

namespace {
// Drives the periodic work of the main form's timers and the engine paths that start an external
// program, with no real timer, serial line or terminal. A test sets the settings and hooks, moves
// the test clock a second at a time and calls the timer handlers by hand, then checks the hooks,
// globals and log. The timer work and the engine share state such as ScanningOn and the engine's
// ScanMsgText, so several tests must interleave system ticks and engine steps in a fixed order.
// The terminal tests replace RunThis and exchange answers through files in the program folder.
class TimerWorkTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        PlainStation();
        CardInactiveOn = false;
        DebugLevel = 99;
        LogFileName = QStringLiteral("TRC_2403.Log");
        // Two seconds before the end of a month, so the second call of Second() lands on 00:00:00
        // of 1 April. Longer tests therefore cross a day and a month change even when they check
        // something else.
        TestClock::Set(QDateTime(QDate(2024, 3, 31), QTime(23, 59, 58)));
        drv.TmpPath = folder.path();
        engine.State = TLineState::Start;
        work = std::make_unique<TMainTimerWork>(engine);
    }
    void TearDown() override
    {
        // Tests replace the clock, switch scanning off and fill the action queue. These outlive
        // the fixture object, so they are put back here for the next test.
        TestClock::Release();
        ScanningOn = true;
        ActionQueue.clear();
    }
    void Second()
    {
        // The clock moves before the handler runs, so the tick sees the new second: from 23:59:59
        // one call is the tick of 00:00:00.
        TestClock::Advance(1000);
        work->SystemTimerTimer();
    }
    // Log lines from the first one that reads from, over the month files of the test.
    QStringList LogTail(const QString &from) const
    {
        QStringList out;
        bool on = false;
        // March is read before April, which keeps the lines in time order when a test runs over
        // midnight.
        const QString all = QString::fromLatin1(folder.read(QStringLiteral("TRC_2403.Log")) +
                                                folder.read(QStringLiteral("TRC_2404.Log")));
        for (const QString &l : all.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            // The first 19 characters of a line are cut off, so messages compare whole whatever
            // stands in front of them. When no message equals the wanted one the result is empty,
            // and tests use that to check that something was logged.
            const QString msg = l.mid(19);
            if (msg == from) on = true;
            if (on) out.append(msg);
        }
        return out;
    }

    // The engine is built from drv and the timer work from the engine, so the order of these
    // members matters: they are built from top to bottom and destroyed in reverse.
    TWireProtocol drv;
    TCommEngine engine{drv};
    std::unique_ptr<TMainTimerWork> work;
};
} // namespace

TEST_F(TimerWorkTest, ChangeOfDayRunsItsTasksInOrderOnceTheEngineHasStopped)
{
    QStringList done;
    IniCfg.Options.StartExpiryEnforce = true;
    IniCfg.Options.DailyUpdateControllerTime = true;
    CardInactiveOn = true;
    work->Hooks.SwitchTrans = [&] { done << "SwitchTrans"; };
    work->Hooks.InsDelStartExpiryCards = [&] { done << "Expiry"; };
    work->Hooks.SendDateTimeToAll = [&] {
        done << "DateTime";
        return true;
    };
    work->Hooks.DeleteInactiveCards = [&] { done << "Inactive"; };
    // The handler is called directly here because Second() would already move the clock on to
    // midnight.
    TestClock::Set(QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59)));
    work->SystemTimerTimer();
    EXPECT_TRUE(ScanningOn);
    Second(); // 00:00:00 of the new day: scanning goes off first
    EXPECT_TRUE(work->DayChangePending);
    EXPECT_FALSE(ScanningOn);
    EXPECT_TRUE(done.isEmpty());
    Second(); // the engine has not shown the scan-off text yet
    EXPECT_TRUE(done.isEmpty());
    // One engine step with scanning off puts up the "Scanning Off" text. The day's tasks wait for
    // it, so they run on the tick at 00:00:02 and not on those at 00:00:00 or 00:00:01.
    engine.CommTimerTimer();
    EXPECT_EQ(engine.ScanMsgText, QStringLiteral("Scanning Off"));
    Second();
    EXPECT_EQ(done, (QStringList{"SwitchTrans", "Expiry", "DateTime", "Inactive"}));
    // The whole tail is compared, so any other line logged after the start would fail this too.
    // The middle line goes with the date/time hook returning true.
    EXPECT_EQ(LogTail(QStringLiteral("SysT.AutoTask Started.")),
              (QStringList{"SysT.AutoTask Started.", "Controller time updated.", "SysT.AutoTask Ended."}));
    EXPECT_TRUE(ScanningOn);
    EXPECT_FALSE(work->DayChangePending);
    EXPECT_EQ(work->LastDayDone, QDate(2024, 4, 1));
    // Both names follow the new date: 1 April 2024 gives 240401 for the raw file and 2404 for the
    // month's log.
    EXPECT_EQ(drv.RawFileName, QStringLiteral("240401.raw"));
    EXPECT_EQ(LogFileName, QStringLiteral("TRC_2404.Log"));
    // A further tick on the same day must not run the tasks again, so the count stays at four.
    Second();
    EXPECT_EQ(done.size(), 4);
}

TEST_F(TimerWorkTest, DayChangeKeepsScanningOffWhenItWasOff)
{
    int switched = 0;
    work->Hooks.SwitchTrans = [&] { ++switched; };
    ScanningOn = false;
    // The clock jumps past midnight without a tick at 00:00:00. One tick at 00:00:01 still finds
    // the change, so a late or missed tick does not lose the day's tasks.
    TestClock::Set(QDateTime(QDate(2024, 4, 1), QTime(0, 0, 1)));
    work->SystemTimerTimer();
    EXPECT_TRUE(work->DayChangePending);
    engine.CommTimerTimer();
    EXPECT_EQ(engine.ScanMsgText, QStringLiteral("Scanning Off"));
    TestClock::Advance(1000);
    work->SystemTimerTimer();
    // The day's tasks ran and left scanning as they found it.
    EXPECT_EQ(switched, 1);
    EXPECT_EQ(work->LastDayDone, QDate(2024, 4, 1));
    EXPECT_FALSE(work->DayChangePending);
    EXPECT_FALSE(ScanningOn);
}

TEST_F(TimerWorkTest, ActionDelaysCountDownBlankPaddedAndStopAtZero)
{
    // The delay is the first three characters of an entry, padded with blanks; the text after it
    // must stay untouched. After four ticks 3 has stopped at 0, 0 is still 0 and 12 has become 8,
    // still three characters wide. An entry at zero stays in the queue.
    ActionQueue = QStringList{QStringLiteral("  3OUT R1 01"), QStringLiteral("  0MAIL x"), QStringLiteral(" 12SMS y")};
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        Second();
        seen << ActionQueue.at(0).left(3);
    }
    EXPECT_EQ(seen, (QStringList{"  2", "  1", "  0", "  0"}));
    EXPECT_EQ(ActionQueue.at(0), QStringLiteral("  0OUT R1 01"));
    EXPECT_EQ(ActionQueue.at(1), QStringLiteral("  0MAIL x"));
    EXPECT_EQ(ActionQueue.at(2), QStringLiteral("  8SMS y"));
}

TEST_F(TimerWorkTest, OnStartDateTimeGoesOutOnceAndSystemTimerIsEnabledAgain)
{
    // The station is built before its settings file is read; the value counts from the
    // start of the timers.
    IniCfg.Options.OnStartSendDTSec = 0;
    work = std::make_unique<TMainTimerWork>(engine);
    IniCfg.Options.OnStartSendDTSec = 5;
    work->ReadSettings();
    int sent = 0, enabled = 0, disabled = 0;
    // The hook reports failure on purpose: the attempt is logged as a problem, yet the later ticks
    // do not send again.
    work->Hooks.SendDateTimeToAll = [&] {
        ++sent;
        return false;
    };
    work->Hooks.SetSystemTimerEnabled = [&](bool on) { ++(on ? enabled : disabled); };
    QList<int> sentAt;
    for (int i = 0; i < 8; ++i) {
        Second();
        sentAt << sent;
    }
    // Counted down on the ticks of the first four seconds, sent on the next.
    EXPECT_EQ(sentAt, (QList<int>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(sent, 1);
    // Each of the eight ticks switches the timer off once and on once. If the counts differed, a
    // tick could leave the timer stopped for good.
    EXPECT_EQ(enabled, 8);
    EXPECT_EQ(disabled, 8);
    EXPECT_FALSE(work->SystemBusy);
    EXPECT_FALSE(LogTail(QStringLiteral("On start - Send Date/Time.")).isEmpty());
    EXPECT_FALSE(LogTail(QStringLiteral("Problem sending date/time.")).isEmpty());
    EXPECT_TRUE(work->SendResultMsgOn);
}

TEST_F(TimerWorkTest, PollDelayAndResumeCountdowns)
{
    PollDelayCountdown = 2;
    IniCfg.CommSetting.ScanResumeSec = 60;
    ResumeCountdown = 2;
    ScanningOn = false;
    Second();
    Second();
    // The third tick is one more than the counters need: both start at 2 and must rest at 0, not
    // go on to -1.
    Second();
    EXPECT_EQ(PollDelayCountdown, 0);
    EXPECT_EQ(ResumeCountdown, 0);
    // The start state resumes scanning once the countdown ran out.
    engine.StartPollState();
    EXPECT_TRUE(ScanningOn);
    // Resuming also reloads the countdown from ScanResumeSec, ready for the next pause.
    EXPECT_EQ(ResumeCountdown, 60);
}

TEST_F(TimerWorkTest, PauseScanningStopsPollingExceptOnAClient)
{
    EXPECT_TRUE(work->PauseScanning());
    EXPECT_FALSE(ScanningOn);
    EXPECT_TRUE(drv.AbortFlag);
    // Both values are set back by hand so that the next call would show if it touched them. With
    // NetEdition on and role "C" the call still returns true but leaves scanning and the abort
    // flag alone.
    ScanningOn = true;
    drv.AbortFlag = false;
    NetEdition = true;
    StationRole = QStringLiteral("C");
    EXPECT_TRUE(work->PauseScanning());
    EXPECT_TRUE(ScanningOn);
    EXPECT_FALSE(drv.AbortFlag);
    StationRole = QStringLiteral("S");
    NetEdition = false;
    work->ScanMsgDblClick();
    EXPECT_FALSE(ScanningOn);
    work->ScanMsgDblClick();
    EXPECT_TRUE(ScanningOn);
}

TEST_F(TimerWorkTest, SqlLinkIsRetriedEveryTenSeconds)
{
    NetEdition = true;
    StdEdition = false;
    SqlLinkDown = true;
    int tries = 0;
    work->Hooks.RetrySqlLink = [&] {
        ++tries;
        // The first try throws. The exception must not escape the tick, and the link stays marked
        // down so that a second try follows. That one returns true, which clears SqlLinkDown and
        // ends the tries, and only the success reaches the memo.
        if (tries < 2) throw std::runtime_error("server away");
        return true;
    };
    QStringList memo;
    work->Hooks.ServerMemoLine = [&](const QString &l) { memo << l; };
    for (int i = 0; i < 25; ++i) Second();
    EXPECT_EQ(tries, 2);
    EXPECT_FALSE(SqlLinkDown);
    ASSERT_EQ(memo.size(), 1);
    EXPECT_TRUE(memo.at(0).endsWith(QStringLiteral("  SQL Link Up.")));
    SqlLinkDown = false;
}

// The system timer looks at the machine every ten seconds: a full disk shows on the
// operator's label with the records waiting (the journal's and the set-aside files'), and
// its end shows as well; both are logged.
TEST_F(TimerWorkTest, AFullDiskIsToldWithTheRecordsWaitingAndItsEndToo)
{
    QStringList label;
    UserLabelHook = [&](const QString &t) { label << t; };
    bool full = true;
    // The lambda reads the variable by reference, so changing it later turns the full disk into
    // one with 10 MB of room without setting the hook again.
    work->Resources.Look = [&] { return TResourceState{full ? 0 : 10LL * 1024 * 1024, true, 10, 1024}; };
    ASSERT_TRUE(engine.Journal.Append({{1, QStringLiteral("Door1"), "150310300001230", QStringLiteral("k1")},
                                       {1, QStringLiteral("Door1"), "150310310001230", QStringLiteral("k2")}}));
    ASSERT_TRUE(engine.Journal.MarkDone({QStringLiteral("k1")}));
    // Two records set aside in a file join the one still open in the journal (two appended, one
    // marked done), which makes the 3 in the message.
    folder.write(QStringLiteral("_SQLDoor1.$R$"), "150310320001230\tk3\r\n150310330001230\tk4\r\n");
    for (int i = 0; i < 10; ++i) Second();
    const QString told = QStringLiteral("Records cannot be kept: the disk is full. 3 records wait in the station; new ones stay on the "
                                        "controllers until this is mended.");
    // Exactly one entry after ten seconds: the message is given when the state changes, not on
    // each tick.
    EXPECT_EQ(label, QStringList{told});
    full = false;
    for (int i = 0; i < 10; ++i) Second();
    EXPECT_EQ(label, (QStringList{told, QStringLiteral("Records are kept again: the disk has room again.")}));
    const QString log = QString::fromLatin1(folder.read(QStringLiteral("TRC_2404.Log")) + folder.read(QStringLiteral("TRC_2403.Log")));
    EXPECT_TRUE(log.contains(told)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Records are kept again: the disk has room again."))) << log.toStdString();
    // The hook holds a reference to this test's local list, so it must be gone before the test
    // returns.
    UserLabelHook = nullptr;
}

TEST_F(TimerWorkTest, ControllerClockUpdateTimerIsOneShot)
{
    // Starts as true so that the false below can only come from the handler switching its own
    // timer off.
    bool timerOn = true;
    work->Hooks.SetCtrlDTTimerEnabled = [&](bool on) { timerOn = on; };
    work->Hooks.SendDateTimeToAll = [] { return true; };
    work->CtrlDTTimerTimer();
    EXPECT_FALSE(timerOn);
    EXPECT_FALSE(LogTail(QStringLiteral("Ctrl.DT.update.End")).isEmpty());
}

// ---------------------------------------------------------------- UX8400 terminals

namespace {
// Stands in for the terminal program: answers "DL" with the given lines, records the
// command lines it was started with.
struct FakeTerminalProgram {
    QString folder;
    QList<QByteArray> answer;
    bool writesFlag = true;
    QStringList calls;
    // The data file is closed at the end of its block, before the flag file is written, so the
    // flag never announces a half-written answer. Commands other than DL get only the flag, and
    // with writesFlag off the program seems never to finish.
    bool operator()(const QString &program, const QString &params)
    {
        calls << program + QLatin1Char(' ') + params;
        if (params.contains(QLatin1String(" DL "))) {
            QFile f(folder + QStringLiteral("uxcom.dat"));
            if (f.open(QIODevice::WriteOnly)) {
                for (const QByteArray &l : answer) f.write(l + "\r\n");
            }
        }
        if (writesFlag) {
            QFile flag(folder + QStringLiteral("uxcom.flg"));
            if (flag.open(QIODevice::WriteOnly)) flag.write("1");
        }
        return true;
    }
};
} // namespace

TEST_F(TimerWorkTest, UX8400RecordsAreHandedOnThenAcknowledged)
{
    // Only the second line makes a record: its first two characters, the "xx" and the "zz" are
    // dropped and a 0 is added, so 1506 and 1430123456 give 150614301234560. The header and the
    // blank line give nothing, and the ERR line shows as the poll error.
    FakeTerminalProgram prog{folder.path(), {"01DL", "011506xx1430123456zz", "  ", "ERR 12"}, true, {}};
    engine.Hooks.RunThis = [&](const QString &p, const QString &a) { return prog(p, a); };
    engine.Hooks.Sleep = [](int) { ADD_FAILURE() << "the poll waits inside its step"; };
    // The program answered at once: its answer is read in the same step.
    EXPECT_FALSE(engine.UX8400Start(3, QStringLiteral("UX1"), QStringLiteral("192168001010")));
    ASSERT_EQ(engine.UnsavedTrans.size(), 1);
    EXPECT_EQ(engine.UnsavedTrans.at(0).record, QByteArray("150614301234560"));
    // The address is given as four groups of three digits and passed on without leading zeros:
    // 192168001010 becomes 192.168.1.10. The unit number 3 becomes 03. AC comes second, after the
    // data was fetched.
    EXPECT_EQ(prog.calls, (QStringList{"tasvoll.exe -T 192.168.1.10 22000 03 DL x UX8400",
                                       "tasvoll.exe -T 192.168.1.10 22000 03 AC x UX8400"}));
    EXPECT_EQ(engine.ScanMsgText, QStringLiteral("Poll Error -UX1"));
}

TEST_F(TimerWorkTest, UX8400StaleDataOfAnEarlierRunIsNeverReadNorAcknowledged)
{
    // Both files of an earlier run are present, which would look like a finished answer if the
    // start did not remove them.
    folder.write(QStringLiteral("uxcom.dat"), "011506xx1430123456zz\r\n");
    folder.write(QStringLiteral("uxcom.flg"), "1");
    FakeTerminalProgram prog{folder.path(), {}, false, {}};
    engine.Hooks.RunThis = [&](const QString &p, const QString &a) {
        prog.calls << p + QLatin1Char(' ') + a;
        return true;
    };
    engine.Hooks.Sleep = [](int) { ADD_FAILURE() << "the poll waits inside its step"; };
    engine.UX8400AnswerMs = 100;
    if (engine.UX8400Start(3, QStringLiteral("UX1"), QStringLiteral("192168001010")))
        EXPECT_TRUE(PumpUntil([&] { return engine.UX8400Step(); }, 10000));
    EXPECT_TRUE(engine.UnsavedTrans.isEmpty());
    // The one call is DL. An AC here would acknowledge records that were never read.
    EXPECT_EQ(prog.calls.size(), 1);
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("uxcom.dat"))));
}

// A command's answer is looked for step by step: no step waits, an answer of another
// command or none within its time is a failure, and a program that cannot run is no start.
TEST_F(TimerWorkTest, UX8400CommandReadsTheAnswerCodeInSteps)
{
    engine.Hooks.Sleep = [](int) { ADD_FAILURE() << "the command waits inside its step"; };
    QStringList calls;
    bool runs = true;
    engine.Hooks.RunThis = [&](const QString &p, const QString &a) {
        calls << p + QLatin1Char(' ') + a;
        return runs;
    };
    const auto answer = [&](const QByteArray &line) {
        folder.write(QStringLiteral("uxcom.dat"), line + "\r\n");
        folder.write(QStringLiteral("uxcom.flg"), "1");
    };
    answer("  01OP stale"); // an earlier run's answer is removed at the start
    ASSERT_TRUE(engine.UX8400CommandStart(1, QStringLiteral("OP"), QStringLiteral("x"), QStringLiteral("192168001010")));
    EXPECT_EQ(calls, QStringList{"tasvoll.exe -T 192.168.1.10 22000 01 OP x UX8400"});
    bool ok = true;
    // False means no answer yet; true means the command is over, and only then does ok tell how it
    // went.
    EXPECT_FALSE(engine.UX8400CommandStep(ok));
    answer("  01OP ok");
    EXPECT_TRUE(engine.UX8400CommandStep(ok));
    EXPECT_TRUE(ok);

    ASSERT_TRUE(engine.UX8400CommandStart(1, QStringLiteral("CL"), QStringLiteral("x"), QStringLiteral("192168001010")));
    EXPECT_FALSE(engine.UX8400CommandStep(ok));
    // The code in the answer names OP while CL was sent, so the command ends at once as failed and
    // does not wait for its time to run out. ok was still true from the command before, so the
    // false is set by this step.
    answer("  01OP ok");
    EXPECT_TRUE(engine.UX8400CommandStep(ok));
    EXPECT_FALSE(ok);

    engine.UX8400CommandMs = 30;
    ASSERT_TRUE(engine.UX8400CommandStart(1, QStringLiteral("CL"), QStringLiteral("x"), QStringLiteral("192168001010")));
    EXPECT_TRUE(PumpUntil([&] { return engine.UX8400CommandStep(ok); }, 5000));
    EXPECT_FALSE(ok);

    runs = false;
    EXPECT_FALSE(engine.UX8400CommandStart(1, QStringLiteral("CL"), QStringLiteral("x"), QStringLiteral("192168001010")));
}

TEST_F(TimerWorkTest, SavedTransactionsOfEachSecondFeedTheRateHistory)
{
    TranRateCounter = 4;
    Second();
    EXPECT_EQ(work->TranRateHistory.last(), 4);
    // The tick moves the counter into the history and clears it, so the next second, with nothing
    // saved, adds a 0 and does not repeat the 4.
    EXPECT_EQ(TranRateCounter, 0);
    Second();
    EXPECT_EQ(work->TranRateHistory.last(), 0);
}

TEST_F(TimerWorkTest, MiniServerStationRunsTheDayTasksToo)
{
    NetEdition = true;
    StdEdition = false;
    MiniSvrOn = true;
    QStringList done;
    work->Hooks.SwitchTrans = [&] { done << "SwitchTrans"; };
    TestClock::Set(QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59)));
    work->SystemTimerTimer();
    engine.CommTimerTimer();
    // This station's engine rests in Idle, so the change of day must also get through from that
    // state. The engine is given two steps before the tick that runs the tasks.
    EXPECT_EQ(engine.State, TLineState::Idle);
    Second(); // the new day: scanning goes off
    engine.CommTimerTimer();
    engine.CommTimerTimer();
    Second();
    EXPECT_EQ(done, QStringList{"SwitchTrans"});
    EXPECT_FALSE(work->DayChangePending);
    EXPECT_TRUE(ScanningOn);
    MiniSvrOn = false;
    NetEdition = false;
}

TEST_F(TimerWorkTest, PrinterAndBuzzerPanelsFollowTheirSwitches)
{
    struct Case {
        bool printing, buzzer;
        const char *prn, *bzr;
        bool silenced;
    };
    const Case cases[] = {{true, true, "Prn On", "Bzr On", false}, {false, false, "Prn Off", "Bzr Off", true}};
    QString prn, bzr;
    bool silenced = false;
    work->Hooks.SetPrinterPanel = [&](const QString &t) { prn = t; };
    work->Hooks.SetBuzzerPanel = [&](const QString &t) { bzr = t; };
    work->Hooks.OffAlarmBuzzer = [&] { silenced = true; };
    for (const Case &c : cases) {
        IniCfg.CommSetting.OnLinePrinting = c.printing;
        IniCfg.CommSetting.BuzzerOnAlarm = c.buzzer;
        // Cleared for each case, since only the case with the buzzer switched off may silence it.
        silenced = false;
        work->Upd_BzrPrn();
        EXPECT_EQ(prn, QLatin1String(c.prn));
        EXPECT_EQ(bzr, QLatin1String(c.bzr));
        EXPECT_EQ(silenced, c.silenced);
    }
    // A double click switches on-line printing and opens or closes the direct printing
    // file; a printer that fails is logged, the switch stays.
    IniCfg.AccessReport.DirectPrint = true;
    QList<bool> files;
    work->Hooks.DirectPrintFile = [&](bool on) {
        files << on;
        // Closing fails here, on the second double click. The error must be caught and logged, and
        // on-line printing must still end up off.
        if (!on) throw std::runtime_error("no printer");
    };
    IniCfg.CommSetting.OnLinePrinting = false;
    work->PrinterPanelDblClick();
    EXPECT_EQ(prn, QStringLiteral("Prn On"));
    work->PrinterPanelDblClick();
    EXPECT_EQ(prn, QStringLiteral("Prn Off"));
    EXPECT_FALSE(IniCfg.CommSetting.OnLinePrinting);
    EXPECT_EQ(files, (QList<bool>{true, false}));
    EXPECT_FALSE(LogTail(QStringLiteral("<PrnDblClick> : no printer")).isEmpty());
}

TEST_F(TimerWorkTest, AutoDialOfAModemSiteStopsTheCommTimerWhileTheDialerIsShown)
{
    AutoDialCount = 1;
    // The list is used from index 1. The 30 and the 120 come back below as the interval and online
    // countdowns once the site is dialled.
    AutoDialList[1] = AutoDialEntry{QStringLiteral("SITE1"), QStringLiteral("5551234"), QStringLiteral("T"), 0, 30, 0, 120};
    bool dialerVisible = false;
    QString dialled;
    work->Hooks.DialerButtonShown = [] { return true; };
    work->Hooks.DialerVisible = [&] { return dialerVisible; };
    work->Hooks.Dial = [&](const QString &tag, const QString &) {
        dialled = tag;
        // Dialling makes the dialer visible, which is what holds the engine back on its next step.
        dialerVisible = true;
    };
    engine.CommTimerTimer();
    EXPECT_EQ(dialled, QStringLiteral("SITE1"));
    EXPECT_TRUE(work->DialerShown);
    EXPECT_TRUE(work->StayOnline);
    EXPECT_EQ(AutoDialList[1].OnlineCountdown, 120);
    EXPECT_EQ(AutoDialList[1].IntervalCountdown, 30);
    // Set back to Start so that an unchanged state after the next step proves the engine did
    // nothing while the dialer was up.
    engine.State = TLineState::Start;
    dialled.clear();
    engine.CommTimerTimer(); // the dialer owns the line
    EXPECT_TRUE(dialled.isEmpty());
    EXPECT_EQ(engine.State, TLineState::Start);
    // The dial list outlives the test, so it is emptied to keep later engine steps from dialling.
    AutoDialCount = 0;
    AutoDialList = {};
}
