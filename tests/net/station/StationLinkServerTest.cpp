// The station link server over real loopback sockets: framing, the reply forms, the token
// gate, the allowed clients, the mobile framing and the client's busy answer.
#include "StationGuard.h"
#include "StationLinkTestSupport.h"

#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/WireProtocol.h"
#include "platform/Compat.h"

TEST_F(StationLinkFixture, ReplyFormsOfTheDeviceCommandAndServiceCodes)
{
    start();
    readers({"D1"});
    scanList.AddDevice(QStringLiteral("D1"), QStringLiteral("OV5500"), QString(), 1, 0, QString(), QString(), QString(), QString());
    scanList.SetVersion(QStringLiteral("D1"), QStringLiteral("OV5500 2.10"));
    scanList.SetAlarmMark(QStringLiteral("D1"), QLatin1Char('A'));
    const auto alarmMark = [this] {
        QString code;
        return scanList.DecodeDoorStatus(QStringLiteral("D1"), code) ? code.mid(2, 1) : QString();
    };
    ASSERT_EQ(alarmMark(), QStringLiteral("A"));
    QStringList jobs;
    server->Hooks.DB_PutCmd = [&](const QString &job) {
        jobs << job;
        return true;
    };
    // The station's line, whose scan list lists no reader until a client has it rebuilt.
    ASSERT_NE(lineDb(), nullptr);
    TCommStation station(*lineDb(), nullptr);
    server->Station = &station;
    ASSERT_EQ(station.CommDrv1().ScanList().IndexOf(QStringLiteral("D1")), 0);
    // The station's timer work, which hands the scanner's templates on.
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TMainTimerWork work(engine);
    server->TimerWork = &work;
    auto c = client();

    c->sendPlain(DeviceRequest("D1", "PR"));
    EXPECT_EQ(c->reply(), "\x06" "          D1OK\r");
    EXPECT_EQ(sent(), QStringList{"D1 PR"});
    c->sendPlain(DeviceRequest("D1", "VN"));
    EXPECT_EQ(c->reply(), "\x06" "OV5500 2.10    \r");
    c->sendPlain("\x02" "00R1" "DATA\r");
    ASSERT_TRUE(PumpUntil([&] { return c->received().size() >= 2; }));
    EXPECT_EQ(c->received(), SP_Encrypt("OK")); // no acknowledge byte, no CR
    c->buffer.clear();
    EXPECT_EQ(jobs, QStringList{"R1DATA"});
    // No reply for these four; the next request's reply is the next thing on the socket.
    ScanningOn = true;
    for (const char *code : {"RR", "SX", "AK"}) c->sendPlain(ServiceRequest(code));
    ASSERT_TRUE(served(6));
    EXPECT_FALSE(ScanningOn);
    c->sendPlain(ServiceRequest("SY"));
    ASSERT_TRUE(served(7));
    EXPECT_TRUE(ScanningOn);
    EXPECT_GT(station.CommDrv1().ScanList().IndexOf(QStringLiteral("D1")), 0);
    EXPECT_EQ(alarmMark(), QStringLiteral("N"));
    c->sendPlain(DeviceRequest("D1", "8Z"));
    EXPECT_EQ(c->reply(), "\x06\r");
    EXPECT_EQ(work.PendingZKTemplates, QStringLiteral("127.0.0.1"));
    c->sendPlain(DeviceRequest("D1", "QQ"));
    EXPECT_EQ(c->reply(), "\x06" "          D1XX\r");
    EXPECT_TRUE(logHas(folder, "Command not supported yet: QQ"));
    // All readers, and the card of a card command: a card no holder has is taken off them.
    c->sendPlain(DeviceRequest("_*ALL*_", "AC", "123456"));
    EXPECT_EQ(c->reply(), "\x06" "     _*ALL*_OK\r");
    EXPECT_EQ(line->received().last(), "D1 DC 123456");
}

