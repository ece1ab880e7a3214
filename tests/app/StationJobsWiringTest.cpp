// The main form's station jobs: the one command queue shared by the link and the poll
// engine, the result list the device windows file to, the online poll answered from the form's
// online lines, the "List of Users" window, and the client end connecting, registering and
// sending a device command to a server on 127.0.0.1.

#include "TestPorts.h"
#include "MainFormTest.h"
#include "net/station/plug/StationLinkPlug.h"
#include "TestSupport.h"
#include "comm/commands/StationScrambler.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/trans/OnlineLines.h"
#include "comm/wire/DeviceScanList.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/StationLinkService.h"
#include "core/TypedServices.h"
#include "net/station/StationLinkProof.h"
#include "net/station/ClientLoginList.h"
#include "net/station/ServerJobs.h"
#include "net/station/StationLinkClient.h"
#include "net/station/StationLinkServer.h"
#include "platform/Compat.h"

#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace station_jobs_wiring_test {

class StationJobsWiring : public MainFormTest {
protected:
    // A loopback port free a moment ago becomes the server port of the settings.
    static bool pickServerPort()
    {
        IniCfg.Server.ServerPort = FreeTestPort();
        return IniCfg.Server.ServerPort != 0;
    }
    void TearDown() override
    {
        MainFormTest::TearDown();
        TokenLogin = savedToken_;
        CurUserID = savedUser_;
    }

private:
    bool savedToken_ = TokenLogin;
    QString savedUser_ = CurUserID;
};

TEST_F(StationJobsWiring, TheQueueTheResultsAndThePollAreOneOnTheForm)
{
    const QByteArray record = QByteArray(1, '\x04') + "DOOR1       " + "0007" + "000123" + "8U" + "127000000001" + "13120000001" + "10.0.0.5\r";
    ASSERT_FALSE(form->Part<TServerJobs>()->Queue.Queue_PutCommand(record));
    QByteArray taken;
    ASSERT_TRUE(bool(form->Comm().Engine().Hooks.Queue_GetCommand));
    EXPECT_TRUE(form->Comm().Engine().Hooks.Queue_GetCommand(taken));
    EXPECT_EQ(taken, record);
    EXPECT_FALSE(form->Comm().Engine().Hooks.Queue_GetCommand(taken));

    // A device window files its progress through the station link.
    EXPECT_TRUE(Service<IStationLink>()->FileJobAnswer(QStringLiteral("127000000001_S_8UUploading")));
    const QByteArray poll = "\x01\r" + QByteArray("DOOR1").rightJustified(12, ' ') + form->Comm().OnlineLines().GetLastRec().toLatin1();
    const QByteArray reply = form->Part<TStationLinkServer>()->ReplyToClientQuery(poll, TStationClient{QStringLiteral("127.0.0.1"), {}});
    EXPECT_EQ(reply, QByteArray("\x06" "000000" "_&8UUploading\r"));

    // Not connected to a server: the device command says so.
    EXPECT_FALSE(Service<IStationLink>()->SendToServer(QStringLiteral("J1"), QStringLiteral("XX")));
}

// A station's "$A" on a server whose periodic card import is off (interval 0): the form's
// command queue hands it to the card import, which answers at its next tick, and the answer
// reaches the station's poll. The request is laid out in characters of the link's UTF-8: a
// device tag in another script takes more bytes than characters, and the answer still names
// the station's address and request, not the bytes where they would lie in a one-byte text.
TEST_F(StationJobsWiring, AStoreImportRequestIsAnsweredWithThePeriodicImportOff)
{
    IniCfg.Interface.Code = QStringLiteral("P001");
    IniCfg.Interface.InFolder = folder.file("in") + QLatin1Char('/');
    CardImportInterval = 0;
    struct TRequestCase {
        const char *Name;
        QString Tag;
    } const cases[] = {
        {"the station's own tag", QStringLiteral("_MISC_")},
        {"a tag in another script", QStringLiteral("Вход-Север")},
    };
    for (const TRequestCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray record = QByteArray(1, '\x04') + c.Tag.leftJustified(12, QLatin1Char(' ')).toUtf8() + "0001" + "      " + "$A" +
                                  "127000000001" + "13120000009" + "\r";
        ASSERT_FALSE(form->Part<TServerJobs>()->Queue.Queue_PutCommand(record));
        ASSERT_TRUE(bool(form->Comm().Engine().Hooks.Queue_ExecNext));
        QByteArray peeked;
        ASSERT_TRUE(form->Comm().Engine().Hooks.Queue_PeekCommand(peeked));
        EXPECT_EQ(peeked, record);
        EXPECT_TRUE(form->Comm().Engine().Hooks.Queue_ExecNext());
        EXPECT_EQ(form->Part<TServerJobs>()->Queue.Count(), 0);
        EXPECT_EQ(form->Part<TServerJobs>()->StoreImports(), QList<QByteArray>{record});
        const QByteArray poll = "\x01\r" + QByteArray("DOOR1").rightJustified(12, ' ') + form->Comm().OnlineLines().GetLastRec().toLatin1();
        QByteArray reply;
        EXPECT_TRUE(PumpUntil([&] {
            reply = form->Part<TStationLinkServer>()->ReplyToClientQuery(poll, TStationClient{QStringLiteral("127.0.0.1"), {}});
            return reply.contains("_*");
        }, 10000)) << reply.constData();
        EXPECT_EQ(reply, QByteArray("\x06" "000000" "_*13120000009N$A127000000001\r"));
        EXPECT_TRUE(form->Part<TServerJobs>()->StoreImports().isEmpty());
    }
}

