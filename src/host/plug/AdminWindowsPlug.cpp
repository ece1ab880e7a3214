#include "host/plug/AdminWindowsPlug.h"

#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/PriorityLevels.h"
#include "core/ReportWindows.h"
#include "core/SetupWindows.h"
#include "core/StationDb.h"
#include "core/TypedServices.h"
#include "core/forms/AuditTForm.h"
#include "core/forms/ChgPwordForm.h"
#include "core/forms/InfoForms.h"
#include "core/forms/ReidxForm.h"
#include "core/forms/SettingsForms.h"
#include "core/forms/SysUserForm.h"
#include "core/forms/UtilityMenuForms.h"
#include "host/PlugContext.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "platform/forms/PrinterChoice.h"

#include <QWidget>
#include <functional>
#include <memory>

namespace {

// A picker's button whose window another library's installer publishes as I: the picker
// closes behind it as behind its own windows; without the window it stays.
template <class I> std::function<bool(QWidget *)> opens(void (*open)(I &))
{
    return [open](QWidget *) {
        I *windows = Service<I>();
        if (windows) open(*windows);
        return windows != nullptr;
    };
}

class TAdminWindows {
public:
    explicit TAdminWindows(TPlugContext &ctx) : db_(ctx.Db), parent_(ctx.Parent) {}

    TMenuHooks UtilityMenuHooks() const
    {
        TMenuHooks hooks;
        hooks.HasRight = OperatorHasRight;
        const TAdminWindows *w = this;
        hooks.Openers.insert(QStringLiteral("Reindex"), [w](QWidget *) { ShowReidxForm(w->parent_, w->db_); return true; });
        hooks.Openers.insert(QStringLiteral("SystemInformation"), [w](QWidget *) { ShowSysInfoForm(w->parent_, w->db_); return true; });
        hooks.Openers.insert(QStringLiteral("ChangePassword"), [w](QWidget *) { ShowChgPwordForm(w->parent_, w->db_, CurUserID); return true; });
        // The same windows as the Utilities menu's items.
        hooks.Openers.insert(QStringLiteral("Backup"), opens<IBackupWindows>([](IBackupWindows &w) { w.OpenBackupRestore(false); }));
        hooks.Openers.insert(QStringLiteral("Restore"), opens<IBackupWindows>([](IBackupWindows &w) { w.OpenBackupRestore(true); }));
        hooks.Openers.insert(QStringLiteral("Export"), opens<IReportWindows>([](IReportWindows &w) { w.OpenExportTransactions({}, {}); }));
        return hooks;
    }

    void ShowSystemUsers() const
    {
        TSysUserForm form(db_, parent_);
        ShowModal(form);
    }
    void ShowPrinterSetup() const
    {
        if (!ChoosePrinter(parent_)) return;
        // Kept for the next start too; a choice that cannot be written is said, not lost quietly.
        QString error;
        if (!SetIniKey(IniKey::PrinterName, ChosenPrinterName(), &error) ||
            !SetIniKey(IniKey::PrinterOutputFile, ChosenOutputFile(), &error))
            MsgBox::Inform(EditionName, QStringLiteral("The printer is chosen for this run only: ") + error, MsgBox::Warning);
    }

    TMenuHooks SystemMenuHooks() const
    {
        TMenuHooks hooks;
        hooks.HasRight = OperatorHasRight;
        const TAdminWindows *w = this;
        hooks.Openers.insert(QStringLiteral("PrinterSetup"), [w](QWidget *) { w->ShowPrinterSetup(); return true; });
        hooks.Openers.insert(QStringLiteral("SystemUser"), [w](QWidget *) { w->ShowSystemUsers(); return true; });
        hooks.Openers.insert(QStringLiteral("Exit"), [w](QWidget *) { return w->parent_->close(); });
        hooks.Openers.insert(QStringLiteral("Preferences"), opens<ISettingsWindows>([](ISettingsWindows &w) { w.EditPreferences(); }));
        hooks.Openers.insert(QStringLiteral("Timers"), opens<ITimeWindows>([](ITimeWindows &w) { w.EditTimers({}); }));
        hooks.Openers.insert(QStringLiteral("TimeZones"), opens<ITimeWindows>([](ITimeWindows &w) { w.EditTimeZones(); }));
        hooks.Openers.insert(QStringLiteral("Holidays"), opens<ITimeWindows>([](ITimeWindows &w) { w.EditHolidays(); }));
        hooks.Openers.insert(QStringLiteral("CommSetup"), opens<ISettingsWindows>([](ISettingsWindows &w) { w.EditCommSetup(); }));
        return hooks;
    }

    StationDb &Db() const { return db_; }
    QWidget *Parent() const { return parent_; }

private:
    StationDb &db_;
    QWidget *parent_;
};

} // namespace

void InstallAdminWindows(TPlugContext &ctx)
{
    // The windows' makers live as long as the last of the actions and calls that use them.
    const std::shared_ptr<const TAdminWindows> w = std::make_shared<TAdminWindows>(ctx);
    // The pickers' hooks, made by the same makers their openers use.
    NoteHooksMaker<TMenuHooks>(QStringLiteral("utilities picker"), [w] { return w->UtilityMenuHooks(); });
    NoteHooksMaker<TMenuHooks>(QStringLiteral("system picker"), [w] { return w->SystemMenuHooks(); });
    const std::pair<const char *, std::function<void()>> actions[] = {
        {"SystemSetup1", [w] { ShowSysSetupForm(w->Parent(), w->Db()); }},
        {"AuditTrail1", [w] { ShowAuditTForm(w->Parent(), w->Db()); }},
        {"Reindex1", [w] { ShowReidxForm(w->Parent(), w->Db()); }},
        {"UtilButton", [w] { ShowUtil1Form(w->Parent(), w->UtilityMenuHooks()); }},
        {"SystemButton", [w] { ShowSystemSelForm(w->Parent(), w->SystemMenuHooks()); }},
        {"SystemInformation1", [w] { ShowSysInfoForm(w->Parent(), w->Db()); }},
        {"ChangePassword1", [w] { ShowChgPwordForm(w->Parent(), w->Db(), CurUserID); }},
        {"Timers1", [] { opens<ITimeWindows>([](ITimeWindows &t) { t.EditTimers({}); })(nullptr); }},
        {"TimeZones1", [] { opens<ITimeWindows>([](ITimeWindows &t) { t.EditTimeZones(); })(nullptr); }},
        {"SystemUsers1", [w] { w->ShowSystemUsers(); }},
        {"PrinterSetup1", [w] { w->ShowPrinterSetup(); }},
    };
    // Only the window's own actions, which the rights enable, open these windows.
    for (const auto &[name, open] : actions) OnMenuAction(ctx, QLatin1String(name), open);
    // The operators' report and the utilities' export are the report windows'; the pickers'
    // other windows are the libraries' above.
    NeedService<IReportWindows>(QStringLiteral("admin windows"));
    NeedService<ITimeWindows>(QStringLiteral("admin windows"));
    NeedService<ISettingsWindows>(QStringLiteral("admin windows"));
    NeedService<IBackupWindows>(QStringLiteral("admin windows"));
}
