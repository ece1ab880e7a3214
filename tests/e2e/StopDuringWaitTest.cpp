// A stop asked by the system while the station waits for a device or a peer that took the
// request and stays silent, family by family: both fingerprint terminal families, the alarm
// I/O modules, the mini server, a controller on a LAN converter and a client station whose
// server says nothing. The built program (the client station: the real main window in this
// process, as a client station is logged in by its operator) gets SIGTERM once the silent
// peer has the station's request, and ends in order without waiting out the peer's silence:
// by its own log, the stop ended the wait where the family's wait says so, no wait ran out
// after the signal, and the engine came to rest before its bound. How long the end took is
// a figure of the machine's load, noted only.

#include "TestPorts.h"
#include "StationProcess.h"

#include "LoggedInForm.h"
#include "SimTransport.h"

#include "app/ProgramEntry.h"
#include "core/StationDb.h"
#include "platform/StopSignals.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <iostream>

namespace stop_during_wait_test {

enum class Family { FpFirst, FpSecond, IOModule, MiniServer, LanController, LinkClient };
struct StopCase {
    const char *name;
    Family family;
    bool server; // a server station (on PostgreSQL)
    // What the log says when the stop ends the family's wait for its silent peer (null: the
    // family's wait writes nothing then), and what it says when the wait runs out instead
    // (null: nothing the test can tell from a wait its own stop may end).
    const char *endedByTheStop;
    const char *ranOut;
    // The stop wakes the wait itself, which ends before the close begins; a controller's poll
    // is ended by the close, which takes polling off.
    bool wokenBeforeTheClose;
};

// A serial line that takes every byte and never answers.
class SilentLine : public TSimLine {
public:
    void Feed(const QByteArray &bytes) override { Received += bytes.size(); }
    qint64 Received = 0;
};

// The milliseconds of the day a line of the log was written, -1 for a line without a stamp.
int LogStampMs(const QString &line)
{
    static const QRegularExpression stamp(QStringLiteral("^\\S+ (\\d\\d):(\\d\\d):(\\d\\d) (\\d\\d\\d) "));
    const auto m = stamp.match(line);
    if (!m.hasMatch()) return -1;
    return ((m.captured(1).toInt() * 60 + m.captured(2).toInt()) * 60 + m.captured(3).toInt()) * 1000 + m.captured(4).toInt();
}

class StopDuringWait : public StationProcessTest, public ::testing::WithParamInterface<StopCase> {
protected:
    void SetUp() override
    {
        onServer = GetParam().server;
        if (onServer) SKIP_WITHOUT_POSTGRES();
        ASSERT_TRUE(pty.IsOpen());
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&silent, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = silent.nextPendingConnection()) {
                kept << s;
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] { asked += s->readAll().size(); });
            }
        });
    }
    void TearDown() override
    {
        if (clientForm) {
            clientForm->FreeThemUp();
            clientForm.reset();
        }
        StationProcessTest::TearDown();
    }
    void exec(const QString &sql, const QVariantMap &params = {})
    {
        ASSERT_TRUE(form->RunSQL(sql, params, false)) << sql.toStdString() << "\n" << log();
    }
    void reader(const QString &tag, const QString &unit, const QString &model, const QString &address)
    {
        exec(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, "
                            "log_trans, sbar_trans, photo_trans, alarm_trans, Location) "
                            "values (:t, :u, :c, :a, :s, :m, :m, :m, :z, 'Hall')"),
             {{"t", tag}, {"u", unit}, {"c", model}, {"a", true}, {"s", address},
              {"m", QString(30, QLatin1Char('1'))}, {"z", QString(30, QLatin1Char('0'))}});
    }
    QString silentAddress() const { return QStringLiteral("127000000001:") + QString::number(silent.serverPort()); }
    static quint16 FreePort()
    {
        return FreeTestPort();
    }

    // The settings and tables of the family's station, made through a station in this process.
    void Prepare()
    {
        const Family f = GetParam().family;
        // A converter's reply wait of ten minutes: the poll at the silent converter can only
        // end by the stop, however slowly a loaded machine runs the test.
        QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n" +
                         QByteArray(f == Family::LanController ? "CommTimeOut10ms=60000\r\n" : "") +
                         QByteArray(f == Family::IOModule ? "UMZCommPort=7\r\nUMZBaudRate=9600\r\n" : "") +
                         "[System Status]\r\nQuery=0\r\n[Comm Ports]\r\nCOM7=" + pty.SlavePath().toLatin1() + "\r\n";
        if (f == Family::FpFirst) ini += "[ZKFP]\r\nEnable=1\r\n";
        if (f == Family::FpSecond) ini += "[JWFP]\r\nEnable=1\r\n";
        if (onServer) {
            server_ = std::make_unique<ScratchServerDb>(folder);
            folder.write("ZarvPro.ini", ini + "[Server]\r\nCSMode=S\r\nServerPort=" + QByteArray::number(FreePort()) + "\r\n");
        } else {
            folder.write("Zarvwin.ini", ini);
        }
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        switch (f) {
        case Family::FpFirst: reader(QStringLiteral("Finger5"), QStringLiteral("5"), QStringLiteral("YBF7"), silentAddress()); break;
        case Family::FpSecond: reader(QStringLiteral("Jw7"), QStringLiteral("7"), QStringLiteral("JW764"), silentAddress()); break;
        case Family::LanController: reader(QStringLiteral("Gate3"), QStringLiteral("3"), QStringLiteral("OV5500"), silentAddress()); break;
        case Family::IOModule:
            exec(QStringLiteral("insert into UMZmain (tag_name, Description, IPAddr, state, Logical_Point) values ('UMZ1', '', '', '', '1')"));
            form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("UMZ"), QStringLiteral("Enable"), QStringLiteral("1"));
            break;
        case Family::MiniServer:
            reader(QStringLiteral("R1"), QStringLiteral("2"), QStringLiteral("OV5500"), QStringLiteral("010000000009"));
            exec(QStringLiteral("insert into MSvr (M_ID, M_IP, M_Port) values ('MS1', '7:115200', '4001')"));
            exec(QStringLiteral("insert into MSvrDev (M_ID, DevName) values ('MS1', 'R1')"));
            form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("MiniServer"), QStringLiteral("Enable"), QStringLiteral("1"));
            break;
        case Family::LinkClient: reader(QStringLiteral("Door1"), QStringLiteral("1"), QStringLiteral("OV5500"), QString()); break;
        }
        if (onServer) {
            // The server logs its operator in by itself.
            form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
            form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), QString::fromLatin1(DefaultOperatorID));
        }
        form.reset();
    }
    // Whether the silent peer has had the station's request.
    bool peerAsked() const
    {
        switch (GetParam().family) {
        case Family::IOModule:
        case Family::MiniServer: return line.Received > 0;
        // The converter's poll is out.
        case Family::LanController: return asked > 0;
        // A terminal may be asked nothing before it speaks: its connection is the request.
        default: return !kept.isEmpty();
        }
    }
    // The log from the stop signal on, and what came before it.
    QString afterTheSignal() const
    {
        const QString text = logText();
        const qsizetype at = text.lastIndexOf(QLatin1String("Stop signal 15 received."));
        return at < 0 ? QString() : text.mid(at);
    }
    QString beforeTheSignal() const
    {
        const QString text = logText();
        const qsizetype at = text.lastIndexOf(QLatin1String("Stop signal 15 received."));
        return at < 0 ? text : text.left(at);
    }
    // The time from the stop signal to the end of the program's close, by its own log.
    int stopMs() const
    {
        int signalled = -1, ended = -1;
        for (const QString &l : folder.logLines()) {
            if (signalled < 0 && l.contains(QLatin1String("Stop signal 15 received."))) signalled = LogStampMs(l);
            if (l.contains(QLatin1String("FreeThem - End"))) ended = LogStampMs(l);
        }
        if (signalled < 0 || ended < 0) return -1;
        return (ended - signalled + 86400000) % 86400000;
    }

    SilentLine line;
    TSimPty pty{&line};
    QTcpServer silent;
    QList<QTcpSocket *> kept;
    qint64 asked = 0;
    std::unique_ptr<LoggedInForm> clientForm;
};

