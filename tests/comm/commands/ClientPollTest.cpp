// A networked client's poll of the server against a scripted server on 127.0.0.1 that
// answers each request with the next reply of its script: online lines, the queueing and
// the result of a forwarded job, the version query, the reconnect countdown, the device
// status and the end of the login.

#include "StationDbTest.h"
#include "comm/commands/ClientPoll.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/WireProtocol.h"
#include "core/Conversions.h"
#include "core/IniSettings.h"
#include "platform/Compat.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// The server end: every read is one request; the next scripted reply (with its CR) goes back.
class ScriptedServer {
public:
    // Listens as soon as it is built. Each read takes one reply off the front of the script; with
    // an empty script the request is still recorded but stays unanswered, which is how the tests
    // play a silent server.
    ScriptedServer()
    {
        // Port 0 lets the system pick a free port, so runs side by side do not collide. The client
        // end has to ask serverPort() for it.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket *s = server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                // Recorded before the script is looked at, so that a request without an answer
                // counts too: the resend test compares two requests of which the first got
                // nothing.
                requests << s->readAll();
                // The CR is added here, so scripts leave it out. Without it the client's buffer
                // would never find the end of a reply.
                if (!replies.isEmpty()) s->write(replies.takeFirst() + '\r');
            });
        });
    }
    QTcpServer server;
    QList<QByteArray> replies;
    QList<QByteArray> requests;
};

// An answer as the client expects it: the byte 06, six characters of device status, then the
// payload. With an empty payload it is exactly seven characters long, the plain status reply.
QByteArray Ack(const QByteArray &payload, const QByteArray &status = "000000") { return QByteArray(1, '\x06') + status + payload; }

class ClientPollTest : public StationDbTest {
protected:
    void SetUp() override
    {
        StationDbTest::SetUp();
        // A skip or a fatal failure in the base class returns only from its own SetUp, so it has
        // to be asked for here before the database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // Client and server sockets live on this one thread, so a wait has to keep events running
        // or no reply could arrive. The cap of 5 ms keeps the tests short.
        engine.Hooks.Sleep = [](int ms) { PumpFor(qMin(ms, 5)); };
        drv.ScanList().AddDevice(QStringLiteral("DOOR1"), QStringLiteral("OV4500"), QString(), 1, 0, QString(), QString(),
                                 QString(), QString());
        engine.CurrentReader.Name = QStringLiteral("DOOR1");
        // Enough waiting for a reply over loopback. The resend test lowers it to 20 for the run
        // that gets no answer.
        poll.ReplyWaits = 200;
        auto &h = poll.Hooks;
        h.LinkConnected = [this] { return link.state() == QAbstractSocket::ConnectedState; };
        // connectToHost only starts the connection; it is established later, while events are
        // pumped. The counter tells how often the poll has tried.
        h.OpenLink = [this] {
            ++opens;
            link.connectToHost(QHostAddress::LocalHost, server.server.serverPort());
        };
        // The stand-in server reads the requests unscrambled.
        h.LinkSend = [this](const QByteArray &b) { link.write(SP_Decrypt(b)); };
        // Takes the record out of the queue for good. The poll must therefore keep a job it could
        // not deliver, and queue.size() shows how many jobs it has not yet asked for.
        h.Queue_GetCommand = [this](QByteArray &r) {
            if (queue.isEmpty()) return false;
            r = queue.takeFirst();
            return true;
        };
        poll.Online = &online;
        h.QVRefreshAlarm = [this](const QString &d, const QString &c) { alarms << d + QLatin1Char(':') + c; };
        h.SetInputAlarm = [this](const QString &d, quint8 s) { inputs << d + QLatin1Char(':') + QString::number(s); };
        h.InfoBox = [this](const QString &t) { boxes << t; };
        h.DisableAllMenus = [this] { menusOff = true; };
        h.SetupMenuEnabled = [] { return true; };
        h.ForcedClose = [this] { closed = true; };
        // TCP may deliver a reply in pieces, so they are collected up to the CR and handed over
        // with it. Clearing the whole buffer fits a server that sends one reply per request.
        QObject::connect(&link, &QTcpSocket::readyRead, &link, [this] {
            buffer += link.readAll();
            const qsizetype cr = buffer.indexOf('\r');
            if (cr >= 0) {
                poll.OnReply(buffer.left(cr + 1));
                buffer.clear();
            }
        });
        // The job rows are compared as a whole table, so rows left by an earlier test would break
        // the comparison.
        run(QStringLiteral("delete from CmdList"));
    }
    // For tests that need the link up before their first run, so that this run sends a request
    // instead of trying to connect. The ASSERT leaves only this helper, not the calling test.
    void connectLink()
    {
        link.connectToHost(QHostAddress::LocalHost, server.server.serverPort());
        ASSERT_TRUE(PumpUntil([this] { return link.state() == QAbstractSocket::ConnectedState; }));
    }
    // A job of the command queue: device, unit, card field, code, origin, request number.
    static QByteArray Job(const QByteArray &code, const QByteArray &number)
    {
        // Field widths are 1, 12, 4, 6, 2, 12 and 11 characters, so the origin starts at offset 25
        // and the request number at 37. The number must have 11 digits for the result to match it.
        return QByteArray(1, '\x04') + "DOOR1       " + "0001" + "000123" + code + "192168001010" + number + "DATA\r";
    }

