// The reader slot compiler on both database kinds: the timer rebuild, zone placement and
// removal, the slot search's repeat and last-slot rules, the slot counts by type, and a
// failed call leaving the row as it was.

#include "AccessFixture.h"

#include "access/SlotHolds.h"
#include "core/DbTransaction.h"
#include "core/Globals.h"

namespace {

class SlotCompiler : public AccessKindTest {
protected:
    int addTz(const QString &r, const QString &z) { return server() ? c().SQL_AddTzToRdr(r, z) : c().AddTzToRdr(r, z); }
    int delTz(const QString &r, const QString &z, const QString &l = " ")
    {
        return server() ? c().SQL_DelTzfromRdr(r, z, l) : c().DelTzfromRdr(r, z, l);
    }
    bool generate(const QString &r) { return server() ? c().SQL_GenerateTimer(r) : c().GenerateTimer(r); }
    TSlotCompiler &c()
    {
        if (!compiler_) compiler_ = std::make_unique<TSlotCompiler>(db);
        return *compiler_;
    }
    // Zones Z<n> each with one timer of its own T<n> on every day.
    void zonesWithOwnTimers(int count, int from = 0)
    {
        for (int i = from; i < from + count; ++i) {
            timer("T" + QString::number(i));
            zone("Z" + QString::number(i), {"T" + QString::number(i)});
        }
    }
    QString full(const QString &what, const QString &reader) const
    {
        return what + " in " + reader + (server() ? " already full !" : " already full!");
    }

private:
    std::unique_ptr<TSlotCompiler> compiler_;
};

} // namespace

TEST_P(SlotCompiler, RebuildResetsAllSlotsThenAddsTimersInOrderOfFirstUse)
{
    for (const char *t : {"A", "B", "C", "D", "E", "F", "G"}) timer(t);
    zone("Office", {"A", "A", "B", "B", "B", "B", "No Entry", "C"});
    zone("Late", {"C", "D"});
    zone("Pin", {"E", "A"});
    zone("AutoPin", {"F"});
    zone("Lock", {"G", "A"});
    QVariantMap cols{{"Acc_TZ1", "Office"}, {"Acc_TZ4", "Late"}, {"Pin_EntryTZ3", "Pin"}, {"Auto_Pin_TZ", "AutoPin"},
                     {"Auto_LR_TZ", "Lock"}};
    for (int i = 0; i < 24; ++i) cols["Timer" + QString::number(i)] = "Stale";
    // The placement count stops at Timer8 on this type; the reset covers all 24 slots anyway.
    reader("R1", "OV4000", cols);

    ASSERT_TRUE(generate("R1")) << Shown.join('|').toStdString();
    EXPECT_EQ(timersOf("R1"), (QStringList{"A", "B", "C", "D", "E", "F", "G"}));
    const TReaderSlots r = slots("R1");
    for (int i = 7; i < 24; ++i) EXPECT_EQ(r.Timer[i], "No Entry") << i;
    EXPECT_TRUE(Shown.isEmpty());
}

TEST_P(SlotCompiler, ZonePlacementTakesTheFirstFreeOrRepeatedSlot)
{
    zonesWithOwnTimers(11);
    struct Case {
        const char *name;
        const char *type;
        QStringList before; // Acc_TZ0.. (the rest "No Acc")
        const char *zone;
        int result;
        int slot; // where the zone lands; -1: nowhere new
    } cases[] = {
        {"three zones then free", "OV4800", {"Z0", "Z1", "Z2"}, "Z9", 2, 3},
        {"repeat before free", "OV4800", {"Z0", "Z1", "Z1"}, "Z9", 2, 2},
        {"already held", "OV4800", {"Z0", "Z9", "Z1"}, "Z9", 2, -1},
        {"nine zones and the free last slot", "OV4800", {"Z0", "Z1", "Z2", "Z3", "Z4", "Z5", "Z6", "Z7", "Z8"}, "Z9", 2, 9},
        {"eight-slot type full", "OV4500", {"Z0", "Z1", "Z2", "Z3", "Z4", "Z5", "Z6", "Z7"}, "Z9", 0, -1},
        {"eight-slot type takes its last", "OV4000", {"Z0", "Z1", "Z2", "Z3", "Z4", "Z5", "Z6"}, "Z9", 2, 7},
        {"ten zones", "OV4800", {"Z0", "Z1", "Z2", "Z3", "Z4", "Z5", "Z6", "Z7", "Z8", "Z10"}, "Z9", 0, -1},
    };
    int n = 0;
    for (const Case &tc : cases) {
        const QString tag = "R" + QString::number(n++);
        QVariantMap cols;
        for (int i = 0; i < tc.before.size(); ++i) cols["Acc_TZ" + QString::number(i)] = tc.before[i];
        reader(tag, tc.type, cols);
        Shown.clear();
        const QStringList was = zonesOf(tag);
        EXPECT_EQ(addTz(tag, tc.zone), tc.result) << tc.name;
        QStringList expected = was;
        if (tc.slot >= 0) expected[tc.slot] = tc.zone;
        EXPECT_EQ(zonesOf(tag), expected) << tc.name;
        if (tc.result == 2) {
            EXPECT_TRUE(Shown.isEmpty()) << tc.name;
            // The rebuild ran: the timers of the zones now held, in slot order, once each.
            QStringList timers;
            for (const QString &z : expected)
                if (z != "No Acc" && !timers.contains("T" + z.mid(1))) timers << "T" + z.mid(1);
            EXPECT_EQ(timersOf(tag), timers) << tc.name;
        } else {
            EXPECT_EQ(Shown, QStringList{full("Time zone", tag)}) << tc.name;
            EXPECT_TRUE(timersOf(tag).isEmpty()) << tc.name;
        }
    }
}