// A settings request whose outcome comes later (a mini server's answer): the connection's
// next requests are answered meanwhile, and their replies, like the keep-alive bytes of a
// command that runs, never come before that outcome; the client reads everything in the
// order it asked. The outcome goes out once, as the bare text it always was.
// A client's command carries its reader and its data in UTF-8, as the client writes them:
// both reach the command as typed, in any script.
TEST_F(StationLinkFixture, TheDeviceAndTheDataOfACommandAreReadAsTyped)
{
    start();
    QStringList told;
    server->Commands().Hooks.MiniServerOn = [] { return true; };
    server->Commands().Hooks.TellMSvr = [&](const QString &tag, const QString &code, const QString &data, QString &reply,
                                            const TStationClient &) {
        told << tag + QLatin1Char('|') + code + QLatin1Char('|') + data;
        reply = QStringLiteral("完成");
        return true;
    };
    auto c = client();
    const QByteArray tag = QStringLiteral("北门 ประตู").rightJustified(12).toUtf8();
    c->sendPlain("\x02" "0000" + tag + "LM" + QStringLiteral("欢迎 Zoë 😀").toUtf8() + '\r');
    EXPECT_EQ(c->reply(), "\x06" + tag + "OK" + QStringLiteral("完成").toUtf8() + '\r');
    EXPECT_EQ(told, QStringList{QStringLiteral("北门 ประตู|LM|欢迎 Zoë 😀")});
}

TEST_F(StationLinkFixture, AnOutcomeThatComesLaterKeepsItsPlaceAmongTheReplies)
{
    const StationGlobalsGuard globals;
    start();
    QStringList settings;
    std::function<void(const QString &)> outcome;
    server->Hooks.SetMSvr = [&](const QString &text, std::function<void(const QString &)> done) {
        settings << text;
        outcome = std::move(done);
    };
    // The command layer sends a keep-alive byte for each card line it reads of a networked
    // server's controller while a card list upload runs: D1 holds one card.
    readers({"D1"});
    StdEdition = false;
    NetEdition = true;
    StationRole = QStringLiteral("S");
    line->cmds.Role = TStationRoleKind::Server;
    line->controllerOf("D1")->InstallCard("000101", "000101            01");
    line->cmds.Hooks.ClientKeepAlive = [this] { return server->Commands().KeepAlive(); };
    auto c = client();
    c->sendPlain("\x02" "00S1" "MS1         ABCDEFGHIJKL\r");
    c->sendPlain(DeviceRequest("D1", "RC"));
    c->sendPlain(DeviceRequest("D1", "VN"));
    ASSERT_TRUE(served(3));
    PumpFor(100);
    EXPECT_TRUE(c->received().isEmpty()) << c->received().toHex().toStdString();
    EXPECT_EQ(server->Commands().KeepAlivesSent, 0);
    EXPECT_EQ(settings, QStringList{"S1MS1         ABCDEFGHIJKL"});
    ASSERT_TRUE(bool(outcome));

    outcome(QStringLiteral("DONE"));
    outcome(QStringLiteral("AGAIN"));
    const QByteArray uploaded = "\x06" "          D1OK" + fileLines(line->drv.TmpPath + line->drv.UserCommFileName).join(';').toLatin1() + ";\r";
    const QByteArray expected = SP_Encrypt("DONE") + SP_Encrypt(uploaded) + SP_Encrypt("\x06" + QByteArray(15, ' ') + "\r");
    ASSERT_TRUE(PumpUntil([&] { return c->received().size() >= expected.size(); }));
    PumpFor(50);
    EXPECT_EQ(c->received(), expected);
    // With nothing owed, a command's keep-alive goes out again, before its reply.
    c->buffer.clear();
    c->sendPlain(DeviceRequest("D1", "RC"));
    int nuls = 0;
    EXPECT_EQ(c->reply(&nuls), uploaded);
    // One from the command layer as the controller's card line came, one as the reply is made of it.
    EXPECT_EQ(nuls, 2);
    EXPECT_EQ(server->Commands().KeepAlivesSent, 1);
}

TEST_F(StationLinkFixture, TheBareOkOfAConfigurationJobIsAllThatComes)
{
    start();
    server->Hooks.DB_PutCmd = [](const QString &) { return true; };
    auto c = client();
    const QByteArray vn = SP_Encrypt("\x06" + QByteArray(15, ' ') + "\r");
    c->sendPlain("\x02" "00E2" "X\r");
    ASSERT_TRUE(served(1));
    c->sendPlain(DeviceRequest("D1", "VN"));
    ASSERT_TRUE(PumpUntil([&] { return c->received().endsWith('\r'); }));
    EXPECT_EQ(c->received(), SP_Encrypt("OK") + vn);
    c->buffer.clear();
    // Without a mini-server queue the job is not taken and the client hears so.
    server->Hooks.DB_PutCmd = nullptr;
    c->sendPlain("\x02" "00E2" "X\r");
    ASSERT_TRUE(served(3));
    c->sendPlain(DeviceRequest("D1", "VN"));
    ASSERT_TRUE(PumpUntil([&] { return c->received().endsWith('\r'); }));
    EXPECT_EQ(c->received(), SP_Encrypt("XX") + vn);
}

