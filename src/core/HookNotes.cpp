/*
 * Keeps process-wide lists of noted hook structs and of the fillers switched on, and works out the
 * running edition from the global flags. A note takes the installer name current when it is added,
 * so that name has to be set first.
 */
#include "core/HookNotes.h"

#include "core/Globals.h"

namespace {
struct TNote {
    THookNote Noted;
    QPointer<QObject> Owner;
    bool Owned = false;
};
std::vector<TNote> &notes()
{
    static std::vector<TNote> list;
    return list;
}
QString &notingInstaller()
{
    static QString name;
    return name;
}
QStringList &fillersOn()
{
    static QStringList names;
    return names;
}
} // namespace

void SetHookFillerOn(const char *filler, bool on)
{
    const QString name = QLatin1String(filler);
    // Removing first keeps a name in the list once, however often it is switched on.
    fillersOn().removeAll(name);
    if (on) fillersOn() << name;
}

bool HookFillerOn(const char *filler) { return fillersOn().contains(QLatin1String(filler)); }

void hook_wiring_detail::add(THookNote noted, QObject *owner)
{
    // A struct noted again (a window made anew) replaces its earlier note.
    auto &list = notes();
    for (auto it = list.begin(); it != list.end();)
        it = it->Noted.Where == noted.Where ? list.erase(it) : it + 1;
    noted.Installer = notingInstaller();
    // Whether an owner was given is stored apart, since a QPointer to a destroyed owner looks the
    // same as none.
    list.push_back({std::move(noted), owner, owner != nullptr});
}

std::vector<THookNote> NotedHooks()
{
    std::vector<THookNote> out;
    for (const TNote &n : notes())
        if (!n.Owned || n.Owner) out.push_back(n.Noted);
    return out;
}

void ClearNotedHooks() { notes().clear(); }

void SetNotingInstaller(const QString &name) { notingInstaller() = name; }
QString NotingInstaller() { return notingInstaller(); }

THookEdition CurrentHookEdition()
{
    // The order decides: StdEdition wins even when NetEdition is set, and any role but "C" counts
    // as server.
    if (StdEdition) return heSingle;
    if (!NetEdition) return hePlain;
    if (CommStationRole) return heCommStation;
    return StationRole == QLatin1String("C") ? heClient : heServer;
}

const std::vector<THookLeftEmpty> &CoreHooksLeftEmpty()
{
    static const std::vector<THookLeftEmpty> list = {
        {"TBackRestHooks::ChooseFile", heAll, "the backup window asks with the file dialog itself"},
    };
    return list;
}
