// The transaction export and the table backup windows opened from the real main window's
// menu items and used there: an export of a period with no transactions says so and writes
// no file; the local tables' Backup item opens the table backup window.
#include "StationGuard.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "core/Globals.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "reports/forms/XpBackupForm.h"
#include "reports/forms/XpExportTrForm.h"

#include "platform/Clock.h"
#include "reports/backup/TableBackup.h"
#include "comm/trans/TransDayTables.h"

#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

namespace {

// Drives the export and backup windows through the real main form's menu actions. SetUp creates
// the form, logs in and installs a message responder and a modal runner; trigger() then fires an
// action by its object name, and the runner receives the dialog and plays the operator on it. What
// happened is gathered in opened and shown, which the tests read once trigger() has returned. A
// test that needs other operator steps sets its own runner before the trigger, replacing the one
// from SetUp.
class ExportWindowsWiring : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate({"kamuwin"}));
        form->RegisterUserLogin(QStringLiteral("All"));
        // Installed after the login, so shown starts with the messages the menu items cause and
        // holds none from start-up.
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            shown << r.text;
            return 0;
        });
        SetModalRunner([this](QDialog &d) {
            opened << QString::fromLatin1(d.metaObject()->className());
            if (auto *x = dynamic_cast<TExportTrForm *>(&d)) {
                // AskFile supplies the target name in place of a file picker, so the click on
                // Button1 can run through without an operator.
                x->AskFile = [this](const TExportFileProposal &, int &) { return folder.file(QStringLiteral("none")); };
                x->SetDates(QDate(2001, 1, 1), QDate(2001, 1, 2));
                x->Button1->click();
            }
            return 0;
        });
    }
    void TearDown() override
    {
        // The runner and the responder are global and capture this, so they are cleared before the
        // fixture goes.
        SetModalRunner(nullptr);
        MsgBox::SetResponder(nullptr);
        form.reset();
    }
    void trigger(const char *action)
    {
        QAction *a = form->findChild<QAction *>(action);
        // A failed ASSERT leaves only this helper: the null action is not triggered, but the
        // calling test carries on with the failure recorded.
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }
    StationGlobalsGuard guard;
    std::unique_ptr<TKamuWinMain> form;
    QStringList opened, shown;
};

TEST_F(ExportWindowsWiring, TheMenuItemsOpenTheExportAndTheTableBackup)
{
    trigger("ExportTransactions1");
    EXPECT_TRUE(opened.contains(QStringLiteral("TExportTrForm"))) << opened.join(',').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("No Record exported."))) << shown.join('|').toStdString();
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("none.ASC"))));
    // Emptied so that the next check can only be met by a window that Backup1 itself opened.
    opened.clear();
    trigger("Backup1");
    EXPECT_TRUE(opened.contains(QStringLiteral("TBackupForm"))) << opened.join(',').toStdString();
}