TEST_F(StationLinkFixture, RequestsAreFramedByTheirCarriageReturn)
{
    start();
    readers({"A1", "B2", "C3"});
    auto c = client();
    // Two requests in one segment are two; one split over two segments is one.
    // Each request is scrambled on its own, as a client station sends it.
    c->sendRaw(SP_Encrypt(DeviceRequest("A1", "PR")) + SP_Encrypt(DeviceRequest("B2", "PR")));
    EXPECT_EQ(c->reply(), "\x06" "          A1OK\r");
    EXPECT_EQ(c->reply(), "\x06" "          B2OK\r");
    const QByteArray whole = SP_Encrypt(DeviceRequest("C3", "PR"));
    c->sendRaw(whole.left(7));
    PumpUntil([] { return false; }, 50);
    c->sendRaw(whole.mid(7));
    EXPECT_EQ(c->reply(), "\x06" "          C3OK\r");
    EXPECT_EQ(sent(), (QStringList{"A1 PR", "B2 PR", "C3 PR"}));
    EXPECT_EQ(server->RequestsServed(), 3);
}

TEST_F(StationLinkFixture, BadInputIsRefusedInItsOwnFramingAndLeavesTheConnectionUsable)
{
    start();
    auto c = client();
    int n = 0;
    // One byte of no known kind and a poll of one byte get nothing; text of no kind, NUL
    // bytes, and a mobile request and a queued record this server does not serve are refused.
    for (const QByteArray &bad : {QByteArray("x"), QByteArray("\x01"), QByteArray("hello\r"), QByteArray("\0\0\0\r", 4),
                                  QByteArray("\x03\r"), QByteArray("\x04\r")}) {
        c->sendPlain(bad);
        ASSERT_TRUE(served(++n)) << bad.toHex().toStdString();
    }
    EXPECT_TRUE(server->StepMarker.isEmpty() || server->StepMarker == "006");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c->reply(), "\x06" "XX\r") << i;
    // A 64 KiB request without its CR is dropped, logged and refused, a refusal for each
    // part of it that could not be read.
    const QByteArray endless = SP_EncryptByte('\x02', 0) + QByteArray(64 * 1024, 'A');
    const qint64 before = server->BytesReceived();
    c->sendRaw(endless);
    ASSERT_TRUE(PumpUntil([&] { return server->BytesReceived() == before + endless.size(); }));
    EXPECT_TRUE(logHas(folder, "request without end"));
    n = server->RequestsServed();
    // Tags and codes of the wrong width.
    c->sendPlain("\x02" "0000D1PR\r");
    ASSERT_TRUE(served(++n));
    c->sendPlain("\x02\r");
    ASSERT_TRUE(served(++n));
    c->sendPlain(DeviceRequest("D1", "VN"));
    int refusals = 0;
    QByteArray r;
    while ((r = c->reply()) == "\x06" "XX\r") ++refusals;
    EXPECT_GE(refusals, 3);
    // The short request is a device command of a short tag, and "\x02\r" one without a
    // code: neither is a command of the table.
    EXPECT_EQ(r, "\x06" "D1PRXX\r");
    EXPECT_EQ(c->reply(), "\x06" "XX\r");
    EXPECT_EQ(c->reply(), "\x06" + QByteArray(15, ' ') + "\r");
    EXPECT_TRUE(c->connected());
    EXPECT_TRUE(logHas(folder, "request of no known kind"));
}

TEST_F(StationLinkFixture, AOneCharacterRequestLeavesTheStepMarkerUnset)
{
    start();
    TStationClient who{"127.0.0.1", {}};
    EXPECT_TRUE(server->ReplyToClientQuery("\x02", who).isEmpty());
    EXPECT_TRUE(server->StepMarker.isEmpty());
    EXPECT_FALSE(server->ReplyToClientQuery(DeviceRequest("D1", "PR"), who).isEmpty());
    EXPECT_EQ(server->StepMarker, "006");
}

