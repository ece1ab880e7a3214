// The sensor, output, modem, transaction and traffic listings and the floor plan list on
// both database kinds: captions and left edges, the area mode's stay, the international
// texts of the sensor mode, and rows with NULLs.

#include "ReportsFixture.h"

#include "reports/access/AccessRows.h"
#include "reports/listings/PointListings.h"

namespace {

// Left margin that leftOf takes off, so the expected positions below are relative to the margin
// and not to the paper's edge.
constexpr double PointMargin = 48;

// Left edge of a named item on the first page, less the margin. It gives -1 when there is no page
// or no such item, a value that matches none of the expected columns.
double leftOf(const TLaidReport &laid, const QString &name)
{
    const TLaidItem *i = laid.Pages.value(0).Find(name);
    return i ? i->Rect.left() - PointMargin : -1;
}
QString textOf(const TLaidReport &laid, const QString &name)
{
    const TLaidItem *i = laid.Pages.value(0).Find(name);
    return i ? i->Text : QStringLiteral("<none>");
}

class PointListings : public ReportKindTest {};

TEST_P(PointListings, TheSensorListingHasItsColumnsAndModeTexts)
{
    exec("insert into input (Tag_Name, Description, Floor_Plan, Logical_Point, AttachDevice, AttachDevicePointNo, Operation_Mode) "
         "values ('S1', 'Door contact', 'Plan A', '03', 'R1', '2', 'Status')");
    // S2 stores its mode in capitals and S3 stores none. In international mode the first must
    // still find its text and the second gets the alarm text.
    exec("insert into input (Tag_Name, Operation_Mode) values ('S2', 'INHIBIT')");
    exec("insert into input (Tag_Name, Operation_Mode) values ('S3', NULL)");
    TLaidReport laid = SensorListing(db).Layout();
    EXPECT_EQ(textOf(laid, "RepTitle"), "Sensors Listing");
    const struct {
        const char *Name, *Caption;
        double Left;
    } cols[] = {{"QRLabel4", "Tag Name", 15},         {"QRLabel6", "Description", 121}, {"QRLabel7", "Floor Plan", 270},
                {"QRLabel8", "Logical Point", 390},   {"QRLabel9", "Device Attached", 476}, {"QRLabel10", "Point#", 592},
                {"QRLabel11", "Operating Mode", 664}};
    // The heading's item name with "Field" added names the column's data item. The heading is
    // checked by its text and the data by its left edge.
    for (const auto &c : cols) {
        EXPECT_EQ(textOf(laid, c.Name), c.Caption);
        EXPECT_DOUBLE_EQ(leftOf(laid, QString(c.Name) + "Field"), c.Left) << c.Name;
    }
    ASSERT_EQ(laid.Lines.size(), 3);
    EXPECT_EQ(laid.Lines[0], (QStringList{"S1", "Door contact", "Plan A", "03", "R1", "2", "Status"}));
    // With international mode off, a NULL mode prints as an empty cell like the other NULL
    // columns.
    EXPECT_EQ(laid.Lines[2], (QStringList{"S3", "", "", "", "", "", ""}));
    IntlMode = true;
    text(190, "Etat");
    text(894, "Inhibe");
    text(892, "Alarme");
    // The listing is built anew because the texts and the mode switch were set after the first one
    // was laid out.
    laid = SensorListing(db).Layout();
    EXPECT_EQ(laid.Lines[0].last(), "Etat");
    EXPECT_EQ(laid.Lines[1].last(), "Inhibe");
    EXPECT_EQ(laid.Lines[2].last(), "Alarme");
}

TEST_P(PointListings, TheOutputAndModemListingsPrintTheirTables)
{
    exec("insert into output (Tag_Name, Description, Floor_Plan, Logical_Point, AttachDevice, AttachDevicePointNo, Auto_Activation_TZ) "
         "values ('O1', 'Siren', 'Plan A', '04', 'R1', '1', 'Office')");
    const TLaidReport out = OutputListing(db).Layout();
    EXPECT_EQ(textOf(out, "RepTitle"), "Output Points Listing");
    EXPECT_EQ(out.PageSize, QSizeF(ReportLetterWidth, ReportLetterHeight));
    // F7Field stands left of F6Field, 566 against 643, so the item names do not give the column
    // order.
    EXPECT_DOUBLE_EQ(leftOf(out, "F7Field"), 566);
    EXPECT_DOUBLE_EQ(leftOf(out, "F6Field"), 643);
    ASSERT_EQ(out.Lines.size(), 1);
    EXPECT_EQ(out.Lines[0], (QStringList{"O1", "Siren", "Plan A", "04", "R1", "1", "Office"}));

    // "Desc" is quoted because it is an SQL keyword. Auto is bound as a parameter, so the
    // statement holds no boolean literal that only one database kind might accept.
    exec("insert into modmain (Tag_name, \"Desc\", Tel_no, Auto, Auto_interval) values ('M1', 'Depot', '5551234', :a, 30)", {{"a", true}});
    const TLaidReport mod = ModemListing(db).Layout();
    EXPECT_EQ(textOf(mod, "RepTitle"), "Modem Setup Listing");
    EXPECT_EQ(textOf(mod, "QRLabel7"), "Tel. No");
    EXPECT_DOUBLE_EQ(leftOf(mod, "QRLabel9Field"), 634);
    ASSERT_EQ(mod.Lines.size(), 1);
    // The fourth cell, Auto, is left out of the comparison. The interval is compared as a number,
    // so "30" and "30.0" would both pass.
    EXPECT_EQ(mod.Lines[0].mid(0, 3), (QStringList{"M1", "Depot", "5551234"}));
    EXPECT_EQ(mod.Lines[0].value(4).toDouble(), 30);
}

TEST_P(PointListings, TheFloorPlanListHoldsEveryPlanInTagOrder)
{
    // An empty table gives an empty list. West is then inserted before East, so the expected order
    // can come only from sorting.
    EXPECT_TRUE(FloorPlanTags(db).isEmpty());
    exec("insert into flrplan (tag_name, description) values ('West', 'w')");
    exec("insert into flrplan (tag_name, description) values ('East', 'e')");
    EXPECT_EQ(FloorPlanTags(db), (QStringList{"East", "West"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PointListings, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST(AreaListing, TheStaySinceArrivalIsPrintedBeforeTheValue)
{
    const QDateTime at(QDate(2026, 12, 13), QTime(10, 7, 45));
    // From 08:05 to 10:07:45 is 2 hours, 2 minutes and 45 seconds. The seconds are dropped, not
    // rounded up, which gives 02:02.
    EXPECT_EQ(AreaStayText("20261213", "0805", "Lobby", at), "02:02 (Lobby)");
    // More than 99 hours: more hour digits.
    EXPECT_EQ(AreaStayText("20261208", "1007", "Vault", at), "120:00 (Vault)");
    // An arrival that cannot be read prints the value alone.
    for (const char *bad : {"2026121", "2026-12-13", ""}) EXPECT_EQ(AreaStayText(bad, "0805", "Lobby", at), "Lobby");
    // An unreadable time counts like an unreadable date: "8:05" has four characters, but one of
    // them is a colon.
    EXPECT_EQ(AreaStayText("20261213", "8:05", "Lobby", at), "Lobby");

    TOutputListingOptions o;
    o.ListMode = "A";
    o.Now = at;
    // Area mode reuses the output columns: Tag_Name carries the date, Description the time and
    // AttachDevicePointNo the area. The second row has values that cannot be read as a date or
    // time.
    const auto rows = std::make_shared<TReportRows>(QStringList{"Tag_Name", "Description", "AttachDevicePointNo", "a_date", "a_time"},
                                                    QList<QStringList>{{"20261213", "0805", "Lobby", "20261213", "0805"},
                                                                       {"bad", "8", "Hall", "", ""}});
    const TLaidReport laid = OutputListing(rows, o).Layout();
    ASSERT_EQ(laid.Lines.size(), 2);
    EXPECT_EQ(laid.Lines[0].value(0), "13/12/2026");
    EXPECT_EQ(laid.Lines[0].value(1), "08:05");
    EXPECT_EQ(laid.Lines[0].value(5), "02:02 (Lobby)");
    // A date or time that cannot be read is printed as stored, not blanked.
    EXPECT_EQ(laid.Lines[1].mid(0, 2), (QStringList{"bad", "8"}));
    EXPECT_EQ(laid.Lines[1].value(5), "Hall");
    // Outside area mode the values print as stored.
    EXPECT_EQ(OutputListing(rows).Layout().Lines[0].value(5), "Lobby");
}

TEST(TransactionListing, TheServerCodePrintsItsTextAndTheTitleIsTheListings)
{
    // This test has no fixture to put the settings back, so it resets them before it starts.
    ResetReportSettings();
    const QStringList names{"device_name", "date", "time", "card_no", "name", "staff_no", "user1", "user2", "trans_code"};
    const QList<TAccessViewRow> rows{{names, {"DOOR1", "20240201", "0930", "000123", "Ann", "S1", "Sales", "Clerk", "9"}},
                                     {names, {"DOOR1", "20240201", "0931", "000124", "Bob", "S2", "Sales", "Clerk", ""}}};
    TAccessListingOptions o;
    o.Server = true;
    const TLaidReport laid = AccessTransactionListing(rows, o).Layout();
    EXPECT_EQ(textOf(laid, "RepTitle"), "Transaction Listing");
    ASSERT_EQ(laid.Lines.size(), 2);
    EXPECT_EQ(laid.Lines[0].value(2), "09:30");
    EXPECT_EQ(laid.Lines[0].value(8), GetTranStr('9'));
    // Without this check, an empty text from GetTranStr would let the comparison above pass with
    // nothing printed.
    EXPECT_FALSE(laid.Lines[0].value(8).isEmpty());
    EXPECT_EQ(laid.Lines[1].value(8), "");
    // Traffic: counts 3, blank and 2 make 5.
    const TLaidReport traffic = TrafficFlowListing({{"DOOR1", "3", "", "2"}, {"DOOR2", "", "", ""}}, "From").Layout();
    EXPECT_EQ(textOf(traffic, "RepTitle"), "Controller Traffic Flow Report");
    ASSERT_EQ(traffic.Lines.size(), 2);
    EXPECT_EQ(traffic.Lines[0], (QStringList{"DOOR1", "3", "", "2", "5"}));
    // Blank counts add up to a printed 0, while the blank cells themselves stay blank.
    EXPECT_EQ(traffic.Lines[1].last(), "0");
    EXPECT_DOUBLE_EQ(leftOf(traffic, "F5"), 577);
}

} // namespace
