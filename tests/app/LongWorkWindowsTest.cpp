// Long work run from the real main window's menus (the local tables' backup and restore, the
// access report's View over several days, the server's SQL backup and restore): the station's
// timers keep firing while it runs, and Close or Cancel stops it leaving no file half-written
// under the chosen name, nothing half-restored, or a message saying exactly what went in.
#include "MainFormTest.h"
#include "PdfPages.h"
#include "ScratchServerDb.h"
#include "SheetLook.h"
#include "SmallDisk.h"

#include "app/MainCommands.h"
#include "cards/forms/CardHolderDlg.h"
#include "console/forms/MainMenus.h"

#include "comm/trans/TransDayTables.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/SqlBackup.h"
#include "core/forms/SqlBackRestForm.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/Workbook.h"
#include "platform/forms/ModalDialog.h"
#include "platform/forms/PrinterChoice.h"
#include "platform/forms/ReportPreview.h"
#include "reports/access/AccessReport.h"
#include "reports/access/AccessReportTables.h"
#include "reports/access/TableFile.h"
#include "reports/forms/AccessReportForms.h"
#include "reports/forms/COSDialog.h"
#include "reports/forms/CardReportForms.h"
#include "reports/forms/XpBackupForm.h"
#include "reports/forms/XpExportTrForm.h"

#include <QAction>
#include <QLabel>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMap>
#include <QPrintDialog>
#include <QProgressBar>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <QWindow>

#include <algorithm>

namespace {

// A timer of the station's kind that fires as often as the event loop lets it: counts its
// ticks, and those that came while `busy` said the work was running; on the first of those
// it runs `cancel` (a person pressing Close or Cancel).
struct WatchingClock {
    std::function<bool()> busy;
    std::function<void()> cancel;
    int ticks = 0, ticksWhileBusy = 0;
    QTimer timer;
    WatchingClock()
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            ++ticks;
            if (!busy || !busy()) return;
            if (++ticksWhileBusy == 1 && cancel) cancel();
        });
        timer.start();
    }
};

class LongWorkLocal : public MainFormTest {
protected:
    void trigger(const char *action)
    {
        form->RegisterUserLogin(QStringLiteral("All"));
        QAction *a = form->findChild<QAction *>(action);
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }
    // Card holders enough that their table file takes a while to write and to read.
    // The card holder window, opened from the main window by an operator with every right.
    TCardHolderDlg *holderWindow()
    {
        form->RegisterUserLogin(QStringLiteral("All"));
        QAction *holders = FindControlAction(form.get(), QStringLiteral("Cardholders1"));
        if (!holders) return nullptr;
        holders->trigger();
        return form->findChild<TCardHolderDlg *>();
    }
    void manyHolders(int count)
    {
        ASSERT_TRUE(form->RunSQL(QStringLiteral("with recursive g(i) as (select 1 union all select i + 1 from g where i < %1) "
                                                "insert into cards (staff_number, card_number, name, pin, user1, user2) "
                                                "select 'S' || i, printf('%08d', i), 'Holder number ' || i || ' of the test site', '1234', "
                                                "'Department ' || (i % 50), 'Position ' || (i % 20) from g")
                                     .arg(count),
                                 {}, false));
    }
    // The day tables of the first `days` days of March 2024, 40,000 transactions each.
    void dayTables(int days, const QString &name)
    {
        for (int k = 1; k <= days; ++k) {
            const QDate day(2024, 3, k);
            const QString table = TTransDayTables::DatedName(day);
            TTransDayTables(form->Db()).CreateFromTemplate(table);
            ASSERT_TRUE(form->RunSQL("with recursive g(i) as (select 1 union all select i + 1 from g where i < 40000) insert into \"" + table +
                                         "\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\") "
                                         "select i, 'DOOR1', '" + day.toString("yyyy-MM-dd") +
                                         "', printf('%02d:%02d:%02d', (i / 3600) % 24, (i / 60) % 60, i % 60), '000001', :n, 'S1', '0' from g",
                                     {{QStringLiteral("n"), name}}, false));
        }
    }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        MainFormTest::TearDown();
    }
    static QString nameOf(const QDialog &d) { return d.objectName().isEmpty() ? QString::fromLatin1(d.metaObject()->className()) : d.objectName(); }
    // The ways a person stops the work a progress window shows: its Cancel button, the
    // title bar's close box and Escape.
    enum class StopBy { CancelButton, CloseBox, Escape };
    struct StopWay {
        const char *name;
        StopBy by;
    };
    static constexpr StopWay StopWays[] = {{"Cancel", StopBy::CancelButton}, {"close box", StopBy::CloseBox}, {"Escape", StopBy::Escape}};
    static void stopThrough(TStatusProgressForm &p, StopBy by)
    {
        switch (by) {
        case StopBy::CancelButton: QTest::mouseClick(p.BitBtn1, Qt::LeftButton); break;
        // What the window system sends when the title bar's close box is pressed.
        case StopBy::CloseBox: p.windowHandle()->close(); break;
        case StopBy::Escape: QTest::keyClick(p.focusWidget() ? p.focusWidget() : &p, Qt::Key_Escape); break;
        }
    }
    struct StopSeen {
        int ticksWhileBusy = 0;
        bool stayedWhileStopping = false; // the progress window still showed once asked to stop
    };
    // Clicks a selection window's button and, at the first tick of the station's timer that
    // comes while its progress window shows, stops the work through that window `by` the
    // given way.
    // The progress window of a selection, found by its name (it has no meta-object of its own).
    static TStatusProgressForm *progressOf(QWidget &owner)
    {
        return dynamic_cast<TStatusProgressForm *>(owner.findChild<QDialog *>(QStringLiteral("TStatusProgressForm")));
    }
    static StopSeen runStoppedByProgress(QDialog &selection, QPushButton *button, StopBy by = StopBy::CancelButton)
    {
        StopSeen seen;
        WatchingClock clock;
        clock.busy = [&selection] {
            auto *p = progressOf(selection);
            return p && p->isVisible();
        };
        clock.cancel = [&selection, &seen, by] {
            auto *p = progressOf(selection);
            stopThrough(*p, by);
            seen.stayedWhileStopping = p->isVisible();
        };
        button->click();
        seen.ticksWhileBusy = clock.ticksWhileBusy;
        return seen;
    }
    static int viewCancelledByProgress(QDialog &selection, QPushButton *view) { return runStoppedByProgress(selection, view).ticksWhileBusy; }
    // Every row of a table in its order, the columns joined.
    QStringList rowsOf(const QString &table)
    {
        QStringList out;
        QSqlQuery q(form->Db().Database1.Handle());
        if (!q.exec(QStringLiteral("select * from \"%1\" order by rowid").arg(table))) return {QStringLiteral("<no table>")};
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i) row << q.value(i).toString();
            out << row.join(QLatin1Char('|'));
        }
        return out;
    }
};

// The rows of a table file's one table, -1 when it cannot be read.
int rowsInTableFile(const QString &path, const QString &table)
{
    const QString name = QStringLiteral("check-") + QUuid::createUuid().toString(QUuid::Id128);
    int n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("select count(*) from ") + table) && q.next()) n = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return n;
}

} // namespace