TEST_F(StationLinkFixture, TokenModeOneRefusesStationsOutsideTheListButLetsThemRegister)
{
    TokenLogin = true;
    IniCfg.Server.TokenMode = 1;
    start();
    auto c = client();
    ScanningOn = true;
    c->sendPlain(ServiceRequest("SX"));
    EXPECT_EQ(c->reply(), "\x01_XMENU_\r");
    EXPECT_TRUE(ScanningOn) << "a refused request is not carried out";
    EXPECT_TRUE(logHas(folder, "EM.Sock.R.Reject: 127.0.0.1 - forced logout."));
    c->sendPlain("\x02" "XXUT" + Format(QStringLiteral("%12s%15s%15s"), QStringLiteral("OPR1"), QStringLiteral("PC7"),
                                         QStringLiteral("127.0.0.1")).toLatin1() + '\r');
    EXPECT_EQ(c->reply(), "\x06" "00UT\r");
    EXPECT_EQ(memo.last(), "Login:  OPR1 (PC7)");
    c->sendPlain("\x02" "XXUX" + Format(QStringLiteral("%12s%15s%15s"), QStringLiteral("OPR1"), QStringLiteral("PC7"),
                                         QStringLiteral("127.0.0.1")).toLatin1() + '\r');
    EXPECT_EQ(c->reply(), "\x06" "00UX\r");
}

namespace {
// A login list of one address that records what the server asked.
class OneStation : public IClientLogins {
public:
    bool LoginCheck(QChar op, const QString &address) override
    {
        calls << QString(op) + address;
        return op == QLatin1Char('D') && address == QLatin1String("127.0.0.1");
    }
    bool FromExistingIPs(const QString &address) override { return address == QLatin1String("127.0.0.1"); }
    void LoginUpdate(QChar, const QString &) override {}
    QStringList calls;
};
} // namespace

TEST_F(StationLinkFixture, ALoggedInStationIsServedAndKeptAliveByEveryRequest)
{
    TokenLogin = true;
    IniCfg.Server.TokenMode = 1;
    start();
    readers({"D1"});
    OneStation list;
    server->SetLogins(&list);
    auto c = client();
    c->sendPlain(DeviceRequest("D1", "PR"));
    EXPECT_EQ(c->reply(), "\x06" "          D1OK\r");
    EXPECT_EQ(list.calls, QStringList{"A127.0.0.1"});
    // In token mode 1 a closed connection does not remove the station; a socket error would.
    c->socket.disconnectFromHost();
    ASSERT_TRUE(PumpUntil([this] { return server->OpenConnections() == 0; }));
    EXPECT_EQ(list.calls, QStringList{"A127.0.0.1"});
    server->SetLogins(nullptr);
}

TEST_F(StationLinkFixture, ConnectionsAreCountedAndAClosedOneLeavesTheList)
{
    start();
    OneStation list;
    server->SetLogins(&list);
    auto a = client();
    auto b = client();
    ASSERT_TRUE(PumpUntil([this] { return server->ClientCount() == 2; }));
    EXPECT_EQ(countPanel, "2");
    a->socket.disconnectFromHost();
    ASSERT_TRUE(PumpUntil([this] { return server->ClientCount() == 1; }));
    EXPECT_EQ(countPanel, "1");
    EXPECT_EQ(list.calls, QStringList{"D127.0.0.1"});
    b->socket.abort();
    ASSERT_TRUE(PumpUntil([this] { return server->ClientCount() == 0; }));
    server->SetLogins(nullptr);
}

