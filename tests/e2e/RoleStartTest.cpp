// The station's start after its window is shown and its end on a close request, in this
// process: the login of each role, the disk-space question, the timers, the station-link
// listener of a server, an input alarm from its transaction to its acknowledgement, and the
// exit sequence with its confirming login.

#include "TestPorts.h"
#include "StationProcess.h"
#include "net/station/StationLinkServer.h"

#include "comm/commands/StationScrambler.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/CommTimers.h"
#include "comm/trans/AlarmSound.h"
#include "comm/trans/IORunList.h"
#include "comm/trans/OnlineLines.h"
#include "comm/trans/TransDayTables.h"
#include "comm/trans/TransRecord.h"
#include "comm/trans/TransSaver.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/RoleStartChecks.h"
#include "core/StationDb.h"
#include "core/TextScramblers.h"
#include "net/station/StationLinkProof.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// The main form with the login dialog answered by the test.
class TestMainForm : public TKamuWinMain {
public:
    // Stands in for the dialog. The tag is noted even when the login is refused, so a test can
    // tell a cancelled login from one that was not asked for. A refusal leaves the priority and
    // CurUserID untouched.
    bool ShowLogin(int tag, const QString &, QString &loginPriority) override
    {
        loginTags << tag;
        if (!answer) return false;
        loginPriority = QStringLiteral("All");
        CurUserID = QString::fromLatin1(DefaultOperatorID);
        return true;
    }
    // The tags in the order asked: 1 is the login at the start, 2 the confirming one at the exit.
    QList<int> loginTags;
    bool answer = true;
};

// 15 * 1024000 is 15,360,000 bytes, under the 20 MB named in the disk-space question.
qint64 littleSpace(const QString &) { return 15 * 1024000LL; }

class RoleStart : public StationProcessTest {
protected:
    // The hooks are process-wide, so they are cleared before the next test can meet them. The
    // station may already be gone, as several tests free it themselves; otherwise FreeThemUp runs
    // before its destructor, and the base class cleans up last.
    void TearDown() override
    {
        SetFreeBytesSource(nullptr);
        MsgBox::SetResponder(nullptr);
        if (station) station->FreeThemUp();
        station.reset();
        StationProcessTest::TearDown();
    }
    // Settings, tables and one reader; the station made (its creation handler run).
    void Create(const QStringList &args, const QByteArray &extraIni = {}, const QString &iniName = {})
    {
        // The extra text follows the [Comm Setting] section, so it has to open a section of its
        // own, or its keys would land in that one.
        const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=0\r\n" + extraIni;
        const bool net = args.contains(QStringLiteral("/ZQP")) || args.contains(QStringLiteral("/CST"));
        // The database is made once per test. A second Create therefore finds the settings and
        // rows the first station left, which the tests with a restart depend on.
        if (net && !server_) server_ = std::make_unique<ScratchServerDb>(folder);
        // The file name follows the kind of station unless the test gives one, as the token start
        // does with site.ini. Each Create writes the settings anew, so an option not passed again
        // is gone.
        folder.write(iniName.isEmpty() ? (net ? "ZarvPro.ini" : "Zarvwin.ini") : iniName, ini);
        station = std::make_unique<TestMainForm>();
        ASSERT_TRUE(station->FormCreate(QStringList{"kamuwin"} + args)) << log();
        // A second Create in the same test would otherwise find DOOR1 from the first; clearing the
        // table keeps it at exactly one reader.
        ASSERT_TRUE(station->RunSQL(QStringLiteral("delete from rdrmain"), {}, false));
        ASSERT_TRUE(station->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, "
                                                "log_trans, sbar_trans, photo_trans, alarm_trans, Location) "
                                                "values ('DOOR1', '1', 'OV5500', :a, '', :m, :m, :m, :m, 'Hall')"),
                                 {{"a", true}, {"m", QString(30, QLatin1Char('1'))}}, false))
            << log();
    }
    bool timerOn(const char *name) const
    {
        // Only Timer1 and CommTimer are matched by name; any other text, a misspelt one included,
        // gives the state of SystemTimer.
        TCommTimers &t = station->Comm().Timers();
        const QTimer *timer = QLatin1String(name) == QLatin1String("Timer1") ? t.Timer1 : QLatin1String(name) == QLatin1String("CommTimer") ? t.CommTimer : t.SystemTimer;
        return timer->isActive();
    }
    static quint16 FreePort()
    {
        return FreeTestPort();
    }
    std::unique_ptr<TestMainForm> station;
};