// Utilities -> Backup of the tables, closed while it runs: the station's timer went on, the
// window says it was cancelled, and the folder holds only whole table files (the card holder
// table, if there at all, with every row). Then a whole backup, and Restore closed while it
// runs: nothing is restored.
TEST_F(LongWorkLocal, TheTableBackupAndRestoreStayLiveAndCancelWithNothingHalfDone)
{
    constexpr int kHolders = 200000;
    manyHolders(kHolders);
    const QString cancelled = folder.file(QStringLiteral("cancelled/")), whole = folder.file(QStringLiteral("whole/"));
    QDir().mkpath(cancelled);
    QDir().mkpath(whole);
    QString target, status, closeDuring;
    bool cancel = true;
    int ticksWhileBusy = 0;
    SetModalRunner([&](QDialog &d) {
        auto *b = dynamic_cast<TBackupForm *>(&d);
        if (!b) return 0;
        b->SetFolder(target);
        WatchingClock clock;
        clock.busy = [b] { return b->Running(); };
        if (cancel)
            clock.cancel = [b, &closeDuring] {
                closeDuring = b->Button2->text();
                b->close(); // Close while it runs cancels it
            };
        b->Button1->click();
        ticksWhileBusy = clock.ticksWhileBusy;
        status = b->BkStatus->text();
        return 0;
    });

    target = cancelled;
    trigger("Backup1");
    EXPECT_GE(ticksWhileBusy, 1) << status.toStdString() << "|" << Shown.join('|').toStdString();
    EXPECT_EQ(closeDuring, "&Cancel");
    EXPECT_TRUE(status.startsWith("Backup cancelled")) << status.toStdString();
    for (const QString &name : QDir(cancelled).entryList(QDir::Files | QDir::Hidden)) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_]+\\.(db|DB|lst|LST|ini|INI)$")).match(name).hasMatch()) << name.toStdString();
        if (name.compare(QStringLiteral("cards.db"), Qt::CaseInsensitive) == 0) EXPECT_EQ(rowsInTableFile(cancelled + name, "cards"), kHolders);
    }
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral(".backup-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());

    cancel = false;
    target = whole;
    trigger("Backup1");
    ASSERT_EQ(rowsInTableFile(whole + "cards.db", "cards"), kHolders) << status.toStdString();

    ASSERT_TRUE(form->RunSQL(QStringLiteral("delete from cards"), {}, false));
    cancel = true;
    closeDuring.clear();
    trigger("Restore1");
    EXPECT_GE(ticksWhileBusy, 1);
    EXPECT_EQ(closeDuring, "&Cancel");
    EXPECT_EQ(status, "Restore cancelled; nothing was restored.");
    EXPECT_EQ(cell("select count(*) from cards"), "0");
}

// Utilities -> Backup onto a set of disks (the folder is the mount point of drive A:): a
// cancel, by the window's Close while it runs, by Cancel at a disk's prompt or by No to the
// number of disks, is the person's choice: the window's status line says what was done and
// no error box follows the questions.
TEST_F(LongWorkLocal, TheDiskSetBackupShowsItsCancelInTheStatusLine)
{
    manyHolders(30000);
    const QString floppy = folder.file("floppy/");
    QDir().mkpath(floppy);
    ASSERT_TRUE(IniFile(ZWIniFileName()).WriteString(QStringLiteral("Folders"), QStringLiteral("DriveA"), floppy));
    struct Case {
        const char *name;
        const char *refusedPrompt; // answered Cancel or No
        bool closeWhileRunning;
        const char *status; // a pattern
    };
    const Case cases[] = {
        {"window Close", nullptr, true, "^Backup cancelled(; no file was copied\\.| on disk \\d+ after \\d+ files copied whole; the set is incomplete\\.)$"},
        {"Cancel at disk 2", "Please Insert Blank Disk 2:", false, "^Backup cancelled on disk 2 after \\d+ files copied whole; the set is incomplete\\.$"},
        {"No to the disks", "You will need ", false, "^Backup cancelled; no file was copied\\.$"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &f : QDir(floppy).entryList(QDir::Files)) QFile::remove(floppy + f);
        Shown.clear();
        MsgBox::SetResponder([&](const MsgBox::Request &r) {
            Shown << r.text;
            return c.refusedPrompt && r.text.startsWith(QLatin1String(c.refusedPrompt)) ? 1 : 0;
        });
        QString status;
        int ticksWhileBusy = 0;
        SetModalRunner([&](QDialog &d) {
            auto *b = dynamic_cast<TBackupForm *>(&d);
            if (!b) return 0;
            b->FreeBytes = [](const QString &) { return qint64(1400000); };
            b->SetFolder(floppy);
            WatchingClock clock;
            clock.busy = [b] { return b->Running(); };
            if (c.closeWhileRunning) clock.cancel = [b] { b->close(); };
            b->Button1->click();
            ticksWhileBusy = clock.ticksWhileBusy;
            status = b->BkStatus->text();
            return 0;
        });
        trigger("Backup1");
        EXPECT_TRUE(QRegularExpression(QLatin1String(c.status)).match(status).hasMatch()) << status.toStdString();
        for (const QString &text : Shown)
            EXPECT_TRUE(text.startsWith("You will need ") || text.startsWith("Please Insert Blank Disk ")) << text.toStdString();
        if (c.closeWhileRunning) EXPECT_GE(ticksWhileBusy, 1);
        // Whatever lies on the disk is whole: no work copy is left beside the files.
        for (const QString &name : QDir(floppy).entryList(QDir::Files | QDir::Hidden))
            EXPECT_FALSE(name.endsWith(".tmp") || name.contains(".backup-")) << name.toStdString();
    }
}

// Utilities -> Backup of the tables to a folder and of the door transactions as one table
// file, onto a disk that fills up part-way, with a write the system refuses part-way (a file
// grown past the size the process may write) or closed while they run: the target folder is
// left as it was (no part of a file, no work copy, no journal), and a full disk or a refused
// write is named as the system names it.
TEST_F(LongWorkLocal, EveryTableWriterOnAFullDiskOrCancelledLeavesTheFolderAsItWas)
{
    TSmallDisk disk(8 << 20);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    manyHolders(60000);
    TestClock::Set(QDateTime(QDate(2024, 3, 20), QTime(12, 0)));
    dayTables(3, QStringLiteral("Holder of the test site"));
    enum class Writer { Tables, DoorTransactions };
    enum class Failure { FullDisk, WriteRefused, Cancel };
    struct Case {
        const char *name;
        Writer writer;
        Failure failure;
    };
    const Case cases[] = {
        {"tables on a full disk", Writer::Tables, Failure::FullDisk},
        {"tables with a write refused", Writer::Tables, Failure::WriteRefused},
        {"tables cancelled", Writer::Tables, Failure::Cancel},
        {"door transactions on a full disk", Writer::DoorTransactions, Failure::FullDisk},
        {"door transactions with a write refused", Writer::DoorTransactions, Failure::WriteRefused},
        {"door transactions cancelled", Writer::DoorTransactions, Failure::Cancel},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        disk.Clear();
        if (c.failure == Failure::FullDisk) ASSERT_TRUE(disk.LeaveRoom(256 * 1024));
        Shown.clear();
        QString status;
        int ticksWhileBusy = 0;
        SetModalRunner([&](QDialog &d) {
            auto *b = dynamic_cast<TBackupForm *>(&d);
            if (!b) return 0;
            b->SetFolder(disk.Path());
            if (c.writer == Writer::DoorTransactions) {
                b->CheckBox3->setChecked(false);
                b->CheckBox1->setChecked(true);
                b->MaskEdit1->setText(ShowShortDate(QDate(2024, 3, 1)));
                b->MaskEdit2->setText(ShowShortDate(QDate(2024, 3, 3)));
                b->SaveFn_Edit->setText(disk.File(QStringLiteral("BT240301.DB")));
            }
            WatchingClock clock;
            clock.busy = [b] { return b->Running(); };
            if (c.failure == Failure::Cancel) clock.cancel = [b] { b->close(); };
            b->Button1->click();
            ticksWhileBusy = clock.ticksWhileBusy;
            status = b->BkStatus->text();
            return 0;
        });
        {
            // No file of the process grows past 256 KB while the backup runs.
            const TFileSizeLimit limit(c.failure == Failure::WriteRefused ? 256 * 1024 : 0);
            trigger("Backup1");
        }
        if (c.failure != Failure::Cancel) {
            const char *cause = c.failure == Failure::FullDisk ? "No space left on device" : "File too large";
            EXPECT_TRUE(Shown.join('|').contains(cause)) << Shown.join('|').toStdString() << " / " << status.toStdString();
            EXPECT_EQ(disk.Entries(), QStringList());
        } else {
            EXPECT_GE(ticksWhileBusy, 1);
            EXPECT_TRUE(status.contains("ancel")) << status.toStdString() << " / " << Shown.join('|').toStdString();
            // A cancelled folder copy keeps the files it finished whole; nothing else is there.
            for (const QString &name : disk.Entries()) {
                EXPECT_EQ(c.writer, Writer::Tables) << name.toStdString();
                EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_]+\\.(db|DB|lst|LST|ini|INI)$")).match(name).hasMatch()) << name.toStdString();
                if (name.compare(QStringLiteral("cards.db"), Qt::CaseInsensitive) == 0) EXPECT_EQ(rowsInTableFile(disk.File(name), "cards"), 60000);
            }
        }
    }
    TestClock::Release();
}

