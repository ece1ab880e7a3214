// The real driver on a real pseudo-terminal against the controller simulator.

#include "SimBus.h"
#include "SimTransport.h"
#include "WireSeams.h"
#include "WireTestSupport.h"
#include "comm/forms/CommViewForm.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/WireText.h"
#include "core/Globals.h"
#include "platform/SerialPortNames.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QWidget>
#include <memory>

namespace {
const QDateTime SimWhen(QDate(2024, 6, 15), QTime(14, 30));

// Joins the driver to simulated controller 7 through a pseudo-terminal, with the driver's files in
// a temporary folder. The bus is declared before the terminal that points to it, and the driver
// last of the three, so the driver is destroyed first.
class DriverOnPty : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.IsOpen());
        // The path has to be known before Open, which looks up COM5 by it.
        SetComPortPath(5, pty.SlavePath());
        drv.SetPort(4); // COM5
        ASSERT_NO_THROW(drv.Open());
        drv.TmpPath = folder.path();
        drv.ScanList().AddDevice("R7", "OV5500", "", 7, 0, "", "", "", "");
        sim = &bus.AddController(7, "OV5500");
    }
    void TearDown() override
    {
        // The port is closed while its path is still set; the path is then taken back because it
        // would outlast this fixture.
        drv.Close();
        SetComPortPath(5, QString());
    }
    // True means that the wait is over, not that a reply came: a silent controller also gives
    // true, with TimedOut set. Tests look at EndOfReply for the difference.
    bool poll() { return PollOnce(drv, device); }
    // Steps the wait for the echo until it is complete or given up, so true alone does not prove
    // an acknowledgement; EchoComplete does.
    bool ack()
    {
        drv.SendAck(device);
        return PumpUntil(
            [this]() {
                drv.WaitAckEcho(device);
                return drv.EchoComplete || drv.AckWaitOver;
            },
            3000);
    }
    // Sends one command and steps Wait_User until the reply ends or times out; both give true. The
    // receive state and the old text are cleared before the send, so that nothing of the previous
    // command counts as this one's reply.
    bool userCommand(int code, const QByteArray &data)
    {
        drv.ResetReceive();
        userReply.Text.clear();
        drv.SendUserCommand(device, quint8(code), data);
        return PumpUntil(
            [this]() {
                drv.Wait_User(device, userReply);
                return drv.EndOfReply || drv.TimedOut;
            },
            3000);
    }
    QByteArray pollFile() const { return folder.read("POLL.TMP"); }

    TSimBus bus;
    TSimPty pty{&bus};
    TOVRACommDrv drv;
    // The device the exchanges are with: the serial line's unit 7.
    TAddressedDevice device{.Name = QStringLiteral("R7"), .Model = QStringLiteral("OV5500"), .Unit = 7};
    // Kept from one command to the next, RecordSize included, so a test that changes the size has
    // to put it back.
    TUserReply userReply;
    TSimController *sim = nullptr;
};
} // namespace

TEST_F(DriverOnPty, PollAcknowledgeAndTheBatchIsGone)
{
    const QByteArray r1 = TSimController::MakeRecord(SimWhen, "123456", '0');
    const QByteArray r2 = TSimController::MakeRecord(SimWhen, "654321", '9');
    sim->AddRecord(r1);
    sim->AddRecord(r2);
    ASSERT_TRUE(poll());
    ASSERT_TRUE(drv.EndOfReply);
    // The address byte is D0 plus the unit less one: unit 7 gives D6.
    EXPECT_EQ(sim->ReceivedFrames.value(0), Bytes({0xD6}) + "DB\r");
    drv.VerifyPollChecksum(device);
    EXPECT_FALSE(drv.ChecksumBad);
    EXPECT_EQ(pollFile(), r1 + "\r\n" + r2 + "\r\n");
    drv.WriteRawLines();
    // The raw file puts the unit, three characters wide, before the record; POLL.TMP holds the
    // bare record.
    EXPECT_EQ(folder.read(drv.RawFileName), "  7" + r1 + "\r\n" + "  7" + r2 + "\r\n");
    ASSERT_TRUE(ack());
    EXPECT_TRUE(drv.EchoComplete);
    // The controller lets go of a batch when it is acknowledged, not when it is read, so the poll
    // after this one finds no record.
    EXPECT_EQ(sim->OutstandingRecords(), 0);
    ASSERT_TRUE(poll());
    EXPECT_FALSE(drv.AnyRecord);
}

