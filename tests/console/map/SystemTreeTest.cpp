/*
 * Checks the tree of controllers and the staff list that belongs to a chosen node. The build tests
 * hand controller records straight to BuildSystemTree and compare the flattened result, so they
 * need no database. The query tests look at the SQL text and bound values that WithDepartments
 * makes from a base query. The grid tests put rows into a test database of either kind, read them
 * through ReadStaff or ReadTreeControllers, and pass the result on to the memo lines or the tree.
 */
#include "KindDb.h"

#include "cards/SqlCardHolders.h"
#include "console/map/SystemTree.h"
#include "core/DBIniSettings.h"

using namespace systree;

namespace {

// Walks the tree depth first, parent before children, with two blanks per level. One list
// comparison thus checks the order, the nesting and the texts together.
QStringList flatten(const TTreeNode &n, int depth = 0)
{
    QStringList out{QString(depth * 2, QLatin1Char(' ')) + n.Text};
    for (const TTreeNode &c : n.Children) out << flatten(c, depth + 1);
    return out;
}

TTreeTexts texts()
{
    TTreeTexts t;
    // A made-up port mapping, so the captions can be foretold: bus 1 gives COM3, bus 3 gives COM5.
    t.BusPort = [](int bus) { return bus + 2; };
    return t;
}

TEST(SystemTreeBuild, LogicalPointsGroupIntoBusesAndUnits)
{
    // The readers are given out of order and must come out by logical point. Sixteen units share a
    // bus: point 16 is unit 16 of bus 1, point 17 is unit 1 of bus 2, and point 40 is (40 - 1) /
    // 16 = 2 remainder 7, hence unit 8 of bus 3. Of the addresses here only the one of twelve
    // digits yields an IP line.
    const QList<TTreeController> readers{{40, "Lobby", "R40", "OV8740", "192168001040"},
                                         {1, "Front", "R1", "OV800", ""},
                                         {17, "Back", "R17", "OV800", "12345"},
                                         {16, "Side", "R16", "OV800", ""}};
    const TTreeNode root = BuildSystemTree(readers, {}, texts());
    EXPECT_EQ(flatten(root), (QStringList{"QuiVas",
                                          "  Bus 1 (COM3)",
                                          "    [01] R1", "      Front", "      OV800", "      Logical Point: 1",
                                          "    [16] R16", "      Side", "      OV800", "      Logical Point: 16",
                                          "  Bus 2 (COM4)",
                                          "    [01] R17", "      Back", "      OV800", "      Logical Point: 17",
                                          "  Bus 3 (COM5)",
                                          "    [08] R40", "      Lobby", "      OV8740", "      Logical Point: 40",
                                          "      IP Address: 192.168.1.40"}));
}

TEST(SystemTreeBuild, WithoutControllersOnlyTheRootAndTheFirstBus)
{
    EXPECT_EQ(flatten(BuildSystemTree({}, {}, texts())), (QStringList{"QuiVas", "  Bus 1 (COM3)"}));
}

TEST(SystemTreeBuild, ModulesContinueTheBusGroupingAndLongTextsKeepTheirPlace)
{
    const QString longText(60, QLatin1Char('D'));
    // The module's point 20 is numbered like a reader's: (20 - 1) / 16 = 1 remainder 3 puts it on
    // bus 2 as unit 04. The 60-character description is cut to 40.
    const TTreeNode root = BuildSystemTree({{2, longText, "R2", "OV800", ""}}, {{20, "Module", "M1", "UMZ30", ""}}, texts());
    const QStringList lines = flatten(root);
    EXPECT_TRUE(lines.contains("    [02] R2"));
    EXPECT_TRUE(lines.contains("      " + longText.left(40)));
    EXPECT_TRUE(lines.contains("  Bus 2 (COM4)"));
    EXPECT_TRUE(lines.contains("    [04] M1"));
    // The fields have fixed widths adding up to 80: short ones are padded, and the
    // fifteen-character address is cut to twelve so that it cannot push the row wider.
    EXPECT_EQ(TreeRowText({1, "d", "t", "y", "123456789012345"}).size(), 4 + 40 + 12 + 12 + 12);
}

TEST(SystemTreeStaff, TheDepartmentFilterGoesBeforeTheOrderAndIsBound)
{
    // The list arrives as quoted SQL values with doubled apostrophes. They are unquoted and bound
    // as dept0, dept1 and so on, so O'Neil reaches the database as a value and not as part of the
    // statement.
    const TStaffQuery all = WithDepartments(AllCardsQuery(), "'Sales','O''Neil'");
    EXPECT_EQ(all.Sql, "select * from cards where user1 in (:dept0,:dept1)  order by name");
    EXPECT_EQ(all.Params.value("dept1").toString(), "O'Neil");
    const TStaffQuery rdr = WithDepartments(ReaderCardsQuery("R1", "No Acc", QDate(2026, 3, 4)), "'Sales'");
    // This query already has a where clause, so the filter joins it with "and"; the query for all
    // cards above had none and got "where".
    EXPECT_TRUE(rdr.Sql.contains(" and user1 in (:dept0)  order by name")) << rdr.Sql.toStdString();
    EXPECT_EQ(WithDepartments(AllCardsQuery(), "_ALL_").Sql, AllCardsQuery().Sql);
    EXPECT_EQ(QuotedListValues("''"), QStringList{QString()});
    // The tag is what follows the bracketed unit number, without outer blanks. A bus caption has
    // no such number and gives an empty tag.
    EXPECT_EQ(NodeReaderTag("[01] R1 "), "R1");
    EXPECT_EQ(NodeReaderTag("Bus 1 (COM1)"), "");
}

class StaffGridTest : public StationKindTest {};

TEST_P(StaffGridTest, TheReadersCardHoldersAreThoseItsLevelsPassAndNotExpired)
{
    ASSERT_TRUE(kind->exec("insert into acclvl (reader_tag, acc_tag) values ('R1', 'Day'), ('R1', 'No Acc'), ('R2', 'Night')"));
    // Each holder tries one rule for R1 on 4 March 2026: Ann passes, Bob has the no-access level
    // although R1 lists it, Cyd expired in 2020, Dee's level belongs to R2, and Eve passes but
    // sits in another department.
    const struct {
        const char *name, *card, *level, *expiry, *dept;
    } holders[] = {{"Ann", "000001", "Day", "20991231", "Sales"},
                   {"Bob", "000002", "No Acc", "20991231", "Sales"},
                   {"Cyd", "000003", "Day", "20200101", "Sales"},
                   {"Dee", "000004", "Night", "20991231", "Sales"},
                   {"Eve", "000005", "Day", "20991231", "Stores"}};
    for (const auto &h : holders)
        ASSERT_TRUE(kind->exec("insert into cards (name, card_number, staff_number, access_level, expiry_date, user1, spare1) "
                               "values (:n, :c, :c, :l, :e, :d, '')",
                               {{"n", h.name}, {"c", h.card}, {"l", h.level}, {"e", QDate::fromString(h.expiry, "yyyyMMdd")}, {"d", h.dept}}));
    const auto names = [](const TStaffList &l) {
        QStringList n;
        for (const TStaffRow &r : l.Rows) n << r.Name;
        return n;
    };
    // The day is handed in rather than taken from the clock, so the expiry comparison gives the
    // same result whenever the test runs.
    const TStaffList r1 = ReadStaff(db, ReaderCardsQuery("R1", "No Acc", QDate(2026, 3, 4)), false);
    ASSERT_TRUE(r1.Ok);
    EXPECT_EQ(names(r1), (QStringList{"Ann", "Eve"}));
    EXPECT_EQ(StaffMemoLines("R1", r1), QStringList{"[ R1 ] has 2  cards installed."});
    EXPECT_EQ(names(ReadStaff(db, WithDepartments(ReaderCardsQuery("R1", "No Acc", QDate(2026, 3, 4)), "'Stores'"), false)), QStringList{"Eve"});
    // A reader without levels and a search that finds nobody give the header only.
    const TStaffList none = ReadStaff(db, ReaderCardsQuery("R9", "No Acc", QDate(2026, 3, 4)), false);
    EXPECT_TRUE(none.Ok);
    EXPECT_TRUE(none.Rows.isEmpty());
    EXPECT_EQ(StaffMemoLines("R9", none), QStringList{"[ R9 ] has 0  cards installed."});
    const TStaffList all = ReadStaff(db, AllCardsQuery(), true);
    EXPECT_EQ(all.Rows.size(), 5);
    // Asked for with true, the list leads to a second memo line about second cards; with false, as
    // above, there is one line.
    EXPECT_EQ(StaffMemoLines("QuiVas", all).value(1), " and 0 Second Cards.");
    // A failing statement is told apart from an empty result by Ok: the search for R9 found nobody
    // and still had Ok set.
    EXPECT_FALSE(ReadStaff(db, {"select * from no_such_table", {}}, false).Ok);
}

TEST_P(StaffGridTest, TheTreeReadsReadersAndModules)
{
    ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name, Description, Logical_Point, Controller_Type, Spare3) values ('R1', 'Front', '17', 'OV800', '192168001001')"));
    const QList<TTreeController> rows = ReadTreeControllers(db, false);
    ASSERT_EQ(rows.size(), 1);
    // The logical point goes in as text and must come back as a number, since the bus and unit are
    // reckoned from it.
    EXPECT_EQ(rows[0].LogicalPoint, 17);
    EXPECT_EQ(rows[0].Address, "192168001001");
    EXPECT_TRUE(ReadTreeControllers(db, true).isEmpty());
}