// The SQL backup window's database backup on the local tables: the station's timer goes on
// while the tables are read, and a card holder stored meanwhile by the station is stored at
// once and stays out of the file, which holds the card holders as they were when it began.
// Onto a disk that fills up part-way, or closed once the reading is under way, it leaves no
// file in the folder, and a full disk is named as the system names it.
TEST_F(LongWorkLocal, TheSqlDatabaseBackupOfTheLocalTablesStaysLiveAndLeavesNoFileOnAFullDiskOrCancel)
{
    TSmallDisk disk(4 << 20);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    constexpr int kHolders = 60000;
    manyHolders(kHolders);
    enum class End { Whole, FullDisk, Cancel };
    struct Case {
        const char *name;
        End end;
    };
    const Case cases[] = {{"whole", End::Whole}, {"on a full disk", End::FullDisk}, {"closed while it reads", End::Cancel}};
    int stored = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        disk.Clear();
        if (c.end == End::FullDisk) ASSERT_TRUE(disk.LeaveRoom(256 * 1024));
        const QString file = c.end == End::Whole ? folder.file(QStringLiteral("QVB_whole.dat")) : disk.File(QStringLiteral("QVB.dat"));
        Shown.clear();
        TBackRestHooks hooks;
        hooks.ChooseFile = [file](const QString &, bool) { return file; };
        TSQL_BackRestForm f(form->Db(), hooks, form.get());
        f.show();
        f.FormShow();
        ASSERT_FALSE(f.TransCB->isChecked());
        bool insertedWhileReading = false;
        WatchingClock clock;
        // Under way: the bar has moved past the first tables.
        clock.busy = [&f] { return f.Running() && f.ProgressBar1->value() > 0; };
        clock.cancel = [&] {
            if (c.end == End::Cancel) f.close();
            if (c.end != End::Whole) return;
            insertedWhileReading = form->RunSQL(QStringLiteral("insert into cards (staff_number, card_number, name) values ('NEW', '99999999', 'Stored meanwhile')"), {}, false);
            stored += insertedWhileReading ? 1 : 0;
        };
        QTest::mouseClick(f.BackupBtn, Qt::LeftButton);
        const QString said = Shown.join('|');
        // A full disk may end it before the bar moves; the others ran on with the station.
        if (c.end != End::FullDisk) EXPECT_GE(clock.ticksWhileBusy, 1) << said.toStdString();
        switch (c.end) {
        case End::Whole: {
            EXPECT_TRUE(insertedWhileReading);
            ASSERT_TRUE(said.contains("Database Backuped !")) << said.toStdString();
            QFile written(file);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = written.readAll().split('\n');
            qsizetype at = 1;
            while (at + 1 < lines.size() && SQLBakUnscramble(lines[at]) != QStringLiteral("Cards")) at += 2 + 2 * SQLBakUnscramble(lines[at + 1]).toInt();
            ASSERT_LT(at + 1, lines.size());
            EXPECT_EQ(SQLBakUnscramble(lines[at + 1]), QString::number(kHolders));
            break;
        }
        case End::FullDisk:
            EXPECT_TRUE(said.contains("No space left on device")) << said.toStdString();
            EXPECT_EQ(disk.Entries(), QStringList());
            break;
        case End::Cancel:
            EXPECT_TRUE(said.contains("Backup cancelled; no file was written.")) << said.toStdString();
            EXPECT_EQ(disk.Entries(), QStringList());
            break;
        }
    }
    EXPECT_EQ(cell("select count(*) from cards"), QString::number(kHolders + stored));
}

// The local access report over several days: the merge of the day tables and the fill of the
// report table let the station's timer run, and the progress window's Cancel ends the View
// without a viewer.
TEST_F(LongWorkLocal, TheReportFillStaysLiveAndCancels)
{
    TestClock::Set(QDateTime(QDate(2024, 3, 20), QTime(12, 0)));
    dayTables(6, QStringLiteral("Holder"));
    QStringList opened;
    int ticksWhileBusy = 0;
    SetModalRunner([&](QDialog &d) {
        opened << nameOf(d);
        auto *sel = dynamic_cast<TAccRepSelForm *>(&d);
        if (!sel) return 0;
        sel->FromDate->setText("01/03/2024");
        sel->ToDate->setText("06/03/2024");
        ticksWhileBusy = viewCancelledByProgress(*sel, sel->ViewButton);
        EXPECT_TRUE(sel->ViewButton->isEnabled());
        sel->CloseBtn->click();
        return 0;
    });
    ShowAccessReports(*form);
    TestClock::Release();
    EXPECT_GE(ticksWhileBusy, 1);
    EXPECT_EQ(opened, QStringList{"AccRepSelForm"});
}

// Card Holders -> Report over many holders, from the editor the main window's menu opens:
// the selection lets the station's timer run, and the progress window's Cancel, its close box
// or Escape end it without a viewer; the progress window stays until the selection has
// stopped, and the selection window is usable again.
TEST_F(LongWorkLocal, TheCardHolderReportStaysLiveAndCancels)
{
    manyHolders(50000);
    TCardHolderDlg *editor = holderWindow();
    ASSERT_NE(editor, nullptr);
    for (const StopWay &way : StopWays) {
        SCOPED_TRACE(way.name);
        QStringList opened;
        StopSeen seen;
        bool usableAfter = false;
        SetModalRunner([&](QDialog &d) {
            opened << nameOf(d);
            auto *sel = dynamic_cast<TCardRepSelForm *>(&d);
            if (!sel) return 0;
            seen = runStoppedByProgress(*sel, sel->ViewButton, way.by);
            usableAfter = sel->ViewButton->isEnabled() && sel->CancelButton->isEnabled() && !progressOf(*sel);
            return 0;
        });
        editor->ReportButton->click();
        EXPECT_GE(seen.ticksWhileBusy, 1);
        EXPECT_TRUE(seen.stayedWhileStopping);
        EXPECT_TRUE(usableAfter);
        EXPECT_EQ(opened, QStringList{"TCardRepSelForm"});
    }
    editor->close();
}

