// Commands to simulated controllers: Send_Command with its line wait and its reader walk,
// one device command through the user-command states over a pseudo-terminal and over TCP,
// the reply texts, the retries, the uploads into USER.TMP, and the client station's
// request to the server.

#include "CommandFixture.h"
#include "PlainStation.h"
#include "SimBus.h"
#include "SimLan.h"
#include "SimTransport.h"
#include "WireTestSupport.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/BusPorts.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "comm/wire/TcpLink.h"
#include "comm/wire/UserCommandTable.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Schema.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/SerialPortNames.h"

#include <QTcpSocket>
#include <QTimer>

TEST(UserCommandTableRows, FiftyThreeRowsWithTheSharedWireCommands)
{
    int count = 0;
    const TUserCommandRow *rows = UserCommandTable(count);
    ASSERT_EQ(count, 53);
    for (int i = 0; i < count; ++i) EXPECT_EQ(rows[i].Number, i);
    EXPECT_STREQ(rows[28].WireCommand, "");
    EXPECT_STREQ(rows[40].WireCommand, "");
    EXPECT_EQ(UserCommandName(40), "Error");
    EXPECT_EQ(UserCommandName(53), "Unknown");
    EXPECT_EQ(UserCommandCode(53), "");
    EXPECT_EQ(UserCommandDescription(53), "");
    // Several numbers share one wire command; the number picks the data.
    for (auto [a, b] : {std::pair{9, 10}, {9, 27}, {0, 38}, {1, 29}, {50, 51}}) EXPECT_EQ(UserCommandCode(a), UserCommandCode(b));
    EXPECT_EQ(UserCommandCode(50), "GD");
    EXPECT_EQ(UserCommandName(12), "Auto-Pin Diabled Time Zone");
}

TEST(CommandTexts, ClientRequestLayoutStateNamesAndControllerClock)
{
    EXPECT_EQ(DeviceCommandRequest("R7", "PR", "", false), QByteArray("\x02" "0000          R7PR\r"));
    EXPECT_EQ(DeviceCommandRequest("FRONT-DOOR-12", "AC", "123456", true), QByteArray("\x02" "A000FRONT-DOOR-12AC123456\r"));
    EXPECT_EQ(StationLinkControl("00SX"), QByteArray("\x02" "00SX\r"));
    EXPECT_EQ(StateName(TLineState::OnPoll), "ONPOLL");
    EXPECT_EQ(StateName(TLineState::Query1), "IDLE");
    EXPECT_EQ(StateName(TLineState::Query2), "IDLE");
    EXPECT_EQ(StateName(TLineState::Start), "START");
    // Sunday is 0, Saturday 6.
    EXPECT_EQ(DateTimeData(QDateTime(QDate(2024, 6, 16), QTime(7, 5, 9))), "1606240070509");
    EXPECT_EQ(DateTimeData(QDateTime(QDate(2024, 6, 15), QTime(23, 59, 58))), "1506246235958");
}

TEST(CommandQueueRecord, LayoutOfAQueuedDeviceJob)
{
    const QDateTime stamp(QDate(2024, 6, 5), QTime(7, 8, 9, 45));
    EXPECT_EQ(QueuedCommandRecord("F8-GATE", 3, "1234", "8N", "192168001010", stamp, "DATA"),
              QByteArray("\x04" "F8-GATE     0003  12348N19216800101005070809045DATA\r"));
}

TEST_F(CommandFixture, QueuedJobKeepsItsOriginAndAMissingAddressLosesNoJob)
{
    QList<QByteArray> queued;
    cmds.Hooks.Queue_PutCommand = [&](const QByteArray &r) {
        queued.append(r);
        return queued.size() <= 2;
    };
    cmds.Hooks.StationLinkLocalAddress = [] { return QStringLiteral("10.0.0.7"); };
    EXPECT_TRUE(cmds.QueueDeviceCommand("F8-GATE", "8U", "", "", 2));
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].mid(1, 24), QByteArray("F8-GATE     0002      8U"));
    EXPECT_EQ(queued[0].mid(25, 12), QByteArray("010000000007"));
    EXPECT_TRUE(logged("Q.Cmd: Up All : F8-GATE"));
    cmds.Hooks.StationLinkLocalAddress = [] { return QString(); };
    cmds.QueueDeviceCommand("F8-GATE", "8N", "", "", 2);
    ASSERT_EQ(queued.size(), 2);
    EXPECT_EQ(queued[1].mid(25, 12), QByteArray("000000000000"));
    // A full queue refuses the job, and the caller hears so.
    EXPECT_FALSE(cmds.QueueDeviceCommand("F8-GATE", "8N", "", "", 2));
    EXPECT_TRUE(logged("the command queue refused F8-GATE 8N"));
}

TEST_F(CommandFixture, ControllerTypeOfAReader)
{
    reader("R1", "OV4800", 1);
    EXPECT_EQ(GetControllerType(db, "R1"), "OV4800");
    EXPECT_EQ(GetControllerType(db, "R2"), "");
    EXPECT_EQ(GetControllerType(db, "R1' or '1'='1"), "");
}

TEST_F(CommandsOnPty, NumbersWithoutASenderAreNotFoundAndContactNoDevice)
{
    Add("R1", 1);
    for (int code : {10, 27, 28, 40, 49, 53, 99, 255}) {
        Label.clear();
        const bool saved = ScanningOn;
        EXPECT_FALSE(cmds.Send_Command(quint8(code), TReaderTarget{"R1", "", false, false, 0, 0})) << code;
        EXPECT_EQ(Label, "Command Not Found.") << code;
        EXPECT_EQ(ScanningOn, saved);
    }
    EXPECT_TRUE(bus.AllFrames.isEmpty());
}

