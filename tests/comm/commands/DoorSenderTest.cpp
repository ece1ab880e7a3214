// Door, output and sensor commands to simulated controllers, the models a command does not
// apply to, the failed readers named together, and the panic button on both kinds.

#include "CommandFixture.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/CommandData.h"
#include "comm/commands/DoorSender.h"
#include "comm/poll/LineJobs.h"
#include "comm/commands/StationScrambler.h"
#include "comm/commands/UserCommands.h"
#include "platform/MessageBox.h"

#include <QList>
#include <functional>
#include <optional>

namespace {

class DoorRuns : public CommandsOnPtyBothKinds {
protected:
    void SetUp() override
    {
        CommandsOnPtyBothKinds::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        RepliesIndependentOfLoad();
        cmds.Hooks.WriteToAuditTrail = [this](const QString &a, const QString &t) { Audit.append(a + "|" + t); };
        MsgBox::TakeShown();
    }
    void TearDown() override
    {
        MsgBox::SetResponder(nullptr);
        MsgBox::TakeShown();
        SendErrorPopups = true;
        CommandsOnPtyBothKinds::TearDown();
    }
    bool door(quint8 code, const QString &from, const QString &to = {})
    {
        TReaderTarget t;
        t.FromReader = from;
        t.ToReader = to;
        return cmds.Send_Command(code, t);
    }
    bool lockReleased(const QString &tag)
    {
        TQuery q(db.Query1.DatabaseName);
        EXPECT_TRUE(db.RunSQL(q, "select * from rdrmain where tag_name=:t", {{"t", tag}}, true));
        return q.FieldByName(server() ? "Permanent_Lock_Release" : "Permanent Lock Release").AsBoolean();
    }
    QStringList Audit;
};


// A client station's server on the commands' link: a withdrawal is answered at once as done,
// and each command's request goes to came, which says whether the server carries it out now
// (else it waits for its line until withdrawn).
void ServeClientCommands(TUserCommands &cmds, std::function<bool(const QByteArray &request)> came)
{
    cmds.Hooks.StationLinkConnected = [] { return true; };
    cmds.Hooks.StationLinkSend = [&cmds, came = std::move(came)](const QByteArray &scrambled) {
        const QByteArray b = SP_Decrypt(scrambled);
        if (b.startsWith("\x02" "00WD")) {
            cmds.OnStationLinkReply("\x06" + b.mid(5, 12) + "WD");
        } else if (b != "\x02" "00SX\r" && b != "\x02" "00SY\r") {
            if (came(b)) cmds.OnStationLinkReply("\x06" + b.mid(5, 12) + "OK");
        }
    };
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, DoorRuns, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST_P(DoorRuns, PanicButtonChangesEveryReaderThenTellsTheDoors)
{
    Add("D1", 1);
    Add("D2", 2);
    reader("D3", "OV5500", 3, {}, false);
    bus.AddController(3, "OV5500");
    QStringList asked;
    MsgBox::SetResponder([&](const MsgBox::Request &r) {
        asked.append(r.text.trimmed());
        return 0; // Yes, and OK
    });
    ScanningOn = true;
    cmds.Doors().PermanentAllDoors("Unlock");
    EXPECT_TRUE(lockReleased("D1") && lockReleased("D2") && lockReleased("D3"));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "SP", "01"), Frame(2, "SP", "01")}));
    EXPECT_EQ(Audit, QStringList{"Panic Button|Permanently Unlock All Doors"});
    EXPECT_EQ(asked, (QStringList{"Permanently Unlock All Doors ?", "Success !"}));
    EXPECT_TRUE(ScanningOn);
    EXPECT_FALSE(drv.AbortFlag);
    // Lock again.
    bus.AllFrames.clear();
    asked.clear();
    cmds.Doors().PermanentAllDoors("Lock");
    EXPECT_FALSE(lockReleased("D1") || lockReleased("D3"));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "SP", "00"), Frame(2, "SP", "00")}));
    // "No": nothing changes, nothing is sent, no audit row.
    bus.AllFrames.clear();
    MsgBox::SetResponder([](const MsgBox::Request &) { return 1; });
    cmds.Doors().PermanentAllDoors("Unlock");
    EXPECT_FALSE(lockReleased("D1"));
    EXPECT_TRUE(bus.AllFrames.isEmpty());
    EXPECT_EQ(Audit.size(), 2);
    EXPECT_TRUE(ScanningOn);
}

