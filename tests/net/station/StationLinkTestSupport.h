#pragma once
// A station link server on 127.0.0.1 and clients that speak to it as client stations do:
// requests scrambled on the way out, replies unscrambled on the way in.

#include "KindDb.h"
#include "ServerCommandLine.h"
#include "TestPorts.h"
#include "TestSupport.h"

#include "comm/wire/DeviceScanList.h"

#include "comm/commands/StationScrambler.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "net/station/StationLinkProof.h"
#include "net/station/StationLinkClient.h"
#include "net/station/StationLinkServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

// A port of 127.0.0.1 that nothing listens on at the moment.
inline quint16 FreeLoopbackPort() { return FreeTestPort(); }

// A device command request as a client station builds it, with a tag right-aligned in 12.
inline QByteArray DeviceRequest(const QByteArray &tag, const QByteArray &code, const QByteArray &data = {})
{
    return "\x02" "0000" + QByteArray(12 - tag.size(), ' ') + tag + code + data + '\r';
}
// The client's start-up connection, its outcome awaited with the events running.
inline bool ConnectClient(TStationLinkClient &link)
{
    bool ended = false, connected = false;
    link.ConnectToServer([&](bool ok) {
        ended = true;
        connected = ok;
    });
    PumpUntil([&] { return ended; }, 30000);
    return connected;
}

// A registration or deregistration, its answer awaited with the events running: 1 answered,
// 0 not, -1 the wait never ended.
inline int RegisterClient(TStationLinkClient &link, bool in, const QString &user = QStringLiteral("ALICE"))
{
    int outcome = -1;
    link.TellServerWhoAMI(in ? QStringLiteral("I") : QStringLiteral("O"), user, QStringLiteral("DESK1"), QStringLiteral("127.0.0.1"),
                          [&](bool answered) { outcome = answered ? 1 : 0; });
    PumpUntil([&] { return outcome >= 0; }, 30000);
    return outcome;
}

inline QByteArray ServiceRequest(const QByteArray &code) { return "\x02" "00" + code + '\r'; }

// The link key the fixtures' servers are given, as an installation's database would.
inline const QByteArray TestLinkKey = "5f1c0e9a7b3d2c4e6a8b0d1f3e5c7a9b2d4f6e8a0c1b3d5f7e9a2c4b6d8f0e1a";

class LinkClient {
public:
    // from: a loopback address of its own (127.0.0.2, ...) to stand for another station.
    // A client station proves that it belongs to the installation as it connects; a
    // stranger (prove false) knows the scrambler only.
    explicit LinkClient(quint16 port, const QString &from = QString(), bool prove = true)
    {
        if (!from.isEmpty()) socket.bind(QHostAddress(from), 0);
        socket.connectToHost(QHostAddress::LocalHost, port);
        PumpUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; });
        if (prove) proved = this->prove(TestLinkKey);
    }
    // The proof exchange under key; whether the server took it.
    bool prove(const QByteArray &key)
    {
        if (!connected()) return false;
        sendPlain(StationProofAsk());
        const QByteArray challenge = ChallengeOfProofReply(replyOrClosed());
        if (challenge.isEmpty()) return false;
        sendPlain(StationProofAnswer(StationLinkAnswer(key, challenge)));
        bool right = false;
        return IsProofVerdict(replyOrClosed(), right) && right;
    }
    // The next reply, or nothing once the server closed the connection.
    QByteArray replyOrClosed()
    {
        PumpUntil([this] { return received().contains('\r') || socket.state() != QAbstractSocket::ConnectedState; });
        return received().contains('\r') ? reply() : QByteArray();
    }
    bool proved = false;
    bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    void sendPlain(const QByteArray &plain) { sendRaw(SP_Encrypt(plain)); }
    void sendRaw(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // Bytes received so far (all of them, still scrambled).
    QByteArray &received()
    {
        buffer += socket.readAll();
        return buffer;
    }
    // The next reply up to its CR, unscrambled; the NUL bytes before it are counted.
    QByteArray reply(int *nuls = nullptr)
    {
        PumpUntil([this] { return received().contains('\r'); });
        const qsizetype cr = buffer.indexOf('\r');
        if (cr < 0) return "<no reply>";
        QByteArray raw = buffer.left(cr + 1);
        buffer.remove(0, cr + 1);
        if (nuls) *nuls = int(raw.count('\0'));
        raw.replace(QByteArray(1, '\0'), QByteArray());
        return SP_Decrypt(raw);
    }
    QTcpSocket socket;
    QByteArray buffer;
};

