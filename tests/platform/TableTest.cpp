// The table component's orderings by index name, key searches and state notices, on a
// card holder table of either kind.

#include "KindDb.h"
#include "TestSupport.h"

#include "platform/Table.h"

namespace {

// Runs each test once for each kind of database, so both must give the same orders, positions and
// notices. The table object is left closed by SetUp; a test picks its index and opens it.
class TableKindTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        KIND_DB_SETUP(folder, db, kind);
        // Staff order and card order differ; names differ in letter case.
        const char *const rows[][4] = {{"S3", "000300", "carol", "B"}, {"S1", "000500", "Ann", "C"},
                                       {"S2", "000100", "bob", "A"},   {"S4", "000200", "Dave", "A"}};
        // The rows go in as S3, S1, S2, S4, which is none of the orders expected below, so a table
        // that ignored its index would be noticed.
        for (const auto &r : rows)
            ASSERT_TRUE(kind->exec("insert into cards (staff_number, card_number, name, access_level) values (:s, :c, :n, :a)",
                                   {{"s", r[0]}, {"c", r[1]}, {"n", r[2]}, {"a", r[3]}}));
        t.DatabaseName = db.Database1.DatabaseName;
        t.TableName = "cards";
    }
    // Reads one field from the first row to the last in the table's present order. It moves the
    // cursor to the end, so a check of the current row has to come before it. Values are trimmed
    // so that padding does not matter.
    QStringList column(const QString &field)
    {
        QStringList out;
        for (t.First(); !t.Eof(); t.Next()) out << t.FieldByName(field).AsString().trimmed();
        return out;
    }
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
    TTable t;
};

INSTANTIATE_TEST_SUITE_P(Kinds, TableKindTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST_P(TableKindTest, IndexNamesOrderTheRowsAndAreMatchedInAnyCase)
{
    // Names sort with capitals before small letters: Ann, Dave, bob, carol, which gives S1, S4,
    // S2, S3. An empty index name orders by staff number.
    const struct {
        const char *index;
        const char *field;
        QStringList staffOrder;
    } cases[] = {
        {"", "staff_number", {"S1", "S2", "S3", "S4"}},
        {"Card_Key", "card_number", {"S2", "S4", "S3", "S1"}},
        {"card_key", "card_number", {"S2", "S4", "S3", "S1"}},
        {"NAME_KEY", "name", {"S1", "S4", "S2", "S3"}},
        {"Acclvl_Key", "access_level", {"S2", "S4", "S3", "S1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        t.Close();
        t.SetIndexName(c.index);
        ASSERT_NO_THROW(t.Open());
        EXPECT_EQ(t.IndexField().toLower(), c.field);
        EXPECT_EQ(column("staff_number"), c.staffOrder);
    }
    // A name that belongs to no index of the table is refused when it is set, before any opening.
    EXPECT_THROW(t.SetIndexName("Photo_Key"), EDatabaseError);
    EXPECT_EQ(TTable::SecondaryIndexField("floor_access_key"), "floor_access");
    EXPECT_EQ(TTable::SecondaryIndexField("User4_Key"), "user4");
}

TEST_P(TableKindTest, NearestKeyGoesToTheFirstKeyAtOrAfterTheValue)
{
    t.SetIndexName("Card_Key");
    t.Open();
    // FindNearest returns true for an exact match only. 000250 is missing, so it stops at 000300,
    // which is S3. A value past the last key, 000999, stays on the last row, S1, and an empty one
    // gives the first row, S2.
    const struct {
        const char *value;
        bool exact;
        const char *staff;
    } cases[] = {
        {"000200", true, "S4"}, {"000250", false, "S3"}, {"", false, "S2"}, {"000999", false, "S1"}, {"000500", true, "S1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(t.FindNearest(c.value), c.exact);
        EXPECT_EQ(t.FieldByName("staff_number").AsString().trimmed(), c.staff);
    }
    // An exact search that misses leaves the position where it was.
    t.FindNearest("000300");
    EXPECT_FALSE(t.FindKey("000301"));
    EXPECT_EQ(t.FieldByName("staff_number").AsString().trimmed(), "S3");
    EXPECT_TRUE(t.FindKey("000100"));
    EXPECT_EQ(t.FieldByName("staff_number").AsString().trimmed(), "S2");
}

TEST_P(TableKindTest, EveryStateChangeIsReportedOnce)
{
    // Records each notice in order, so a repeated or missing one changes the list.
    QList<TDataSetState> seen;
    t.OnStateChange = [&](TDataSetState s) { seen << s; };
    t.Open();
    t.Edit();
    t.Edit(); // already editing: no notice, and the entered value stays
    t.SetFieldValue("name", "Anne");
    t.Edit();
    EXPECT_EQ(t.FieldByName("name").AsString(), "Anne");
    t.Post();
    t.Append();
    t.Cancel();
    t.Close();
    // Open gives Browse, the first Edit gives Edit and Post returns to Browse. Append gives
    // Insert, Cancel returns to Browse and Close ends at Inactive.
    EXPECT_EQ(seen, (QList<TDataSetState>{TDataSetState::Browse, TDataSetState::Edit, TDataSetState::Browse,
                                          TDataSetState::Insert, TDataSetState::Browse, TDataSetState::Inactive}));
}

TEST_P(TableKindTest, APostedRowKeepsItsPlaceInTheOrdering)
{
    t.SetIndexName("Name_Key");
    t.Open();
    t.Append();
    t.SetFieldValue("staff_number", "S5");
    t.SetFieldValue("card_number", "000050");
    t.SetFieldValue("name", "Bea");
    t.Post();
    // After Post the cursor is still on the new row, although the row sorts second and was
    // appended. This is checked before column() moves the cursor.
    EXPECT_EQ(t.FieldByName("staff_number").AsString().trimmed(), "S5");
    EXPECT_EQ(column("name"), (QStringList{"Ann", "Bea", "Dave", "bob", "carol"}));
}

} // namespace
