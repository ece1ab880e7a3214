#include "host/plug/StationCorePlug.h"

#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/OperatorLogin.h"
#include "core/StationConnect.h"
#include "core/StationDb.h"
#include "host/PlugContext.h"

#include <QTimer>

namespace {

// The master units of a fingerprint family from their comma-separated setting: the list
// overrides the single master unit of the settings.
QStringList splitMasterUnits(const QString &list, bool trimmed)
{
    QStringList pieces;
    GTK(list, &pieces, QLatin1Char(','));
    if (trimmed)
        for (QString &p : pieces) p = p.trimmed();
    return pieces;
}

TIniHooks settingsHooks(TPlugContext &ctx)
{
    TIniHooks hooks;
    StationDb &db = ctx.Db;
    const auto setMasters = ctx.Main.SetMasterUnits;
    hooks.generateF8MList = [setMasters](const QString &list) {
        try {
            IniCfg.ZKFP.MasterF8.clear();
            const QStringList units = splitMasterUnits(list, false);
            if (setMasters) setMasters(false, units);
            DText(10, QStringLiteral("MasterF8List.cnt: = ") + QString::number(units.size()) + QStringLiteral(", MasterF8 overridden."));
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<GF8MList>") + ExceptionText(e));
        }
    };
    hooks.generate8KSMList = [setMasters](const QString &list) {
        try {
            IniCfg.OV8KS.Master.clear();
            const QStringList units = splitMasterUnits(list, true);
            if (setMasters) setMasters(true, units);
            DText(10, QStringLiteral("Master8KSList.cnt: = ") + QString::number(units.size()) + QStringLiteral(", MasterOV8KS overridden."));
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<G8KSMList>") + ExceptionText(e));
        }
    };
    hooks.serverMemoLine = ctx.Main.AddServerMemo;
    hooks.countRows = [&db](const QString &sql) {
        if (!db.RunSQL(db.Query3, sql, true)) return db.Query3.Active() ? 0 : -1;
        return db.Query3.RecordCount();
    };
    return hooks;
}

LoggerHooks loggerHooks(TPlugContext &ctx)
{
    LoggerHooks hooks;
    hooks.serverMemoLine = ctx.Main.AddServerMemo;
    // A database read failure logged in the networked edition reconnects both databases.
    StationDb &db = ctx.Db;
    hooks.reconnectDatabases = [&db] {
        // A reconnection that itself logs a read failure must not start another one.
        static bool reconnecting = false;
        if (reconnecting) return;
        reconnecting = true;
        ConnectServerDatabase(db, false);
        ConnectAttendanceDatabase(db, false);
        reconnecting = false;
    };
    return hooks;
}

// The station whose hooks are in place: with two main windows made one after the other, the
// first one's end leaves the second one's hooks.
const TPlugContext *hooksOwner = nullptr;

} // namespace

void InstallStationCore(TPlugContext &ctx)
{
    // The communication side, the card upkeep and the alerts fill their own members as their
    // installers run after this one; the note is of the hooks as they stand then.
    SetIniHooks(settingsHooks(ctx));
    NoteHooksMaker<TIniHooks>(QStringLiteral("settings"), [] { return IniHooks(); });
    const LoggerHooks logger = loggerHooks(ctx);
    SetLoggerHooks(logger);
    NoteHooksMaker<LoggerHooks>(QStringLiteral("logger"), [logger] { return logger; });
    ctx.Db.RunThis = ctx.Main.RunThis;
    hooksOwner = &ctx;
    ctx.AtEnd([&ctx] {
        ctx.Db.RunThis = nullptr;
        if (hooksOwner != &ctx) return;
        hooksOwner = nullptr;
        SetLoggerHooks({});
        SetIniHooks({});
        OperatorEventHook = nullptr;
    });
}