// The panic button's question holds no polling off while it waits, and its send goes to the
// line's queue: the readers are set before it runs, and the operator hears the outcome once it
// has run (a send that never ran is a failure).
TEST_P(DoorRuns, PanicButtonAsksWithPollingOnAndSendsAsAJobOnTheLine)
{
    Add("D1", 1);
    // The line's queue, its line taken until the test frees it.
    TLineJobs line;
    bool lineTaken = true;
    line.LineFree = [&lineTaken] { return !lineTaken; };
    cmds.Doors().Line = &line;
    bool pollingAtQuestion = false, abortAtQuestion = true;
    QStringList asked;
    MsgBox::SetResponder([&](const MsgBox::Request &r) {
        if (asked.isEmpty()) {
            pollingAtQuestion = ScanningOn;
            abortAtQuestion = drv.AbortFlag;
        }
        asked.append(r.text.trimmed());
        return 0;
    });
    ScanningOn = true;
    cmds.Doors().PermanentAllDoors("Unlock");
    EXPECT_TRUE(pollingAtQuestion);
    EXPECT_FALSE(abortAtQuestion);
    ASSERT_EQ(line.Waiting(), 1);
    EXPECT_TRUE(lockReleased("D1"));
    EXPECT_TRUE(bus.AllFrames.isEmpty());
    EXPECT_EQ(asked, QStringList{"Permanently Unlock All Doors ?"});
    // Its turn: sent, and only then the operator is told.
    lineTaken = false;
    line.Kick();
    ASSERT_TRUE(PumpUntil([&] { return asked.size() == 2; }));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "SP", "01")}));
    EXPECT_EQ(asked, (QStringList{"Permanently Unlock All Doors ?", "Success !"}));
    EXPECT_EQ(line.Waiting(), 0);
    // One that never ran (the line went down first) is told as not carried out.
    bus.AllFrames.clear();
    lineTaken = true;
    cmds.Doors().PermanentAllDoors("Lock");
    ASSERT_EQ(line.Waiting(), 1);
    line.LineDown();
    EXPECT_EQ(asked.last(), "Permanently Lock All Doors - Failed !");
    EXPECT_TRUE(bus.AllFrames.isEmpty());
    EXPECT_TRUE(ScanningOn);
}

TEST_P(DoorRuns, CommandsThatDoNotApplyToAModel)
{
    Add("R1", 1);
    Add("L2", 2, "OV5500L7");
    Add("F4", 4, "OV4800");
    exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, Friday_Timer, "
         "Saturday_Timer, Holiday_Timer) values ('Shut', 'No Entry', 'No Entry', 'No Entry', 'No Entry', 'No Entry', 'No Entry', "
         "'No Entry', 'No Entry')");
    setReader("L2", {{"Auto_LR_TZ", "Shut"}});
    setReader("F4", {{"Pin_Length", 6}, {"Anti PB", "2"}, {"Inhibit Access", yes(true)}});
    // A floor zone to a door controller: not applicable, and not a failure.
    EXPECT_TRUE(door(26, "R1"));
    EXPECT_TRUE(Status.contains("Not Applicable to R1"));
    EXPECT_TRUE(logged("<Send_Door_Command>: Command 26 Not Applicable"));
    // Auto lock release to a lift controller goes out as the lift's own number.
    EXPECT_TRUE(door(11, "L2"));
    // PIN length to the OV4800 only with twenty PINs.
    EXPECT_TRUE(door(15, "F4"));
    IniCfg.Options.PinOnly20 = true;
    EXPECT_TRUE(door(15, "F4"));
    // Door parameters to the OV4800 are followed by its anti-passback mode.
    EXPECT_TRUE(door(14, "F4"));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(2, "SA", "0000000000000000"), Frame(4, "LG", "06"), Frame(4, "SP", "0A"),
                                                Frame(4, "PB", "02")}));
    EXPECT_TRUE(Boxes.isEmpty());
    for (auto [code, model] : {std::pair{26, "OV5500"}, {23, "OV5500"}, {24, "OV5500"}, {39, "OV5200"}, {16, "OV8000"},
                               {9, "OV4500"}, {20, "OV4000"}, {7, "YBF7"}, {14, "JW764"}})
        EXPECT_NE(TDoorSender::NotApplicableRule(code, model), 0) << code << model;
    for (auto [code, model] : {std::pair{26, "OV5500L7"}, {24, "PD8000"}, {39, "OV5801"}, {14, "OV4000"}, {8, "YBF18"}, {7, "JW764"}})
        EXPECT_EQ(TDoorSender::NotApplicableRule(code, model), 0) << code << model;
    // A client station hands the terminal's other commands to its server.
    EXPECT_EQ(TDoorSender::NotApplicableRule(14, "JW764", true), 0);
}

