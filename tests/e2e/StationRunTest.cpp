// The station as it runs for real: the built program and the built controller simulator as
// processes of their own, the reader reached over TCP on 127.0.0.1, the operator logged in
// by a launch token (or automatically on a server), polling, storing, and a stop by SIGTERM
// that ends in order with every acknowledged record stored once.

#include "TestPorts.h"
#include "StationProcess.h"

#include "CtrlSimProcess.h"

#include "SimBus.h"
#include "SimTransport.h"

#include "comm/trans/TransDayTables.h"
#include "comm/trans/TransJournal.h"
#include "core/StationDb.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <sys/stat.h>

namespace {

class StationRun : public StationProcessTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        onServer = GetParam();
        if (onServer && PostgresConnInfo().isEmpty()) GTEST_SKIP() << "no PostgreSQL server configured";
        ASSERT_TRUE(pty.IsOpen());
    }
    void TearDown() override
    {
        StopSimulator();
        StationProcessTest::TearDown();
    }

    // The simulator program: one controller (unit 3) with count card records, over TCP.
    void StartSimulator(int count)
    {
        ASSERT_TRUE(sim.Start(count, {QStringLiteral("3:OV5500")})) << "the simulator did not say where it listens";
        records = count;
    }
    void StopSimulator() { sim.Stop(); }
    int acked() const { return sim.Acked.value(3); }

    // The settings (both the edition's file and the launch token's), the tables and the
    // reader Gate3 on the simulator.
    void Prepare(const QByteArray &extraIni = {})
    {
        const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
                               "[Comm Ports]\r\nCOM1=" + pty.SlavePath().toLatin1() + "\r\n" + extraIni;
        if (onServer) {
            server_ = std::make_unique<ScratchServerDb>(folder);
            serverPort = FreePort();
            folder.write("ZarvPro.ini", ini + "[Server]\r\nCSMode=S\r\nServerPort=" + QByteArray::number(serverPort) + "\r\n");
        } else {
            folder.write("Zarvwin.ini", ini);
            folder.write("site.ini", ini);
        }
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        const QString address = sim.Address();
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, "
                                                "log_trans, sbar_trans, photo_trans, alarm_trans, Location) "
                                                "values ('Gate3', '3', 'OV5500', :a, :s, :m, :m, :m, :z, 'Hall')"),
                                 {{"a", true}, {"s", address}, {"m", QString(30, QLatin1Char('1'))}, {"z", QString(30, QLatin1Char('0'))}},
                                 false))
            << log();
        if (onServer) {
            // The server logs its operator in by itself.
            form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
            form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"),
                                   QString::fromLatin1(DefaultOperatorID));
        }
    }
    static quint16 FreePort()
    {
        return FreeTestPort();
    }
    void StartStationProgram()
    {
        if (onServer) StartProgram({QStringLiteral("/ZQP")});
        else StartProgram({QStringLiteral("/WEP"), LaunchToken(QString::fromLatin1(DefaultOperatorID),
                                                               QString::fromLatin1(DefaultOperatorPassword), QStringLiteral("site"))});
    }
    // SIGTERM, and the program's end within the exit's bounds.
    void StopStationProgram()
    {
        ::kill(pid_t(child.processId()), SIGTERM);
        ASSERT_TRUE(child.waitForFinished(60000)) << log();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        // The last word of the simulator on what it was told "received".
        PumpFor(500);
    }
    // The rows the first n records make.
    static QStringList rowsOfFirst(int n)
    {
        QStringList out;
        for (int i = 0; i < n; ++i) out << QStringLiteral("Gate3|%1|0").arg(100000 + i);
        return out;
    }
    // The stored rows, read through a station in this process on the server.
    QStringList rowsNow()
    {
        if (onServer && !form) {
            form = std::make_unique<TKamuWinMain>();
            if (!form->FormCreate(arguments())) return {};
        }
        return storedRows();
    }

    TSimBus idle; // the serial line has no controller
    TSimPty pty{&idle};
    TCtrlSimProcess sim;
    int records = 0;
    quint16 serverPort = 0;
};

// Every file under the program folder, by its path relative to it.
QStringList filesUnder(const QString &folder)
{
    QStringList out;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        out << QDir(folder).relativeFilePath(it.next());
    return out;
}

