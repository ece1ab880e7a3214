// The reader setting dialog's own capability table and its update, which on the server
// database moves a changed automatic zone through the reader's slots and sends nothing.

#include "ReaderFixture.h"

#include "access/LevelSlots.h"
#include "readers/ReaderSetting.h"

namespace {

TEST(ReaderSettingRules, TheDialogsOwnTable)
{
    // previousCarPark is an input, the Car Park state left by the reader shown before; the last
    // field is the state expected afterwards. Some types set it themselves: OV5500 turns it off
    // and PD4000 turns it on. OV8000 and OV4000 leave it alone, which is why OV8000 appears with
    // both starting values.
    struct Case {
        const char *type;
        bool previousCarPark;
        bool pin, pinOffset, autoPin, autoLR, delay, reset, carPark;
    } cases[] = {
        {"OV50x0", true, false, true, false, true, true, false, false},
        {"OV5010", true, false, true, false, true, true, false, false},
        {"OV5500", true, true, false, true, true, true, false, false},
        {"PD4000", false, false, false, false, false, false, true, true},
        {"OV8000", true, true, true, true, true, true, true, true},
        {"OV8000", false, true, true, true, true, true, true, false},
        {"OV4000", true, false, false, true, true, false, false, true},
        {"XX1", false, true, true, true, true, true, true, false},
    };
    for (const Case &c : cases) {
        const TReaderCapability r = ReaderSettingCapabilities(c.type, false, c.previousCarPark);
        EXPECT_EQ(r.PinCodeEntry, c.pin) << c.type;
        EXPECT_EQ(r.PinOffset, c.pinOffset) << c.type;
        EXPECT_EQ(r.AutoPinTZ, c.autoPin) << c.type;
        EXPECT_EQ(r.AutoLRTZ, c.autoLR) << c.type;
        EXPECT_EQ(r.AntiPBDelay, c.delay) << c.type;
        EXPECT_EQ(r.AntiPBResetTime, c.reset) << c.type;
        EXPECT_EQ(r.CarPark, c.carPark) << c.type << " after " << c.previousCarPark;
    }
    // An OV8000 shown after a PD4000 keeps Car Park on.
    const bool afterPD = ReaderSettingCapabilities("PD4000", false, false).CarPark;
    EXPECT_TRUE(ReaderSettingCapabilities("OV8000", false, afterPD).CarPark);
    // The server database applies no rule but Car Park.
    EXPECT_TRUE(ReaderSettingCapabilities("OV50x0CX", true, false).CarPark);
    // The local table denies OV50x0 an automatic PIN zone in the first row above; the server kind
    // allows it for the same type.
    EXPECT_TRUE(ReaderSettingCapabilities("OV50x0", true, false).AutoPinTZ);
}

// Replaces the slot routines by recorders that write each call into Calls, so a test can check
// which routines an update uses and in what order.
class ReaderSetting : public ReaderKindTest {
protected:
    void SetUp() override
    {
        ReaderKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        for (const char *z : {"Office", "Night"}) zone(z);
        // Both automatic zones start as Office, the state that the first case of the test leaves
        // unchanged.
        reader("D1", "OV5500", 1, {{"lr", "Office"}, {"pz", "Office"}});
        SlotRoutines() = TSlotRoutines{};
        SlotRoutines().AddTzToRdr = [this](const QString &r, const QString &z, const QString &) {
            Calls << "add " + r + " " + z;
            return 2;
        };
        SlotRoutines().DelTzfromRdr = [this](const QString &r, const QString &z, const QString &l) {
            Calls << "del " + r + " " + z + " " + l;
            return 2;
        };
        SlotRoutines().GenerateTimer = [this](const QString &r) {
            Calls << "timers " + r;
            return true;
        };
    }
    void TearDown() override
    {
        // The recorders refer to this fixture and its Calls, so they are removed before it is
        // destroyed.
        SlotRoutines() = TSlotRoutines{};
        ReaderKindTest::TearDown();
    }
    QStringList Calls;
};

TEST_P(ReaderSetting, ChangedAutomaticZonesMoveThroughTheSlotsLockReleaseFirst)
{
    // The cases build on one another: the second leaves both zones at Night, so the third changes
    // the PIN zone alone. On the server a changed zone is a delete of the old followed by an add
    // of the new, first for lock release, then for PIN. Local tables regenerate the timers once,
    // even when both zones changed.
    struct Case {
        const char *name;
        const char *lr, *pin;
        QStringList server, local;
    } cases[] = {
        {"no zone changed", "Office", "Office", {}, {}},
        {"both changed", "Night", "Night",
         {"del D1 Office No Acc", "add D1 Night", "del D1 Office No Acc", "add D1 Night"}, {"timers D1"}},
        {"PIN zone back", "Night", "Office", {"del D1 Night No Acc", "add D1 Office"}, {"timers D1"}},
    };
    for (const Case &c : cases) {
        TRdrSetting s(db, server());
        ASSERT_TRUE(s.Open());
        ASSERT_TRUE(s.Locate("D1"));
        // Cleared after opening and locating, so that the list holds the calls of the update
        // alone.
        Calls.clear();
        // The edits start from the record's current values; fields not set below go back as they
        // were.
        TRdrPanel edits = s.Data().Panel();
        edits.AutoLRTZ = c.lr;
        edits.AutoPinTZ = c.pin;
        // The offset is written in each case, so the first one shows that a change outside the
        // zones calls no slot routine.
        edits.PinOffset = "7";
        ASSERT_TRUE(s.Update(edits)) << c.name;
        EXPECT_EQ(Calls, server() ? c.server : c.local) << c.name;
        EXPECT_EQ(column("D1", "Auto_LR_TZ").trimmed(), QString(c.lr)) << c.name;
        EXPECT_EQ(column("D1", "Pin_Offset").trimmed(), "7") << c.name;
        // The update must leave the dialog on the reader that was edited.
        EXPECT_EQ(s.Data().CurrentTag(), "D1");
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReaderSetting, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
