#include "host/InstallerRegistry.h"

void TInstallerRegistry::Add(const QString &name, unsigned editions, TInstallRoutine install)
{
    installers_.push_back({name, editions, std::move(install)});
}

void TInstallerRegistry::RunAll(TPlugContext &context)
{
    for (const TInstaller &installer : installers_) {
        SetNotingInstaller(installer.Name);
        try {
            installer.Install(context);
        } catch (...) {
            SetNotingInstaller(QString());
            throw;
        }
        SetNotingInstaller(QString());
    }
}

QStringList TInstallerRegistry::Unwired(const THookCensusReader &census, const std::vector<THookLeftEmpty> &leftEmpty,
                                        unsigned edition, const std::vector<TInstaller> &installers)
{
    QStringList unwired;
    for (const THookNote &noted : NotedHooks()) {
        // With an edition, only the structs of the installers serving it (and the main
        // window's own notes) are asked.
        if (edition != 0 && !noted.Installer.isEmpty()) {
            bool serves = false;
            for (const TInstaller &i : installers)
                if (i.Name == noted.Installer && (i.Editions & edition)) serves = true;
            if (!serves) continue;
        }
        const std::any hooks = noted.Take();
        if (!hooks.has_value()) continue;
        const QString where = noted.Installer.isEmpty() ? noted.Where : noted.Installer + QStringLiteral(": ") + noted.Where;
        QStringList empty;
        if (!census(hooks, empty)) {
            unwired << where + QStringLiteral(": noted, but not a hook struct of src/");
            continue;
        }
        for (const QString &hook : std::as_const(empty)) {
            bool onPurpose = false;
            for (const THookLeftEmpty &e : leftEmpty) {
                if (hook != QLatin1String(e.Hook)) continue;
                // Before the edition is read, a hook listed at all passes: the parts that fill
                // some hooks only while they are on are made later, at the role start.
                if (edition == 0 ? (e.Editions != 0 || e.UnlessOn) : (e.Editions & edition) != 0) onPurpose = true;
                else if (e.UnlessOn && !HookFillerOn(e.UnlessOn)) onPurpose = true;
            }
            if (!onPurpose) unwired << hook + QStringLiteral(" (") + where + QLatin1Char(')');
        }
    }
    unwired.sort();
    unwired.removeDuplicates();
    return unwired;
}