TEST_P(SlotCompiler, TimerPlacementStopsAtTheTypesLastSlot)
{
    // 24 zones of one timer each: every timer needed fits on a 24-slot type; an OV4000
    // takes nine and fails the rebuild, leaving its row as it was.
    zonesWithOwnTimers(10);
    zonesWithOwnTimers(14, 10);
    QVariantMap cols;
    for (int i = 0; i < 10; ++i) cols["Acc_TZ" + QString::number(i)] = "Z" + QString::number(i);
    for (int i = 0; i < 10; ++i) cols["Pin_EntryTZ" + QString::number(i)] = "Z" + QString::number(10 + i);
    cols["Auto_Pin_TZ"] = "Z20";
    cols["Auto_LR_TZ"] = "Z21";
    reader("Big", "OV4800", cols);
    ASSERT_TRUE(generate("Big")) << Shown.join('|').toStdString();
    QStringList all;
    for (int i = 0; i < 22; ++i) all << "T" + QString::number(i);
    EXPECT_EQ(timersOf("Big"), all);

    cols.clear();
    for (int i = 0; i < 10; ++i) cols["Pin_EntryTZ" + QString::number(i)] = "Z" + QString::number(i);
    cols["Timer0"] = "Kept";
    reader("Small", "OV4000", cols);
    Shown.clear();
    EXPECT_FALSE(generate("Small"));
    EXPECT_EQ(Shown, QStringList{"Fail to add timer to reader!!"});
    EXPECT_EQ(timersOf("Small"), QStringList{"Kept"});

    // All 24 slots used: the last timer slot is taken when it holds the free word.
    cols.clear();
    for (int i = 0; i < 10; ++i) cols["Acc_TZ" + QString::number(i)] = "Z" + QString::number(i);
    for (int i = 0; i < 10; ++i) cols["Pin_EntryTZ" + QString::number(i)] = "Z" + QString::number(10 + i);
    cols["Auto_Pin_TZ"] = "Z20";
    cols["Auto_LR_TZ"] = "Z21";
    zone("Two", {"T22", "T23", "T20"});
    cols["Acc_TZ9"] = "Two";
    cols["Auto_Pin_TZ"] = "Z9";
    reader("Full", "OV4800", cols);
    Shown.clear();
    ASSERT_TRUE(generate("Full")) << Shown.join('|').toStdString();
    EXPECT_EQ(timersOf("Full").size(), 24);
    EXPECT_EQ(slots("Full").Timer[23], "T21");
}

TEST_P(SlotCompiler, AFailedRebuildLeavesTheRowAsItWas)
{
    zonesWithOwnTimers(2);
    reader("R1", "OV4800", {{"Acc_TZ0", "Z0"}, {"Timer0", "T0"}, {"Auto_LR_TZ", "Gone"}});
    EXPECT_EQ(addTz("R1", "Z1"), 0);
    EXPECT_EQ(Shown, (QStringList{server() ? "Cannot find Time Zone !" : "Cannot find Time Zone!!", full("Timer", "R1")}));
    EXPECT_EQ(zonesOf("R1")[1], "No Acc");
    EXPECT_EQ(timersOf("R1"), QStringList{"T0"});

    // A zone slot naming a zone that is gone.
    reader("R2", "OV4800", {{"Acc_TZ3", "Gone"}, {"Timer0", "T0"}});
    Shown.clear();
    EXPECT_FALSE(generate("R2"));
    EXPECT_EQ(Shown, QStringList{"Cannot find Time Zone: Gone"});
    EXPECT_EQ(timersOf("R2"), QStringList{"T0"});

    // No reader of that tag: nothing happens, and the caller hears it failed.
    EXPECT_EQ(addTz("Nobody", "Z0"), 0);
    EXPECT_FALSE(generate("Nobody"));
}

