// The station link obeys only peers that proved they belong to this installation: a stranger
// that knows the link's scrambler gets no door opened, no polling switched and no online
// lines; a client station of the installation proves itself as it connects and is served.
#include "KindDb.h"
#include "StationLinkTestSupport.h"

#include "net/station/ClientLoginList.h"
#include "net/station/StationLinkClient.h"
#include "net/station/StationLinkProof.h"
#include "core/IniSettings.h"
#include "core/StationDb.h"
#include "platform/Compat.h"

#include <QCoreApplication>
#include <utility>

namespace {

class StationLinkProof : public StationLinkFixture {
protected:
    void startNetworked()
    {
        // A networked server listens on every address of the computer.
        IniCfg.Server.ListenAddress.clear();
        // The doors a stranger would open are on the line, so a request let through would reach them.
        ASSERT_NO_FATAL_FAILURE(readers({"E2E-DL-1", "D1"}));
        start();
        server->Hooks.OnlinePollRequest = [this](const QByteArray &, const TStationClient &) {
            ++polls;
            return QByteArray("\x06" "000000DOOR1,13/12/2026,08:00,,000101,Ann,In,A,1;\r");
        };
        server->Hooks.QueuedCommandRecord = [this](const QByteArray &, const TStationClient &) {
            ++records;
            return QByteArray("\x06" "000000_#OK\r");
        };
    }
    // The requests a stranger tries, and whether each leaves a reply.
    void tryEverything(LinkClient &c, const char *who)
    {
        ScanningOn = true;
        c.sendPlain(DeviceRequest("E2E-DL-1", "PR"));
        EXPECT_EQ(c.reply(), "\x06" "    E2E-DL-1XX\r") << who;
        c.sendPlain(DeviceRequest("_*ALL*_", "AC", "123456"));
        EXPECT_EQ(c.reply(), "\x06" "     _*ALL*_XX\r") << who;
        // Requests without a reply of their own: the version request after them shows they
        // were read. An online poll is a frame up to the end of its read: it goes alone.
        int before = server->RequestsServed();
        c.sendPlain(QByteArray("\x01\r") + "    E2E-DL-1");
        ASSERT_TRUE(served(before + 1)) << who;
        c.sendPlain(ServiceRequest("SX"));
        c.sendPlain("\x04" "00" "          D1PR\r");
        c.sendPlain(DeviceRequest("D1", "VN"));
        EXPECT_EQ(c.reply(), "\x06" "          D1XX\r") << who;
        EXPECT_TRUE(ScanningOn) << who;
        ScanningOn = false;
        c.sendPlain(ServiceRequest("SY"));
        c.sendPlain(DeviceRequest("D1", "VN"));
        EXPECT_EQ(c.reply(), "\x06" "          D1XX\r") << who;
        EXPECT_FALSE(ScanningOn) << who;
        EXPECT_TRUE(line->received().isEmpty()) << who << ": " << line->received().join(';').toStdString();
        EXPECT_EQ(polls + records, 0) << who;
    }
    int polls = 0, records = 0;
};

} // namespace

TEST_F(StationLinkProof, AStrangerIsRefusedEveryCommandPollingSwitchAndOnlineLine)
{
    startNetworked();
    LinkClient stranger(server->Port(), QStringLiteral("127.0.0.2"), false);
    ASSERT_TRUE(stranger.connected());
    tryEverything(stranger, "stranger");
    EXPECT_TRUE(logHas(folder, QStringLiteral("127.0.0.2 has not proved it belongs to this installation")));

    // A registration carries no credential: with the server keeping logins it opens nothing.
    TokenLogin = true;
    IniCfg.Server.TokenMode = 1;
    TClientLoginList logins;
    server->SetLogins(&logins);
    LinkClient registered(server->Port(), QStringLiteral("127.0.0.3"), false);
    registered.sendPlain(TStationLinkClient::Registration(true, QStringLiteral("OPR1"), QStringLiteral("DESK"), QStringLiteral("127.0.0.3")));
    registered.sendPlain(DeviceRequest("D1", "VN"));
    EXPECT_EQ(registered.reply(), "\x06" "          D1XX\r");
    tryEverything(registered, "registered stranger");
    server->SetLogins(nullptr);
}

