/*
 * Gives the reader tests a common base that runs on either kind of database. Its helpers insert
 * readers and zones in the form the kind expects, and read single columns back after the code
 * under test has run. Global hooks and settings that a test replaces are put back in TearDown,
 * ahead of the base class's own.
 */
#pragma once
// A station database of either kind with a few readers and time zones, and the message
// boxes and modal windows answered in place of a person.

#include "KindDb.h"
#include "TestSupport.h"

#include "access/LevelSlots.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/StationServices.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <memory>

class ReaderKindTest : public StationKindTest {
protected:
    void TearDown() override
    {
        SetModalRunner(nullptr);
        SlotRoutines() = TSlotRoutines{};
        IniCfg = TIniSettings{};
        StationKindTest::TearDown();
    }
    // The server keeps flags as the letters Y and N, local tables as booleans.
    QVariant yes(bool b) const { return server() ? QVariant(b ? "Y" : "N") : QVariant(b); }
    void reader(const QString &tag, const QString &type, int unit, const QVariantMap &more = {})
    {
        QVariantMap p{{"t", tag}, {"c", type}, {"p", QString::number(unit)}, {"a", yes(true)}, {"s", yes(false)},
                      {"st", "NORMAL"}, {"lr", "No Acc"}, {"pz", "No Acc"}, {"sp3", ""}};
        p["d"] = "";
        // Entries in more replace defaults by bind name, not column name: {"lr", "Office"}
        // overrides "No Acc" for Auto_LR_TZ.
        for (auto it = more.begin(); it != more.end(); ++it) p[it.key()] = it.value();
        // Its four transaction masks empty: the mask windows' cases start from no code ticked.
        ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Selected, State, "
                               "Auto_LR_TZ, Auto_Pin_TZ, Spare3, Description, Log_Trans, Alarm_Trans, Sbar_Trans, Photo_Trans) "
                               "values (:t, :c, :p, :a, :s, :st, :lr, :pz, :sp3, :d, '', '', '', '')",
                               p));
    }
    void zone(const QString &tag)
    {
        ASSERT_TRUE(kind->exec("insert into tzones (Tag_Name) values (:t)", {{"t", tag}}));
    }
    QString column(const QString &tag, const QString &col)
    {
        TQuery q(db.Database1.DatabaseName);
        // The marker keeps a failed lookup apart from a column that is empty.
        if (!db.RunSQL(q, "select " + col + " from rdrmain where tag_name=:t", {{"t", tag}}, true)) return "<none>";
        return q.FieldByName(col).AsString();
    }
    bool flag(const QString &tag, const QString &col)
    {
        TQuery q(db.Database1.DatabaseName);
        // A failed lookup also gives false, so a false result alone does not prove that the row
        // exists.
        if (!db.RunSQL(q, "select " + col + " from rdrmain where tag_name=:t", {{"t", tag}}, true)) return false;
        return q.FieldByName(col).AsBoolean();
    }

};