TEST_F(DriverOnPty, HighBytesSurviveTheLine)
{
    // The two bytes above 7F would be changed by a line that handles text or strips the eighth
    // bit. POLL.TMP leaves them out, and the raw line carries them unchanged after the record.
    const QByteArray packed = TSimController::MakePackedRecord(SimWhen, Bytes({0x9A, 0xC1}), "120034", '0', true);
    sim->AddRecord(packed);
    ASSERT_TRUE(poll());
    drv.VerifyPollChecksum(device);
    EXPECT_FALSE(drv.ChecksumBad);
    EXPECT_EQ(pollFile(), packed.left(8) + "1200340" + "\r\n");
    drv.WriteRawLines();
    EXPECT_EQ(folder.read(drv.RawFileName), "  7" + packed.left(8) + "1200340 " + Bytes({0x9A, 0xC1}) + " Reset\r\n");
}

TEST_F(DriverOnPty, BadChecksumIsAskedAgainWithResend)
{
    drv.SpeedTransOn = true;
    // With the flag set the first poll would already ask for a resend; it has to be the bad
    // checksum that sets it.
    drv.ScanList().SetResendFlag(drv.ScanList().IndexOf("R7"), false);
    const QByteArray r1 = TSimController::MakeRecord(SimWhen, "111111", '0');
    sim->AddRecord(r1);
    sim->Faults.badChecksum = true;
    // Spoils one reply, so the repeated batch comes with a good checksum.
    sim->Faults.remaining = 1;
    ASSERT_TRUE(poll());
    drv.VerifyPollChecksum(device);
    EXPECT_TRUE(drv.ChecksumBad);
    EXPECT_TRUE(drv.GetResendFlag("", 7));
    QByteArray line;
    // Empties the lines of the spoiled reply; otherwise the GetLine after the second poll could
    // return one of them in place of the repeated record.
    while (drv.GetLine(line) == 0) {
    }
    ASSERT_TRUE(poll());
    // QR asks for the same batch once more, and its lines are then marked with a closing R.
    EXPECT_EQ(sim->ReceivedFrames.last(), Bytes({0xD6}) + "QR\r");
    drv.VerifyPollChecksum(device);
    EXPECT_FALSE(drv.ChecksumBad);
    ASSERT_EQ(drv.GetLine(line), 0);
    EXPECT_EQ(line, "  7" + r1 + " R");
    // With SpeedTransOn the records are handed over by GetLine and no poll file is written.
    EXPECT_FALSE(QFile::exists(folder.file("POLL.TMP")));
}

