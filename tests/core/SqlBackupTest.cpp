#include "KindDb.h"
#include "SmallDisk.h"

#include "core/DbTransaction.h"
#include "core/Globals.h"
#include "core/LongWork.h"
#include "core/Schema.h"
#include "core/SqlBackup.h"
#include "core/StationDb.h"
#include "core/SystemInfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <iterator>
#include <memory>

namespace {

TEST(SqlBackupLines, ScrambleRoundTripAndForm)
{
    for (const QString &text : {QString(), QStringLiteral("QVBACKUP"), QStringLiteral("O'Brien, 'x' \\ \u00e9\u4e2d")}) {
        const QByteArray line = SQLBakScramble(text);
        const int lead = line.left(2).toInt(nullptr, 16);
        EXPECT_GE(lead, 5);
        EXPECT_LE(lead, 204);
        EXPECT_EQ(SQLBakUnscramble(line + "\r\n"), text);
    }
    // Each character is its complement in upper-case hex.
    EXPECT_EQ(SQLBakScramble(QStringLiteral("A0")).mid(2), QByteArray("BECF"));
}

TEST(SqlBackupLines, KeyAndValueParsers)
{
    TKeyClause key;
    ASSERT_TRUE(ParseKeyClause(QStringLiteral(" Time='101500' and Card_No='O''Neil' and Date='20240102'"), key));
    ASSERT_EQ(key.size(), 3);
    EXPECT_EQ(key[1].first, QStringLiteral("Card_No"));
    EXPECT_EQ(key[1].second, QStringLiteral("O'Neil"));
    // Older files: no quote inside values, same reading.
    ASSERT_TRUE(ParseKeyClause(QStringLiteral("Acc_Tag='A1' and Reader_Tag='R 2'"), key));
    EXPECT_EQ(key[1].second, QStringLiteral("R 2"));
    // Field names must be names: no statement text can ride along.
    for (const char *bad : {"Tag_name='x'; drop table cards; --='y'", "x='1' or 1=1", "Tag='unterminated", "", "Tag=x"})
        EXPECT_FALSE(ParseKeyClause(QLatin1String(bad), key)) << bad;

    QList<QVariant> values;
    ASSERT_TRUE(ParseValueList(QStringLiteral("'a','It''s',NULL,''"), values));
    ASSERT_EQ(values.size(), 4);
    EXPECT_EQ(values[1].toString(), QStringLiteral("It's"));
    EXPECT_TRUE(values[2].isNull());
    EXPECT_EQ(values[3].toString(), QString());
    EXPECT_FALSE(ParseValueList(QStringLiteral("'a');delete from trans;--"), values));
}

class SqlBackupServer : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_POSTGRES();
        kind_ = std::make_unique<KindDb>(folder, DbKind::Server, db);
        ASSERT_TRUE(kind_->ok()) << folder.logLines().join('\n').toStdString();
    }
    QStringList rows(const QString &sql)
    {
        QStringList out;
        TQuery q(db.Query1.DatabaseName);
        db.RunSQL(q, sql, true);
        for (q.First(); !q.Eof(); q.Next()) out << ValueList(q);
        return out;
    }
    void addTrans(int i, const QString &date, const QString &name)
    {
        TQuery q(db.Query1.DatabaseName);
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into trans (seqno, time, card_no, date, device_name, name, trans_code) "
                                                "values (:s, :t, :c, :d, :n, :nm, '0')"),
                              {{QStringLiteral("s"), QString::number(i)},
                               {QStringLiteral("t"), QStringLiteral("%1").arg(80000 + i, 6, 10, QLatin1Char('0'))},
                               {QStringLiteral("c"), QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'))},
                               {QStringLiteral("d"), date},
                               {QStringLiteral("n"), QStringLiteral("Door'%1").arg(i % 7)},
                               {QStringLiteral("nm"), name}},
                              false));
    }

    StationDb db;
    std::unique_ptr<KindDb> kind_;
};

TEST_F(SqlBackupServer, ThousandTransactionsBackedUpPurgedAndRestoredIdentically)
{
    const QStringList names{QStringLiteral("O'Brien"), QStringLiteral("Ann ''Quoted'' Lee"), QStringLiteral("Zo\u00eb, \"Z\""),
                            QStringLiteral("plain")};
    {
        // One commit for the rows of the fixture, not a thousand.
        TDbTransaction fill(db);
        for (int i = 0; i < 1000; ++i) addTrans(i, i % 2 ? QStringLiteral("20240301") : QStringLiteral("20240302"), names[i % names.size()]);
        addTrans(5000, QStringLiteral("20240303"), QStringLiteral("outside the range"));
        ASSERT_TRUE(fill.TryCommit(QStringLiteral("<Test>")));
    }
    const QString order = QStringLiteral(" order by seqno");
    const QStringList before = rows(QStringLiteral("select * from trans where date <= '20240302'") + order);
    ASSERT_EQ(before.size(), 1000);

    QStringList audit;
    TSqlBackup backup(db, {[&](const QString &a, const QString &t) { audit << a + QLatin1Char('|') + t; }, nullptr, nullptr});
    const QString file = TSqlBackup::TransFileName(QStringLiteral("20240301"), QStringLiteral("20240302"));
    EXPECT_EQ(file, folder.file(QStringLiteral("QVT_20240301_20240302.dat")));
    int count = 0;
    QString error;
    ASSERT_TRUE(backup.BackupTransactions(file, QStringLiteral("20240301"), QStringLiteral("20240302"), true, count, error)) << error.toStdString();
    EXPECT_EQ(count, 1000);
    EXPECT_EQ(audit.value(0), QStringLiteral("Backup|Trans:20240301 to 20240302 [1000] (Purged)"));
    EXPECT_TRUE(rows(QStringLiteral("select * from trans where date <= '20240302'")).isEmpty());
    EXPECT_EQ(rows(QStringLiteral("select * from trans")).size(), 1);

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(SQLBakUnscramble(f.readLine()), QStringLiteral("QVTRAN"));
    EXPECT_EQ(SQLBakUnscramble(f.readLine()), QStringLiteral("1000"));
    EXPECT_EQ(SQLBakUnscramble(f.readLine()), QStringLiteral("20240301,20240302"));
    EXPECT_TRUE(SQLBakUnscramble(f.readLine()).startsWith(QStringLiteral(" Time='")));
    f.close();

    TRestoreResult r = backup.RestoreTransactions(file);
    EXPECT_TRUE(r.HeaderOk);
    EXPECT_EQ(r.Inserted, 1000);
    EXPECT_EQ(r.Failed, 0);
    EXPECT_EQ(r.Summary(), QStringLiteral("1000 records restored."));
    EXPECT_EQ(audit.value(1), QStringLiteral("Restore|Trans:20240301 to 20240302 [1000]"));
    EXPECT_EQ(rows(QStringLiteral("select * from trans where date <= '20240302'") + order), before);

    r = backup.RestoreTransactions(file);
    EXPECT_EQ(r.Inserted, 0);
    EXPECT_EQ(r.Skipped, 1000);
    EXPECT_EQ(r.Summary(), QStringLiteral("0 records restored.\n1000 already present, 0 failed."));
    EXPECT_EQ(rows(QStringLiteral("select * from trans")).size(), 1001);
}

