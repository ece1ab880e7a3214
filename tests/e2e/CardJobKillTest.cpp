// Two stations share one database (a single station's data file, or a networked server's
// PostgreSQL database) and its card jobs. The first, the built program carrying the jobs out at
// its start, is killed (SIGKILL) at a step of a claimed job: after its claim with the card's
// frame at the controller unanswered, after the controller answered but before the job's row
// was deleted, or after the deletion. The second station, started on the same database, carries
// out what is left: the controller finally holds each card as the jobs asked (a removal stored
// before an install leaves the card installed, an install before a removal leaves it removed),
// only the job in hand at the kill goes twice, and the jobs table ends empty. Killed as a card
// with two jobs has its frame at the controller, the card ends as the job stored last asks.

#include "StationProcess.h"

#include "BrowserStationRows.h"
#include "CtrlSimProcess.h"
#include "ServerDbSetup.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <csignal>

namespace card_job_kill_test {

constexpr int kUnit = 3;

enum class KillAt { AfterClaim, AnsweredNotDeleted, AfterDeletion };

struct KillCase {
    const char *name;
    bool server;
    KillAt at;
};

const KillCase kKillCases[] = {
    {"FileAfterClaim", false, KillAt::AfterClaim},
    {"FileAnsweredNotDeleted", false, KillAt::AnsweredNotDeleted},
    {"FileAfterDeletion", false, KillAt::AfterDeletion},
    {"ServerAfterClaim", true, KillAt::AfterClaim},
    {"ServerAnsweredNotDeleted", true, KillAt::AnsweredNotDeleted},
    {"ServerAfterDeletion", true, KillAt::AfterDeletion},
};

// The jobs, in the order stored: a removal and the install stored after it (the start's
// removals go first, then the installs). The card with a removal and a later install goes as
// that install, with the removals: its install is the first, the one the kill comes in; the
// others follow in the order stored.
const QList<std::pair<QString, QString>> kJobs{
    {"100003", "S"}, {"100000", "A"}, {"100001", "A"}, {"100003", "A"}, {"100002", "A"},
};
const QStringList kInstallOrder{"100003", "100000", "100001", "100002"};
const QSet<QString> kHeldAtTheEnd{"100000", "100001", "100002", "100003"};

// Two stations on one database and a controller simulated from its bytes; the test's own
// connection to the database.
class CardJobKillBase : public StationProcessTest {
protected:
    void UseServer(bool server)
    {
        onServer = server;
        if (onServer && PostgresConnInfo().isEmpty()) GTEST_SKIP() << "no PostgreSQL server configured";
    }
    void TearDown() override
    {
        if (second.state() != QProcess::NotRunning) {
            second.kill();
            second.waitForFinished(5000);
        }
        if (lockDb.isValid()) {
            if (lockDb.isOpen()) lockDb.rollback();
            lockDb.close();
        }
        lockDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(lockName);
        if (QSqlDatabase::contains(readName)) {
            QSqlDatabase::database(readName).close();
            QSqlDatabase::removeDatabase(readName);
        }
        sim.Stop();
        StationProcessTest::TearDown();
    }
    void exec(const QString &sql, const QVariantMap &params = {})
    {
        ASSERT_TRUE(form->RunSQL(sql, params, false)) << sql.toStdString() << "\n" << log();
    }
    // The stations' settings: the controller on the simulator, the jobs carried out at the start.
    QByteArray ini() const
    {
        return "[Options]\r\nDebug=31\r\nAutoInsDelImportedCards=1\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\nCommTimeOut10ms=3000\r\n"
               "[System Status]\r\nQuery=0\r\n";
    }
    // The database with the door, its holders and the jobs (in the order stored); the first
    // station's folder.
    void Prepare(const QStringList &simArgs, const QList<std::pair<QString, QString>> &jobs)
    {
        ASSERT_TRUE(sim.Start(0, {QStringLiteral("%1:OV5500").arg(kUnit)}, 0, simArgs));
        if (onServer) {
            server_ = std::make_unique<ScratchServerDb>(folder);
            folder.write("ZarvPro.ini", ini() + "[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=0\r\n");
        } else {
            folder.write("Zarvwin.ini", ini());
        }
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        exec(GateReaderInsert(), GateReaderValues(kUnit, sim.Address()));
        exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LVL1', 'Gate3', 'TZ-A')"));
        for (const QString &card : {"100000", "100001", "100002", "100003"})
            exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level, spare2) values (:s, :c, 'Holder', 'LVL1', 'T')"),
                 {{"s", QStringLiteral("S") + card}, {"c", card}});
        for (const auto &[card, act] : jobs)
            exec(QStringLiteral("insert into cardmgmt (card_number, act, spare1, spare2) values (:c, :a, '', '')"), {{"c", card}, {"a", act}});
        if (onServer) {
            form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
            form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"),
                                   QString::fromLatin1(DefaultOperatorID));
        }
        form.reset();
    }
    QStringList programArguments() const
    {
        return onServer ? QStringList{QStringLiteral("/ZQP")} : QStringList{HiddenLaunchToken(QString::fromLatin1(DefaultOperatorID))};
    }
    // The test's own connection to the shared database.
    QSqlDatabase shared()
    {
        const QString &name = readName;
        if (onServer) return ServerDbConnection(name, *server_);
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name) : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        if (!db.isOpen()) {
            db.setDatabaseName(folder.file("station.db"));
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=20000"));
            db.open();
        }
        return db;
    }
    int jobsLeft()
    {
        QSqlQuery q(shared());
        if (!q.exec(QStringLiteral("select count(*) from cardmgmt")) || !q.next()) return -1;
        return q.value(0).toInt();
    }
    // A lock of the test's own on the jobs table: the station's deletion of a job waits (the
    // server) or fails busy (the data file, its tries given up and said in the log) while it is
    // held.
    void LockJobs()
    {
        lockName = QStringLiteral("kill_test_lock_") + QUuid::createUuid().toString(QUuid::Id128);
        if (onServer) {
            lockDb = QSqlDatabase::cloneDatabase(shared(), lockName);
        } else {
            lockDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), lockName);
            lockDb.setDatabaseName(folder.file("station.db"));
            lockDb.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=20000"));
        }
        ASSERT_TRUE(lockDb.open()) << lockDb.lastError().text().toStdString();
        QSqlQuery q(lockDb);
        if (onServer) {
            ASSERT_TRUE(lockDb.transaction());
            ASSERT_TRUE(q.exec(QStringLiteral("lock table cardmgmt in share mode"))) << q.lastError().text().toStdString();
        } else {
            ASSERT_TRUE(q.exec(QStringLiteral("begin immediate"))) << q.lastError().text().toStdString();
        }
    }
    void UnlockJobs()
    {
        QSqlQuery q(lockDb);
        if (onServer) lockDb.rollback();
        else q.exec(QStringLiteral("rollback"));
    }
    // The station's deletion of the job waits for the test's lock.
    bool deletionWaits()
    {
        if (!onServer) return logText().contains(QStringLiteral("Imported %1: Installed").arg(kInstallOrder[0]));
        QSqlQuery q(shared());
        // The station's statements are prepared ones, shown by name: any wait for a lock on
        // the database is the deletion's, the only statement that takes the jobs' rows now.
        return q.exec(QStringLiteral("select count(*) from pg_stat_activity where datname=current_database() and wait_event_type='Lock'")) &&
               q.next() && q.value(0).toInt() > 0;
    }
    // The second station: a program folder of its own on the same database.
    // Made only now: a program folder made takes the station's folder for this process.
    void StartSecond()
    {
        desk = std::make_unique<TempProgramFolder>();
        if (onServer) {
            desk->write("ZarvPro.dbc", folder.read("ZarvPro.dbc"));
            desk->write("ZarvPro.ini", folder.read("ZarvPro.ini"));
        } else {
            desk->write("Zarvwin.ini", ini() + "[Folders]\r\nDatabase=" + folder.path().toUtf8() + "\r\n");
        }
        StartProgramIn(second, *desk, programArguments());
    }
    int framesFor(const QString &cmd, const QString &card) const
    {
        return int(sim.CardFrames.count(QStringLiteral("%1 %2 %3").arg(kUnit).arg(cmd, card)));
    }
    // The last card frame of the card ("AC" or "DC").
    QString lastFrameFor(const QString &card) const
    {
        for (qsizetype i = sim.CardFrames.size() - 1; i >= 0; --i)
            if (sim.CardFrames[i].endsWith(QLatin1Char(' ') + card)) return sim.CardFrames[i].section(QLatin1Char(' '), 1, 1);
        return {};
    }
    std::string both() const
    {
        const QStringList second = desk ? desk->logLines() : QStringList();
        return log() + "\n--- second station ---\n" + second.mid(qMax(0, int(second.size()) - 60)).join("\n").toStdString();
    }

    TCtrlSimProcess sim;
    std::unique_ptr<TempProgramFolder> desk;
    QProcess second;
    QSqlDatabase lockDb;
    QString lockName;
    const QString readName = QStringLiteral("kill_test_read_") + QUuid::createUuid().toString(QUuid::Id128);
};

