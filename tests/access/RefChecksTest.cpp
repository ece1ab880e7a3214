// The reference checks before a delete: the reason texts of both kinds, the order in which
// uses are found, and a check that cannot read the database refusing the delete.

#include "AccessFixture.h"

#include "access/RefChecks.h"
#include "core/Globals.h"
#include "core/IniSettings.h"

namespace {
// Fills a small access database in which each timer, zone, reader and level has a known set of
// uses, so a test can predict both the answer of a check and the exact name in its reason text.
class RefChecks : public AccessKindTest {
protected:
    void SetUp() override
    {
        AccessKindTest::SetUp();
        // A fatal failure or skip in the base SetUp only returns from that function, so without
        // this test the inserts below would still run.
        if (HasFatalFailure() || IsSkipped()) return;
        for (const char *t : {"T1", "T2", "Idle"}) timer(t);
        zone("Z1", {"T2", "T2", "T2", "T2", "T2", "T2", "T2", "T1"}); // T1 only on holidays
        zone("Z2", {"T2"});
        zone("LevelOnly", {"T2"});
        zone("PointOnly", {"T2"});
        reader("R1", "OV4800", {{"Acc_TZ5", "Z2"}});
        reader("R0", "OV4800", {{"Auto_Pin_TZ", "Z1"}});
        level("L1", "R9", "LevelOnly");
        ASSERT_TRUE(kind->exec("insert into input (Tag_Name, AttachDevice, Arming_TZ) values ('I1', 'R1', 'PointOnly')"));
    }
    // Bound to db when the fixture is constructed, before SetUp adds any rows.
    TRefChecks checks{db};
};
} // namespace

TEST_P(RefChecks, ReasonTextsOfBothKinds)
{
    QString reason;
    EXPECT_TRUE(server() ? checks.SQL_IsTimerInUsed("T1", reason) : checks.IsTimerInUsed("T1", reason));
    EXPECT_EQ(reason, server() ? "(T1 used in Time Zone \"Z1)" : "(\"T1\" used in Time Zone:\"Z1\")");
    // Cleared so that the isEmpty check below shows that a negative answer writes no reason.
    reason.clear();
    EXPECT_FALSE(server() ? checks.SQL_IsTimerInUsed("Idle", reason) : checks.IsTimerInUsed("Idle", reason));
    EXPECT_TRUE(reason.isEmpty());

    EXPECT_TRUE(checks.IsTimeZoneInReaders("Z2", reason));
    EXPECT_EQ(reason, "(Z2 used in R1 )");
    // The reason still holds the R1 text here; the exact comparison that follows proves it is
    // replaced, not appended to.
    EXPECT_TRUE(checks.SQL_IsTimeZoneInReaders("Z1", reason));
    EXPECT_EQ(reason, "(Z1 used in R0 )");
    EXPECT_TRUE(checks.IsTimeZoneInUsed("LevelOnly", reason));
    EXPECT_EQ(reason, "(LevelOnly is used by L1)");
    EXPECT_FALSE(checks.SQL_IsTimeZoneInReaders("LevelOnly", reason));
    // Points and PIN-entry zones are not uses these checks know.
    EXPECT_FALSE(checks.IsTimeZoneInUsed("PointOnly", reason));

    EXPECT_FALSE(checks.IsAcclvlInUsed("L1", reason));
    ASSERT_TRUE(kind->exec("insert into cards (staff_number, card_number, name, access_level, floor_access, pin) "
                           "values ('S1', '000123', 'Ann', 'L1', 'F1', '0000')"));
    EXPECT_TRUE(checks.IsAcclvlInUsed("L1", reason));
    EXPECT_EQ(reason, server() ? "(L1 is used by 000123 Ann )" : "(L1 used by 000123 Ann )");
    EXPECT_TRUE(checks.IsFlrAcclvlInUsed("F1", reason));
    EXPECT_EQ(reason, "(F1 used by 000123 Ann )");
    EXPECT_FALSE(checks.IsFlrAcclvlInUsed("F2", reason));

    // "No Acc" counts as used although no level row was stored for R1. Otherwise reader and zone
    // must match together: L1 pairs R9 with LevelOnly, so R1 with LevelOnly is false.
    EXPECT_TRUE(checks.IsTzInAccLvl("R1", "No Acc"));
    EXPECT_TRUE(checks.IsTzInAccLvl("R9", "LevelOnly"));
    EXPECT_FALSE(checks.IsTzInAccLvl("R1", "LevelOnly"));
}

TEST_P(RefChecks, ACheckThatCannotReadRefusesTheDelete)
{
    ASSERT_TRUE(kind->exec("drop table tzones"));
    QString reason;
    // Idle is in no zone, so true can only come from the failed read.
    EXPECT_TRUE(checks.IsTimerInUsed("Idle", reason));
    EXPECT_TRUE(reason.startsWith("(cannot be checked: ")) << reason.toStdString();
    EXPECT_FALSE(folder.logLines().filter("<IsTmrInUsed>").isEmpty());
    ASSERT_TRUE(kind->exec("drop table acclvl"));
    EXPECT_TRUE(checks.IsTimeZoneInUsed("Nothing", reason));
    EXPECT_TRUE(checks.IsTzInAccLvl("R1", "Z2"));
}

// Runs every test once per database kind; server() picks the expected texts.
INSTANTIATE_TEST_SUITE_P(Kinds, RefChecks, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