// Both backups that meet a disk filling up part-way, a write the system refuses part-way (a
// file grown past the size the process may write), or the person's cancel, leave nothing in
// the folder and purge nothing: a backup file cut short would pass for a whole one. A full
// disk and a refused write are named as the system names them.
TEST_F(SqlBackupServer, FullDiskOrCancelLeavesNoFileAndPurgesNothing)
{
    TSmallDisk disk(4 << 20);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    {
        TDbTransaction fill(db);
        for (int i = 0; i < 2000; ++i) addTrans(i, QStringLiteral("20240301"), QStringLiteral("Holder %1").arg(i));
        TQuery q(db.Query1.DatabaseName);
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into cards (staff_number, card_number, name, pin) select 'S' || i, lpad(i::text, 6, '0'), "
                                                "'Holder ' || i, '1234' from generate_series(1, 2000) i"),
                              {}, false));
        ASSERT_TRUE(fill.TryCommit(QStringLiteral("<Test>")));
    }
    const QString all = QStringLiteral("select * from trans order by seqno");
    const QStringList before = rows(all);
    enum class Failure { FullDisk, WriteRefused, Cancel };
    for (bool database : {false, true}) {
        for (Failure failure : {Failure::FullDisk, Failure::WriteRefused, Failure::Cancel}) {
            SCOPED_TRACE(std::string(database ? "database" : "transactions")
                         + (failure == Failure::FullDisk ? " on a full disk" : failure == Failure::Cancel ? " cancelled" : " with a write refused"));
            disk.Clear();
            if (failure == Failure::FullDisk) ASSERT_TRUE(disk.LeaveRoom(16384));
            const bool cancel = failure == Failure::Cancel;
            TSqlBackup backup(db, {nullptr, nullptr, [cancel] { return cancel; }});
            // The cancel is heard at the first step the long work's pace lets through.
            if (cancel) QThread::msleep(TProgressPace::IntervalMs + 50);
            QString error;
            int count = 0;
            bool ok = false;
            {
                const TFileSizeLimit limit(failure == Failure::WriteRefused ? 16384 : 0);
                ok = database ? backup.BackupDatabase(disk.File(QStringLiteral("QVB.dat")), error)
                              : backup.BackupTransactions(disk.File(QStringLiteral("QVT.dat")), QStringLiteral("20240301"), QStringLiteral("20240301"),
                                                          true, count, error);
            }
            EXPECT_FALSE(ok);
            EXPECT_EQ(backup.BackupCancelled(), cancel) << error.toStdString();
            if (!cancel)
                EXPECT_TRUE(error.contains(failure == Failure::FullDisk ? QStringLiteral("No space left on device") : QStringLiteral("File too large")))
                    << error.toStdString();
            EXPECT_EQ(disk.Entries(), QStringList());
            EXPECT_EQ(rows(all), before);
        }
    }
}

// A restore over several slices counts and restores as a row-by-row restore would: rows still
// there are skipped, a row the table refuses is counted as failed and only it stays out, and
// a row that the file holds twice goes in once.
TEST_F(SqlBackupServer, ARestoreInSlicesCountsEachRowAsItsOwnRestoreWould)
{
    const int rowsInFile = TSqlBackup::RestoreSliceRows * 2 + 345;
    {
        TDbTransaction fill(db);
        for (int i = 0; i < rowsInFile; ++i) addTrans(i, QStringLiteral("20240301"), QStringLiteral("Holder %1").arg(i));
        ASSERT_TRUE(fill.TryCommit(QStringLiteral("<Test>")));
    }
    const QString all = QStringLiteral("select * from trans order by seqno::int");
    const QStringList before = rows(all);
    TSqlBackup backup(db);
    const QString file = folder.file(QStringLiteral("slices.dat"));
    int count = 0;
    QString error;
    ASSERT_TRUE(backup.BackupTransactions(file, QStringLiteral("20240301"), QStringLiteral("20240301"), false, count, error)) << error.toStdString();
    ASSERT_EQ(count, rowsInFile);

    TQuery q(db.Query1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("delete from trans where seqno::int % 3 = 0"), false));
    const int removed = (rowsInFile + 2) / 3;
    // One removed row of the middle slice cannot go back.
    const int refused = (TSqlBackup::RestoreSliceRows / 3 + 1) * 3;
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("create function refuse_trans() returns trigger language plpgsql as $$ begin "
                                            "if new.seqno = '%1' then raise exception 'row refused'; end if; return new; end $$")
                                 .arg(refused),
                          false));
    // Straight to the engine: the shared query routine reads "insert" as the start of a statement of its own.
    QSqlQuery trigger(db.Database1.Handle());
    ASSERT_TRUE(trigger.exec(QStringLiteral("create trigger refuse_trans before insert on trans for each row execute function refuse_trans()")))
        << trigger.lastError().text().toStdString();
    const TRestoreResult r = backup.RestoreTransactions(file);
    EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    EXPECT_EQ(r.FileCount, rowsInFile);
    EXPECT_EQ(r.Inserted, removed - 1);
    EXPECT_EQ(r.Failed, 1);
    EXPECT_EQ(r.Skipped, rowsInFile - removed);
    QStringList expected = before;
    expected.removeAt(refused);
    EXPECT_EQ(rows(all), expected);
    // Only the slice with the refused row went row by row.
    EXPECT_EQ(folder.logLines().filter(QStringLiteral("slice restored row by row")).size(), 1) << folder.logLines().join('\n').toStdString();

    // The same row twice in a file, and another: two rows go in, the repeated one is present.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QList<QByteArray> lines;
    while (!f.atEnd()) lines << f.readLine();
    f.close();
    folder.write(QStringLiteral("twice.dat"), SQLBakScramble(QStringLiteral("QVTRAN")) + "\r\n" + SQLBakScramble(QStringLiteral("3")) + "\r\n" +
                                                  lines.value(2) + lines.value(3) + lines.value(4) + lines.value(3) + lines.value(4) + lines.value(5) + lines.value(6));
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("delete from trans"), false));
    const TRestoreResult twice = backup.RestoreTransactions(folder.file(QStringLiteral("twice.dat")));
    EXPECT_TRUE(twice.Error.isEmpty()) << twice.Error.toStdString();
    EXPECT_EQ(twice.Inserted, 2);
    EXPECT_EQ(twice.Skipped, 1);
    EXPECT_EQ(rows(all), before.mid(0, 2));
}

TEST_F(SqlBackupServer, EventsDifferingOnlyInTheirSequenceNumberAreBackedUpPurgedAndRestoredEach)
{
    TQuery q(db.Query1.DatabaseName);
    for (const char *seq : {"7", "8"})
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into trans (seqno, time, card_no, date, device_name, trans_code, name) "
                                                "values (:s, '101500', '000001', '20240301', 'Door', '0', :s)"),
                              {{QStringLiteral("s"), QLatin1String(seq)}}, false));
    const QStringList before = rows(QStringLiteral("select * from trans order by seqno"));
    TSqlBackup backup(db);
    const QString file = folder.file(QStringLiteral("twins.dat"));
    int count = 0;
    QString error;
    ASSERT_TRUE(backup.BackupTransactions(file, QStringLiteral("20240301"), QStringLiteral("20240301"), true, count, error)) << error.toStdString();
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(rows(QStringLiteral("select * from trans")).isEmpty());
    const TRestoreResult r = backup.RestoreTransactions(file);
    EXPECT_EQ(r.Inserted, 2);
    EXPECT_EQ(r.Skipped, 0);
    EXPECT_EQ(rows(QStringLiteral("select * from trans order by seqno")), before);
}