class CardJobKill : public CardJobKillBase, public ::testing::WithParamInterface<KillCase> {
protected:
    void SetUp() override { UseServer(GetParam().server); }
    void Prepare()
    {
        QStringList simArgs;
        // The answer to the first install is held back; for a kill after the deletion every
        // answer takes its time, so the jobs after the first are still to come.
        if (GetParam().at != KillAt::AfterDeletion) simArgs << QStringLiteral("--hold-reply") << QStringLiteral("AC");
        else simArgs << QStringLiteral("--reply-delay") << QStringLiteral("400");
        CardJobKillBase::Prepare(simArgs, kJobs);
    }
};

TEST_P(CardJobKill, TheNextStartOnTheSharedDatabaseCarriesOutWhatTheKillLeft)
{
    const KillCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Prepare());
    StartProgram(programArguments());
    switch (c.at) {
    case KillAt::AfterClaim:
        // The first card's install reached the controller; its answer is held back.
        ASSERT_TRUE(PumpUntil([&] { return !sim.Holding.isEmpty(); }, 180000)) << log();
        break;
    case KillAt::AnsweredNotDeleted:
        ASSERT_TRUE(PumpUntil([&] { return !sim.Holding.isEmpty(); }, 180000)) << log();
        ASSERT_NO_FATAL_FAILURE(LockJobs());
        sim.Release();
        ASSERT_TRUE(PumpUntil([&] { return deletionWaits(); }, 120000)) << log();
        break;
    case KillAt::AfterDeletion:
        // The second install's job has gone; the third's may be in hand.
        ASSERT_TRUE(PumpUntil([&] { return logText().contains(QStringLiteral("Imported %1: Installed.").arg(kInstallOrder[1])); }, 180000))
            << logText().split('\n').filter(QRegularExpression(QStringLiteral("Imported|InsDel|cards to|Start:|Line:"))).join('\n').toStdString();
        break;
    }
    child.kill();
    ASSERT_TRUE(child.waitForFinished(30000));
    if (c.at == KillAt::AnsweredNotDeleted) UnlockJobs();
    if (c.at != KillAt::AfterDeletion) sim.Release();
    ASSERT_GT(jobsLeft(), 0) << "the jobs had ended before the kill";

    ASSERT_NO_FATAL_FAILURE(StartSecond());
    EXPECT_TRUE(PumpUntil([&] { return jobsLeft() == 0 && sim.CardsHeld.value(kUnit) == kHeldAtTheEnd; }, 240000))
        << "jobs left " << jobsLeft() << "\n" << both();
    // The controller's last word stays.
    PumpFor(1000);
    EXPECT_EQ(sim.CardsHeld.value(kUnit), kHeldAtTheEnd) << sim.CardFrames.join('|').toStdString();
    EXPECT_EQ(jobsLeft(), 0) << both();
    // The install stored after the removal went after it.
    EXPECT_EQ(lastFrameFor(QStringLiteral("100003")), QStringLiteral("AC")) << sim.CardFrames.join('|').toStdString();
    // Only the job in hand at the kill went again (an install, which the controller takes
    // again as it stands); every other card's install went once.
    const int first = framesFor(QStringLiteral("AC"), kInstallOrder[0]);
    if (c.at == KillAt::AfterDeletion) EXPECT_EQ(first, 1) << sim.CardFrames.join('|').toStdString();
    else if (c.at == KillAt::AfterClaim) EXPECT_EQ(first, 2) << sim.CardFrames.join('|').toStdString();
    else EXPECT_TRUE(first == 1 || first == 2) << sim.CardFrames.join('|').toStdString();
    EXPECT_EQ(framesFor(QStringLiteral("AC"), kInstallOrder[1]), 1) << sim.CardFrames.join('|').toStdString();
    EXPECT_LE(framesFor(QStringLiteral("AC"), kInstallOrder[2]), c.at == KillAt::AfterDeletion ? 2 : 1)
        << sim.CardFrames.join('|').toStdString();
    EXPECT_EQ(framesFor(QStringLiteral("AC"), kInstallOrder[3]), 1) << sim.CardFrames.join('|').toStdString();
    second.kill();
    second.waitForFinished(30000);
}