TEST_P(SlotCompiler, ZoneRemovalKeepsAZoneStillNeededAtTheReader)
{
    zonesWithOwnTimers(2);
    struct Case {
        const char *name;
        const char *type;
        const char *zone;
        QVariantMap cols;
        std::function<void(const QString &)> more;
        int result;
    } cases[] = {
        {"No Acc", "OV4800", "No Acc", {}, nullptr, 3},
        {"Free Acc", "OV4800", "Free Acc", {{"Acc_TZ1", "Free Acc"}}, nullptr, 3},
        {"PIN entry on OV5500", "OV5500", "Z0", {{"Pin_EntryTZ4", "Z0"}}, nullptr, 3},
        {"PIN entry on OV5806", "OV5806", "Z0", {{"Pin_EntryTZ4", "Z0"}}, nullptr, 3},
        {"PIN entry on OV4861", "OV4861", "Z0", {{"Pin_EntryTZ4", "Z0"}}, nullptr, 3},
        {"PIN entry on OV4000 not consulted", "OV4000", "Z0", {{"Pin_EntryTZ4", "Z0"}}, nullptr, 2},
        {"another level", "OV4800", "Z0", {}, [this](const QString &r) { level("L2", r, "Z0"); }, 3},
        {"own level only", "OV4800", "Z0", {}, [this](const QString &r) { level("L1", r, "Z0"); }, 2},
        {"output zone", "OV4800", "Z0", {},
         [this](const QString &r) {
             ASSERT_TRUE(kind->exec("insert into output (Tag_Name, AttachDevice, Auto_Activation_TZ) values ('O1', :r, 'Z0')", {{"r", r}}));
         },
         3},
        {"input zone", "OV4800", "Z0", {},
         [this](const QString &r) {
             ASSERT_TRUE(kind->exec("insert into input (Tag_Name, AttachDevice, Arming_TZ) values ('I1', :r, 'Z0')", {{"r", r}}));
         },
         3},
        {"not on the reader", "OV4800", "Z5", {}, nullptr, 0},
    };
    int n = 0;
    for (const Case &tc : cases) {
        const QString tag = "R" + QString::number(n++);
        QVariantMap cols{{"Acc_TZ0", "Z0"}, {"Acc_TZ1", "Z1"}, {"Timer0", "T0"}, {"Timer1", "T1"}};
        for (auto it = tc.cols.begin(); it != tc.cols.end(); ++it) cols[it.key()] = it.value();
        reader(tag, tc.type, cols);
        if (tc.more) tc.more(tag);
        const QStringList zones = zonesOf(tag);
        const QStringList timers = timersOf(tag);
        EXPECT_EQ(delTz(tag, tc.zone, "L1"), tc.result) << tc.name;
        if (tc.result == 2) {
            EXPECT_EQ(zonesOf(tag)[0], "No Acc") << tc.name;
            // The freed slot's timer keeps its place while the slot's cards may still name it.
            EXPECT_EQ(timersOf(tag), timers) << tc.name;
            // Once no card can carry the slot, a rebuild gives up the timers no zone needs; the
            // PIN-entry zone of the OV4000 still needs its timer after the slot is freed.
            CardsFollowedAt(db, tag, "L1");
            ASSERT_TRUE(generate(tag)) << tc.name;
            const QStringList after = tc.cols.contains("Pin_EntryTZ4") ? QStringList{"T1", "T0"} : QStringList{"T1"};
            EXPECT_EQ(timersOf(tag), after) << tc.name;
        } else {
            EXPECT_EQ(zonesOf(tag), zones) << tc.name;
            EXPECT_EQ(timersOf(tag), timers) << tc.name;
        }
        kind->exec("delete from output");
        kind->exec("delete from input");
        kind->exec("delete from acclvl");
    }
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
}

