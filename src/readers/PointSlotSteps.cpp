#include "readers/PointDB.h"

#include "core/StationServices.h"

TZoneSlotSteps KindZoneSlotSteps()
{
    TZoneSlotSteps s;
    s.AddTzToRdr = [](const QString &reader, const QString &zone) {
        return CallService(QStringLiteral("AddTzToRdr"), {reader, zone}).toInt();
    };
    s.DelTzfromRdr = [](const QString &reader, const QString &zone, const QString &level) {
        return CallService(QStringLiteral("DelTzfromRdr"), {reader, zone, level}).toInt();
    };
    return s;
}