// Card Holders -> Report -> View -> Print -> the preview's Print, to a file: while the pages
// are written the station's timer goes on and the page written is shown. Stopped then, the
// file under the chosen name stays as it was and nothing is left beside it; run whole, the
// file holds every page of the preview.
TEST_F(LongWorkLocal, TheCardHolderListingPrintedToAFileStaysLiveAndStopsLeavingTheOldFile)
{
    manyHolders(3000);
    TCardHolderDlg *editor = holderWindow();
    ASSERT_NE(editor, nullptr);
    const QString pdf = folder.file(QStringLiteral("holders.pdf"));
    KeepChosenPrinter(QString(), pdf);
    const auto putBack = qScopeGuard([] { KeepChosenPrinter(QString(), QString()); });
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "whole");
        QFile old(pdf);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate) && old.write("old") == 3);
        old.close();
        QStringList opened, progress;
        int ticksWhileBusy = 0, pages = 0;
        QString status;
        SetModalRunner([&](QDialog &d) {
            opened << nameOf(d);
            if (auto *sel = dynamic_cast<TCardRepSelForm *>(&d)) sel->ViewButton->click();
            else if (auto *view = dynamic_cast<TViewCardRepForm *>(&d)) view->BitBtn2->click();
            else if (auto *preview = dynamic_cast<TReportPreviewForm *>(&d)) {
                WatchingClock clock;
                clock.busy = [preview, &progress] {
                    if (!preview->StopPrint->isVisible()) return false;
                    progress << preview->CountStatus->text();
                    return true;
                };
                if (stop) clock.cancel = [preview] { preview->StopPrint->trigger(); };
                preview->PrintAction->trigger();
                ticksWhileBusy = clock.ticksWhileBusy;
                pages = preview->PageCount();
                status = preview->CountStatus->text();
            } else {
                return int(QDialog::Accepted); // the print dialog: the printer chosen
            }
            return 0;
        });
        editor->ReportButton->click();
        EXPECT_EQ(opened, (QStringList{"TCardRepSelForm", "TViewCardRepForm", "TReportPreviewForm", "QPrintDialog"}));
        EXPECT_GE(ticksWhileBusy, 1);
        ASSERT_GT(pages, 1);
        EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("holders*")}, QDir::Files), QStringList{QStringLiteral("holders.pdf")});
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        if (stop) {
            EXPECT_EQ(status, QStringLiteral("Printing stopped."));
            EXPECT_EQ(written, QByteArray("old"));
        } else {
            EXPECT_TRUE(status.isEmpty()) << status.toStdString();
            EXPECT_TRUE(written.startsWith("%PDF"));
            EXPECT_EQ(QString::fromLatin1(written).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))), pages);
            EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [&](const QString &t) {
                return t.contains(QRegularExpression(QStringLiteral("^Printing page \\d+ of %1$").arg(pages)));
            })) << progress.join(QLatin1Char('|')).toStdString();
        }
    }
    editor->close();
}

// Card Holders -> Report -> View -> Print -> the preview's Print, to a file on a small disk of
// its own: whole, the file holds every holder in the database's order, each with its card
// number and name, and the station's timer went on while the holders were read and while
// the pages were written; onto a disk that fills up part-way the message names the full disk
// and nothing is left on it; stopped part-way nothing is left either.
TEST_F(LongWorkLocal, TheCardHolderListingToAFileHoldsEveryHolderInOrderAndLeavesNothingOnAFullDiskOrStop)
{
    TSmallDisk disk(4 << 20);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    constexpr int kHolders = 3000;
    manyHolders(kHolders);
    QStringList stored;
    {
        QSqlQuery q(form->Db().Database1.Handle());
        ASSERT_TRUE(q.exec(QStringLiteral("select staff_number, card_number, name from cards order by card_number, rowid")));
        while (q.next()) stored << q.value(0).toString() + '/' + q.value(1).toString() + '/' + q.value(2).toString();
    }
    ASSERT_EQ(stored.size(), kHolders);
    TCardHolderDlg *editor = holderWindow();
    ASSERT_NE(editor, nullptr);
    const QString pdf = disk.File(QStringLiteral("holders.pdf"));
    KeepChosenPrinter(QString(), pdf);
    const auto putBack = qScopeGuard([] { KeepChosenPrinter(QString(), QString()); });
    enum class End { Whole, FullDisk, Stopped };
    const struct {
        const char *name;
        End end;
    } cases[] = {{"whole", End::Whole}, {"on a full disk", End::FullDisk}, {"stopped", End::Stopped}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        disk.Clear();
        if (c.end == End::FullDisk) ASSERT_TRUE(disk.LeaveRoom(48 * 1024));
        Shown.clear();
        int ticksWhileReading = 0, ticksWhileWriting = 0, pages = 0;
        QString status;
        SetModalRunner([&](QDialog &d) {
            if (auto *sel = dynamic_cast<TCardRepSelForm *>(&d)) {
                WatchingClock clock;
                clock.busy = [sel] { return progressOf(*sel) != nullptr; };
                sel->ViewButton->click();
                ticksWhileReading = clock.ticksWhileBusy;
            } else if (auto *view = dynamic_cast<TViewCardRepForm *>(&d)) {
                EXPECT_EQ(view->Rows().size(), kHolders);
                view->BitBtn2->click();
            } else if (auto *preview = dynamic_cast<TReportPreviewForm *>(&d)) {
                WatchingClock clock;
                clock.busy = [preview] { return preview->StopPrint->isVisible(); };
                if (c.end == End::Stopped) clock.cancel = [preview] { preview->StopPrint->trigger(); };
                preview->PrintAction->trigger();
                ticksWhileWriting = clock.ticksWhileBusy;
                pages = preview->PageCount();
                status = preview->CountStatus->text();
            } else {
                return int(QDialog::Accepted); // the print dialog: the printer chosen
            }
            return 0;
        });
        editor->ReportButton->click();
        SetModalRunner(nullptr);
        const QString said = Shown.join('|');
        EXPECT_GE(ticksWhileReading, 1);
        switch (c.end) {
        case End::Whole: {
            EXPECT_GE(ticksWhileWriting, 1);
            EXPECT_TRUE(status.isEmpty()) << status.toStdString();
            const TPdfPages read = ReadPdfPages(pdf);
            ASSERT_TRUE(read.Read) << read.Why.toStdString();
            EXPECT_EQ(read.PageObjects, pages);
            EXPECT_EQ(read.Texts.size(), pages);
            // Each printed line: staff number, card number and name, in the file's order.
            const QRegularExpression line(QStringLiteral("^\\s*(S\\d+)\\s+(\\d{8})\\s+(Holder number \\d+ of the test site)"),
                                          QRegularExpression::MultilineOption);
            QStringList printed;
            for (const QString &page : read.Texts)
                for (auto it = line.globalMatch(page); it.hasNext();) {
                    const QRegularExpressionMatch m = it.next();
                    printed << m.captured(1) + '/' + m.captured(2) + '/' + m.captured(3);
                }
            EXPECT_EQ(printed.size(), stored.size());
            EXPECT_TRUE(printed == stored) << "first difference at "
                                           << std::distance(printed.begin(), std::mismatch(printed.begin(), printed.end(), stored.begin(), stored.end()).first);
            EXPECT_EQ(disk.Entries(), QStringList{QStringLiteral("holders.pdf")});
            break;
        }
        case End::FullDisk:
            EXPECT_TRUE(said.contains("No space left on device")) << said.toStdString();
            EXPECT_EQ(disk.Entries(), QStringList());
            break;
        case End::Stopped:
            EXPECT_GE(ticksWhileWriting, 1);
            EXPECT_EQ(status, QStringLiteral("Printing stopped."));
            EXPECT_EQ(disk.Entries(), QStringList());
            break;
        }
    }
    editor->close();
}