TEST_P(StopDuringWait, ASigtermWhileTheStationWaitsForASilentPeerEndsTheWaitAndTheProgramInOrder)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    if (GetParam().family == Family::LinkClient) {
        // A client station of this installation, its server at the silent port; its operator
        // has logged in at its window.
        folder.write("ZarvPro.ini", "[Options]\r\nDebug=31\r\nRedirectServer=127.0.0.1\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n"
                                    "[System Status]\r\nQuery=0\r\n[Server]\r\nCSMode=C\r\nServerPort=" +
                                        QByteArray::number(silent.serverPort()) + "\r\n");
        clientForm = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(clientForm->FormCreate({QStringLiteral("kamuwin"), QStringLiteral("/ZQP")})) << log();
        TStopSignals stop;
        ASSERT_TRUE(stop.Installed());
        QObject::connect(&stop, &TStopSignals::Raised, clientForm.get(), [this](int sig) { StopAskedBySystem(*clientForm, sig); });
        clientForm->show();
        ASSERT_FALSE(clientForm->ExitRequested()) << log();
        ASSERT_EQ(StationRole, QStringLiteral("C"));
        // Connected, registered and polling: a request of the engine's poll is at the server.
        ASSERT_TRUE(PumpUntil([&] { return peerAsked() && logText().contains(QLatin1String("KMain.FSH End.")); }, 60000)) << log();
        const qint64 before = asked;
        ASSERT_TRUE(PumpUntil([&] { return asked > before; }, 60000)) << log();
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(PumpUntil([&] { return !clientForm->isVisible(); }, 60000)) << log();
        clientForm->FreeThemUp();
        clientForm.reset();
        EXPECT_TRUE(logText().contains(QLatin1String("Manager Ended."))) << log();
    } else {
        StartProgram(onServer ? QStringList{QStringLiteral("/ZQP")} : QStringList{HiddenLaunchToken(QString::fromLatin1(DefaultOperatorID))});
        // The peer has the request: the station waits for its answer.
        ASSERT_TRUE(PumpUntil([&] { return peerAsked(); }, 90000)) << log();
        PumpFor(1000);
        ::kill(pid_t(child.processId()), SIGTERM);
        ASSERT_TRUE(child.waitForFinished(60000)) << log();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << log();
        EXPECT_EQ(child.exitCode(), 0) << log();
        EXPECT_TRUE(logText().contains(QLatin1String("Manager Ended."))) << log();
    }
    const StopCase &c = GetParam();
    const QString stopping = afterTheSignal();
    ASSERT_FALSE(stopping.isEmpty()) << log();
    EXPECT_TRUE(stopping.contains(QLatin1String("FreeThem - End"))) << stopping.toStdString();
    // The peer was still silent when the stop came: its wait had not run out before.
    if (c.ranOut) ASSERT_FALSE(beforeTheSignal().contains(QLatin1String(c.ranOut))) << c.ranOut << "\n" << log();
    // The stop ended the wait for the peer; the wait did not run its time. One the stop wakes
    // ended before the close began, not dropped with the closing program.
    if (c.endedByTheStop) {
        const qsizetype ended = stopping.indexOf(QLatin1String(c.endedByTheStop));
        EXPECT_GE(ended, 0) << c.endedByTheStop << "\n" << stopping.toStdString();
        if (c.wokenBeforeTheClose) EXPECT_LT(ended, stopping.indexOf(QLatin1String("Exit.001"))) << c.endedByTheStop << "\n" << stopping.toStdString();
    }
    if (c.ranOut) EXPECT_FALSE(stopping.contains(QLatin1String(c.ranOut))) << c.ranOut << "\n" << stopping.toStdString();
    // The engine came to rest before the bound of its own stop.
    EXPECT_FALSE(stopping.contains(QLatin1String("did not reach idle"))) << stopping.toStdString();
    // How long the end took, by the program's log: a figure of the machine's load.
    const int ms = stopMs();
    ASSERT_GE(ms, 0) << log();
    RecordProperty("stop_ms", ms);
    std::cout << c.name << ": ended " << ms << " ms after the signal\n";
}

INSTANTIATE_TEST_SUITE_P(Families, StopDuringWait,
                         ::testing::Values(StopCase{"fingerprint_first", Family::FpFirst, false, "ended, the program stops", "FP.Line no reply to", true},
                                           StopCase{"fingerprint_second", Family::FpSecond, true, "ended, the program stops", "FP.Line no reply to", true},
                                           StopCase{"io_module", Family::IOModule, true, nullptr, nullptr, false},
                                           StopCase{"mini_server", Family::MiniServer, true, "MS1: wait for the mini server ended, the program stops",
                                                    nullptr, true},
                                           StopCase{"lan_controller", Family::LanController, false, "Get out of OnPoll.", "SR.OnPollState : TimeOut",
                                                    false},
                                           StopCase{"station_link_client", Family::LinkClient, true, nullptr, nullptr, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace stop_during_wait_test
