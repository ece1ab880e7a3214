// The SQL editor's side panel and grid colours: area by last code, "Not Found", the
// transaction text, the photo, the always-active mark, the second card and its owner.

#include "CardFixture.h"
#include "cards/SqlCardCompanions.h"
#include "core/DBIniSettings.h"
#include "core/IniSettings.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>

namespace {

// Checks the row colour function without a database, then SqlUpdateArea on both database kinds
// with one seeded reader, R1 at Gate1, and one holder, S1. A call passes staff number, location,
// last code, photo name and a flag, and hands back a panel value for the checks. Rows and global
// settings are added between calls, so later expectations in a test rest on the steps before them.
TEST(SqlGridColour, ExpiredNoAccessOrPlain)
{
    // Today is passed as 20240616, and a card that expires on that day already counts as expired.
    // Expiry wins over the level: 20240615 with No Acc gives Expired. An empty or blank expiry
    // does not expire, and the level matches in either letter case.
    const struct {
        const char *expiry, *level;
        TSqlRowColour colour;
    } cases[] = {{"20240616", "Staff", TSqlRowColour::Expired},  {"20240615", "No Acc", TSqlRowColour::Expired},
                 {"20240617", "Staff", TSqlRowColour::Normal},   {"", "NO ACC", TSqlRowColour::NoAccess},
                 {"20240617", "no acc", TSqlRowColour::NoAccess}, {"   ", "Staff", TSqlRowColour::Normal}};
    for (const auto &c : cases) EXPECT_EQ(SqlGridRowColour(c.expiry, c.level, "20240616"), c.colour) << c.expiry << " " << c.level;
}

class SqlCompanions : public CardKindTest {
protected:
    void SetUp() override
    {
        CardKindTest::SetUp();
        exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Acc_TZ0, Spare3, Location, InArea, OutArea) "
             "values ('R1', 'OV5500', '1', 1, 'Day', '', 'Gate1', 'Lobby', 'Street')");
        holder("S1", "000101", "Ann");
    }
};
INSTANTIATE_TEST_SUITE_P(Kinds, SqlCompanions, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST_P(SqlCompanions, AreaFollowsTheLastCodeAndAMissingReaderReadsNotFound)
{
    // Code 0 picks the reader's InArea and 1 its OutArea. An unknown location still sets the area,
    // to Not Found, while a blank one leaves it unset, so AreaSet tells the two apart. The
    // location with quotes would match R1 if it were pasted into the statement.
    const struct {
        const char *location, *code, *area;
        bool set;
    } cases[] = {{"Gate1", "0", "Lobby", true}, {"Gate1", "1", "Street", true}, {"Gate9", "0", "Not Found", true},
                 {"Gate1' or '1'='1", "0", "Not Found", true}, {"  ", "0", "", false}};
    for (const auto &c : cases) {
        const TSqlAreaPanel p = SqlUpdateArea(db, {"S1", c.location, c.code, "", false});
        EXPECT_EQ(p.Area, c.area) << c.location;
        EXPECT_EQ(p.AreaSet, c.set) << c.location;
    }
    EXPECT_FALSE(SqlUpdateArea(db, {"S1", "Gate1", "0", "", false}).Transaction.isEmpty());
}

TEST_P(SqlCompanions, PhotoMarkAndSecondCard)
{
    PhotoDir = ExeDir + "pics/";
    QDir().mkpath(PhotoDir);
    QFile f(PhotoDir + "a.jpg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    EXPECT_EQ(SqlUpdateArea(db, {"S1", "", "", "a.jpg", false}).PhotoFile, PhotoDir + "a.jpg");
    EXPECT_EQ(SqlUpdateArea(db, {"S1", "", "", "b.jpg", false}).PhotoFile, "");
    // This path leads back to the existing a.jpg, so the empty result comes from the folder part
    // in the name and not from a missing file.
    EXPECT_EQ(SqlUpdateArea(db, {"S1", "", "", "../pics/a.jpg", false}).PhotoFile, "");

    CardInactiveDays = 30;
    exec("insert into cdactive (staff_number, card_number, status) values ('S1', '000101', 'E')");
    EXPECT_TRUE(SqlUpdateArea(db, {"S1", "", "", "", false}).AlwaysActive);
    EXPECT_FALSE(SqlUpdateArea(db, {"S1", "", "", "", true}).AlwaysActiveRead); // the operator's flip stays

    SecondCardOn = true;
    TSqlAreaPanel p = SqlUpdateArea(db, {"S1", "", "", "", false});
    // Without a cardext row the panel gives an empty second card and the level No Acc.
    EXPECT_EQ(p.SecondCard, "");
    EXPECT_EQ(p.SecondLevel, "No Acc");
    exec("insert into cardext (staff_number, cp_card, cp_access) values ('S1', '000900', 'Staff')");
    p = SqlUpdateArea(db, {"S1", "", "", "", false});
    EXPECT_EQ(p.SecondCard, "000900");
    EXPECT_EQ(p.SecondLevel, "Staff");
    EXPECT_EQ(SecondCardHolderCard(db, "000900"), "000101");
    // The look-up goes from a second card to its holder's own card, so the own number finds
    // nothing.
    EXPECT_EQ(SecondCardHolderCard(db, "000101"), "");
}

} // namespace