TEST_F(CommandsOnPty, RangeOfThreeReadersWithOneSilentReportsThatReaderOnly)
{
    Add("R1", 1);
    Add("R2", 2).Faults.silent = true;
    Add("R3", 3);
    TReaderTarget t;
    t.FromReader = "R1";
    t.ToReader = "R3";
    ScanningOn = true;
    EXPECT_FALSE(cmds.Send_Command(13, t));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "PR"), Frame(2, "PR"), Frame(3, "PR")}));
    EXPECT_TRUE(Status.contains("PULSE OPEN - R1: SENT."));
    // Its frame went out and no answer came: the door may have opened, so the operator is
    // told to check, not that it failed.
    EXPECT_TRUE(Status.contains("PULSE OPEN - R2: NO ANSWER - CHECK"));
    EXPECT_FALSE(Status.contains("PULSE OPEN - R2: FAILED"));
    EXPECT_TRUE(Status.contains("PULSE OPEN - R3: SENT."));
    EXPECT_TRUE(Status.contains("No Reply"));
    EXPECT_EQ(Boxes, QStringList{"No answer from the controller; the command may have been carried out. Please check: R2"});
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(logged("*** R1 13 "));
    EXPECT_EQ(engine.State, TLineState::Idle);
    EXPECT_EQ(engine.Line.Owner, TLineOwner::None);
}

TEST_F(CommandsOnPty, TargetsOfOneReaderTheSelectedReadersAndUnknownTags)
{
    Add("R1", 1);
    Add("R2", 2);
    Add("R3", 3);
    TQuery q(db.Query1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, "update rdrmain set Selected=:s where Tag_Name in ('R1', 'R3')", {{"s", true}}, false));
    TReaderTarget one;
    one.FromReader = "R2";
    EXPECT_TRUE(cmds.Send_Command(13, one));
    TReaderTarget selected;
    selected.SelectedOnly = true;
    EXPECT_TRUE(cmds.Send_Command(13, selected));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(2, "PR"), Frame(1, "PR"), Frame(3, "PR")}));
    // A range whose ends are not readers of the table goes nowhere.
    for (auto [from, to] : {std::pair{"R0", "R3"}, {"R1", "R9"}, {"X", ""}}) {
        TReaderTarget t;
        t.FromReader = from;
        t.ToReader = to;
        EXPECT_FALSE(cmds.Send_Command(13, t)) << from << to;
    }
    EXPECT_EQ(bus.AllFrames.size(), 3);
}

TEST_F(CommandsOnPty, ClockUpdateSendsDateAndTimeToEveryActiveReader)
{
    TSimController &a = Add("A1", 1);
    TSimController &b = Add("B2", 2);
    reader("C3", "OV5500", 3, {}, false);
    bus.AddController(3, "OV5500");
    // Wired as the main form wires the timer work.
    TMainTimerWork work(engine);
    work.Hooks.SendDateTimeToAll = [this] { return cmds.SendDateTimeToAll(); };
    cmds.Hooks.ResultMessagesOn = [&work] { return work.SendResultMsgOn; };
    work.UpdateAllControllerTime();
    EXPECT_TRUE(logged("Controller time updated."));
    ASSERT_EQ(bus.AllFrames.size(), 2);
    const QByteArray sent = a.LastData.value("SC");
    ASSERT_EQ(sent.size(), 13);
    EXPECT_EQ(bus.AllFrames[0], Frame(1, "SC", sent));
    EXPECT_EQ(b.LastData.value("SC").size(), 13);
    // ddmmyy, the weekday with 0 for Sunday, hhmmss.
    const QDate day = QDate::fromString(QString::fromLatin1(sent.left(6)), "ddMMyy").addYears(100);
    ASSERT_TRUE(day.isValid());
    EXPECT_EQ(sent.mid(6, 1).toInt(), day.dayOfWeek() % 7);
    EXPECT_TRUE(bus.Controller(3)->ReceivedFrames.isEmpty());
    // A controller that does not answer: that is logged, no box waits for an operator.
    b.Faults.silent = true;
    work.UpdateAllControllerTime();
    EXPECT_TRUE(logged("Problem sending date/time."));
    EXPECT_TRUE(logged("No answer from the controller; the command may have been carried out. Please check: B2"));
    EXPECT_TRUE(Boxes.isEmpty());
    EXPECT_TRUE(work.SendResultMsgOn);
}

TEST_F(CommandsOnPty, LineBusyWhilePollingStaysInItsStateNamesTheState)
{
    // The engine is held in its receive state: nothing steps it during the wait. Each turn
    // of the wait moves the station's clock by a quarter of a second.
    cmds.Hooks.ProcessMessages = [] { TestClock::Advance(250); };
    for (bool net : {false, true}) {
        Boxes.clear();
        Status.clear();
        NetEdition = net;
        cmds.Role = net ? TStationRoleKind::Server : TStationRoleKind::Single;
        engine.State = TLineState::OnPoll;
        ScanningOn = true;
        const QDateTime start(QDate(2024, 6, 3), QTime(9, 0, 0, 600));
        TestClock::Set(start);
        EXPECT_FALSE(cmds.Send_Command(13, TReaderTarget{"R1", "", false, false, 0, 0}));
        const qint64 waited = start.msecsTo(Now());
        TestClock::Release();
        // It gave up once the clock's second had changed three times (at 09:00:03, 2.4 s
        // in), within a turn or two.
        EXPECT_GE(waited, 2400);
        EXPECT_LE(waited, 2400 + 2 * 250);
        EXPECT_EQ(Status, QStringList{"LINE BUSY: ONPOLL"});
        EXPECT_EQ(Boxes, net ? QStringList{} : QStringList{"LINE BUSY: ONPOLL"});
        EXPECT_TRUE(ScanningOn);
    }
    EXPECT_TRUE(logged("<Send_Command>: Line Busy ONPOLL"));
    EXPECT_TRUE(bus.AllFrames.isEmpty());
}

