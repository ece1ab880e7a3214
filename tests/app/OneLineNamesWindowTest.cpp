// The windows where an operator names a timer, a time zone, an access level, a department or
// a position, opened through the main window's menus on both database kinds: a name pasted
// with a line break or another control character is refused with the message every face
// gives, the focus back on the name and nothing stored; a name in any script is stored as
// typed, without the blanks around it.

#include "KindDb.h"
#include "ScratchServerDb.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "access/forms/FloorZoneForms.h"
#include "access/forms/HolidayDateDlg.h"
#include "access/forms/HolidaySetDlg.h"
#include "access/forms/LevelDialogs.h"
#include "access/forms/LevelForms.h"
#include "access/forms/SysTmrForm.h"
#include "access/forms/SysTzonesForm.h"
#include "app/KamuWinMain.h"
#include "cards/forms/CardCompanionForms.h"
#include "cards/forms/SQLCardHolderDlg.h"
#include "console/forms/MainMenus.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/forms/DeptAccForm.h"
#include "core/forms/SysUserForm.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <functional>
#include <memory>

namespace {

class OneLineNamesWindowTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        if (server()) {
            SKIP_WITHOUT_POSTGRES();
            serverDb = std::make_unique<ScratchServerDb>(folder);
        }
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(server() ? QStringList{"kamuwin", "/ZQP"} : QStringList{"kamuwin"}))
            << folder.logLines().join('\n').toStdString();
        // A department to tick for a group of departments.
        if (server()) ASSERT_TRUE(form->RunSQL("insert into user1 (tag_name) values ('Sales')", {}, false));
        form->RegisterUserLogin(QStringLiteral("All"));
    }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        form.reset();
        MsgBox::SetResponder(nullptr);
        HolidaySetOn = holidaySetsWere;
        DeptFilterOn = deptFilterWas;
    }
    bool server() const { return GetParam() == DbKind::Server; }
    // The names a query reads, exactly as stored.
    QStringList names(const QString &query)
    {
        QStringList out;
        // An empty table answers "nothing found", which is not a failure here.
        form->RunSQL(query, {}, true);
        if (!form->Db().Query1.Active()) return {"<unreadable>"};
        for (form->Db().Query1.First(); !form->Db().Query1.Eof(); form->Db().Query1.Next()) out << form->Db().Query1.Fields(0).AsString();
        return out;
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> serverDb;
    std::unique_ptr<TKamuWinMain> form;
    QStringList Shown;
    const bool holidaySetsWere = HolidaySetOn, deptFilterWas = DeptFilterOn;
};

INSTANTIATE_TEST_SUITE_P(Kinds, OneLineNamesWindowTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

// Pastes into a field as the clipboard does: the old text replaced by the new one whole.
void pasteName(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    edit->insert(text);
    Q_EMIT edit->editingFinished();
}

// What one naming in a window left: what the name box held and whether it had the focus
// after the save.
struct Naming {
    bool Reached = false;
    QString FieldText;
    bool FocusOnField = false;
};

Naming after(QLineEdit *field) { return {true, field->text(), field->window()->focusWidget() == field}; }

} // namespace

