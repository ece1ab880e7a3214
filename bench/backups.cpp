// Backups and restores through their windows at the size of a large site, against the same
// rows read and written by the plainest means:
// - the server's transactions (1,000,000 rows) backed up and restored through the SQL backup
//   window against COPY out to a file and COPY back in; the same backup with Purge against
//   COPY out and a delete of the rows; the database backup (20,000 card holders among the
//   configuration tables) against COPY out of every table it writes, and its restore into
//   the emptied card holders against COPY in of them (five round trips, their medians);
// - the local tables backed up to a folder and restored through the table backup window
//   (20,000 card holders) against the same tables copied into a file and back by the engine;
//   the door transactions of 60 day tables (1,000,000 rows) as one table file against the
//   same rows copied into a file by the engine; the local tables (20,000 card holders among
//   them) through the SQL backup window against the engine's own step loop writing every
//   table of its list to a file.
// Each round trip is checked: the restored table holds the same count of rows and the same
// checksum of every column as before. Beside the times: the longest time the station's event
// loop stood still while the window worked ("longest_pause_ms") and how far the process's
// memory grew above what it held before ("peak_growth_MB").

#include "BenchSupport.h"

#include "comm/trans/TransDayTables.h"
#include "core/SqlBackup.h"
#include "core/forms/SqlBackRestForm.h"
#include "platform/Database.h"
#include "platform/MessageBox.h"
#include "reports/access/AccessReport.h"
#include "reports/backup/BackupPlan.h"
#include "reports/forms/XpBackupForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <vector>
#include <cstdio>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>

namespace {

const int kBackupTrans = BenchSize(1000000, 3000);
const int kBackupHolders = BenchSize(20000, 300);
const int kBackupDays = 60;

// What one run through a window gave: its time, its longest stand-still and memory growth.
struct WindowRun {
    double ms = 0, pauseMs = 0, growthMB = 0;
};
// A run through the window against the same work done by the plainest means.
void reportAgainstBare(benchmark::State &state, const WindowRun &run, double bareMs)
{
    state.counters["station_ms"] = run.ms;
    state.counters["bare_ms"] = bareMs;
    state.counters["ratio"] = bareMs > 0 ? run.ms / bareMs : 0;
    state.counters["longest_pause_ms"] = run.pauseMs;
    state.counters["peak_growth_MB"] = run.growthMB;
}
WindowRun throughWindow(const std::function<void()> &run)
{
    WindowRun w;
    ResetPeakMemory();
    const double before = StatusMegabytes("VmRSS");
    QElapsedTimer t;
    t.start();
    {
        TLongestPause still;
        run();
        w.pauseMs = still.Ms();
    }
    w.ms = double(t.nsecsElapsed()) / 1e6;
    w.growthMB = StatusMegabytes("VmHWM") - before;
    return w;
}
double timedMs(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

void holders(StationDb &db, bool server)
{
    QSqlQuery q(db.Database1.Handle());
    const QString sql = server ? QStringLiteral("insert into cards (staff_number, card_number, name, pin, user1, user2) select 'S' || i, lpad(i::text, 8, '0'), "
                                                "'Holder number ' || i, '1234', 'Department ' || (i % 50), 'Position ' || (i % 20) from generate_series(1, %1) i")
                               : QStringLiteral("with recursive g(i) as (select 1 union all select i + 1 from g where i < %1) "
                                                "insert into cards (staff_number, card_number, name, pin, user1, user2) select 'S' || i, printf('%08d', i), "
                                                "'Holder number ' || i, '1234', 'Department ' || (i % 50), 'Position ' || (i % 20) from g");
    if (!q.exec(sql.arg(kBackupHolders))) qFatal("filling cards: %s", qPrintable(q.lastError().text()));
}

// The count and an order-free checksum of every column of every row of a table.
QString serverChecksum(StationDb &db, const QString &table)
{
    QSqlQuery q(db.Database1.Handle());
    if (!q.exec(QStringLiteral("select count(*), coalesce(sum(hashtextextended(t::text, 0)), 0) from ") + table + QStringLiteral(" t")) || !q.next())
        qFatal("checksum of %s: %s", qPrintable(table), qPrintable(q.lastError().text()));
    return q.value(0).toString() + QLatin1Char('/') + q.value(1).toString();
}
QString localChecksum(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select * from \"") + table + QLatin1Char('"'))) qFatal("checksum of %s: %s", qPrintable(table), qPrintable(q.lastError().text()));
    qint64 n = 0;
    quint64 sum = 0;
    const int columns = q.record().count();
    while (q.next()) {
        QStringList row;
        for (int c = 0; c < columns; ++c) row << (q.value(c).isNull() ? QStringLiteral("\x01") : q.value(c).toString());
        sum += qHash(row.join(QChar(0x1f)), 7);
        ++n;
    }
    return QString::number(n) + QLatin1Char('/') + QString::number(sum);
}