TEST_F(CommandsOnPty, ThirdTryAnsweredSucceedsWithTheTimeOutLines)
{
    TSimController &sim = Add("R7", 7);
    sim.Faults.silent = true;
    sim.Faults.remaining = 2;
    CommMaxRetry = 3;
    engine.State = TLineState::Idle;
    EXPECT_TRUE(cmds.SendCommToDevice(command("R7", "OV5500", 7, 13)));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(7, "PR"), Frame(7, "PR"), Frame(7, "PR")}));
    const int first = logIndex("Send.Dev - TimeOut 0");
    const int second = logIndex("Send.Dev - TimeOut 1");
    EXPECT_GE(first, 0);
    EXPECT_GT(second, first);
    EXPECT_FALSE(logged("Send.Dev - TimeOut 2"));
}

// Nothing runs a command inside the engine's own step any more (a queued job runs on the
// line after it): one asked for there is not placed and sends nothing, rather than stepping
// the engine's states inside its step.
TEST_F(CommandsOnPty, CommandFromInsideTheEnginesOwnTickIsNotPlaced)
{
    TSimController &sim = Add("R7", 7);
    engine.State = TLineState::Idle;
    engine.CommBusy = true;
    EXPECT_FALSE(cmds.SendCommToDevice(command("R7", "OV5500", 7, 13)));
    EXPECT_FALSE(cmds.Send_Command(13, TReaderTarget{"R7", "", false, false, 0, 0}));
    engine.CommBusy = false;
    EXPECT_TRUE(sim.ReceivedFrames.isEmpty());
    EXPECT_FALSE(engine.Command.Pending || engine.Command.Running);
    EXPECT_TRUE(logged("SendDev - inside the engine's step, not sent: R7"));
    // Out of the step the same command goes out.
    EXPECT_TRUE(cmds.SendCommToDevice(command("R7", "OV5500", 7, 13)));
    EXPECT_EQ(sim.ReceivedFrames, QList<QByteArray>{Frame(7, "PR")});
}

TEST_F(CommandsOnPty, OneTryOnlyGivesSendErrorAndNoReply)
{
    Add("R7", 7).Faults.silent = true;
    engine.State = TLineState::Idle;
    EXPECT_FALSE(cmds.SendCommToDevice(command("R7", "OV5500", 7, 13)));
    EXPECT_EQ(bus.AllFrames.size(), 1);
    EXPECT_EQ(engine.ScanMsgText, "Send Error -R7");
    EXPECT_EQ(Status, QStringList{"No Reply"});
    EXPECT_TRUE(logged("SendDev - No Reply"));
    EXPECT_TRUE(engine.Command.Done);
    EXPECT_TRUE(engine.Command.Failed);
}

TEST_F(CommandsOnPty, CardRepliesBecomeTheirTexts)
{
    TSimController &sim = Add("R7", 7);
    const auto install = [](const QByteArray &card) { return card + QByteArray(12, ' ') + "01"; };
    sim.InstallCard("222222", install("222222"));
    struct Case {
        const char *what;
        quint8 code;
        QByteArray data;
        int capacity;
        bool silent;
        bool result;
        QStringList texts;
        bool full;
    };
    const Case cases[] = {
        {"installed", 0, install("111111"), 1000, false, true, {}, false},
        {"exists", 0, install("222222"), 1000, false, true, {"Card Exists"}, false},
        {"full", 0, install("333333"), 2, false, false, {"Card Database Full"}, true},
        {"pin exists", 2, install("222222") + "12341", 1000, false, true, {"Card Exists"}, false},
        {"not found", 1, "999999", 1000, false, true, {"Card Not Found"}, false},
        {"deleted", 1, "111111", 1000, false, true, {}, false},
        {"silent", 0, install("444444"), 1000, true, false, {"No Reply"}, false},
    };
    for (const Case &c : cases) {
        sim.CardCapacity = c.capacity;
        sim.Faults = TSimFaults{};
        sim.Faults.silent = c.silent;
        Status.clear();
        CardDBFull = false;
        engine.State = TLineState::Idle;
        EXPECT_EQ(cmds.SendCommToDevice(command("R7", "OV5500", 7, c.code, c.data)), c.result) << c.what;
        EXPECT_EQ(Status, c.texts) << c.what;
        EXPECT_EQ(CardDBFull, c.full) << c.what;
        EXPECT_EQ(bus.AllFrames.last(), Frame(7, UserCommandCode(c.code).toLatin1(), c.data)) << c.what;
    }
    EXPECT_TRUE(sim.Cards().contains("222222"));
    EXPECT_FALSE(sim.Cards().contains("111111"));
}

