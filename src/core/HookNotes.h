#pragma once
// Which hook structs the installers filled, and the types of the lists of hooks left empty
// on purpose. Every installer notes the struct it fills (or, for a window's hooks made when
// the window opens, the maker the opener uses), so that a check can find any hook of an
// edition that nothing assigned. Each library keeps the list of its own hooks left empty
// beside the structs that declare them.

#include <QPointer>
#include <QObject>
#include <QString>
#include <any>
#include <functional>
#include <vector>

// The editions (and roles) of the station, as a set.
enum THookEdition : unsigned {
    heSingle = 1,       // single-station edition
    hePlain = 2,        // plain edition (neither single-station nor networked)
    heServer = 4,       // networked server
    heClient = 8,       // networked client
    heCommStation = 16, // communication station
    heAll = 31,
};

// A hook left empty on purpose: "Struct::Member", the editions where it stays empty, and why.
struct THookLeftEmpty {
    const char *Hook;
    unsigned Editions;
    const char *Why;
    // The part that fills it only while that part is on (a device family the settings switch
    // on, made at the role start): in any edition the hook stays empty while the part is off.
    const char *UnlessOn = nullptr;
};
// The parts that fill hooks of other libraries only while they are on say when they are.
void SetHookFillerOn(const char *filler, bool on);
bool HookFillerOn(const char *filler);
// Those parts, by the names the lists and the parts share.
inline constexpr const char *FpTerminalsFiller = "first fingerprint terminal family";
inline constexpr const char *JwTerminalsFiller = "second fingerprint terminal family";
inline constexpr const char *FpControllersFiller = "fingerprint controllers";
inline constexpr const char *EnrolUnitsFiller = "enrolment units";
inline constexpr const char *MiniServersFiller = "mini servers";
// The edition the running station is (from the edition flags and the station role).
THookEdition CurrentHookEdition();

// One noted hook struct: where it is installed, the installer that noted it (empty for the
// main window's own) and a copy of it as it stands now (empty once its owner is gone).
struct THookNote {
    QString Where;
    std::function<std::any()> Take;
    QString Installer;
};

// Notes a hook struct that lives as long as owner (the main form when none).
template <class H> void NoteHooks(const QString &where, const H &hooks, QObject *owner = nullptr);
// Notes the maker of a window's hooks: the opener makes them with the same maker.
template <class H> void NoteHooksMaker(const QString &where, std::function<H()> make);
// The noted structs, and the end of a main form's notes.
std::vector<THookNote> NotedHooks();
void ClearNotedHooks();
// The installer whose notes are being made (empty: the main window's own); the installer
// registry names it while an installer runs.
void SetNotingInstaller(const QString &name);
QString NotingInstaller();

// The core library's hooks left empty on purpose.
const std::vector<THookLeftEmpty> &CoreHooksLeftEmpty();

namespace hook_wiring_detail {
void add(THookNote noted, QObject *owner);
}

template <class H> void NoteHooks(const QString &where, const H &hooks, QObject *owner)
{
    const H *p = &hooks;
    hook_wiring_detail::add({where, [p] { return std::any(*p); }, {}}, owner);
}

template <class H> void NoteHooksMaker(const QString &where, std::function<H()> make)
{
    hook_wiring_detail::add({where, [make = std::move(make)] { return std::any(make()); }, {}}, nullptr);
}