// COPY between the server and a file through the engine's own client library.
PGconn *pgOf(StationDb &db)
{
    const QVariant h = db.Database1.Handle().driver()->handle();
    const char *type = h.typeName();
    return h.isValid() && (qstrcmp(type, "PGconn*") == 0 || qstrcmp(type, "pg_conn*") == 0) ? *static_cast<PGconn *const *>(h.constData()) : nullptr;
}
void copyOut(StationDb &db, const QString &sql, const QString &path, bool append = false)
{
    PGconn *c = pgOf(db);
    PGresult *r = c ? PQexec(c, ("copy (" + sql + ") to stdout").toUtf8().constData()) : nullptr;
    if (!r || PQresultStatus(r) != PGRES_COPY_OUT) qFatal("copy out: %s", c ? PQerrorMessage(c) : "no connection");
    PQclear(r);
    QFile out(path);
    if (!out.open(append ? QIODevice::Append : QIODevice::WriteOnly)) qFatal("copy out: no file");
    char *buf = nullptr;
    int n = 0;
    while ((n = PQgetCopyData(c, &buf, 0)) > 0) {
        out.write(buf, n);
        PQfreemem(buf);
    }
    while ((r = PQgetResult(c))) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK) qFatal("copy out: %s", PQerrorMessage(c));
        PQclear(r);
    }
}
void copyIn(StationDb &db, const QString &table, const QString &path)
{
    PGconn *c = pgOf(db);
    PGresult *r = c ? PQexec(c, ("copy " + table + " from stdin").toUtf8().constData()) : nullptr;
    if (!r || PQresultStatus(r) != PGRES_COPY_IN) qFatal("copy in: %s", c ? PQerrorMessage(c) : "no connection");
    PQclear(r);
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) qFatal("copy in: no file");
    while (!in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        if (PQputCopyData(c, block.constData(), int(block.size())) != 1) qFatal("copy in: %s", PQerrorMessage(c));
    }
    if (PQputCopyEnd(c, nullptr) != 1) qFatal("copy in: %s", PQerrorMessage(c));
    while ((r = PQgetResult(c))) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK) qFatal("copy in: %s", PQerrorMessage(c));
        PQclear(r);
    }
}
void serverExec(StationDb &db, const QString &sql)
{
    QSqlQuery q(db.Database1.Handle());
    if (!q.exec(sql)) qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
}

struct ServerBackupFixture {
    BenchStationDb base{true};
    ServerBackupFixture()
    {
        FillServerYearOfTrans(*base.db, kBackupTrans);
        holders(*base.db, true);
    }
};
struct LocalBackupFixture {
    BenchStationDb base{false};
    LocalBackupFixture()
    {
        StationDb &db = *base.db;
        holders(db, false);
        TTransDayTables tables(db);
        const int perDay = kBackupTrans / kBackupDays;
        for (int d = 0; d < kBackupDays; ++d) {
            const QDate day = QDate(2023, 1, 1).addDays(d);
            const QString name = TTransDayTables::DatedName(day);
            tables.CreateFromTemplate(name);
            QSqlQuery q(db.Database1.Handle());
            if (!q.exec(QStringLiteral("with recursive g(i) as (select 1 union all select i + 1 from g where i < %1) insert into \"%2\" "
                                       "(\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"User1\", \"User2\", \"Trans Code\") "
                                       "select i, 'DOOR' || (i % 40), '%3', printf('%02d:%02d:%02d', (i / 3600) % 24, (i / 60) % 60, i % 60), "
                                       "printf('%06d', i % 50000), 'Holder ' || i, 'S' || i, 'Dept', 'Job', cast(i % 10 as text) from g")
                            .arg(perDay)
                            .arg(name, day.toString(QStringLiteral("yyyy-MM-dd")))))
                qFatal("filling %s: %s", qPrintable(name), qPrintable(q.lastError().text()));
        }
    }
};
// A fixture made at its first use, for every benchmark of the program, and dropped at the
// program's end while the application and its database drivers still stand; the station
// works on its database kind.
template <class F>
F &sharedFixture()
{
    static std::unique_ptr<F> made;
    if (!made) {
        made = std::make_unique<F>();
        BenchEndRoutines().push_back([] { made.reset(); });
    }
    made->base.Use();
    return *made;
}

