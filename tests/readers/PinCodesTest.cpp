// The PIN codes of a reader: fitting a code to the length, placing the PIN time zones into
// the reader's zone slots, the three-code models, the 20-PIN row, and the update on both
// database kinds with the PIN entry cache and the timer rebuild.

#include "ReaderFixture.h"

#include "access/LevelSlots.h"
#include "readers/PinCodes.h"

namespace {

// Checks PIN handling in two layers: FitPin, PinMask, PlacePinZones and ThreePinModel as plain
// functions, then TPinCodes on a real database. A TPinCodes test loads a reader, edits copies of
// Codes and Zones and hands them to Update, which compares them with the loaded ones, stores them
// and places new zones in the reader's Acc_TZ slots. The timer rebuild and the PIN cache are
// reached through the global SlotRoutines, which the fixture replaces with recorders that write to
// Calls.
TEST(PinFitting, ShortCodesArePaddedAndLongOnesKeepTheirLastDigits)
{
    // Fitting works from the right: 123456 at length 4 loses its leading 12, and 12 gains two
    // leading zeros. An empty code stays empty, so a PIN that was not set does not turn into 0000.
    struct Case {
        const char *stored;
        int length;
        const char *shown;
    } cases[] = {{"123456", 4, "3456"}, {"12", 4, "0012"}, {"1234", 4, "1234"}, {"7", 1, "7"}, {"", 4, ""}, {"99", 6, "000099"}};
    for (const Case &c : cases) EXPECT_EQ(FitPin(c.stored, c.length), QString(c.shown)) << c.stored << " at " << c.length;
    EXPECT_EQ(PinMask(4), "0000;_");
    EXPECT_EQ(PinMask(6), "000000;_");
}

// Zones are placed in the order given. One that is empty, free or already in a slot is passed
// over; any other takes the first slot, counted from 0, that is free or repeats a zone of an
// earlier slot. In A, A, free the new zone therefore overwrites the second A and leaves the free
// slot alone.
TEST(PinZonePlacement, AFreeSlotWinsOnlyBeforeTheFirstRepeatedZone)
{
    // The text that marks a free slot is handed to PlacePinZones, and the same text among the
    // zones to place means that nothing is wanted.
    const QString F = "No Acc";
    struct Case {
        const char *name;
        QStringList slots;
        QStringList zones;
        QStringList after;
        QStringList unplaced;
    } cases[] = {
        {"two new zones, slots 0 and 1 free", {F, F, "C", F, F, F, F, F, F, F}, {"A", "B"}, {"A", "B", "C", F, F, F, F, F, F, F}, {}},
        {"A, A, free", {"A", "A", F, F, F, F, F, F, F, F}, {"N"}, {"A", "N", F, F, F, F, F, F, F, F}, {}},
        {"held or free zones need nothing", {"A", F, F, F, F, F, F, F, F, F}, {"A", F, ""}, {"A", F, F, F, F, F, F, F, F, F}, {}},
        {"ten distinct slots", {"A", "B", "C", "D", "E", "G", "H", "I", "J", "K"}, {"N", "A", "M"},
         {"A", "B", "C", "D", "E", "G", "H", "I", "J", "K"}, {"N", "M"}},
        {"the last slot free", {"A", "B", "C", "D", "E", "G", "H", "I", "J", F}, {"N"}, {"A", "B", "C", "D", "E", "G", "H", "I", "J", "N"}, {}},
        {"an earlier placement is seen", {F, "X", "X", "Y", "Z", "P", "Q", "R", "S", "T"}, {"N", "M", "N"},
         {"N", "X", "M", "Y", "Z", "P", "Q", "R", "S", "T"}, {}},
    };
    for (const Case &c : cases) {
        // PlacePinZones changes the list it is given, so each case works on a copy and keeps the
        // original for the check of Changed.
        QStringList slots = c.slots;
        const TPinPlacement r = PlacePinZones(slots, c.zones, F);
        EXPECT_EQ(slots, c.after) << c.name;
        // Zones without a slot come back in the order asked for: with ten distinct slots N and M
        // are returned, while A is not because the reader holds it.
        EXPECT_EQ(r.Unplaced, c.unplaced) << c.name;
        // Changed has to agree with a real comparison of the lists, so it stays false when nothing
        // could be placed.
        EXPECT_EQ(r.Changed, slots != c.slots) << c.name;
    }
}

TEST(PinModels, FourDigitThreeCodeModels)
{
    for (const char *t : {"OV4800", "OV4880"}) EXPECT_TRUE(ThreePinModel(t)) << t;
    for (const char *t : {"OV5500", "OV4000", ""}) EXPECT_FALSE(ThreePinModel(t)) << t;
}

// Gives two readers the same starting point, D1 of a ten-code model and K3 of a three-code one,
// and replaces the slot routines so that a test can read from Calls what Update asked for and in
// which order.
class PinCodes : public ReaderKindTest {
protected:
    void SetUp() override
    {
        ReaderKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        for (const char *z : {"Office", "Night", "Late"}) zone(z);
        reader("D1", "OV5500", 1);
        reader("K3", "OV4800", 2);
        // Without a where clause this sets both readers. One stored code is longer than the length
        // of 4 and one is shorter, so loading has to cope with either.
        ASSERT_TRUE(kind->exec("update rdrmain set Pin_Length=4, Pin_Entry0='123456', Pin_Entry1='12'"));
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(kind->exec(QString("update rdrmain set Acc_TZ%1='No Acc', Pin_EntryTZ%1='No Acc'").arg(i)));
        SlotRoutines() = TSlotRoutines{};
        SlotRoutines().GenerateTimer = [this](const QString &r) {
            Calls << "timers " + r;
            return true;
        };
        // Equal pairs are dropped, so Calls lists only codes that really changed and does not tell
        // whether unchanged ones were handed over too.
        SlotRoutines().UpdatePINEntryArray = [this](const QString &o, const QString &n) {
            if (o != n) Calls << "pin " + o + ">" + n;
        };
        // Stands in for the question whether an access level gives the zone on this reader. A test
        // decides the answer by adding to LevelZones.
        SlotRoutines().IsTzInAccLvl = [this](const QString &, const QString &z) { return LevelZones.contains(z); };
    }
    void TearDown() override
    {
        // The recorders capture this fixture, so they must be gone from the global before it is
        // destroyed.
        SlotRoutines() = TSlotRoutines{};
        ReaderKindTest::TearDown();
    }
    QStringList slots(const QString &tag)
    {
        QStringList s;
        for (int i = 0; i < 10; ++i) s << column(tag, QString("Acc_TZ%1").arg(i)).trimmed();
        return s;
    }
    QStringList Calls;
    QStringList LevelZones{"Office"};
};

TEST_P(PinCodes, SavingPlacesTheZonesGivesTheCacheEachChangeAndRebuildsOnce)
{
    // The repeated Office gives the placement a slot it may overwrite.
    ASSERT_TRUE(kind->exec("update rdrmain set Acc_TZ0='Office', Acc_TZ1='Office' where tag_name='D1'"));
    TPinCodes p(db, server());
    ASSERT_TRUE(p.Load("D1"));
    EXPECT_EQ(p.OfferedCodes(), 10);
    EXPECT_EQ(FitPin(p.Codes[0], p.PinLength), "3456");
    EXPECT_EQ(FitPin(p.Codes[1], p.PinLength), "0012");
    // Update finds the changes by comparing with p.Codes and p.Zones, so the edits are made on
    // copies.
    QStringList codes = p.Codes, zones = p.Zones;
    // The operator sees 3456 for the stored 123456, yet saving 3456 is a change of the stored
    // value and the cache has to hear of it.
    codes[0] = "3456";
    zones[0] = "Night";
    zones[1] = "Late";
    ASSERT_TRUE(p.Update(codes, zones));
    EXPECT_EQ(column("D1", "Pin_Entry0").trimmed(), "3456");
    EXPECT_EQ(column("D1", "Pin_EntryTZ1").trimmed(), "Late");
    // "Office" twice: its repeat takes the first zone, then the free slot 2 the second.
    EXPECT_EQ(slots("D1").mid(0, 3), QStringList({"Office", "Night", "Late"}));
    // The cache follows the stored codes once the save is done.
    EXPECT_EQ(Calls, QStringList({"timers D1", "pin 123456>3456"}));
}

TEST_P(PinCodes, AFullReaderReportsOnceAndStillSavesTheCodes)
{
    for (int i = 0; i < 10; ++i) {
        const QString z = QString("Z%1").arg(i);
        zone(z);
        ASSERT_TRUE(kind->exec(QString("update rdrmain set Acc_TZ%1=:z where tag_name='D1'").arg(i), {{"z", z}}));
        // Each zone counts as given by a level, because on the local tables a slot whose zone no
        // level gives is freed before placing and the reader would not be full.
        LevelZones << z;
    }
    TPinCodes p(db, server());
    ASSERT_TRUE(p.Load("D1"));
    QStringList codes = p.Codes, zones = p.Zones;
    codes[2] = "777777";
    zones[2] = "Night";
    // A zone without a slot is no failure of the save: Update still returns true, and the message
    // is the only sign of it.
    ASSERT_TRUE(p.Update(codes, zones));
    EXPECT_EQ(Shown, QStringList({"Access Time Zone DB Full !"}));
    EXPECT_EQ(column("D1", "Pin_Entry2").trimmed(), "777777");
    EXPECT_EQ(column("D1", "Pin_EntryTZ2").trimmed(), "Night");
    EXPECT_FALSE(slots("D1").contains("Night"));
    // The rebuild reads the PIN-entry zones: the new one's timers are added all the same.
    EXPECT_TRUE(Calls.contains("timers D1"));
}

// Cases of the local tables only.
class PinCodesOnLocal : public PinCodes {};
// Tests of the base suite are not run again for a derived one, so this instantiation covers only
// the cases written for PinCodesOnLocal.
INSTANTIATE_TEST_SUITE_P(Local, PinCodesOnLocal, ::testing::Values(DbKind::Local), KindName);

TEST_P(PinCodesOnLocal, LocalTablesFreeSlotsNoLevelGivesBeforePlacing)
{
    // Late is not in LevelZones, so slot 0 is freed and Night takes it. Office is given by a level
    // and keeps slot 1.
    ASSERT_TRUE(kind->exec("update rdrmain set Acc_TZ0='Late', Acc_TZ1='Office' where tag_name='D1'"));
    TPinCodes p(db, false);
    ASSERT_TRUE(p.Load("D1"));
    QStringList zones = p.Zones;
    zones[0] = "Night";
    ASSERT_TRUE(p.Update(p.Codes, zones));
    EXPECT_EQ(slots("D1").mid(0, 2), QStringList({"Night", "Office"}));
    // The codes were handed back unchanged, so the timer rebuild is the only call recorded.
    EXPECT_EQ(Calls, QStringList({"timers D1"}));
}

TEST_P(PinCodes, ALengthAndThreeCodeModels)
{
    TPinCodes k(db, server());
    ASSERT_TRUE(k.Load("K3"));
    EXPECT_EQ(k.OfferedCodes(), 3);
    TPinCodes p(db, server());
    ASSERT_TRUE(p.Load("D1"));
    // A length above six is cut to six and still accepted.
    ASSERT_TRUE(p.SetLength(9));
    EXPECT_EQ(p.PinLength, 6);
    // The server database stores a new length at once; local tables with the update.
    EXPECT_EQ(column("D1", "Pin_Length").toInt(), server() ? 6 : 4);
    ASSERT_TRUE(p.Update(p.Codes, p.Zones));
    EXPECT_EQ(column("D1", "Pin_Length").toInt(), 6);
}

TEST_P(PinCodes, TheTwentyPinOptionAddsAMissingRowWithFreeZones)
{
    IniCfg.Options.PinOnly20 = true;
    TPinCodes p(db, server());
    ASSERT_TRUE(p.Load("D1"));
    // The option has no effect on the server database: the reader keeps its ten codes and the rest
    // of the test does not apply.
    if (server()) {
        EXPECT_FALSE(p.TwentyPins());
        EXPECT_EQ(p.Codes.size(), 10);
        return;
    }
    EXPECT_TRUE(p.TwentyPins());
    ASSERT_EQ(p.Zones.size(), 20);
    TQuery q(db.Database1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, "select * from RdrPin20 where tag_name='D1'", true));
    // Codes 10 to 19 are kept in RdrPin20 under their own numbers. The added row must name the
    // free zone in each, or an empty text would be read where "No Acc" is expected.
    for (int i = 10; i < 20; ++i) EXPECT_EQ(q.FieldByName(QString("pin_entryTZ%1").arg(i)).AsString(), "No Acc");
    QStringList codes = p.Codes, zones = p.Zones;
    codes[15] = "555555";
    zones[15] = "Late";
    ASSERT_TRUE(p.Update(codes, zones));
    ASSERT_TRUE(db.RunSQL(q, "select * from RdrPin20 where tag_name='D1'", true));
    EXPECT_EQ(q.FieldByName("pin_entry15").AsString(), "555555");
    // The zones of the extra codes compete for the same ten reader slots as those of the first
    // ten.
    EXPECT_TRUE(slots("D1").contains("Late"));
    // Loading again finds the row: still one.
    ASSERT_TRUE(p.Load("D1"));
    EXPECT_EQ(q.RecordCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PinCodes, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
