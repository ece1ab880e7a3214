// What reaches a controller for a command given by its reader's tag: the device read from the
// reader's row (type, unit, LAN address) decides the way and the frame. The station has a
// serial bus on a pseudo-terminal and a LAN converter on 127.0.0.1, each with simulated
// controllers; the frames expected are written out byte by byte as the protocol lays them
// down (unit byte 0xD0 + unit - 1 within 16, command letters, data, the data's byte sum
// modulo 256 in two hexadecimal digits, CR).

#include "CommandFixture.h"

#include <QTcpSocket>

namespace {

class CommandFramesByDevice : public CommandsOnPtyBothKinds {
protected:
    void SetUp() override
    {
        CommandsOnPtyBothKinds::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        RepliesIndependentOfLoad();
        IniCfg.CommSetting.IPTimeOut50ms = 40;
        ASSERT_TRUE(tcp.IsListening());
        drv.SendIPString = [this](const QByteArray &f) {
            if (sock.write(f) < 0) throw std::runtime_error("10054");
        };
        QObject::connect(&sock, &QTcpSocket::readyRead, [this] { drv.InjectRx(sock.readAll()); });
        QObject::connect(&sock, &QTcpSocket::connected, [this] { this->engine.Line.Link.Connected = true; });
        QObject::connect(&sock, &QTcpSocket::disconnected, [this] { this->engine.Line.Link.Connected = false; });
        QObject::connect(&sock, &QTcpSocket::errorOccurred, [this] { this->engine.Line.Link.ErrorSeen = true; });
        engine.Hooks.IPSocketActive = [this] { return sock.state() != QAbstractSocket::UnconnectedState; };
        engine.Hooks.IPSocketHost = [this] { return sock.peerName(); };
        engine.Hooks.IPSocketClose = [this] { sock.abort(); };
        engine.Hooks.IPSocketOpen = [this](const QString &host, int port) {
            opened.append(host + QLatin1Char(':') + QString::number(port));
            sock.connectToHost(host, quint16(port));
        };
    }
    // The converter's address as the reader table keeps it.
    QString lanAddress() const { return QStringLiteral("127000000001:") + QString::number(tcp.Port()); }

    TSimBus lanBus;
    TSimTcp tcp{&lanBus};
    QTcpSocket sock;
    QStringList opened;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, CommandFramesByDevice, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST_P(CommandFramesByDevice, EachReadersRowChoosesTheWayTheUnitAndTheFrame)
{
    struct Case {
        const char *what;
        const char *tag, *type;
        int unit;
        bool onLan;
        quint8 code;
        QVariantMap columns;
        QList<QByteArray> frames; // at the controller, in order
    };
    const QByteArray cr = "\r";
    const Case cases[] = {
        {"pulse open to unit 5 of the serial bus", "S5", "OV5500", 5, false, 13, {}, {QByteArray("\xD4PR") + cr}},
        {"pin length to unit 12 of the serial bus", "S12", "OV5500", 12, false, 15, {{"Pin_Length", 4}},
         {QByteArray("\xDBLG0464") + cr}},
        {"pulse open to unit 9 behind the converter", "N9", "OV5500", 9, true, 13, {}, {QByteArray("\xD8PR") + cr}},
        {"anti-passback delay to unit 3 behind the converter", "N3", "OV5500", 3, true, 9, {{"Anti_PB_Delay", "5"}},
         {QByteArray("\xD2SA00595") + cr}},
        // An anti-passback controller takes its mode where the others take their door flags.
        {"door parameters of an anti-passback controller, serial unit 4", "P4", "PD4000", 4, false, 14,
         {{"Anti PB", "3"}}, {QByteArray("\xD3PB0363") + cr}},
        {"door parameters of an anti-passback controller behind the converter", "P7", "PD4000", 7, true, 14,
         {{"Anti PB", "1"}}, {QByteArray("\xD6PB0161") + cr}},
        // The same unit number on the two ways: each reaches only its own controller.
        {"unit 5 behind the converter beside unit 5 of the serial bus", "N5", "OV5500", 5, true, 13, {},
         {QByteArray("\xD4PR") + cr}},
    };
    for (const Case &c : cases) {
        reader(c.tag, c.type, c.unit, c.onLan ? lanAddress() : QString());
        (c.onLan ? lanBus : bus).AddController(c.unit, c.type);
        if (!c.columns.isEmpty()) setReader(c.tag, c.columns);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bus.AllFrames.clear();
        lanBus.AllFrames.clear();
        EXPECT_TRUE(cmds.Send_Command(c.code, TReaderTarget::One(c.tag)));
        EXPECT_EQ((c.onLan ? lanBus : bus).AllFrames, c.frames);
        EXPECT_TRUE((c.onLan ? bus : lanBus).AllFrames.isEmpty());
        // The slot held the device as its row gave it.
        EXPECT_EQ(engine.Command.Device.Name, QString::fromLatin1(c.tag));
        EXPECT_EQ(engine.Command.Device.Model, QString::fromLatin1(c.type));
        EXPECT_EQ(engine.Command.Device.Unit, c.unit);
        EXPECT_EQ(engine.Command.Device.Address, c.onLan ? lanAddress() : QString());
    }
    // One connection to the converter served every reader behind it.
    EXPECT_EQ(opened, QStringList{QStringLiteral("127.000.000.001:") + QString::number(tcp.Port())});
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(engine.Line.Owner, TLineOwner::None);
}

// A run over readers of both ways: each reader's command goes where its own row says, in the
// walk's order, whichever way the reader before it went.
TEST_P(CommandFramesByDevice, ARangeAlternatingBetweenTheWaysSendsEachToItsOwnController)
{
    reader("A1", "OV5500", 1);
    reader("A2", "OV5500", 2, lanAddress());
    reader("A3", "OV5500", 3);
    reader("A4", "OV5500", 4, lanAddress());
    for (int unit : {1, 3}) bus.AddController(unit, "OV5500");
    for (int unit : {2, 4}) lanBus.AddController(unit, "OV5500");
    TReaderTarget range;
    range.FromReader = QStringLiteral("A1");
    range.ToReader = QStringLiteral("A4");
    EXPECT_TRUE(cmds.Send_Command(13, range));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{QByteArray("\xD0PR\r"), QByteArray("\xD2PR\r")}));
    EXPECT_EQ(lanBus.AllFrames, (QList<QByteArray>{QByteArray("\xD1PR\r"), QByteArray("\xD3PR\r")}));
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join(QLatin1Char('|')).toStdString();
}