TEST_P(StationRun, PollsTheSimulatorStoresItsRecordsAndEndsInOrderOnSigterm)
{
    StartSimulator(20);
    Prepare();
    // The files the station makes (its logs, raw and poll files, journals, state) hold card
    // numbers and names: private to the station's user whatever the umask it was started under.
    const mode_t umaskBefore = ::umask(022);
    const QStringList before = filesUnder(folder.path());
    StartStationProgram();
    ::umask(umaskBefore);
    ASSERT_TRUE(PumpUntil([this] { return acked() > 0; }, 60000)) << log();
    if (onServer) {
        // The station link listens on the configured port.
        EXPECT_TRUE(LoopbackPortAccepts(serverPort, 60000)) << log();
    }
    StopStationProgram();
    const QString text = logText();
    EXPECT_TRUE(text.contains(QLatin1String("KMain.FSH End.")) || text.contains(QLatin1String("End of QVS init."))) << log();
    EXPECT_TRUE(text.contains(QLatin1String("Stop signal 15 received.")));
    EXPECT_TRUE(text.contains(QLatin1String("Manager Ended."))) << log();
    EXPECT_FALSE(text.contains(QLatin1String("Cancel Login")));
    for (int i = 1; i <= 7; ++i) EXPECT_TRUE(text.contains(QStringLiteral("Exit.00%1").arg(i))) << i;
    EXPECT_TRUE(QFile::exists(folder.file("CSState.tmp")));
    EXPECT_TRUE(TTransJournal(folder.file("TRANS.JNL")).Pending().isEmpty());
    QStringList made = filesUnder(folder.path());
    for (const QString &f : before) made.removeAll(f);
    made.removeAll(QStringLiteral("_MULTI_")); // the harness's own marker, written as it starts the program
    EXPECT_FALSE(made.isEmpty());
    for (const QString &f : made) {
        struct stat st{};
        ASSERT_EQ(::stat(folder.file(f).toLocal8Bit().constData(), &st), 0) << f.toStdString();
        EXPECT_EQ(st.st_mode & 077, 0u) << f.toStdString() << " is open to others: " << std::oct << (st.st_mode & 0777);
    }
    // Every record the controller was told "received" is stored, once.
    QStringList rows = rowsNow();
    EXPECT_EQ(rows, rowsOfFirst(acked())) << log();
    if (onServer) {
        // The server wrote where the clients find it.
        EXPECT_FALSE(form->Db().DBIni_Read(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("IPAddress"), QString()).isEmpty());
    } else {
        // The day table took its dated name.
        const QStringList tables = dataTables();
        EXPECT_FALSE(tables.contains(QStringLiteral("Trans"), Qt::CaseInsensitive)) << tables.join(',').toStdString();
        EXPECT_TRUE(tables.contains(TTransDayTables::DatedName(Date()), Qt::CaseInsensitive)) << tables.join(',').toStdString();
    }
}

TEST_P(StationRun, ASimulatorThatDisappearsMidPollLosesNothingAndTheStopStaysBounded)
{
    StartSimulator(400);
    Prepare();
    StartStationProgram();
    ASSERT_TRUE(PumpUntil([this] { return acked() > 0; }, 60000)) << log();
    const int seen = acked();
    StopSimulator();
    // Polls go unanswered until the controller is marked down, however slowly a loaded
    // machine gets there.
    EXPECT_TRUE(PumpUntil([this] {
        for (const QString &l : folder.logLines())
            if (l.contains(QLatin1String("DevDown : Gate3")) && l.endsWith(QLatin1String(" Down"))) return true;
        return false;
    }, 60000)) << log();
    ASSERT_EQ(child.state(), QProcess::Running) << log();
    StopStationProgram();
    EXPECT_TRUE(logText().contains(QLatin1String("Manager Ended."))) << log();
    // What the controller acknowledged before it went is stored, in order and once; the
    // last acknowledgement may have gone out after its last report.
    QStringList rows = rowsNow();
    // The controller that stopped answering was marked down.
    EXPECT_EQ(rows.removeAll(QStringLiteral("Gate3||X")), 1) << rows.join(',').toStdString();
    ASSERT_GE(rows.size(), seen);
    EXPECT_EQ(rows, rowsOfFirst(int(rows.size())));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StationRun, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Server" : "Local"; });

// Bad settings and an unreachable database: the program says so and ends, or goes on.
class StationRunBadInput : public StationProcessTest {};

// A settings file of bytes that are no text is not taken for a first start on defaults: the
// start ends naming the file, a copy of it is kept aside and nothing is appended to it.
TEST_F(StationRunBadInput, ACorruptIniIsNamedAndKeptAsideInsteadOfTakenForDefaults)
{
    const QByteArray corrupt("\x00\xff\xfe[Options\r\nDebug=\x01\x02\r\n=\r\n[[[\r\n", 26);
    folder.write("Zarvwin.ini", corrupt);
    {
        form = std::make_unique<TKamuWinMain>();
        EXPECT_FALSE(form->FormCreate(arguments())) << log();
    }
    EXPECT_TRUE(logText().contains(folder.file("Zarvwin.ini"))) << log();
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("Zarvwin.ini.damaged-*")}, QDir::Files).size(), 1);
    QFile kept(folder.file("Zarvwin.ini"));
    if (kept.open(QIODevice::ReadOnly)) EXPECT_EQ(kept.readAll(), corrupt) << "nothing is written into the damaged file";
}

TEST_F(StationRunBadInput, AnUnreachableDatabaseEndsTheProgram)
{
    // A server whose database does not answer (nothing listens on port 1 of the loopback).
    folder.write("ZarvPro.ini", "[Server]\r\nCSMode=S\r\n");
    folder.write("ZarvPro.dbc", "[Connection]\nConnInfo=host=127.0.0.1 port=1 user=nobody dbname=none connect_timeout=2\n");
    StartProgram({QStringLiteral("/ZQP")});
    ASSERT_TRUE(child.waitForFinished(120000)) << log();
    EXPECT_NE(child.exitCode(), 0);
    EXPECT_FALSE(logText().contains(QLatin1String("Manager Ended.")));
    EXPECT_FALSE(logText().isEmpty());
}

} // namespace