// A reader whose frame went out and was never answered may have carried the command out:
// the readers are named together, to be checked, and logged without an operator.
TEST_P(DoorRuns, FailedReadersNamedTogetherOrLoggedWithoutAnOperator)
{
    Add("R1", 1);
    Add("R2", 2).Faults.silent = true;
    Add("R3", 3);
    Add("R4", 4).Faults.silent = true;
    EXPECT_FALSE(door(5, "R1", "R4"));
    EXPECT_EQ(bus.AllFrames.size(), 4);
    EXPECT_EQ(Boxes, QStringList{"No answer from the controller; the command may have been carried out. Please check: R2,R4"});
    EXPECT_TRUE(Status.contains("DATE/TIME - R2: NO ANSWER - CHECK"));
    EXPECT_TRUE(logged("DATE/TIME - R4 : outcome unknown, no answer from the controller"));
    Boxes.clear();
    SendErrorPopups = false;
    EXPECT_FALSE(door(5, "R1", "R4"));
    EXPECT_TRUE(Boxes.isEmpty());
    EXPECT_TRUE(logged("No answer from the controller; the command may have been carried out. Please check: R2,R4"));
}

// A controller slow to answer: its pulse open is told as of unknown outcome when its wait
// is over, and its answer, once it comes, is logged as the command having reached it.
TEST_P(DoorRuns, ALateAnswerIsToldAsUnknownThenLoggedWhenItComes)
{
    Add("R1", 1);
    drv.TimeOutReload = 20; // 200 ms for the answer
    bus.Unanswered = nullptr;
    bus.ReplyDelaysMs = {1500};
    EXPECT_FALSE(door(13, "R1"));
    EXPECT_EQ(Boxes, QStringList{"No answer from the controller; the command may have been carried out. Please check: R1"});
    EXPECT_FALSE(Boxes.join('|').contains("Fail to Send"));
    EXPECT_TRUE(PumpUntil([&] { return logged("Late answer of R1 to Pulse Open after its wait: the command reached it"); }, 30000))
        << folder.logLines().join('\n').toStdString();
}

// A run that fails on its way out (here the port panel cannot be shown again) still shows
// the boxes it held back while polling was off, once each, and gives polling back.
TEST_P(DoorRuns, BoxesHeldDuringARunAreShownWhenTheRunFails)
{
    Add("R1", 1);
    Add("R2", 2).Faults.silent = true;
    ScanningOn = true;
    cmds.Doors().Hooks.ShowCommPanel = [](bool shown) {
        if (shown) throw std::runtime_error("port panel gone");
    };
    EXPECT_FALSE(door(5, "R1", "R2"));
    const QStringList unknownR2{"No answer from the controller; the command may have been carried out. Please check: R2"};
    EXPECT_EQ(Boxes, unknownR2);
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(logged("port panel gone"));
    // The operator's box is the station's own again, not the run's holder.
    cmds.Doors().Hooks.ShowCommPanel = nullptr;
    Boxes.clear();
    EXPECT_FALSE(door(5, "R2"));
    EXPECT_EQ(Boxes, unknownR2);
    ScanningOn = false;
}