    // The order matters: the engine is built on drv and the poll on the engine, and members are
    // constructed in the order of their declaration.
    TWireProtocol drv;
    TCommEngine engine{drv};
    TClientPoll poll{engine, &db};
    ScriptedServer server;
    QTcpSocket link;
    QByteArray buffer;
    QList<QByteArray> queue;
    TOnlineLines online;
    QStringList alarms, inputs, boxes;
    int opens = 0;
    bool menusOff = false, closed = false;
};

// Follows one job through three runs: the first sends it, the second is an online poll while the
// job is held at the server, the third brings its result.
TEST_P(ClientPollTest, OnlineRecordsAreShownAndTheForwardedJobEndsDone)
{
    // With a version already known the poll does not ask for it, a query that would use up the
    // first scripted reply.
    drv.ScanList().SetVersion(QStringLiteral("DOOR1"), QStringLiteral("V1"));
    connectLink();
    queue << Job("8U", "12100000001");
    // One reply for each run, in order: the job is accepted, three online records arrive, then the
    // result. In the result, Y after the number means done and N failed.
    server.replies << Ack("_#OK")
                   << Ack("DOOR1,31/01/2024,08:00,S1,000123,ANN,Access,0,1;"
                          "DOOR1,31/01/2024,08:01,S2,000124,BOB,Access,0,2;"
                          "DOOR2,31/01/2024,08:02,,,,Alarm,A,3;")
                   << Ack("_*12100000001Y8U192168001010");
    poll.Run();
    EXPECT_TRUE(server.requests.last().startsWith('\x04'));
    EXPECT_TRUE(poll.QueuedCmdInFlight());
    // The row is written once the server has accepted the job. Code 8U appears as its readable
    // name, and the card field of the job becomes Q_Data.
    EXPECT_EQ(rows(QStringLiteral("select Q_SeqNo, Q_Device, Q_Command, Q_Status, Q_Data, Q_From from CmdList")),
              QStringList{QStringLiteral("12100000001|DOOR1|Download All|Queued|000123|192168001010")});

    poll.Run();
    // Byte 01 marks an online poll where a job starts with 04. The device name is right-aligned in
    // 12 characters, here seven blanks and DOOR1.
    EXPECT_TRUE(server.requests.last().startsWith(QByteArray("\x01\r       DOOR1")));
    ASSERT_EQ(online.LineCount, 3);
    // Lines count from 1 and columns from 0: in the second record field 0 is DOOR1, field 4 the
    // card 000124 and field 5 BOB.
    EXPECT_EQ(online.Cell(2, 5), QStringLiteral("BOB"));
    EXPECT_EQ(online.Cell(3, 7), QStringLiteral("A"));
    // Only the Alarm record reaches the input alarm hook; the two Access records leave it alone.
    EXPECT_EQ(inputs, QStringList{QStringLiteral("DOOR2:1")});

    poll.Run();
    EXPECT_EQ(rows(QStringLiteral("select Q_Status from CmdList")), QStringList{QStringLiteral("Done")});
    EXPECT_FALSE(poll.QueuedCmdInFlight());
    EXPECT_TRUE(log().contains(QStringLiteral("Q.Done: Status=Done")));
    // The next poll asks with the newest shown line as its key.
    EXPECT_TRUE(server.requests.last().endsWith("       DOOR231/01/202408:02      A3"));
}