TEST_F(CommandsOnPty, UploadsOfStoredCardsWithShortAndLongRecords)
{
    IniCfg.Options.OV5500L7UploadRecSize = 26;
    TSimController &plain = Add("R1", 1);
    TSimController &lift = Add("L2", 2, "OV5500L7");
    lift.UploadRecordSize = 26;
    const QByteArray a = "111111" + QByteArray(12, ' ') + "01", b = "222222" + QByteArray(12, ' ') + "03";
    for (TSimController *s : {&plain, &lift}) {
        s->InstallCard("111111", a);
        s->InstallCard("222222", b);
    }
    for (auto [tag, model, unit] : {std::tuple{"R1", "OV5500", 1}, {"L2", "OV5500L7", 2}}) {
        Status.clear();
        engine.State = TLineState::Idle;
        EXPECT_TRUE(cmds.SendCommToDevice(command(tag, model, unit, 19, "00019999"))) << tag;
        EXPECT_EQ(engine.Command.Reply.RecordSize, unit == 2 ? 26 : 20);
        EXPECT_EQ(folder.read("USER.TMP"), a + "\r\n" + b + "\r\n") << tag;
        EXPECT_EQ(engine.Command.Reply.Records, 2) << tag;
        ASSERT_FALSE(Status.isEmpty());
        EXPECT_TRUE(Status.first().startsWith("Total Cards Uploaded: ")) << tag;
    }
    // The lift model named without its family digit keeps the short records.
    engine.State = TLineState::Idle;
    EXPECT_TRUE(cmds.SendCommToDevice(command("R1", "OV5500L", 1, 19, "00019999")));
    EXPECT_EQ(engine.Command.Reply.RecordSize, 20);
}

TEST_F(CommandsOnPty, DuplicateCardsAndEventFrames)
{
    TSimController &sim = Add("R7", 7);
    sim.EventFrames = "0102030405";
    const QByteArray dup = "654321" + QByteArray(12, ' ') + "07";
    engine.State = TLineState::Idle;
    EXPECT_TRUE(cmds.SendCommToDevice(command("R7", "OV5500", 7, 48, dup)));
    EXPECT_EQ(sim.DupCards, QList<QByteArray>{dup});
    engine.State = TLineState::Idle;
    EXPECT_TRUE(cmds.SendCommToDevice(command("R7", "OV5500", 7, 51, "01")));
    EXPECT_EQ(folder.read("USER.TMP"), dup + "\r\n");
    engine.State = TLineState::Idle;
    EXPECT_TRUE(cmds.SendCommToDevice(command("R7", "OV5500", 7, 46, "002003001001")));
    EXPECT_EQ(folder.read("USER.TMP"), QByteArray("0102030405\r\n"));
    engine.State = TLineState::Idle;
    EXPECT_TRUE(cmds.SendCommToDevice(command("R7", "OV5500", 7, 50, "00")));
    EXPECT_TRUE(sim.DupCards.isEmpty());
    EXPECT_EQ(bus.AllFrames.mid(1),
              (QList<QByteArray>{Frame(7, "GD", "01"), Frame(7, "XE", "002003001001"), Frame(7, "GD", "00")}));
}

TEST_F(CommandsOnPty, ACameraControllerAnswersItsPictureAsHexText)
{
    TSimController &sim = Add("C1", 9);
    sim.ImageHex = "FFD8" + QByteArray(72, 'A') + "FFD9";
    engine.State = TLineState::Idle;
    EXPECT_TRUE(cmds.SendCommToDevice(command("C1", "OV8740", 9, 44, "00000000000000")));
    // The reply file holds the text in lines of one record each; the map joins them.
    QByteArray joined = folder.read("USER.TMP");
    EXPECT_EQ(joined.count('\n'), 4);
    joined.replace("\r", "").replace("\n", "");
    EXPECT_EQ(joined, sim.ImageHex);
}

TEST_F(CommandsOnPty, PlaceCommandRefusesASecondOneAndAStoppedCommTimer)
{
    Add("R7", 7);
    EXPECT_TRUE(cmds.PlaceCommand(command("R7", "OV5500", 7, 5, "0101241120000")));
    EXPECT_FALSE(cmds.PlaceCommand(command("R7", "OV5500", 7, 13)));
    EXPECT_TRUE(logged("*** R7 5 0101241120000"));
    engine.Command.Pending = false;
    DebugLevel = 13;
    EXPECT_TRUE(cmds.PlaceCommand(command("R7", "OV5500", 7, 5, "x")));
    EXPECT_TRUE(logged("*** R7 Date/Time x"));
    engine.Command.Pending = false;
    // The engine's timer standing still: nothing is placed.
    QTimer stopped;
    cmds.SetCommTimer(&stopped);
    EXPECT_FALSE(cmds.PlaceCommand(command("R7", "OV5500", 7, 13)));
    EXPECT_FALSE(cmds.SendCommToDevice(command("R7", "OV5500", 7, 13)));
    // A timer given and gone (the station's end) stands still as well.
    {
        QTimer gone;
        gone.start(60000);
        cmds.SetCommTimer(&gone);
    }
    EXPECT_FALSE(cmds.PlaceCommand(command("R7", "OV5500", 7, 13)));
    cmds.SetCommTimer(nullptr);
}

TEST_F(CommandsOnPty, MultiPortBusWithoutAPortFailsAndMarksThePort)
{
    Add("R20", 20);
    MultiCommOn = true;
    BusPortTable[2] = TBusPort{0, 0};
    engine.Line.BusPort = 3;
    engine.State = TLineState::Idle;
    EXPECT_FALSE(cmds.SendCommToDevice(command("R20", "OV5500", 20, 13)));
    EXPECT_TRUE(logged("<SendUserCommState> Not Com1..Com32"));
    EXPECT_EQ(engine.Line.BusPort, -1);
    EXPECT_TRUE(bus.AllFrames.isEmpty());
    // The failed switch closed the line; the test gives the port back.
    drv.SetPort(4);
    ASSERT_NO_THROW(drv.Open());
    // Already on "port 0": nothing is switched and the command goes out.
    engine.Line.BusPort = 0;
    engine.State = TLineState::Idle;
    EXPECT_TRUE(cmds.SendCommToDevice(command("R20", "OV5500", 20, 13)));
    EXPECT_EQ(bus.AllFrames, QList<QByteArray>{Frame(20, "PR")});
}

