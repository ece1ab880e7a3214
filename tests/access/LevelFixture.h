#pragma once
// A station database of either kind with readers, time zones and floor zones; message boxes
// answered from a list (Yes when the list is empty), the slot routines recorded, and readers
// put on simulated controllers behind the station's own command layer.

#include "KindDb.h"
#include "SimulatedControllers.h"
#include "TestSupport.h"

#include "access/LevelSlots.h"
#include "core/DBIniSettings.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/StationServices.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QSet>
#include <memory>

class LevelKindTest : public StationKindTest {
protected:
    void SetUp() override
    {
        StationKindTest::SetUp();
        SlotRoutines() = TSlotRoutines{};
        SlotRoutines().AddTzToRdr = [this](const QString &r, const QString &z, const QString &) {
            Slots << "add " + r + " " + z;
            return 2;
        };
        SlotRoutines().DelTzfromRdr = [this](const QString &r, const QString &z, const QString &l) {
            Slots << "del " + r + " " + z + " " + l;
            return 2;
        };
        SlotRoutines().IsAcclvlInUsed = [this](const QString &l, QString &reason) {
            if (!UsedLevels.contains(l)) return false;
            reason = "(" + l + " used by 000001 Ann )";
            return true;
        };
        SlotRoutines().IsFlrAcclvlInUsed = SlotRoutines().IsAcclvlInUsed;
    }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        SlotRoutines() = TSlotRoutines{};
        IniCfg = TIniSettings{};
        LocalFZOn = false;
        StationKindTest::TearDown();
    }
    void exec(const QString &sql, const QVariantMap &p = {}) { ASSERT_TRUE(kind->exec(sql, p)) << sql.toStdString(); }
    void reader(const QString &tag, const QString &type = "OV5500")
    {
        exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Auto_LR_TZ, Auto_Pin_TZ) values (:t, :c, '1', 'No Acc', 'No Acc')",
             {{"t", tag}, {"c", type}});
    }
    // The command layer's boxes are recorded in Shown with the others'.
    void openLine(TSimulatedControllers &line)
    {
        line.Commands.Hooks.MessageBox = [this](const QString &t) { Shown << t; };
        ASSERT_NO_FATAL_FAILURE(line.Open(folder.path()));
    }
    // The reader's controller, of the reader's type, answers at the unit; the slots the
    // reader's row leaves empty are "No Acc" and "No Entry".
    TSimController &onLine(TSimulatedControllers &line, const QString &tag, int unit)
    {
        QString slots;
        for (int i = 0; i < 10; ++i)
            slots += QString(", Acc_TZ%1=coalesce(Acc_TZ%1, 'No Acc'), Pin_EntryTZ%1=coalesce(Pin_EntryTZ%1, 'No Acc')").arg(i);
        for (int i = 0; i < 24; ++i) slots += QString(", Timer%1=coalesce(Timer%1, 'No Entry')").arg(i);
        exec("update rdrmain set Logical_Point=:u, Active=" + QString(server() ? "'Y'" : "1") + slots + " where Tag_Name=:t",
             {{"u", QString::number(unit)}, {"t", tag}});
        return line.Add(tag, column("select Controller_Type from rdrmain where Tag_Name=:t", {{"t", tag}}).value(0), unit);
    }
    void tzone(const QString &tag) { exec("insert into tzones (Tag_Name) values (:t)", {{"t", tag}}); }
    void floorZone(const QString &tag, const QString &no)
    {
        exec("insert into flrzone (Tag_Name, From1, To1, From2, To2, From3, To3, From4, To4, FzNo) "
             "values (:t, '01', '05', '00', '00', '00', '00', '00', '00', :n)",
             {{"t", tag}, {"n", no}});
    }
    int count(const QString &sql, const QVariantMap &p = {})
    {
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, sql, p, true)) return 0;
        return q.RecordCount();
    }
    QStringList column(const QString &sql, const QVariantMap &p = {})
    {
        QStringList out;
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, sql, p, true)) return out;
        for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString().trimmed();
        return out;
    }

    QStringList Slots;
    QSet<QString> UsedLevels;
};