// A slot freed for a level is not given to another zone while cards at the reader may still
// carry it: before the level's cards were sent, and after that while the card queue still
// has jobs for the reader. The level itself may take it back.
TEST_P(SlotCompiler, AFreedSlotIsHeldUntilNoCardCanCarryIt)
{
    zonesWithOwnTimers(9);
    bool jobsWait = false;
    CardJobsWaitHook() = [&jobsWait](const QString &) { return jobsWait; };
    struct Case {
        const char *name;
        const char *freedFor;  // the level Z0's slot is freed for
        bool followed;         // its cards were sent or queued
        bool waiting;          // the queue has jobs for the reader
        const char *placedFor; // the level Z8 is placed for
        int slot;              // where Z8 lands; -1 refused
    } cases[] = {
        {"cards not yet sent", "L1", false, false, "L2", 2},
        {"its own level takes it back", "L1", false, false, "L1", 0},
        {"cards sent, queue jobs wait", "L1", true, true, "L2", 2},
        {"cards sent, queue empty", "L1", true, false, "L2", 0},
        {"freed for no level, queue jobs wait", " ", false, true, "L2", 2},
        {"freed for no level, queue empty", " ", false, false, "", 0},
    };
    int n = 0;
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString tag = "R" + QString::number(n++);
        reader(tag, "OV4800", {{"Acc_TZ0", "Z0"}, {"Acc_TZ1", "Z1"}});
        ASSERT_EQ(delTz(tag, "Z0", tc.freedFor), 2);
        if (tc.followed) CardsFollowedAt(db, tag, tc.freedFor);
        jobsWait = tc.waiting;
        EXPECT_EQ(server() ? c().SQL_AddTzToRdr(tag, "Z8", tc.placedFor) : c().AddTzToRdr(tag, "Z8", tc.placedFor), 2);
        EXPECT_EQ(zonesOf(tag).indexOf("Z8"), tc.slot);
    }
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();

    // With every other slot taken, the held one is refused with its reason, and nothing is
    // written; once the cards have left, it is given out.
    reader("RF", "OV4500", {{"Acc_TZ0", "Z0"}, {"Acc_TZ1", "Z1"}, {"Acc_TZ2", "Z2"}, {"Acc_TZ3", "Z3"}, {"Acc_TZ4", "Z4"},
                            {"Acc_TZ5", "Z5"}, {"Acc_TZ6", "Z6"}, {"Acc_TZ7", "Z7"}});
    ASSERT_EQ(delTz("RF", "Z3", "L1"), 2);
    const QStringList before = zonesOf("RF");
    EXPECT_EQ(addTz("RF", "Z8"), 0);
    EXPECT_EQ(Shown, QStringList{HeldSlotsText("RF")});
    EXPECT_EQ(zonesOf("RF"), before);
    CardsFollowedAt(db, "RF", "L1");
    jobsWait = false;
    EXPECT_EQ(addTz("RF", "Z8"), 2);
    EXPECT_EQ(zonesOf("RF").indexOf("Z8"), 3);
    CardJobsWaitHook() = nullptr;
}

TEST_P(SlotCompiler, AFailedCheckKeepsTheZone)
{
    zonesWithOwnTimers(1);
    reader("R1", "OV4800", {{"Acc_TZ0", "Z0"}, {"Timer0", "T0"}});
    ASSERT_TRUE(kind->exec("drop table output"));
    EXPECT_EQ(delTz("R1", "Z0"), 0);
    EXPECT_EQ(zonesOf("R1")[0], "Z0");
    EXPECT_FALSE(folder.logLines().filter(server() ? "<SQLDelTzFromRdr>" : "<DelTzFromRdr>").isEmpty());
}

