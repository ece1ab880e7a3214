/*
 * Keeps the installers in the order added and runs their steps, install and start forwards and
 * stop backwards, each under the installer's name so that hooks noted meanwhile are filed under
 * it. RunAll has to come first: it fills each installer's start and stop from the context, and
 * until then both are empty and the stages pass it by. Unwired later sets the noted hook structs
 * against the list of hooks left empty on purpose and returns the rest.
 */
#include "host/InstallerRegistry.h"

#include "core/Logger.h"

#include <exception>
#include <stdexcept>

namespace {
// The installer whose notes are being made, named while one of its steps runs.
struct TNotingAs {
    explicit TNotingAs(const QString &name) { SetNotingInstaller(name); }
    // Runs also when a step throws, so no later note is filed under this installer. The name is
    // cleared, not put back to an earlier one, so these objects must not be nested.
    ~TNotingAs() { SetNotingInstaller(QString()); }
    TNotingAs(const TNotingAs &) = delete;
    TNotingAs &operator=(const TNotingAs &) = delete;
};
} // namespace

void TInstallerRegistry::Add(const QString &name, unsigned editions, TInstallRoutine install)
{
    if (name.trimmed().isEmpty()) throw std::logic_error("an installer without a name");
    if ((editions & heAll) == 0 || !install)
        throw std::logic_error("the installer \"" + name.toStdString() + "\" has no edition or no install step");
    // Unwired finds an installer's editions by its name, so a name may stand for one installer
    // only.
    for (const TInstaller &i : installers_)
        if (i.Name == name) throw std::logic_error("two installers named \"" + name.toStdString() + '"');
    TInstaller installer;
    installer.Name = name;
    installer.Editions = editions;
    installer.Install = std::move(install);
    installers_.push_back(std::move(installer));
}

void TInstallerRegistry::RunAll(TPlugContext &context, unsigned edition)
{
    for (TInstaller &installer : installers_) {
        if (installer.Installed || !(installer.Editions & edition)) continue;
        const TNotingAs noting(installer.Name);
        installer.Install(context);
        // The context holds a single start and stop. Taking them straight after the install
        // empties both, so an installer that sets none does not inherit those of the one before.
        context.TakeLifecycle(installer.Start, installer.Stop);
        // Set last: an install that throws stays unmarked, while a finished one is skipped if
        // RunAll is called again.
        installer.Installed = true;
    }
}

void TInstallerRegistry::Start(TStartStage stage, unsigned edition)
{
    for (const TInstaller &installer : installers_) {
        if (!installer.Start || !(installer.Editions & edition)) continue;
        const TNotingAs noting(installer.Name);
        const QString name = installer.Name;
        installer.Start({stage, edition, [this, name](const QString &what) {
                             taken_ << name + QStringLiteral(": ") + what;
                             DText(20, QStringLiteral("Start: ") + name + QStringLiteral(": ") + what);
                         }});
    }
}

void TInstallerRegistry::Stop(TStopStage stage, unsigned edition, qint64 spentMs)
{
    for (auto it = installers_.rbegin(); it != installers_.rend(); ++it) {
        const TInstaller &installer = *it;
        if (!installer.Stop || !(installer.Editions & edition)) continue;
        const TNotingAs noting(installer.Name);
        const QString name = installer.Name;
        // One library's failure does not hold the others' stop.
        try {
            installer.Stop({stage, edition, spentMs, [this, name](const QString &what) {
                                taken_ << name + QStringLiteral(": ") + what;
                                DText(20, QStringLiteral("Stop: ") + name + QStringLiteral(": ") + what);
                            }});
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<Stop> ") + name + QStringLiteral(" stage ") + QString::number(int(stage)) +
                           QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
        }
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
            // Stays false also for a name that no installer in the list bears, and the struct is
            // then skipped.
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
            // An entry with Editions 2, asked for edition 1, gives 2 & 1 = 0, so the hook passes
            // only if UnlessOn names a filler that is off. Asked for edition 0, the same entry
            // passes at once. One matching entry is enough.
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
    // The order of the lines does not depend on the order of noting, and a struct noted twice from
    // the same place reports each empty hook once.
    unwired.sort();
    unwired.removeDuplicates();
    return unwired;
}
