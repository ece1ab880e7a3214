#pragma once
// The reader row of a door whose first zone slot and first timer slot hold the zone and the
// timer it opens by, every other slot free: the insert statement, with the row's Active value
// bound as ":a" (each database kind stores it its own way).

#include <QString>

inline QString OneZoneReaderInsert(const QString &tag, int unit, const QString &model, const QString &zone, const QString &timer)
{
    QString cols = QStringLiteral("Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Auto_LR_TZ, Auto_Pin_TZ");
    QString vals = QStringLiteral("'%1', '%2', '%3', :a, '', 'No Acc', 'No Acc'").arg(tag).arg(unit).arg(model);
    for (int i = 0; i < 10; ++i) {
        cols += QStringLiteral(", Acc_TZ%1").arg(i);
        vals += i == 0 ? QStringLiteral(", '%1'").arg(zone) : QStringLiteral(", 'No Acc'");
    }
    for (int i = 0; i < 24; ++i) {
        cols += QStringLiteral(", Timer%1").arg(i);
        vals += i == 0 ? QStringLiteral(", '%1'").arg(timer) : QStringLiteral(", 'No Entry'");
    }
    return QStringLiteral("insert into rdrmain (") + cols + QStringLiteral(") values (") + vals + QLatin1Char(')');
}
