// The built program polling a fingerprint terminal on the built terminal simulator: every
// record of the terminal's log is stored, once, however many polls follow.

#include "TestPorts.h"
#include "StationProcess.h"

#include "comm/trans/TransJournal.h"
#include "core/StationDb.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <functional>
#include <utility>
#include <random>

namespace {
class FpTermRun : public StationProcessTest {
protected:
    void TearDown() override
    {
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished(5000);
        }
        StationProcessTest::TearDown();
    }
    int count(const QString &piece) const { return int(logText().count(piece)); }
    // The terminal reader (tag, unit, model) at the port of 127.0.0.1, through the station
    // in this process.
    bool addTerminal(const QString &tag, const QString &unit, const QString &model, int port)
    {
        return form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, "
                                           "log_trans, sbar_trans, photo_trans, alarm_trans, Location) "
                                           "values (:t, :u, :c, :a, :s, :m, :m, :m, :z, 'Hall')"),
                            {{"t", tag}, {"u", unit}, {"c", model}, {"a", true},
                             {"s", QStringLiteral("127000000001:") + QString::number(port)},
                             {"m", QString(30, QLatin1Char('1'))}, {"z", QString(30, QLatin1Char('0'))}},
                            false);
    }
    // The terminal simulator with the arguments given; true once it said where it listens.
    bool startSim(const QStringList &args)
    {
        sim.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&sim, &QProcess::readyReadStandardOutput, [this] {
            static const QRegularExpression on(QStringLiteral("^[AB] terminal on 127\\.0\\.0\\.1:(\\d+)$"));
            while (sim.canReadLine()) {
                const QString line = QString::fromLatin1(sim.readLine()).trimmed();
                if (const auto m = on.match(line); m.hasMatch()) simPort = m.captured(1).toInt();
                if (line == QLatin1String("drained")) drained = true;
                if (line == QLatin1String("empty read")) ++emptyReads;
                if (line.startsWith(QLatin1String("handed over "))) lastHanded = line.mid(12).toInt();
                if (line == QLatin1String("holding") && onHold) onHold();
            }
        });
        sim.start(QStringLiteral(STATION_FPTERMSIM_PATH), args);
        return sim.waitForStarted(10000) && PumpUntil([this] { return simPort > 0; }, 10000);
    }

    QProcess sim;
    int simPort = 0;
    // The station started once more reads the terminal to its end, polls it empty twice
    // and is stopped in order.
    void drainAndStop(const QStringList &args)
    {
        StartProgram(args);
        ASSERT_TRUE(PumpUntil([this] { return drained; }, 120000)) << log();
        ASSERT_TRUE(PumpUntil([this] { return emptyReads >= 2; }, 60000)) << log();
        ::kill(pid_t(child.processId()), SIGTERM);
        ASSERT_TRUE(child.waitForFinished(60000)) << log();
    }
    bool drained = false;
    int emptyReads = 0; // reads of the terminal's log begun after it was drained
    std::function<void()> onHold; // run as the simulator says its connection fell silent
    int lastHanded = 0;           // the user of the record the simulator handed over last
};

TEST_F(FpTermRun, PollsTheTerminalAndStoresEachRecordOnce)
{
    sim.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&sim, &QProcess::readyReadStandardOutput, [this] {
        static const QRegularExpression on(QStringLiteral("^A terminal on 127\\.0\\.0\\.1:(\\d+)$"));
        while (sim.canReadLine())
            if (const auto m = on.match(QString::fromLatin1(sim.readLine()).trimmed()); m.hasMatch()) simPort = m.captured(1).toInt();
    });
    sim.start(QStringLiteral(STATION_FPTERMSIM_PATH), {"A:0"});
    ASSERT_TRUE(sim.waitForStarted(10000));
    ASSERT_TRUE(PumpUntil([this] { return simPort > 0; }, 10000)) << "the simulator did not say where it listens";

    const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n[ZKFP]\r\nEnable=1\r\n";
    folder.write("Zarvwin.ini", ini);
    folder.write("site.ini", ini);
    form = std::make_unique<TKamuWinMain>();
    ASSERT_TRUE(form->FormCreate(arguments())) << log();
    ASSERT_TRUE(addTerminal(QStringLiteral("Finger5"), QStringLiteral("5"), QStringLiteral("YBF7"), simPort)) << log();
    StartProgram({QStringLiteral("/WEP"), LaunchToken(QString::fromLatin1(DefaultOperatorID), QString::fromLatin1(DefaultOperatorPassword),
                                                      QStringLiteral("site"))});
    // Three reads of the whole log: the first takes the records, the others find none.
    ASSERT_TRUE(PumpUntil([this] { return count(QStringLiteral("No More.")) >= 3; }, 90000)) << log();
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(60000)) << log();
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(count(QStringLiteral("ZK.Data=")), 3) << log();
    EXPECT_EQ(storedRows(), (QStringList{"Finger5|000001|0", "Finger5|000002|0", "Finger5|000003|0"})) << log();
}