TEST_F(StationLinkProof, AWrongKeyOrAReplayedAnswerIsLoggedAndRefused)
{
    startNetworked();
    LinkClient wrong(server->Port(), QStringLiteral("127.0.0.2"), false);
    EXPECT_FALSE(wrong.prove(QByteArray(64, 'a')));
    EXPECT_TRUE(logHas(folder, QStringLiteral("127.0.0.2 failed to prove it belongs to this installation")));
    EXPECT_TRUE(memo.filter(QStringLiteral("failed to prove")).size() == 1) << memo.join('\n').toStdString();
    tryEverything(wrong, "wrong key");

    // An answer seen on the wire proves nothing on another connection, nor twice on its own.
    LinkClient watched(server->Port(), QStringLiteral("127.0.0.4"), false);
    watched.sendPlain(StationProofAsk());
    const QByteArray challenge = ChallengeOfProofReply(watched.reply());
    ASSERT_EQ(challenge.size(), 32);
    const QByteArray answer = StationLinkAnswer(TestLinkKey, challenge);
    LinkClient replayer(server->Port(), QStringLiteral("127.0.0.5"), false);
    replayer.sendPlain(StationProofAsk());
    EXPECT_NE(ChallengeOfProofReply(replayer.reply()), challenge);
    replayer.sendPlain(StationProofAnswer(answer));
    EXPECT_EQ(replayer.reply(), StationProofVerdict(false));
    tryEverything(replayer, "replayed answer");
    // An answer without a challenge given is wrong too.
    LinkClient unasked(server->Port(), QStringLiteral("127.0.0.6"), false);
    unasked.sendPlain(StationProofAnswer(answer));
    EXPECT_EQ(unasked.reply(), StationProofVerdict(false));
}

TEST_F(StationLinkProof, AProvedStationIsServedAndOnlyItsConnectionCounts)
{
    startNetworked();
    auto station = client();
    ASSERT_TRUE(station->proved);
    ScanningOn = true;
    station->sendPlain(DeviceRequest("E2E-DL-1", "PR"));
    EXPECT_EQ(station->reply(), "\x06" "    E2E-DL-1OK\r");
    EXPECT_EQ(sent(), QStringList{"E2E-DL-1 PR"});
    station->sendPlain(ServiceRequest("SX"));
    station->sendPlain(QByteArray("\x01\r") + "    E2E-DL-1");
    EXPECT_EQ(station->reply(), "\x06" "000000DOOR1,13/12/2026,08:00,,000101,Ann,In,A,1;\r");
    EXPECT_FALSE(ScanningOn);
    EXPECT_EQ(polls, 1);
    // Another connection from the same computer has proved nothing.
    LinkClient other(server->Port(), QString(), false);
    other.sendPlain(ServiceRequest("SY"));
    other.sendPlain(DeviceRequest("D1", "VN"));
    EXPECT_EQ(other.reply(), "\x06" "          D1XX\r");
    EXPECT_FALSE(ScanningOn);
}

namespace station_link_proof_test {
// A pulse open of the link's station: the status of the server's answer ("" when none came).
QByteArray PulseOpenStatus(TStationLinkClient &link)
{
    link.ClearReply();
    if (!link.Send(TStationLinkClient::DirectRequest(QStringLiteral("PR"), QStringLiteral("E2E-DL-1")))) return "<not sent>";
    if (!PumpUntil([&] { return link.ClientReplyComplete; })) return {};
    return Copy(link.ClientReplyBuffer, 14, 2);
}
} // namespace station_link_proof_test