TEST_F(StationJobsWiring, TheListOfUsersShowsTheLoggedInStations)
{
    NetEdition = true;
    StationRole = QStringLiteral("S");
    IniCfg.Server.TokenMode = 0;
    form->Part<TClientLoginList>()->LoginUpdate(QLatin1Char('N'), Format(QStringLiteral("%12s%15s%15s"), QStringLiteral("ALICE"), QStringLiteral("DESK1"),
                                                            QStringLiteral("10.0.0.1")));
    Service<IStationLink>()->ShowLoginList();
    QWidget *window = form->Part<TStationLinkPlug>()->LoginForm;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("List of Users"));
    auto *memo = window->findChild<QPlainTextEdit *>();
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->toPlainText().startsWith(QStringLiteral("1. ALICE")));
    // A change of the list reaches the open window.
    form->Part<TClientLoginList>()->LoginCheck(QLatin1Char('D'), QStringLiteral("10.0.0.1"));
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    window->close();
}

TEST_F(StationJobsWiring, TheClientConnectsRegistersAndSendsADeviceCommand)
{
    DebugLevel = 100;
    TokenLogin = true;
    IniCfg.Server.ListenAddress = QStringLiteral("127.0.0.1");
    IniCfg.Options.RedirectServer = QStringLiteral("127.0.0.1");
    // Token mode 1 refuses stations outside the list: a client on the server's own computer
    // is known by the loopback address its link comes from, and is served.
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        IniCfg.Server.TokenMode = mode;
        ASSERT_TRUE(pickServerPort());
        TStationLinkServer server;
        // The installation's server: it reads the link key from the database its stations share.
        server.SetLinkKey(StationLinkKey(form->Db()));
        TClientLoginList logins;
        server.SetLogins(&logins);
        ASSERT_TRUE(server.Listen());

        form->Part<TStationLinkPlug>()->ConnectToServer();
        ASSERT_TRUE(PumpUntil([this] { return form->Part<TStationLinkClient>()->IsConnected(); }));
        CurUserID = QStringLiteral("ALICE");
        form->Part<TStationLinkPlug>()->TellServerWhoAMI(QStringLiteral("I"));
        ASSERT_TRUE(PumpUntil([&] { return logins.Entries().size() == 1 && !form->Part<TStationLinkClient>()->RegistrationAwaited(); }));
        EXPECT_TRUE(logins.Entries().first().contains(QStringLiteral("ALICE")));
        EXPECT_TRUE(logins.FromExistingIPs(QStringLiteral("127.0.0.1")));

        // The request the dialogs send reaches the server.
        const int before = server.RequestsServed();
        Service<IStationLink>()->SendToServer(QStringLiteral("SX"), QStringLiteral("XX"));
        EXPECT_GT(server.RequestsServed(), before);
        EXPECT_FALSE(logHas(folder, QStringLiteral("EM.Sock.R.Reject")));

        form->Part<TStationLinkPlug>()->TellServerWhoAMI(QStringLiteral("O"));
        EXPECT_TRUE(PumpUntil([&] { return logins.Entries().isEmpty() && !form->Part<TStationLinkClient>()->RegistrationAwaited(); }));
        form->Part<TStationLinkClient>()->Close();
    }
}

