// A phone's door and card commands and an API caller's on a networked server, driven through
// the real main window with its controller simulated on a pseudo-terminal: each command that
// comes while a long card upload holds the line waits its turn as a job on the line, while
// the same connection's next request, a browser's page and a client station's live lines are
// answered; then it reaches the controller once and its caller gets the bytes it always got.
// A caller that hangs up before the command's turn gets nothing and nothing reaches the
// controller; a command whose line goes down before its turn is answered failed.

#include "LoggedInForm.h"
#include "ScratchServerDb.h"
#include "ServerPeers.h"
#include "SimTransport.h"
#include "StationGuard.h"
#include "StepScript.h"
#include "TestSupport.h"
#include "UploadOnWire.h"

#include "cards/CardHolder.h"
#include "comm/commands/StationScrambler.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/WireProtocol.h"
#include "core/Globals.h"
#include "core/TextScramblers.h"
#include "net/station/StationLinkProof.h"
#include "net/station/StationLinkServer.h"
#include "net/web/WebServer.h"
#include "platform/MessageBox.h"
#include "platform/SerialPortNames.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace mobile_command_on_line_test {

using server_peers::connectProved;
using server_peers::exchange;

QByteArray padded(const char *text, int width) { return QByteArray(text).leftJustified(width, ' ', true); }
QByteArray mobile(const QByteArray &code, const QByteArray &fields) { return "\x03" "00" + code + fields + '\r'; }
QByteArray api(const QByteArray &verb, const QByteArray &field = {}) { return "\x02" "00WA" + verb + field + '\r'; }
const QByteArray kUser = padded("mobi", 15);
const QByteArray kDoor = padded("DOOR1", 12);
const QByteArray kVersion = "\x06" "00" "WA" "VERS" "OK" "2.1.2.10" "\r";

