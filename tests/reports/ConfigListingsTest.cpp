// The reader and configuration listings on both database kinds: the rows a range prints,
// titles, captions and left edges, the yes/no and time rules, the holiday windows' hooks
// and rows that hold NULLs or over-long values.

#include "ReportsFixture.h"

#include "reports/listings/ConfigListings.h"
#include "reports/listings/ListingSelection.h"

#include <QFontMetricsF>
#include <QRegularExpression>

namespace {

// Laid-out rectangles are measured from the page edge and the designs' columns from the band edge,
// so this value converts between the two.
constexpr double ConfigMargin = 48; // bands start half an inch from the left

// Each test runs once per database kind. The helpers insert a reader under the column spelling of
// that kind and look up laid items by name, so most checks are shared and only real differences
// branch on server().
class ConfigListings : public ReportKindTest {
protected:
    // Inserts one rdrmain row with only the first and last slot of each numbered group filled,
    // which is enough to show an off-by-one at either end. A null desc is stored as SQL NULL, not
    // as empty text. The lock flag is stored false and the inhibit flag true, so one row shows
    // both words.
    void reader(const QString &tag, const QString &desc = "Door", bool pinMode = true)
    {
        // The local tables have blanks in these column names and need the quotes; the server
        // tables use underscores instead.
        const QString pin = server() ? "Pin_Mode" : "\"Pin Mode\"";
        const QString lock = server() ? "Permanent_Lock_Release" : "\"Permanent Lock Release\"";
        const QString inhibit = server() ? "Inhibit_Access" : "\"Inhibit Access\"";
        const QString anti = server() ? "Anti_PB" : "\"Anti PB\"";
        // Column names cannot be bound as parameters, so they are put in through %1 to %4, while
        // the values go in as bound parameters.
        exec(QString("insert into rdrmain (Tag_Name, Description, Logical_Point, Controller_Type, Floor_Plan, Location, %1, %2, %3, %4, "
                     "Timer0, timer23, Acc_TZ0, Acc_TZ9, Pin_Entry0, Pin_EntryTZ0, pin_entry9, pin_entrytz9) "
                     "values (:t, :d, '01', 'OV4800', 'Plan A', 'Lobby', :p, :l, :i, 'Y', 'T-first', 'T-last', 'Z-first', 'Z-last', "
                     "'1111', 'PZ-first', '9999', 'PZ-last')")
                 .arg(pin, lock, inhibit, anti),
             {{"t", tag}, {"d", desc.isNull() ? QVariant() : QVariant(desc)}, {"p", pinMode}, {"l", false}, {"i", true}});
    }
    static const TLaidItem *item(const TLaidReport &laid, const QString &name, int page = 0)
    {
        return laid.Pages.value(page).Find(name);
    }
    // Gives the left edge relative to the band: an item at 64 on the page gives 16. A missing item
    // gives -1, so a comparison with a design position fails with a readable number instead of
    // dereferencing null.
    static double left(const TLaidReport &laid, const QString &name)
    {
        const TLaidItem *i = item(laid, name);
        return i ? i->Rect.left() - ConfigMargin : -1;
    }
};

TEST_P(ConfigListings, AOneTagRangeListsThatReaderOnlyAndTheCompleteListingHasOnePage)
{
    // The readers on both sides of R2 show that the lower and the upper end of the range each
    // filter.
    for (const char *tag : {"R1", "R2", "R3"}) reader(tag);
    const TLaidReport summary = ReaderSummaryListing(db, {"R2", "R2"}, "From R2 To R2").Layout();
    EXPECT_EQ(FirstColumn(summary), QStringList{"R2"});
    const TLaidReport complete = ReaderCompleteListing(db, {"R2", "R2"}, "From R2 To R2").Layout();
    ASSERT_EQ(complete.Pages.size(), 1);
    EXPECT_EQ(item(complete, "V_Tag_Name")->Text, "R2");
    // Tags outside the range are skipped.
    EXPECT_EQ(FirstColumn(ReaderSummaryListing(db, {"R1", "R2"}, {}).Layout()), (QStringList{"R1", "R2"}));
    // The complete listing gives each reader a page of its own, so two tags make two pages, while
    // the summary prints them as two lines.
    EXPECT_EQ(ReaderCompleteListing(db, {"R2", "R3"}, {}).Layout().Pages.size(), 2);
    // The range dialog builds the same listings.
    TListingSelection s(db, 2);
    ASSERT_TRUE(s.Load());
    // Build makes up the remark from these two ends, whereas the direct calls above pass their
    // remark in as text.
    s.From = s.To = "R3";
    TBandReport r;
    QString message;
    // This must stop the test on failure, since the layout below is taken from the report that
    // Build fills.
    ASSERT_TRUE(s.Build(r, message));
    const TLaidReport built = r.Layout();
    ASSERT_EQ(built.Pages.size(), 1);
    EXPECT_EQ(item(built, "V_Tag_Name")->Text, "R3");
    EXPECT_EQ(item(built, "RemarkStr")->Text, "From R3 To R3");
}

TEST_P(ConfigListings, TheReaderSummaryCaptionsSitAtTheirEdges)
{
    reader("R1");
    const TLaidReport laid = ReaderSummaryListing(db, {"R1", "R1"}, {}).Layout();
    EXPECT_EQ(item(laid, "RepTitle")->Text, "Readers Listing (Summary)");
    // Each entry holds a caption item, its text, the value expected below it and their common left
    // edge. The value item has the caption's name plus "Field": QRLabel6 and QRLabel6Field both
    // start at 147, which is 195 on the page.
    const struct {
        const char *Name, *Caption, *Value;
        double Left;
    } cols[] = {{"QRLabel4", "Tag Name", "R1", 16},        {"QRLabel6", "Description", "Door", 147},
                {"QRLabel7", "Logical Point", "01", 321},   {"QRLabel8", "Controller Type", "OV4800", 404},
                {"QRLabel9", "Floor Plan", "Plan A", 507}, {"QRLabel10", "Location", "Lobby", 610}};
    for (const auto &c : cols) {
        // The lines below dereference the item, so a missing caption has to end the test here.
        ASSERT_NE(item(laid, c.Name), nullptr) << c.Name;
        EXPECT_EQ(item(laid, c.Name)->Text, c.Caption);
        EXPECT_DOUBLE_EQ(left(laid, c.Name), c.Left) << c.Name;
        EXPECT_DOUBLE_EQ(left(laid, QString(c.Name) + "Field"), c.Left) << c.Name;
        EXPECT_EQ(item(laid, QString(c.Name) + "Field")->Text, c.Value);
    }
}

TEST_P(ConfigListings, TheCompleteListingShowsEverySlotAndTheYesNoColumns)
{
    reader("R1", "Door", true);
    TLaidReport laid = ReaderCompleteListing(db, {"R1", "R1"}, {}).Layout();
    EXPECT_EQ(item(laid, "RepTitle")->Text, "Readers Listing");
    // Columns count from 0 and printed items from 1: Timer0 appears as V_Timer1, timer23 as
    // V_Timer24, Acc_TZ9 as V_TZ10 and pin_entrytz9 as V_PinTZ10.
    EXPECT_EQ(item(laid, "V_Timer1")->Text, "T-first");
    EXPECT_EQ(item(laid, "V_Timer24")->Text, "T-last");
    EXPECT_EQ(item(laid, "V_TZ1")->Text, "Z-first");
    EXPECT_EQ(item(laid, "V_TZ10")->Text, "Z-last");
    EXPECT_EQ(item(laid, "V_Pin1")->Text, "1111");
    EXPECT_EQ(item(laid, "V_PinTZ10")->Text, "PZ-last");
    // The slot number is an item of its own and follows the printed count, so the slot stored in
    // timer23 is labelled 24.
    EXPECT_EQ(item(laid, "N_Timer24")->Text, "24.");
    // Caption and value columns of the two blocks.
    EXPECT_DOUBLE_EQ(left(laid, "C_Tag_Name"), 66);
    EXPECT_DOUBLE_EQ(left(laid, "V_Tag_Name"), 200);
    EXPECT_DOUBLE_EQ(left(laid, "C_Location"), 390);
    EXPECT_DOUBLE_EQ(left(laid, "V_Location"), 570);
    // Logical values print as True/False; the anti-passback text as stored.
    EXPECT_EQ(item(laid, "V_Pin Mode")->Text, "True");
    // The item names keep the spaced spelling on both kinds, although the server column is
    // Permanent_Lock_Release.
    EXPECT_EQ(item(laid, "V_Permanent Lock Release")->Text, "False");
    EXPECT_EQ(item(laid, "V_Inhibit Access")->Text, "True");
    EXPECT_EQ(item(laid, "V_Anti PB")->Text, "Y");
    // With this flag on, the words for true and false come from text entries 878 and 879. The
    // listing is built again afterwards, and the same stored row then prints the new words.
    IntlMode = true;
    text(878, "Oui");
    text(879, "Non");
    laid = ReaderCompleteListing(db, {"R1", "R1"}, {}).Layout();
    EXPECT_EQ(item(laid, "V_Pin Mode")->Text, "Oui");
    EXPECT_EQ(item(laid, "V_Permanent Lock Release")->Text, "Non");
}

TEST_P(ConfigListings, TheMapsPointListPrintsTagsStartingWithAPrintableCharacter)
{
    // The blank and the tilde are the first and the last printable ASCII characters, so two of the
    // tags sit right at the ends of the range. The last tag starts with a letter beyond ASCII and
    // must be left out.
    for (const QString &tag : {QString("Zed"), QString("~x"), QString(" lead"), QString::fromUtf8("\xC3\xA9t\xC3\xA9")}) reader(tag);
    QStringList listed = FirstColumn(ReaderSummaryListing(db, TListingRange::Printable(), {}).Layout());
    listed.sort(); // the server's collation orders them its own way
    // QStringList::sort compares character codes, which puts the blank (0x20) before Z (0x5A) and
    // the tilde (0x7E) last.
    EXPECT_EQ(listed, (QStringList{" lead", "Zed", "~x"}));
}

TEST_P(ConfigListings, TheRestrictedHeaderMovesTheReaderTitleLeft)
{
    reader("R1");
    // The unshifted position has to be taken before the header option is switched on, as every
    // shift below is measured against it.
    const double plain = left(ReaderSummaryListing(db, {"R1", "R1"}, {}).Layout(), "RepTitle");
    IniCfg.Naro.Header = true;
    const TLaidReport laid = ReaderSummaryListing(db, {"R1", "R1"}, {}).Layout();
    EXPECT_DOUBLE_EQ(plain - left(laid, "RepTitle"), 101);
    // The shape moves by the same amount as the title, so the two stay together.
    EXPECT_DOUBLE_EQ(plain - left(laid, "QRShape4"), 101);
    EXPECT_EQ(item(laid, "Naro_Hdr")->Text, "NARO TELVI INTERNAL USE ONLY <<RESTRICTED>>");
    const double config = left(ConfigKindListing(db, 4, {"Free Acc", "Free Acc"}, {}).Layout(), "RepTitle");
    // The configuration listing moves by its own amount, 63 instead of 101. Measuring it against
    // the reader title's position works because both titles start from the same place when nothing
    // is shifted.
    EXPECT_DOUBLE_EQ(plain - config, 63);
}

TEST_P(ConfigListings, RowsWithNullsAndOverLongValuesPrintAsStored)
{
    const QString longTag = QString(200, 'L');
    // The null QString makes the description NULL in the table.
    reader(longTag, QString());
    const TLaidReport laid = ReaderSummaryListing(db, {longTag, longTag}, {}).Layout();
    ASSERT_EQ(laid.Lines.size(), 1);
    // All 200 characters are compared, so a listing that cut the value to its column would fail
    // here.
    EXPECT_EQ(laid.Lines[0].value(0), longTag);
    EXPECT_EQ(laid.Lines[0].value(1), "");
    // Only the tag is given, so the row has no times to format, and the four time columns must
    // come out empty rather than as a made-up time.
    exec("insert into timers (Tag_Name) values ('Blank')");
    const TLaidReport timers = ConfigKindListing(db, 3, {"Blank", "Blank"}, {}).Layout();
    ASSERT_EQ(timers.Lines.size(), 1);
    EXPECT_EQ(timers.Lines[0].mid(0, 5), (QStringList{"Blank", "", "", "", ""}));
}

TEST_P(ConfigListings, TheFreeTimerPrintsItsFourTimes)
{
    // The test inserts no timer of its own, so the Free row has to be there already from the
    // fixture's tables.
    const TLaidReport laid = ConfigKindListing(db, 3, {"Free", "Free"}, "From Free To Free").Layout();
    ASSERT_EQ(laid.Lines.size(), 1);
    EXPECT_EQ(laid.Lines[0].value(0), "Free");
    if (server()) {
        // The SQL table's texts print unchanged.
        EXPECT_EQ(laid.Lines[0].mid(1, 4), (QStringList{"0000", "2359", "0000", "0000"}));
        return;
    }
    // Local times are printed as two-digit hours and minutes. All four are checked for that form,
    // and only the end of the first period is also checked for its value.
    static const QRegularExpression hhmm("^\\d\\d:\\d\\d$");
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(hhmm.match(laid.Lines[0].value(i)).hasMatch()) << laid.Lines[0].value(i).toStdString();
    EXPECT_EQ(laid.Lines[0].value(2), "23:59");
}

TEST_P(ConfigListings, ARangeWithoutAKeyPrintsTheFrameLocallyAndNoPageOnTheServer)
{
    // No timer tag lies between these two ends, so both kinds get an empty result and differ only
    // in what they print for it.
    const TLaidReport laid = ConfigKindListing(db, 3, {"Zulu", "Zz"}, "From Zulu To Zz").Layout();
    EXPECT_TRUE(laid.Lines.isEmpty());
    if (server()) {
        EXPECT_TRUE(laid.Pages.isEmpty());
        return;
    }
    // Locally the empty range still gives one page with title and footer but no lines.
    ASSERT_EQ(laid.Pages.size(), 1);
    EXPECT_NE(laid.Pages[0].Find("RepTitle"), nullptr);
    EXPECT_NE(laid.Pages[0].Find("PageNumber"), nullptr);
}

TEST_P(ConfigListings, EachKindHasItsTitleCaptionsAndEdges)
{
    // The access level and floor access cases need these two rows; the other cases use rows that
    // are already in the tables.
    exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', 'R1', 'Office')");
    exec("insert into facclvl (Facc_Tag, Reader_Tag, Flr_zone) values ('Lift', 'R1', 'Upper')");
    // From serves as both ends of the range, so each case lists a single key. Lefts holds the
    // edges of the fields, not of the captions, and FirstLine may be shorter than the printed row.
    const struct Case {
        int Kind;
        const char *From;
        const char *Title;
        QStringList Captions;
        QList<double> Lefts;
        QStringList FirstLine;
    } cases[] = {
        {3, "Free", "Timers Listing", {"Tag Name", "Timer1 Start", "Timer1 End", "Timer2 Start", "Timer2 End"}, {73, 238, 367, 507, 624}, {"Free"}},
        {4, "Free Acc", "Time Zones Listing", {"Tag Name", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Holiday"},
         {15, 120, 202, 279, 359, 445, 525, 597, 678}, {"Free Acc", "Free"}},
        {5, "OVRA", "System Users Listing", {"User ID", "Name", "Priority Level"}, {66, 216, 429}, {"OVRA", "OVRA", "All"}},
        {6, "Staff", "Access Levels Listing", {"Tag Name", "Reader Name", "Access Time Zone"}, {87, 252, 457}, {"Staff", "R1", "Office"}},
        {7, "Free Acc", "Floor Zone Listing", {"Tag Name", "(1)From Flr#", "To Flr#", "(2)From Flr#", "To Flr#", "(3)From Flr#", "To Flr#", "(4)From Flr#", "To Flr#"},
         {15, 120, 202, 279, 359, 445, 525, 597, 678}, {"Free Acc"}},
        {8, "Lift", "Floor Access Listing", {"Tag Name", "Reader Name", "Access Floor Zone"}, {87, 252, 457}, {"Lift", "R1", "Upper"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Kind);
        const TLaidReport laid = ConfigKindListing(db, c.Kind, {c.From, c.From}, {}).Layout();
        ASSERT_EQ(laid.Pages.size(), 1);
        EXPECT_EQ(item(laid, "RepTitle")->Text, c.Title);
        // Every kind is laid out with the same nine caption and field pairs. User listings need
        // three of them, so Field4 to Field9 must lie off the page.
        for (int i = 0; i < 9; ++i) {
            const QString caption = QString("Flabel%1").arg(i + 1), field = QString("Field%1").arg(i + 1);
            if (i < c.Captions.size()) {
                EXPECT_EQ(item(laid, caption)->Text, c.Captions[i]) << i;
                // The field is measured here because a caption may sit elsewhere: in kind 4 the
                // first field starts at 15 and its caption at 12.
                EXPECT_DOUBLE_EQ(left(laid, field), c.Lefts[i]) << i;
            } else {
                EXPECT_GE(left(laid, field), TzoOffPage) << i; // off the page
            }
        }
        // Every title and caption is printed whole, none wider than the room it is laid in.
        // and no caption runs into the next one.
        QList<const TLaidItem *> captions;
        for (const TLaidItem &it : laid.Pages[0].Items) {
            if (it.Kind != TReportElementKind::Label || it.Text.isEmpty()) continue;
            // The text is measured in the item's own font, and half a unit beyond the rectangle is
            // still accepted.
            EXPECT_LE(QFontMetricsF(it.Font).horizontalAdvance(it.Text), it.Rect.width() + 0.5)
                << it.Name.toStdString() << " \"" << it.Text.toStdString() << '"';
            if (it.Name.startsWith("Flabel") && it.Rect.left() < TzoOffPage) captions << &it;
        }
        // Items come in layout order, so they are sorted by left edge to make neighbours in the
        // list neighbours on the page.
        std::sort(captions.begin(), captions.end(), [](const TLaidItem *a, const TLaidItem *b) { return a->Rect.left() < b->Rect.left(); });
        for (qsizetype i = 0; i + 1 < captions.size(); ++i)
            EXPECT_LE(captions[i]->Rect.left() + QFontMetricsF(captions[i]->Font).horizontalAdvance(captions[i]->Text), captions[i + 1]->Rect.left())
                << '"' << captions[i]->Text.toStdString() << "\" runs into \"" << captions[i + 1]->Text.toStdString() << '"';
        ASSERT_EQ(laid.Lines.size(), 1);
        // Only as many columns as the case names are compared: for kind 4 that is the tag and
        // Sunday's timer.
        EXPECT_EQ(laid.Lines[0].mid(0, c.FirstLine.size()), c.FirstLine);
    }
    // Kind 4's captions keep their design places, apart from their fields'.
    EXPECT_DOUBLE_EQ(left(ConfigKindListing(db, 4, {"Free Acc", "Free Acc"}, {}).Layout(), "Flabel1"), 12);
}

TEST_P(ConfigListings, TheUserListingReadsTheFirstAndLastNameTableLocally)
{
    // The first and last name table is one of the local tables only.
    if (!server()) exec("insert into IntSysOp (UserID, Name, Priority_Lvl) values ('ANNA', 'Anna Berg', 'All')");
    // Switches the local user listing over to IntSysOp. The server listing keeps reading sysopr,
    // so the flag must not bring ANNA into it.
    FirstLastNames = true;
    const QStringList listed = FirstColumn(ConfigKindListing(db, 5, {"A", "Z"}, {}).Layout());
    if (server()) EXPECT_FALSE(listed.contains("ANNA"));
    else EXPECT_TRUE(listed.contains("ANNA"));
    // The server statement keeps its text with the range as placeholders; no password column.
    EXPECT_EQ(ConfigKindStatement(5, {"A", "Z"}).Sql, "select * from sysopr  where userID >=:rfrom and userID <=:rto order by UserID ");
    // The statements are compared character by character, so their doubled blanks and the blank
    // that ends the user statement count too.
    EXPECT_EQ(ConfigKindStatement(3, {"A", "Z"}).Sql, "select * from timers where  tag_name >=:rfrom and tag_name <=:rto order by tag_name");
}

TEST_P(ConfigListings, TheHolidayWindowsGetEveryRowAndDatesOfTheSets)
{
    // The three rows cover the date rule: eight digits are turned round to 25/12/2026, a text of
    // another form prints as stored, and NULL prints empty.
    exec("insert into HSDet (Tag_Name, H_Date, H_Desc) values ('Set1', '20261225', 'Christmas')");
    exec("insert into HSDet (Tag_Name, H_Date, H_Desc) values ('Set2', '2026-01', 'Odd')");
    exec("insert into HSDet (Tag_Name, H_Date, H_Desc) values ('Set3', NULL, NULL)");
    const TLaidReport sets = HolidayListing(db, {"Holiday Set Listing", "Holiday Set", "Date", "Description",
                                                 "select * from hsdet order by tag_name,h_date"})
                                 .Layout();
    ASSERT_EQ(sets.Lines.size(), 3);
    EXPECT_EQ(sets.Lines[0].mid(0, 3), (QStringList{"Set1", "25/12/2026", "Christmas"}));
    EXPECT_EQ(sets.Lines[1].mid(0, 3), (QStringList{"Set2", "2026-01", "Odd"}));
    EXPECT_EQ(sets.Lines[2].mid(0, 3), (QStringList{"Set3", "", ""}));
    EXPECT_EQ(sets.Pages[0].Find("RepTitle")->Text, "Holiday Set Listing");
    EXPECT_EQ(sets.Pages[0].Find("Flabel2")->Text, "Date");

    // The date is bound as a QDate, which leaves its stored form to the database driver.
    exec("insert into holdate (Date, Description) values (:d, 'New Year')", {{"d", QDate(2026, 1, 1)}});
    // This form passes two captions, then a table name in place of the third caption and N in
    // place of the statement.
    const TLaidReport dates = HolidayListing(db, {"Holidays Listing", "Date", "Description", "Holdate.db", "N"}).Layout();
    ASSERT_EQ(dates.Lines.size(), 1);
    // Only the description is compared; the printed form of the date is left open.
    EXPECT_EQ(dates.Lines[0].value(1), "New Year");
}

// KindName labels the two runs, so a failure shows which database kind it belongs to.
INSTANTIATE_TEST_SUITE_P(Kinds, ConfigListings, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST(ListingValues, TimesDatesAndYesNo)
{
    // Seconds are dropped, a one-digit hour is padded, and a date in front of the time is ignored.
    // Text that is no time comes back unchanged.
    EXPECT_EQ(ListingTime("08:05:00"), "08:05");
    EXPECT_EQ(ListingTime("8:05"), "08:05");
    EXPECT_EQ(ListingTime("1899-12-30T17:45:00"), "17:45");
    EXPECT_EQ(ListingTime("soon"), "soon");
    EXPECT_EQ(ListingYmdDate("20261231"), "31/12/2026");
    // A wrong length is not the only reason to leave a text alone: "abcdefgh" has eight characters
    // but no digits, and is returned as it is.
    for (const char *bad : {"2026123", "2026-12-31", "", "abcdefgh"}) EXPECT_EQ(ListingYmdDate(bad), bad);
    EXPECT_EQ(ListingYesNo("1"), "True");
    EXPECT_EQ(ListingYesNo("False"), "False");
    EXPECT_EQ(ListingYesNo("maybe"), "maybe");
}

} // namespace