TEST_F(DriverOnPty, LineFaults)
{
    const QByteArray r1 = TSimController::MakeRecord(SimWhen, "222222", '0');
    struct Case {
        const char *name;
        TSimFaults faults;
        int split;
        // Whether the driver sees the end of the reply. Silence and a cut reply lack it and run
        // into the time-out; a run of NULs or single-byte pieces must not disturb the reading.
        bool ends;
    } cases[] = {
        {"silence", {true, false, false, -1, 0, 1}, 0, false},
        {"truncated", {false, false, false, 10, 0, 1}, 0, false},
        {"nul run", {false, false, false, -1, 300, 1}, 0, true},
        {"split bytes", {false, false, false, -1, 0, 0}, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim->AddRecord(r1);
        sim->Faults = c.faults;
        bus.SplitChunk = c.split;
        ASSERT_TRUE(poll());
        EXPECT_EQ(drv.EndOfReply, c.ends);
        EXPECT_EQ(drv.TimedOut, !c.ends);
        if (c.ends) {
            drv.VerifyPollChecksum(device);
            EXPECT_FALSE(drv.ChecksumBad);
            EXPECT_EQ(pollFile(), r1 + "\r\n");
        } else {
            // A lost reply marks the device for a resend, just as a bad checksum does.
            EXPECT_TRUE(drv.GetResendFlag("", 7));
        }
        // The fault is lifted before the acknowledgement, which needs a proper echo. Acknowledging
        // takes the record from the controller, so the next case starts with its own record alone.
        sim->Faults = TSimFaults{false, false, false, -1, 0, 0};
        bus.SplitChunk = 0;
        ASSERT_TRUE(ack());
        // Lets stray bytes of this case arrive before they are cleared, or the next case would
        // read them.
        PumpFor(30);
        drv.ClearRx();
    }
}

TEST_F(DriverOnPty, WrongEchoIsNotAnAcknowledgement)
{
    sim->AddRecord(TSimController::MakeRecord(SimWhen, "333333", '0'));
    ASSERT_TRUE(poll());
    sim->Faults.wrongEcho = true;
    ASSERT_TRUE(ack());
    EXPECT_FALSE(drv.EchoComplete);
    EXPECT_TRUE(drv.AckWaitOver);
}

TEST_F(DriverOnPty, UserCommandsInstallUploadAndVersion)
{
    ASSERT_TRUE(userCommand(0, "123456            01"));
    EXPECT_TRUE(drv.EndOfReply);
    EXPECT_EQ(userReply.Text, QByteArray());
    EXPECT_TRUE(sim->Cards().contains("123456"));
    // A refusal is a complete reply with a letter in its text: E for a card already there, and F
    // below for deleting one that is not.
    ASSERT_TRUE(userCommand(0, "123456            01"));
    EXPECT_EQ(userReply.Text, QByteArray("E"));
    ASSERT_TRUE(userCommand(1, "999999"));
    EXPECT_EQ(userReply.Text, QByteArray("F"));
    // Put straight into the controller, so the upload of the range 0001 to 9999 has two cards to
    // bring.
    sim->InstallCard("222222", "222222            02");
    ASSERT_TRUE(userCommand(19, "00019999"));
    EXPECT_EQ(userReply.Records, 2);
    EXPECT_EQ(folder.read("USER.TMP"), QByteArray("123456            01\r\n222222            02\r\n"));
    // The reply to setting the date and time brings no records, hence size 0; 20 is the length of
    // a card record and is put back afterwards.
    userReply.RecordSize = 0;
    ASSERT_TRUE(userCommand(5, "1506246143000"));
    EXPECT_TRUE(drv.EndOfReply);
    userReply.RecordSize = 20;
    drv.ResetReceive();
    drv.SendCommand(device, "VN", {});
    // 17 bytes are the address byte, the two letters, 13 characters of version text and the
    // closing CR. They are read raw, as VN does not go through Wait_User here.
    ASSERT_TRUE(PumpUntil([this]() { return drv.RxUnread() >= 17; }, 3000));
    QByteArray reply;
    while (drv.RxAvailable()) reply.append(char(drv.ReadRxByte()));
    EXPECT_EQ(reply, Bytes({0xD6}) + "VN" + "OV5500 1.00  \r");
}

// The answer to a frame of a poll cycle (a poll, a status query, an acknowledgement) that
// comes after its wait, while a command waits for its reply: it is passed over whole, and
// the command's own reply that follows is read as it is. Read letter by letter into the
// command's header, an answer's letters, records, status and checksum can spell the
// command's letters, and the real reply is then taken for data.
TEST_F(DriverOnPty, ALateAnswerBeforeACommandsReplyIsPassedOverAndTheReplyReadWhole)
{
    DebugLevel = 99;
    // 100 steps of 10 ms make a wait of 1 s, against the 150 ms by which an answer is held back
    // below.
    drv.TimeOutReload = 100; // the late answers come well within the command's wait
    // A record whose batch's checksum holds a "C" (after no "D"): with the poll's "D" it
    // spells the "DC" of a card's deletion.
    const auto recordSpellingC = [](const QByteArray &status, char code) {
        // Tries card numbers until the checksum fits. The sum of the status and record characters
        // is taken modulo 256 as two hex digits: 1C3 gives C3, which will do, while 1DC gives DC,
        // which starts with a D and is passed over.
        for (int card = 100000;; ++card) {
            const QByteArray r = TSimController::MakeRecord(SimWhen, QByteArray::number(card), code);
            unsigned sum = 0;
            for (char ch : status + r) sum += quint8(ch);
            const QByteArray hex = QByteArray::number(sum % 256, 16).toUpper().rightJustified(2, '0');
            if (hex.contains('C') && hex.at(0) != 'D') return r;
        }
    };
    struct Case {
        const char *name;
        const char *late; // "DB", "QA": a poll answered late; "RS": a status query; "AD": an acknowledgement
        int command;
        QByteArray data, reply;
        int recordSize;
    };
    const Case cases[] = {
        {"poll DB answered late, then a card deleted", "DB", 1, "999999", "F", 20},
        {"poll QA answered late, then a card deleted", "QA", 1, "999998", "F", 20},
        {"status (door 0C) answered late, then the date and time set", "RS", 5, "1506246143000", "", 0},
        {"acknowledgement echoed late, then a card installed", "AD", 0, "123456            01", "", 20},
    };
    // Puts a C into the text of the status answer, as 0C.
    sim->DoorStatus = 0x0C;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray late(c.late);
        // SpeedTransOn decides the poll's letters, QA with it and DB without. The resend flag is
        // cleared next because a set one would turn the poll into QR.
        drv.SpeedTransOn = late == "QA";
        drv.ScanList().SetResendFlag(drv.ScanList().IndexOf("R7"), false);
        const bool poll = late == "DB" || late == "QA";
        // A DB answer brings the D in its own letters; QA has none, so there the record's code
        // supplies it. The status characters go into the sum for QA alone, as they do in the
        // reply.
        if (poll) sim->AddRecord(recordSpellingC(late == "QA" ? sim->StatusChars : QByteArray(), late == "QA" ? 'D' : '0'));
        userReply.RecordSize = c.recordSize;
        bus.ReplyDelaysMs = {150};
        if (late == "AD") drv.SendAck(device);
        else if (late == "RS") drv.SendCommand(device, "RS", {});
        else drv.SendPoll(device);
        // Goes out without waiting for the frame before it, so that frame's answer arrives during
        // this command's wait.
        ASSERT_TRUE(userCommand(c.command, c.data));
        EXPECT_TRUE(drv.EndOfReply);
        EXPECT_FALSE(drv.TimedOut);
        EXPECT_EQ(userReply.Text, c.reply);
        // The last frame is the command, the one before it the late-answered frame; mid(1, 2)
        // skips the address byte and takes its letters.
        EXPECT_EQ(sim->ReceivedFrames.mid(sim->ReceivedFrames.size() - 2, 1).value(0).mid(1, 2), late);
        // For the QA case the log has to say that answer QA was passed over with DC awaited.
        const QString told = QStringLiteral("<Receive> answer ") + QLatin1String(c.late) + QStringLiteral(" to another frame passed over, ") +
                             drv.CommandCode(c.command) + QStringLiteral(" awaited");
        EXPECT_FALSE(folder.logLines().filter(told).isEmpty()) << told.toStdString();
        // The batch stays with the controller until it is acknowledged.
        bus.ReplyDelaysMs.clear();
        drv.SpeedTransOn = false;
        PumpFor(50);
        // The command's own reply was read: nothing of it is left for the next exchange.
        EXPECT_EQ(drv.RxUnread(), 0);
        drv.ClearRx();
        userReply.RecordSize = 20;
        // A poll left its batch with the controller, and passing over the answer did not
        // acknowledge it. Without this the next case would start with an old record.
        if (poll) {
            ASSERT_TRUE(ack());
            EXPECT_TRUE(drv.EchoComplete);
        }
        EXPECT_EQ(sim->OutstandingRecords(), 0);
    }
}

