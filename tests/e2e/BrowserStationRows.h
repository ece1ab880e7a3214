#pragma once
// The door of the tests whose whole station sends cards to the simulated controller: reader
// "Gate3", an OV5500 unit behind the simulator's converter address, every kind of its
// transactions kept and shown, opened in time zone "TZ-A"; and the browser's operator's rights.

#include "app/KamuWinMain.h"
#include "core/StationDb.h"
#include "platform/Query.h"

#include <QString>
#include <QVariantMap>

inline QString GateReaderInsert()
{
    return QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, "
                          "log_trans, sbar_trans, photo_trans, alarm_trans, Location, Acc_TZ0) "
                          "values ('Gate3', :u, 'OV5500', :a, :s, :m, :m, :m, :z, 'Hall', 'TZ-A')");
}

// The values of GateReaderInsert for the unit at the converter's address.
inline QVariantMap GateReaderValues(int unit, const QString &address)
{
    return {{"u", QString::number(unit)},
            {"a", true},
            {"s", address},
            {"m", QString(30, QLatin1Char('1'))},
            {"z", QString(30, QLatin1Char('0'))}};
}

// The operator's level gets every web right (its row of the web rights made anew); false
// when the level could not be read or the row not written.
inline bool GiveEveryWebRight(TKamuWinMain &form, const QString &op)
{
    TQuery q(form.Db().Database1.DatabaseName);
    if (!form.Db().RunSQL(q, QStringLiteral("select Priority_Lvl from sysopr where UserID=:u"), {{"u", op}}, true)) return false;
    const QString level = q.Fields(0).AsString().trimmed();
    q.Close();
    form.RunSQL(QStringLiteral("delete from webacc where tag_name=:t"), {{"t", level}}, false);
    return form.RunSQL(QStringLiteral("insert into webacc values (:t, :o, '')"), {{"t", level}, {"o", QString(19, QLatin1Char('Y'))}}, false);
}