TEST_F(RoleStart, ACancelledLoginEndsTheStation)
{
    Create({});
    station->answer = false;
    station->ShowStart();
    // The dialog was asked for once, with the start's tag, and its refusal was not followed by a
    // second try.
    EXPECT_EQ(station->loginTags, QList<int>{1});
    EXPECT_TRUE(station->ExitRequested());
    EXPECT_TRUE(logText().contains(QLatin1String("Manager Ended. (Cancel Login)"))) << log();
    EXPECT_FALSE(timerOn("CommTimer"));
    EXPECT_FALSE(timerOn("Timer1"));
}

TEST_F(RoleStart, ATokenStartPollsWithoutADialogAndItsExitAsksNoLoginEither)
{
    // The token is built from the operator's ID, the password and the name "site"; the settings
    // are written to site.ini to go with it.
    const QString token = LaunchToken(QString::fromLatin1(DefaultOperatorID), QString::fromLatin1(DefaultOperatorPassword), "site");
    Create({QStringLiteral("/WEP"), token}, {}, QStringLiteral("site.ini"));
    // The flag is set while the form is created, before ShowStart, which depends on it to leave
    // the dialog out.
    ASSERT_TRUE(TokenLaunch);
    station->ShowStart();
    EXPECT_FALSE(station->ExitRequested()) << log();
    EXPECT_TRUE(station->loginTags.isEmpty());
    // The one reader stored by Create is the whole scan list.
    EXPECT_EQ(station->Comm().CommDrv1().ScanList().GetCount(), 1);
    EXPECT_TRUE(timerOn("CommTimer"));
    EXPECT_TRUE(timerOn("SystemTimer"));
    EXPECT_TRUE(timerOn("Timer1"));
    EXPECT_EQ(station->User_label->text(), QString::fromLatin1(DefaultOperatorID));
    EXPECT_TRUE(logText().contains(QLatin1String("KMain.FSH End."))) << log();

    station->ExitScr();
    EXPECT_TRUE(station->loginTags.isEmpty());
    EXPECT_TRUE(station->CanClose());
    const QString text = logText();
    EXPECT_TRUE(text.contains(QLatin1String("ExitScr Enter")));
    // The exit logs a mark for each step, Exit.001 to Exit.007; a step left out shows up as its
    // number.
    for (int i = 1; i <= 7; ++i) EXPECT_TRUE(text.contains(QStringLiteral("Exit.00%1").arg(i))) << i;
    EXPECT_TRUE(text.endsWith(QLatin1String("Manager Ended.")) || text.contains(QLatin1String("Manager Ended."))) << log();
    EXPECT_FALSE(timerOn("CommTimer"));
    station->close();
    const QStringList tables = dataTables();
    EXPECT_FALSE(tables.contains(QStringLiteral("Trans"), Qt::CaseInsensitive)) << tables.join(',').toStdString();
    // No record was stored: the exit names no table for a day without rows.
    EXPECT_FALSE(tables.contains(TTransDayTables::DatedName(Date()), Qt::CaseInsensitive)) << tables.join(',').toStdString();
}