// A phone's or API caller's connection: no proof of the installation, a login of its own.
class Caller {
public:
    explicit Caller(quint16 port) { socket.connectToHost(QHostAddress::LocalHost, port); }
    bool connected()
    {
        return PumpUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    void send(const QByteArray &plain) { socket.write(SP_Encrypt(plain)); }
    // What came so far, scrambled.
    QByteArray &in()
    {
        buffer += socket.readAll();
        return buffer;
    }
    // The next reply up to its CR, unscrambled.
    QByteArray reply(int waitMs = 30000)
    {
        PumpUntil([this] { return in().contains('\r'); }, waitMs);
        const qsizetype cr = buffer.indexOf('\r');
        if (cr < 0) return "<no reply>";
        const QByteArray raw = buffer.left(cr + 1);
        buffer.remove(0, cr + 1);
        return SP_Decrypt(raw);
    }
    bool login(const QString &user = QStringLiteral("MOBI"))
    {
        send(mobile("AW", EncID(QStringLiteral("00000") + user.leftJustified(15) + QStringLiteral("secret")).toLatin1()));
        return reply() == "\x06OK\r";
    }
    QTcpSocket socket;
    QByteArray buffer;
};

class MobileCommandOnLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_POSTGRES();
        ASSERT_TRUE(pty.IsOpen());
        server_ = std::make_unique<ScratchServerDb>(folder, ScratchServerDb::StationTables);
        folder.write("ZarvPro.ini", server_peers::serverIni("[Comm Setting]\r\nCommPort=5\r\nOnLine=1\r\n"
                                                           "[Comm Ports]\r\nCOM5=" + pty.SlavePath().toLocal8Bit() + "\r\n"));
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin"), QStringLiteral("/ZQP")})) << folder.logLines().join('\n').toStdString();
        // DOOR1 lets the holders of level Staff in all day, so a card install sends the card.
        ASSERT_TRUE(form->RunSQL("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) "
                                 "values ('Open', '0800', '1800', '0000', '0000')", {}, false));
        ASSERT_TRUE(form->RunSQL("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, "
                                 "Thursday_Timer, Friday_Timer, Saturday_Timer, Holiday_Timer) "
                                 "values ('Day', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open')", {}, false));
        QString cols = QStringLiteral("Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location, Auto_LR_TZ, Auto_Pin_TZ"),
                vals = QStringLiteral("'DOOR1', '1', 'OV5500', 'Y', '', 'Hall', 'No Acc', 'No Acc'");
        for (int i = 0; i < 10; ++i) {
            cols += QStringLiteral(", Acc_TZ%1").arg(i);
            vals += i == 0 ? QStringLiteral(", 'Day'") : QStringLiteral(", 'No Acc'");
        }
        ASSERT_TRUE(form->RunSQL("insert into rdrmain (" + cols + ") values (" + vals + ")", {}, false));
        ASSERT_TRUE(form->RunSQL("insert into accmain (tag_name) values ('Staff')", {}, false));
        ASSERT_TRUE(form->RunSQL("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('Staff', 'DOOR1', 'Day')", {}, false));
        // The phone's operator, with every right; the server keeps passwords scrambled.
        ASSERT_TRUE(form->RunSQL("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) "
                                 "values ('MOBI', 'Mobile', :pw, '', 'All', 'All')",
                                 {{"pw", EncID(QStringLiteral("Secret"))}}, false));
        ASSERT_TRUE(form->RunSQL("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, starting_date, expiry_date, spare2) "
                                 "values ('S1', '000101', 'Ann', '1234', 'Staff', 'No Acc', :b, :e, ' ')",
                                 {{"b", HolderDateValue(QStringLiteral("20240101"), true)}, {"e", HolderDateValue(QStringLiteral("20991231"), true)}},
                                 false));
        controller = &bus.AddController(1, QStringLiteral("OV5500"));
        ASSERT_TRUE(form->ShowPolling());
        link = form->Part<TStationLinkServer>();
        ASSERT_NE(link, nullptr);
        ASSERT_TRUE(link->IsListening());
        key = StationLinkKey(form->Db());
        ASSERT_FALSE(key.isEmpty());
        // Polling runs: the controller is asked for its lines.
        ASSERT_TRUE(PumpUntil([this] { return bus.AllFrames.size() > 1; }, 20000)) << folder.logLines().join('\n').toStdString();
        // Sixty cards for the upload, answered slowly, 20 bytes at a time, until let go.
        for (int i = 0; i < 60; ++i) controller->InstallCard(QByteArray::number(100000 + i), QByteArray::number(100000 + i) + "1234");
    }
    void TearDown() override
    {
        script_.Stop();
        caller.reset();
        if (form) form->FreeThemUp();
        form.reset();
        server_.reset();
        SetComPortPath(5, QString());
    }
    bool uploading() { return CardUploadOnWire(form->Commands()); }
    // The card upload of DOOR1 as a job on the line, as a menu gives it, slow until let go:
    // 60 cards answered 20 bytes at a time. The line is free, so it runs at once, its waits
    // nested in this call; the steps of the script go on inside them.
    void upload()
    {
        bus.SplitChunk = 20;
        bus.SplitDelayMs = 150;
        form->Comm().LineJobs().Submit(QStringLiteral("upload"), [this] {
            TReaderTarget t = TReaderTarget::One(QStringLiteral("DOOR1"));
            uploaded = form->Commands().Send_Command(19, t);
            return uploaded;
        });
    }
    void letUploadGo() { bus.SplitDelayMs = 1; }
    bool uploadEnded() { return !form->Commands().LineTaken() && form->Comm().LineJobs().Waiting() == 0 && !form->Comm().LineJobs().Running(); }
    int framesOf(const QByteArray &command) const
    {
        int n = 0;
        for (const QByteArray &f : bus.AllFrames)
            if (f.mid(1, 2) == command) ++n;
        return n;
    }
    // The wire commands of of, in the order the controller got them, repeats as one.
    QList<QByteArray> commandFrames(const QList<QByteArray> &of) const
    {
        QList<QByteArray> out;
        for (const QByteArray &f : bus.AllFrames)
            if (of.contains(f.mid(1, 2)) && (out.isEmpty() || out.last() != f.mid(1, 2))) out << f.mid(1, 2);
        return out;
    }
    bool webPage() { return server_peers::webPageAnswered(form->Part<TWebServer>()->ListeningPort()); }
    QByteArray livePoll()
    {
        QTcpSocket s;
        if (!connectProved(s, link->Port(), key)) return "<not proved>";
        return exchange(s, "\x01\r" + QByteArray(7, ' ') + "DOOR1");
    }

    // The peers' steps, inside the upload's waits.
    using Step = TStepScript::Step;
    void run(QList<Step> steps) { script_.Run(std::move(steps)); }
    bool scriptDone() const { return script_.Done(); }
    // The upload starts; once it runs, a caller logs in (no line needed: answered at once) and
    // gives request; then, once request waits its turn on the line, then runs.
    QList<Step> giveWhileUploading(const QByteArray &request, std::function<void()> then)
    {
        QList<Step> s;
        s << Step{[] { return true; }, [this] { upload(); }};
        s << Step{[this] { return uploading(); }, [this, request] {
                      caller = std::make_unique<Caller>(link->Port());
                      loggedIn = caller->connected() && caller->login();
                      caller->send(request);
                  }};
        s << Step{[this] { return caller && form->Comm().LineJobs().Waiting() == 1; }, [this, then] {
                      waitedForTheUpload = uploading();
                      then();
                  }};
        return s;
    }
    std::unique_ptr<Caller> caller;
    bool loggedIn = false, waitedForTheUpload = false, uploaded = false;

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> server_;
    std::unique_ptr<LoggedInForm> form;
    TSimBus bus;
    TSimPty pty{&bus};
    TSimController *controller = nullptr;
    TStationLinkServer *link = nullptr;
    QByteArray key;
    QStringList Shown;