INSTANTIATE_TEST_SUITE_P(Cases, CardJobKill, ::testing::ValuesIn(kKillCases),
                         [](const ::testing::TestParamInfo<KillCase> &info) { return std::string(info.param.name); });

// Two jobs of one card stored one after the other, a removal then an install or the other way
// round, and the first station killed as the card's frame reaches the controller (its answer
// held back): the next station's start carries out what is left, and the controller ends
// holding the card as the job stored last asks, on the data file and on the server (where the
// killed station's claim moved its job's row after the rows stored later). The other cards go
// once each and the jobs table ends empty.
struct OrderCase {
    const char *name;
    bool server;
    const char *first, *last; // the card's jobs, in the order stored
};

const OrderCase kOrderCases[] = {
    {"FileRemovalThenInstall", false, "S", "A"},
    {"FileInstallThenRemoval", false, "A", "S"},
    {"ServerRemovalThenInstall", true, "S", "A"},
    {"ServerInstallThenRemoval", true, "A", "S"},
};

class CardJobOrderKill : public CardJobKillBase, public ::testing::WithParamInterface<OrderCase> {
protected:
    void SetUp() override { UseServer(GetParam().server); }
};

TEST_P(CardJobOrderKill, TheCardEndsAsItsLastStoredJobAsks)
{
    const OrderCase &c = GetParam();
    const QString card = QStringLiteral("100003");
    // Whichever of the card's frames comes first has its answer held back.
    ASSERT_NO_FATAL_FAILURE(Prepare({QStringLiteral("--hold-reply"), QStringLiteral("AC"), QStringLiteral("--hold-reply"), QStringLiteral("DC")},
                                    {{card, c.first}, {card, c.last}, {"100000", "A"}, {"100001", "A"}}));
    StartProgram(programArguments());
    ASSERT_TRUE(PumpUntil([&] { return !sim.Holding.isEmpty() && !sim.CardFrames.isEmpty(); }, 180000))
        << sim.Holding.join('|').toStdString() << "\n" << log();
    ASSERT_TRUE(sim.CardFrames.last().endsWith(QLatin1Char(' ') + card)) << sim.CardFrames.join('|').toStdString();
    child.kill();
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_GT(jobsLeft(), 0) << "the jobs had ended before the kill";
    // The held answer goes; a later frame of the other kind held back is let go as well.
    qsizetype released = 0;
    const auto releaseHeld = [&] {
        while (released < sim.Holding.size()) {
            sim.Release();
            ++released;
        }
    };
    releaseHeld();

    ASSERT_NO_FATAL_FAILURE(StartSecond());
    QSet<QString> expected{"100000", "100001"};
    if (QLatin1String(c.last) == QLatin1String("A")) expected.insert(card);
    EXPECT_TRUE(PumpUntil(
        [&] {
            releaseHeld();
            return jobsLeft() == 0 && sim.CardsHeld.value(kUnit) == expected;
        },
        240000))
        << "jobs left " << jobsLeft() << "\n" << sim.CardFrames.join('|').toStdString() << "\n" << both();
    PumpFor(1000);
    releaseHeld();
    EXPECT_EQ(sim.CardsHeld.value(kUnit), expected) << sim.CardFrames.join('|').toStdString();
    EXPECT_EQ(lastFrameFor(card), QLatin1String(c.last) == QLatin1String("A") ? QStringLiteral("AC") : QStringLiteral("DC"))
        << sim.CardFrames.join('|').toStdString();
    EXPECT_EQ(jobsLeft(), 0) << both();
    for (const QString &other : {"100000", "100001"}) EXPECT_EQ(framesFor(QStringLiteral("AC"), other), 1) << other.toStdString();
    second.kill();
    second.waitForFinished(30000);
}