// With RetainOnlineScr the online lines are written at the exit and read at the next start;
// without it the next start begins empty.
TEST_F(RoleStart, OnlineLinesAreKeptOverARestartWithTheirOption)
{
    Create({}, "[Options]\r\nRetainOnlineScr=1\r\n");
    station->ShowStart();
    // The name holds a comma on purpose. The lines are kept as comma-separated text, so a comma
    // inside a field would shift the columns after it. It is written as a blank, and with the
    // blank already there "Lee, Ann" becomes "Lee  Ann" with two.
    station->Comm().OnlineLines().AppendOneLine(QStringLiteral("DOOR1"), QStringLiteral("05/03/2024"), QStringLiteral("08:00"),
                                                QStringLiteral("S1"), QStringLiteral("000123"), QStringLiteral("Lee, Ann"),
                                                QStringLiteral("Access"), QStringLiteral("0"), QStringLiteral("0"));
    station->ExitScr();
    ASSERT_TRUE(station->CanClose()) << log();
    EXPECT_TRUE(folder.read("_OLSCR.TMP").startsWith("     DOOR1,05/03/2024,08:00,S1,000123,Lee  Ann,Access")) << folder.read("_OLSCR.TMP").constData();
    station->FreeThemUp();
    station.reset();

    Create({}, "[Options]\r\nRetainOnlineScr=1\r\n");
    // ShowStart has not been called for this station: the kept lines are read back while the form
    // is created.
    ASSERT_EQ(station->Comm().OnlineLines().LineCount, 1);
    // Columns count from 0, so 5 is the name: device 0, date 1, time 2, staff number 3, card 4.
    // The only line is row 1. The comma does not come back, as the file no longer has it.
    EXPECT_EQ(station->Comm().OnlineLines().Cell(1, 5), QStringLiteral("Lee  Ann"));
    station->FreeThemUp();
    station.reset();

    // This Create writes the settings without RetainOnlineScr, so the option of the two earlier
    // stations no longer holds.
    Create({});
    EXPECT_EQ(station->Comm().OnlineLines().LineCount, 0);
}

TEST_F(RoleStart, CancellingTheExitLoginKeepsTheStationPolling)
{
    Create({}, "[Comm Setting]\r\nScanning=1\r\n");
    station->ShowStart();
    ASSERT_TRUE(timerOn("CommTimer")) << log();
    // The state is noted rather than assumed, so the check below says that a refused exit leaves
    // polling as it was.
    const bool scanning = ScanningOn;
    // Only the exit login is refused; the one at the start has already been accepted.
    station->answer = false;
    station->ExitScr();
    EXPECT_EQ(station->loginTags, (QList<int>{1, 2}));
    EXPECT_FALSE(station->CanClose());
    EXPECT_TRUE(timerOn("CommTimer"));
    EXPECT_EQ(ScanningOn, scanning);
    EXPECT_FALSE(logText().contains(QLatin1String("Manager Ended.")));
    // A close request is refused the same way; confirmed, the station ends.
    EXPECT_FALSE(station->close());
    station->answer = true;
    EXPECT_TRUE(station->close());
    EXPECT_TRUE(logText().contains(QLatin1String("Manager Ended.")));
}

TEST_F(RoleStart, LittleDiskSpaceAsksFirstAndNoEndsBeforeTheLogin)
{
    // The answer is the number the message box returns: 1 ends the station before any login, 0
    // lets the start go on to the login and the timers. Both rounds use the same little space, so
    // the answer alone makes the difference.
    for (const int answer : {1, 0}) {
        Create({});
        SetFreeBytesSource(&littleSpace);
        QString asked;
        // The responder keeps the question's text, so the test can also tell that it was asked at
        // all: asked stays empty otherwise.
        MsgBox::SetResponder([&asked, answer](const MsgBox::Request &r) {
            asked = r.text;
            return answer;
        });
        station->ShowStart();
        EXPECT_EQ(asked, QStringLiteral("Caution : Disk Space less than 20 MB ! Continue ?"));
        EXPECT_EQ(station->ExitRequested(), answer == 1);
        EXPECT_EQ(station->loginTags.isEmpty(), answer == 1);
        EXPECT_EQ(timerOn("CommTimer"), answer == 0);
        station->FreeThemUp();
        station.reset();
    }
}

