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
        kind = std::make_unique<KindDb>(folder, DbKind::Local, db);
        ASSERT_TRUE(kind->ok());
        ASSERT_NO_FATAL_FAILURE(OpenSimulatedLine(drv, engine, cmds, pty, bus, folder.path()));
        ASSERT_TRUE(kind->exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) "
                               "values ('T1', '08:00', '18:00', '00:00', '00:00')"));
        ASSERT_TRUE(kind->exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, "
                               "Thursday_Timer, Friday_Timer, Saturday_Timer, Holiday_Timer) "
                               "values ('Z1', 'T1', 'T1', 'T1', 'T1', 'T1', 'T1', 'T1', 'T1')"));
        reader("D1", "OV5500", 3);
        reader("L1", "OV5500L", 7);
        start(&db);
        TClientCommandHooks &h = server->Commands().Hooks;
        h.SendCommand = [this](quint8 code, const TReaderTarget &t, const TSendCommandArgs &a) { return cmds.Send_Command(code, t, a); };
        h.LineStopped = [this] { return engine.ScanMsgText == TCommEngine::ScanOffText(); };
        h.Sleep = [this](int) {
            engine.CommTimerTimer();
            PumpFor(2);
        };
        h.UserFilePath = [this] { return drv.TmpPath + drv.UserCommFileName; };
        cmds.Hooks.ClientKeepAlive = [this] { return server->Commands().KeepAlive(); };
    }
    void TearDown() override
    {
        server.reset();
        drv.Close();
        SetComPortPath(5, QString());
        PlainStation();
        StationLinkFixture::TearDown();
    }
    void reader(const QString &tag, const QString &type, int unit)
    {
        QVariantMap p{{"t", tag}, {"c", type}, {"u", QString::number(unit)}};
        ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Auto_LR_TZ, Auto_Pin_TZ, "
                               "Timer0, Acc_TZ0, Spare1, Pin_Length, Spare3, \"Anti PB\") "
                               "values (:t, :c, :u, 1, 'Z1', 'Z1', 'T1', 'Z1', '05', 4, '', '1')",
                               p));
        drv.ScanList().AddDevice(tag, type, "", unit, 0, "", "", "", "");
        bus.AddController(unit, type);
    }
    QStringList commandsAt(int unit)
    {
        QStringList out;
        for (const QByteArray &f : bus.Controller(unit)->ReceivedFrames) {
            const QString c = QString::fromLatin1(f.mid(1, 2));
            if (out.isEmpty() || out.last() != c) out << c;
        }
        return out;
    }
    // The upload request and its reply: the NUL bytes before the reply, the reply.
    QByteArray uploadThreeCards(int &nuls)
    {
        for (const char *card : {"000101", "000102", "000103"})
            bus.Controller(3)->InstallCard(card, QByteArray(card) + "            01");
        auto c = client();
        c->sendPlain(DeviceRequest("D1", "RC"));
        return c->reply(&nuls);
    }
    QByteArray expectedUpload()
    {
        const QStringList lines = fileLines(drv.TmpPath + drv.UserCommFileName);
        EXPECT_EQ(lines.size(), 3) << lines.join('|').toStdString();
        QByteArray data;
        for (const QString &l : lines) data += l.toLatin1() + ';';
        return "\x06" "          D1OK" + data + "\r";
    }

    StationDb db;
    std::unique_ptr<KindDb> kind;
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, &db};
    TSimBus bus;
    TSimPty pty{&bus};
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
    int nuls = -1;
    const QByteArray reply = uploadThreeCards(nuls);
    EXPECT_EQ(reply, expectedUpload());
    EXPECT_EQ(server->Commands().KeepAlivesSent, 3);
    EXPECT_EQ(nuls, 3 + 3);
}

TEST_F(ClientCommandsOnSimulator, AntiPassbackDelayOfALiftControllerGoesAsCommandEleven)
{
    QList<int> numbers;
    server->Commands().Hooks.SendCommand = [&](quint8 code, const TReaderTarget &t, const TSendCommandArgs &a) {
        numbers << code;
        return cmds.Send_Command(code, t, a);
    };
    auto c = client();
    c->sendPlain(DeviceRequest("L1", "SA"));
    EXPECT_EQ(c->reply(), "\x06" "          L1OK\r");
    c->sendPlain(DeviceRequest("D1", "SA"));
    EXPECT_EQ(c->reply(), "\x06" "          D1OK\r");
    EXPECT_EQ(numbers, (QList<int>{11, 9}));
    // The lift controller takes its lock release time zone under the lift's own number 10.
    EXPECT_EQ(commandsAt(7), QStringList{UserCommandCode(10)});
    EXPECT_EQ(commandsAt(3), QStringList{UserCommandCode(9)});
    EXPECT_EQ(bus.Controller(7)->ReceivedFrames.size(), 1);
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
    EXPECT_EQ(commandsAt(3), QStringList{"PR"});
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
        const int unit = tag.startsWith(QLatin1Char('E')) ? 5 : 4;
        reader(tag, "OV5500", unit);
        auto c = client();
        c->sendPlain(DeviceCommandRequest(tag, "PR", {}, false));
        EXPECT_EQ(c->reply(), "\x06" + LinkBytes(Format(QStringLiteral("%12s"), tag)) + "OK\r");
        EXPECT_EQ(commandsAt(unit), QStringList{"PR"});
    }
}