// A server that accepts the client station's link and answers its registration late: the
// main window's call returns at once, the station's timers keep their turns while the
// answer is awaited, and the answer ends the wait; one that never answers is given up.
TEST_F(StationJobsWiring, TheClientStationServesWhileItsRegistrationIsAnsweredLate)
{
    DebugLevel = 100;
    TokenLogin = true;
    IniCfg.Options.RedirectServer = QStringLiteral("127.0.0.1");
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    IniCfg.Server.ServerPort = server.serverPort();
    QTcpSocket *peer = nullptr;
    QByteArray received;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [&] { received += peer->readAll(); });
    });
    const auto registrations = [&] {
        int n = 0;
        for (const QByteArray &piece : received.split('\r'))
            if (SP_Decrypt(piece).mid(3, 2) == "UT") ++n;
        return n;
    };

    form->Part<TStationLinkPlug>()->ConnectToServer();
    ASSERT_TRUE(PumpUntil([&] { return form->Part<TStationLinkClient>()->IsConnected() && peer; }));
    QTimer other;
    int turns = 0;
    QObject::connect(&other, &QTimer::timeout, [&] {
        if (form->Part<TStationLinkClient>()->RegistrationAwaited()) ++turns;
    });
    other.start(5);
    form->Part<TStationLinkClient>()->RegistrationWaitMs = 60000;
    CurUserID = QStringLiteral("ALICE");
    form->Part<TStationLinkPlug>()->TellServerWhoAMI(QStringLiteral("I"));
    EXPECT_TRUE(form->Part<TStationLinkClient>()->RegistrationAwaited());
    // The stand-in server proves nothing: the registration goes out once the proof's
    // second is over, and is answered a moment later.
    ASSERT_TRUE(PumpUntil([&] { return registrations() == 1; }, 30000));
    QTimer::singleShot(500, peer, [&] {
        peer->write(SP_Encrypt("\x06" "00UT\r"));
        peer->flush();
    });
    ASSERT_TRUE(PumpUntil([&] { return !form->Part<TStationLinkClient>()->RegistrationAwaited(); }, 30000));
    EXPECT_TRUE(logHas(folder, QStringLiteral("Token: Registered.")));
    EXPECT_GT(turns, 5);

    form->Part<TStationLinkClient>()->RegistrationWaitMs = 300;
    form->Part<TStationLinkPlug>()->TellServerWhoAMI(QStringLiteral("O"));
    ASSERT_TRUE(PumpUntil([&] { return !form->Part<TStationLinkClient>()->RegistrationAwaited(); }, 30000));
    EXPECT_TRUE(logHas(folder, QStringLiteral("Token: no answer")));
    form->Part<TStationLinkClient>()->Close();
}

// The result of a client's card import ("$A") comes back on the client's poll of a real
// server on 127.0.0.1: the box says how it went, the command list row takes the result and
// the log says so.
TEST_F(StationJobsWiring, TheClientShowsTheOutcomeOfItsCardImport)
{
    DebugLevel = 100;
    IniCfg.Server.ListenAddress = QStringLiteral("127.0.0.1");
    IniCfg.Options.RedirectServer = QStringLiteral("127.0.0.1");
    IniCfg.Server.TokenMode = 0;
    const struct {
        bool ok;
        const char *box;
        const char *status;
    } cases[] = {{true, "Cards Imported!", "Done"}, {false, "No File Found!", "Failed"}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.box);
        const QString id = QStringLiteral("1312000000") + QString::number(++n);
        ASSERT_TRUE(pickServerPort());
        TStationLinkServer server;
        // The installation's server: it reads the link key from the database its stations share.
        server.SetLinkKey(StationLinkKey(form->Db()));
        TServerJobs jobs;
        server.Hooks.OnlinePollRequest = [&jobs](const QByteArray &r, const TStationClient &cl) { return jobs.OnlinePollRequest(r, cl); };
        // The server lists the client's readers, each with its version.
        TDeviceScanList serverScan;
        const TDeviceScanList &own = form->Comm().CommDrv1().ScanList();
        for (int slot = 1; slot <= own.GetCount(); ++slot) {
            const QString name = own.NameOf(slot);
            serverScan.AddDevice(name, own.GetControllerType(name), own.AddressOf(slot), own.UnitOf(slot), 0, QString(), QString(), QString(), QString());
            serverScan.SetVersion(name, QStringLiteral("V1"));
        }
        server.ScanList = &serverScan;
        ASSERT_TRUE(server.Listen());
        ASSERT_TRUE(jobs.Done.Queue_PutDone(TDoneList::ResultEntry(QStringLiteral("127000000001"), id, c.ok, QStringLiteral("$A"))));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into CmdList(Q_SeqNo,Q_Device,Q_Command,Q_Status,Q_Data,Q_From) values('") + id +
                                     QStringLiteral("','_MISC_','Manually import card','Queued','','127000000001')"),
                                 {}, false));

        form->Part<TStationLinkPlug>()->ConnectToServer();
        ASSERT_TRUE(PumpUntil([this] { return form->Part<TStationLinkClient>()->IsConnected(); }));
        Shown.clear();
        form->Comm().Engine().CurrentReader.Name = QStringLiteral("DOOR1");
        ASSERT_TRUE(bool(form->Comm().Engine().Hooks.ClientPoll));
        ASSERT_TRUE(PumpUntil([&] {
            form->Comm().Engine().Hooks.ClientPoll();
            return Shown.contains(QString::fromLatin1(c.box));
        }, 20000)) << Shown.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(cell(QStringLiteral("select Q_Status from CmdList where Q_SeqNo='") + id + QStringLiteral("'")), QString::fromLatin1(c.status));
        EXPECT_TRUE(logHas(folder, QStringLiteral("Q.Done: Status=") + QString::fromLatin1(c.status)));
        form->Part<TStationLinkClient>()->Close();
    }
}

} // namespace station_jobs_wiring_test