TEST_F(CommandsOnPty, UX8400IsChosenByTheCommandsOwnDevice)
{
    TSimController &other = Add("R7", 7);
    // The last polled device was a UX8400; a command to another controller still goes out.
    engine.CurrentReader.Name = "UX1";
    engine.CurrentReader.ControllerType = "UX8400";
    engine.State = TLineState::Idle;
    EXPECT_TRUE(cmds.SendCommToDevice(command("R7", "OV5500", 7, 13)));
    EXPECT_EQ(other.ReceivedFrames.size(), 1);
    // A number the terminal does not take is not sent and not reported as done.
    QStringList runs;
    engine.Hooks.RunThis = [&](const QString &p, const QString &a) {
        runs.append(p + " " + a);
        return false;
    };
    EXPECT_FALSE(cmds.SendCommToDevice(command("UX1", "UX8400", 4, 13)));
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_FALSE(cmds.SendCommToDevice(command("UX1", "UX8400", 4, 5, {}, "192168001010")));
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs[0].startsWith("tasvoll.exe -T 192.168.1.10 22000 04 DT ")) << runs[0].toStdString();
    EXPECT_TRUE(engine.Command.Done);
    EXPECT_EQ(bus.AllFrames.size(), 1);
}

// A UX8400 terminal's date and time goes through its program, whose answer is awaited in a
// state of the command: the engine's steps return while the program has not answered, and
// the command's outcome is the answer's; no answer within its time is a failure.
TEST_F(CommandsOnPty, UX8400DateAndTimeAwaitsTheProgramsAnswerInAStateOfTheCommand)
{
    reader("UX1", "UX8400", 4, "192168001010");
    QStringList runs;
    bool answers = true;
    engine.Hooks.RunThis = [&](const QString &p, const QString &a) {
        runs << p + " " + a;
        if (answers)
            QTimer::singleShot(200, [this] {
                folder.write("uxcom.dat", "  04DT ok\r\n");
                folder.write("uxcom.flg", "1");
            });
        return true;
    };
    engine.Hooks.Sleep = [](int) { ADD_FAILURE() << "the command waits inside the engine's step"; };
    int stepsAwaiting = 0;
    cmds.Hooks.ProcessMessages = [&] {
        engine.CommTimerTimer();
        if (engine.State == TLineState::CmdUX8400) ++stepsAwaiting;
        PumpFor(5);
    };
    engine.State = TLineState::Idle;
    const TReaderTarget ux{"UX1", "", false, false, 0, 0};
    EXPECT_TRUE(cmds.Send_Command(5, ux));
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs[0].startsWith("tasvoll.exe -T 192.168.1.10 22000 04 DT ")) << runs[0].toStdString();
    EXPECT_GT(stepsAwaiting, 1);
    EXPECT_TRUE(bus.AllFrames.isEmpty());
    EXPECT_EQ(engine.Line.Owner, TLineOwner::None);

    answers = false;
    engine.UX8400CommandMs = 300;
    stepsAwaiting = 0;
    EXPECT_FALSE(cmds.Send_Command(5, ux));
    EXPECT_EQ(runs.size(), 2);
    EXPECT_GT(stepsAwaiting, 1);
    EXPECT_FALSE(engine.Command.Pending || engine.Command.Running);
    EXPECT_EQ(engine.Line.Owner, TLineOwner::None);
}

TEST_F(CommandsOnPty, ClientStationSendsTheRequestThroughTheServer)
{
    NetEdition = true;
    StdEdition = false;
    StationRole = "C";
    cmds.Role = TStationRoleKind::Client;
    IniCfg.Options.ClientDelaySec = 1;
    QList<QByteArray> sent;
    QList<QByteArray> arriving;
    bool connected = true;
    cmds.Hooks.StationLinkConnected = [&] { return connected; };
    cmds.Hooks.StationLinkSend = [&](const QByteArray &scrambled) {
        const QByteArray b = SP_Decrypt(scrambled);
        sent.append(b);
        if (!b.contains("PR")) return;
        // The late answer of an earlier request comes first on the link: the online poll's,
        // and an earlier command's for another device. Neither is this command's outcome.
        arriving = {"\x06" "NORMAL" "__R7,13/12/2026,10:00:00,S1,000123,Lee,Access,0,1;", "\x06" "          R8" "XX",
                    "\x06" "          R7" "OK"};
    };
    // One reply comes on each turn of the wait.
    cmds.Hooks.MapStatusPanel = [&](const QString &) {
        if (!arriving.isEmpty()) cmds.OnStationLinkReply(arriving.takeFirst());
    };
    EXPECT_TRUE(cmds.SendCommToDevice(command("R7", "OV5500", 7, 13)));
    EXPECT_EQ(sent, (QList<QByteArray>{"\x02" "00SX\r", DeviceCommandRequest("R7", "PR", "", false), "\x02" "00SY\r"}));
    EXPECT_TRUE(logged("Cmd OK"));
    EXPECT_FALSE(logged("Cmd Failed.(XX)"));
    EXPECT_TRUE(arriving.isEmpty());
    cmds.Hooks.MapStatusPanel = nullptr;
    // A time zone whose data does not start a download goes nowhere.
    sent.clear();
    EXPECT_TRUE(cmds.SendCommToDevice(command("R7", "OV5500", 7, 8, "0201010101010101")));
    EXPECT_TRUE(sent.isEmpty());
    // No answer: false, and within a series the closing "00SY" is left out.
    ClientBatchOn = true;
    cmds.Hooks.StationLinkSend = [&](const QByteArray &b) { sent.append(SP_Decrypt(b)); };
    EXPECT_FALSE(cmds.SendCommToDevice(command("R7", "OV5500", 7, 50, "00")));
    EXPECT_EQ(sent, (QList<QByteArray>{"\x02" "00SX\r", DeviceCommandRequest("R7", "_D", "00", false)}));
    // Sent and never answered: not known to have failed.
    EXPECT_TRUE(logged("Cmd Failed.(TO) - outcome unknown"));
    EXPECT_TRUE(cmds.LastOutcomeUnknown);
    // Not linked and the link cannot be opened: false, nothing sent.
    sent.clear();
    connected = false;
    EXPECT_FALSE(cmds.SendCommToDevice(command("R7", "OV5500", 7, 13)));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(bus.AllFrames.isEmpty());
}