TEST_P(DoorRuns, OutputAndSensorCommandsByPoint)
{
    Add("R1", 1);
    reader("R3", "OV5500", 3, {}, false);
    exec("insert into output (Tag_Name, AttachToRdr, AttachDevice, AttachDevicePointNo) values "
         "('Siren', 'YES', 'R1', '2'), ('Lost', 'YES', 'R9', '1'), ('Quiet', 'YES', 'R3', '1')");
    exec("insert into input (Tag_Name, AttachToRdr, AttachDevice, AttachDevicePointNo) values ('Door1', 'YES', 'R1', '1')");
    TReaderTarget t;
    t.FromReader = "Siren";
    TSendCommandArgs outputs;
    outputs.CardTable = "output";
    EXPECT_TRUE(cmds.Send_Command(30, t, outputs));
    t.FromReader = "Door1";
    TSendCommandArgs inputs;
    inputs.CardTable = "input";
    EXPECT_TRUE(cmds.Send_Command(36, t, inputs));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "ON", "02"), Frame(1, "IS", "01")}));
    EXPECT_TRUE(Status.contains("Siren: SENT."));
    // A point on a controller that is not there: logged, tried, failed.
    t.FromReader = "Lost";
    EXPECT_FALSE(cmds.Send_Command(31, t, outputs));
    EXPECT_TRUE(logged("<SR.Send_Out> R9 does not exists ?"));
    EXPECT_TRUE(Status.contains("FAILED to send to Lost"));
    // A disabled controller ends the run without a failure.
    t.FromReader = "Quiet";
    EXPECT_TRUE(cmds.Send_Command(31, t, outputs));
    EXPECT_TRUE(logged("R3: Out.Device disabled."));
    EXPECT_EQ(bus.AllFrames.size(), 2);
}

TEST_P(DoorRuns, FingerprintTerminalsThroughTheirWindows)
{
    reader("J1", "JW764", 1);
    reader("Z2", "YBF7", 2, "192168001002:4370");
    setReader("Z2", {{"Permanent Lock Release", yes(true)}});
    QStringList sent, devices;
    const auto device = [&devices](const TAddressedDevice &d) {
        devices.append(QStringList{d.Name, d.Model, QString::number(d.Unit), d.Address}.join(' '));
    };
    cmds.Doors().Hooks.JWSend = [&](const TAddressedDevice &d, const QString &op) {
        sent.append(d.Name + " " + op);
        device(d);
        return true;
    };
    cmds.Doors().Hooks.ZKF7Send = [&](const TAddressedDevice &d, const QString &op, const QString &v) {
        sent.append(d.Name + " " + op + " " + v);
        device(d);
        return true;
    };
    EXPECT_TRUE(door(7, "J1"));
    EXPECT_TRUE(door(14, "J1"));
    EXPECT_TRUE(door(14, "Z2"));
    EXPECT_EQ(sent, (QStringList{"J1 TMR", "Z2 LRT -1"}));
    // Each terminal's window gets the device as the reader's row gives it.
    EXPECT_EQ(devices, (QStringList{"J1 JW764 1 ", "Z2 YBF7 2 192168001002:4370"}));
    EXPECT_TRUE(Status.contains("Not Applicable to J1"));
    EXPECT_TRUE(bus.AllFrames.isEmpty());
    // Without the terminal's window the reader fails rather than counting as sent.
    cmds.Doors().Hooks.JWSend = nullptr;
    EXPECT_FALSE(door(5, "J1"));
}

TEST_P(DoorRuns, ClientStationClosesTheSeriesOnceForAllReaders)
{
    Add("R1", 1);
    Add("R2", 2);
    NetEdition = true;
    StdEdition = false;
    StationRole = "C";
    cmds.Role = TStationRoleKind::Client;
    IniCfg.Options.ClientDelaySec = 1;
    QList<QByteArray> sent;
    cmds.Hooks.StationLinkConnected = [] { return true; };
    cmds.Hooks.StationLinkSend = [&](const QByteArray &scrambled) {
        const QByteArray b = SP_Decrypt(scrambled);
        sent.append(b);
        // The server's answer names the device of the request.
        if (b.contains("PR")) cmds.OnStationLinkReply("\x06" + b.mid(5, 12) + "OK");
    };
    TReaderTarget all;
    all.AllReaders = true;
    EXPECT_TRUE(cmds.Doors().Send_Door_Command(13, all));
    EXPECT_EQ(sent, (QList<QByteArray>{"\x02" "00SX\r", DeviceCommandRequest("R1", "PR", "", false), "\x02" "00SX\r",
                                       DeviceCommandRequest("R2", "PR", "", false), "\x02" "00SY\r"}));
    EXPECT_FALSE(ClientBatchOn);
    EXPECT_TRUE(bus.AllFrames.isEmpty());
}