// A terminal of either family whose read the station can keep nowhere (the journal and the
// set-aside file cannot be written, the store refuses rows) is not told to forget it: its log
// stays whole until both are back, and every record is then stored once.
class FpTermNowhere : public FpTermRun, public ::testing::WithParamInterface<char> {};

TEST_P(FpTermNowhere, ATerminalKeepsItsLogWhileTheStationCanKeepItsRecordsNowhere)
{
    const bool first = GetParam() == 'A';
    ASSERT_TRUE(startSim({QStringLiteral("--feed"), QStringLiteral("3"), QString(QLatin1Char(GetParam())) + QStringLiteral(":0")}))
        << "the simulator did not say where it listens";
    const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n" +
                           QByteArray(first ? "[ZKFP]" : "[JWFP]") + "\r\nEnable=1\r\n";
    folder.write("Zarvwin.ini", ini);
    form = std::make_unique<TKamuWinMain>();
    ASSERT_TRUE(form->FormCreate(arguments())) << log();
    ASSERT_TRUE(addTerminal(QStringLiteral("Finger5"), QStringLiteral("5"), first ? QStringLiteral("YBF7") : QStringLiteral("JW764"), simPort))
        << log();
    // A statement on the data file itself, beside the station.
    const auto onDataFile = [this](const QString &sql) {
        const QString name = QStringLiteral("direct_") + QUuid::createUuid().toString(QUuid::Id128);
        bool done = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(folder.file("station.db"));
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            done = db.open() && QSqlQuery(db).exec(sql);
        }
        QSqlDatabase::removeDatabase(name);
        return done;
    };
    // The store refuses every row, and neither the journal nor the set-aside file can be written.
    ASSERT_TRUE(onDataFile(QStringLiteral("create trigger refuse_rows before insert on trans begin select raise(fail, 'refused'); end")));
    const QString journal = folder.file("TRANS.JNL"), setAside = folder.file(SetAsideFileName(QStringLiteral("Finger5")));
    QFile::remove(journal);
    ASSERT_TRUE(QDir().mkpath(journal));
    ASSERT_TRUE(QDir().mkpath(setAside));
    const QStringList args{HiddenLaunchToken(QString::fromLatin1(DefaultOperatorID))};
    StartProgram(args);
    ASSERT_TRUE(PumpUntil([this] { return count(QStringLiteral("neither journalled nor stored, left on the terminal")) >= 1; }, 90000))
        << log();
    EXPECT_FALSE(drained) << "the terminal was told to forget records kept nowhere";
    EXPECT_TRUE(storedRows().isEmpty());

    // Both back: the whole log is read again, stored, and only then forgotten.
    ASSERT_TRUE(onDataFile(QStringLiteral("drop trigger refuse_rows")));
    ASSERT_TRUE(QDir().rmdir(journal));
    ASSERT_TRUE(QDir().rmdir(setAside));
    ASSERT_TRUE(PumpUntil([this] { return drained && emptyReads >= 2; }, 180000)) << log();
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(60000)) << log();
    // The first family's terminal starts with three records of its own.
    QStringList expected = first ? QStringList{"Finger5|000001|0", "Finger5|000002|0", "Finger5|000003|0"} : QStringList{};
    expected << "Finger5|000101|0" << "Finger5|000102|0" << "Finger5|000103|0";
    EXPECT_EQ(storedRows(), expected) << log();
}

INSTANTIATE_TEST_SUITE_P(Families, FpTermNowhere, ::testing::Values('A', 'B'),
                         [](const auto &info) { return std::string(1, info.param); });

