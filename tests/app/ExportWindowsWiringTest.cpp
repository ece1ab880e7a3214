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

#include <QAction>
#include <QDate>
#include <QFile>
#include <QPushButton>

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

} // namespace