// Each command says whom its outcome is told: the operator's failure shows its box, a
// peer's (a browser's) is logged instead. A command given while another runs is told as its
// own request says, whether it finds the line held or waits on the line's queue and is let
// through between two readers of the run in hand, and the outer run keeps its own reader: a
// peer's run never silences the operator's commands.
TEST_P(DoorRuns, EachCommandIsToldToWhomItsRequestNames)
{
    Add("R1", 1);
    Add("R2", 2);
    drv.ScanList().SetModemLinked("R2", 1);
    const auto send = [this](const char *from, const char *to, TCommandReport report) {
        TReaderTarget t;
        t.FromReader = QLatin1String(from);
        t.ToReader = QLatin1String(to);
        TSendCommandArgs args;
        args.Report = report;
        return cmds.Send_Command(13, t, args);
    };
    enum class Given { Alone, WhileLineHeld, LetThrough };
    const TCommandReport op = TCommandReport::Operator, peer = TCommandReport::Peer;
    const QString busy = QStringLiteral("LINE BUSY: "), failed = QStringLiteral("Fail to Send: R2");
    const struct {
        const char *when;
        TCommandReport outer, inner;
        Given given;
        QStringList boxes; // "LINE BUSY: " stands for any state named after it
    } cases[] = {
        {"the operator's command", op, op, Given::Alone, {failed}},
        {"a peer's command", peer, op, Given::Alone, {}},
        {"the operator's command while a peer's holds the line", peer, op, Given::WhileLineHeld, {busy}},
        {"a peer's command while the operator's holds the line", op, peer, Given::WhileLineHeld, {failed}},
        {"the operator's command let through by a peer's", peer, op, Given::LetThrough, {failed}},
        {"a peer's command let through by the operator's", op, peer, Given::LetThrough, {failed}},
        {"the operator's command after a peer's", op, op, Given::Alone, {failed}},
    };
    // The line's queue: a job given while a run holds the line waits until the run lends it.
    TLineJobs jobs;
    jobs.LineFree = [this] { return !cmds.LineTaken(); };
    cmds.Jobs = &jobs;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        Boxes.clear();
        bool given = false, innerRan = false;
        std::optional<bool> outerQuietAfter;
        const auto inner = [&] {
            innerRan = true;
            EXPECT_FALSE(c.given == Given::LetThrough ? send("R2", "R2", c.inner) : send("R1", "R2", c.inner));
            outerQuietAfter = cmds.Quiet();
            return false;
        };
        cmds.Hooks.ShowUserStatus = [&](const QString &t) {
            Status.append(t);
            if (c.given == Given::Alone || std::exchange(given, true)) return;
            if (c.given == Given::WhileLineHeld) inner();
            else EXPECT_FALSE(jobs.Submit(QStringLiteral("a door opened meanwhile"), inner)) << "it waits for the line";
        };
        EXPECT_FALSE(send("R1", "R2", c.outer));
        EXPECT_FALSE(cmds.Quiet()) << "nothing stays quiet after the runs";
        if (c.given != Given::Alone) {
            ASSERT_TRUE(innerRan);
            EXPECT_EQ(*outerQuietAfter, c.outer == peer) << "the outer run tells its own reader again";
        }
        QStringList shown = Boxes;
        for (QString &b : shown)
            if (b.startsWith(busy)) b = busy;
        EXPECT_EQ(shown, c.boxes);
        if (c.outer == peer || c.inner == peer) EXPECT_TRUE(logged("R2 : Error Sending."));
    }
    cmds.Hooks.ShowUserStatus = [this](const QString &t) { Status.append(t); };
    cmds.Jobs = nullptr;
}