TEST_F(RoleStart, AnInputAlarmMarksThePointSoundsAndAcknowledgementStopsIt)
{
    Create({});
    // The same point is stored twice over: as an input on point 3 of DOOR1 and as a sensor on a
    // floor plan. The alarm has to change the state in both tables.
    ASSERT_TRUE(station->RunSQL(QStringLiteral("insert into input (Tag_Name, AttachDevice, AttachDevicePointNo, Location) values ('IN1', 'DOOR1', '3', 'Hall')"), {}, false));
    ASSERT_TRUE(station->RunSQL(QStringLiteral("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State) values ('PLAN1', 'IN1', 'Sensor', 'NORMAL')"), {}, false));
    station->ShowStart();
    ASSERT_FALSE(station->ExitRequested()) << log();
    // With nothing to count down the delay timer rests; the alarm wakes it for the tones.
    const QTimer *delay = station->Comm().Timers().DelayTimer;
    EXPECT_TRUE(PumpUntil([delay] { return !delay->isActive(); }));
    // The run list in memory is what ties a transaction to its input, and the row above was
    // inserted after the station was created, so the entry is added by hand. Device and PointNo
    // must match the record below, or the alarm would find no input.
    IOInputRec in;
    in.Name = QStringLiteral("IN1");
    in.Device = QStringLiteral("DOOR1");
    in.PointNo = 3;
    in.AlarmMode = true;
    IORunList->AddInput(in);
    // Day, month, hour and minute, then the point number in six digits and the code A. On 5 March
    // at 08:00 this gives 05030800000003A. The record goes straight to the saver, so no controller
    // or line takes part.
    const QByteArray record = FormatDateTime(QStringLiteral("ddmmhhnn"), Now()).toLatin1() + "000003A";
    station->Comm().Saver().SaveTrans(1, QStringLiteral("DOOR1"), QString::fromLatin1(record), false, TransModePoll);
    // Reads the first field of the first row. A failed query gives an empty string, which matches
    // none of the expected states, so the check fails instead of passing by chance.
    auto state = [this](const QString &sql) {
        return station->RunSQL(sql) ? station->Db().Query1.Fields(0).AsString().trimmed() : QString();
    };
    EXPECT_EQ(state(QStringLiteral("select state from flrdet where point_tag='IN1'")), QStringLiteral("ALARM")) << log();
    EXPECT_EQ(state(QStringLiteral("select state from input where tag_name='IN1'")), QStringLiteral("ALARM"));
    // Zero means silence; any other value is a stage of the sound, so the test does not tie itself
    // to a certain tone.
    EXPECT_NE(station->Comm().AlarmSound().AlarmSoundState, 0);
    EXPECT_TRUE(delay->isActive());
    // The sound goes through its tones on the delay timer.
    PumpFor(200);
    EXPECT_NE(station->Comm().AlarmSound().AlarmSoundState, 0);
    EXPECT_TRUE(delay->isActive());
    // "Acknowledge Alarm" from the menu.
    QAction *ack = station->findChild<QAction *>(QStringLiteral("AcknowledgeAlarm1"));
    ASSERT_NE(ack, nullptr);
    // trigger() runs the handler before it returns, so the sound state can be checked at once. The
    // delay timer goes to rest only on a later turn of the event loop, hence the pumping after it.
    ack->trigger();
    EXPECT_EQ(station->Comm().AlarmSound().AlarmSoundState, 0);
    EXPECT_TRUE(PumpUntil([delay] { return !delay->isActive(); }));
    EXPECT_EQ(state(QStringLiteral("select state from flrdet where point_tag='IN1'")), QStringLiteral("ACK"));
    EXPECT_EQ(state(QStringLiteral("select state from input where tag_name='IN1'")), QStringLiteral("ACK"));
}

