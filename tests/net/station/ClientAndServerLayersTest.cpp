// A client station and its server in one process, each on a real command layer of its own
// role: the client's device commands go over the station link to the server, whose command
// layer carries them out on its simulated controllers, whichever role the program-wide
// settings name.
#include "StationLinkTestSupport.h"

#include "../../comm/PlainStation.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/WireProtocol.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/StationRole.h"
#include "net/station/StationLinkClient.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace client_server_layers_test {

// params: the role the program-wide settings name ("C" or "S"), which neither layer reads.
class ClientAndServerLayers : public StationLinkFixture, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        StationLinkFixture::SetUp();
        const TIniSettings linkSettings = IniCfg;
        PlainStation();
        IniCfg.Server = linkSettings.Server;
        StdEdition = false;
        NetEdition = true;
        StationRole = QString::fromLatin1(GetParam());
        IniCfg.Options.RedirectServer = QStringLiteral("127.0.0.1");
        IniCfg.Options.ClientDelaySec = 5;
        // The server: its command layer over the simulated controllers of D1.
        ASSERT_NO_FATAL_FAILURE(readers({"D1"}));
        ASSERT_NO_FATAL_FAILURE(start());
        line->cmds.Role = TStationRoleKind::Server;
        line->cmds.Hooks.ClientKeepAlive = [this] { return server->Commands().KeepAlive(); };
        // The client: its command layer on the commands' link to that server, reading the
        // database the installation shares.
        clientCmds = std::make_unique<TUserCommands>(clientEngine, lineDb());
        clientCmds->Role = TStationRoleKind::Client;
        TUserCommandHooks &u = clientCmds->Hooks;
        u.StationLinkConnected = [this] { return link.IsConnected(); };
        u.StationLinkSend = [this](const QByteArray &bytes) { link.SendRaw(bytes); };
        u.OpenStationLink = [this] { return link.Open(); };
        u.StationLinkAddress = [this] { return link.Host(); };
        u.StationLinkLocalAddress = [this] { return link.LocalAddress(); };
        u.MessageBox = [this](const QString &text) { boxes << text; };
        u.WarningBox = u.MessageBox;
        link.Reader = clientCmds.get();
        link.SetLinkKey(TestLinkKey);
        ASSERT_TRUE(ConnectClient(link));
    }
    void TearDown() override
    {
        link.Close();
        link.Reader = nullptr;
        clientCmds.reset();
        StationLinkFixture::TearDown();
        PlainStation();
    }
    // Command code to D1 from the client station.
    bool fromClient(quint8 code)
    {
        const TReaderTarget target = TReaderTarget::One(QStringLiteral("D1"));
        return clientCmds->Send_Command(code, target);
    }

    TWireProtocol clientDrv;
    TCommEngine clientEngine{clientDrv};
    std::unique_ptr<TUserCommands> clientCmds;
    TStationLinkClient link;
    QStringList boxes;
};

TEST_P(ClientAndServerLayers, ADoorCommandOfTheClientIsCarriedOutByTheServersController)
{
    EXPECT_TRUE(fromClient(13)) << boxes.join('|').toStdString();
    EXPECT_EQ(sent(), QStringList{QStringLiteral("D1 PR")});
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

// A card list upload the client asks for is read on the server, which keeps the client's
// wait alive with a byte for each card line while it reads.
TEST_P(ClientAndServerLayers, TheServerKeepsTheClientsUploadWaitAliveAsAServerDoes)
{
    for (const char *card : {"000101", "000102", "000103"})
        line->controllerOf("D1")->InstallCard(card, QByteArray(card) + "            01");
    EXPECT_TRUE(fromClient(19)) << boxes.join('|').toStdString();
    EXPECT_EQ(server->Commands().KeepAlivesSent, 3);
    EXPECT_TRUE(sent().contains(QStringLiteral("D1 RC")));
}

INSTANTIATE_TEST_SUITE_P(SettingsRole, ClientAndServerLayers, ::testing::Values("C", "S"));

} // namespace client_server_layers_test
