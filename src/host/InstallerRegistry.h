#pragma once
// The station's installers: each library that plugs into the station registers one with its
// name, the editions it serves and the routine that fills its hooks from the context. An
// installer has three steps, each run by the registry for every installer in its order:
// install (hooks, menus, windows, services), start (at each stage of the role start: open
// links, make and start devices, load queues) and stop (at each stage of the exit, latest
// installer first). All three skip the installers of other editions. The registry also
// checks what each installer left empty: every hook of the structs an installer noted is
// assigned, unless the library that declares the hook names it as left empty on purpose; the
// station refuses to run with an incomplete installer.

#include "core/HookNotes.h"
#include "host/PlugContext.h"

#include <QStringList>
#include <any>
#include <functional>
#include <vector>

using TInstallRoutine = std::function<void(TPlugContext &)>;

// Reads a noted hook struct: false when it is not a hook struct, else the members that are
// empty ("Struct::Member") into empty. The main window hands the census made from the
// headers at build time.
using THookCensusReader = std::function<bool(const std::any &hooks, QStringList &empty)>;

struct TInstaller {
    QString Name;
    // The editions it serves: in any other its install, start and stop do not run. An installer
    // serving several checks the edition where its work differs; its hooks are checked in the
    // editions it serves.
    unsigned Editions = heAll;
    TInstallRoutine Install;
    // Given by the install (TPlugContext::OnStart, OnStop); empty where it has nothing to do.
    TStartRoutine Start;
    TStopRoutine Stop;
    // Its install ran (for the edition the station runs as).
    bool Installed = false;
};

class TInstallerRegistry {
public:
    // Installers run in the order added. One without a name, an edition or an install routine,
    // or with a name already taken, is refused (std::logic_error).
    void Add(const QString &name, unsigned editions, TInstallRoutine install);
    const std::vector<TInstaller> &Installers() const { return installers_; }
    // Runs the install of every installer serving the edition (a THookEdition), in order, each
    // noting its hook structs under its name; the others are not installed, and so neither
    // started nor stopped. The main window installs once the command line and the settings
    // have told the edition, before the rest of its creation.
    void RunAll(TPlugContext &context, unsigned edition);
    // One stage of the role start: the start of every installer serving the edition, in
    // order. One stage of the stop: their stops, latest installer first. A step that throws
    // is logged with its installer and stage; the next installer's step still runs for a
    // stop, while a start's failure goes on to the start that called it.
    void Start(TStartStage stage, unsigned edition);
    void Stop(TStopStage stage, unsigned edition, qint64 spentMs);
    // The steps the starts and stops took, "installer: step", in the order taken (kept for the
    // log and the start's own check).
    const QStringList &StepsTaken() const { return taken_; }

    // The hooks the installers left empty that the lists of hooks left empty on purpose do
    // not name: with an edition, for that edition (the structs of the installers serving it
    // and the main window's own) or, for a hook its part fills only while it is on, while
    // that part is off; with none (the edition not yet read), those that no list names at all. Each line names the hook, the installer and where its struct
    // was noted.
    static QStringList Unwired(const THookCensusReader &census, const std::vector<THookLeftEmpty> &leftEmpty,
                               unsigned edition, const std::vector<TInstaller> &installers);
    QStringList Unwired(const THookCensusReader &census, const std::vector<THookLeftEmpty> &leftEmpty, unsigned edition) const
    {
        return Unwired(census, leftEmpty, edition, installers_);
    }

private:
    std::vector<TInstaller> installers_;
    QStringList taken_;
};