// A client station gives its commands on a link of their own, which it closes when idle:
// that close leaves the station logged in while its own link is open; its own link's close,
// or the command link's once the station's own is gone, ends the login.
TEST_F(StationLinkFixture, AStationsCommandLinkClosingLeavesItsLoginToItsOwnLink)
{
    start();
    readers({"D1"});
    OneStation list;
    server->SetLogins(&list);
    const auto removals = [&list] { return list.calls.filter(QStringLiteral("D")).size(); };
    for (const bool ownLinkFirst : {false, true}) {
        SCOPED_TRACE(ownLinkFirst ? "its own link closes first" : "its command link closes first");
        list.calls.clear();
        auto own = client();
        auto commands = client();
        own->sendPlain("\x01\r" + QByteArray(10, ' ') + "D1");
        EXPECT_TRUE(own->reply().startsWith('\x06'));
        commands->sendPlain(ServiceRequest("SX"));
        commands->sendPlain(DeviceRequest("D1", "PR"));
        EXPECT_EQ(commands->reply(), "\x06" "          D1OK\r");
        auto &first = ownLinkFirst ? own : commands;
        auto &second = ownLinkFirst ? commands : own;
        first->socket.disconnectFromHost();
        ASSERT_TRUE(PumpUntil([this] { return server->OpenConnections() == 1; }));
        EXPECT_EQ(removals(), ownLinkFirst ? 1 : 0) << list.calls.join('|').toStdString();
        second->socket.disconnectFromHost();
        ASSERT_TRUE(PumpUntil([this] { return server->OpenConnections() == 0; }));
        EXPECT_EQ(removals(), ownLinkFirst ? 2 : 1) << list.calls.join('|').toStdString();
    }
    server->SetLogins(nullptr);
}

TEST_F(StationLinkFixture, OnlyAllowedClientsReachTheDispatcher)
{
    IniCfg.Server.AllowedClients = QStringLiteral("10.9.9.9");
    start();
    readers({"D1"});
    LinkClient c(server->Port());
    ASSERT_TRUE(PumpUntil([&] { return !c.connected(); }));
    EXPECT_TRUE(logHas(folder, "Server.Refused: 127.0.0.1 - not an allowed client"));
    EXPECT_EQ(server->ClientCount(), 0);
    IniCfg.Server.AllowedClients = QStringLiteral("10.9.9.9, 127.0.0.1");
    auto ok = client();
    ok->sendPlain(DeviceRequest("D1", "PR"));
    EXPECT_EQ(ok->reply(), "\x06" "          D1OK\r");
}

TEST_F(StationLinkFixture, MobileFramingOnAndOff)
{
    IniCfg.Options.Android = true;
    start();
    readers({"D1"});
    scanList.AddDevice(QStringLiteral("D1"), QStringLiteral("OV5500"), QString(), 1, 0, QString(), QString(), QString(), QString());
    scanList.SetDoorStatus(QStringLiteral("D1"), QStringLiteral("0A0B0C"));
    const QByteArray poll = QByteArray("\x01\r") + "          D1" + "key";
    auto c = client();
    c->sendRaw("_*$" + AndroidEncode(SP_Encrypt(poll)));
    const QByteArray hex = AndroidEncode(SP_Encrypt("\x06" "0A0B0C\r"));
    ASSERT_TRUE(PumpUntil([&] { return c->received().size() >= hex.size(); }));
    EXPECT_EQ(c->received(), hex);
    c->buffer.clear();
    // The same station without the prefix gets the plain scrambled reply.
    c->sendPlain(poll);
    EXPECT_EQ(c->reply(), "\x06" "0A0B0C\r");
    // A mobile device command in two segments is one request.
    const QByteArray cmd = "_*$" + AndroidEncode(SP_Encrypt(DeviceRequest("D1", "PR")));
    c->sendRaw(cmd.left(10));
    PumpUntil([] { return false; }, 30);
    c->sendRaw(cmd.mid(10));
    const QByteArray ok = AndroidEncode(SP_Encrypt("\x06" "          D1OK\r"));
    ASSERT_TRUE(PumpUntil([&] { return c->received().size() >= ok.size(); }));
    EXPECT_EQ(c->received(), ok);
    c->buffer.clear();
    // Bad hex is dropped, logged and refused in the mobile framing; the connection still serves.
    c->sendRaw("_*$0G11");
    ASSERT_TRUE(PumpUntil([this] { return logHas(folder, "bad hex"); }));
    const QByteArray refusedHex = AndroidEncode(SP_Encrypt("\x06" "XX\r"));
    ASSERT_TRUE(PumpUntil([&] { return c->received().size() >= refusedHex.size(); }));
    EXPECT_EQ(c->received(), refusedHex);
    c->buffer.clear();
    c->sendPlain(DeviceRequest("D1", "VN"));
    EXPECT_EQ(c->reply(), "\x06" + QByteArray(15, ' ') + "\r");

    // With the framing off the request is processed and nothing comes back.
    IniCfg.Options.Android = false;
    auto off = client();
    const int before = server->RequestsServed();
    off->sendRaw("_*$" + AndroidEncode(SP_Encrypt(poll)));
    ASSERT_TRUE(served(before + 1));
    off->sendPlain(DeviceRequest("D1", "VN"));
    EXPECT_EQ(off->reply(), "\x06" + QByteArray(15, ' ') + "\r");
}