// Once a reply has ended, whole or given up, its time-out wakes nobody, yet the count still
// runs out when its span is over: a send that fails after it (and so arms nothing) is still
// seen as a lost reply.
TEST_F(DriverOnPty, AnEndedReplyLeavesNoTimerRunningYetItsCountRunsOut)
{
    sim->AddRecord(TSimController::MakeRecord(SimWhen, "555555", '0'));
    // Checks first that no timer is running, then lets the whole span of TimeOutReload times 10 ms
    // go by. The count must read 0 afterwards although no tick has lowered it.
    const auto spanOver = [this](const char *what) {
        EXPECT_FALSE(drv.TickTimer()->isActive()) << what;
        QElapsedTimer since;
        since.start();
        while (since.elapsed() <= drv.TimeOutReload * 10) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        EXPECT_EQ(int(drv.TimeOutCounter), 0) << what;
    };
    ASSERT_TRUE(poll());
    ASSERT_TRUE(drv.EndOfReply);
    spanOver("poll");
    ASSERT_TRUE(ack());
    ASSERT_TRUE(drv.EchoComplete);
    spanOver("acknowledgement");
    ASSERT_TRUE(userCommand(1, "999999"));
    ASSERT_TRUE(drv.EndOfReply);
    spanOver("user command");
    // A wrong echo gives the wait up instead of completing it, and that way out has to stop the
    // timer as well.
    sim->Faults.wrongEcho = true;
    sim->AddRecord(TSimController::MakeRecord(SimWhen, "666666", '0'));
    ASSERT_TRUE(poll());
    ASSERT_TRUE(ack());
    ASSERT_TRUE(drv.AckWaitOver);
    spanOver("wrong echo");

    sim->Faults.wrongEcho = false;
    ASSERT_TRUE(poll());
    ASSERT_TRUE(drv.EndOfReply);
    // Closed straight after a whole reply, while the poll's count still has time left. That
    // remainder, not the failed send, has to end the wait below.
    drv.Close();
    drv.SendAck(device); // fails on the closed port
    EXPECT_TRUE(PumpUntil(
        [this]() {
            drv.WaitAckEcho(device);
            return drv.AckWaitOver;
        },
        3000));
}