TEST_F(SqlBackupServer, AnEmptyTextAndAMissingValueBothComeBackAsTheyWere)
{
    TQuery q(db.Query1.DatabaseName);
    // user1 rows keyed by an empty tag and by none; trans rows with an empty and a missing
    // sequence number.
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into user1 (tag_name, description) values ('', ''), (null, null), ('x', '')"), false));
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into trans (seqno, time, card_no, date, device_name, trans_code, name) values "
                                            "('', '1', '2', '20240301', 'D', '0', ''), (null, '1', '2', '20240301', 'D', '0', null)"),
                          false));
    const QString users = QStringLiteral("select tag_name, description, tag_name is null, description is null from user1 order by 1, 3");
    const QString trans = QStringLiteral("select seqno, name, seqno is null, name is null from trans order by 3");
    const QStringList usersBefore = rows(users), transBefore = rows(trans);
    ASSERT_EQ(usersBefore.size(), 3);
    ASSERT_EQ(transBefore.size(), 2);

    TSqlBackup backup(db);
    QString error;
    const QString dbFile = folder.file(QStringLiteral("db.dat")), trFile = folder.file(QStringLiteral("tr.dat"));
    ASSERT_TRUE(backup.BackupDatabase(dbFile, error)) << error.toStdString();
    int count = 0;
    ASSERT_TRUE(backup.BackupTransactions(trFile, QStringLiteral("20240301"), QStringLiteral("20240301"), true, count, error))
        << error.toStdString();
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("delete from user1"), false));
    EXPECT_TRUE(rows(QStringLiteral("select * from trans")).isEmpty());

    backup.RestoreDatabase(dbFile);
    EXPECT_EQ(backup.RestoreTransactions(trFile).Inserted, 2);
    EXPECT_EQ(rows(users), usersBefore);
    EXPECT_EQ(rows(trans), transBefore);
    // Again: each row finds itself, none is added twice.
    backup.RestoreDatabase(dbFile);
    EXPECT_EQ(backup.RestoreTransactions(trFile).Skipped, 2);
    EXPECT_EQ(rows(users), usersBefore);
    EXPECT_EQ(rows(trans), transBefore);
}

// Names in any script, with separators, a line break, a tab and forty and more letters come
// back from both backups exactly as they were.
TEST_F(SqlBackupServer, NamesInAnyScriptComeBackFromBothBackupsExactly)
{
    const QStringList names{QStringLiteral("张伟明"), QStringLiteral("محمد بن علي"), QStringLiteral("สมชาย ใจดี"),
                            QStringLiteral("José Müller-Øst"), QStringLiteral("Zoë 😀 Lee"), QStringLiteral("Smith, \"Jr\"; O'Hara"),
                            QStringLiteral("Tab\there"), QStringLiteral("Two\r\nlines"), QStringLiteral("Back\\slash \\N"),
                            QStringLiteral("Ein sehr langer Name über vierzig Zeichen für die Liste")};
    TQuery q(db.Query1.DatabaseName);
    for (qsizetype i = 0; i < names.size(); ++i) {
        addTrans(int(i), QStringLiteral("20240301"), names.at(i));
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into user1 (tag_name, description) values (:t, :d)"),
                              {{QStringLiteral("t"), QStringLiteral("D%1").arg(i)}, {QStringLiteral("d"), names.at(i)}}, false));
    }
    const QString users = QStringLiteral("select * from user1 order by tag_name"), trans = QStringLiteral("select * from trans order by seqno");
    const QStringList usersBefore = rows(users), transBefore = rows(trans);
    TSqlBackup backup(db);
    QString error;
    const QString dbFile = folder.file(QStringLiteral("db.dat")), trFile = folder.file(QStringLiteral("tr.dat"));
    ASSERT_TRUE(backup.BackupDatabase(dbFile, error)) << error.toStdString();
    int count = 0;
    ASSERT_TRUE(backup.BackupTransactions(trFile, QStringLiteral("20240301"), QStringLiteral("20240301"), true, count, error)) << error.toStdString();
    EXPECT_EQ(count, int(names.size()));
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("delete from user1"), false));
    backup.RestoreDatabase(dbFile);
    EXPECT_EQ(backup.RestoreTransactions(trFile).Inserted, int(names.size()));
    EXPECT_EQ(rows(users), usersBefore);
    EXPECT_EQ(rows(trans), transBefore);
    for (qsizetype i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("select name from trans where seqno=:s"), {{QStringLiteral("s"), QString::number(i)}}, true));
        EXPECT_EQ(q.FieldByName(QStringLiteral("name")).AsString().trimmed(), names.at(i));
    }
}

TEST_F(SqlBackupServer, AFailedPurgeRemovesNoTransactionAndIsNotAuditedAsPurged)
{
    for (int i = 0; i < 3; ++i) addTrans(i, QStringLiteral("20240301"), QStringLiteral("x"));
    TQuery q(db.Query1.DatabaseName);
    // The last row of the range cannot be deleted.
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("create function keep_trans() returns trigger language plpgsql as $$ begin "
                                            "if old.seqno = '2' then raise exception 'row 2 is kept'; end if; return old; end $$"),
                          false));
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("create trigger keep_trans before delete on trans for each row execute function keep_trans()"), false));
    QStringList audit;
    TSqlBackup backup(db, {[&](const QString &a, const QString &t) { audit << a + QLatin1Char('|') + t; }, nullptr, nullptr});
    const QString file = folder.file(QStringLiteral("kept.dat"));
    int count = 0;
    QString error;
    EXPECT_FALSE(backup.BackupTransactions(file, QStringLiteral("20240301"), QStringLiteral("20240301"), true, count, error));
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(error.contains(QStringLiteral("The purge failed"))) << error.toStdString();
    EXPECT_EQ(rows(QStringLiteral("select * from trans")).size(), 3);
    EXPECT_EQ(audit, QStringList{QStringLiteral("Backup|Trans:20240301 to 20240301 [3] ")});
    // The file is complete and restores nothing that is still there.
    EXPECT_EQ(backup.RestoreTransactions(file).Skipped, 3);
}