// A reader named in another script: the client's request and the server's reply carry its
// twelve characters in UTF-8, and the client reads the reply's outcome after them.
TEST_F(CommandsOnPty, ClientStationCommandsAReaderNamedInAnotherScript)
{
    NetEdition = true;
    StdEdition = false;
    StationRole = "C";
    cmds.Role = TStationRoleKind::Client;
    IniCfg.Options.ClientDelaySec = 1;
    const QString tag = QStringLiteral("北京大门东侧入口");
    const QByteArray field = LinkBytes(Format(QStringLiteral("%12s"), tag));
    QList<QByteArray> sent, arriving;
    cmds.Hooks.StationLinkConnected = [] { return true; };
    cmds.Hooks.StationLinkSend = [&](const QByteArray &scrambled) {
        const QByteArray b = SP_Decrypt(scrambled);
        sent.append(b);
        // Another device's answer first (same byte length up to its status), then this one's.
        if (b.contains("PR")) arriving = {"\x06" + LinkBytes(Format(QStringLiteral("%12s"), QStringLiteral("北京大门西侧入口"))) + "OK", "\x06" + field + "OK"};
    };
    cmds.Hooks.MapStatusPanel = [&](const QString &) {
        if (!arriving.isEmpty()) cmds.OnStationLinkReply(arriving.takeFirst());
    };
    EXPECT_TRUE(cmds.SendCommToDevice(command(tag, "OV5500", 7, 13)));
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent.at(1), "\x02" "0000" + field + "PR\r");
    EXPECT_TRUE(logged("Cmd OK"));
    // The other device's answer was passed over: both were read.
    EXPECT_TRUE(arriving.isEmpty());
    cmds.Hooks.MapStatusPanel = nullptr;
}

// ---------------------------------------------------------------- over TCP

namespace {
class CommandsOverTcp : public CommandFixture {
protected:
    void SetUp() override
    {
        CommandFixture::SetUp();
        IniCfg.CommSetting.IPTimeOut50ms = 40;
        ASSERT_TRUE(tcp.IsListening());
        drv.SendIPString = [this](const QByteArray &f) {
            if (sock.write(f) < 0) throw std::runtime_error("10054");
        };
        QObject::connect(&sock, &QTcpSocket::readyRead, [this] { drv.InjectRx(sock.readAll()); });
        QObject::connect(&sock, &QTcpSocket::connected, [this] { this->engine.Line.Link.Connected = true; });
        QObject::connect(&sock, &QTcpSocket::disconnected, [this] { this->engine.Line.Link.Connected = false; });
        QObject::connect(&sock, &QTcpSocket::errorOccurred, [this] { this->engine.Line.Link.ErrorSeen = true; });
        engine.Hooks.IPSocketActive = [this] { return sock.state() != QAbstractSocket::UnconnectedState; };
        engine.Hooks.IPSocketHost = [this] { return sock.peerName(); };
        engine.Hooks.IPSocketClose = [this] { sock.abort(); };
        engine.Hooks.IPSocketOpen = [this](const QString &host, int port) {
            opened.append(host + QLatin1Char(':') + QString::number(port));
            sock.connectToHost(host, quint16(port));
        };
    }
    QString address() const { return QStringLiteral("127000000001:") + QString::number(tcp.Port()); }

    TSimBus bus;
    TSimTcp tcp{&bus};
    QTcpSocket sock;
    QStringList opened;
};
} // namespace

TEST_F(CommandsOverTcp, RangeOverTheConverterReusesOneConnection)
{
    reader("N1", "OV5500", 1, address());
    reader("N2", "OV5500", 2, address());
    reader("N3", "OV5500", 3, address());
    bus.AddController(1, "OV5500");
    bus.AddController(2, "OV5500").Faults.silent = true;
    bus.AddController(3, "OV5500");
    TReaderTarget t;
    t.FromReader = "N1";
    t.ToReader = "N3";
    EXPECT_FALSE(cmds.Send_Command(13, t));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "PR"), Frame(2, "PR"), Frame(3, "PR")}));
    EXPECT_EQ(opened, QStringList{QStringLiteral("127.000.000.001:") + QString::number(tcp.Port())});
    EXPECT_EQ(Boxes, QStringList{"No answer from the controller; the command may have been carried out. Please check: N2"});
    EXPECT_EQ(engine.Line.Owner, TLineOwner::None);
}

TEST_F(CommandsOverTcp, UnreachableConverterFailsTheCommand)
{
    reader("N9", "OV5500", 9, QStringLiteral("127000000001:1"));
    engine.State = TLineState::Idle;
    EXPECT_FALSE(cmds.SendCommToDevice(command("N9", "OV5500", 9, 13, {}, QStringLiteral("127000000001:1"))));
    EXPECT_TRUE(logged("StartUserComm - InitAppUser (IP) failed - Exit."));
    EXPECT_EQ(Status, QStringList{"No Reply"});
    EXPECT_EQ(engine.Line.Owner, TLineOwner::None);
}