INSTANTIATE_TEST_SUITE_P(Cases, CardJobOrderKill, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase> &info) { return std::string(info.param.name); });

// The database refuses to remove one card's job row (a trigger raises) when the controller has
// taken the install: the station says so in its log and marks the row as carried out. Killed
// afterwards, the next station's start removes the row once the database lets it, without
// sending the card again: the controller got the card once.
class CardJobRowKept : public CardJobKillBase, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { UseServer(GetParam()); }
    void shared_exec(const QString &sql)
    {
        QSqlQuery q(shared());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << "\n" << q.lastError().text().toStdString();
    }
};

TEST_P(CardJobRowKept, AnInstallWhoseRowCouldNotGoIsNotSentAgainAfterAKill)
{
    ASSERT_NO_FATAL_FAILURE(Prepare({}, {{"100000", "A"}, {"100001", "A"}}));
    if (onServer) {
        ASSERT_NO_FATAL_FAILURE(shared_exec(QStringLiteral("create function keep_job() returns trigger language plpgsql as $$ begin raise exception 'job kept'; end $$")));
        ASSERT_NO_FATAL_FAILURE(shared_exec(QStringLiteral("create trigger keep_job before delete on cardmgmt for each row when (trim(old.card_number)='100000') "
                                                           "execute function keep_job()")));
    } else {
        ASSERT_NO_FATAL_FAILURE(shared_exec(
            QStringLiteral("create trigger keep_job before delete on cardmgmt when old.card_number='100000' begin select raise(abort, 'job kept'); end")));
    }
    StartProgram(programArguments());
    ASSERT_TRUE(PumpUntil(
        [&] {
            const QString text = logText();
            return text.contains(QLatin1String("Imported 100000: Installed; its job could not be removed from the jobs table and is marked as carried out")) &&
                   text.contains(QLatin1String("Imported 100001: Installed."));
        },
        180000))
        << log();
    EXPECT_FALSE(logText().contains(QLatin1String("Imported 100000: Installed."))) << log();
    child.kill();
    ASSERT_TRUE(child.waitForFinished(30000));
    {
        QSqlQuery q(shared());
        ASSERT_TRUE(q.exec(QStringLiteral("select trim(spare2) from cardmgmt")) && q.next());
        EXPECT_TRUE(q.value(0).toString().endsWith(QLatin1String(":done"))) << q.value(0).toString().toStdString();
        EXPECT_FALSE(q.next());
    }
    ASSERT_NO_FATAL_FAILURE(shared_exec(onServer ? QStringLiteral("drop trigger keep_job on cardmgmt") : QStringLiteral("drop trigger keep_job")));

    ASSERT_NO_FATAL_FAILURE(StartSecond());
    EXPECT_TRUE(PumpUntil([&] { return jobsLeft() == 0; }, 240000)) << both();
    EXPECT_TRUE(PumpUntil([&] { return desk->logLines().join('\n').contains(QLatin1String("Imported 100000: carried out by an earlier run; its job is removed now")); }, 60000))
        << both();
    PumpFor(1000);
    EXPECT_EQ(framesFor(QStringLiteral("AC"), QStringLiteral("100000")), 1) << sim.CardFrames.join('|').toStdString();
    EXPECT_EQ(framesFor(QStringLiteral("AC"), QStringLiteral("100001")), 1) << sim.CardFrames.join('|').toStdString();
    EXPECT_EQ(sim.CardsHeld.value(kUnit), (QSet<QString>{"100000", "100001"}));
    second.kill();
    second.waitForFinished(30000);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardJobRowKept, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return std::string(info.param ? "Server" : "File"); });

} // namespace card_job_kill_test