// The SQL backup window as a person runs it: the kind chosen, the year's dates set, the file
// chosen in the file dialog; what its message boxes said.
QStringList sqlWindow(StationDb &db, bool restore, bool transactions, const QString &path, bool purge = false)
{
    TBackRestHooks hooks;
    hooks.ChooseFile = [path](const QString &, bool) { return path; };
    TSQL_BackRestForm form(db, hooks);
    form.RestoreMode = restore;
    form.show();
    form.FormShow();
    form.TransCB->setChecked(transactions);
    form.FromEdit->setText(QStringLiteral("01/01/2023"));
    form.ToEdit->setText(QStringLiteral("31/12/2023"));
    form.PurgeCB->setChecked(purge);
    QStringList said;
    MsgBox::SetResponder([&said](const MsgBox::Request &r) {
        said << r.text;
        return 0;
    });
    (restore ? form.RestoreBtn : form.BackupBtn)->click();
    MsgBox::SetResponder(nullptr);
    return said;
}

void reportTrip(benchmark::State &state, const WindowRun &backup, double bareBackup, const WindowRun &restore, double bareRestore)
{
    state.counters["backup_ms"] = backup.ms;
    state.counters["bare_backup_ms"] = bareBackup;
    state.counters["backup_ratio"] = bareBackup > 0 ? backup.ms / bareBackup : 0;
    state.counters["restore_ms"] = restore.ms;
    state.counters["bare_restore_ms"] = bareRestore;
    state.counters["restore_ratio"] = bareRestore > 0 ? restore.ms / bareRestore : 0;
    state.counters["longest_pause_ms"] = std::max(backup.pauseMs, restore.pauseMs);
    state.counters["backup_pause_ms"] = backup.pauseMs;
    state.counters["restore_pause_ms"] = restore.pauseMs;
    state.counters["peak_growth_MB"] = std::max(backup.growthMB, restore.growthMB);
}

// The server's transactions of the year: the window's backup and its restore into the emptied
// table against COPY out and COPY in of the same rows.
void BM_SqlTransactionsRoundTrip(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    auto &fx = sharedFixture<ServerBackupFixture>();
    StationDb &db = *fx.base.db;
    const QString file = QDir(fx.base.dir.path()).filePath(QStringLiteral("QVT_bench.dat")), bare = file + QStringLiteral(".copy");
    const QString before = serverChecksum(db, QStringLiteral("trans"));
    for (auto _ : state) {
        const double bareBackup = timedMs([&] { copyOut(db, QStringLiteral("select * from trans where date >= '20230101' and date <= '20231231'"), bare); });
        // Beside COPY: the same rows read through the station's driver by a plain query and
        // written to a file a line a row.
        const double bareRead = timedMs([&] {
            QSqlQuery q(db.Database1.Handle());
            q.setForwardOnly(true);
            QFile out(bare + QStringLiteral(".lines"));
            if (!q.exec(QStringLiteral("select * from trans where date >= '20230101' and date <= '20231231'")) || !out.open(QIODevice::WriteOnly))
                qFatal("the plain read failed");
            const int columns = q.record().count();
            while (q.next()) {
                QStringList row;
                for (int c = 0; c < columns; ++c) row << q.value(c).toString();
                out.write(row.join(QLatin1Char('\t')).toUtf8() + "\r\n");
            }
        });
        state.counters["bare_read_ms"] = bareRead;
        QStringList said;
        const WindowRun backup = throughWindow([&] { said = sqlWindow(db, false, true, file); });
        if (!said.contains(QString::number(kBackupTrans) + QStringLiteral(" records backuped."))) {
            state.SkipWithError(("the backup said: " + said.join(QLatin1Char('|'))).toStdString().c_str());
            break;
        }
        serverExec(db, QStringLiteral("truncate trans"));
        const double bareRestore = timedMs([&] { copyIn(db, QStringLiteral("trans"), bare); });
        if (serverChecksum(db, QStringLiteral("trans")) != before) state.SkipWithError("the bare restore differs");
        serverExec(db, QStringLiteral("truncate trans"));
        const WindowRun restore = throughWindow([&] { said = sqlWindow(db, true, true, file); });
        if (!said.contains(QString::number(kBackupTrans) + QStringLiteral(" records restored."))) {
            state.SkipWithError(("the restore said: " + said.join(QLatin1Char('|'))).toStdString().c_str());
            break;
        }
        if (serverChecksum(db, QStringLiteral("trans")) != before) state.SkipWithError("the restored transactions differ from the originals");
        reportTrip(state, backup, bareBackup, restore, bareRestore);
        state.counters["backup_ratio_to_read"] = bareRead > 0 ? backup.ms / bareRead : 0;
    }
}