// Card Holders -> Report -> View -> Print -> the preview's Print, to a file, with pages
// chosen in the print dialog: the file holds those pages only, each the preview's page of
// that number, its first holder the one the preview shows first there.
TEST_F(LongWorkLocal, TheCardHolderListingPrintsThePagesChosenInThePrintDialog)
{
    manyHolders(3000);
    TCardHolderDlg *editor = holderWindow();
    ASSERT_NE(editor, nullptr);
    const QString pdf = folder.file(QStringLiteral("chosen.pdf"));
    KeepChosenPrinter(QString(), pdf);
    const auto putBack = qScopeGuard([] { KeepChosenPrinter(QString(), QString()); });
    const QRegularExpression staff(QStringLiteral("\\b(S\\d+)\\b"));
    const struct {
        const char *what;
        QPrinter::PrintRange range;
        int from, to; // the range typed (from 1)
        int shown;    // the preview's page when Print is pressed (from 0)
        QList<int> pages;
    } cases[] = {
        {"pages 2 to 3", QPrinter::PageRange, 2, 3, 0, {2, 3}},
        {"the page shown", QPrinter::CurrentPage, 0, 0, 4, {5}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        QFile::remove(pdf);
        QStringList opened;
        QMap<int, QString> firstShown; // the first holder of each page, as the preview shows it
        int total = 0, shownAfter = -1;
        SetModalRunner([&](QDialog &d) {
            opened << nameOf(d);
            if (auto *sel = dynamic_cast<TCardRepSelForm *>(&d)) sel->ViewButton->click();
            else if (auto *view = dynamic_cast<TViewCardRepForm *>(&d)) view->BitBtn2->click();
            else if (auto *preview = dynamic_cast<TReportPreviewForm *>(&d)) {
                total = preview->PageCount();
                for (const int n : k.pages) {
                    preview->ShowPage(n - 1);
                    EXPECT_TRUE(PumpUntil([&] { return !preview->Waiting(); }));
                    for (const QString &t : preview->PageTexts())
                        if (staff.match(t).hasMatch()) {
                            firstShown[n] = staff.match(t).captured(1);
                            break;
                        }
                }
                preview->ShowPage(k.shown);
                preview->PrintAction->trigger();
                shownAfter = preview->CurrentPage();
            } else if (auto *dialog = qobject_cast<QPrintDialog *>(&d)) {
                // The choice as the dialog leaves it on its printer.
                dialog->printer()->setPrintRange(k.range);
                if (k.range == QPrinter::PageRange) dialog->printer()->setFromTo(k.from, k.to);
                return int(QDialog::Accepted);
            }
            return 0;
        });
        editor->ReportButton->click();
        SetModalRunner(nullptr);
        EXPECT_EQ(opened, (QStringList{"TCardRepSelForm", "TViewCardRepForm", "TReportPreviewForm", "QPrintDialog"}));
        ASSERT_GT(total, 5);
        EXPECT_EQ(shownAfter, k.shown);
        QStringList want;
        for (const int n : k.pages) want << firstShown.value(n);
        EXPECT_FALSE(want.contains(QString()));
        QString why;
        EXPECT_EQ(FirstFoundOnEachPage(pdf, staff, &why), want) << why.toStdString();
    }
    editor->close();
}

// Report -> Access Report -> Export as a workbook over a large day: while the workbook is
// being written (its work copy beside the chosen name) the station's timer goes on. Closed
// then, the file under the chosen name stays as it was and nothing is left beside it; run
// whole, the workbook holds every row under its headings and the count is told.
TEST_F(LongWorkLocal, TheWorkbookExportWritesLiveAndCancelsLeavingTheOldFile)
{
    constexpr int kRows = 20000;
    const QDate day(2024, 3, 4);
    TestClock::Set(QDateTime(QDate(2024, 3, 20), QTime(12, 0)));
    const QString table = TTransDayTables::DatedName(day);
    TTransDayTables(form->Db()).CreateFromTemplate(table);
    ASSERT_TRUE(form->RunSQL("with recursive g(i) as (select 1 union all select i + 1 from g where i < " + QString::number(kRows) + ") insert into \"" +
                                 table + "\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\") "
                                         "select i, 'DOOR' || (i % 7), '" + day.toString("yyyy-MM-dd") +
                                 "', printf('%02d:%02d:%02d', (i / 3600) % 24, (i / 60) % 60, i % 60), printf('%06d', i), 'Holder ' || i, 'S' || i, '0' from g",
                             {}, false));
    const QString out = folder.file("out");
    QDir().mkpath(out);
    const QString chosen = QDir(out).filePath("trans.xlsx");
    const QByteArray older = "an older workbook kept under this name";
    {
        QFile f(chosen);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(older);
    }
    // Something beside the chosen name: the workbook is being written.
    const auto writing = [&] { return QDir(out).entryList(QDir::Files | QDir::Hidden) != QStringList{"trans.xlsx"}; };
    bool cancel = true;
    int ticksWhileWriting = 0;
    QString status;
    QStringList opened;
    SetModalRunner([&](QDialog &d) {
        opened << nameOf(d);
        if (auto *sel = dynamic_cast<TAccRepSelForm *>(&d)) {
            sel->FromDate->setText(day.toString("dd/MM/yyyy"));
            sel->ToDate->setText(day.toString("dd/MM/yyyy"));
            sel->ExportButton->click();
            sel->CloseBtn->click();
            return 0;
        }
        auto *x = dynamic_cast<TExportTrForm *>(&d);
        if (!x) return 0;
        x->show();
        x->AskFile = [&](const TExportFileProposal &, int &) { return chosen; };
        x->Excel_RB->setChecked(true);
        WatchingClock clock;
        clock.busy = [&] { return x->Exporting() && writing(); };
        if (cancel) clock.cancel = [x] { x->close(); };
        x->Button1->click();
        ticksWhileWriting = clock.ticksWhileBusy;
        status = x->EpStatus->text();
        return 0;
    });

    ShowAccessReports(*form);
    EXPECT_EQ(opened, (QStringList{"AccRepSelForm", "TExportTrForm"}));
    EXPECT_GE(ticksWhileWriting, 1);
    EXPECT_EQ(status, "Export cancelled; no file was written.");
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"trans.xlsx"});
    {
        QFile f(chosen);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), older);
    }
    EXPECT_FALSE(Shown.contains(QString::number(kRows) + " Records exported.")) << Shown.join('|').toStdString();

    cancel = false;
    opened.clear();
    ShowAccessReports(*form);
    TestClock::Release();
    EXPECT_EQ(opened, (QStringList{"AccRepSelForm", "TExportTrForm"}));
    EXPECT_GE(ticksWhileWriting, 1);
    EXPECT_TRUE(Shown.contains(QString::number(kRows) + " Records exported.")) << Shown.join('|').toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"trans.xlsx"});
    QVector<QStringList> rows;
    QString error;
    ASSERT_TRUE(TWorkbookReader::ReadFirstSheet(chosen, rows, &error, {qint64(256) << 20, 200, kRows + 1, 64})) << error.toStdString();
    ASSERT_EQ(rows.size(), kRows + 1);
    EXPECT_EQ(rows[0].value(0), "Device Name");
    EXPECT_EQ(rows[1].value(4).trimmed(), "Holder 1");
    EXPECT_EQ(rows[kRows].value(4).trimmed(), "Holder " + QString::number(kRows));
    // Every row's device, card, name and staff cells, as a spreadsheet program reads the file,
    // are the day table's, in its order.
    const TSheetCells sheet = ReadSheetCells(chosen);
    ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
    ASSERT_EQ(sheet.rows.size(), kRows + 1);
    QSqlQuery q(form->Db().Database1.Handle());
    ASSERT_TRUE(q.exec("select \"Device Name\", \"Card No\", \"Name\", \"Staff No\" from \"" + table + "\" order by \"Date\", \"Time\", \"SeqNo\""));
    int differing = 0;
    for (int row = 1; q.next(); ++row) {
        const QStringList want{q.value(0).toString().leftJustified(12), q.value(1).toString().leftJustified(6), q.value(2).toString().leftJustified(20),
                               q.value(3).toString().leftJustified(12)};
        const QStringList got{sheet.at(row, 0).text, sheet.at(row, 3).text, sheet.at(row, 4).text, sheet.at(row, 5).text};
        if (got != want && differing++ < 5) ADD_FAILURE() << row << ": " << got.join('|').toStdString() << " for " << want.join('|').toStdString();
    }
    EXPECT_EQ(differing, 0);
}