// A long export through the window: the station's timers go on while the rows are written,
// the count is shown, and Close cancels it, leaving no file under the chosen name nor a work
// copy beside it.
TEST_F(ExportWindowsWiring, ALongExportStaysLiveAndCancelsWithoutAFile)
{
    const QDate day(2024, 1, 1);
    const QString table = TTransDayTables::DatedName(day);
    TTransDayTables(form->Db()).CreateFromTemplate(table);
    // The recursive query makes 200000 rows, enough for the timer to fire during the export. Each
    // row's time comes from its number: 3661 gives 01:01:01, and 200000 gives 07:33:20 because the
    // hours wrap at 24.
    ASSERT_TRUE(form->RunSQL("with recursive g(i) as (select 1 union all select i + 1 from g where i < 200000) insert into \"" + table +
                                 "\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\") "
                                 "select i, 'DOOR1', '2024-01-01', printf('%02d:%02d:%02d', (i / 3600) % 24, (i / 60) % 60, i % 60), '000001', "
                                 "'Holder', 'S1', '0' from g",
                             {}, false));
    // A folder of its own, so the later listing, hidden files included, shows just what the export
    // left behind.
    QDir().mkpath(folder.file("out"));
    const QString chosen = folder.file("out/trans.ASC");
    int ticks = 0, ticksWhileExporting = 0;
    QString status, buttonDuring;
    bool visibleAfterClose = false;
    SetModalRunner([&](QDialog &d) {
        auto *x = dynamic_cast<TExportTrForm *>(&d);
        if (!x) return 0;
        x->show();
        x->AskFile = [&](const TExportFileProposal &, int &) { return chosen; };
        x->SetDates(day, day);
        QTimer clock;
        // With interval 0 the timer fires whenever the event loop is served. It is stopped right
        // after the click, so ticks during the export show that the export itself lets events
        // through.
        clock.setInterval(0);
        QObject::connect(&clock, &QTimer::timeout, [&] {
            ++ticks;
            if (!x->Exporting()) return;
            // Waiting for the second tick proves that the export went on after the first. The
            // equality also makes the close happen once, however many ticks follow.
            if (++ticksWhileExporting == 2) {
                buttonDuring = x->Button2->text();
                x->close(); // closing the window cancels the export
                visibleAfterClose = x->isVisible();
            }
        });
        clock.start();
        x->Button1->click();
        clock.stop();
        status = x->EpStatus->text();
        return 0;
    });
    trigger("ExportTransactions1");
    EXPECT_GE(ticksWhileExporting, 2);
    EXPECT_EQ(buttonDuring, "&Cancel");
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_EQ(status, "Export cancelled; no file was written.");
    EXPECT_EQ(QDir(folder.file("out")).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_FALSE(shown.contains(QStringLiteral("200000 Records exported."))) << shown.join('|').toStdString();
}

// Utilities -> Backup with the door transactions, then Restore, on the real main window: the
// backup folder holds nothing but private files, and nothing the two wrote in the program
// folder, nor the data file itself, is open to other users (even under a lax umask).
TEST_F(ExportWindowsWiring, BackupAndRestoreWriteOnlyPrivateFiles)
{
    // Under mask 022 a file created with the usual 0666 ends as 0644, so a file that nobody
    // narrowed shows up in the checks below.
    const mode_t savedMask = umask(022);
    const QString copy = folder.file(QStringLiteral("copy/"));
    QDir().mkpath(copy);
    // Files already here are exempt from the later check, except those whose names start with
    // station.db.
    const QStringList before = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    const QString transFile = copy + TTableBackup::TransactionFileName(Date());
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into cards (staff_number, card_number, name, pin) values ('S1', '000001', 'Ann', '1234')"), {}, false));
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into \"Trans\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", "
                                            "\"Trans Code\") values (1, 'DOOR1', :d, '09:30:00', '000001', 'Ann', 'S1', '0')"),
                             {{QStringLiteral("d"), Date().toString(QStringLiteral("yyyy-MM-dd"))}}, false));
    SetModalRunner([&](QDialog &d) {
        opened << QString::fromLatin1(d.metaObject()->className());
        if (auto *b = dynamic_cast<TBackupForm *>(&d)) {
            b->SetFolder(copy);
            // isVisibleTo asks whether the box would show if the window did; this runner never
            // shows the window, so isVisible would be false.
            if (b->CheckBox1->isVisibleTo(b)) {
                b->CheckBox1->setChecked(true);
                b->SaveFn_Edit->setText(transFile);
            }
            b->Button1Click();
        }
        return 0;
    });
    trigger("Backup1");
    trigger("Restore1");
    umask(savedMask);
    EXPECT_EQ(opened.count(QStringLiteral("TBackupForm")), 2) << opened.join(',').toStdString();
    EXPECT_TRUE(QFile::exists(copy + QStringLiteral("sysopr.db"))) << shown.join('|').toStdString();
    EXPECT_TRUE(QFile::exists(copy + QStringLiteral("cards.db")));
    EXPECT_TRUE(QFile::exists(transFile)) << shown.join('|').toStdString();

    const auto modeOf = [](const QString &path) {
        // A failed stat gives -1, which differs from 0600 and has bits in common with 077, so such
        // a file is reported by both loops.
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    QStringList open;
    for (const QString &name : QDir(copy).entryList(QDir::Files | QDir::Hidden))
        if (modeOf(copy + name) != 0600) open << QStringLiteral("copy/%1 %2").arg(name).arg(modeOf(copy + name), 0, 8);
    for (const QString &name : QDir(folder.path()).entryList(QDir::Files | QDir::Hidden)) {
        const bool data = name.startsWith(QLatin1String("station.db"));
        // The mask 077 keeps the group and other bits: 0640 leaves 040 and is reported, while 0700
        // leaves 0 and passes.
        if ((data || !before.contains(name)) && (modeOf(folder.file(name)) & 077))
            open << QStringLiteral("%1 %2").arg(name).arg(modeOf(folder.file(name)), 0, 8);
    }
    EXPECT_TRUE(open.isEmpty()) << open.join(", ").toStdString();
}

} // namespace
