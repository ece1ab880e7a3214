// The listings' range choice on both kinds: both ends start at the first key, "All" takes
// every record, a missing key of the local tables is refused with its message, a long key
// is looked up by its first 30 characters, and the remark line reads "From a To b".

#include "ReportsFixture.h"

#include "reports/listings/ListingSelection.h"

namespace {

class ListingRange : public ReportKindTest {
protected:
    void SetUp() override
    {
        ReportKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        for (const char *tag : {"Day", "Night", "O'Hara", "Week"}) exec("insert into timers (Tag_Name) values (:t)", {{"t", tag}});
    }
    QStringList listed(TListingSelection &s)
    {
        TBandReport r;
        QString message;
        EXPECT_TRUE(s.Build(r, message)) << message.toStdString();
        return FirstColumn(r.Layout());
    }
};

TEST_P(ListingRange, OpeningShowsTheFirstKeyAndViewListsItOnly)
{
    TListingSelection s(db, 3);
    ASSERT_TRUE(s.Load());
    // The built-in timers are records like the others.
    EXPECT_EQ(s.Keys, (QStringList{"Day", "Free", "Night", "No Entry", "O'Hara", "Week"}));
    EXPECT_EQ(s.From, "Day");
    EXPECT_EQ(s.To, "Day");
    EXPECT_EQ(listed(s), QStringList{"Day"});
    EXPECT_EQ(s.Remark(), "From Day To Day");
    EXPECT_EQ(s.Caption(), "System Timer Report");
}

TEST_P(ListingRange, AllListsEveryRecordAndClearingItKeepsTheEnds)
{
    TListingSelection s(db, 3);
    ASSERT_TRUE(s.Load());
    s.SetAll(true);
    EXPECT_EQ(listed(s), (QStringList{"Day", "Free", "Night", "No Entry", "O'Hara", "Week"}));
    s.SetAll(false);
    EXPECT_EQ(s.From, "Day");
    EXPECT_EQ(s.To, "Week");
    EXPECT_EQ(s.Remark(), "From Day To Week");
    // A key with a quote is a value like any other.
    s.From = s.To = "O'Hara";
    EXPECT_EQ(listed(s), QStringList{"O'Hara"});
    // A From above the To gives an empty listing: the server prints no page, the local
    // tables (read whole and printed by range) the page frame without lines.
    s.From = "Week";
    s.To = "Day";
    TBandReport r;
    QString message;
    ASSERT_TRUE(s.Build(r, message));
    const TLaidReport laid = r.Layout();
    EXPECT_TRUE(laid.Lines.isEmpty());
    EXPECT_EQ(laid.Pages.size(), server() ? 0 : 1);
}

TEST_P(ListingRange, AKeyNotInTheLocalTableIsRefusedWithItsMessage)
{
    TListingSelection s(db, 3);
    ASSERT_TRUE(s.Load());
    TBandReport r;
    QString message;
    s.From = "Noon";
    const bool built = s.Build(r, message);
    if (server()) {
        // The SQL pickers offer only the keys of the list; the range goes to the where clause.
        EXPECT_TRUE(built);
        return;
    }
    EXPECT_FALSE(built);
    EXPECT_EQ(message, "Noon not found !");
    EXPECT_TRUE(logHas(folder, "<SelRep.Print>"));
    s.From = "Day";
    s.To = "Dusk";
    EXPECT_FALSE(s.Build(r, message));
    EXPECT_EQ(message, "Dusk not found!");
    IntlMode = true;
    text(211, "Introuvable");
    EXPECT_FALSE(s.Build(r, message));
    EXPECT_EQ(message, "Introuvable : Dusk !");
}

TEST_P(ListingRange, ALongKeyIsLookedUpByItsFirstThirtyCharacters)
{
    const QString key30 = QString(30, 'K');
    exec("insert into timers (Tag_Name) values (:t)", {{"t", key30}});
    TListingSelection s(db, 3);
    ASSERT_TRUE(s.Load());
    s.From = key30 + "EXTRA";
    s.To = key30 + "EXTRA";
    TBandReport r;
    QString message;
    EXPECT_TRUE(s.Build(r, message)) << message.toStdString();
    EXPECT_TRUE(message.isEmpty());
}

TEST_P(ListingRange, TheRemarkIsLocalisedAndAnUnknownKindIsRefused)
{
    TListingSelection s(db, 3);
    ASSERT_TRUE(s.Load());
    IntlMode = true;
    text(91, "De");
    text(78, "à");
    EXPECT_EQ(s.Remark(), "De Day à Day");
    TListingSelection bad(db, 9);
    EXPECT_FALSE(bad.Load());
    TBandReport r;
    QString message;
    EXPECT_FALSE(bad.Build(r, message));
    EXPECT_TRUE(logHas(folder, "<SelRep.Print>"));
}

TEST_P(ListingRange, TheReaderStatementGivesOnlyAKnownOrderColumn)
{
    EXPECT_EQ(TListingSelection(db, 1, "select * from rdrmain order by description").OrderColumn(), "description");
    EXPECT_EQ(TListingSelection(db, 2, "select * from rdrmain order by tag_name; drop table cards").OrderColumn(), "Tag_Name");
    EXPECT_EQ(TListingSelection(db, 1, "select * from rdrmain order by spare").OrderColumn(), "Tag_Name");
    EXPECT_EQ(TListingSelection(db, 5).RowsStatement().Sql, "select * from sysopr  where userID >=:rfrom and userID <=:rto order by UserID ");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ListingRange, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