TEST_P(ClientPollTest, UnansweredJobGoesAgainAndNoSecondJobOvertakesIt)
{
    drv.ScanList().SetVersion(QStringLiteral("DOOR1"), QStringLiteral("V1"));
    connectLink();
    // No reply will come in the first run, so the wait is cut short.
    poll.ReplyWaits = 20;
    queue << Job("8U", "12100000001") << Job("8N", "12100000002");
    poll.Run(); // no reply scripted
    EXPECT_TRUE(log().contains(QStringLiteral("Retry send F8..")));
    // For the next three runs: the repeated job is accepted, an online poll finds nothing new, and
    // the result reports a failure.
    server.replies << Ack("_#OK") << Ack("") << Ack("_*12100000001N8U192168001010");
    poll.ReplyWaits = 200;
    poll.Run();
    ASSERT_EQ(server.requests.size(), 2);
    // The repeat has to be identical byte for byte, including the request number, since that
    // number ties the later result to the job.
    EXPECT_EQ(server.requests[0], server.requests[1]);
    EXPECT_EQ(queue.size(), 1); // the second job is still queued
    poll.Run();                 // confirmed: an online poll, not the job again
    EXPECT_TRUE(server.requests.last().startsWith('\x01'));
    poll.Run();
    EXPECT_EQ(rows(QStringLiteral("select Q_Status from CmdList")), QStringList{QStringLiteral("Failed")});
    // A failed result ends the job as well, so the slot is free and the second job goes out in the
    // next run.
    server.replies << Ack("_#OK");
    poll.Run();
    EXPECT_TRUE(server.requests.last().contains("12100000002"));
    EXPECT_TRUE(queue.isEmpty());
}

TEST_P(ClientPollTest, VersionIsAskedOnceAndTheStatusOfASevenCharacterReplyIsKept)
{
    connectLink();
    // A known status that differs from the one in the reply, so that the change to 0A0000 can be
    // seen in the list and in the alarm hook.
    drv.ScanList().SetDoorStatus(QStringLiteral("DOOR1"), QStringLiteral("000000"));
    // The version text is padded with blanks, which are trimmed before it is stored. The second
    // reply answers the online poll that follows within the same run.
    server.replies << QByteArray("\x06" "OV4500 V2.10   ") << Ack("", "0A0000");
    poll.Run();
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[0], QByteArray("\x02" "0000       DOOR1VN\r"));
    EXPECT_EQ(drv.ScanList().GetVersion(QStringLiteral("DOOR1")), QStringLiteral("OV4500 V2.10"));
    QString status;
    drv.ScanList().GetDoorStatus(QStringLiteral("DOOR1"), status);
    EXPECT_EQ(status, QStringLiteral("0A0000"));
    EXPECT_EQ(alarms, QStringList{QStringLiteral("DOOR1:0A0000")});
    server.replies << Ack("");
    poll.Run();
    EXPECT_EQ(server.requests.size(), 3); // no second version query
}

// A server that cannot be reached is tried again every 400 runs, and once it has failed a
// few times in a row, only after a pause that doubles from one second however many runs
// pass meanwhile.
TEST_P(ClientPollTest, UnreachableServerIsTriedAgainEvery400RunsThenAfterAGrowingPause)
{
    server.server.close();
    // Only counts: the link is never opened, so each try fails.
    poll.Hooks.OpenLink = [this] { ++opens; };
    // No time is spent waiting for a connection that cannot come; over a thousand runs stay quick.
    poll.ConnectWaitMs = 0;
    // Tries are 401 runs apart, so a fourth would be due in run 1204. Going on to 1205 shows that
    // the pause holds it back.
    for (int i = 0; i < 1205; ++i) poll.Run();
    EXPECT_EQ(opens, 3); // runs 1, 402 and 803; the third failure starts the pause
    EXPECT_TRUE(log().contains(QStringLiteral("Reconnecting Client sock ...")));
    EXPECT_TRUE(poll.ServerHeld());
    // Its lines are few: the failure of each try is told once in a while.
    EXPECT_TRUE(log().contains(QStringLiteral("The server: not connected, 1 times in a row; asked again at once"))) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("The server waits out its pause: asked again in 1 s"))) << log().toStdString();
    for (int i = 0; i < 1000; ++i) poll.Run();
    EXPECT_EQ(opens, 3) << "tried again within its pause";
    // Its pause over, it is tried at the end of the 400 runs from the last try.
    ASSERT_TRUE(PumpUntil([this] { return !poll.ServerHeld(); }, 5000));
    // 401 runs are enough to reach the next try wherever the count of runs stands.
    for (int i = 0; i < 401; ++i) poll.Run();
    EXPECT_EQ(opens, 4);
    EXPECT_TRUE(poll.ServerHeld()); // two seconds now
    // Longer than the first pause of one second, shorter than the second of two, so the server
    // must still be held.
    PumpFor(1200);
    poll.Run();
    EXPECT_EQ(opens, 4);
    ASSERT_TRUE(PumpUntil([this] { return !poll.ServerHeld(); }, 5000));
    for (int i = 0; i < 401; ++i) poll.Run();
    EXPECT_EQ(opens, 5);
}

