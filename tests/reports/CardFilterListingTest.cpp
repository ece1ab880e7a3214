// The card holder report filter (only ticked ranges count, every value bound) and the
// extended card listing's print rules (second card, hidden PIN, last active date).

#include "ReportsFixture.h"

#include "reports/listings/CardFilterListing.h"

namespace {

// Runs the filter from its loaded choices through to the SQL it yields, then lays out the extended
// listing and reads back its captions, positions and cells. The first test fills ticks and ranges
// by index, turns them into a bound statement and compares the staff numbers returned. The second
// takes its rows from memory, while second cards and activity dates come from the database.
// Laid-out positions include the page margin, so this constant is subtracted before comparing
// columns.
constexpr double FilterMargin = 48;

class CardFilterListing : public ReportKindTest {
protected:
    QStringList staffListed(const TCardReportFilters &f)
    {
        const TBoundStatement s = BuildCardReportStatement(f, false);
        TQuery q(db.Database1.DatabaseName);
        q.SetSQL(s.Sql);
        q.SetParams(s.Params);
        q.Open();
        QStringList out;
        // Rows are kept in query order, so the comparisons check sorting as well as selection;
        // trimming keeps padding in the column from mattering.
        for (q.First(); !q.Eof(); q.Next()) out << q.FieldByName("staff_number").AsString().trimmed();
        return out;
    }
    std::shared_ptr<TReportRows> extRows()
    {
        // The column order fixes the cell indexes used later: 3 is the PIN, 5 the department, 6
        // the position. S2 and S3 share the level "No Acc" so that one can have an activity row
        // and the other none.
        return std::make_shared<TReportRows>(
            QStringList{"staff_number", "card_number", "name", "pin", "access_level", "user1", "user2", "UF1", "UF2", "UF3", "UF4"},
            QList<QStringList>{{"S1", "000001", "Ann", "1234", "Staff", "Research and Development", "Engineer", "a", "b", "c", "d"},
                               {"S2", "000002", "Bob", "4321", "No Acc", "Sales", "Clerk", "", "", "", ""},
                               {"S3", "000003", "Cid", "", "No Acc", "", "Guard", "", "", "", ""}});
    }
};

TEST_P(CardFilterListing, OkWithNothingTickedListsEveryHolderAndOnlyTickedRangesCount)
{
    holder("S1", "000001", "Ann", "Staff", {}, "Sales");
    holder("S2", "000002", "O'Neil", "Staff", {}, "Stores");
    holder("S3", "000003", "Cid", "No Acc", {}, "Sales");
    TCardRepFilter f;
    f.Load(db);
    if (server()) {
        // The networked edition reads the look-ups.
        EXPECT_EQ(f.Choices[1], (QStringList{"S1", "S2", "S3"}));
        // Sales belongs to both S1 and S3 but is offered once.
        EXPECT_EQ(f.Choices[4], (QStringList{"Sales", "Stores"}));
    } else {
        for (const QStringList &c : f.Choices) EXPECT_TRUE(c.isEmpty());
    }
    f.Ok = true;
    TCardReportFilters none = f.Filters(false);
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.staffFrom.isEmpty() && none.ctrlFrom.isEmpty() && none.levelFrom.isEmpty());
    EXPECT_EQ(staffListed(none), (QStringList{"S1", "S2", "S3"}));
    // An unticked row's values are ignored; a ticked one is bound, quotes and all.
    f.From[1] = "S2";
    f.To[1] = "S2";
    EXPECT_EQ(staffListed(f.Filters(false)), (QStringList{"S1", "S2", "S3"}));
    // Row 3 is the name range; row 1, still filled with S2, is the staff number range.
    f.On[3] = true;
    f.From[3] = f.To[3] = "O'Neil";
    EXPECT_EQ(staffListed(f.Filters(false)), QStringList{"S2"});
    f.On[3] = false;
    // The name range stays filled but unticked, so S3 drops out only because its level is "No
    // Acc".
    f.ExcludeNoAccess = true;
    f.Order = 2;
    const TCardReportFilters g = f.Filters(false);
    EXPECT_EQ(g.excludeNA, "_NA");
    EXPECT_EQ(g.orderBy, CardReportOrderClause(2, false));
    EXPECT_EQ(staffListed(g), (QStringList{"S1", "S2"}));
    // The reader window's filter carries the same rows.
    f.On[0] = true;
    f.From[0] = f.To[0] = "R1";
    const TCardReportFilter r = f.ReaderFilter();
    EXPECT_TRUE(r.Reader.On);
    EXPECT_EQ(r.Reader.From, "R1");
    EXPECT_FALSE(r.Staff.On);
    EXPECT_EQ(r.Sort, 2);
    EXPECT_TRUE(r.Confirmed);
    // Cancel leaves the OK flag false: no report.
    TCardRepFilter cancelled;
    // This filter is never loaded or confirmed, so the false comes from its initial state.
    EXPECT_FALSE(cancelled.Filters(false).ok);
}