// The single-station edition creates the driver of the first family only: readers of the
// other family are not polled, and that is logged once.
TEST_F(FpTermRun, AFamilyWithoutItsDriverIsNotPolled)
{
    ASSERT_TRUE(startSim({QStringLiteral("B:0")}));
    const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
                           "[ZKFP]\r\nEnable=1\r\n[JWFP]\r\nEnable=1\r\n";
    folder.write("Zarvwin.ini", ini);
    form = std::make_unique<TKamuWinMain>();
    ASSERT_TRUE(form->FormCreate(arguments())) << log();
    ASSERT_TRUE(addTerminal(QStringLiteral("Jw7"), QStringLiteral("7"), QStringLiteral("JW764"), simPort)) << log();
    StartProgram({HiddenLaunchToken(QString::fromLatin1(DefaultOperatorID))});
    const QString off = QStringLiteral("Polling of JW764 readers is off: their driver is not created.");
    ASSERT_TRUE(PumpUntil([&] { return count(off) >= 1; }, 60000)) << log();
    PumpFor(3000);
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(60000)) << log();
    EXPECT_EQ(count(off), 1);
    EXPECT_EQ(count(QStringLiteral("JW.Scanning")), 0);
    EXPECT_EQ(count(QStringLiteral("Failed to connect")), 0);
}

// A stop asked by the system while the engine waits in a terminal's conversation (the
// terminal took the request and never answers nor drops the line): the wait ends at once,
// not at its time-out, the exit sequence runs after it has unwound, the program ends
// normally, and the settings keep polling on as the operator left it, for the next start.
TEST_F(FpTermRun, SigtermWhileTheEngineWaitsForATerminalKeepsPollingOnForTheNextStart)
{
    // A terminal that takes the connection and the request and stays silent.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QTcpSocket *line = nullptr;
    QByteArray asked;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = silent.nextPendingConnection()) {
            line = s;
            QObject::connect(s, &QTcpSocket::readyRead, [&asked, s] { asked += s->readAll(); });
        }
    });
    const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n[ZKFP]\r\nEnable=1\r\n";
    folder.write("Zarvwin.ini", ini);
    form = std::make_unique<TKamuWinMain>();
    ASSERT_TRUE(form->FormCreate(arguments())) << log();
    ASSERT_TRUE(addTerminal(QStringLiteral("Finger5"), QStringLiteral("5"), QStringLiteral("YBF7"), silent.serverPort())) << log();
    StartProgram({HiddenLaunchToken(QString::fromLatin1(DefaultOperatorID))});
    // The request is in: the engine is in its wait for the answer, and stays there until the
    // terminal answers or drops the line.
    ASSERT_TRUE(PumpUntil([&] { return !asked.isEmpty(); }, 60000)) << log();
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(60000)) << log();
    ASSERT_NE(line, nullptr);
    // The wait was ended by the stop, not by its time-out, and the exit sequence came after it.
    const QStringList lines = folder.logLines();
    const auto at = [&](const QString &text) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text)) return i;
        return qsizetype(-1);
    };
    const qsizetype ended = at(QStringLiteral("FP.Line wait for READLOG ended, the program stops"));
    EXPECT_GE(ended, 0) << log();
    EXPECT_EQ(at(QStringLiteral("FP.Line no reply")), -1) << log();
    EXPECT_GT(at(QStringLiteral("Exit.001")), ended) << log();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(logText().contains(QLatin1String("Manager Ended."))) << log();
    const QString saved = QString::fromLatin1(folder.read("Zarvwin.ini"));
    EXPECT_TRUE(saved.mid(saved.indexOf(QLatin1String("[Comm Setting]"))).contains(QRegularExpression(QStringLiteral("\\nOnLine=1\\r?\\n"))))
        << saved.toStdString();
    silent.close();
}