// Report -> Open History File on a large table file of the data folder: the progress window
// shows while it is read and the station's timer goes on; Cancel, the close box or Escape stop
// the read, keeping nothing of the file, the selection window as it was and usable; read
// whole, the history holds every row the plain read of the same file gives, in its order.
TEST_F(LongWorkLocal, AHistoryFileOpensLiveAndCancelsLeavingTheWindowUsable)
{
    constexpr int kRows = 100000;
    const QString day = QStringLiteral("TR240201");
    TTransDayTables(form->Db()).CreateFromTemplate(day);
    ASSERT_TRUE(form->RunSQL("with recursive g(i) as (select 1 union all select i + 1 from g where i < " + QString::number(kRows) + ") insert into \"" +
                                 day + "\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\") "
                                       "select i, 'DOOR' || (i % 7), '2024-02-01', printf('%02d:%02d:%02d', (i / 3600) % 24, (i / 60) % 60, i % 60), "
                                       "printf('%06d', (i * 7919) % 100000), 'Holder ' || i, 'S' || i, '0' from g",
                             {}, false));
    const QString file = QDir(DataFolder()).filePath(day + ".db");
    ASSERT_TRUE(WriteTableFile(form->Db(), day, file, day));
    ASSERT_TRUE(form->RunSQL("drop table \"" + day + "\"", {}, false));
    // The plain read of the file, without a progress window.
    QStringList plain;
    {
        TAccessReportTables tables(form->Db(), Date());
        ASSERT_EQ(tables.OpenHistory(file), THistoryOutcome::Opened);
        plain = rowsOf(TAccessReportTables::ImportName());
    }
    ASSERT_EQ(plain.size(), kRows);
    const auto historyTables = [this] {
        return cell(QStringLiteral("select count(*) from sqlite_master where name = '") + TAccessReportTables::ImportName() + QLatin1Char('\''));
    };
    ASSERT_EQ(historyTables(), "0");

    QStringList opened, read;
    bool played = false;
    SetModalRunner([&](QDialog &d) {
        opened << nameOf(d);
        if (auto *chooser = dynamic_cast<TCOSDialog *>(&d)) {
            chooser->Edit1->setText(day + ".db");
            chooser->OKButton->click();
            return int(chooser->result());
        }
        auto *sel = dynamic_cast<TAccRepSelForm *>(&d);
        if (!sel) return 0;
        played = true;
        const QString title = sel->windowTitle();
        for (const StopWay &way : StopWays) {
            SCOPED_TRACE(way.name);
            const StopSeen seen = runStoppedByProgress(*sel, sel->HisButton, way.by);
            EXPECT_GE(seen.ticksWhileBusy, 1);
            EXPECT_TRUE(seen.stayedWhileStopping);
            EXPECT_EQ(progressOf(*sel), nullptr);
            EXPECT_EQ(sel->windowTitle(), title);
            EXPECT_EQ(sel->HisButton->text(), "&Open History File");
            EXPECT_TRUE(sel->HisButton->isEnabled());
            EXPECT_TRUE(sel->ViewButton->isEnabled());
            EXPECT_TRUE(sel->CloseBtn->isEnabled());
            EXPECT_EQ(historyTables(), "0");
        }
        // Read whole: the timer still gets its turns.
        WatchingClock clock;
        clock.busy = [sel] {
            auto *p = progressOf(*sel);
            return p && p->isVisible();
        };
        sel->HisButton->click();
        EXPECT_GE(clock.ticksWhileBusy, 1);
        EXPECT_EQ(sel->HisButton->text(), "&Close History File");
        EXPECT_TRUE(sel->ViewButton->isEnabled());
        read = rowsOf(TAccessReportTables::ImportName());
        sel->CloseBtn->click();
        return 0;
    });
    ShowAccessReports(*form);
    ASSERT_TRUE(played);
    EXPECT_EQ(opened.count("AccRepSelForm"), 1);
    EXPECT_EQ(opened.size(), 5) << opened.join(',').toStdString(); // the selection, then the file chooser for each open
    EXPECT_EQ(read.size(), plain.size());
    EXPECT_TRUE(read == plain);
    // Closing the selection gives the history table up.
    EXPECT_EQ(historyTables(), "0");
}

namespace {

class LongWorkServer : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_POSTGRES();
        serverDb = std::make_unique<ScratchServerDb>(folder);
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            shown << r.text;
            return 0;
        });
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate({"kamuwin", "/ZQP"})) << folder.logLines().join('\n').toStdString();
    }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        MsgBox::SetResponder(nullptr);
        form.reset();
    }
    QString cell(const QString &sql)
    {
        if (!form->RunSQL(sql, {}, true)) return "<none>";
        return form->Db().Query1.Fields(0).AsString().trimmed();
    }
    void trigger(const char *action)
    {
        form->RegisterUserLogin(QStringLiteral("All"));
        QAction *a = form->findChild<QAction *>(action);
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }
    StationGlobalsGuard guard;
    std::unique_ptr<ScratchServerDb> serverDb;
    std::unique_ptr<TKamuWinMain> form;
    QStringList shown;
};

} // namespace

// Utilities -> Backup of the server's transactions, whole; again with Purge and cancelled
// while it runs (no file, nothing purged); then Restore cancelled while it runs: the message
// says how many rows went in, and that many are in the table.
TEST_F(LongWorkServer, TheSqlBackupAndRestoreStayLiveAndCancelSayingWhatWentIn)
{
    constexpr int kRows = 20000;
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into trans (SeqNo, Time, Card_No, Date, Device_Name, Name, Staff_No, Trans_Code) "
                                            "select lpad(g::text, 14, '0'), '093000', '000001', '20240301', 'DOOR1', 'Holder ' || g, 'S' || g, '0' "
                                            "from generate_series(1, %1) g")
                                 .arg(kRows),
                             {}, false));
    const QString whole = folder.file("whole.dat"), cancelled = folder.file("cancelled.dat");
    QString chosen;
    bool cancel = false, restore = false, purge = false;
    int ticksWhileBusy = 0;
    QString closeDuring;
    QStringList opened;
    SetModalRunner([&](QDialog &d) {
        opened << QString::fromLatin1(d.metaObject()->className());
        if (auto *files = qobject_cast<QFileDialog *>(&d)) {
            files->selectFile(chosen);
            return int(QDialog::Accepted);
        }
        auto *f = dynamic_cast<TSQL_BackRestForm *>(&d);
        if (!f) return 0;
        f->TransCB->setChecked(true);
        f->FromEdit->setText("01/03/2024");
        f->ToEdit->setText("01/03/2024");
        f->PurgeCB->setChecked(purge);
        WatchingClock clock;
        clock.busy = [f] { return f->Running(); };
        if (cancel)
            clock.cancel = [f, &closeDuring] {
                closeDuring = f->CloseBtn->text();
                f->close();
            };
        (restore ? f->RestoreBtn : f->BackupBtn)->click();
        ticksWhileBusy = clock.ticksWhileBusy;
        return 0;
    });

    chosen = whole;
    trigger("Backup1");
    ASSERT_TRUE(QFile::exists(whole)) << shown.join('|').toStdString() << "|" << opened.join(',').toStdString();
    ASSERT_TRUE(shown.contains(QString::number(kRows) + " records backuped.")) << shown.join('|').toStdString();

    shown.clear();
    chosen = cancelled;
    cancel = purge = true;
    trigger("Backup1");
    EXPECT_GE(ticksWhileBusy, 1);
    EXPECT_EQ(closeDuring, "&Cancel");
    EXPECT_TRUE(shown.contains("Backup cancelled; no file was written and nothing was purged.")) << shown.join('|').toStdString();
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("cancelled*")}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(cell("select count(*) from trans"), QString::number(kRows));

    ASSERT_TRUE(form->RunSQL(QStringLiteral("delete from trans"), {}, false));
    shown.clear();
    chosen = whole;
    purge = false;
    restore = true;
    trigger("Restore1");
    EXPECT_GE(ticksWhileBusy, 1);
    const QString said = shown.join('\n');
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+) records restored\\.\\nRestore cancelled after (\\d+) of (\\d+) rows")).match(said);
    ASSERT_TRUE(m.hasMatch()) << said.toStdString();
    EXPECT_EQ(m.captured(3).toInt(), kRows);
    EXPECT_EQ(m.captured(1), m.captured(2));
    EXPECT_LT(m.captured(1).toInt(), kRows);
    EXPECT_EQ(cell("select count(*) from trans"), m.captured(1));
}

