#pragma once
// The station's installers: each library that plugs into the station registers one with its
// name, the editions it serves and the routine that fills its hooks from the context. The
// registry runs them in order and checks what each left empty: every hook of the structs an
// installer noted is assigned, unless the library that declares the hook names it as left
// empty on purpose. A Debug build refuses an incomplete installer at start-up.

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
    // The editions it serves. Installers run as the main window is made, before the edition
    // is read from the command line; an installer checks the edition where its work differs,
    // and its hooks are checked in the editions it serves.
    unsigned Editions = heAll;
    TInstallRoutine Install;
};

class TInstallerRegistry {
public:
    // Installers run in the order added.
    void Add(const QString &name, unsigned editions, TInstallRoutine install);
    const std::vector<TInstaller> &Installers() const { return installers_; }
    // Runs every installer, each noting its hook structs under its name.
    void RunAll(TPlugContext &context);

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
};