// A device with an address is reached without opening a port: the driver hands its frames to
// SendIPString, and what the socket receives is fed back through InjectRx. The poll is stepped by
// hand here, since the fixture and its port are not used.
TEST(DriverOverTcp, FramesOfAddressedDevicesGoThroughTheLink)
{
    TempProgramFolder folder;
    TSimBus bus;
    TSimTcp tcp(&bus);
    ASSERT_TRUE(tcp.IsListening());
    TSimController &sim = bus.AddController(3, "OV4800");
    const QByteArray r1 = TSimController::MakeRecord(SimWhen, "444444", '0');
    sim.AddRecord(r1);
    TWireSeams<TOVRACommDrv> drv;
    drv.TmpPath = folder.path();
    drv.ScanList().AddDevice("N3", "OV4800", "127000000001", 3, 0, "", "", "", "");
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, tcp.Port());
    // The link must stand before the poll is sent, because SendIPString writes straight to the
    // socket.
    ASSERT_TRUE(PumpUntil([&]() { return socket.state() == QAbstractSocket::ConnectedState; }, 3000));
    QObject::connect(&socket, &QTcpSocket::readyRead, [&]() { drv.InjectRx(socket.readAll()); });
    drv.SendIPString = [&](const QByteArray &f) { socket.write(f); };
    const TAddressedDevice device{.Name = QStringLiteral("N3"), .Model = QStringLiteral("OV4800"), .Unit = 3, .Address = QStringLiteral("127000000001")};
    drv.ResetPollReceive();
    drv.SendPoll(device);
    ASSERT_TRUE(PumpUntil(
        [&]() {
            int p = 0, n = 0;
            drv.ReceivePoll(device, p, n);
            return drv.EndOfReply || drv.TimedOut;
        },
        3000));
    // Unit 3 gives address byte D2, and this model is polled with DL where the OV5500 gets DB.
    EXPECT_EQ(sim.ReceivedFrames.value(0), Bytes({0xD2}) + "DL\r");
    drv.VerifyPollChecksum(device);
    EXPECT_FALSE(drv.ChecksumBad);
    drv.WriteRawLines();
    // The raw line of an addressed device ends in its address, which a serial line's does not
    // have.
    EXPECT_EQ(folder.read(drv.RawFileName), "  3" + r1 + " 127000000001\r\n");
}

