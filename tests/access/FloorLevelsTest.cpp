// Floor zones and floor access levels on both database kinds: zone numbers and their
// limit, the built-in zones, zones in use, the per-controller numbers of Rdr_FZon, and
// the close that sends the floor zones.

#include "LevelFixture.h"

#include "access/CardSteps.h"
#include "access/FloorLevels.h"
#include "access/FloorZones.h"

namespace {

// The zone tests work on TFloorZones directly, while the level tests further down go through
// TFloorLevels, which writes the facclvl rows and queues in PendingReaders and PendingCardChanges
// what Close later sends to the lifts. This fixture adds nothing to its base; it only gives the
// zone tests a suite name, so that they can be instantiated for both database kinds.
class FloorZones : public LevelKindTest {};

TEST_P(FloorZones, NewZonesTakeTheLowestFreeNumberUpToTheLimit)
{
    TFloorZones zones(db, server());
    for (const auto &[name, no] : {std::pair{"Z3", "03"}, std::pair{"Z4", "04"}, std::pair{"Z5", "05"}}) floorZone(name, no);
    TFloorZone z;
    ASSERT_TRUE(zones.Propose(z));
    // The two built-in zones hold 01 and 02 and the loop above took 03 to 05, so 06 is the lowest
    // free number.
    EXPECT_EQ(z.FzNo, "06");
    EXPECT_EQ(z.Name, "Fzone6");
    exec("delete from flrzone where tag_name='Z4'");
    ASSERT_TRUE(zones.Propose(z));
    EXPECT_EQ(z.FzNo, "04");
    // Number and name are chosen separately: the gap at 04 is reused, while the name matches the
    // count of zones plus one. Four zones are left after the delete, hence Fzone5, which also
    // avoids the name Fzone4 next to number 04.
    EXPECT_EQ(z.Name, "Fzone5");
    for (const QString &r : z.Ranges) EXPECT_EQ(r, "00");
    ASSERT_TRUE(zones.Update(z, true));
    EXPECT_EQ(column("select FzNo from flrzone where tag_name='Fzone5'"), QStringList({"04"}));

    // Fill 03 to 64: 64 zones in all.
    for (int n = 3; n <= 64; ++n)
        if (count("select * from flrzone where FzNo=:n", {{"n", TFloorZones::FloorZoneNo(n)}}) == 0)
            floorZone(QString("F%1").arg(n), TFloorZones::FloorZoneNo(n));
    // With LocalFZOn off both kinds stop at 64 zones. With it on, the server database goes on to
    // 65 and the local tables still refuse, which is why the expected result of the second case is
    // server() itself.
    struct Case {
        bool local;
        bool proposed;
        const char *no;
    } cases[] = {{false, false, ""}, {true, server(), "65"}};
    for (const Case &c : cases) {
        LocalFZOn = c.local;
        // The refusal is compared with the whole list, so a box left over from the previous case
        // would fail it.
        Shown.clear();
        TFloorZone next;
        EXPECT_EQ(zones.Propose(next), c.proposed) << c.local;
        if (c.proposed) EXPECT_EQ(next.FzNo, QString(c.no));
        else EXPECT_EQ(Shown, QStringList({"Maximum 64 Floor Zones Only."}));
    }
}

TEST_P(FloorZones, BuiltInZonesAreLockedAndZonesInUseStay)
{
    TFloorZones zones(db, server());
    EXPECT_TRUE(TFloorZones::Protect2Fz("01"));
    EXPECT_TRUE(TFloorZones::Protect2Fz("02"));
    EXPECT_FALSE(TFloorZones::Protect2Fz("03"));
    TFloorZone builtIn;
    ASSERT_TRUE(zones.Find("Free Acc", builtIn));
    // The change is made only in this copy; the stored To1 is read back below to prove that the
    // refused update wrote nothing.
    builtIn.Ranges[1] = "09";
    EXPECT_FALSE(zones.Update(builtIn, false));
    EXPECT_FALSE(zones.Delete("Free Acc"));
    EXPECT_EQ(column("select To1 from flrzone where tag_name='Free Acc'"), QStringList({"00"}));

    floorZone("Lobby", "03");
    // This row is what puts the zone in use. It is written straight into the table, so no
    // TFloorLevels object is needed here.
    exec("insert into facclvl (Facc_Tag, Reader_Tag, Flr_Zone, FzNo) values ('F1', 'L1', 'Lobby', '03')");
    EXPECT_FALSE(zones.Delete("Lobby"));
    // Shown has not been cleared since the test began, so a single entry also proves that the
    // refusals for the built-in zone show no box, and that a zone in use is refused before the
    // delete question is asked.
    EXPECT_EQ(Shown, QStringList({server() ? "Lobby is used by F1" : "Lobby Used By F1"}));
    exec("delete from facclvl");
    Shown.clear();
    ASSERT_TRUE(zones.Delete("Lobby"));
    EXPECT_EQ(Shown, QStringList({server() ? "Delete Lobby ?" : "Delete Record ?"}));
    EXPECT_EQ(count("select * from flrzone where tag_name='Lobby'"), 0);

    // A new zone under an existing name stores nothing.
    floorZone("Lobby", "03");
    Shown.clear();
    TFloorZone again;
    // The proposal brings a free number, since Lobby holds 03, so the name is the only thing that
    // can clash.
    ASSERT_TRUE(zones.Propose(again));
    again.Name = "Lobby";
    EXPECT_FALSE(zones.Update(again, true));
    EXPECT_EQ(Shown, QStringList({"Lobby Already Defined."}));
    EXPECT_EQ(count("select * from flrzone where tag_name='Lobby'"), 1);
}

// Fixture for the levels: two lift controllers, one door controller, three zones and two empty
// levels, F1 and F2. Its tests add the facclvl rows they need themselves.
class FloorLevels : public LevelKindTest {
protected:
    void SetUp() override
    {
        LevelKindTest::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function, so it has
        // to be checked here before the database is used.
        if (HasFatalFailure() || IsSkipped()) return;
        for (const char *r : {"L1", "L2"}) reader(r, "OV50x0L");
        // D1 is a door controller among the lifts: Readers() must leave it out.
        reader("D1", "OV5500");
        // Only the local tables get a faccrdr list naming the lifts; on the server database
        // Readers() has to give the same two without it.
        if (!server()) {
            exec("create table faccrdr (Tag_name varchar(12) not null)");
            exec("insert into faccrdr (Tag_name) values ('L1')");
            exec("insert into faccrdr (Tag_name) values ('L2')");
        }
        for (const auto &[name, no] : {std::pair{"Lobby", "03"}, std::pair{"Top", "04"}, std::pair{"Mid", "05"}}) floorZone(name, no);
        for (const char *l : {"F1", "F2"}) exec("insert into faccmain (tag_name) values (:l)", {{"l", l}});
    }
    // Stores one row the way each kind does it: Add on the server database, Save on the local
    // tables. Tests that run on both kinds go through this helper.
    bool add(TFloorLevels &f, const QString &l, const QString &r, const QString &z)
    {
        return server() ? f.Add(l, r, z) : f.Save(l, r, z);
    }
    // The zone numbers held by one controller, as "03:Lobby", sorted by number so that the
    // expected lists do not depend on the order of insertion.
    QStringList numbers(const QString &ctrl)
    {
        return column("select FZ_No || ':' || FZ_Tag from Rdr_FZon where Ctrl_Tag=:c order by FZ_No", {{"c", ctrl}});
    }
};

TEST_P(FloorLevels, TheLiftControllersAndNamesOfEachKind)
{
    TFloorLevels f(db, server());
    EXPECT_EQ(f.Readers(), QStringList({"L1", "L2"}));
    EXPECT_EQ(f.NewAccName(), server() ? "Acclvl1" : "FAcclvl0");
}

TEST_P(FloorLevels, ARowCarriesItsZonesNumberAndAMissingZoneIsRefused)
{
    TFloorLevels f(db, server());
    ASSERT_TRUE(add(f, "F1", "L1", "Top"));
    EXPECT_EQ(column("select FzNo from facclvl where Facc_Tag='F1'"), QStringList({"04"}));
    EXPECT_FALSE(add(f, "F1", "L2", "Nowhere"));
    EXPECT_EQ(Shown, QStringList({"Floor Zone Nowhere not found!!"}));
    // The refused row for L2 leaves no trace: neither a row without a number nor an entry for L2
    // in the queue.
    EXPECT_EQ(count("select * from facclvl"), 1);
    EXPECT_EQ(count("select * from facclvl where FzNo is null or FzNo=''"), 0);
    EXPECT_EQ(f.PendingReaders, QStringList({"L1"}));
    if (server()) {
        Shown.clear();
        // The level already has Top in L1. Add asks and then replaces the zone, so the one row
        // changes from 04 to 05 and no second row appears.
        ASSERT_TRUE(f.Add("F1", "L1", "Mid"));
        EXPECT_EQ(Shown, QStringList({"Replace floor zone [Top] with Mid in controller L1 ?"}));
        EXPECT_EQ(column("select FzNo from facclvl where Facc_Tag='F1'"), QStringList({"05"}));
    }
}

TEST_P(FloorLevels, RemoveAndDeleteQueueWhatTheyShould)
{
    // Both rows are inserted by SQL, so the queues start empty and hold only what Remove and
    // Delete put there.
    exec("insert into facclvl (Facc_Tag, Reader_Tag, Flr_Zone, FzNo) values ('F1', 'L1', 'Lobby', '03')");
    exec("insert into facclvl (Facc_Tag, Reader_Tag, Flr_Zone, FzNo) values ('F2', 'L2', 'Lobby', '03')");
    TFloorLevels f(db, server());
    ASSERT_TRUE(f.Remove("F1", "L1", "Lobby"));
    EXPECT_EQ(Shown, QStringList({"Delete this reader from the accessibility?"}));
    EXPECT_EQ(f.PendingReaders, QStringList({"L1"}));
    // UsedLevels makes F2 count as held by a card, and the delete is refused; once it is cleared
    // the same call goes through.
    UsedLevels = {"F2"};
    Shown.clear();
    EXPECT_FALSE(f.Delete("F2"));
    EXPECT_EQ(Shown, QStringList({"Floor Access Level in used (F2 used by 000001 Ann )"}));
    UsedLevels.clear();
    ASSERT_TRUE(f.Delete("F2"));
    EXPECT_EQ(count("select * from facclvl"), 0);
    EXPECT_EQ(count("select * from faccmain where tag_name='F2'"), 0);
    // The lift of a deleted level gets its zones again: the level's zone may be held there
    // by no level any more.
    EXPECT_EQ(f.PendingReaders, QStringList({"L1", "L2"}));
    EXPECT_TRUE(f.PendingCardChanges.contains(TFloorLevels::TCardPair{"F2", "L2", TFloorLevels::CardChange::Lost}));

    // Both lifts take the floor zones ("FZ") and never answer.
    TSimulatedControllers line(db);
    // The helper's own fatal assertions would only leave the helper, so the macro is needed to end
    // the test when the line can't be opened.
    ASSERT_NO_FATAL_FAILURE(openLine(line));
    onLine(line, "L1", 3).Faults.silent = true;
    onLine(line, "L2", 4).Faults.silent = true;
    f.Commands = &line.Commands;
    Shown.clear();
    // Close returns true although neither lift answers. The failures show only in the boxes: one
    // for each lift, then the summary naming both.
    ASSERT_TRUE(f.Close());
    for (int unit : {3, 4}) EXPECT_EQ(line.Received(unit), QList<QByteArray>{"FZ"}) << unit;
    EXPECT_EQ(Shown, QStringList({"Floor Accessibility Changed, Send to Readers ?", NoAnswerBox("L1"), NoAnswerBox("L2"),
                                  "Fail to Send : L1,L2"}));
}

// The operator answers No to sending: the lifts where a level lost its zone still get their
// tables and the level's cards there; a lift where a level was only added gets nothing.
TEST_P(FloorLevels, NoToSendingStillSendsWhatTookAccessAway)
{
    TFloorLevels f(db, server());
    TSimulatedControllers line(db);
    ASSERT_NO_FATAL_FAILURE(openLine(line));
    onLine(line, "L1", 3);
    onLine(line, "L2", 4);
    f.Commands = &line.Commands;
    QStringList cards;
    // Ann's card holds F1, the level both queued changes are about, so it is the card expected to
    // be sent again.
    exec("insert into cards (staff_number, card_number, name, floor_access) values ('S1', '000011', 'Ann', 'F1')");
    // The sender is global and this replacement writes to the local list cards, so it is set back
    // to null before the list goes out of scope.
    CardSteps().DeleteSendOneCard = [&](bool install, const QString &card, const QString &reader, TCommandReport) {
        cards << QString(install ? "install " : "remove ") + card + " " + reader;
        return true;
    };
    IniCfg.Cards.AccLvlUpdateCard = true;
    f.PendingReaders = {"L1", "L2"};
    // L1 only gained a zone and L2 lost one. The two entries differ in nothing else that matters
    // here, so the frames below show what the answer No holds back.
    f.PendingCardChanges = {{"F1", "L1", TFloorLevels::CardChange::Added}, {"F1", "L2", TFloorLevels::CardChange::Lost}};
    EXPECT_TRUE(f.HasRevocations());
    Answers = {1};
    EXPECT_FALSE(f.Close());
    EXPECT_TRUE(line.Received(3).isEmpty());
    EXPECT_EQ(line.Received(4), QList<QByteArray>{"FZ"});
    // The card is installed again rather than removed: the level still exists and only its zone at
    // L2 is gone.
    EXPECT_EQ(cards, QStringList{"install 000011 L2"});
    // The Added entry for L1 is dropped too, although nothing was sent for it.
    EXPECT_TRUE(f.PendingCardChanges.isEmpty());
    EXPECT_FALSE(f.HasRevocations());
    CardSteps().DeleteSendOneCard = nullptr;
}

// Zones numbered by each controller, recorded in Rdr_FZon. The suite runs on the server database
// only, so its tests call Add directly and pass true for the server kind.
class LocalFloorZones : public FloorLevels {
protected:
    void SetUp() override
    {
        FloorLevels::SetUp();
        LocalFZOn = true;
    }
};

TEST_P(LocalFloorZones, EachControllerNumbersItsZonesFrom03AndReusesFreedNumbers)
{
    TFloorLevels f(db, true);
    ASSERT_TRUE(f.Add("F1", "L1", "Lobby"));
    ASSERT_TRUE(f.Add("F2", "L1", "Top"));
    EXPECT_EQ(numbers("L1"), QStringList({"03:Lobby", "04:Top"}));
    EXPECT_EQ(column("select FzNo from facclvl order by Facc_Tag"), QStringList({"03", "04"}));
    // Another controller numbers on its own.
    ASSERT_TRUE(f.Add("F1", "L2", "Top"));
    // Top is 04 in flrzone and in L1 but 03 here, because L2 has no other zone yet.
    EXPECT_EQ(numbers("L2"), QStringList({"03:Top"}));

    ASSERT_TRUE(f.Remove("F1", "L1", "Lobby"));
    EXPECT_EQ(numbers("L1"), QStringList({"04:Top"}));
    ASSERT_TRUE(f.Add("F1", "L1", "Mid"));
    // Removing Lobby freed 03 in L1, so Mid takes it, although its number in flrzone is 05.
    EXPECT_EQ(numbers("L1"), QStringList({"03:Mid", "04:Top"}));
    // L1 was changed four times and is queued once, in the place of its first change.
    EXPECT_EQ(f.PendingReaders, QStringList({"L1", "L2"}));
}

TEST_P(LocalFloorZones, ANumberSharedByTwoLevelsLivesUntilBothAreGone)
{
    TFloorLevels f(db, true);
    ASSERT_TRUE(f.Add("F1", "L1", "Lobby"));
    ASSERT_TRUE(f.Add("F2", "L1", "Lobby"));
    EXPECT_EQ(numbers("L1"), QStringList({"03:Lobby"}));
    // Replacing the zone of one level keeps the number the other still uses.
    ASSERT_TRUE(f.Add("F1", "L1", "Top"));
    EXPECT_EQ(numbers("L1"), QStringList({"03:Lobby", "04:Top"}));
    // F2 was the last level using Lobby in L1, so deleting the level also frees number 03.
    ASSERT_TRUE(f.Delete("F2"));
    EXPECT_EQ(numbers("L1"), QStringList({"04:Top"}));
    ASSERT_TRUE(f.Remove("F1", "L1", "Top"));
    EXPECT_TRUE(numbers("L1").isEmpty());
}

TEST_P(LocalFloorZones, AControllerWithAllNumbersTakenRefusesANewZone)
{
    // Numbers 03 to 64 are 62 rows, every number a controller can give out. The count is checked
    // again below to show that the refusal added none.
    for (int n = 3; n <= 64; ++n)
        exec("insert into Rdr_FZon (Ctrl_Tag, FZ_No, FZ_Tag) values ('L1', :n, :z)",
             {{"n", TFloorZones::FloorZoneNo(n)}, {"z", QString("Z%1").arg(n)}});
    TFloorLevels f(db, true);
    EXPECT_FALSE(f.Add("F1", "L1", "Lobby"));
    EXPECT_EQ(Shown, QStringList({"Error Setting Floor Zone!"}));
    EXPECT_EQ(count("select * from facclvl"), 0);
    EXPECT_EQ(count("select * from Rdr_FZon"), 62);
    EXPECT_TRUE(f.PendingReaders.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, FloorZones, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
INSTANTIATE_TEST_SUITE_P(Kinds, FloorLevels, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
INSTANTIATE_TEST_SUITE_P(Kinds, LocalFloorZones, ::testing::Values(DbKind::Server), KindName);

} // namespace
