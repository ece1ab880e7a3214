// The point windows' data: the time zone of a sensor or output saved with the attached
// reader's zone slots kept in step through the slot compiler, and the grid's texts.

#include "../access/AccessFixture.h"
#include "readers/PointDB.h"

namespace {

// Checks that changing a point's time zone also keeps the zone slots of its attached reader right.
// UpdateZone takes the point, its old zone and the new one, stores the new zone first and only
// then exchanges slots, and its result tells saved, failed and missing reader apart. Tests compare
// the point's row, the slots and timers of R1, and the messages in Shown. The last test covers how
// the grid turns stored values into texts and red rows.
class PointDB : public AccessKindTest {
protected:
    void SetUp() override
    {
        AccessKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        timer("T1");
        timer("T2", "0900", "1700");
        zone("Z1", {"T1"});
        zone("Z2", {"T2"});
        zone("Z3", {"T1"});
        // Z1 and Z3 start in slots 0 and 5. One is there to be replaced, the other to be found
        // again without a second placement.
        reader("R1", "OV5500", {{"Acc_TZ0", "Z1"}, {"Acc_TZ5", "Z3"}});
        point("input", "S1", "R1", "Z1");
        // R9 is not created, so S2 is a point whose reader cannot be found.
        point("input", "S2", "R9", "Z1");
        point("output", "O1", "R1", "No Acc");
    }
    void point(const QString &table, const QString &tag, const QString &reader, const QString &zone)
    {
        // Sensors and outputs keep their zone in different columns, so the table decides the
        // column here and in zoneOf.
        const QString zcol = table == "input" ? "Arming_TZ" : "Auto_Activation_TZ";
        ASSERT_TRUE(kind->exec("insert into " + table + " (Tag_Name, AttachDevice, AttachDevicePointNo, State, " + zcol +
                                   ", AttachToRdr) values (:t, :r, '01', 'NORMAL', :z, 'YES')",
                               {{"t", tag}, {"r", reader}, {"z", zone}}));
    }
    QString zoneOf(const QString &table, const QString &tag)
    {
        // Reads the table itself and not the rows held by TPointDB, so it shows what was really
        // stored.
        TQuery q(db.Database1.DatabaseName);
        db.RunSQL(q, "select * from " + table + " where tag_name=:t", {{"t", tag}}, true);
        return q.FieldByName(table == "input" ? "Arming_TZ" : "Auto_Activation_TZ").AsString().trimmed();
    }
    // Zero means the zone was given up, one that it is held properly and two that it was placed
    // twice.
    int slotsHolding(const QString &zoneTag) { return int(zonesOf("R1").count(zoneTag)); }
};

} // namespace

TEST_P(PointDB, TheNewZoneTakesTheOldOnesSlotOnTheAttachedReader)
{
    TPointDB data(db, TPointKind::Sensor);
    ASSERT_TRUE(data.Open());
    // S2 uses Z1 as well but hangs on another reader, so it does not keep Z1 in a slot of R1.
    EXPECT_EQ(data.UpdateZone("S1", "Z1", "Z2"), TZoneUpdate::Saved);
    EXPECT_EQ(zoneOf("input", "S1"), "Z2");
    EXPECT_EQ(slotsHolding("Z1"), 0);
    EXPECT_EQ(slotsHolding("Z2"), 1);
    // T2 is the timer of Z2, so its presence shows that the reader's timers were rebuilt after the
    // slot change.
    EXPECT_TRUE(timersOf("R1").contains("T2"));
    // The grid reads the rows again.
    EXPECT_EQ(data.Value(data.Find("S1"), "Arming_TZ"), "Z2");
    // Choosing the same zone again leaves it in its slot.
    EXPECT_EQ(data.UpdateZone("S1", "Z2", "Z2"), TZoneUpdate::Saved);
    EXPECT_EQ(slotsHolding("Z2"), 1);
    // A zone the reader holds already in any slot is not placed twice.
    EXPECT_EQ(data.UpdateZone("S1", "Z2", "Z3"), TZoneUpdate::Saved);
    EXPECT_EQ(slotsHolding("Z3"), 1);
    // Z2 leaves although Z3 needed no slot of its own: giving up the old zone does not depend on
    // placing the new one.
    EXPECT_EQ(slotsHolding("Z2"), 0);
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
}