TEST(TrafficWindow, LivesWithTheDriverAndShowsTheBytesWhenAsked)
{
    {
        TWireSeams<TOVRACommDrv> drv;
        ASSERT_NE(CommViewForm, nullptr);
        EXPECT_EQ(CommViewForm->windowTitle(), "CommView");
        // Swallows the frames, so SendCommand needs neither a port nor a link.
        drv.SendIPString = [](const QByteArray &) {};
        const TAddressedDevice device{.Unit = 1, .Address = QStringLiteral("127000000001")};
        drv.SendCommand(device, "DB", {});
        EXPECT_TRUE(drv.TrafficLog().Out().isEmpty()); // off until "Show I/O"
        drv.TrafficLog().SetEnabled(true);
        drv.SendCommand(device, "DB", {});
        drv.InjectRx(Bytes({0xD0}) + "DB\r");
        // One frame and not two: what was sent before the log was enabled is not made up for.
        EXPECT_EQ(drv.TrafficLog().Out(), Bytes({0xD0}) + "DB\r");
        // This log writes a high byte as hex and CR by name, unlike InOutText, which gives the
        // character itself and <0D>.
        EXPECT_EQ(TCommTrafficLog::Printable(drv.TrafficLog().In()), "<D0>DB<CR>\n");
    }
    EXPECT_EQ(CommViewForm, nullptr);
}

TEST(TrafficWindow, EachDriverFreesOnlyItsOwnWindow)
{
    // Held by pointer so that it can be destroyed while the second driver is alive.
    auto first = std::make_unique<TOVRACommDrv>();
    {
        TOVRACommDrv second;
        // CommViewForm is one global that the newer driver has taken over. The first driver's end
        // must neither clear it nor free the window it points to.
        QWidget *secondView = CommViewForm;
        ASSERT_NE(secondView, nullptr);
        first.reset(); // must not take the second driver's window with it
        EXPECT_EQ(CommViewForm, secondView);
        second.TrafficLog().SetEnabled(true);
        second.InjectRx("x");
        EXPECT_EQ(second.TrafficLog().In(), QByteArray("x"));
    }
    EXPECT_EQ(CommViewForm, nullptr);
}

// The reply time-out ends a whole span after its last arming: a later end set while it runs
// is waited out, an earlier one ends it sooner.
TEST(ReplyTimeOut, EndsASpanAfterItsLastArming)
{
    struct Case {
        int first, then; // 10 ms steps
        // Bounds for the time after the second arming. 10 then 60 must last the full 600 ms and
        // not end at the first 100. 2000 then 10 must end after about 100 ms; the limit of 15 s
        // lies below the first span of 20 s, so keeping the old end would fail.
        qint64 atLeastMs, beforeMs;
    } const cases[] = {{10, 60, 600, 60000}, {2000, 10, 100, 15000}};
    for (const Case &c : cases) {
        TOVRACommDrv drv;
        drv.TimeOutCounter = c.first;
        // Started before the second arming, so the measured time includes that whole span.
        QElapsedTimer since;
        since.start();
        drv.TimeOutCounter = c.then;
        while (drv.TimeOutCounter > 0 && since.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(int(drv.TimeOutCounter), 0) << c.first << " then " << c.then;
        // The driver and this test each read a clock of whole milliseconds, so the span can
        // look a millisecond short of its length.
        EXPECT_GE(since.elapsed(), c.atLeastMs - 2) << c.first << " then " << c.then;
        EXPECT_LT(since.elapsed(), c.beforeMs) << c.first << " then " << c.then;
    }
}

TEST(SimulatedController, ACommandItDoesNotKnowGetsNoAnswer)
{
    TSimController c(7, "OV5500");
    struct Case {
        // Data is followed by the sum of its characters in hex: 001 is 30+30+31 = 91, and 01 is
        // 30+31 = 61. ZZ is therefore turned down for its letters, not for a bad sum.
        QByteArray frame, reply;
    } cases[] = {
        {Bytes({0xD6}) + "PR\r", Bytes({0xD6}) + "PR\r"},     // pulse open, known
        {Bytes({0xD6}) + "SA00191\r", Bytes({0xD6}) + "SA\r"}, // known, with data "001"
        {Bytes({0xD6}) + "QQ\r", {}},
        {Bytes({0xD6}) + "ZZ0161\r", {}}, // unknown, with good data "01"
    };
    for (const Case &k : cases) EXPECT_EQ(c.Handle(k.frame), k.reply) << k.frame.toStdString();
    EXPECT_EQ(c.LastData.value("SA"), QByteArray("001"));
    // The data of an unknown command is not stored either.
    EXPECT_FALSE(c.LastData.contains("ZZ"));
}