// A client station's run whose command waits on its server and is withdrawn there by its
// operator, for doors, outputs and cards alike: the server drops the command unrun, nothing
// more of the run goes to the server, the operator is told once which targets were not
// carried out (never that they failed), and the next command goes as usual.
TEST_P(DoorRuns, AClientsRunWithdrawnByItsOperatorIsToldOnceAndGoesNoFurther)
{
    Add("R1", 1);
    Add("R2", 2);
    exec("insert into output (Tag_Name, AttachToRdr, AttachDevice, AttachDevicePointNo) values ('Siren', 'YES', 'R1', '2')");
    exec("insert into cards (staff_number, card_number, access_level, pin) values ('S1', '000101', 'Staff', '1111'), "
         "('S2', '000102', 'Staff', '1111')");
    NetEdition = true;
    StdEdition = false;
    StationRole = "C";
    cmds.Role = TStationRoleKind::Client;
    IniCfg.Options.ClientDelaySec = 1;
    cmds.ClientWaitShowMs = 0;
    // The server holds each command for its line and drops it when it is withdrawn; once
    // answering, it carries each one out at once.
    bool answering = false;
    QList<QByteArray> commands;
    ServeClientCommands(cmds, [&](const QByteArray &request) {
        commands << request;
        return answering;
    });
    // The operator withdraws the command as soon as its wait is shown.
    int waitsShown = 0;
    cmds.Hooks.ClientWaitShown = [&](const TClientWait &) {
        ++waitsShown;
        cmds.WithdrawClientCommand();
    };
    const auto send = [&](quint8 code, const char *from, const char *to, const char *table) {
        TReaderTarget t;
        t.FromReader = QLatin1String(from);
        t.ToReader = QLatin1String(to);
        TSendCommandArgs args;
        args.CardTable = QLatin1String(table);
        args.FromCard = QStringLiteral("000101");
        args.ToCard = QStringLiteral("000102");
        return cmds.Send_Command(code, t, args);
    };
    const struct {
        const char *name;
        quint8 code;
        const char *from, *to, *table;
        QStringList withdrawn; // told to the operator, in one box
        const char *device, *wire; // the one command that reached the server
    } cases[] = {
        {"pulse open to two doors", 13, "R1", "R2", "", {"R1", "R2"}, "R1", "PR"},
        {"an output", 31, "Siren", "", "output", {"Siren"}, "Siren", "OF"},
        {"two cards removed at two readers", 1, "R1", "R2", "cards", {"R1"}, "R1", "DC"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        commands.clear();
        Boxes.clear();
        waitsShown = 0;
        EXPECT_FALSE(send(c.code, c.from, c.to, c.table));
        ASSERT_EQ(commands.size(), 1) << commands.join('|').toStdString();
        EXPECT_TRUE(commands.first().startsWith(DeviceCommandRequest(QLatin1String(c.device), c.wire, "", false).chopped(1)))
            << commands.first().toStdString();
        EXPECT_GT(waitsShown, 0);
        EXPECT_EQ(Boxes, QStringList{WithdrawnBox(c.withdrawn)});
        EXPECT_EQ(cmds.LastRun.Withdrawn, c.withdrawn);
        EXPECT_FALSE(cmds.LastRun.OutcomeUnknown());
    }
    EXPECT_TRUE(cmds.Cards().Progress.Lines.contains("R1 : Withdrawn, not carried out : 000101")) << cmds.Cards().Progress.Lines.join('|').toStdString();
    EXPECT_TRUE(bus.AllFrames.isEmpty());
    // The next command is the operator's own: it goes, and is carried out.
    answering = true;
    cmds.Hooks.ClientWaitShown = nullptr;
    commands.clear();
    Boxes.clear();
    EXPECT_TRUE(send(13, "R1", "", ""));
    EXPECT_EQ(commands, QList<QByteArray>{DeviceCommandRequest("R1", "PR", "", false)});
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('|').toStdString();
}

// One command to several outputs, a run per output in one series, from a client station: the
// operator withdraws the output whose command waits on the server; the outputs before it were
// carried out, and neither it nor any after it reaches the server. One box names every output
// withdrawn and those carried out; a series left without a withdrawal shows nothing of its own.
TEST_P(DoorRuns, AWithdrawnSeriesWithdrawsEveryTargetLeftAndTellsThemInOneBox)
{
    Add("R1", 1);
    for (const char *o : {"O1", "O2", "O3"})
        exec(QStringLiteral("insert into output (Tag_Name, AttachToRdr, AttachDevice, AttachDevicePointNo) values ('%1', 'YES', 'R1', '2')")
                 .arg(QLatin1String(o)));
    NetEdition = true;
    StdEdition = false;
    StationRole = "C";
    cmds.Role = TStationRoleKind::Client;
    IniCfg.Options.ClientDelaySec = 1;
    cmds.ClientWaitShowMs = 0;
    // The server carries out each command at once, but the one the test holds back, which
    // waits for its line until it is withdrawn.
    QString heldBack;
    QStringList reached;
    ServeClientCommands(cmds, [&](const QByteArray &request) {
        const QString device = QString::fromLatin1(request.mid(5, 12)).trimmed();
        reached << device;
        return device != heldBack;
    });
    // The operator withdraws the command that waits.
    cmds.Hooks.ClientWaitShown = [&](const TClientWait &w) {
        if (w.Device == heldBack) cmds.WithdrawClientCommand();
    };
    const auto output = [&](const QString &tag) {
        TReaderTarget t;
        t.FromReader = tag;
        t.ToReader = tag;
        TSendCommandArgs args;
        args.CardTable = QStringLiteral("output");
        return cmds.Send_Command(31, t, args);
    };
    const struct {
        const char *name;
        const char *heldBack;
        QStringList reached, carried, skipped; // skipped: left unsent once withdrawn
        QStringList boxes;
    } cases[] = {
        {"the first waits", "O1", {"O1"}, {}, {"O2", "O3"}, {"Withdrawn, not carried out: O1,O2,O3"}},
        {"the second waits", "O2", {"O1", "O2"}, {"O1"}, {"O3"}, {"Withdrawn, not carried out: O2,O3\nCarried out: O1"}},
        {"the last waits", "O3", {"O1", "O2", "O3"}, {"O1", "O2"}, {}, {"Withdrawn, not carried out: O3\nCarried out: O1,O2"}},
        {"none waits", "", {"O1", "O2", "O3"}, {"O1", "O2", "O3"}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        heldBack = QLatin1String(c.heldBack);
        reached.clear();
        Boxes.clear();
        QStringList carried, skipped;
        {
            TCommandSeries series(&cmds);
            for (const QString &tag : {QStringLiteral("O1"), QStringLiteral("O2"), QStringLiteral("O3")}) {
                if (series.Withdrawn()) {
                    series.Skipped(tag);
                    skipped << tag;
                } else if (output(tag)) {
                    series.Carried(tag);
                    carried << tag;
                }
                // Nothing is told before the series ends.
                EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('|').toStdString();
            }
        }
        EXPECT_EQ(reached, c.reached);
        EXPECT_EQ(carried, c.carried);
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(Boxes, c.boxes);
        EXPECT_FALSE(cmds.RunWithdrawn());
    }
    // The next command stands alone again: a withdrawal of it is told at once.
    heldBack = QStringLiteral("O1");
    Boxes.clear();
    EXPECT_FALSE(output(QStringLiteral("O1")));
    EXPECT_EQ(Boxes, QStringList{"Withdrawn, not carried out: O1"});
}

TEST_P(DoorRuns, ReadersOffTheModemLineAreNotContactedAndFail)
{
    Add("R1", 1);
    Add("R2", 2);
    drv.ScanList().SetModemLinked("R2", 1);
    EXPECT_FALSE(door(13, "R1", "R2"));
    EXPECT_EQ(bus.AllFrames, QList<QByteArray>{Frame(1, "PR")});
    EXPECT_TRUE(Status.contains("PULSE OPEN - R2 : MODEM NOT ON-LINE."));
    EXPECT_EQ(Boxes, QStringList{"Fail to Send: R2"});
    // With the modem line up only its own readers are reached.
    ModemConnected = true;
    ModemReaderList = {TModemReader{"R2", 0}};
    bus.AllFrames.clear();
    EXPECT_FALSE(door(13, "R1", "R2"));
    EXPECT_EQ(bus.AllFrames, QList<QByteArray>{Frame(2, "PR")});
    EXPECT_TRUE(Status.contains("PULSE OPEN - R1 : NOT LINK TO THIS LINE."));
    ModemConnected = false;
    ModemReaderList.clear();
    // Selected readers, none selected: the operator is told and nothing goes out.
    bus.AllFrames.clear();
    drv.ScanList().SetModemLinked("R2", 0);
    TReaderTarget selected;
    selected.SelectedOnly = true;
    cmds.Send_Command(13, selected);
    EXPECT_EQ(Boxes.last(), "Selective: No Reader Selected.");
    EXPECT_TRUE(bus.AllFrames.isEmpty());
}