TEST_P(PointDB, AnOutputsZoneStaysWhileASensorOnTheReaderUsesIt)
{
    TPointDB outputs(db, TPointKind::Output);
    ASSERT_TRUE(outputs.Open());
    // R1 holds Z1 already for S1, so the output shares that slot.
    EXPECT_EQ(outputs.UpdateZone("O1", "No Acc", "Z1"), TZoneUpdate::Saved);
    // The old zone is given up only when no other point on the reader uses it. S1 still does, so
    // Z2 has to take a slot other than that of Z1.
    EXPECT_EQ(outputs.UpdateZone("O1", "Z1", "Z2"), TZoneUpdate::Saved);
    EXPECT_EQ(zoneOf("output", "O1"), "Z2");
    EXPECT_EQ(slotsHolding("Z1"), 1); // S1 still arms by it
    EXPECT_EQ(slotsHolding("Z2"), 1);
}

TEST_P(PointDB, AMissingReaderIsNamedAndTheZoneKeptWithNoSlotChange)
{
    const QStringList before = zonesOf("R1");
    TPointDB data(db, TPointKind::Sensor);
    ASSERT_TRUE(data.Open());
    // The zone is stored before the reader is looked up, so this result means that the point was
    // saved and only the slots were left alone.
    EXPECT_EQ(data.UpdateZone("S2", "Z1", "Z2"), TZoneUpdate::ReaderMissing);
    EXPECT_EQ(Shown, QStringList{"Attached Reader [R9] not found."});
    EXPECT_EQ(zoneOf("input", "S2"), "Z2");
    EXPECT_EQ(zonesOf("R1"), before);
}

TEST_P(PointDB, AZoneThatWasNotStoredChangesNoSlot)
{
    const QStringList before = zonesOf("R1");
    TPointDB data(db, TPointKind::Sensor);
    ASSERT_TRUE(data.Open());
    // Renaming the table after Open leaves the rows loaded but makes the store fail, which is the
    // case wanted here.
    ASSERT_TRUE(kind->exec("alter table input rename to input_gone"));
    EXPECT_EQ(data.UpdateZone("S1", "Z1", "Z2"), TZoneUpdate::Failed);
    EXPECT_EQ(Shown, QStringList{"Time Zone of S1 not saved."});
    // Had the slots been changed first, R1 would now hold Z2 for a sensor that still names Z1.
    EXPECT_EQ(zonesOf("R1"), before);
}

TEST_P(PointDB, GridTextsAndColours)
{
    // Only S1 is changed, so row 0 shows an alarm and row 1 stays a normal sensor to compare with.
    ASSERT_TRUE(kind->exec("update input set state='ALARM', operation_mode='Status' where tag_name='S1'"));
    ASSERT_TRUE(kind->exec("update output set state='ON'"));
    TPointDB sensors(db, TPointKind::Sensor), outputs(db, TPointKind::Output);
    ASSERT_TRUE(sensors.Open() && outputs.Open());
    EXPECT_EQ(sensors.RowCount(), 2);
    // Columns are looked up by field name, so the test does not depend on the order of the grid.
    const int stateCol = PointGridFields(TPointKind::Sensor).indexOf("State");
    const int modeCol = PointGridFields(TPointKind::Sensor).indexOf("Operation_Mode");
    EXPECT_EQ(sensors.CellText(0, stateCol, false), "ALARM");
    // The text table is global, so it is kept here and put back once the texts have been read.
    const ITextArrayType saved = ITextTable;
    // Text number n sits at index n - 1. Filling each entry with its own number makes the expected
    // text name the entry that was used: ALARM gives t892 and NORMAL t507.
    for (int n : {892, 194, 507, 190, 894, 250, 251}) ITextTable[n - 1] = {QStringLiteral("t%1").arg(n), QStringLiteral("t%1").arg(n)};
    EXPECT_EQ(sensors.CellText(0, stateCol, true), "t892");
    EXPECT_EQ(sensors.CellText(1, stateCol, true), "t507");
    EXPECT_EQ(sensors.CellText(0, modeCol, true), "t190");
    EXPECT_EQ(outputs.CellText(0, PointGridFields(TPointKind::Output).indexOf("State"), true), "t250");
    ITextTable = saved;
    EXPECT_TRUE(sensors.RowRed(0, false));
    EXPECT_FALSE(sensors.RowRed(1, false));
    EXPECT_TRUE(outputs.RowRed(0, false));
    // With true as the second argument the output that is ON is no longer red, although its state
    // has not changed.
    EXPECT_FALSE(outputs.RowRed(0, true));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PointDB, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