TEST_F(CommandsOnPty, ModemSitesTakeOnlyTheReadersOfTheLineThatIsUp)
{
    TSimController &remote = Add("M1", 1);
    TSimController &local = Add("L2", 2);
    engine.Hooks.ModemSitesShown = [] { return true; };
    ModemConnected = true;
    ModemReaderList = {TModemReader{"M1", 0}};
    engine.State = TLineState::Idle;
    EXPECT_TRUE(cmds.SendCommToDevice(command("M1", "OV5500", 1, 13)));
    engine.State = TLineState::Idle;
    // Not on this line: not sent, and reported as failed rather than done.
    EXPECT_FALSE(cmds.SendCommToDevice(command("L2", "OV5500", 2, 13)));
    EXPECT_EQ(remote.ReceivedFrames.size(), 1);
    EXPECT_TRUE(local.ReceivedFrames.isEmpty());
    // The plain edition without a line up: units above 16 are not supported.
    ModemConnected = false;
    StdEdition = false;
    engine.State = TLineState::Idle;
    EXPECT_FALSE(cmds.SendCommToDevice(command("X17", "OV5500", 17, 13)));
    EXPECT_TRUE(logged("Device Number Not supported :17 Not In [1..16]"));
    ModemReaderList.clear();
}

TEST_F(CommandsOnPty, ExtraBusPortsCarryTheCommandOnTheBusOfItsUnit)
{
    Add("R3", 3);
    Add("R20", 20);
    MultiCommOn = true;
    IndiCommOn = true;
    drv.PerBusPortOn = true;
    QList<int> buses;
    drv.SICS = [&](const QByteArray &frame) {
        buses.append(drv.SicsBusNo);
        bus.Feed(frame);
    };
    for (auto [tag, unit] : {std::pair{"R20", 20}, {"R3", 3}}) {
        engine.State = TLineState::Idle;
        EXPECT_TRUE(cmds.SendCommToDevice(command(tag, "OV5500", unit, 13))) << tag;
    }
    EXPECT_EQ(buses, (QList<int>{2, 1}));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(20, "PR"), Frame(3, "PR")}));
}

TEST_F(CommandsOnPty, ClientCardUploadAndTheServiceWait)
{
    NetEdition = true;
    StdEdition = false;
    StationRole = "C";
    cmds.Role = TStationRoleKind::Client;
    IniCfg.Options.ClientDelaySec = 1;
    QList<QByteArray> sent;
    cmds.Hooks.StationLinkConnected = [] { return true; };
    cmds.Hooks.CardRowCount = [] { return 250; };
    // The upload's records come back in the reply, each ended by ";".
    cmds.Hooks.StationLinkSend = [&](const QByteArray &scrambled) {
        const QByteArray b = SP_Decrypt(scrambled);
        sent.append(b);
        if (b.contains("RC")) cmds.OnStationLinkReply("\x06" "          R7" "OK111111;222222;cut");
    };
    EXPECT_TRUE(cmds.SendCommToDevice(command("R7", "OV5500", 7, 19, "00019999")));
    EXPECT_EQ(folder.read("USER.TMP"), QByteArray("111111\r\n222222\r\n"));
    // A service station: the server asks to wait ("WF") and the client asks again with
    // the ticket until the answer comes.
    IniCfg.Server.IsService = true;
    sent.clear();
    int asked = 0;
    cmds.Hooks.StationLinkSend = [&](const QByteArray &scrambled) {
        const QByteArray b = SP_Decrypt(scrambled);
        sent.append(b);
        if (b.contains("PR")) cmds.OnStationLinkReply("\x06" "          R7" "WFTICKET01");
        else if (b.startsWith("\x02" "00SZ") && ++asked == 1) cmds.OnStationLinkReply("\x06" "          R7" "OK");
    };
    EXPECT_TRUE(cmds.SendCommToDevice(command("R7", "OV5500", 7, 13)));
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[2], QByteArray("\x02" "00SZ" "          R7" "TICKET01\r"));
    EXPECT_EQ(sent[3], QByteArray("\x02" "00SY\r"));
    EXPECT_TRUE(bus.AllFrames.isEmpty());
}

// ---------------------------------------------------------------- LAN converter with login

namespace {
class CommandsOverLan : public CommandFixture {
protected:
    void SetUp() override
    {
        CommandFixture::SetUp();
        IniCfg.CommSetting.IPTimeOut50ms = 40;
        ASSERT_TRUE(conv.IsListening());
        engine.UseLink(&link);
        LanLoginMode = 1;
        conv.SecurityCode = "1234ABCD";
        IPSecurityCode = "1234ABCD";
        ScanningOn = false;
    }
    void TearDown() override
    {
        IPSecurityCode = savedCode;
        CommandFixture::TearDown();
    }
    QString savedCode = IPSecurityCode;
    TSimBus bus;
    TSimLanConverter conv{&bus};
    TTcpLink link{&drv};
};
} // namespace