TEST_P(ClientPollTest, EndOfLoginClosesTheStationAndDisablesTheMenus)
{
    drv.ScanList().SetVersion(QStringLiteral("DOOR1"), QStringLiteral("V1"));
    connectLink();
    // Starts with 01 instead of the usual 06. The single reply must cause the message, the
    // disabled menus, the forced close and the log line.
    server.replies << QByteArray("\x01" "_XMENU_");
    poll.Run();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(menusOff);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Session Invalid - terminate now.")});
    EXPECT_TRUE(log().contains(QStringLiteral("Login replaced/expired - forced logout")));
}

// The server's list of logged-in stations names their operators and computers in any
// script: the list is UTF-8 laid out in characters.
TEST_P(ClientPollTest, TheListOfLoggedInStationsReadsNamesInAnyScript)
{
    drv.ScanList().SetVersion(QStringLiteral("DOOR1"), QStringLiteral("V1"));
    // TokenLogin is global and outlives the test, so its value is put back before the results are
    // checked.
    const bool savedToken = TokenLogin;
    TokenLogin = true;
    QStringList shown;
    poll.Hooks.ShowUserList = [&](const QStringList &l) { shown = l; };
    // A count of two, then 43 characters for each entry: N, 12 for the operator, 15 for the
    // computer and 15 blanks. The first name fills its 12 characters with 18 bytes, three for each
    // sign plus nine blanks, so cutting by bytes would shift all that follows.
    const QString entries = QStringLiteral("02") + QStringLiteral("N") + QStringLiteral("张伟明").leftJustified(12) + QStringLiteral("前台电脑").leftJustified(15) +
                            QString(15, QLatin1Char(' ')) + QStringLiteral("N") + QStringLiteral("José").leftJustified(12) +
                            QStringLiteral("PC-Süd").leftJustified(15) + QString(15, QLatin1Char(' '));
    connectLink();
    server.replies << Ack("_@" + LinkBytes(entries));
    poll.Run();
    TokenLogin = savedToken;
    EXPECT_EQ(shown, (QStringList{QStringLiteral("1. ") + Format(QStringLiteral("%-12s  %-12s"), QStringLiteral("张伟明"), QStringLiteral("前台电脑")),
                                  QStringLiteral("2. ") + Format(QStringLiteral("%-12s  %-12s"), QStringLiteral("José"), QStringLiteral("PC-Süd"))}));
}

// Calls TransferOnline directly, so neither link nor server is involved. A record needs nine
// fields; the second and third agree in their first nine and give one line between them.
TEST_P(ClientPollTest, TransferOnlineSkipsShortRecordsAndKnownLines)
{
    const QByteArray r = Ack("DOOR1,31/01/2024,08:00,S1,000123,ANN,Access,0;"           // 8 fields
                             "DOOR1,31/01/2024,08:01,S2,000124,BOB,Access,9,2,x,y,z;"   // 12 fields: a stray separator
                             "DOOR1,31/01/2024,08:01,S2,000124,BOB,Access,9,2;");       // the same line again
    QStringList interchange;
    poll.Hooks.WriteInterchange = [&](const QString &t) { interchange << t; };
    EXPECT_EQ(poll.TransferOnline(r), 1);
    ASSERT_EQ(online.LineCount, 1);
    EXPECT_EQ(online.Cell(1, 8), QStringLiteral("2"));
    // One record for the one new line: the card number, six blanks and the date turned from
    // 31/01/2024 to year first.
    EXPECT_EQ(interchange, QStringList{QStringLiteral("TPA000124      20240131")});
    EXPECT_TRUE(log().contains(QStringLiteral("TfrOnline: not enough fields at ")));
    EXPECT_TRUE(log().contains(QStringLiteral("TfrOnline: fields out of place at ")));
}

