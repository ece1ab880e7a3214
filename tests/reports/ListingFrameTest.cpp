// The listing frame: the page header on the first page, the footer on the last, the
// "Printed:" and "Page:" captions, the restricted-use line and the title's shift.

#include "ReportsFixture.h"

#include "reports/listings/ListingFrame.h"

namespace {

// Builds a one-column listing over rows held in memory, so the frame is tested without a database.
// Tests pick the row count and the family, change global settings where needed, and then read the
// laid pages by item name.
class ListingFrame : public ::testing::Test {
protected:
    // The tests switch global settings such as IniCfg.Naro.Header and IntlMode, which would
    // otherwise carry over into the next test.
    void TearDown() override { ResetReportSettings(); }
    TBandReport listing(int rows, TListingFamily family = TListingFamily::Configuration)
    {
        TListingFrame f;
        f.Title = "System Timer Report";
        f.Remark = "From A To C";
        f.Family = family;
        // The caption item is called T_Tag, and its value items on the rows are found as
        // T_TagField.
        f.Columns << TListingColumn{"T_Tag", "Tag Name", "tag_name", 0, 200};
        TBandReport r = MakeListing(f);
        r.PrintedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        QList<QStringList> data;
        // Tags are padded to three digits, T000, T001 and so on, so their text order is also their
        // row order.
        for (int i = 0; i < rows; ++i) data << QStringList{QString("T%1").arg(i, 3, 10, QChar('0'))};
        // The data names its column Tag_Name while the listing asks for tag_name, so the lookup
        // has to ignore case.
        r.Data = std::make_shared<TReportRows>(QStringList{"Tag_Name"}, data);
        return r;
    }
};

TEST_F(ListingFrame, AThreeRowListingHasItsHeaderOnPageOneAndItsFooterOnTheLast)
{
    const TLaidReport laid = listing(3).Layout();
    ASSERT_EQ(laid.Pages.size(), 1);
    const TLaidPage &p = laid.Pages[0];
    EXPECT_EQ(p.Find("RepTitle")->Text, "System Timer Report");
    EXPECT_EQ(p.Find("RemarkStr")->Text, "From A To C");
    EXPECT_EQ(p.Find("PrintedLabel")->Text, "Printed:");
    // The day comes before the month: 2 January prints as 02/01.
    EXPECT_EQ(p.Find("PrintedAt")->Text, "02/01/2026 03:04:05");
    EXPECT_EQ(p.Find("T_Tag")->Text, "Tag Name");
    EXPECT_EQ(p.Find("PageLabel")->Text, "Page:");
    EXPECT_EQ(p.Find("PageNumber")->Text, "1");
    EXPECT_EQ(FirstColumn(laid), (QStringList{"T000", "T001", "T002"}));
    // Bands start half an inch from the left edge.
    EXPECT_DOUBLE_EQ(ItemsNamed(p, "T_TagField")[0]->Rect.left(), 48);
    EXPECT_EQ(p.Find("QRLabel3")->Text, EditionTitle());
    // The rows sit between the captions and the footer.
    const double captions = p.Find("T_Tag")->Rect.bottom();
    // Vertical positions grow downwards, so a larger top means lower on the page.
    EXPECT_GT(ItemsNamed(p, "T_TagField")[0]->Rect.top(), captions);
    EXPECT_LT(ItemsNamed(p, "T_TagField")[2]->Rect.bottom(), p.Find("PageLabel")->Rect.top());
}

TEST_F(ListingFrame, ALongListingRepeatsTheFrameOnEveryPage)
{
    const TLaidReport laid = listing(150).Layout();
    // Three pages are asked for so that at least one is neither the first nor the last.
    ASSERT_GE(laid.Pages.size(), 3);
    for (int n = 0; n < laid.Pages.size(); ++n) {
        EXPECT_NE(laid.Pages[n].Find("RepTitle"), nullptr);
        EXPECT_EQ(laid.Pages[n].Find("PageNumber")->Text, QString::number(n + 1));
    }
    // Counting the lines over all pages shows that no page break drops or repeats a row.
    EXPECT_EQ(laid.Lines.size(), 150);
}

// Without rows not even the frame is laid out, so a listing that should show an empty page has to
// arrange that itself.
TEST_F(ListingFrame, AnEmptySetPrintsNoPage) { EXPECT_TRUE(listing(0).Layout().Pages.isEmpty()); }

TEST_F(ListingFrame, TheRestrictedLineShiftsTheTitleByTheListingsAmount)
{
    const double plainTitle = listing(1).Layout().Pages[0].Find("RepTitle")->Rect.left();
    // The line's item is there even with the option off; it just has no text.
    EXPECT_TRUE(listing(1).Layout().Pages[0].Find("Naro_Hdr")->Text.isEmpty());
    IniCfg.Naro.Header = true;
    // The shift depends on the family alone, as rows and title are the same in each round.
    for (const auto &[family, shift] : {std::pair{TListingFamily::Configuration, 63}, std::pair{TListingFamily::Reader, 101},
                                        std::pair{TListingFamily::Points, 60}}) {
        // The page is copied because the laid report is a temporary that ends with this statement,
        // and the items are looked up several times below.
        const TLaidPage p = listing(1, family).Layout().Pages[0];
        EXPECT_EQ(p.Find("Naro_Hdr")->Text, "NARO TELVI INTERNAL USE ONLY <<RESTRICTED>>");
        EXPECT_DOUBLE_EQ(p.Find("Naro_Hdr")->Rect.width(), 273);
        EXPECT_DOUBLE_EQ(p.Find("RepTitle")->Rect.left(), plainTitle - shift);
        EXPECT_DOUBLE_EQ(p.Find("QRShape4")->Rect.left(), plainTitle - shift);
        // Still on the page: the line ends at the right edge of the bands at most.
        EXPECT_LE(p.Find("Naro_Hdr")->Rect.right(), 48 + ListingWidth() + 0.01);
    }
}

TEST_F(ListingFrame, TheInternationalOptionTakesTheCaptionsAndTheFontFromTheLanguage)
{
    IntlMode = true;
    LangIDs.LanguageID = 4;
    // Entries 75 and 76 supply the captions for the print time and the page number once the option
    // is on.
    ITextTable[75].Native = "Imprimé:";
    ITextTable[76].Native = "Feuille:";
    const TLaidPage p = listing(1).Layout().Pages[0];
    EXPECT_EQ(p.Find("PrintedLabel")->Text, "Imprimé:");
    EXPECT_EQ(p.Find("PageLabel")->Text, "Feuille:");
    EXPECT_EQ(p.Find("RemarkStr")->Font.family(), "MS Sans Serif");
}

TEST_F(ListingFrame, TheEditionTitleFollowsTheEdition)
{
    // The edition values are globals shared with other tests, so they are saved here and put back
    // at the end. The checks use EXPECT, which does not leave the function on failure, so the
    // restoring lines are still reached.
    const bool wasStd = StdEdition, wasNet = NetEdition;
    const QString name = EditionName;
    EditionName = "Zarv.Win";
    StdEdition = true;
    NetEdition = false;
    EXPECT_EQ(EditionTitle(), "Zarv.Win");
    // With both edition flags off the title is a fixed name, and EditionName no longer matters.
    StdEdition = false;
    EXPECT_EQ(EditionTitle(), "KamuWIN");
    StdEdition = wasStd;
    NetEdition = wasNet;
    EditionName = name;
}

} // namespace