TEST_F(StationLinkFixture, ASecondCommandWhileOneRunsIsTurnedAwayAsBusy)
{
    start();
    readers({"D1", "D2"});
    auto first = client();
    auto second = client();
    bool secondSent = false, secondAnswered = false;
    QByteArray busyReply;
    // The first command waits for the line, which the engine gives once the second has
    // arrived and been answered.
    server->Commands().LineWait = [&](int) {
        if (!secondSent) {
            second->sendPlain(DeviceRequest("D2", "PR"));
            secondSent = true;
        }
        if (!secondAnswered && second->received().contains('\r')) {
            busyReply = second->reply();
            secondAnswered = true;
        }
        if (secondAnswered) line->engine.CommTimerTimer();
        PumpFor(2);
    };
    first->sendPlain(DeviceRequest("D1", "PR"));
    EXPECT_EQ(first->reply(), "\x06" "          D1OK\r");
    EXPECT_EQ(busyReply, "\x06" "          D2??\r");
    EXPECT_TRUE(logHas(folder, "ExecClient.Reentrant"));
    EXPECT_EQ(sent(), QStringList{"D1 PR"});
}

TEST_F(StationLinkFixture, PollingThatNeverStopsFailsTheCommandAfterAHundredChecks)
{
    start();
    readers({"D1"});
    int sleeps = 0;
    // The engine never turns: it never shows that polling stopped.
    server->Commands().LineWait = [&](int ms) {
        EXPECT_EQ(ms, 50);
        ++sleeps;
    };
    ScanningOn = true;
    auto c = client();
    c->sendPlain(DeviceRequest("D1", "PR"));
    EXPECT_EQ(c->reply(), "\x06" "          D1XX\r");
    EXPECT_EQ(sleeps, 100);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(ScanningOn) << "polling comes back";
    EXPECT_FALSE(server->Commands().ClientCmdRunning);
    EXPECT_TRUE(logHas(folder, "Client: failed to get line."));
}

TEST_F(StationLinkFixture, ACommandThatThrowsStillGivesPollingBack)
{
    start();
    readers({"D1"});
    server->Commands().Hooks.CardTableName = []() -> QString { throw std::runtime_error("card table gone"); };
    ScanningOn = true;
    auto c = client();
    c->sendPlain(DeviceRequest("D1", "AC", "123456"));
    EXPECT_EQ(c->reply(), "\x06" "          D1XX\r");
    EXPECT_TRUE(ScanningOn);
    EXPECT_FALSE(server->Commands().ClientCmdRunning);
    EXPECT_TRUE(logHas(folder, "<ExecClient>card table gone"));
    EXPECT_TRUE(sent().isEmpty());
    // The next command runs.
    c->sendPlain(DeviceRequest("D1", "PR"));
    EXPECT_EQ(c->reply(), "\x06" "          D1OK\r");
    EXPECT_EQ(sent(), QStringList{"D1 PR"});
}

TEST_F(StationLinkFixture, JCodesHoldPollingOffAcrossCommandsAndGiveBackTheStateBefore)
{
    start();
    readers({"D1"});
    auto c = client();
    for (const bool before : {true, false}) {
        ScanningOn = before;
        // Whether polling was on as the controller answered each frame it received.
        QList<bool> during;
        line->bus.Sent = [&](const QByteArray &) { during << ScanningOn; };
        line->clear();
        c->sendPlain(DeviceRequest("XX", "J1"));
        EXPECT_EQ(c->reply(), "\x06" "          XXXX\r");
        EXPECT_FALSE(ScanningOn);
        c->sendPlain(DeviceRequest("D1", "PR"));
        EXPECT_EQ(c->reply(), "\x06" "          D1OK\r");
        EXPECT_FALSE(ScanningOn) << "still held after the pulse";
        // "SY" does not end the hold either.
        c->sendPlain(ServiceRequest("SY"));
        c->sendPlain(DeviceRequest("XX", "J2"));
        EXPECT_EQ(c->reply(), "\x06" "          XXXX\r");
        EXPECT_EQ(ScanningOn, before);
        EXPECT_EQ(sent(), QStringList{"D1 PR"});
        EXPECT_FALSE(during.isEmpty());
        EXPECT_FALSE(during.contains(true));
    }
    EXPECT_TRUE(logHas(folder, "J002 - On Scan : old = false"));
}

