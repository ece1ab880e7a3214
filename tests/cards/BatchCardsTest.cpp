// Batch add and delete of card holders on both kinds: ranges, dates, existing numbers,
// refused inserts, the confirmation texts and the filters.

#include "CardFixture.h"
#include "cards/BatchCards.h"

#include <QFile>
#include <QSqlQuery>

namespace {

// Runs batch adds and deletes against a real database of each kind and compares the rows, the
// messages and the photo files afterwards. The fixture builds a TBatchCards on the test database
// and records what its hooks report, while questions and errors arrive in the shared Shown list.
// Shown keeps growing until it is cleared, so tests that compare it exactly clear it between
// calls. Most of the checks look at both the return value and the table, because a refused batch
// must leave the rows as they were.
class BatchCardsTest : public CardKindTest {
protected:
    void SetUp() override
    {
        CardKindTest::SetUp();
        // A fatal failure or a skip in the base set-up only returns from that function. Without
        // this check the batch object would be built on a database that may not be ready.
        if (HasFatalFailure() || IsSkipped()) return;
        batch = std::make_unique<TBatchCards>(db, server());
        batch->Hooks.Message = [this](const QString &t) { panel << t; };
        batch->Hooks.Gauge = [this](int p) { gauge << p; };
    }
    // A request that is valid apart from the card numbers, so a test changes just the field it is
    // about. Dates are day first: 01/06/2024 is stored as 20240601. The quote in the department
    // would break an insert built by joining plain text.
    TBatchAddRequest range(const QString &from, const QString &to)
    {
        TBatchAddRequest r;
        r.StartCard = from;
        r.EndCard = to;
        r.StartDate = "01/06/2024";
        r.ExpiryDate = "01/06/2025";
        r.DoorLevel = "Staff";
        r.FloorLevel = "No Acc";
        r.Department = "O'Neil";
        r.Position = "Clerk";
        return r;
    }
    // Trimmed, so that padding in a column does not affect the comparison. A failed query gives an
    // empty list, the same as an empty table.
    QStringList staffNumbers()
    {
        TQuery q(db.Database1.DatabaseName);
        QStringList out;
        if (db.RunSQL(q, "select staff_number from cards order by staff_number", true))
            for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString().trimmed();
        return out;
    }
    std::unique_ptr<TBatchCards> batch;
    QStringList panel;
    QList<int> gauge;
};

INSTANTIATE_TEST_SUITE_P(Kinds, BatchCardsTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

// The number grows past its width rather than wrapping: 999999 becomes 1000000. Text that is not a
// number returns false and is left as it was.
TEST(BatchCardNumbers, IncrementKeepsTheWidthOfItsMode)
{
    const struct {
        bool ten;
        const char *from, *to;
        bool ok;
    } cases[] = {
        {false, "000999", "001000", true}, {false, "000100", "000101", true}, {false, "999999", "1000000", true},
        {true, "0000000009", "0000000010", true}, {false, "12a", "12a", false},
    };
    for (const auto &c : cases) {
        TenDigitCard = c.ten;
        QString card = c.from;
        EXPECT_EQ(IncrementCardNo(card), c.ok) << c.from;
        EXPECT_EQ(card, c.to);
    }
    // The mode is a global, so it is put back for the tests that follow.
    TenDigitCard = false;
    EXPECT_TRUE(InRange("000100", "000100", "000200"));
    // The comparison is by text, not by number: "S10" sorts before "S2" because 1 comes before 2,
    // so it lies outside S2 to S9.
    EXPECT_FALSE(InRange("S10", "S2", "S9"));
}

TEST_P(BatchCardsTest, ARangeOnAnEmptyTableInsertsOneTemporaryHolderPerCard)
{
    ASSERT_TRUE(batch->Add(range("000100", "000102")));
    EXPECT_EQ(staffNumbers(), (QStringList{"000100", "000101", "000102"}));
    EXPECT_EQ(value("select name from cards where card_number='000100'"), server() ? "TMP000100" : "TEMPORARY");
    EXPECT_EQ(value("select user1 from cards where card_number='000102'"), "O'Neil");
    EXPECT_EQ(value("select pin from cards where card_number='000101'"), "0000");
    TQuery q(db.Database1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, "select starting_date, expiry_date from cards where card_number='000101'", true));
    EXPECT_EQ(StoredYmd(q.Fields(0).Value), "20240601");
    EXPECT_EQ(StoredYmd(q.Fields(1).Value), "20250601");
    EXPECT_EQ(panel.last(), "3 Inserted");
    // One step per card, as whole percentages rounded down: 1 of 3 gives 33, 2 of 3 gives 66, 3 of
    // 3 gives 100.
    EXPECT_EQ(gauge, (QList<int>{33, 66, 100}));
    EXPECT_TRUE(batch->CardsChanged);
}

TEST_P(BatchCardsTest, ExistingCardsAreSkippedAndRefusedInsertsAreNotCounted)
{
    holder("S9", "000101", "Ann");
    holder("000103", "000555", "Bob");
    // The database refuses one card of the range.
    if (server())
        exec("alter table cards add constraint no_104 check (card_number <> '000104')");
    else
        ASSERT_TRUE(QSqlQuery(db.Database1.Handle())
                        .exec("create trigger no_104 before insert on cards when new.card_number = '000104' "
                              "begin select raise(abort, 'refused'); end"));
    // Of the six numbers, 000101 is taken as a card number, 000103 as a staff number, and 000104
    // is refused by the database. That leaves 000100, 000102 and 000105, so 3 are inserted and the
    // table holds 5 with the two existing holders. One refused insert does not end the batch.
    ASSERT_TRUE(batch->Add(range("000100", "000105")));
    EXPECT_TRUE(panel.contains(server() ? "000101 exists!" : "Card: 000101 exists!"));
    EXPECT_TRUE(panel.contains(server() ? "000103 exists!" : "Staff: 000103 exists!"));
    EXPECT_TRUE(Shown.contains("Cannot insert 000104!"));
    EXPECT_EQ(panel.last(), "3 Inserted");
    EXPECT_EQ(count("select * from cards"), 5);
}

// Each case fails for one reason: an end below the start, an expiry equal to the start, and a day
// that does not exist. Equal dates are refused too, since the expiry must be strictly later.
TEST_P(BatchCardsTest, ABadRangeOrDateOrderChangesNothing)
{
    const struct {
        const char *from, *to, *start, *expiry, *message;
    } cases[] = {
        {"000100", "000099", "01/06/2024", "01/06/2025", "Invalid card number range !"},
        {"000100", "000101", "01/06/2024", "01/06/2024", "Expiry date must be later than starting date !"},
        {"000100", "000101", "31/02/2024", "01/06/2025", "Invalid date range !"},
    };
    for (const auto &c : cases) {
        Shown.clear();
        TBatchAddRequest r = range(c.from, c.to);
        r.StartDate = c.start;
        r.ExpiryDate = c.expiry;
        EXPECT_FALSE(batch->Add(r));
        EXPECT_EQ(Shown, QStringList{c.message});
    }
    EXPECT_EQ(count("select * from cards"), 0);
}

TEST_P(BatchCardsTest, DeleteAsksForTheRightRangeAndHonoursTheFilters)
{
    holder("000100", "000100", "A", {{"access_level", "Night"}});
    holder("000101", "000101", "B", {{"access_level", "Staff"}});
    holder("000102", "000102", "C", {{"access_level", "Night"}, {"user1", "O'Neil"}});
    holder("000200", "000200", "D", {{"access_level", "Night"}});

    // Only the start is filled in. A half-given range is refused with an error before any question
    // is asked.
    TBatchDelRequest bad;
    bad.StartStaff = "000100";
    EXPECT_FALSE(batch->Delete(bad));
    EXPECT_EQ(Shown, QStringList{"Invalid Staff Code range!"});

    Shown.clear();
    // The filters add up: 000101 stays because its level is Staff, 000200 because it is outside
    // the staff range, and 000100 and 000102 go. The start card "100" has to count as 000100;
    // compared as plain text it would sort after 000199 and match nobody.
    TBatchDelRequest r;
    r.StartStaff = "000100";
    r.EndStaff = "000150";
    r.StartCard = "100";
    r.EndCard = "000199";
    r.DoorLevel = "Night";
    ASSERT_TRUE(batch->Delete(r));
    EXPECT_EQ(Shown, QStringList{"Delete records by staff number range: 000100 to 000150 ?"});
    EXPECT_EQ(staffNumbers(), (QStringList{"000101", "000200"}));

    // A tag with a quote in it is a value like any other.
    holder("000102", "000102", "C", {{"user1", "O'Neil"}});
    TBatchDelRequest quoted;
    quoted.Department = "O'Neil";
    ASSERT_TRUE(batch->Delete(quoted));
    EXPECT_EQ(staffNumbers(), (QStringList{"000101", "000200"}));

    Shown.clear();
    Answers = {1}; // No
    // An empty request means every holder, hence the different question. Answering No returns
    // false and keeps both rows, and the same request can then be made again.
    EXPECT_FALSE(batch->Delete(TBatchDelRequest{}));
    EXPECT_EQ(Shown, QStringList{"Delete ALL records ?"});
    EXPECT_EQ(count("select * from cards"), 2);
    ASSERT_TRUE(batch->Delete(TBatchDelRequest{}));
    EXPECT_EQ(count("select * from cards"), 0);
    EXPECT_TRUE(batch->CardsChanged);
}

TEST_P(BatchCardsTest, DeleteAllTakesEveryHolderWithItsSideRowsAndPhoto)
{
    SecondCardOn = true;
    CardUserFieldsOn = 4;
    // Staff numbers that sort after "z" or outside plain letters, and a card number that
    // sorts after "999999".
    const QStringList staff{"z1", "zz", "~1", "\u00c91", "A1"};
    // The last holder, A1, gets the card number with a letter and no photo name, although a p4.jpg
    // is written for it as well.
    for (int i = 0; i < staff.size(); ++i) {
        const QString card = i == 4 ? "X00001" : QString("00000%1").arg(i);
        holder(staff[i], card, "H", {{"spare1", staff[i] == "A1" ? "" : "p" + QString::number(i) + ".jpg"}});
        exec("insert into CardExt (staff_number, cp_card, cp_access) values (:s, '', 'Staff')", {{"s", staff[i]}});
        exec("insert into CardsExt (staff_number, UF1) values (:s, 'x')", {{"s", staff[i]}});
        folder.write("photo/p" + QString::number(i) + ".jpg", "jpeg");
    }
    exec("insert into CDActive (staff_number, card_number, last_active_date, status) values ('z1', '000000', '20240101', 'A')");
    folder.write("outside.jpg", "keep");
    exec("update cards set spare1='../outside.jpg' where staff_number='zz'");

    ASSERT_TRUE(batch->Delete(TBatchDelRequest{}));
    EXPECT_EQ(Shown, QStringList{"Delete ALL records ?"});
    // Counts holders only, not the rows removed from the two side tables.
    EXPECT_EQ(batch->Deleted, 5);
    EXPECT_EQ(count("select * from cards"), 0);
    EXPECT_EQ(count("select * from CardExt"), 0);
    EXPECT_EQ(count("select * from CardsExt"), 0);
    // As when one holder is deleted, its card activity stays.
    EXPECT_EQ(count("select * from CDActive"), 1);
    // p1.jpg is left out because zz now names another file, and p4.jpg because A1 never named one.
    for (const char *photo : {"p0.jpg", "p2.jpg", "p3.jpg"}) EXPECT_FALSE(QFile::exists(HolderPhotoFolder() + photo)) << photo;
    EXPECT_TRUE(QFile::exists(folder.file("outside.jpg")));
    // Batch deletes write no audit row.
    EXPECT_TRUE(audit().isEmpty());
}

TEST_P(BatchCardsTest, ARefusedBatchDeleteIsShownAndChangesNothing)
{
    SecondCardOn = true;
    for (const char *s : {"000100", "000101"}) {
        holder(s, s, "H", {{"spare1", QString(s) + ".jpg"}});
        exec("insert into CardExt (staff_number, cp_card, cp_access) values (:s, '', 'Staff')", {{"s", s}});
        folder.write("photo/" + QString(s) + ".jpg", "jpeg");
    }
    // The second card table refuses: the holders already deleted come back too.
    refuse("delete", "CardExt");
    EXPECT_FALSE(batch->Delete(TBatchDelRequest{}));
    // The first text is the question and the second the refusal.
    ASSERT_EQ(Shown.size(), 2);
    EXPECT_TRUE(Shown[1].contains("deletes refused")) << Shown[1].toStdString();
    EXPECT_EQ(batch->Deleted, 0);
    EXPECT_FALSE(batch->CardsChanged);
    EXPECT_EQ(count("select * from cards"), 2);
    EXPECT_EQ(count("select * from CardExt"), 2);
    // Deleted files cannot be rolled back with the rows, so photos may go only once the database
    // has accepted all the deletes.
    EXPECT_TRUE(QFile::exists(HolderPhotoFolder() + "000100.jpg"));
    EXPECT_TRUE(QFile::exists(HolderPhotoFolder() + "000101.jpg"));
}

TEST_P(BatchCardsTest, CardBoundsAreCheckedBeforeAnythingIsAsked)
{
    const struct {
        const char *from, *to, *message;
    } cases[] = {
        {"000100", "", "Invalid card number range !"},
        {"000200", "000100", "Invalid card number range!!"},
        {"12x", "000100", "Invalid card number range !"},
    };
    // The messages differ in their ending: a missing or non-numeric bound gives one mark after a
    // space, while two valid numbers in reverse order give two marks.
    for (const auto &c : cases) {
        Shown.clear();
        TBatchDelRequest r;
        r.StartCard = c.from;
        r.EndCard = c.to;
        EXPECT_FALSE(batch->Delete(r));
        EXPECT_EQ(Shown, QStringList{c.message});
    }
}

} // namespace