TEST_P(ClientPollTest, JobProgressLinesGoToTheirWindows)
{
    QStringList lines, removed, install;
    poll.Hooks.StatusWindowLine = [&](const QString &l) { lines << l; };
    poll.Hooks.DeleteCardHolder = [&](const QString &staff, const QString &card) { removed << staff + QLatin1Char('/') + card; };
    poll.Hooks.CardInstallFields = [&](const QString &a, const QString &b) { install << a + QLatin1Char('|') + b; };
    drv.ScanList().SetVersion(QStringLiteral("DOOR1"), QStringLiteral("V1"));
    connectLink();
    // Four kinds of progress text, one for each run: a status line, the end at 100, a removed card
    // holder and an install percentage with its card.
    server.replies << Ack("_&$CSInstalling") << Ack("_&$CR100") << Ack("_&#CD....E000777STAFF7      ")
                   << Ack("_&_CR 45000999");
    for (int i = 0; i < 4; ++i) poll.Run();
    // Three lines from four replies: the percentage goes to the install fields and leaves the
    // status window alone.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("> Installing"), QStringLiteral("> Done."),
                                  QStringLiteral("> 000777 removed successfully")}));
    EXPECT_EQ(removed, QStringList{QStringLiteral("STAFF7/000777")});
    // The reply carries the percentage in three characters, blank-padded, followed directly by the
    // card: " 45" and "000999".
    EXPECT_EQ(install, QStringList{QStringLiteral("45 % Processed.|000999")});
}

TEST(ScanReselection, ServerGetsScanOffRebuildAndScanOnInThatOrder)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [&received, s] { received += s->readAll(); });
    });
    QTcpSocket link;
    link.connectToHost(QHostAddress::LocalHost, server.serverPort());
    // Can block without running events, because the system completes a connection to a listening
    // port before the server object picks it up.
    ASSERT_TRUE(link.waitForConnected(3000));
    QList<int> pauses;
    SendScanReselection([&](const QByteArray &b) { link.write(b); }, [&](int ms) { pauses << ms; });
    // Counts CRs in the scrambled bytes, so it relies on the scrambling keeping the closing CR and
    // producing no other.
    ASSERT_TRUE(PumpUntil([&] { return received.count('\r') == 3; }));
    // Each request is scrambled on its own.
    EXPECT_EQ(received, SP_Encrypt("\x02" "00SX\r") + SP_Encrypt("\x02" "00RR\r") + SP_Encrypt("\x02" "00SY\r"));
    EXPECT_EQ(pauses, (QList<int>{5, 3}));
}

// Runs each test of the fixture once for each kind of database, the one defined below included,
// since the suite is expanded only when the tests are registered at start.
INSTANTIATE_TEST_SUITE_P(Kinds, ClientPollTest, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const auto &info) { return info.param == DbKind::Local ? std::string("Local") : std::string("Server"); });

} // namespace

// Results are matched by request number. Were any result taken for the job in flight, the repeated
// one of job 7 would mark job 8 done and let job 9 go too early.
TEST_P(ClientPollTest, LateResultOfAnEarlierJobLeavesTheJobInFlight)
{
    drv.ScanList().SetVersion(QStringLiteral("DOOR1"), QStringLiteral("V1"));
    connectLink();
    // Jobs 8 and 9 share the code 8N, so only their numbers tell them apart.
    queue << Job("8U", "00000000007") << Job("8N", "00000000008") << Job("8N", "00000000009");
    server.replies << Ack("_#OK") << Ack("_*00000000007Y8U192168001010");
    poll.Run();
    poll.Run();
    EXPECT_FALSE(poll.QueuedCmdInFlight());
    // Job 8 goes and is queued; then the result of job 7 comes once more.
    server.replies << Ack("_#OK") << Ack("_*00000000007Y8U192168001010");
    // This run sends job 8 and gets it accepted; the next is an online poll, and its answer is the
    // repeated result of job 7.
    poll.Run();
    poll.Run();
    EXPECT_TRUE(poll.QueuedCmdInFlight());
    EXPECT_TRUE(log().contains(QStringLiteral("Q.Done: result of job 00000000007, job 00000000008 stays in flight")));
    server.replies << Ack("");
    poll.Run(); // job 8 is still at the server: an online poll, job 9 stays queued
    EXPECT_TRUE(server.requests.last().startsWith('\x01'));
    EXPECT_EQ(queue.size(), 1);
    EXPECT_EQ(rows(QStringLiteral("select Q_SeqNo, Q_Status from CmdList order by Q_SeqNo")),
              (QStringList{QStringLiteral("00000000007|Done"), QStringLiteral("00000000008|Queued")}));
    // Now the number matches, so job 8 ends, as failed because of the N, while the row of job 7
    // stays as it was.
    server.replies << Ack("_*00000000008N8N192168001010");
    poll.Run();
    EXPECT_FALSE(poll.QueuedCmdInFlight());
    EXPECT_EQ(rows(QStringLiteral("select Q_SeqNo, Q_Status from CmdList order by Q_SeqNo")),
              (QStringList{QStringLiteral("00000000007|Done"), QStringLiteral("00000000008|Failed")}));
}