TEST_P(OneLineNamesWindowTest, ANameWithALineBreakIsRefusedAndANameInAnyScriptIsStoredAsTyped)
{
    struct Window {
        const char *name;
        const char *query; // the names stored
        bool serverOnly;
        // Opens the window through the main window, names a new entry and saves it.
        std::function<Naming(const QString &text)> name_;
    };
    // A window met as a modal dialog: the runner hands it over, the step plays it.
    const auto inModal = [](const std::function<void(QDialog &, Naming &, const QString &)> &play) {
        return [play](QAction *action, const QString &text) {
            Naming out;
            SetModalRunner([&](QDialog &d) {
                play(d, out, text);
                return int(QDialog::Rejected);
            });
            action->trigger();
            SetModalRunner(nullptr);
            return out;
        };
    };
    const auto byMenu = [this](const char *item, const std::function<Naming(QAction *, const QString &)> &open) {
        return [this, item, open](const QString &text) {
            QAction *action = FindControlAction(form.get(), QLatin1String(item));
            if (!action) {
                ADD_FAILURE() << "no menu item " << item;
                return Naming{};
            }
            return open(action, text);
        };
    };
    const auto timer = inModal([](QDialog &d, Naming &out, const QString &text) {
        auto *f = dynamic_cast<TSysTmrForm *>(&d);
        if (!f) return;
        f->AddButton->click();
        pasteName(f->TagEdit, text);
        f->Start1Edit->setFocus();
        f->UpdateButton->click();
        out = after(f->TagEdit);
    });
    const auto zone = inModal([](QDialog &d, Naming &out, const QString &text) {
        auto *f = dynamic_cast<TSysTzonesForm *>(&d);
        if (!f) return;
        f->AddButton->click();
        pasteName(f->TagEdit, text);
        f->UpdateButton->setFocus();
        f->UpdateButton->click();
        out = after(f->TagEdit);
    });
    const auto floorZone = inModal([](QDialog &d, Naming &out, const QString &text) {
        auto *f = dynamic_cast<TFlrZoneForm *>(&d);
        if (!f) return;
        f->AddButton->click();
        pasteName(f->NameEdit, text);
        f->UpdateButton->setFocus();
        f->UpdateButton->click();
        out = after(f->NameEdit);
    });
    const auto holidaySet = inModal([](QDialog &d, Naming &out, const QString &text) {
        auto *f = dynamic_cast<THolidaySetDlg *>(&d);
        if (!f) return;
        f->SetAddButton->click();
        pasteName(f->SetTagEdit, text);
        f->SetEditButton->setFocus();
        f->SetEditButton->click();
        out = after(f->SetTagEdit);
    });
    // The groups of departments an operator may see are named from the operators' window;
    // a group holds the departments ticked for it.
    const auto deptGroup = inModal([](QDialog &d, Naming &out, const QString &text) {
        if (auto *users = dynamic_cast<TSysUserForm *>(&d)) {
            users->DeptAcc_Btn->click();
            return;
        }
        auto *f = dynamic_cast<TDeptAccForm *>(&d);
        if (!f || f->DeptList->count() == 0) return;
        f->AddButton->click();
        pasteName(f->TagEdit, text);
        f->DeptList->item(0)->setCheckState(Qt::Checked);
        f->EditButton->setFocus();
        f->EditButton->click();
        out = after(f->TagEdit);
    });
    // A holiday's description, on the one list of holidays and on a set's.
    const auto holiday = inModal([](QDialog &d, Naming &out, const QString &text) {
        auto *f = dynamic_cast<THolidayDateDlg *>(&d);
        if (!f) return;
        f->AddButton->click();
        pasteName(f->DescEdit, text);
        f->EditButton->setFocus();
        f->EditButton->click();
        out = after(f->DescEdit);
    });
    const auto setHoliday = inModal([](QDialog &d, Naming &out, const QString &text) {
        auto *f = dynamic_cast<THolidaySetDlg *>(&d);
        if (!f) return;
        f->DateAddButton->click();
        pasteName(f->DescEdit, text);
        f->DateEditButton->setFocus();
        f->DateEditButton->click();
        out = after(f->DescEdit);
    });
    const auto withHolidaySets = [](bool on, const std::function<Naming(const QString &)> &open) {
        return [on, open](const QString &text) {
            HolidaySetOn = on;
            return open(text);
        };
    };
    // An operator's name; each new operator under a user ID of its own.
    int operators = 0;
    const auto operatorName = inModal([&operators](QDialog &d, Naming &out, const QString &text) {
        auto *f = dynamic_cast<TSysUserForm *>(&d);
        if (!f) return;
        f->AddButton->click();
        f->UserIDEdit->setText(QStringLiteral("OP%1").arg(++operators));
        f->PasswordEdit->setText(QStringLiteral("Secret#2024x"));
        pasteName(f->NameEdit, text);
        f->UpdateButton->setFocus();
        f->UpdateButton->click();
        out = after(f->NameEdit);
    });
    // The level window asks for the new level's name in a dialog of its own.
    const auto level = inModal([](QDialog &d, Naming &out, const QString &text) {
        if (auto *ask = dynamic_cast<TNewAccForm *>(&d)) {
            pasteName(ask->NameEdit, text);
            ask->UpdateButton->setFocus();
            ask->UpdateButton->click();
            out = after(ask->NameEdit);
            return;
        }
        if (auto *f = dynamic_cast<TLevelForm *>(&d)) f->NewButton->click();
    });
    // The department and position lists open from the card holder window's buttons.
    const auto list = [this](bool positions) {
        return [this, positions](const QString &text) {
            Naming out;
            // The card holder window stays open from one naming to the next.
            auto *holders = form->findChild<TSQL_CardHolderDlg *>();
            if (!holders) {
                if (QAction *action = FindControlAction(form.get(), QStringLiteral("Cardholders1"))) action->trigger();
                holders = form->findChild<TSQL_CardHolderDlg *>();
            }
            if (!holders) {
                ADD_FAILURE() << "no card holder window";
                return out;
            }
            SetModalRunner([&](QDialog &d) {
                auto *f = dynamic_cast<TDeptForm *>(&d);
                if (!f) return int(QDialog::Rejected);
                f->AButton->click();
                pasteName(f->Edit1, text);
                f->EButton->setFocus();
                f->EButton->click();
                out = after(f->Edit1);
                f->CButton->click();
                return int(QDialog::Accepted);
            });
            (positions ? holders->PosButton : holders->DeptButton)->click();
            SetModalRunner(nullptr);
            return out;
        };
    };
    const Window windows[] = {
        {"timer", "select tag_name from timers", false, byMenu("Timers1", timer)},
        {"time zone", "select tag_name from tzones", false, byMenu("TimeZones1", zone)},
        {"door access level", "select tag_name from accmain", false, byMenu("DoorAccessibility1", level)},
        {"operator", "select name from sysopr", false, byMenu("SystemUsers1", operatorName)},
        {"floor zone", "select tag_name from flrzone", false, byMenu("FloorZones1", floorZone)},
        {"holiday", "select description from holdate", false, withHolidaySets(false, byMenu("Holiday1", holiday))},
        {"holiday set", "select tag_name from HSMain", false, withHolidaySets(true, byMenu("Holiday1", holidaySet))},
        {"holiday of a set", "select H_Desc from HSDet", false, withHolidaySets(true, byMenu("Holiday1", setHoliday))},
        {"department", "select tag_name from user1", true, list(false)},
        {"position", "select tag_name from user2", true, list(true)},
        // The built-in group "All" is written when the window first opens.
        {"department group", "select tag_name from DeptNAcc where tag_name<>'All'", true,
         [&, open = byMenu("SystemUsers1", deptGroup)](const QString &text) {
             // Only with departmental access rights does the operators' window offer the groups.
             DeptFilterOn = true;
             const Naming n = open(text);
             DeptFilterOn = false;
             return n;
         }},
    };
    const QString refused[] = {QStringLiteral("Two\nlines"), QStringLiteral("Car\rreturn"), QStringLiteral("Line\u2028sep"),
                               QStringLiteral("Bell\u0007")};
    for (const Window &w : windows) {
        if (w.serverOnly && !server()) continue;
        SCOPED_TRACE(w.name);
        const QStringList before = names(w.query);
        for (const QString &bad : refused) {
            SCOPED_TRACE(bad.toStdString());
            Shown.clear();
            const Naming n = w.name_(bad);
            ASSERT_TRUE(n.Reached) << "the window was not reached";
            EXPECT_EQ(n.FieldText, bad) << "the box took the pasted text as it is";
            EXPECT_EQ(Shown, QStringList{"A line break or control character is not allowed : [" + bad + "]"});
            EXPECT_TRUE(n.FocusOnField);
            EXPECT_EQ(names(w.query), before);
        }
        Shown.clear();
        const Naming n = w.name_(QStringLiteral(" 时区Été\t😀 "));
        ASSERT_TRUE(n.Reached);
        EXPECT_EQ(Shown, QStringList{});
        const QStringList after = names(w.query);
        EXPECT_EQ(after.size(), before.size() + 1);
        EXPECT_TRUE(after.contains(QStringLiteral("时区Été\t😀"))) << after.join('|').toStdString();
    }
}