// The server's transactions of the year backed up with Purge: the window's file and the
// removal of the rows against COPY out of the same rows and one statement deleting them. The
// rows are put back afterwards by COPY and checked against the originals.
void BM_SqlTransactionsBackupAndPurge(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    auto &fx = sharedFixture<ServerBackupFixture>();
    StationDb &db = *fx.base.db;
    const QString file = QDir(fx.base.dir.path()).filePath(QStringLiteral("QVT_purge.dat")), bare = file + QStringLiteral(".copy");
    const QString before = serverChecksum(db, QStringLiteral("trans"));
    const QString range = QStringLiteral("date >= '20230101' and date <= '20231231'");
    for (auto _ : state) {
        const double bareMs = timedMs([&] {
            copyOut(db, QStringLiteral("select * from trans where ") + range, bare);
            serverExec(db, QStringLiteral("delete from trans where ") + range);
        });
        copyIn(db, QStringLiteral("trans"), bare);
        if (serverChecksum(db, QStringLiteral("trans")) != before) state.SkipWithError("the bare purge's rows came back otherwise");
        QStringList said;
        const WindowRun run = throughWindow([&] { said = sqlWindow(db, false, true, file, true); });
        if (!said.contains(QString::number(kBackupTrans) + QStringLiteral(" records backuped.(Purged)"))) {
            state.SkipWithError(("the backup said: " + said.join(QLatin1Char('|'))).toStdString().c_str());
            break;
        }
        if (serverChecksum(db, QStringLiteral("trans")) != QStringLiteral("0/0")) state.SkipWithError("the purge left rows of the range");
        copyIn(db, QStringLiteral("trans"), bare);
        if (serverChecksum(db, QStringLiteral("trans")) != before) state.SkipWithError("the rows put back differ from the originals");
        reportAgainstBare(state, run, bareMs);
    }
}