// What happens to the transactions while a backup with Purge reads them, the reading held
// behind a lock that another connection keeps on the table (its view of the table already
// fixed): a row stored meanwhile is neither in the file nor purged; a row changed meanwhile
// leaves the purge undone, the file whole with the row as it was read; a cancel while the
// server holds the reading stops it, leaving no file and every row.
TEST_F(SqlBackupServer, WhatHappensWhileABackupWithPurgeReadsStaysOutOfItsFileAndItsPurge)
{
    enum class Meanwhile { Stored, Changed, Cancelled };
    const struct {
        const char *name;
        Meanwhile what;
    } cases[] = {{"a row stored", Meanwhile::Stored}, {"a row changed", Meanwhile::Changed}, {"cancelled", Meanwhile::Cancelled}};
    constexpr int kRows = 50;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TQuery q(db.Query1.DatabaseName);
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("delete from trans"), false));
        {
            TDbTransaction fill(db);
            for (int i = 0; i < kRows; ++i) addTrans(i, QStringLiteral("20240301"), QStringLiteral("Holder %1").arg(i));
            ASSERT_TRUE(fill.TryCommit(QStringLiteral("<Test>")));
        }
        const QString all = QStringLiteral("select * from trans order by seqno");
        const QStringList before = rows(all);
        const QString lockName = QStringLiteral("backup-lock-%1").arg(int(c.what));
        {
            QSqlDatabase holder = QSqlDatabase::cloneDatabase(db.Database1.Handle(), lockName);
            ASSERT_TRUE(holder.open()) << holder.lastError().text().toStdString();
            QSqlQuery lock(holder);
            ASSERT_TRUE(holder.transaction());
            ASSERT_TRUE(lock.exec(QStringLiteral("lock table trans in access exclusive mode"))) << lock.lastError().text().toStdString();
            // Once the backup's reading waits for the lock, the change is made and the lock let go
            // (or the backup cancelled while it waits).
            bool acted = false, cancel = false;
            QElapsedTimer waited;
            waited.start();
            const auto progress = [&](int) {
                if (acted) return;
                TQuery w(db.Query1.DatabaseName);
                const bool reading = db.RunSQL(w, QStringLiteral("select 1 from pg_stat_activity where datname = current_database() and wait_event_type = 'Lock' "
                                                                 "and query like 'copy (select * from trans %'"),
                                               true);
                if (!reading && waited.elapsed() < 30000) return;
                acted = true;
                if (!reading) {
                    ADD_FAILURE() << "the backup's reading never waited for the table";
                    holder.rollback();
                } else if (c.what == Meanwhile::Cancelled) {
                    cancel = true;
                } else {
                    const QString change = c.what == Meanwhile::Stored
                                               ? QStringLiteral("insert into trans (seqno, time, card_no, date, device_name, name, trans_code) "
                                                                "values ('999', '235959', '999999', '20240301', 'Door', 'Meanwhile', '0')")
                                               : QStringLiteral("update trans set name = 'Changed' where seqno = '7'");
                    EXPECT_TRUE(lock.exec(change)) << lock.lastError().text().toStdString();
                    EXPECT_TRUE(holder.commit());
                }
            };
            TSqlBackup backup(db, {nullptr, progress, [&cancel] { return cancel; }});
            const QString file = folder.file(QStringLiteral("meanwhile.dat"));
            int count = 0;
            QString error;
            const bool ok = backup.BackupTransactions(file, QStringLiteral("20240301"), QStringLiteral("20240301"), true, count, error);
            EXPECT_TRUE(acted);
            switch (c.what) {
            case Meanwhile::Stored:
                EXPECT_TRUE(ok) << error.toStdString();
                EXPECT_EQ(count, kRows);
                EXPECT_EQ(rows(QStringLiteral("select name from trans")), QStringList{QStringLiteral("'Meanwhile'")});
                ASSERT_TRUE(db.RunSQL(q, QStringLiteral("delete from trans"), false));
                EXPECT_EQ(backup.RestoreTransactions(file).Inserted, kRows);
                EXPECT_EQ(rows(all), before);
                break;
            case Meanwhile::Changed: {
                EXPECT_FALSE(ok);
                EXPECT_EQ(count, kRows);
                EXPECT_EQ(error, QStringLiteral("%1 records backuped. The purge failed and removed nothing: transactions of the range were changed while "
                                                "they were backed up; the backup holds them as they were read, and a backup run again purges them.")
                                     .arg(kRows));
                EXPECT_EQ(rows(QStringLiteral("select * from trans")).size(), kRows);
                ASSERT_TRUE(db.RunSQL(q, QStringLiteral("delete from trans"), false));
                EXPECT_EQ(backup.RestoreTransactions(file).Inserted, kRows);
                EXPECT_EQ(rows(all), before);
                break;
            }
            case Meanwhile::Cancelled:
                EXPECT_FALSE(ok);
                EXPECT_TRUE(backup.BackupCancelled()) << error.toStdString();
                // The reading and the count were stopped, not waited out: nothing waits for the
                // lock that is still held.
                EXPECT_TRUE(lock.exec(QStringLiteral("select count(*) from pg_locks where not granted and relation = 'trans'::regclass")) && lock.next());
                EXPECT_EQ(lock.value(0).toInt(), 0);
                lock.finish();
                holder.rollback();
                EXPECT_EQ(rows(all), before);
                break;
            }
            EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("meanwhile*")}, QDir::Files | QDir::Hidden),
                      c.what == Meanwhile::Cancelled ? QStringList() : QStringList{QStringLiteral("meanwhile.dat")});
            QFile::remove(file);
        }
        QSqlDatabase::removeDatabase(lockName);
    }
}

// The transaction backup writes each row as the row routines give it on both of its roads: a
// table of plain columns read by COPY, one with a column of another kind through the driver.
TEST_F(SqlBackupServer, TransactionsAreWrittenAsTheRowRoutinesWriteThemOnBothRoads)
{
    const QStringList texts{QStringLiteral("O'Hara"), QStringLiteral("Back\\slash"), QStringLiteral("\\N"), QStringLiteral("Tab\tand\r\nlines"),
                            QStringLiteral(""), QStringLiteral("张伟 Zoë 😀"), QStringLiteral("'';--")};
    TQuery q(db.Query1.DatabaseName);
    for (qsizetype i = 0; i < texts.size(); ++i)
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into trans (seqno, time, card_no, date, device_name, name, user1, trans_code) "
                                                "values (:s, '101500', :t, '20240301', :t, :t, :t, '0')"),
                              {{QStringLiteral("s"), QString::number(i)}, {QStringLiteral("t"), texts[i]}}, false));
    // Missing key values, and a row a day past the range.
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into trans (date, name) values ('20240301', null), ('20240302', 'later')"), false));
    for (const bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "read by COPY" : "read through the driver");
        if (!plain) ASSERT_TRUE(db.RunSQL(q, QStringLiteral("alter table trans add column extra timestamp"), false));
        TSqlBackup backup(db);
        const QString file = folder.file(QStringLiteral("both.dat"));
        int count = 0;
        QString error;
        ASSERT_TRUE(backup.BackupTransactions(file, QStringLiteral("20240301"), QStringLiteral("20240301"), false, count, error)) << error.toStdString();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList lines;
        while (!f.atEnd()) lines << SQLBakUnscramble(f.readLine());
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines.mid(0, 3), (QStringList{QStringLiteral("QVTRAN"), QString::number(texts.size() + 1), QStringLiteral("20240301,20240301")}));
        QStringList expected, written;
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("select * from trans where date = '20240301'"), true));
        for (q.First(); !q.Eof(); q.Next()) expected << TransKeyClause(q) + QChar(0x1f) + ValueList(q);
        for (qsizetype at = 3; at + 1 < lines.size(); at += 2) written << lines[at] + QChar(0x1f) + lines[at + 1];
        EXPECT_EQ(lines.size() % 2, 1);
        expected.sort();
        written.sort();
        EXPECT_EQ(written, expected);
    }
}

