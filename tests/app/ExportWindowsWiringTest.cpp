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

#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <sys/stat.h>

namespace {

class ExportWindowsWiring : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate({"kamuwin"}));
        form->RegisterUserLogin(QStringLiteral("All"));
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            shown << r.text;
            return 0;
        });
        SetModalRunner([this](QDialog &d) {
            opened << QString::fromLatin1(d.metaObject()->className());
            if (auto *x = dynamic_cast<TExportTrForm *>(&d)) {
                x->AskFile = [this](const TExportFileProposal &, int &) { return folder.file(QStringLiteral("none")); };
                x->SetDates(QDate(2001, 1, 1), QDate(2001, 1, 2));
                x->Button1->click();
            }
            return 0;
        });
    }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        MsgBox::SetResponder(nullptr);
        form.reset();
    }
    void trigger(const char *action)
    {
        QAction *a = form->findChild<QAction *>(action);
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
    opened.clear();
    trigger("Backup1");
    EXPECT_TRUE(opened.contains(QStringLiteral("TBackupForm"))) << opened.join(',').toStdString();
}

// Utilities -> Backup with the door transactions, then Restore, on the real main window: the
// backup folder holds nothing but private files, and nothing the two wrote in the program
// folder, nor the data file itself, is open to other users (even under a lax umask).
TEST_F(ExportWindowsWiring, BackupAndRestoreWriteOnlyPrivateFiles)
{
    const mode_t savedMask = umask(022);
    const QString copy = folder.file(QStringLiteral("copy/"));
    QDir().mkpath(copy);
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
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    QStringList open;
    for (const QString &name : QDir(copy).entryList(QDir::Files | QDir::Hidden))
        if (modeOf(copy + name) != 0600) open << QStringLiteral("copy/%1 %2").arg(name).arg(modeOf(copy + name), 0, 8);
    for (const QString &name : QDir(folder.path()).entryList(QDir::Files | QDir::Hidden)) {
        const bool data = name.startsWith(QLatin1String("station.db"));
        if ((data || !before.contains(name)) && (modeOf(folder.file(name)) & 077))
            open << QStringLiteral("%1 %2").arg(name).arg(modeOf(folder.file(name)), 0, 8);
    }
    EXPECT_TRUE(open.isEmpty()) << open.join(", ").toStdString();
}

} // namespace