TEST_F(RoleStart, AServerListensOnItsPortAndSaysWhereAndGoesOnWhenThePortIsTaken)
{
    SKIP_WITHOUT_POSTGRES();
    // The port is kept for the whole test: the first station listens on it, and later another
    // listener takes the same one.
    const quint16 port = FreePort();
    Create({QStringLiteral("/ZQP")}, "[Server]\r\nCSMode=S\r\nServerPort=" + QByteArray::number(port) + "\r\n");
    ASSERT_EQ(StationRole, QStringLiteral("S"));
    station->ShowStart();
    ASSERT_FALSE(station->ExitRequested()) << log();
    EXPECT_EQ(station->loginTags, QList<int>{1});
    ASSERT_NE(station->Part<TStationLinkServer>(), nullptr);
    QTcpServer *listener = station->Part<TStationLinkServer>()->TcpServer();
    ASSERT_NE(listener, nullptr);
    EXPECT_TRUE(listener->isListening());
    EXPECT_EQ(listener->serverPort(), port);
    EXPECT_TRUE(logText().contains(QStringLiteral("ServerPort=%1").arg(port)));
    // The default passed is empty, so a filled address can only be one that is stored in the
    // database.
    const QString address = station->Db().DBIni_Read(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("IPAddress"), QString());
    EXPECT_FALSE(address.isEmpty());
    EXPECT_TRUE(station->ServerMemoLines().contains(QStringLiteral("Server IP: ") + address)) << station->ServerMemoLines().join('|').toStdString();
    EXPECT_TRUE(station->ServerMemoLines().contains(QStringLiteral("Server Ready.")));
    // A client station's request is answered on the link, and the server window's poll
    // panel switches polling.
    {
        // The block ends the client's life, and with it the connection, before the station is
        // freed below.
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(PumpUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
        // A client station of the installation proves itself with the key of the shared database.
        const auto exchange = [&client](const QByteArray &request) {
            // The reply may come in pieces, so they are gathered until one ends with a carriage
            // return. The end is looked for in the bytes as received, before decoding, so the
            // carriage return has to cross the link unchanged. After a timeout the part received
            // is decoded, and the caller's comparison fails.
            client.write(SP_Encrypt(request));
            QByteArray got;
            PumpUntil([&] { return (got += client.readAll()).endsWith('\r'); });
            return SP_Decrypt(got);
        };
        // The proof takes two exchanges on one connection: the request brings a challenge of 32
        // bytes, and the answer is worked out from that challenge and the key read from the
        // database. Commands follow only after the positive verdict.
        const QByteArray challenge = ChallengeOfProofReply(exchange(StationProofAsk()));
        ASSERT_EQ(challenge.size(), 32);
        ASSERT_EQ(exchange(StationProofAnswer(StationLinkAnswer(StationLinkKey(station->Db()), challenge))), StationProofVerdict(true));
        // The literal is split after \x02 because a hex escape takes in every hex digit that
        // follows, and the zeros would become part of it. The device name is padded on the left to
        // 12 characters: seven blanks and DOOR1.
        client.write(SP_Encrypt("\x02" "0000" "       DOOR1" "VN\r"));
        QByteArray reply;
        ASSERT_TRUE(PumpUntil([&] { return (reply += client.readAll()).endsWith('\r'); }));
        // The whole reply is 17 bytes: the ACK character, 15 blanks where a result would stand,
        // and the carriage return.
        EXPECT_EQ(SP_Decrypt(reply), "\x06" + QByteArray(15, ' ') + "\r");
        auto *poll = station->findChild<QLabel *>(QStringLiteral("ServerPoll_Panel"));
        ASSERT_NE(poll, nullptr);
        const bool scanning = ScanningOn;
        // The event is sent directly to the label, so no real window or mouse is needed. sendEvent
        // returns after the handler has run, which lets the next lines check the result without
        // pumping.
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(2, 2), poll->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(poll, &e);
        EXPECT_EQ(ScanningOn, !scanning);
        // scanning holds the state before the click. If polling was on, it is now off and the
        // panel says so; if it was off, it is now on and the panel is empty.
        EXPECT_EQ(poll->text(), scanning ? QStringLiteral("Scanning Off") : QString());
        // The second double-click puts polling back as it was, so the checks after the block see
        // the station as it started.
        QCoreApplication::sendEvent(poll, &e);
        EXPECT_EQ(ScanningOn, scanning);
        EXPECT_TRUE(logText().contains(QLatin1String("changed scanning(online) = ")));
    }
    EXPECT_TRUE(timerOn("CommTimer"));
    EXPECT_TRUE(timerOn("Timer1"));
    EXPECT_TRUE(logText().contains(QLatin1String("End of QVS init.")));
    // The first station has to give the port up here, or the listener below could not take it.
    station->FreeThemUp();
    station.reset();

    // Another program holds the port: the memo says so and the station polls all the same.
    QTcpServer other;
    // It listens before the station is created, so the station's own attempt on this port is the
    // one that fails.
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, port));
    Create({QStringLiteral("/ZQP")}, "[Server]\r\nCSMode=S\r\nServerPort=" + QByteArray::number(port) + "\r\n");
    station->ShowStart();
    ASSERT_FALSE(station->ExitRequested()) << log();
    EXPECT_TRUE(station->ServerMemoLines().contains(QStringLiteral("Failed to listen."))) << station->ServerMemoLines().join('|').toStdString();
    EXPECT_TRUE(timerOn("CommTimer"));
}