// The server's configuration tables with 20,000 card holders: the window's database backup and
// its restore into an emptied card holder table against COPY of the card holders.
void BM_SqlDatabaseRoundTrip(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    auto &fx = sharedFixture<ServerBackupFixture>();
    StationDb &db = *fx.base.db;
    const QString file = QDir(fx.base.dir.path()).filePath(QStringLiteral("QVB_bench.dat")), bare = file + QStringLiteral(".copy");
    const QString before = serverChecksum(db, QStringLiteral("cards"));
    // The tables of the list the database holds (the backup writes "0" for any other).
    QStringList present;
    for (const QString &table : SQLBackupTables()) {
        QSqlQuery q(db.Database1.Handle());
        if (q.exec(QStringLiteral("select to_regclass('") + table.toLower() + QStringLiteral("') is not null")) && q.next() && q.value(0).toBool()) present << table;
    }
    // Five round trips, each against its bare copies, so that a busy spell of the shared
    // machine falls on both alike; the medians are given.
    constexpr int kTrips = 5;
    std::vector<double> bareCards, bareBackups, bareRestores, backups, restores;
    WindowRun backupWorst, restoreWorst; // the longest stand-still and growth of each
    for (auto _ : state) {
        for (int trip = 0; trip < kTrips; ++trip) {
            // The backup writes every table of the list: the same tables copied out one after
            // another into one file (the card holders alone beside it).
            bareCards.push_back(timedMs([&] { copyOut(db, QStringLiteral("select * from cards"), bare); }));
            bareBackups.push_back(timedMs([&] {
                QFile::remove(bare + QStringLiteral(".all"));
                for (const QString &table : std::as_const(present)) copyOut(db, QStringLiteral("select * from ") + table, bare + QStringLiteral(".all"), true);
            }));
            QStringList said;
            const WindowRun backup = throughWindow([&] { said = sqlWindow(db, false, false, file); });
            if (!said.contains(QStringLiteral("Database Backuped !"))) {
                state.SkipWithError(("the backup said: " + said.join(QLatin1Char('|'))).toStdString().c_str());
                return;
            }
            serverExec(db, QStringLiteral("truncate cards"));
            bareRestores.push_back(timedMs([&] { copyIn(db, QStringLiteral("cards"), bare); }));
            serverExec(db, QStringLiteral("truncate cards"));
            const WindowRun restore = throughWindow([&] { said = sqlWindow(db, true, false, file); });
            if (!said.join(QLatin1Char('|')).startsWith(QStringLiteral("Database Restored !"))) {
                state.SkipWithError(("the restore said: " + said.join(QLatin1Char('|'))).toStdString().c_str());
                return;
            }
            if (serverChecksum(db, QStringLiteral("cards")) != before) {
                state.SkipWithError("the restored card holders differ from the originals");
                return;
            }
            backups.push_back(backup.ms);
            restores.push_back(restore.ms);
            backupWorst.pauseMs = std::max(backupWorst.pauseMs, backup.pauseMs);
            backupWorst.growthMB = std::max(backupWorst.growthMB, backup.growthMB);
            restoreWorst.pauseMs = std::max(restoreWorst.pauseMs, restore.pauseMs);
            restoreWorst.growthMB = std::max(restoreWorst.growthMB, restore.growthMB);
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    WindowRun backup = backupWorst, restore = restoreWorst;
    backup.ms = median(backups);
    restore.ms = median(restores);
    state.counters["bare_cards_ms"] = median(bareCards);
    reportTrip(state, backup, median(bareBackups), restore, median(bareRestores));
}

// Every table of the SQL backup's list read by the engine's own step loop, each row's values
// as the engine gives their text, joined by tabs, a line a row, into a file: the plainest read
// of the same rows.
void engineStepRead(StationDb &db, const QString &path)
{
    sqlite3 *handle = LocalNativeHandle(db.Database1.Handle());
    FILE *out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!handle || !out) qFatal("the engine's read has no connection or no file");
    for (const QString &table : SQLBackupTables()) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(handle, ("select * from " + table).toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            continue;
        }
        const int columns = sqlite3_column_count(st);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                if (c > 0) std::fputc('\t', out);
                std::fwrite(sqlite3_column_text(st, c), 1, size_t(sqlite3_column_bytes(st, c)), out);
            }
            std::fputs("\r\n", out);
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) qFatal("the engine's read of %s failed", qPrintable(table));
    }
    if (std::fclose(out) != 0) qFatal("the engine's read could not write its file");
}

// The SQL database backup window on the local tables with 20,000 card holders, against every
// table of its list read by the engine's own step loop and written to a file a line a row
// (and beside it the same through the driver by a plain query). Five runs of each in turn,
// so that a busy spell of the shared machine falls on all alike; the medians are given, with
// the longest stand-still and memory growth of the window's runs.
void BM_SqlDatabaseBackupLocal(benchmark::State &state)
{
    auto &fx = sharedFixture<LocalBackupFixture>();
    StationDb &db = *fx.base.db;
    const QString file = QDir(fx.base.dir.path()).filePath(QStringLiteral("QVB_local.dat")), bare = file + QStringLiteral(".lines");
    constexpr int kRuns = 5;
    std::vector<double> engineMs, driverMs, stationMs;
    WindowRun worst;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            engineMs.push_back(timedMs([&] { engineStepRead(db, bare); }));
            driverMs.push_back(timedMs([&] {
                QFile out(bare);
                if (!out.open(QIODevice::WriteOnly)) qFatal("the plain read has no file");
                for (const QString &table : SQLBackupTables()) {
                    QSqlQuery q(db.Database1.Handle());
                    q.setForwardOnly(true);
                    if (!q.exec(QStringLiteral("select * from ") + table)) continue;
                    const int columns = q.record().count();
                    while (q.next()) {
                        QStringList row;
                        for (int c = 0; c < columns; ++c) row << q.value(c).toString();
                        out.write(row.join(QLatin1Char('\t')).toUtf8() + "\r\n");
                    }
                }
            }));
            QStringList said;
            const WindowRun w = throughWindow([&] { said = sqlWindow(db, false, false, file); });
            if (!said.contains(QStringLiteral("Database Backuped !"))) {
                state.SkipWithError(("the backup said: " + said.join(QLatin1Char('|'))).toStdString().c_str());
                return;
            }
            stationMs.push_back(w.ms);
            worst.pauseMs = std::max(worst.pauseMs, w.pauseMs);
            worst.growthMB = std::max(worst.growthMB, w.growthMB);
        }
    }
    // The card holders are all in the file.
    QFile written(file);
    if (!written.open(QIODevice::ReadOnly)) qFatal("the backup file cannot be read");
    const QList<QByteArray> lines = written.readAll().split('\n');
    qsizetype cards = -1;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i)
        if (SQLBakUnscramble(lines[i]) == QStringLiteral("Cards")) {
            cards = SQLBakUnscramble(lines[i + 1]).toLongLong();
            break;
        }
    if (cards != kBackupHolders) state.SkipWithError("the backup file holds another count of card holders");
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    WindowRun run = worst;
    run.ms = median(stationMs);
    reportAgainstBare(state, run, median(engineMs));
    state.counters["bare_driver_ms"] = median(driverMs);
    state.counters["ratio_to_driver"] = median(driverMs) > 0 ? run.ms / median(driverMs) : 0;
}