// Readers whose addresses are written dotted, with a port, as digits or not at all are all
// listed, each with its address as operators read it; none stops the tree.
TEST_P(StaffGridTest, TheTreeListsDottedAndDigitAddressesAlike)
{
    ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name, Description, Logical_Point, Controller_Type, Spare3) values "
                           "('R1', 'Front', '1', 'OV800', '127.0.0.1:4001'), ('R2', 'Back', '2', 'OV800', '192168001001:4002'), "
                           "('R3', 'Lift', '3', 'OV800', 'door-7.site.lan'), ('R4', 'Gate', '4', 'OV800', '')"));
    const TTreeNode tree = BuildSystemTree(ReadTreeControllers(db, false), {}, TTreeTexts{});
    // Points 1 to 4 all fall on bus 1. The size is asserted, not just expected, because the lines
    // below index into the lists.
    ASSERT_EQ(tree.Children.size(), 1);
    const QList<TTreeNode> &units = tree.Children[0].Children;
    ASSERT_EQ(units.size(), 4);
    const auto ipOf = [](const TTreeNode &n) {
        // The prefix "IP Address: " is twelve characters long, so mid(12) leaves the bare address.
        for (const TTreeNode &c : n.Children)
            if (c.Text.startsWith("IP Address: ")) return c.Text.mid(12);
        return QString();
    };
    // The port is dropped, twelve digits become a dotted address without leading zeros, a host
    // name stays as it is, and a blank address makes no line.
    EXPECT_EQ(ipOf(units[0]), "127.0.0.1");
    EXPECT_EQ(ipOf(units[1]), "192.168.1.1");
    EXPECT_EQ(ipOf(units[2]), "door-7.site.lan");
    EXPECT_EQ(ipOf(units[3]), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, StaffGridTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