TEST_F(StationLinkFixture, TheSecondCardFlagGoesWithOneCommand)
{
    start();
    readers({"D1"});
    // Whether the flag was up at each step the card send shows.
    QList<bool> flags;
    line->cmds.Hooks.ShowUserStatus = [&](const QString &) { flags << SendingSecondCard; };
    auto c = client();
    c->sendPlain("\x02" "A000" "          D1AC123456\r");
    EXPECT_EQ(c->reply(), "\x06" "          D1OK\r");
    EXPECT_FALSE(flags.isEmpty());
    EXPECT_FALSE(flags.contains(false));
    flags.clear();
    c->sendPlain("\x02" "0000" "          D1AC123456\r");
    EXPECT_EQ(c->reply(), "\x06" "          D1OK\r");
    EXPECT_FALSE(flags.isEmpty());
    EXPECT_FALSE(flags.contains(true));
    // A card no holder has is taken off the reader.
    EXPECT_EQ(sent(), (QStringList{"D1 DC", "D1 DC"}));
    EXPECT_FALSE(SendingSecondCard);
}

TEST_F(StationLinkFixture, CommandsReloadTheScanResumeCountdown)
{
    IniCfg.CommSetting.ScanResumeSec = 60;
    start();
    TStationClient who{"127.0.0.1", {}};
    ResumeCountdown = 3;
    server->ReplyToClientQuery(ServiceRequest("AK"), who);
    EXPECT_EQ(ResumeCountdown, 60);
    ResumeCountdown = 3;
    server->ReplyToClientQuery("\x04" "record\r", who);
    EXPECT_EQ(ResumeCountdown, 60);
    ResumeCountdown = 3;
    server->ReplyToClientQuery("\x01\r" "          D1", who);
    EXPECT_EQ(ResumeCountdown, 3) << "a poll leaves it";
}

// The countdown after a client's "SX" resumes polling: a setting of 30 acts as 60.
TEST_F(StationLinkFixture, ScanResumeOfThirtySecondsActsAsSixtyAndLogsTheResume)
{
    const bool std = StdEdition, net = NetEdition;
    const QString role = StationRole;
    StdEdition = true;
    NetEdition = false;
    folder.write("Zarvwin.ini", "[Comm Setting]\r\nScanResumeSec=30\r\n[Server]\r\nListenAddress=127.0.0.1\r\nAllowedClients=10.1.1.1\r\n");
    TIniHooks hooks;
    hooks.openCommPort = [] { return QString(); };
    SetIniHooks(hooks);
    LoadIniInfo();
    SetIniHooks({});
    EXPECT_EQ(IniCfg.CommSetting.ScanResumeSec, 60);
    EXPECT_EQ(IniCfg.Server.ListenAddress, "127.0.0.1");
    EXPECT_EQ(IniCfg.Server.AllowedClients, "10.1.1.1");
    IniCfg.Server.AllowedClients.clear();
    IniCfg.Server.ServerPort = FreeLoopbackPort();
    start();
    auto c = client();
    ScanningOn = true;
    ResumeCountdown = 0;
    c->sendPlain(ServiceRequest("SX"));
    ASSERT_TRUE(served(1));
    EXPECT_FALSE(ScanningOn);
    EXPECT_EQ(ResumeCountdown, 60);
    TWireProtocol wire;
    TCommEngine engine(wire);
    ResumeCountdown = 0;
    DebugLevel = 20; // a line of level 20 is not written at debug level 20 ...
    engine.AutoResumeScan();
    EXPECT_TRUE(ScanningOn);
    EXPECT_FALSE(logHas(folder, "Poll.Scan - auto resumed."));
    ScanningOn = false;
    ResumeCountdown = 0;
    DebugLevel = 21; // ... but at 21
    engine.AutoResumeScan();
    EXPECT_TRUE(logHas(folder, "Poll.Scan - auto resumed."));
    EXPECT_EQ(ResumeCountdown, 60);
    StdEdition = std;
    NetEdition = net;
    StationRole = role;
}
