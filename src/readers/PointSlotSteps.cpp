#include "readers/PointDB.h"

#include "access/SlotCompiler.h"

TZoneSlotSteps KindZoneSlotSteps(StationDb &db)
{
    TZoneSlotSteps s;
    s.AddTzToRdr = [&db](const QString &reader, const QString &zone) { return TSlotCompiler(db).AddTz(reader, zone); };
    s.DelTzfromRdr = [&db](const QString &reader, const QString &zone, const QString &level) {
        return TSlotCompiler(db).DelTz(reader, zone, level);
    };
    return s;
}