// The table backup window run to its end: the status line it shows.
QString tableWindow(StationDb &db, bool restore, const QString &folder, bool doorTransactions, const QString &doorFile = {})
{
    TBackupForm form(db, restore, TBackupFormHooks{});
    form.show();
    form.SetFolder(folder);
    if (doorTransactions) {
        form.CheckBox3->setChecked(false);
        form.CheckBox1->setChecked(true);
        form.MaskEdit1->setText(ShowShortDate(QDate(2023, 1, 1)));
        form.MaskEdit2->setText(ShowShortDate(QDate(2023, 1, 1).addDays(kBackupDays - 1)));
        form.SaveFn_Edit->setText(doorFile);
    }
    QStringList said;
    MsgBox::SetResponder([&said](const MsgBox::Request &r) {
        said << r.text;
        return 0;
    });
    form.Button1->click();
    MsgBox::SetResponder(nullptr);
    return form.BkStatus->text() + (said.isEmpty() ? QString() : QLatin1Char('|') + said.join(QLatin1Char('|')));
}

// A table copied into a file of its own by the engine alone, and back.
void engineCopy(StationDb &db, const QString &path, const QString &sql)
{
    QFile::remove(path);
    QSqlQuery q(db.Database1.Handle());
    if (!q.exec(QStringLiteral("attach database '") + QString(path).replace(QLatin1Char('\''), QStringLiteral("''")) + QStringLiteral("' as bare")))
        qFatal("attach: %s", qPrintable(q.lastError().text()));
    const bool ok = q.exec(sql);
    const QString why = q.lastError().text();
    q.exec(QStringLiteral("detach database bare"));
    if (!ok) qFatal("%s: %s", qPrintable(sql), qPrintable(why));
}