TEST_F(StationLinkProof, TheClientStationProvesWithTheKeyOfItsDatabaseAndAStrangerClientFails)
{
    startNetworked();
    IniCfg.Options.RedirectServer.clear();
    // The station's database holds the address the server stored and the installation's
    // key, the one the server was given; a station of another installation holds a key of
    // its own there.
    StationDb &db = *lineDb();
    StoreServerAddress(db, QStringLiteral("127.0.0.1"));
    const QByteArray otherKey = QByteArray(64, '7');
    for (const QByteArray &key : {TestLinkKey, otherKey}) {
        const bool knowsKey = key == TestLinkKey;
        SCOPED_TRACE(knowsKey ? "client station" : "stranger");
        ASSERT_TRUE(db.DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("LinkKey"), QString::fromLatin1(key)));
        line->clear();
        TStationLinkClient link(&db);
        ASSERT_TRUE(ConnectClient(link));
        EXPECT_EQ(station_link_proof_test::PulseOpenStatus(link), knowsKey ? "OK" : "XX");
        EXPECT_EQ(link.Proof(), knowsKey ? TStationLinkClient::TProof::Proved : TStationLinkClient::TProof::Failed);
        EXPECT_EQ(sent().size(), knowsKey ? 1 : 0);
        // A reconnection proves again before its first request.
        link.Close();
        ASSERT_TRUE(link.Open());
        ASSERT_TRUE(PumpUntil([&] { return link.IsConnected(); }));
        EXPECT_EQ(station_link_proof_test::PulseOpenStatus(link), knowsKey ? "OK" : "XX");
        EXPECT_EQ(sent().size(), knowsKey ? 2 : 0);
    }
    // A station with no database to read a key from proves nothing.
    line->clear();
    TStationLinkClient keyless;
    ASSERT_TRUE(ConnectClient(keyless));
    EXPECT_EQ(station_link_proof_test::PulseOpenStatus(keyless), "XX");
    EXPECT_EQ(keyless.Proof(), TStationLinkClient::TProof::None);
    EXPECT_TRUE(sent().isEmpty());
}

class StationLinkKeyDb : public ::testing::TestWithParam<DbKind> {};

TEST_P(StationLinkKeyDb, TheKeyIsMadeOnceAndEveryStationReadsTheSame)
{
    if (GetParam() == DbKind::Server) SKIP_WITHOUT_POSTGRES();
    QByteArray made;
    {
        TempProgramFolder folder;
        StationDb serverDb;
        KindDb kind(folder, GetParam(), serverDb);
        ASSERT_TRUE(kind.ok());
        made = StationLinkKey(serverDb);
        ASSERT_EQ(made.size(), 64);
        // Read again (as another station of the installation reads it): nothing new is made.
        EXPECT_EQ(StationLinkKey(serverDb), made);
        EXPECT_EQ(serverDb.DBIni_Read(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("LinkKey"), QString()).toLatin1(), made);
        // The address the server stores is the one its client stations connect to.
        const QString redirect = std::exchange(IniCfg.Options.RedirectServer, QString());
        const TStationLinkClient fresh(&serverDb);
        EXPECT_EQ(fresh.ServerAddress(), QStringLiteral("127.0.0.1"));
        StoreServerAddress(serverDb, QStringLiteral("10.1.2.3"));
        EXPECT_EQ(fresh.ServerAddress(), QStringLiteral("10.1.2.3"));
        EXPECT_EQ(StoredServerAddress(serverDb), QStringLiteral("10.1.2.3"));
        IniCfg.Options.RedirectServer = redirect;
    }
    // Another installation has a key of its own.
    TempProgramFolder otherFolder;
    StationDb otherDb;
    KindDb other(otherFolder, GetParam(), otherDb);
    ASSERT_TRUE(other.ok());
    EXPECT_NE(StationLinkKey(otherDb), made);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, StationLinkKeyDb, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
