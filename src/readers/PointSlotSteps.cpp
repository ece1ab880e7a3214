/*
 * Ties the three slot steps to one shared slot compiler, which lives as long as a step still holds
 * it, so LastRefusal tells of the add or delete run just before.
 */
#include "readers/PointDB.h"

#include "access/SlotCompiler.h"

#include <memory>

TZoneSlotSteps KindZoneSlotSteps(StationDb &db)
{
    auto compiler = std::make_shared<TSlotCompiler>(db);
    TZoneSlotSteps s;
    s.AddTzToRdr = [compiler](const QString &reader, const QString &zone) { return compiler->AddTz(reader, zone); };
    s.DelTzfromRdr = [compiler](const QString &reader, const QString &zone, const QString &level) {
        return compiler->DelTz(reader, zone, level);
    };
    s.LastRefusal = [compiler] { return std::make_pair(compiler->LastRefusal, compiler->RefusalShown); };
    return s;
}
