/*
 * Drives the transaction export window and the backup and restore window, with the clock fixed at
 * noon on 20 March 2024. The fixture stores transactions in the layout of the database kind in use
 * and builds export forms whose save dialog is answered by a prepared path. Tests then set the
 * dates, press the button and check the messages, the proposed names and the files written. The
 * backup case runs on the local kind alone, where it copies the tables, empties one and brings it
 * back.
 */
#include "../ReportsFixture.h"

#include "comm/trans/TransDayTables.h"
#include "platform/Clock.h"
#include "reports/forms/XpBackupForm.h"
#include "reports/forms/XpExportTrForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

class ExportFormKind : public ReportKindTest {
protected:
    void SetUp() override
    {
        ReportKindTest::SetUp();
        TestClock::Set(QDateTime(QDate(2024, 3, 20), QTime(12, 0)));
    }
    void TearDown() override
    {
        TestClock::Release();
        ReportKindTest::TearDown();
    }
    // Takes the time as hhmm and stores one transaction of card 000123. The server keeps them in
    // one table with compact values, such as 20240319 and 080000.
    void trans(const QDate &d, const QString &time, const QString &device, const QString &code, const QString &staff)
    {
        if (server()) {
            exec("insert into trans (SeqNo, Time, Card_No, Date, Device_Name, Name, Staff_No, Trans_Code) values (:s,:t,'000123',:d,:v,'Holder',:st,:c)",
                 {{"s", QString::number(++seq_)}, {"t", time + "00"}, {"d", d.toString("yyyyMMdd")}, {"v", device}, {"st", staff}, {"c", code}});
            return;
        }
        // Locally the table depends on the transaction's day seen from today, so the clock must be
        // set first. A day's table is made from the template when first needed.
        const QString table = TTransDayTables::TableFor(d, Date());
        TTransDayTables tables(db);
        if (!tables.TableExists(table)) tables.CreateFromTemplate(table);
        // The local table wants separators: "0800" is stored as 08:00:00 and the day as
        // 2024-03-19.
        exec("insert into \"" + table + "\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\") "
                                        "values (:s,:v,:d,:t,'000123','Holder',:st,:c)",
             {{"s", ++seq_}, {"v", device}, {"d", d.toString("yyyy-MM-dd")}, {"t", time.left(2) + ":" + time.mid(2) + ":00"}, {"st", staff}, {"c", code}});
    }
    // The dialog with the save dialog answered by path (type kept as proposed).
    std::unique_ptr<TExportTrForm> form(const QString &answer, int type = 0)
    {
        auto f = std::make_unique<TExportTrForm>(db, TExportFormHooks{});
        // A type of 0 leaves fileType as the form proposed it. The name is noted before the
        // answer, so an empty Proposed proves that the dialog was not reached.
        f->AskFile = [this, answer, type](const TExportFileProposal &p, int &fileType) {
            Proposed << p.Name;
            if (type) fileType = type;
            return answer;
        };
        // Covers the whole day, so the time limits leave no seeded row out.
        f->MaskEdit3->setText("00:00");
        f->MaskEdit4->setText("23:59");
        return f;
    }
    QStringList Proposed;
    int seq_ = 0;
};

TEST_P(ExportFormKind, ExportsTheChosenKindUnderItsName)
{
    trans(QDate(2024, 3, 19), "0800", "DOOR1", "0", "S1");
    trans(QDate(2024, 3, 19), "0900", "DOOR2", "9", "S2");
    auto f = form(folder.file("my.folder/out.v1.txt"), ExportAscType);
    QDir().mkpath(folder.file("my.folder"));
    f->SetDates(QDate(2024, 3, 19), QDate(2024, 3, 19));
    f->Button1Click();
    // The proposed name carries today's date, the 20th, and not the exported day, the 19th.
    EXPECT_EQ(Proposed, QStringList({"240320.asc"}));
    ASSERT_FALSE(Shown.isEmpty());
    EXPECT_EQ(Shown.last(), "2 Records exported.");
    // The file name is cut at its first dot before the type is added, so out.v1.txt becomes
    // out.ASC. The dot in the folder's name is left alone.
    EXPECT_EQ(fileLines(folder.file("my.folder/out.ASC")).size(), 2);

    // The attendance kind, from the save dialog's fourth type.
    auto dat = form(folder.file("att"), ExportDatType);
    dat->SetDates(QDate(2024, 3, 19), QDate(2024, 3, 19));
    dat->Button1Click();
    EXPECT_EQ(fileLines(folder.file("att.DAT")).size(), 2);

    auto x = form(folder.file("book"));
    x->Excel_RB->setChecked(true);
    x->SetDates(QDate(2024, 3, 19), QDate(2024, 3, 19));
    x->Button1Click();
    EXPECT_EQ(Proposed.last(), "240320.xlsx");
    EXPECT_TRUE(QFile::exists(folder.file("book.xlsx")));
    EXPECT_EQ(Shown.last(), "2 Records exported.");

    // The controller filter lists the readers.
    exec("insert into rdrmain (tag_name) values ('DOOR1')");
    exec("insert into rdrmain (tag_name) values ('DOOR2')");
    auto filtered = form(folder.file("one"), ExportAscType);
    filtered->SetDates(QDate(2024, 3, 19), QDate(2024, 3, 19));
    filtered->FilterBoxes[size_t(TMergeFilter::Controller)]->setChecked(true);
    EXPECT_EQ(filtered->FromLists[size_t(TMergeFilter::Controller)]->count(), 2);
    // Ending the range at the first reader, DOOR1, leaves one of the two transactions.
    filtered->ToLists[size_t(TMergeFilter::Controller)]->setCurrentIndex(0);
    filtered->Button1Click();
    EXPECT_EQ(fileLines(folder.file("one.ASC")).size(), 1);
}

