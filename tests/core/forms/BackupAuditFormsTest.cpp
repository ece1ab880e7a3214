/*
 * Works the backup and restore window and the audit trail window against a PostgreSQL database,
 * and is skipped where there is none. Transactions are backed up to a file, purged and brought
 * back from it; then a database backup is offered as a transaction backup and refused. The windows
 * report through hooks and message boxes, which the tests record, while the tables are counted
 * directly. The audit test filters the list and builds a report from it.
 */
#include "KindDb.h"

#include "core/Globals.h"
#include "core/Schema.h"
#include "core/StationDb.h"
#include "core/forms/AuditTForm.h"
#include "core/forms/SqlBackRestForm.h"
#include "platform/BandReport.h"
#include "platform/MessageBox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <memory>

namespace {

class ServerForms : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        // The skip has to come before the database is opened. If opening fails, the log lines are
        // added to the message, since they tell more than the failed check.
        SKIP_WITHOUT_POSTGRES();
        kind_ = std::make_unique<KindDb>(folder, DbKind::Server, db);
        ASSERT_TRUE(kind_->ok()) << folder.logLines().join('\n').toStdString();
    }
    // The last argument of RunSQL is false for a statement without a result and true for a select
    // whose row is read, as in count().
    void run(const QString &sql)
    {
        TQuery q(db.Query1.DatabaseName);
        ASSERT_TRUE(db.RunSQL(q, sql, false)) << sql.toStdString();
    }
    int count(const QString &table)
    {
        TQuery q(db.Query1.DatabaseName);
        db.RunSQL(q, QStringLiteral("select count(*) from ") + table, true);
        return q.Fields(0).AsInteger();
    }
    // Empties the store of shown boxes, so every call returns only what came up since the previous
    // one.
    QStringList texts()
    {
        QStringList out;
        for (const MsgBox::Request &r : MsgBox::TakeShown()) out << r.text;
        return out;
    }
    StationDb db;
    // Declared after db and therefore destroyed before it.
    std::unique_ptr<KindDb> kind_;
};

TEST_F(ServerForms, TransactionBackupPurgeAndRestoreThroughTheWindow)
{
    // The doubled quote stores the name O'Brien. The apostrophe has to survive the backup file and
    // the insert on restoring, or the second row count would fall short.
    run(QStringLiteral("insert into trans (time, card_no, date, device_name, trans_code, name) values "
                       "('080000', '000001', '20240301', 'Door 1', '0', 'O''Brien'), ('080001', '000002', '20240301', 'Door 1', '0', 'x')"));
    const QString file = folder.file(QStringLiteral("t.dat"));
    QStringList audit, shownCounts;
    TBackRestHooks hooks;
    hooks.WriteToAuditTrail = [&](const QString &a, const QString &t) { audit << a + QLatin1Char('|') + t; };
    hooks.TransCountShown = [&](const QString &t) { shownCounts << t; };
    // Every window gets the same path, so a restore reads whatever the last backup wrote there.
    hooks.ChooseFile = [&](const QString &, bool) { return file; };

    TSQL_BackRestForm b(db, hooks);
    b.show();
    b.TransCB->setChecked(true);
    // Both ends of the range are included: the same day twice finds both rows. The entry
    // 01/03/2024 is day first and becomes 20240301, as the audit line shows.
    b.FromEdit->setText(QStringLiteral("01/03/2024"));
    b.ToEdit->setText(QStringLiteral("01/03/2024"));
    b.PurgeCB->setChecked(true);
    // "No" to the purge question leaves the window open and changes nothing.
    MsgBox::SetResponder([](const MsgBox::Request &r) { return r.icon == MsgBox::Question ? 1 : 0; });
    b.BackupClick();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("You have selected to purge/remove transactions, proceed ?")});
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(count(QStringLiteral("trans")), 2);
    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    b.BackupClick();
    // Entry 0 is the purge question, asked again, so the result is entry 1.
    EXPECT_EQ(texts().value(1), QStringLiteral("2 records backuped.(Purged)"));
    EXPECT_EQ(count(QStringLiteral("trans")), 0);
    EXPECT_EQ(audit.value(0), QStringLiteral("Backup|Trans:20240301 to 20240301 [2] (Purged)"));

    TSQL_BackRestForm r(db, hooks);
    // The mode is set before the window is shown.
    r.RestoreMode = true;
    r.show();
    r.TransCB->setChecked(true);
    r.RestoreClick();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("2 records restored.")});
    EXPECT_EQ(shownCounts, QStringList{QStringLiteral("Trans: 2")});
    EXPECT_EQ(count(QStringLiteral("trans")), 2);

    // A database backup is no transaction backup.
    TSQL_BackRestForm d(db, hooks);
    // With no box ticked the whole database is backed up, over the transaction file of before. The
    // restore below then finds a file of the wrong kind.
    d.BackupClick();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Database Backuped !")});
    TSQL_BackRestForm r2(db, hooks);
    r2.RestoreMode = true;
    r2.show();
    r2.TransCB->setChecked(true);
    r2.RestoreClick();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Corrupted QuiVas Transaction backup file.")});
}

TEST_F(ServerForms, AuditWindowListsPicksAndRefreshes)
{
    // Two entries of the same month by different operators, so that only the operator filter can
    // tell them apart.
    run(QStringLiteral("insert into audit_trail values ('20240305', '101500', 'Backup', 'Database', 'OVRA'), "
                       "('20240306', '101500', 'Restore', 'Database', 'ANNA')"));
    TAuditTForm f(db);
    f.show();
    EXPECT_EQ(f.MonthCB->count(), 12);
    EXPECT_EQ(f.YearCB->itemText(0), QStringLiteral("2007"));
    EXPECT_EQ(f.YearCB->itemText(f.YearCB->count() - 1), QStringLiteral("2050"));
    EXPECT_EQ(f.UserCB->itemText(0), QStringLiteral("ALL"));
    // Typed keys do not change a list.
    const int year = f.YearCB->currentIndex();
    // A plain combo box jumps to an item starting with the typed letter, and each year from 2007
    // to 2050 starts with 2.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
    QCoreApplication::sendEvent(f.YearCB, &key);
    EXPECT_EQ(f.YearCB->currentIndex(), year);

    f.YearCB->setCurrentText(QStringLiteral("2024"));
    f.MonthCB->setCurrentText(QStringLiteral("3"));
    // The name is added by hand because a combo box that is not editable can only be set to an
    // item it already holds.
    f.UserCB->addItem(QStringLiteral("ANNA"));
    f.UserCB->setCurrentText(QStringLiteral("ANNA"));
    f.RefreshClick();
    ASSERT_EQ(f.Grid->rowCount(), 1);
    // The stored 20240306 and 101500 are shown as 06/03/2024 and 10:15:00.
    EXPECT_EQ(f.Grid->item(0, 0)->text(), QStringLiteral("06/03/2024"));
    EXPECT_EQ(f.Grid->item(0, 1)->text(), QStringLiteral("10:15:00"));
    TBandReport report;
    // The report carries the filtered list, not the whole table: one row, with the action in
    // column 2.
    f.BuildReport(report);
    EXPECT_EQ(report.Title, QStringLiteral("Audit Trail Listing"));
    ASSERT_EQ(report.Rows.size(), 1);
    EXPECT_EQ(report.Rows[0].value(2), QStringLiteral("Restore"));
}

} // namespace
