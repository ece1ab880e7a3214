#pragma once
// Floor zones: a named set of up to four floor ranges of a lift controller, known to the
// controllers by a two-digit number. "01" and "02" are the built-in zones; new zones take
// the lowest free number from "03". A zone reaches the controllers with the floor access
// levels that use them, and a changed zone's floors at once to every lift that holds it.

#include "access/LevelService.h"
#include "comm/commands/CommandReport.h"

#include <array>

struct TFloorZone {
    QString Name;
    std::array<QString, 8> Ranges; // From1, To1, From2, To2, From3, To3, From4, To4
    QString FzNo;
    bool operator==(const TFloorZone &) const = default;
};

class TFloorZones {
public:
    TFloorZones(StationDb &db, bool sqlDatabase);

    // Every zone in name order.
    QList<TFloorZone> Zones();
    bool Find(const QString &name, TFloorZone &zone);

    // Two digits with a leading "0" below 10.
    static QString FloorZoneNo(int n);
    // The built-in zones' numbers lock name and ranges.
    static bool Protect2Fz(const QString &fzNo);
    // The limit test and the new zone Add shows: the lowest free number from "03" ("65"
    // when every number is taken and the count is not limited), the name "Fzone" + the
    // count of zones + 1, "00" in every range. False, after the message, at the limit.
    bool Propose(TFloorZone &zone);
    // Stores a new zone (isNew) or the ranges of an existing one. False when nothing was stored.
    // Changed ranges of a zone that lifts hold are sent to them (SendToLifts); the lifts not
    // reached are named to the operator.
    bool Update(const TFloorZone &zone, bool isNew);
    // Sends the floor-zone table (code 26) to every lift whose floor levels give it the zone;
    // the tags not reached. A narrowed zone must not keep its old floors at a lift.
    QStringList SendToLifts(const QString &zone);
    // The station's command layer (set by the opener); without it nothing is sent.
    TUserCommands *Commands = nullptr;
    // Whom its commands tell their outcome (the operator unless a peer asked).
    TCommandReport Report = TCommandReport::Operator;
    // Deletes a zone that no floor access level uses, after the operator agreed.
    bool Delete(const QString &name);

private:
    StationDb &db_;
    bool sql_;
};