TEST_F(RoleStart, ACommunicationStationWhoseUserIsNoOperatorEnds)
{
    SKIP_WITHOUT_POSTGRES();
    Create({QStringLiteral("/CST")}, "[Server]\r\nCSMode=S\r\n");
    // Written between Create and ShowStart, since the user is looked up when the start runs.
    // NOBODY is not stored as an operator.
    station->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), QStringLiteral("NOBODY"));
    station->ShowStart();
    // This role logs in by the stored name and shows no dialog, so an unknown name leaves nobody
    // to ask and the station ends.
    EXPECT_TRUE(station->loginTags.isEmpty());
    EXPECT_TRUE(station->ExitRequested());
    EXPECT_TRUE(logText().contains(QLatin1String("CommStation: NOBODY"))) << log();
    EXPECT_TRUE(logText().contains(QLatin1String("QuiVas Server Ended. (Cancel Login)"))) << log();
}

TEST_F(RoleStart, AClientStationNeverStartsTheActionTimer)
{
    SKIP_WITHOUT_POSTGRES();
    // The switch is the same as a server's; CSMode=C alone makes this station a client.
    Create({QStringLiteral("/ZQP")}, "[Server]\r\nCSMode=C\r\n");
    ASSERT_EQ(StationRole, QStringLiteral("C"));
    station->ShowStart();
    ASSERT_FALSE(station->ExitRequested()) << log();
    EXPECT_EQ(station->loginTags, QList<int>{1});
    EXPECT_TRUE(timerOn("CommTimer"));
    EXPECT_FALSE(timerOn("Timer1"));
    // Events run for a while, so a start of Timer1 put off to a later turn of the event loop would
    // be caught too.
    PumpFor(300);
    EXPECT_FALSE(timerOn("Timer1"));
}