// The server with its settings saved and restored, listening on a free loopback port.
class StationLinkFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedIni_ = IniCfg;
        savedToken_ = TokenLogin;
        savedScanning_ = ScanningOn;
        DebugLevel = 100;
        IniCfg.Server.ListenAddress = QStringLiteral("127.0.0.1");
        IniCfg.Server.ServerPort = FreeLoopbackPort();
        ASSERT_NE(IniCfg.Server.ServerPort, 0);
    }
    void TearDown() override
    {
        server.reset();
        line.reset();
        kind_.reset();
        ownDb_.reset();
        IniCfg = savedIni_;
        TokenLogin = savedToken_;
        ScanningOn = savedScanning_;
        ResumeCountdown = 0;
    }
    // Starts the server. Once readers() (or makeLine()) made the line of simulated
    // controllers, its client commands go out through that line's command layer; before, they
    // fail as with no command layer. db: the station database it reads (none: the line's, if
    // there is one).
    void start(StationDb *db = nullptr)
    {
        server.reset();
        if (!db && kind_) db = ownDb_.get();
        server = std::make_unique<TStationLinkServer>(db);
        server->SetLinkKey(TestLinkKey);
        server->Hooks.ServerMemo = [this](const QString &l) { memo << l; };
        server->Hooks.ClientCountPanel = [this](const QString &c) { countPanel = c; };
        server->ScanList = &scanList;
        if (line) line->Serve(server->Commands());
        // The free port was picked before it is taken: a test running beside this one may have
        // taken it meanwhile, so another is picked a few times before giving up.
        for (int tries = 0; tries < 5 && !server->Listen(); ++tries) IniCfg.Server.ServerPort = FreeLoopbackPort();
        ASSERT_TRUE(server->IsListening());
    }
    std::unique_ptr<LinkClient> client()
    {
        auto c = std::make_unique<LinkClient>(server->Port());
        EXPECT_TRUE(c->connected());
        return c;
    }
    // Waits until the server has handled n requests in all.
    bool served(int n) { return PumpUntil([this, n] { return server->RequestsServed() >= n; }); }

    TempProgramFolder folder;
    // The server's scan list: the door status and version of each device it lists.
    TDeviceScanList scanList;
    std::unique_ptr<TStationLinkServer> server;
    // The server's command layer and the simulated controllers it commands.
    std::unique_ptr<ServerCommandLine> line;
    // The line with the station database it reads (none: a local one of the fixture's); one
    // made already is kept, with its readers, for the servers started after it.
    void makeLine(StationDb *db = nullptr)
    {
        if (line) return;
        if (!db) {
            ownDb_ = std::make_unique<StationDb>();
            kind_ = std::make_unique<KindDb>(folder, DbKind::Local, *ownDb_);
            ASSERT_TRUE(kind_->ok());
            db = ownDb_.get();
        }
        line = std::make_unique<ServerCommandLine>(*db, folder.path() + QLatin1Char('/'));
        ASSERT_TRUE(line->ok());
        if (server) line->Serve(server->Commands());
    }
    // Readers on the line, each of the model given.
    void readers(const QStringList &tags, const QString &type = QStringLiteral("OV5500"))
    {
        ASSERT_NO_FATAL_FAILURE(makeLine());
        for (const QString &tag : tags) ASSERT_TRUE(line->reader(tag, type)) << tag.toStdString();
    }
    // The station database of the line, once readers() (or makeLine()) made one.
    StationDb *lineDb() const { return ownDb_.get(); }
    // The reader and wire command of each user command the controllers received.
    QStringList sent() const { return line->commands(); }
    QStringList memo;
    QString countPanel;

private:
    // Made with the line only: a station database claims its connection's name.
    std::unique_ptr<StationDb> ownDb_;
    std::unique_ptr<KindDb> kind_;
    TIniSettings savedIni_;
    bool savedToken_ = false, savedScanning_ = true;
};
