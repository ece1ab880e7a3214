// Client device commands run on the server through Send_Command against simulated
// controllers: the card list upload streamed back with its NUL bytes, the anti-passback
// delay of a lift controller, a pulse open.
#include "StationLinkTestSupport.h"

#include "../../comm/PlainStation.h"
#include "KindDb.h"
#include "SimBus.h"
#include "SimTransport.h"
#include "SimulatedLine.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/UserCommandTable.h"
#include "core/Conversions.h"
#include "platform/Compat.h"
#include "platform/SerialPortNames.h"

namespace {

class ClientCommandsOnSimulator : public StationLinkFixture {
protected:
    void SetUp() override
    {
        StationLinkFixture::SetUp();
        const TIniSettings link = IniCfg;
        PlainStation();
        IniCfg.Server = link.Server;
        ASSERT_NO_FATAL_FAILURE(readers({"D1"}));
        ASSERT_NO_FATAL_FAILURE(readers({"L1"}, "OV5500L"));
        ASSERT_NO_FATAL_FAILURE(start());
        line->cmds.Hooks.ClientKeepAlive = [this] { return server->Commands().KeepAlive(); };
    }
    void TearDown() override
    {
        StationLinkFixture::TearDown();
        PlainStation();
    }
    QStringList commandsAt(const QString &tag)
    {
        QStringList out;
        for (const QByteArray &f : line->controllerOf(tag)->ReceivedFrames) {
            const QString c = QString::fromLatin1(f.mid(1, 2));
            if (out.isEmpty() || out.last() != c) out << c;
        }
        return out;
    }
    // The upload request and its reply: the NUL bytes before the reply, the reply.
    QByteArray uploadThreeCards(int &nuls)
    {
        for (const char *card : {"000101", "000102", "000103"})
            line->controllerOf("D1")->InstallCard(card, QByteArray(card) + "            01");
        auto c = client();
        c->sendPlain(DeviceRequest("D1", "RC"));
        return c->reply(&nuls);
    }
    QByteArray expectedUpload()
    {
        const QStringList lines = fileLines(line->drv.TmpPath + line->drv.UserCommFileName);
        EXPECT_EQ(lines.size(), 3) << lines.join('|').toStdString();
        QByteArray data;
        for (const QString &l : lines) data += l.toLatin1() + ';';
        return "\x06" "          D1OK" + data + "\r";
    }
};

} // namespace

TEST_F(ClientCommandsOnSimulator, TheCardUploadComesBackAsOneNulPerLineThenTheLines)
{
    folder.write("USER.TMP", "stale line\r\n");
    int nuls = -1;
    const QByteArray reply = uploadThreeCards(nuls);
    EXPECT_EQ(reply, expectedUpload());
    EXPECT_EQ(nuls, 3);
    EXPECT_EQ(server->Commands().KeepAlivesSent, 0) << "no keep-alive outside a networked server";
}

// On a networked server the upload also keeps the client's wait alive while it runs: one
// byte for each card line read from the controller, however long the wait turns.
TEST_F(ClientCommandsOnSimulator, OnANetworkedServerKeepAlivesPrecedeTheLines)
{
    StdEdition = false;
    NetEdition = true;
    StationRole = QStringLiteral("S");
    line->cmds.Role = TStationRoleKind::Server;
    int nuls = -1;
    const QByteArray reply = uploadThreeCards(nuls);
    EXPECT_EQ(reply, expectedUpload());
    EXPECT_EQ(server->Commands().KeepAlivesSent, 3);
    EXPECT_EQ(nuls, 3 + 3);
}

TEST_F(ClientCommandsOnSimulator, AntiPassbackDelayOfALiftControllerGoesAsCommandEleven)
{
    auto c = client();
    c->sendPlain(DeviceRequest("L1", "SA"));
    EXPECT_EQ(c->reply(), "\x06" "          L1OK\r");
    c->sendPlain(DeviceRequest("D1", "SA"));
    EXPECT_EQ(c->reply(), "\x06" "          D1OK\r");
    // The lift controller takes the delay as command 11, which it receives under the lift's
    // own number 10; the door controller as command 9.
    EXPECT_EQ(commandsAt("L1"), QStringList{UserCommandCode(10)});
    EXPECT_EQ(commandsAt("D1"), QStringList{UserCommandCode(9)});
    EXPECT_EQ(line->controllerOf("L1")->ReceivedFrames.size(), 1);
}

TEST_F(ClientCommandsOnSimulator, APulseOpenHeldByJ1KeepsPollingOffUntilJ2)
{
    ScanningOn = true;
    auto c = client();
    c->sendPlain(DeviceRequest("XX", "J1"));
    EXPECT_EQ(c->reply(), "\x06" "          XXXX\r");
    c->sendPlain(DeviceRequest("D1", "PR"));
    EXPECT_EQ(c->reply(), "\x06" "          D1OK\r");
    EXPECT_FALSE(ScanningOn);
    EXPECT_EQ(commandsAt("D1"), QStringList{"PR"});
    c->sendPlain(DeviceRequest("XX", "J2"));
    EXPECT_EQ(c->reply(), "\x06" "          XXXX\r");
    EXPECT_TRUE(ScanningOn);
}

// A reader named in another script is commanded from a client station like any other: the
// request's device field is its twelve characters in UTF-8, and the reply gives them back.
TEST_F(ClientCommandsOnSimulator, AReaderNamedInAnotherScriptIsCommandedByItsName)
{
    for (const QString &tag : {QStringLiteral("北京大门东侧入口"), QStringLiteral("Entrée-Süd")}) {
        SCOPED_TRACE(tag.toStdString());
        ASSERT_TRUE(line->reader(tag, "OV5500"));
        auto c = client();
        c->sendPlain(DeviceCommandRequest(tag, "PR", {}, false));
        EXPECT_EQ(c->reply(), "\x06" + LinkBytes(Format(QStringLiteral("%12s"), tag)) + "OK\r");
        EXPECT_EQ(commandsAt(tag), QStringList{"PR"});
    }
}