TEST_F(RoleStart, AnAutoRestartLogsTheSameOperatorInOnAServerOnly)
{
    SKIP_WITHOUT_POSTGRES();
    // The encoded text is five digits followed by the operator's ID, closed by a line end. The
    // start has to drop the digits, as CurUserID is expected to be the ID alone.
    const QByteArray line = EncID(QStringLiteral("48213") + QString::fromLatin1(DefaultOperatorID)).toLatin1() + "\r\n";
    Create({QStringLiteral("/ZQP")}, "[Server]\r\nCSMode=S\r\nServerPort=" + QByteArray::number(FreePort()) + "\r\n");
    // The file is put there after Create, so it is ShowStart that reads it.
    folder.write("_$$99_", line);
    station->ShowStart();
    ASSERT_FALSE(station->ExitRequested()) << log();
    EXPECT_TRUE(station->loginTags.isEmpty());
    // The test's ShowLogin would set the same ID, so this check counts only together with the
    // empty loginTags above.
    EXPECT_EQ(CurUserID, QString::fromLatin1(DefaultOperatorID));
    // The file serves one start only. If it stayed, each later start would log the operator in
    // without asking.
    EXPECT_FALSE(QFile::exists(folder.file("_$$99_")));
    EXPECT_TRUE(logText().contains(QStringLiteral("AutoStart 2 ") + QString::fromLatin1(DefaultOperatorID))) << log();
    station->FreeThemUp();
    station.reset();

    // Another station leaves the file alone and asks for the login.
    Create({});
    // The same line as before, so the different outcome comes from the kind of station and not
    // from the file.
    folder.write("_$$99_", line);
    station->ShowStart();
    EXPECT_EQ(station->loginTags, QList<int>{1});
    EXPECT_TRUE(QFile::exists(folder.file("_$$99_")));
}

TEST_F(RoleStart, TheExitRemovesTheTraineeVisitorsOfTheVisitorRoomsOnly)
{
    SKIP_WITHOUT_POSTGRES();
    // This first station only gives access to the database for the settings below. It is freed and
    // a second one created, so that the settings are in place from the beginning of its start.
    Create({QStringLiteral("/ZQP")}, "[Server]\r\nCSMode=S\r\nServerPort=" + QByteArray::number(FreePort()) + "\r\n");
    station->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Cards"), QStringLiteral("VisitorList"), QStringLiteral("1"));
    station->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
    station->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), QString::fromLatin1(DefaultOperatorID));
    station->FreeThemUp();
    station.reset();
    Create({QStringLiteral("/ZQP")}, "[Server]\r\nCSMode=S\r\nServerPort=" + QByteArray::number(FreePort()) + "\r\n");
    // One card for each case: 000001 has both the trainee mark and the visitor-room level, 000002
    // only the mark, 000003 only the level. The removal must ask for both, so a condition dropped
    // from it would take one card too many.
    for (const auto &[card, user2, level] : {std::tuple{"000001", "_Trainee_", "VKRBRooms"}, std::tuple{"000002", "_Trainee_", "Staff"},
                                             std::tuple{"000003", "Sales", "VKRBRooms"}})
        ASSERT_TRUE(station->RunSQL(QStringLiteral("insert into cards (staff_number, card_number, name, user2, access_level) values (:c, :c, 'V', :u, :l)"),
                                    {{"c", QLatin1String(card)}, {"u", QLatin1String(user2)}, {"l", QLatin1String(level)}}, false))
            << log();
    station->ShowStart();
    ASSERT_FALSE(station->ExitRequested()) << log();
    EXPECT_TRUE(station->loginTags.isEmpty()); // the automatic login
    // The cards are inserted before ShowStart and read after ExitScr, so the list below shows what
    // the whole run left of them.
    station->ExitScr();
    EXPECT_TRUE(station->loginTags.isEmpty()) << "no confirming login after an automatic one";
    ASSERT_TRUE(station->CanClose()) << log();
    QStringList left;
    // If the query fails, the list stays empty and the comparison below reports it.
    if (station->RunSQL(QStringLiteral("select card_number from cards order by card_number")))
        for (station->Db().Query1.First(); !station->Db().Query1.Eof(); station->Db().Query1.Next())
            left << station->Db().Query1.Fields(0).AsString().trimmed();
    EXPECT_EQ(left, (QStringList{"000002", "000003"}));
}

} // namespace
