#pragma once
// The questions most units ask of the station's settings: which database kind, which role
// in a networked installation, which text for a message. One definition serves every unit
// (they used to carry private copies, which also kept a library's units from being
// compiled together).
#include "core/Globals.h"
#include "core/LocalText.h"

#include <initializer_list>

// A station's part in its installation: a station of its own (the standard edition), the
// server of a networked installation, which holds the controllers, or one of its clients,
// whose server carries out its device commands.
enum class TStationRoleKind { Single, Server, Client };

// The role the edition and the settings give this station ([Server] CSMode).
inline TStationRoleKind SettingsStationRole()
{
    if (!NetEdition) return TStationRoleKind::Single;
    return StationRole == QLatin1String("C") ? TStationRoleKind::Client : TStationRoleKind::Server;
}

namespace station_role {
inline bool serverKind() { return DBType == QLatin1String("S"); }
inline bool clientStation() { return NetEdition && StationRole == QLatin1String("C"); }
inline bool serverStation() { return NetEdition && StationRole == QLatin1String("S"); }
inline QString intl(int id, const QString &english) { return IntlMode ? GetIText(id) : english; }
inline bool inList(int code, std::initializer_list<int> list)
{
    for (int c : list)
        if (c == code) return true;
    return false;
}
} // namespace station_role