TEST_F(SqlBackupServer, EmptyRangeAndReversedRangeGiveNoDataAndNoFile)
{
    addTrans(1, QStringLiteral("20240301"), QStringLiteral("x"));
    TSqlBackup backup(db);
    int count = -1;
    QString error;
    const QString file = folder.file(QStringLiteral("none.dat"));
    EXPECT_TRUE(backup.BackupTransactions(file, QStringLiteral("20240302"), QStringLiteral("20240301"), true, count, error));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(rows(QStringLiteral("select * from trans")).size(), 1);
}

TEST_F(SqlBackupServer, DatabaseBackupRestoresMissingRowsOnlyAndRefusesOtherFiles)
{
    TQuery q(db.Query1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into rdrmain (tag_name, description, fp_x) values ('Door 1', 'Front''s door', 12.5)"), false));
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into rdrmain (tag_name, description) values ('Door 2', NULL)"), false));
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into cards (staff_number, card_number, name) values ('S1', '000001', 'D''Arcy')"), false));
    // A table whose key field is not among its columns (an older tempcard here): its rows go
    // without key clause.
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("alter table tempcard drop column date_issue"), false));
    // Accmain stands for a table with no rows: the fresh database's built-in levels go.
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("delete from accmain"), false));
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into tempcard (staff_number, name) values ('T1', 'O''Hara')"), false));
    const QStringList readers = rows(QStringLiteral("select * from rdrmain order by tag_name"));
    const QStringList cards = rows(QStringLiteral("select * from cards"));
    const QStringList operators = rows(QStringLiteral("select * from sysopr"));

    QList<int> progress;
    TSqlBackup backup(db, {nullptr, [&](int p) { progress << p; }, nullptr});
    const QString file = folder.file(QStringLiteral("QVB.dat"));
    QString error;
    ASSERT_TRUE(backup.BackupDatabase(file, error)) << error.toStdString();
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.value(progress.size() - 1), 100);
    {
        // An empty table: its name and "0", and no row lines.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList lines;
        while (!f.atEnd()) lines << SQLBakUnscramble(f.readLine());
        EXPECT_EQ(lines.value(0), QStringLiteral("QVBACKUP"));
        const qsizetype acc = lines.indexOf(QStringLiteral("Accmain"));
        ASSERT_GT(acc, 0);
        EXPECT_EQ(lines.value(acc + 1), QStringLiteral("0"));
        EXPECT_EQ(lines.value(acc + 2), QStringLiteral("Audit_Trail"));
        const qsizetype rdr = lines.indexOf(QStringLiteral("RdrMain"));
        EXPECT_EQ(lines.value(rdr + 1), QStringLiteral("2"));
        EXPECT_EQ(lines.value(rdr + 2), QStringLiteral("Tag_name='Door 1'"));
    }

    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("delete from rdrmain where tag_name = 'Door 1'"), false));
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("delete from cards"), false));
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("delete from tempcard"), false));
    EXPECT_TRUE(folder.logLines().join('\n').contains(QStringLiteral("<Q.GetF>")));
    TRestoreResult r = backup.RestoreDatabase(file);
    EXPECT_TRUE(r.HeaderOk);
    EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    EXPECT_EQ(r.Inserted, 3);
    EXPECT_EQ(r.Failed, 0);
    EXPECT_EQ(rows(QStringLiteral("select name from tempcard")), QStringList{QStringLiteral("'O''Hara'")});
    EXPECT_EQ(rows(QStringLiteral("select * from rdrmain order by tag_name")), readers);
    EXPECT_EQ(rows(QStringLiteral("select * from cards")), cards);
    EXPECT_EQ(rows(QStringLiteral("select * from sysopr")), operators);
    // Every table's rows went in by slices, whatever the kinds of their columns.
    EXPECT_EQ(folder.logLines().filter(QStringLiteral("slice restored row by row")), QStringList());

    r = backup.RestoreDatabase(file);
    EXPECT_EQ(r.Inserted, 0);
    EXPECT_EQ(r.Skipped, r.FileCount);

    // A transaction file is no database backup, and the other way round.
    folder.write(QStringLiteral("other.dat"), SQLBakScramble(QStringLiteral("QVTRAN")) + "\r\n");
    EXPECT_FALSE(backup.RestoreDatabase(folder.file(QStringLiteral("other.dat"))).HeaderOk);
    EXPECT_FALSE(backup.RestoreTransactions(file).HeaderOk);
}

// A restore that stops on a damaged file keeps the rows it put in and says in which table and
// after how many of its rows it stopped; run again from the whole file it adds only the rest,
// never a row twice.
TEST_F(SqlBackupServer, AStoppedRestoreKeepsItsRowsAndARunAgainAddsOnlyTheRest)
{
    const int many = TSqlBackup::RestoreSliceRows * 2 + 321;
    TQuery q(db.Query1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into trans (seqno, time, card_no, date, device_name, name, trans_code) select i::text, "
                                            "lpad(i::text, 6, '0'), lpad((i % 500)::text, 6, '0'), '20240301', 'Door ' || (i % 9), 'Holder ' || i, '0' "
                                            "from generate_series(1, %1) i")
                                 .arg(many),
                          false));
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into cards (staff_number, card_number, name) select 'S' || i, lpad(i::text, 8, '0'), "
                                            "'Holder O''' || i from generate_series(1, %1) i")
                                 .arg(many),
                          false));
    struct Case {
        const char *what;
        bool transactions;
        QString table, rowsSql;
        int keptRows; // whole rows the cut file holds for the table
    };
    const QList<Case> cases{
        {"transactions cut in their third slice", true, QStringLiteral("trans"), QStringLiteral("select * from trans order by seqno::int"),
         TSqlBackup::RestoreSliceRows * 2 + 17},
        {"the card holders cut in their first slice", false, QStringLiteral("Cards"), QStringLiteral("select * from cards order by staff_number"), 1234},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList before = rows(c.rowsSql);
        ASSERT_EQ(before.size(), many);
        TSqlBackup backup(db);
        const QString file = folder.file(QStringLiteral("whole.dat")), cut = folder.file(QStringLiteral("cut.dat"));
        QString error;
        int count = 0;
        ASSERT_TRUE(c.transactions ? backup.BackupTransactions(file, QStringLiteral("20240301"), QStringLiteral("20240301"), false, count, error)
                                   : backup.BackupDatabase(file, error))
            << error.toStdString();
        // The file up to the table's rows, then the kept rows and the key line of one more.
        QFile whole(file);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QList<QByteArray> lines;
        while (!whole.atEnd()) lines << whole.readLine();
        qsizetype first = 3;
        if (!c.transactions) {
            first = 1;
            while (first + 1 < lines.size() && SQLBakUnscramble(lines[first]) != c.table) first += 2 + 2 * SQLBakUnscramble(lines[first + 1]).toInt();
            ASSERT_LT(first + 1, lines.size());
            first += 2;
        }
        folder.write(QStringLiteral("cut.dat"), lines.mid(0, first + 2 * c.keptRows + 1).join());
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("delete from ") + c.table, false));

        const TRestoreResult stopped = c.transactions ? backup.RestoreTransactions(cut) : backup.RestoreDatabase(cut);
        EXPECT_TRUE(stopped.HeaderOk);
        EXPECT_FALSE(stopped.Cancelled);
        EXPECT_EQ(stopped.Error, QStringLiteral("The restore stopped in table %1 after %2 of its %3 rows: the backup file ends there.")
                                     .arg(c.table)
                                     .arg(c.keptRows)
                                     .arg(many));
        const QStringList kept = rows(c.rowsSql);
        EXPECT_EQ(kept.size(), c.keptRows);
        EXPECT_EQ(stopped.Inserted, c.keptRows);
        EXPECT_TRUE(std::all_of(kept.cbegin(), kept.cend(), [&](const QString &row) { return before.contains(row); }));

        const TRestoreResult again = c.transactions ? backup.RestoreTransactions(file) : backup.RestoreDatabase(file);
        EXPECT_TRUE(again.Error.isEmpty()) << again.Error.toStdString();
        EXPECT_EQ(again.Inserted, many - c.keptRows);
        EXPECT_EQ(rows(c.rowsSql), before);
    }
}