// The local tables backed up to a folder and restored with 20,000 card holders, against the
// card holder table copied into a file and back by the engine (the backup also against every
// table it writes copied into a file of its own).
void BM_TableBackupRoundTrip(benchmark::State &state)
{
    auto &fx = sharedFixture<LocalBackupFixture>();
    StationDb &db = *fx.base.db;
    const QString folder = QDir(fx.base.dir.path()).filePath(QStringLiteral("backup/")), bare = QDir(fx.base.dir.path()).filePath(QStringLiteral("bare.db"));
    QDir().mkpath(folder);
    const QString before = localChecksum(db.Database1.Handle(), QStringLiteral("cards"));
    // Every table the backup writes (the card holders among the configuration tables).
    QStringList written;
    for (const QString &file : BackupGroupFiles(QList<bool>(BackupGroupCount, true), true)) {
        QSqlQuery q(db.Database1.Handle());
        q.prepare(QStringLiteral("select name from sqlite_master where type = 'table' and lower(name) = lower(?)"));
        q.addBindValue(file.chopped(3));
        if (q.exec() && q.next()) written << q.value(0).toString();
    }
    for (auto _ : state) {
        const double bareBackup = timedMs([&] { engineCopy(db, bare, QStringLiteral("create table bare.cards as select * from main.cards")); });
        // Beside the card holders alone: each of those tables copied into a file of its own.
        const double bareAll = timedMs([&] {
            for (const QString &table : std::as_const(written))
                engineCopy(db, QDir(fx.base.dir.path()).filePath(QStringLiteral("bare-") + table + QStringLiteral(".db")),
                           QStringLiteral("create table bare.\"") + table + QStringLiteral("\" as select * from main.\"") + table + QLatin1Char('"'));
        });
        QString said;
        const WindowRun backup = throughWindow([&] { said = tableWindow(db, false, folder, false); });
        if (!said.endsWith(QStringLiteral(" Files Copied."))) {
            state.SkipWithError(("the backup said: " + said).toStdString().c_str());
            break;
        }
        {
            QSqlQuery q(db.Database1.Handle());
            q.exec(QStringLiteral("delete from cards"));
        }
        const double bareRestore = timedMs([&] {
            QSqlQuery q(db.Database1.Handle());
            q.exec(QStringLiteral("attach database '") + bare + QStringLiteral("' as bare"));
            q.exec(QStringLiteral("insert into main.cards select * from bare.cards"));
            q.exec(QStringLiteral("detach database bare"));
        });
        if (localChecksum(db.Database1.Handle(), QStringLiteral("cards")) != before) state.SkipWithError("the bare restore differs");
        {
            QSqlQuery q(db.Database1.Handle());
            q.exec(QStringLiteral("delete from cards"));
        }
        const WindowRun restore = throughWindow([&] { said = tableWindow(db, true, folder, false); });
        if (!said.endsWith(QStringLiteral(" Files Copied."))) {
            state.SkipWithError(("the restore said: " + said).toStdString().c_str());
            break;
        }
        if (localChecksum(db.Database1.Handle(), QStringLiteral("cards")) != before) state.SkipWithError("the restored card holders differ from the originals");
        reportTrip(state, backup, bareBackup, restore, bareRestore);
        state.counters["bare_all_backup_ms"] = bareAll;
        state.counters["backup_ratio_to_all"] = bareAll > 0 ? backup.ms / bareAll : 0;
    }
}

// The door transactions of 60 day tables (1,000,000 rows) as one table file through the
// backup window, against the same rows copied into a file by the engine.
void BM_DoorTransactionFile(benchmark::State &state)
{
    auto &fx = sharedFixture<LocalBackupFixture>();
    StationDb &db = *fx.base.db;
    const QString file = QDir(fx.base.dir.path()).filePath(QStringLiteral("BT230101.DB")), bare = QDir(fx.base.dir.path()).filePath(QStringLiteral("bare-door.db"));
    QStringList days;
    for (int d = 0; d < kBackupDays; ++d) days << QStringLiteral("select * from main.\"") + TTransDayTables::DatedName(QDate(2023, 1, 1).addDays(d)) + QLatin1Char('"');
    int rows = 0;
    for (auto _ : state) {
        const double bareMs = timedMs([&] { engineCopy(db, bare, QStringLiteral("create table bare.trans as ") + days.join(QStringLiteral(" union all "))); });
        QFile::remove(file);
        QString said;
        const WindowRun run = throughWindow([&] { said = tableWindow(db, false, QDir(fx.base.dir.path()).path(), true, file); });
        QSqlQuery q(db.Database1.Handle());
        q.exec(QStringLiteral("attach database '") + file + QStringLiteral("' as door"));
        QString table;
        if (q.exec(QStringLiteral("select name from door.sqlite_master where type = 'table'")) && q.next()) table = q.value(0).toString();
        if (q.exec(QStringLiteral("select count(*) from door.\"") + table + QLatin1Char('"')) && q.next()) rows = q.value(0).toInt();
        q.exec(QStringLiteral("detach database door"));
        if (rows != kBackupTrans / kBackupDays * kBackupDays) {
            state.SkipWithError(("the door transaction file holds another count: " + said).toStdString().c_str());
            break;
        }
        reportAgainstBare(state, run, bareMs);
    }
    state.counters["rows"] = rows;
}

} // namespace

BENCHMARK(BM_SqlTransactionsRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqlTransactionsBackupAndPurge)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqlDatabaseRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqlDatabaseBackupLocal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TableBackupRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DoorTransactionFile)->Unit(benchmark::kMillisecond)->Iterations(1);

// The windows want a display: the off-screen one unless another is chosen.
struct OffscreenApplication : QApplication {
    static int &withPlatform(int &argc)
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return argc;
    }
    OffscreenApplication(int &argc, char **argv) : QApplication(withPlatform(argc), argv) {}
};
STATION_BENCH_MAIN_WITH(OffscreenApplication)