// The station killed after the second family's terminal sent it a record and before the
// terminal heard that the station took it (the terminal falls silent then), at a later
// record each time, once as soon as the record was sent and once after the station logged
// it as handed on: every record is stored once.
TEST_F(FpTermRun, KilledBeforeTheSecondFamilysTerminalHeardARecordWasTakenStoresItOnce)
{
    const int feed = 8, runs = 4;
    ASSERT_TRUE(startSim({QStringLiteral("--feed"), QString::number(feed), QStringLiteral("--tell-handover"), QStringLiteral("--hold"),
                          QString::number(runs), QStringLiteral("B:0")}))
        << "the simulator did not say where it listens";
    const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n[JWFP]\r\nEnable=1\r\n";
    folder.write("Zarvwin.ini", ini);
    form = std::make_unique<TKamuWinMain>();
    ASSERT_TRUE(form->FormCreate(arguments())) << log();
    ASSERT_TRUE(addTerminal(QStringLiteral("Finger5"), QStringLiteral("5"), QStringLiteral("JW764"), simPort)) << log();
    const QStringList args{HiddenLaunchToken(QString::fromLatin1(DefaultOperatorID))};
    for (int run = 0; run < runs; ++run) {
        const bool afterStored = run % 2 == 1;
        bool held = false, killed = false;
        onHold = [&] {
            held = true;
            if (!afterStored && !std::exchange(killed, true)) ::kill(pid_t(child.processId()), SIGKILL);
        };
        const qsizetype from = logText().size();
        StartProgram(args);
        ASSERT_TRUE(PumpUntil([&] { return held; }, 120000)) << log();
        if (afterStored) {
            const QRegularExpression handedOn(QStringLiteral("Dat=\\d{8}") + QString::asprintf("%06d0", lastHanded));
            ASSERT_TRUE(PumpUntil([&] { return logText().mid(from).contains(handedOn); }, 60000)) << log();
            ::kill(pid_t(child.processId()), SIGKILL);
        }
        onHold = nullptr;
        ASSERT_TRUE(child.waitForFinished(10000));
    }
    drainAndStop(args);
    if (HasFatalFailure()) return;
    QStringList expected;
    for (int u = 101; u <= 100 + feed; ++u) expected << QString::asprintf("Finger5|%06d|0", u);
    EXPECT_EQ(storedRows(), expected) << log();
    // Each record stored before the stop was known again, not stored twice.
    EXPECT_GE(count(QStringLiteral("JW.Data known, stored before: ")), runs / 2) << log();
}

// A terminal of either family logging records while the station is killed at random moments
// and started again: at the end every record is stored once, on either database kind.
class FpTermKill : public FpTermRun, public ::testing::WithParamInterface<std::tuple<bool, char>> {};

TEST_P(FpTermKill, KilledAtRandomMomentsStoresEveryRecordOnce)
{
    const auto [server, make] = GetParam();
    onServer = server;
    if (onServer) SKIP_WITHOUT_POSTGRES();
    const int feed = 40;
    ASSERT_TRUE(startSim({QStringLiteral("--feed"), QString::number(feed), QString(QLatin1Char(make)) + QStringLiteral(":0")}))
        << "the simulator did not say where it listens";
    const QByteArray family = make == 'A' ? "[ZKFP]\r\nEnable=1\r\n" : "[JWFP]\r\nEnable=1\r\n";
    const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n" + family;
    if (onServer) server_ = std::make_unique<ScratchServerDb>(folder);
    if (onServer) {
        folder.write("ZarvPro.ini", ini + "[Server]\r\nCSMode=S\r\nServerPort=" + QByteArray::number(FreeTestPort()) + "\r\n");
    } else {
        folder.write("Zarvwin.ini", ini);
    }
    form = std::make_unique<TKamuWinMain>();
    ASSERT_TRUE(form->FormCreate(arguments())) << log();
    if (onServer) {
        // The server logs its operator in by itself.
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"),
                               QString::fromLatin1(DefaultOperatorID));
    }
    ASSERT_TRUE(addTerminal(QStringLiteral("Finger5"), QStringLiteral("5"), make == 'A' ? QStringLiteral("YBF7") : QStringLiteral("JW764"), simPort)) << log();
    const QStringList args = onServer ? QStringList{QStringLiteral("/ZQP")} : QStringList{HiddenLaunchToken(QString::fromLatin1(DefaultOperatorID))};
    std::mt19937 rng(make == 'A' ? 8301 : 8302);
    for (int run = 0; run < 4; ++run) {
        StartProgram(args);
        PumpFor(1500 + int(rng() % 2500));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
    }
    drainAndStop(args);
    if (HasFatalFailure()) return;
    if (onServer) {
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
    }
    QStringList expected;
    if (make == 'A')
        for (int u = 1; u <= 3; ++u) expected << QString::asprintf("Finger5|%06d|0", u);
    for (int u = 101; u <= 100 + feed; ++u) expected << QString::asprintf("Finger5|%06d|0", u);
    expected.sort();
    EXPECT_EQ(storedRows(), expected) << log();
}

INSTANTIATE_TEST_SUITE_P(Families, FpTermKill,
                         ::testing::Combine(::testing::Values(false, true), ::testing::Values('A', 'B')),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) ? "Server" : "Local") + (std::get<1>(info.param) == 'A' ? "First" : "Second");
                         });
}