// The card holders of a database backup over more than two slices, restored into a table that
// holds some of them, from a file that repeats a key, or with a row the table refuses: each
// row counts as a restore of it alone would count it, a repeated key's first row is the one
// that stays, and the table ends holding the rows it held before the backup; whether the last
// slice holds as many rows as are copied at least or one fewer (it goes by statements then).
TEST_F(SqlBackupServer, CardHoldersRestoredOverSlicesCountEachRowOnceWhateverTheTableHolds)
{
    for (const int many : {TSqlBackup::RestoreSliceRows * 2 + TSqlBackup::FewRows, TSqlBackup::RestoreSliceRows * 2 + TSqlBackup::FewRows - 1}) {
        SCOPED_TRACE(many);
        TQuery q(db.Query1.DatabaseName);
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("delete from cards"), false));
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into cards (staff_number, card_number, name) select 'S' || i, lpad(i::text, 8, '0'), "
                                                "'Holder ' || i from generate_series(1, %1) i")
                                     .arg(many),
                              false));
        const QString all = QStringLiteral("select * from cards order by staff_number");
        const QStringList before = rows(all);
        TSqlBackup backup(db);
        const QString file = folder.file(QStringLiteral("QVB.dat"));
        QString error;
        ASSERT_TRUE(backup.BackupDatabase(file, error)) << error.toStdString();
        QFile whole(file);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QList<QByteArray> lines;
        while (!whole.atEnd()) lines << whole.readLine();
        qsizetype first = 1; // the Cards line
        while (first + 1 < lines.size() && SQLBakUnscramble(lines[first]) != QLatin1String("Cards")) first += 2 + 2 * SQLBakUnscramble(lines[first + 1]).toInt();
        ASSERT_LT(first + 1, lines.size());
        ASSERT_EQ(SQLBakUnscramble(lines[first + 1]).toInt(), many);
        const auto staffAt = [&](int row) { return SQLBakUnscramble(lines[first + 2 + 2 * row]).section(QLatin1Char('\''), 1, 1); };

        struct Case {
            const char *what;
            int heldFrom, heldTo; // the file's rows the table keeps (none when from > to)
            int repeatRow, repeatAfter; // a row of the file written again, with another name, after another (none: -1)
            int refusedRow;             // a row the table refuses (none: -1)
            int inserted, skipped, failed;
        };
        const int second = TSqlBackup::RestoreSliceRows + 10;
        const QList<Case> cases{
            {"an emptied table", 1, 0, -1, -1, -1, many, 0, 0},
            {"the table holds rows of the second slice", second, second + 10, -1, -1, -1, many - 11, 11, 0},
            {"a key repeated in the last slice", 1, 0, 10, many - 1, -1, many, 1, 0},
            {"a key repeated within the first slice", 1, 0, 20, 30, -1, many, 1, 0},
            {"a row refused in the second slice", 1, 0, -1, -1, second, many - 1, 0, 1},
            {"rows held and a row refused in the last slice", 0, 4, -1, -1, many - 5, many - 6, 5, 1},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            QList<QByteArray> edited = lines.mid(0, first + 2);
            for (int row = 0; row < many; ++row) {
                edited << lines[first + 2 + 2 * row] << lines[first + 3 + 2 * row];
                if (row != c.repeatAfter) continue;
                const int r = c.repeatRow;
                edited << lines[first + 2 + 2 * r]
                       << SQLBakScramble(SQLBakUnscramble(lines[first + 3 + 2 * r]).replace(QStringLiteral("'Holder "), QStringLiteral("'Again "))) + "\r\n";
            }
            if (c.repeatRow >= 0) edited[first + 1] = SQLBakScramble(QString::number(many + 1)) + "\r\n";
            edited << lines.mid(first + 2 + 2 * many);
            folder.write(QStringLiteral("edited.dat"), edited.join());

            QStringList held;
            for (int row = c.heldFrom; row <= c.heldTo; ++row) held << QLatin1Char('\'') + staffAt(row) + QLatin1Char('\'');
            ASSERT_TRUE(db.RunSQL(q, QStringLiteral("delete from cards") + (held.isEmpty() ? QString() : QStringLiteral(" where staff_number not in (") + held.join(QLatin1Char(',')) + QLatin1Char(')')),
                                  false));
            QSqlQuery trigger(db.Database1.Handle());
            if (c.refusedRow >= 0) {
                ASSERT_TRUE(db.RunSQL(q, QStringLiteral("create function refuse_card() returns trigger language plpgsql as $$ begin "
                                                        "if new.staff_number = '%1' then raise exception 'row refused'; end if; return new; end $$")
                                             .arg(staffAt(c.refusedRow)),
                                      false));
                ASSERT_TRUE(trigger.exec(QStringLiteral("create trigger refuse_card before insert on cards for each row execute function refuse_card()")))
                    << trigger.lastError().text().toStdString();
            }
            const TRestoreResult r = backup.RestoreDatabase(folder.file(QStringLiteral("edited.dat")));
            if (c.refusedRow >= 0) {
                EXPECT_TRUE(trigger.exec(QStringLiteral("drop trigger refuse_card on cards")));
                EXPECT_TRUE(trigger.exec(QStringLiteral("drop function refuse_card()")));
            }
            EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
            // Every other table's rows of the file are there already.
            const int cardsInFile = many + (c.repeatRow >= 0 ? 1 : 0);
            EXPECT_EQ(r.Inserted, c.inserted);
            EXPECT_EQ(r.Skipped, r.FileCount - cardsInFile + c.skipped);
            EXPECT_EQ(r.Failed, c.failed);
            QStringList expected = before;
            if (c.refusedRow >= 0) expected.removeIf([&](const QString &row) { return row.startsWith(QLatin1Char('\'') + staffAt(c.refusedRow) + QLatin1Char('\'')); });
            EXPECT_EQ(rows(all), expected);
        }
    }
}