TEST_P(ExportFormKind, RefusalsAndNothingToExport)
{
    auto f = form(folder.file("none"), ExportAscType);
    f->SetDates(QDate(2024, 3, 19), QDate(2024, 3, 18));
    f->Button1Click();
    EXPECT_EQ(Shown.last(), "<To Date> may not be earlier than <From Date>.");
    // The dates are checked before a file is asked for.
    EXPECT_TRUE(Proposed.isEmpty());
    f->MaskEdit1->setText("45/13/2024");
    f->Button1Click();
    EXPECT_TRUE(Shown.last().endsWith("is not a valid date or time"));
    f->SetDates(QDate(2024, 1, 1), QDate(2024, 1, 2));
    f->Button1Click();
    EXPECT_EQ(Shown.last(), "No Record exported.");
    // A range without records must not leave an empty file behind.
    EXPECT_FALSE(QFile::exists(folder.file("none.ASC")));
    // Cancelling the save dialog does nothing.
    auto c = form(QString());
    // Shown still holds the earlier messages, so the count is compared instead of asking for an
    // empty list.
    const int shown = int(Shown.size());
    c->Button1Click();
    EXPECT_EQ(Shown.size(), shown);
}

// The local edition's cases: the networked edition has its database's own backup.
class ExportFormLocal : public ExportFormKind {};

TEST_P(ExportFormLocal, BackupWindow)
{
    holder("S1", "000001", "Ann", "Free", "");
    QDir().mkpath(folder.file("copy"));
    // The second argument chooses the direction: false makes the backup window, true the restore
    // window used below.
    TBackupForm b(db, false, {});
    EXPECT_EQ(b.windowTitle(), "Backup Files");
    EXPECT_FALSE(b.MaskEdit1->isEnabled());
    b.SetFolder(folder.file("copy"));
    b.CheckBox1->setChecked(true);
    // With the box ticked the target is a single file named after today, BT240320.DB. Unticked,
    // the tables are copied as separate files, which is why cards.db is looked for afterwards.
    EXPECT_EQ(b.SaveFn_Edit->text(), folder.file("copy/BT240320.DB"));
    b.CheckBox1->setChecked(false);
    b.Button1Click();
    EXPECT_TRUE(b.BkStatus->text().endsWith(" Files Copied.")) << b.BkStatus->text().toStdString();
    EXPECT_TRUE(QFile::exists(folder.file("copy/cards.db")));
    EXPECT_TRUE(b.Button1->isEnabled());

    // With the table emptied, finding Ann again can come just from the restored copy.
    exec("delete from cards");
    bool reloaded = false;
    TBackupFormHooks hooks;
    hooks.AfterRestore = [&] { reloaded = true; };
    TBackupForm r(db, true, hooks);
    EXPECT_EQ(r.windowTitle(), "Restore Files");
    EXPECT_EQ(r.Button1->text(), "&Restore");
    r.SetFolder(folder.file("copy"));
    r.Button1Click();
    EXPECT_TRUE(reloaded);
    TQuery q(db.Database1.DatabaseName);
    // The row is read back through the fixture's own database object, so it also has to be usable
    // after its files were replaced.
    ASSERT_TRUE(db.RunSQL(q, "select name from cards", true));
    EXPECT_EQ(q.Fields(0).AsString(), "Ann");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExportFormKind, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
INSTANTIATE_TEST_SUITE_P(Kinds, ExportFormLocal, ::testing::Values(DbKind::Local), KindName);