TEST_P(CardFilterListing, TheExtendedListingKeepsItsEdgesAndPrintRules)
{
    // Only S1 gets a second card and only S2 an activity row, so each rule also meets a holder
    // without one.
    exec("insert into CardExt (staff_number, cp_card) values ('S1', '900001')");
    exec("insert into CDActive (staff_number, last_active_date) values ('S2', '20261105')");
    TExtCardListingOptions o;
    o.UserLabels[0] = "Badge";
    o.UserLabels[3] = "Car";
    o.CompanyName = "Acme Ltd";
    TLaidReport laid = ExtCardListing(db, extRows(), o).Layout();
    // A fatal check, because the first page is indexed just below.
    ASSERT_EQ(laid.Pages.size(), 1);
    EXPECT_GT(laid.PageSize.width(), laid.PageSize.height()); // landscape
    const TLaidPage &page = laid.Pages[0];
    EXPECT_EQ(page.Find("RepTitle")->Text, "Card Holders Listing");
    EXPECT_EQ(page.Find("CompNameLabel")->Text, "Acme Ltd");
    const struct {
        const char *Name, *Caption;
        double Left;
    } cols[] = {{"QRDBText4", "Staff #", 12},    {"QRDBText1", "Card #", 87},      {"QRDBText2", "Name", 147},
                {"QRDBText5", "PIN #", 294},     {"QRDBText3", "Access Level", 347}, {"QRDBText6", "Department", 441},
                {"QRDBText8", "Position", 556},  {"QRF_U1", "Badge", 652},        {"QRF_U2", "", 740},
                {"QRF_U3", "", 828},             {"QRF_U4", "Car", 916}};
    for (const auto &c : cols) {
        EXPECT_EQ(page.Find(c.Name)->Text, c.Caption) << c.Name;
        // The caption and its data field are separate items. Card # at 87, for example, is laid
        // out at 87 + 48 = 135.
        EXPECT_DOUBLE_EQ(page.Find(QString(c.Name) + "Field")->Rect.left() - FilterMargin, c.Left) << c.Name;
    }
    EXPECT_EQ(laid.Lines[0], (QStringList{"S1", "000001", "Ann", "1234", "Staff", "Research and Development", "Engineer", "a", "b", "c", "d"}));

    // Second card: card2, two blanks and 15 characters of the department; hidden PINs.
    o.SecondCard = true;
    o.HidePin = true;
    o.InactiveDays = 30;
    laid = ExtCardListing(db, extRows(), o).Layout();
    EXPECT_EQ(laid.Pages[0].Find("QRDBText6")->Text, "Card2   Department");
    EXPECT_EQ(laid.Pages[0].Find("QRDBText5")->Text, "");
    // "Research and De" is exactly 15 characters, counting both blanks.
    EXPECT_EQ(laid.Lines[0].value(5), "900001  Research and De");
    // With no second card there is no prefix or leading blank.
    EXPECT_EQ(laid.Lines[1].value(5), "Sales");
    for (const QStringList &l : laid.Lines) EXPECT_EQ(l.value(3), "");
    // A No Acc holder with an activity row prints its date; without one, the position.
    EXPECT_EQ(laid.Lines[0].value(6), "Engineer");
    // The stored 20261105 is year, month, day; it prints day first.
    EXPECT_EQ(laid.Lines[1].value(6), "05/11/2026");
    EXPECT_EQ(laid.Lines[2].value(6), "Guard");

    // Resetting the options first leaves ten digits as the only change from the default layout.
    o = {};
    o.TenDigits = true;
    laid = ExtCardListing(db, extRows(), o).Layout();
    // Staff # moves from 12 to 5, Card # from 87 to 82 and Name from 147 to 157, so the space for
    // the card number grows from 60 to 75.
    EXPECT_DOUBLE_EQ(laid.Pages[0].Find("QRDBText4Field")->Rect.left() - FilterMargin, 5);
    EXPECT_DOUBLE_EQ(laid.Pages[0].Find("QRDBText1Field")->Rect.left() - FilterMargin, 82);
    EXPECT_DOUBLE_EQ(laid.Pages[0].Find("QRDBText2Field")->Rect.left() - FilterMargin, 157);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardFilterListing, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