// Utilities -> Restore from a database backup cut short inside the card holders: the message
// says how many rows went in and in which table and after how many of its rows the restore
// stopped, never that the database was restored; the rows stay, and Restore run again from
// the whole file adds only the rest.
TEST_F(LongWorkServer, ADatabaseRestoreStoppedByADamagedFileSaysWhereAndARunAgainFinishesIt)
{
    constexpr int kHolders = 7000, kKept = 2500;
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into cards (staff_number, card_number, name) select 'S' || g, lpad(g::text, 8, '0'), 'Holder ' || g "
                                            "from generate_series(1, %1) g")
                                 .arg(kHolders),
                             {}, false));
    const QString whole = folder.file("QVB_whole.dat"), cut = folder.file("QVB_cut.dat");
    QString chosen;
    bool restore = false;
    SetModalRunner([&](QDialog &d) {
        if (auto *files = qobject_cast<QFileDialog *>(&d)) {
            files->selectFile(chosen);
            return int(QDialog::Accepted);
        }
        auto *f = dynamic_cast<TSQL_BackRestForm *>(&d);
        if (!f) return 0;
        f->DatabaseCB->setChecked(true);
        (restore ? f->RestoreBtn : f->BackupBtn)->click();
        return 0;
    });
    chosen = whole;
    trigger("Backup1");
    ASSERT_TRUE(shown.contains("Database Backuped !")) << shown.join('|').toStdString();
    // The file up to the card holders' rows, kKept of them and the key line of one more.
    QFile f(whole);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QList<QByteArray> lines;
    while (!f.atEnd()) lines << f.readLine();
    qsizetype at = 1;
    while (at + 1 < lines.size() && SQLBakUnscramble(lines[at]) != QStringLiteral("Cards")) at += 2 + 2 * SQLBakUnscramble(lines[at + 1]).toInt();
    ASSERT_LT(at + 1, lines.size());
    folder.write(QStringLiteral("QVB_cut.dat"), lines.mid(0, at + 2 + 2 * kKept + 1).join());
    ASSERT_TRUE(form->RunSQL(QStringLiteral("delete from cards"), {}, false));

    shown.clear();
    chosen = cut;
    restore = true;
    trigger("Restore1");
    const QString said = shown.join('\n');
    EXPECT_FALSE(said.contains("Database Restored !")) << said.toStdString();
    EXPECT_TRUE(said.startsWith(QString::number(kKept) + " records restored.")) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("The restore stopped in table Cards after %1 of its %2 rows: the backup file ends there.").arg(kKept).arg(kHolders)))
        << said.toStdString();
    EXPECT_EQ(cell("select count(*) from cards"), QString::number(kKept));

    shown.clear();
    chosen = whole;
    trigger("Restore1");
    EXPECT_TRUE(shown.join('\n').startsWith("Database Restored !")) << shown.join('|').toStdString();
    EXPECT_EQ(cell("select count(*) from cards"), QString::number(kHolders));
    EXPECT_EQ(cell("select count(distinct staff_number) from cards"), QString::number(kHolders));
}

// Reports -> Export of the server's transactions, as text: the rows of three days, stored out
// of their order, come whole and in date and time order while the station's timer goes on;
// closed while it runs, the export leaves no file under the chosen name nor beside it.
TEST_F(LongWorkServer, TheServerExportStaysLiveWritesEveryRowInOrderAndCancelsWithoutAFile)
{
    constexpr int kRows = 60000;
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into trans (SeqNo, Time, Card_No, Date, Device_Name, Name, Staff_No, Trans_Code) "
                                            "select lpad(g::text, 14, '0'), lpad(((g / 60) % 24)::text, 2, '0') || lpad((g % 60)::text, 2, '0') || '00', "
                                            "lpad((g % 50000)::text, 6, '0'), case g % 3 when 0 then '20240303' when 1 then '20240301' else '20240302' end, "
                                            "'DOOR' || (g % 7), "
                                            "'Holder ' || g, 'S' || g, '0' from generate_series(1, %1) g")
                                 .arg(kRows),
                             {}, false)) << folder.logLines().join(QLatin1Char(10)).toStdString();
    QDir().mkpath(folder.file("out"));
    const QString chosen = folder.file("out/trans.ASC");
    bool cancel = false;
    int ticksWhileBusy = 0;
    QString status;
    SetModalRunner([&](QDialog &d) {
        auto *x = dynamic_cast<TExportTrForm *>(&d);
        if (!x) return 0;
        x->show();
        x->AskFile = [&](const TExportFileProposal &, int &) { return chosen; };
        x->SetDates(QDate(2024, 3, 1), QDate(2024, 3, 3));
        x->Text_RB->setChecked(true);
        WatchingClock clock;
        clock.busy = [x] { return x->Exporting(); };
        if (cancel) clock.cancel = [x] { x->close(); };
        x->Button1->click();
        ticksWhileBusy = clock.ticksWhileBusy;
        status = x->EpStatus->text();
        return 0;
    });

    trigger("ExportTransactions1");
    EXPECT_GE(ticksWhileBusy, 1);
    EXPECT_TRUE(shown.contains(QString::number(kRows) + " Records exported.")) << shown.join('|').toStdString();
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), kRows + 1); // the last line's end too
    QByteArray previous;
    for (int i = 0; i < kRows; ++i) {
        ASSERT_TRUE(lines[i].endsWith('\r')) << i;
        // dd/MM/yyyy then HH:mm after the device's twelve columns: read as yyyyMMddHHmm.
        const QByteArray l = lines[i];
        const QByteArray key = l.mid(18, 4) + l.mid(15, 2) + l.mid(12, 2) + l.mid(22, 5);
        ASSERT_LE(previous, key) << i << " " << l.toStdString();
        previous = key;
    }
    EXPECT_TRUE(lines.first().startsWith("DOOR")) << lines.first().toStdString();
    EXPECT_TRUE(lines[kRows - 1].mid(12, 10) == "03/03/2024") << lines[kRows - 1].toStdString();

    shown.clear();
    QFile::remove(chosen);
    cancel = true;
    trigger("ExportTransactions1");
    EXPECT_GE(ticksWhileBusy, 1);
    EXPECT_EQ(status, "Export cancelled; no file was written.");
    EXPECT_EQ(QDir(folder.file("out")).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_FALSE(shown.contains(QString::number(kRows) + " Records exported.")) << shown.join('|').toStdString();
}