// Backup files damaged at random (a seeded run): a restore reads every one to its end or stops
// saying where, and counts each row it met once; the table holds just the rows it says went in.
TEST_F(SqlBackupServer, RandomlyDamagedFilesAreRestoredOrRefusedRowByRow)
{
    for (int i = 0; i < 12; ++i) addTrans(i, QStringLiteral("20240301"), i % 3 ? QStringLiteral("Name 'q' %1").arg(i) : QStringLiteral("Back\\slash\t%1").arg(i));
    TSqlBackup backup(db);
    const QString file = folder.file(QStringLiteral("fuzz.dat"));
    int count = 0;
    QString error;
    ASSERT_TRUE(backup.BackupTransactions(file, QStringLiteral("20240301"), QStringLiteral("20240301"), false, count, error)) << error.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QList<QByteArray> lines;
    while (!f.atEnd()) lines << f.readLine();
    f.close();
    // The rows' lines unscrambled, so that damage lands in their text as well as in the hex.
    QList<QString> plain;
    for (const QByteArray &l : lines) plain << SQLBakUnscramble(l);
    QRandomGenerator random(129);
    const QString pieces[] = {QStringLiteral("'"), QStringLiteral("''"), QStringLiteral("NULL"), QStringLiteral(","), QStringLiteral(" and "),
                              QStringLiteral("="), QStringLiteral("\\"), QStringLiteral("\t"), QStringLiteral("\xe9")};
    TQuery q(db.Query1.DatabaseName);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        QList<QString> damaged = plain;
        for (int n = 1 + int(random.bounded(3)); n > 0; --n) {
            const int at = 3 + int(random.bounded(int(damaged.size()) - 3));
            QString &line = damaged[at];
            const int pos = line.isEmpty() ? 0 : int(random.bounded(int(line.size())));
            switch (random.bounded(3)) {
            case 0: line.insert(pos, pieces[random.bounded(int(std::size(pieces)))]); break;
            case 1: line.remove(pos, 1 + int(random.bounded(4))); break;
            default: line = line.left(pos); break;
            }
        }
        QByteArray content;
        for (const QString &l : std::as_const(damaged)) content += SQLBakScramble(l) + "\r\n";
        // Now and then the hex itself is cut or holds a letter that is no digit.
        if (random.bounded(4) == 0) content.insert(int(random.bounded(int(content.size()))), random.bounded(2) ? "zz" : "\r\n");
        folder.write(QStringLiteral("damaged.dat"), content);
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("delete from trans"), false));
        const TRestoreResult r = backup.RestoreTransactions(folder.file(QStringLiteral("damaged.dat")));
        if (!r.HeaderOk) continue;
        EXPECT_TRUE(r.Error.isEmpty() || r.Error.startsWith(QStringLiteral("The restore stopped in table trans after "))) << r.Error.toStdString();
        EXPECT_LE(r.Inserted + r.Skipped + r.Failed, r.FileCount);
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("select count(*) from trans"), true));
        EXPECT_EQ(q.Fields(0).AsInteger(), r.Inserted);
    }
}

namespace {
// A database backup written to path, its lines unscrambled.
void backupDatabaseLines(StationDb &db, const QString &path, QStringList &lines)
{
    TSqlBackup backup(db);
    QString error;
    ASSERT_TRUE(backup.BackupDatabase(path, error)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    lines.clear();
    while (!f.atEnd()) lines << SQLBakUnscramble(f.readLine());
}
} // namespace

// The database backup writes each table's rows as the row routines give them, whether it
// reads a table by COPY or through the driver: quotes, backslashes, tabs, line ends, a text
// "\N", an empty text and a missing one, any script.
TEST_F(SqlBackupServer, EveryTableIsWrittenAsTheRowRoutinesWriteIt)
{
    const QStringList texts{QStringLiteral("O'Hara"), QStringLiteral("Back\\slash"), QStringLiteral("\\N"), QStringLiteral("Tab\tand\r\nlines"),
                            QStringLiteral(""), QStringLiteral("张伟 Zoë 😀"), QStringLiteral("'';--")};
    TQuery q(db.Query1.DatabaseName);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QVariantMap v{{QStringLiteral("t"), texts[i]}, {QStringLiteral("n"), QStringLiteral("T%1").arg(i)}};
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into user1 (tag_name, description) values (:n, :t)"), v, false));
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into cards (staff_number, card_number, name) values (:t, :n, :t)"), v, false));
    }
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into user1 (tag_name, description) values ('none', null)"), false));
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into rdrmain (tag_name, description, fp_x) values ('Door''s', 'a\\b', 12.5)"), false));
    QStringList lines;
    ASSERT_NO_FATAL_FAILURE(backupDatabaseLines(db, folder.file(QStringLiteral("exact.dat")), lines));
    for (const QString &table : {QStringLiteral("User1"), QStringLiteral("Cards"), QStringLiteral("RdrMain")}) {
        SCOPED_TRACE(table.toStdString());
        QStringList expected;
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("select * from ") + table, true));
        for (q.First(); !q.Eof(); q.Next()) expected << GetQFields(table, q) + QChar(0x1f) + ValueList(q);
        const qsizetype at = lines.indexOf(table);
        ASSERT_GT(at, 0);
        const int count = lines.value(at + 1).toInt();
        QStringList written;
        for (int r = 0; r < count; ++r) written << lines.value(at + 2 + 2 * r) + QChar(0x1f) + lines.value(at + 3 + 2 * r);
        expected.sort();
        written.sort();
        EXPECT_EQ(written, expected);
    }
}

// A table whose rows come in many blocks is written whole and in the order the server gives
// its rows, each row's key clause beside its own values, as the row routines write it.
TEST_F(SqlBackupServer, ATableOfManyBlocksIsWrittenInOrderAsTheRowRoutinesWriteIt)
{
    TQuery q(db.Query1.DatabaseName);
    // About 2 MB of rows, a quote and a backslash among them, and some without a name.
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into cards (staff_number, card_number, name, pin, user1) select 'S' || i, lpad(i::text, 8, '0'), "
                                            "case when i % 97 = 0 then null else 'Holder O''Neil\\' || repeat('x', i % 200) || i end, '1234', "
                                            "'Department ' || (i % 50) from generate_series(1, 9000) i"),
                          false));
    QStringList lines;
    ASSERT_NO_FATAL_FAILURE(backupDatabaseLines(db, folder.file(QStringLiteral("large.dat")), lines));
    QStringList expected;
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("select * from cards"), true));
    for (q.First(); !q.Eof(); q.Next()) expected << GetQFields(QStringLiteral("Cards"), q) << ValueList(q);
    const qsizetype at = lines.indexOf(QStringLiteral("Cards"));
    ASSERT_GT(at, 0);
    ASSERT_EQ(lines.value(at + 1), QStringLiteral("9000"));
    EXPECT_EQ(lines.mid(at + 2, expected.size()), expected);
    EXPECT_EQ(lines.value(at + 2 + expected.size()), QStringLiteral("CardsExt"));
}