TEST_P(SlotCompiler, TimerPlacementRepeatsAndChecks)
{
    timer("T9");
    zone("Z9", {"T9"});
    reader("R1", "OV4800", {{"Timer0", "A"}, {"Timer1", "B"}, {"Timer2", "B"}, {"Timer3", "C"}});
    const bool sql = server();
    EXPECT_TRUE(sql ? c().SQL_IsTimerinRdr("No Entry", "R1") : c().IsTimerinRdr("No Entry", "R1"));
    EXPECT_FALSE(sql ? c().SQL_IsTimerinRdr("T9", "R1") : c().IsTimerinRdr("T9", "R1"));
    EXPECT_TRUE(sql ? c().SQL_AddTmrToRdr("T9", "R1") : c().AddTmrToRdr("T9", "R1"));
    // The repeat pair B, B: the local kind writes the later slot, the SQL kind the earlier one.
    EXPECT_EQ(timersOf("R1"), (sql ? QStringList{"A", "T9", "B", "C"} : QStringList{"A", "B", "T9", "C"}));
    EXPECT_TRUE(sql ? c().SQL_IsTimerinRdr("T9", "R1") : c().IsTimerinRdr("T9", "R1"));

    reader("R2", "OV4800", {{"Timer0", "A"}});
    EXPECT_TRUE(sql ? c().SQL_CheckNAddTzTmrToRdr("Holiday_Timer", "Z9", "R2") : c().CheckNAddTzTmrToRdr("Holiday_Timer", "Z9", "R2"));
    EXPECT_EQ(timersOf("R2"), (QStringList{"A", "T9"}));
    EXPECT_FALSE(sql ? c().SQL_IsTzinRdr("R2", "Z9") : c().IsTzinRdr("R2", "Z9"));
    reader("R3", "OV4000", {{"Acc_TZ8", "Z9"}});
    // An eight-slot type holds no zone in its ninth slot.
    EXPECT_FALSE(sql ? c().SQL_IsTzinRdr("R3", "Z9") : c().IsTzinRdr("R3", "Z9"));
}

TEST_P(SlotCompiler, AlrVerifyAddsMissingTimersOnly)
{
    timer("T1");
    timer("T2");
    zone("Lock", {"T1", "T2"});
    reader("A1", "OV4800", {{"Auto_LR_TZ", "Lock"}, {"Timer0", "X"}, {"Timer1", "T2"}});
    reader("B1", "OV4800", {{"Auto_LR_TZ", "Gone"}});
    QVariantMap full{{"Auto_LR_TZ", "Lock"}};
    for (int i = 0; i < 24; ++i) full["Timer" + QString::number(i)] = "F" + QString::number(i);
    reader("C1", "OV4800", full);
    QStringList memo;
    c().MemoLine = [&](const QString &l) { memo << l; };
    c().VerifyButtonClick();
    // One line for each day whose timer does not fit.
    QStringList expected{"A1 Verified.", "Time Zone [Gone] not found.", "B1 Verified.", "Failed to add timer 'T1' to controller: C1"};
    for (int day = 1; day < 8; ++day) expected << "Failed to add timer 'T2' to controller: C1";
    expected << "C1 Verified.";
    EXPECT_EQ(memo, expected);
    EXPECT_EQ(timersOf("A1"), (QStringList{"X", "T2", "T1"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SlotCompiler, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST(SlotSearch, RepeatAndLastSlotRules)
{
    struct Case {
        QStringList slots;
        bool prefix;
        TRepeatSlot repeat;
        int found;
    } cases[] = {
        {{"A", "B", "C", "No Acc", "No Acc"}, false, TRepeatSlot::Later, 3},
        {{"X", "Y", "Y", "No Acc"}, false, TRepeatSlot::Later, 2},
        {{"X", "Y", "Y", "No Acc"}, false, TRepeatSlot::Earlier, 1},
        {{"A", "B", "C", "No Acc"}, false, TRepeatSlot::Later, 3},
        {{"A", "B", "C", "D"}, false, TRepeatSlot::Later, -1},
        {{"A", "B", "C", "C"}, false, TRepeatSlot::Later, 3},
        {{"A", "No Accx", "C", "D"}, false, TRepeatSlot::Later, -1},
        {{"A", "No Accx", "C", "D"}, true, TRepeatSlot::Later, 1},
        {{"A", "", "C", "D"}, false, TRepeatSlot::Later, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindFreeSlot(c.slots.constData(), int(c.slots.size()), "No Acc", c.prefix, c.repeat), c.found) << c.slots.join(',').toStdString();
}

TEST_P(SlotCompiler, ACallerMayHoldSeveralCallsInOneTransaction)
{
    zonesWithOwnTimers(2);
    reader("R1", "OV4800");
    {
        TDbTransaction outer(db);
        EXPECT_EQ(addTz("R1", "Z0"), 2);
        EXPECT_EQ(addTz("R1", "Z1"), 2);
        EXPECT_EQ(timersOf("R1"), (QStringList{"T0", "T1"}));
        // Not committed: both calls go back with it.
    }
    EXPECT_TRUE(timersOf("R1").isEmpty());
    {
        TDbTransaction outer(db);
        EXPECT_EQ(addTz("R1", "Z1"), 2);
        outer.Commit();
    }
    EXPECT_EQ(zonesOf("R1")[0], "Z1");
}