// Reports -> Export of the server's transactions while the server holds the statement (here
// behind a lock another connection keeps on the table; a long sort stands the same way):
// the station's timer goes on meanwhile, and closing the window comes back while the lock
// is still held, the server's statement stopped rather than waited out (were it waited
// out, the close would never come back), leaving no file.
TEST_F(LongWorkServer, ClosingTheServerExportStopsTheServersStatementInsteadOfWaitingForIt)
{
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into trans (SeqNo, Time, Card_No, Date, Device_Name, Name, Staff_No, Trans_Code) "
                                            "select lpad(g::text, 14, '0'), '093000', '000001', '20240301', 'DOOR1', 'Holder ' || g, 'S' || g, '0' "
                                            "from generate_series(1, 1000) g"),
                             {}, false));
    const QString lockName = QStringLiteral("export-lock-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase holder = QSqlDatabase::cloneDatabase(form->Db().Database1.Handle(), lockName);
        ASSERT_TRUE(holder.open()) << holder.lastError().text().toStdString();
        QSqlQuery lock(holder);
        ASSERT_TRUE(holder.transaction());
        ASSERT_TRUE(lock.exec(QStringLiteral("lock table trans in access exclusive mode"))) << lock.lastError().text().toStdString();

        QDir().mkpath(folder.file("out"));
        const QString chosen = folder.file("out/trans.ASC");
        int ticksWhileBusy = 0;
        QString status;
        bool clicked = false;
        SetModalRunner([&](QDialog &d) {
            auto *x = dynamic_cast<TExportTrForm *>(&d);
            if (!x) return 0;
            x->show();
            x->AskFile = [&](const TExportFileProposal &, int &) { return chosen; };
            x->SetDates(QDate(2024, 3, 1), QDate(2024, 3, 1));
            x->Text_RB->setChecked(true);
            WatchingClock clock;
            clock.busy = [x] { return x->Exporting(); };
            clock.cancel = [x] { x->close(); };
            x->Button1->click();
            clicked = true;
            ticksWhileBusy = clock.ticksWhileBusy;
            status = x->EpStatus->text();
            return 0;
        });
        trigger("ExportTransactions1");
        EXPECT_TRUE(clicked);
        EXPECT_GE(ticksWhileBusy, 1);
        EXPECT_EQ(status, "Export cancelled; no file was written.");
        EXPECT_EQ(QDir(folder.file("out")).entryList(QDir::Files | QDir::Hidden), QStringList());
        // Nothing waits on the table any more while the lock is still held.
        ASSERT_TRUE(lock.exec(QStringLiteral("select count(*) from pg_locks where not granted and relation = 'trans'::regclass")));
        ASSERT_TRUE(lock.next());
        EXPECT_EQ(lock.value(0).toInt(), 0);
        lock.finish();
        holder.rollback();
    }
    QSqlDatabase::removeDatabase(lockName);
    // The station's own connection reads the table as before.
    EXPECT_EQ(cell("select count(*) from trans"), "1000");
}

// Utilities -> Backup of the server's transactions with Purge while another connection keeps
// a lock on the table, so that the server holds the backup's reading: the station's timer
// goes on, and closing the window once the reading waits comes back while the lock is still
// held (the reading and its count stopped, not waited out), leaving no file and every row.
TEST_F(LongWorkServer, ClosingTheSqlBackupWhileTheServerHoldsItsReadingStopsItLeavingEveryRow)
{
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into trans (SeqNo, Time, Card_No, Date, Device_Name, Name, Staff_No, Trans_Code) "
                                            "select lpad(g::text, 14, '0'), '093000', '000001', '20240301', 'DOOR1', 'Holder ' || g, 'S' || g, '0' "
                                            "from generate_series(1, 1000) g"),
                             {}, false));
    const QString lockName = QStringLiteral("backup-lock-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase holder = QSqlDatabase::cloneDatabase(form->Db().Database1.Handle(), lockName);
        ASSERT_TRUE(holder.open()) << holder.lastError().text().toStdString();
        QSqlQuery lock(holder);
        ASSERT_TRUE(holder.transaction());
        ASSERT_TRUE(lock.exec(QStringLiteral("lock table trans in access exclusive mode"))) << lock.lastError().text().toStdString();

        const QString chosen = folder.file("held.dat");
        int ticksWhileBusy = 0, ticksWhileHeld = 0;
        bool clicked = false;
        SetModalRunner([&](QDialog &d) {
            if (auto *files = qobject_cast<QFileDialog *>(&d)) {
                files->selectFile(chosen);
                return int(QDialog::Accepted);
            }
            auto *f = dynamic_cast<TSQL_BackRestForm *>(&d);
            if (!f) return 0;
            f->TransCB->setChecked(true);
            f->FromEdit->setText("01/03/2024");
            f->ToEdit->setText("01/03/2024");
            f->PurgeCB->setChecked(true);
            // The window is closed once the server holds the reading behind the lock.
            QTimer clock;
            clock.setInterval(0);
            QObject::connect(&clock, &QTimer::timeout, [&] {
                if (!f->Running()) return;
                ++ticksWhileBusy;
                if (ticksWhileHeld > 0 || cell("select count(*) from pg_stat_activity where datname = current_database() and wait_event_type = 'Lock' "
                                               "and query like 'copy (select * from trans %'") == "0")
                    return;
                ++ticksWhileHeld;
                f->close();
            });
            clock.start();
            f->BackupBtn->click();
            clicked = true;
            return 0;
        });
        trigger("Backup1");
        EXPECT_TRUE(clicked);
        EXPECT_EQ(ticksWhileHeld, 1);
        EXPECT_GE(ticksWhileBusy, 2);
        EXPECT_TRUE(shown.contains("Backup cancelled; no file was written and nothing was purged.")) << shown.join('|').toStdString();
        EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("held*")}, QDir::Files | QDir::Hidden).isEmpty());
        // Nothing waits on the table any more while the lock is still held.
        ASSERT_TRUE(lock.exec(QStringLiteral("select count(*) from pg_locks where not granted and relation = 'trans'::regclass")));
        ASSERT_TRUE(lock.next());
        EXPECT_EQ(lock.value(0).toInt(), 0);
        lock.finish();
        holder.rollback();
    }
    QSqlDatabase::removeDatabase(lockName);
    EXPECT_EQ(cell("select count(*) from trans"), "1000");
}

// Utilities -> Backup of the server's database and of its transactions with Purge, onto a
// disk that fills up part-way or closed while they run: no file is left in the folder, the
// transactions are all still there, and a full disk is named as the system names it.
TEST_F(LongWorkServer, EverySqlBackupOnAFullDiskOrCancelledLeavesNoFileAndPurgesNothing)
{
    TSmallDisk disk(4 << 20);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    constexpr int kRows = 30000;
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into trans (SeqNo, Time, Card_No, Date, Device_Name, Name, Staff_No, Trans_Code) "
                                            "select lpad(g::text, 14, '0'), '093000', '000001', '20240301', 'DOOR1', 'Holder ' || g, 'S' || g, '0' "
                                            "from generate_series(1, %1) g")
                                 .arg(kRows),
                             {}, false));
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into cards (staff_number, card_number, name, pin) select 'S' || i, lpad(i::text, 8, '0'), "
                                            "'Holder number ' || i || ' of the test site', '1234' from generate_series(1, %1) i")
                                 .arg(kRows),
                             {}, false));
    enum class Failure { FullDisk, Cancel };
    struct Case {
        const char *name;
        bool transactions;
        Failure failure;
    };
    const Case cases[] = {
        {"database on a full disk", false, Failure::FullDisk},
        {"database cancelled", false, Failure::Cancel},
        {"transactions on a full disk", true, Failure::FullDisk},
        {"transactions cancelled", true, Failure::Cancel},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        disk.Clear();
        if (c.failure == Failure::FullDisk) ASSERT_TRUE(disk.LeaveRoom(256 * 1024));
        shown.clear();
        int ticksWhileBusy = 0;
        SetModalRunner([&](QDialog &d) {
            if (auto *files = qobject_cast<QFileDialog *>(&d)) {
                files->selectFile(disk.File(QStringLiteral("backup.dat")));
                return int(QDialog::Accepted);
            }
            auto *f = dynamic_cast<TSQL_BackRestForm *>(&d);
            if (!f) return 0;
            f->TransCB->setChecked(c.transactions);
            f->FromEdit->setText("01/03/2024");
            f->ToEdit->setText("01/03/2024");
            f->PurgeCB->setChecked(c.transactions);
            WatchingClock clock;
            clock.busy = [f] { return f->Running(); };
            if (c.failure == Failure::Cancel) clock.cancel = [f] { f->close(); };
            f->BackupBtn->click();
            ticksWhileBusy = clock.ticksWhileBusy;
            return 0;
        });
        trigger("Backup1");
        if (c.failure == Failure::FullDisk) {
            EXPECT_TRUE(shown.join('|').contains("No space left on device")) << shown.join('|').toStdString();
        } else {
            EXPECT_GE(ticksWhileBusy, 1);
            EXPECT_TRUE(shown.join('|').contains("Backup cancelled; no file was written")) << shown.join('|').toStdString();
        }
        EXPECT_EQ(disk.Entries(), QStringList());
        EXPECT_EQ(cell("select count(*) from trans"), QString::number(kRows));
    }
}