class SqlBackupLocal : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        kind_ = std::make_unique<KindDb>(folder, DbKind::Local, db);
        ASSERT_TRUE(kind_->ok()) << folder.logLines().join('\n').toStdString();
    }
    StationDb db;
    std::unique_ptr<KindDb> kind_;
};

// The local database backup writes every value byte for byte as the row routines write it,
// whatever the engine holds: quotes, backslashes, line ends, an empty text and a missing one,
// any script, a text the engine holds as bytes that are no UTF-8, a NUL inside a text, whole
// numbers at their limits, fractions, bytes. A table the database lacks is written empty, and
// one without its key column with empty key clauses, both logged.
TEST_F(SqlBackupLocal, EveryValueIsWrittenByteForByteAsTheRowRoutinesWriteIt)
{
    TQuery q(db.Query1.DatabaseName);
    const QStringList texts{QStringLiteral("O'Hara"), QStringLiteral("Back\\slash"), QStringLiteral("\\N"), QStringLiteral("Tab\tand\r\nlines"),
                            QStringLiteral(""), QStringLiteral("张伟 Zoë 😀"), QStringLiteral("'';--"), QStringLiteral("end \uffff\ufffe")};
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QVariantMap v{{QStringLiteral("t"), texts[i]}, {QStringLiteral("n"), QStringLiteral("T%1").arg(i)}};
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into user1 (tag_name, description) values (:n, :t)"), v, false));
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into cards (staff_number, card_number, name) values (:t, :n, :t)"), v, false));
    }
    // Values only a statement makes: a NULL, bytes, a NUL inside a text, bytes read as text
    // that are no UTF-8, an empty blob.
    for (const char *value : {"null", "x'00FF27805C'", "'a' || char(0) || 'b'", "cast(x'C328FF41' as text)", "x''", "cast(x'EFBFBF' as text)"})
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into user1 (tag_name, description) values ('V%1', %2)").arg(qHash(QLatin1String(value))).arg(QLatin1String(value)), false))
            << value;
    // Fractions and whole numbers as the engine keeps them, and a text and bytes among them.
    for (const char *value : {"12.5", "0.1", "1e300", "-0.0", "3", "1.0/3", "'abc'", "x'7F80'", "null"})
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into rdrmain (tag_name, fp_x, fp_y) values ('R%1', %2, %2)").arg(qHash(QLatin1String(value))).arg(QLatin1String(value)), false))
            << value;
    for (const char *value : {"0", "1", "-5", "9223372036854775807", "-9223372036854775808", "'Y'"})
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into modmain (tag_name, lease_line, auto_interval) values ('M%1', %2, %2)").arg(qHash(QLatin1String(value))).arg(QLatin1String(value)), false))
            << value;
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("drop table cond_pck"), false));
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("drop table cardpref"), false));
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("create table cardpref (sort_order text, other text)"), false));
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into cardpref values ('1', 'It''s'), (null, '')"), false));

    const QString path = folder.file(QStringLiteral("local.dat"));
    TSqlBackup backup(db);
    QString error;
    ASSERT_TRUE(backup.BackupDatabase(path, error)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_TRUE(lines.takeLast().isEmpty());
    for (QByteArray &l : lines) {
        ASSERT_TRUE(l.endsWith('\r'));
        l.chop(1);
    }
    ASSERT_EQ(SQLBakUnscramble(lines.value(0)), QStringLiteral("QVBACKUP"));
    // Each table's lines in the file against the row routines' (their leading pairs apart).
    const auto written = [&lines](const QString &table) {
        qsizetype at = 1;
        while (at + 1 < lines.size() && SQLBakUnscramble(lines[at]) != table) at += 2 + 2 * SQLBakUnscramble(lines[at + 1]).toInt();
        QList<QByteArray> rows;
        if (at + 1 >= lines.size()) return rows;
        rows << SQLBakUnscramble(lines[at + 1]).toUtf8();
        for (int r = 0; r < 2 * SQLBakUnscramble(lines[at + 1]).toInt(); ++r) rows << lines.value(at + 2 + r).mid(2);
        return rows;
    };
    for (const QString &table : {QStringLiteral("User1"), QStringLiteral("Cards"), QStringLiteral("RdrMain"), QStringLiteral("ModMain"), QStringLiteral("CardPref")}) {
        SCOPED_TRACE(table.toStdString());
        ASSERT_TRUE(db.RunSQL(q, QStringLiteral("select * from ") + table, true));
        QList<QByteArray> expected{QByteArray::number(q.RecordCount())};
        for (q.First(); !q.Eof(); q.Next()) expected << SQLBakScramble(GetQFields(table, q)).mid(2) << SQLBakScramble(ValueList(q)).mid(2);
        EXPECT_EQ(written(table), expected);
    }
    EXPECT_EQ(written(QStringLiteral("Cond_pck")), QList<QByteArray>{"0"});
    const QString log = folder.logLines().join('\n');
    EXPECT_TRUE(log.contains(QStringLiteral("<Q.GetF>Field 'User1' not found"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("<Q.Bak>Invalid object name 'Cond_pck'."))) << log.toStdString();
}

TEST_F(SqlBackupServer, ForgedLinesAreRefusedNotRun)
{
    QByteArray content = SQLBakScramble(QStringLiteral("QVTRAN")) + "\r\n" + SQLBakScramble(QStringLiteral("2")) + "\r\n" +
                         SQLBakScramble(QStringLiteral("20240101,20240101")) + "\r\n";
    content += SQLBakScramble(QStringLiteral(" Time='1' or 1=1; delete from cards; --")) + "\r\n";
    content += SQLBakScramble(QStringLiteral("'1'")) + "\r\n";
    content += SQLBakScramble(QStringLiteral(" Time='1'")) + "\r\n";
    content += SQLBakScramble(QStringLiteral("'1'); delete from cards; --")) + "\r\n";
    folder.write(QStringLiteral("forged.dat"), content);
    TQuery q(db.Query1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into cards (staff_number, card_number) values ('S1', '1')"), false));
    TSqlBackup backup(db);
    const TRestoreResult r = backup.RestoreTransactions(folder.file(QStringLiteral("forged.dat")));
    EXPECT_EQ(r.Inserted, 0);
    EXPECT_EQ(r.Failed, 2);
    EXPECT_EQ(rows(QStringLiteral("select * from cards")).size(), 1);
    EXPECT_TRUE(folder.logLines().join('\n').contains(QStringLiteral("<Q.Res>")));
}

TEST_F(SqlBackupServer, SystemInformationOnTheServer)
{
    addTrans(1, QStringLiteral("20240301"), QStringLiteral("x"));
    TQuery q(db.Query1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into cards (staff_number) values ('S1')"), false));
    // A table the server has kept no statistics for leaves the box empty.
    TSysInfoTexts t = ReadSysInfo(db);
    EXPECT_EQ(t.Cards, QStringLiteral("1"));
    EXPECT_TRUE(t.Transactions.isEmpty()) << t.Transactions.toStdString();
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("analyze trans"), false));
    t = ReadSysInfo(db);
    EXPECT_EQ(t.Transactions, QStringLiteral("1"));
}

} // namespace
