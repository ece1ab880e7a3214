/*
 * Builds the callbacks for the two kinds of backup form, then routes both menu actions and the
 * IBackupWindows service through one shared lambda that chooses the form. The hook sets are made
 * once at installation and copied into that lambda and into the hook notes. The service object is
 * published as a raw pointer, so its withdrawal has to be registered along with it.
 */
#include "reports/plug/BackupWindowsPlug.h"

#include "comm/poll/CommStation.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/Logger.h"
#include "core/SetupWindows.h"
#include "core/TypedServices.h"
#include "core/forms/SqlBackRestForm.h"
#include "host/PlugContext.h"
#include "reports/forms/XpBackupForm.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <utility>

namespace {

TBackupFormHooks tableBackupHooks(TPlugContext &ctx)
{
    TBackupFormHooks hooks;
    hooks.WriteToAuditTrail = ctx.Main.WriteToAuditTrail;
    // The capture binds to the object behind ctx.Comm, which must therefore outlive each copy of
    // these hooks.
    hooks.AfterRestore = [&comm = ctx.Comm] {
        comm.BuildScanList();
        err_log(QStringLiteral("Tables restored: reader scan list rebuilt"));
    };
    return hooks;
}

TBackRestHooks sqlBackRestHooks(TPlugContext &ctx)
{
    TBackRestHooks hooks;
    hooks.WriteToAuditTrail = ctx.Main.WriteToAuditTrail;
    hooks.AfterDatabaseRestore = [&comm = ctx.Comm] {
        comm.BuildScanList();
        // The map window and the server's own rebuild come with the console and the station link.
        err_log(QStringLiteral("Database restored: reader scan list rebuilt"));
    };
    // The restored transactions are counted on the map window's status bar.
    hooks.TransCountShown = [mapPanel = ctx.Status.MapPanel](const QString &text) { mapPanel(4, text); };
    return hooks;
}

// Turns a service call into a call of the stored function, so the picker and the menus open the
// same form.
class TBackupWindowsAnswer final : public IBackupWindows {
public:
    explicit TBackupWindowsAnswer(std::function<void(bool)> show) : show_(std::move(show)) {}
    void OpenBackupRestore(bool restore) override { show_(restore); }

private:
    std::function<void(bool)> show_;
};

} // namespace

void InstallBackupWindows(TPlugContext &ctx)
{
    const TBackupFormHooks tables = tableBackupHooks(ctx);
    const TBackRestHooks server = sqlBackRestHooks(ctx);
    NoteHooksMaker<TBackupFormHooks>(QStringLiteral("table backup"), [tables] { return tables; });
    NoteHooksMaker<TBackRestHooks>(QStringLiteral("SQL backup and restore"), [server] { return server; });
    QWidget *parent = ctx.Parent;
    StationDb &db = ctx.Db;
    // DBType is read at each opening, not at installation. The hooks are held by copy, but db by
    // reference, so db must outlive the menu connections.
    const auto show = [parent, &db, tables, server](bool restoreMode) {
        // The local tables are backed up as table files.
        if (DBType != QLatin1String("S")) ShowTableBackupForm(parent, db, restoreMode, tables);
        else ShowSQLBackRestForm(parent, db, server, restoreMode);
    };
    OnMenuAction(ctx, QStringLiteral("Backup1"), [show] { show(false); });
    OnMenuAction(ctx, QStringLiteral("Restore1"), [show] { show(true); });
    // The utilities picker's Backup and Restore.
    auto answer = std::make_shared<TBackupWindowsAnswer>(show);
    PublishService<IBackupWindows>(answer.get(), QStringLiteral("backup windows"));
    // The captured shared_ptr keeps the answer alive after this function returns; without it the
    // published pointer would dangle.
    ctx.AtEnd([answer] { WithdrawService<IBackupWindows>(answer.get()); });
}