private:
    TStepScript script_;
};

// Each door and card command of a phone and of the API, given while a long upload holds the
// line: it waits its turn while the same connection's next request, a browser's page and a
// client station's live lines are answered, its reply first on its connection; after the
// upload it reaches the controller once. (The cases run in turn on one station: the card
// the phone installs is the one it then deletes and the API installs again.)
TEST_F(MobileCommandOnLine, EachCommandWaitsForTheUploadWhileEverythingElseIsAnswered)
{
    if (IsSkipped()) return;
    struct Case {
        const char *name;
        QByteArray request, reply;
        QByteArray wire; // the frame the controller gets after the upload, from its command on
        int cardHeld;    // card 000101 in the controller afterwards: 1 yes, 0 no, -1 not looked at
    };
    const Case cases[] = {
        {"phone pulse open", mobile("C1", kUser + kDoor + "PR"), "\x06" + kDoor + "OK\r", "PR", -1},
        {"phone card install", mobile("C2", kUser + kDoor + "AC" + "000101"), "\x06" + kDoor + "OK\r", "AC000101", 1},
        {"phone card delete", mobile("C3", kUser + kDoor + "DC" + "000101"), "\x06" + kDoor + "OK\r", "DC000101", 0},
        {"API pulse open", api("POPN", kDoor), "\x06" "00WAPOPNOK\r", "PR", -1},
        {"API card install", api("INSC", "000101"), "\x06" "00WAINSCOK\r", "AC000101", 1},
        {"API lock release on", api("PLKO", kDoor), "\x06" "00WAPLKOOK\r", "SP0161", -1},
        {"API lock release off", api("PLKC", kDoor), "\x06" "00WAPLKCOK\r", "SP0060", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bus.AllFrames.clear();
        const qsizetype before = controller->ReceivedFrames.size();
        int served = 0;
        bool nextServed = false, pageAnswered = false, liveAnswered = false, heldBack = false;
        QList<QByteArray> whileWaiting;
        QList<Step> steps = giveWhileUploading(c.request, [&] {
            // The same connection's next request is answered at once, behind the command's reply.
            served = link->RequestsServed();
            caller->send(api("VERS"));
        });
        steps << Step{[&] { return link->RequestsServed() > served; }, [&] {
                          nextServed = uploading() && form->Comm().LineJobs().Waiting() == 1;
                          pageAnswered = webPage() && uploading();
                          liveAnswered = livePoll().startsWith('\x06') && uploading();
                          heldBack = caller->in().isEmpty();
                          for (qsizetype i = before; i < controller->ReceivedFrames.size(); ++i)
                              whileWaiting << controller->ReceivedFrames.at(i).mid(1, 2);
                          letUploadGo();
                      }};
        run(steps);
        ASSERT_TRUE(PumpUntil([&] { return scriptDone() && uploadEnded() && caller->in().count('\r') >= 2; }, 90000))
            << folder.logLines().join('\n').toStdString();
        EXPECT_TRUE(loggedIn);
        EXPECT_TRUE(waitedForTheUpload);
        EXPECT_TRUE(uploaded);
        EXPECT_TRUE(nextServed);
        EXPECT_TRUE(pageAnswered);
        EXPECT_TRUE(liveAnswered);
        EXPECT_TRUE(heldBack) << "nothing passes the command's reply";
        EXPECT_EQ(caller->reply(), c.reply) << folder.logLines().join('\n').toStdString();
        EXPECT_EQ(caller->reply(), kVersion);
        // Nothing of the command reached the controller while it waited.
        const QByteArray code = c.wire.left(2);
        EXPECT_FALSE(whileWaiting.contains(code)) << whileWaiting.join(' ').toStdString();
        EXPECT_EQ(commandFrames({"RC", code}), (QList<QByteArray>{"RC", code}));
        EXPECT_EQ(framesOf(code), 1) << "run once";
        for (const QByteArray &f : bus.AllFrames)
            if (f.mid(1, 2) == code) EXPECT_TRUE(f.mid(1).startsWith(c.wire)) << f.toStdString();
        if (c.cardHeld >= 0) EXPECT_EQ(controller->Cards().contains("000101"), c.cardHeld == 1);
        caller.reset();
    }
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
}

// The caller hangs up while its command waits: nothing is written for it and the command
// never reaches the controller. The line going down while a command waits answers it failed.
TEST_F(MobileCommandOnLine, ACommandIsDroppedWithItsCallerAndAnsweredFailedWhenTheLineGoesDown)
{
    if (IsSkipped()) return;
    struct Case {
        const char *name;
        QByteArray request, failed;
    };
    const Case cases[] = {
        {"phone pulse open", mobile("C1", kUser + kDoor + "PR"), "\x06" + kDoor + "XX\r"},
        {"API pulse open", api("POPN", kDoor), "\x06" "00WAPOPNXX\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The caller hangs up first.
        bus.AllFrames.clear();
        QList<Step> steps = giveWhileUploading(c.request, [&] { caller->socket.abort(); });
        steps << Step{[&] { return link->OpenConnections() == 0; }, [&] { letUploadGo(); }};
        run(steps);
        ASSERT_TRUE(PumpUntil([&] { return scriptDone() && uploadEnded(); }, 90000)) << folder.logLines().join('\n').toStdString();
        PumpFor(200);
        EXPECT_TRUE(waitedForTheUpload);
        EXPECT_TRUE(uploaded);
        EXPECT_EQ(framesOf("PR"), 0);
        EXPECT_TRUE(caller->in().isEmpty());
        EXPECT_TRUE(logHas(folder, QStringLiteral("had its turn on the line; not run")));

        // The line goes down first.
        bus.AllFrames.clear();
        QByteArray answer;
        steps = giveWhileUploading(c.request, [&] {
            form->Comm().LineJobs().LineDown();
            answer = caller->reply();
            letUploadGo();
        });
        run(steps);
        ASSERT_TRUE(PumpUntil([&] { return scriptDone() && uploadEnded() && !answer.isEmpty(); }, 90000))
            << folder.logLines().join('\n').toStdString();
        PumpFor(200);
        EXPECT_TRUE(waitedForTheUpload);
        EXPECT_EQ(answer, c.failed);
        EXPECT_EQ(framesOf("PR"), 0);
        // The connection goes on.
        caller->send(api("VERS"));
        EXPECT_EQ(caller->reply(), kVersion);
        caller.reset();
    }
}

// The right a phone's command is checked against is the one the station's menus require for
// the device command it carries, not the pulse open its request code names: an operator who
// may only give the reader's commands cannot hold polling, switch outputs or work sensors
// through it, nor one who may only switch outputs open a door. A refused command answers
// failed, is logged naming the operator, code and controller, and reaches nothing.
TEST_F(MobileCommandOnLine, APhonesCommandNeedsTheRightOfTheCommandItCarries)
{
    if (IsSkipped()) return;
    // DESK may give the reader's commands only, OUTS switch outputs only.
    ASSERT_TRUE(form->RunSQL("insert into priority (tag_name, F13) values ('DESK', 'Y')", {}, false));
    ASSERT_TRUE(form->RunSQL("insert into priority (tag_name, F24) values ('OUTS', 'Y')", {}, false));
    for (const char *user : {"DESK", "OUTS"})
        ASSERT_TRUE(form->RunSQL("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) "
                                 "values (:u, :u, :pw, '', :u, 'All')",
                                 {{"u", QString::fromLatin1(user)}, {"pw", EncID(QStringLiteral("Secret"))}}, false));
    struct Case {
        const char *user;
        QByteArray request, code;
        bool allowed;
    };
    const Case cases[] = {
        {"DESK", mobile("C1", kUser + kDoor + "PR"), "PR", true},
        {"DESK", mobile("C1", kUser + kDoor + "J1"), "J1", false},
        {"DESK", mobile("C1", kUser + kDoor + "J3"), "J3", false},
        {"DESK", mobile("C1", kUser + kDoor + "ON" + "01"), "ON", false},
        {"DESK", mobile("C1", kUser + kDoor + "IS" + "01"), "IS", false},
        {"DESK", mobile("C2", kUser + kDoor + "$2" + "000101"), "$2", false},
        {"OUTS", mobile("C1", kUser + kDoor + "PR"), "PR", false},
        {"OUTS", mobile("C2", kUser + kDoor + "AC" + "000101"), "AC", false},
        {"OUTS", mobile("C3", kUser + kDoor + "DC" + "000101"), "DC", false},
        {"OUTS", mobile("C1", kUser + kDoor + "ON" + "01"), "ON", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.code.toStdString());
        bus.AllFrames.clear();
        caller = std::make_unique<Caller>(link->Port());
        ASSERT_TRUE(caller->connected());
        ASSERT_TRUE(caller->login(QString::fromLatin1(c.user)));
        caller->send(c.request);
        const QByteArray answer = caller->reply();
        const QString refusal = QStringLiteral(" ") + QString::fromLatin1(c.code) + QStringLiteral(" to DOOR1 from 127.0.0.1 of ") +
                                QString::fromLatin1(c.user);
        if (c.allowed) {
            EXPECT_FALSE(logHas(folder, refusal)) << folder.logLines().join('\n').toStdString();
            if (c.code == "PR") {
                EXPECT_EQ(answer, "\x06" + kDoor + "OK\r") << folder.logLines().join('\n').toStdString();
                EXPECT_EQ(framesOf("PR"), 1);
            }
        } else {
            EXPECT_EQ(answer, "\x06" + kDoor + "XX\r");
            EXPECT_TRUE(logHas(folder, refusal)) << folder.logLines().join('\n').toStdString();
            // Nothing was sent, and polling goes on.
            const qsizetype polled = controller->ReceivedFrames.size();
            EXPECT_TRUE(PumpUntil([&] { return controller->ReceivedFrames.size() > polled; }, 20000));
            EXPECT_EQ(framesOf(c.code), 0);
            EXPECT_TRUE(ScanningOn);
        }
        caller.reset();
    }
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
}

} // namespace mobile_command_on_line_test