TEST_F(CommandsOverLan, CipherModelLogsInSendsAndLogsOut)
{
    const QString address = QStringLiteral("127000000001:") + QString::number(conv.Port());
    reader("LAN1", "OV4880", 1, address);
    drv.ScanList().SetVersion("LAN1", "OV4880 V1.10  ");
    TSimController &sim = bus.AddController(1, "OV4880");
    sim.SetVersion(QStringLiteral("1.10")); // a version above 1.0 speaks in cipher
    TReaderTarget t;
    t.FromReader = "LAN1";
    EXPECT_TRUE(cmds.Send_Command(13, t));
    EXPECT_EQ(sim.ReceivedFrames, QList<QByteArray>{Frame(1, "PR")});
    EXPECT_EQ(conv.Logins, 1);
    EXPECT_EQ(conv.Logouts, 1);
    // A wrong security code: the login fails and the command with it.
    conv.SecurityCode = "FFFF0000";
    engine.Line.Link.FailCount = 0;
    EXPECT_FALSE(cmds.Send_Command(13, t));
    EXPECT_EQ(sim.ReceivedFrames.size(), 1);
    EXPECT_EQ(Boxes, QStringList{"Fail to Send: LAN1"});
    EXPECT_EQ(engine.Line.Owner, TLineOwner::None);
}

TEST_F(CommandsOverLan, SlowLoginIsAwaitedStepByStepAndTheCommandGoesOut)
{
    const QString address = QStringLiteral("127000000001:") + QString::number(conv.Port());
    reader("LAN1", "OV4880", 1, address);
    drv.ScanList().SetVersion("LAN1", "OV4880 V1.10  ");
    TSimController &sim = bus.AddController(1, "OV4880");
    sim.SetVersion(QStringLiteral("1.10"));
    conv.LoginAnswerDelayMs = 400;
    // Each turn of the command's wait steps the engine once; the login's answers are looked
    // for in turns of their own, each step returning at once.
    int loginTurns = 0;
    cmds.Hooks.ProcessMessages = [this, &loginTurns] {
        engine.CommTimerTimer();
        if (engine.State == TLineState::LoginWait) ++loginTurns;
        PumpFor(2);
    };
    TReaderTarget t;
    t.FromReader = "LAN1";
    EXPECT_TRUE(cmds.Send_Command(13, t));
    EXPECT_EQ(sim.ReceivedFrames, QList<QByteArray>{Frame(1, "PR")});
    EXPECT_GT(loginTurns, 3);
    EXPECT_EQ(conv.Logins, 1);
    EXPECT_TRUE(PumpUntil([this] { return conv.Logouts == 1; }, 5000));
    EXPECT_EQ(conv.LoginFrames.value(0), QByteArray("\xE0" "C1\r"));
    EXPECT_EQ(conv.LoginFrames.value(2), QByteArray("\xE0" "C3\r"));
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('\n').toStdString();
}

TEST_F(CommandsOnPty, HostLinkCarriesTheCommandThroughTheInterchangeView)
{
    IniCfg.WebAgent.HostLink = true;
    IniCfg.Options.UseZwinDLL = true;
    engine.CurrentReader.Name = "P5";
    engine.CurrentReader.UnitNo = 5;
    // A poll answer of the host still lies in the view: its records are taken first.
    const QByteArray rec = TSimController::MakeRecord(QDateTime(QDate(2024, 6, 15), QTime(14, 30)), "123456", '0');
    QString view = "_LHQA" + QString::fromLatin1(rec);
    QStringList written;
    engine.Hooks.ReadInterchange = [&] { return view; };
    engine.Hooks.WriteInterchange = [&](const QString &t) {
        written.append(t);
        // The host answers a command with its wire command.
        view = t.startsWith("_HL") ? "_LH" + t.mid(5, 2) : t;
    };
    HostLinkBusy = true;
    EXPECT_TRUE(cmds.SendCommToDevice(command("R23", "OV5500", 23, 13)));
    EXPECT_EQ(written, (QStringList{"", "_HL07PR", ""}));
    ASSERT_EQ(engine.UnsavedTrans.size(), 1);
    EXPECT_EQ(engine.UnsavedTrans[0].record, rec);
    EXPECT_EQ(engine.UnsavedTrans[0].device, "P5");
    EXPECT_FALSE(HostLinkBusy);
    EXPECT_TRUE(engine.Command.Done);
    // A host that answers another command: the command failed.
    engine.Hooks.WriteInterchange = [&](const QString &t) { view = t.startsWith("_HL") ? "_LHXX" : t; };
    EXPECT_FALSE(cmds.SendCommToDevice(command("R23", "OV5500", 23, 13)));
    EXPECT_TRUE(bus.AllFrames.isEmpty());
}

TEST_F(CommandsOnPty, BusSwitcherInFrontOfTheLine)
{
    TSimController &sim = Add("R20", 20);
    drv.Communicator_Type = "OV62";
    drv.SetBusRange(1, 16, 1);
    drv.SetBusRange(17, 32, 2);
    bus.BusSwitcher = true;
    engine.State = TLineState::Idle;
    EXPECT_TRUE(cmds.SendCommToDevice(command("R20", "OV5500", 20, 13)));
    ASSERT_EQ(bus.AllFrames.size(), 2);
    EXPECT_EQ(quint8(bus.AllFrames[0].at(0)), 0x9A);
    EXPECT_EQ(bus.AllFrames[1], Frame(20, "PR"));
    EXPECT_EQ(bus.CurrentBus, 2);
    // A switcher that does not answer: every try of the switch fails, the command is not sent.
    bus.BusSwitcher = false;
    CommMaxRetry = 2;
    engine.State = TLineState::Idle;
    EXPECT_FALSE(cmds.SendCommToDevice(command("R20", "OV5500", 20, 13)));
    EXPECT_EQ(engine.ScanMsgText, "Switch Error -R20");
    EXPECT_EQ(sim.ReceivedFrames.size(), 1);
    EXPECT_EQ(bus.AllFrames.size(), 4);
}
