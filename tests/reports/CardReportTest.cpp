// The card holder report on both kinds: the selection by print-by and range, the expired
// cards, the title, and the printed listing's column rules.

#include "ReportsFixture.h"

#include "reports/cards/CardReport.h"

#include <QVariant>

#include <utility>

namespace {

class CardReport : public ReportKindTest {
protected:
    void SetUp() override
    {
        ReportKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // Level L1 holds readers R1 and R2, L2 holds R2, L3 holds R1.
        for (const auto &[level, reader] : {std::pair{"L1", "R1"}, std::pair{"L1", "R2"}, std::pair{"L2", "R2"}, std::pair{"L3", "R1"}})
            exec("insert into acclvl (acc_tag, reader_tag) values (:l, :r)", {{"l", level}, {"r", reader}});
        holder("S1", "000104", "Ann", "L1", "20240616", "Sales", "Clerk");
        holder("S2", "000103", "O'Brien", "L2", "20240615", "Works", "Fitter");
        holder("S3", "000102", "Cid", "L3", "20240617", "Sales", "Boss");
        holder("S4", "000101", QString(200, 'Z'), "No Acc", {}, "Works", "Temp");
    }
    QStringList staff(const QList<TCardHolderRow> &rows)
    {
        QStringList out;
        for (const TCardHolderRow &r : rows) out << r.Staff;
        return out;
    }
    QList<TCardHolderRow> select(int printBy, const QString &start, const QString &end, bool expired = false)
    {
        TCardSelection s;
        s.PrintBy = printBy;
        s.Start = start;
        s.End = end;
        s.ExpiredOnly = expired;
        s.Today = QDate(2024, 6, 16);
        QString error;
        const auto rows = SelectCardHolders(db, s, {}, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return rows;
    }
};

TEST_P(CardReport, BothEndsEmptyListEveryoneUnderTheFullDatabaseTitle)
{
    TCardSelection s;
    s.PrintByText = "Card #";
    EXPECT_EQ(CardReportTitle(s), "Full Database ( By Card # )");
    s.Start = "1";
    s.End = "2";
    EXPECT_EQ(CardReportTitle(s), "1 to 2( By Card # )");
    // By reader the order is the card number's.
    EXPECT_EQ(staff(select(0, "", "")), (QStringList{"S4", "S3", "S2", "S1"}));
    EXPECT_EQ(staff(select(int(TCardPrintBy::Staff), "", "")), (QStringList{"S1", "S2", "S3", "S4"}));
}

TEST_P(CardReport, PrintByReaderListsTheHoldersOfEveryLevelHoldingThatReader)
{
    EXPECT_EQ(AccessibleLevels(db, "R1", "R1"), (QStringList{"L1", "L3"}));
    EXPECT_EQ(staff(select(0, "R1", "R1")), (QStringList{"S3", "S1"}));
    EXPECT_EQ(staff(select(0, "R2", "R2")), (QStringList{"S2", "S1"}));
    EXPECT_TRUE(select(0, "R9", "R9").isEmpty());
}

TEST_P(CardReport, TheRangeAppliesToThePrintByColumnAndQuotesAreValues)
{
    EXPECT_EQ(staff(select(int(TCardPrintBy::Staff), "S2", "S3")), (QStringList{"S2", "S3"}));
    EXPECT_EQ(staff(select(int(TCardPrintBy::Name), "O'Brien", "O'Brien")), QStringList{"S2"});
    EXPECT_EQ(staff(select(int(TCardPrintBy::User1), "Sales", "Sales")), (QStringList{"S3", "S1"}));
    EXPECT_EQ(staff(select(int(TCardPrintBy::Access), "No Acc", "No Acc")), QStringList{"S4"});
    // An end left empty while the start is set selects nobody.
    EXPECT_TRUE(select(int(TCardPrintBy::Staff), "S1", "").isEmpty());
    EXPECT_TRUE(select(0, "R1", "").isEmpty());
    // A key longer than the column and an unknown print-by do no harm.
    EXPECT_TRUE(select(int(TCardPrintBy::Card), QString(40, '9'), QString(40, '9')).isEmpty());
    EXPECT_EQ(select(42, "", "").size(), 4);
}

TEST_P(CardReport, ExpiredOnlyListsExpiryUpToTodayAndNeverAnEmptyExpiry)
{
    EXPECT_EQ(staff(select(int(TCardPrintBy::Staff), "", "", true)), (QStringList{"S1", "S2"}));
}

TEST_P(CardReport, TheListingFollowsThePinSecondCardAndLastActiveRules)
{
    exec("insert into CardExt (staff_number, cp_card) values ('S1', '777')");
    exec("insert into CDActive (staff_number, last_active_date) values ('S4', '20240301')");
    const QList<TCardHolderRow> rows = select(int(TCardPrintBy::Staff), "", "");
    TCardListingOptions o;
    o.HidePin = true;
    o.SecondCard = true;
    o.InactiveDays = 30;
    o.CompanyName = "Acme";
    TBandReport r = CardHolderListing(db, rows, o);
    const TLaidReport laid = r.Layout();
    ASSERT_EQ(laid.Pages.size(), 1);
    const TLaidPage &p = laid.Pages[0];
    EXPECT_EQ(p.Find("RepTitle")->Text, "Card Holders Listing");
    EXPECT_EQ(p.Find("CompNameLabel")->Text, "Acme");
    EXPECT_TRUE(p.Find("T_PIN")->Text.isEmpty());
    EXPECT_EQ(p.Find("T_Depart")->Text, "Card2   Department");
    EXPECT_EQ(p.Find("T_Pos")->Text, "Last Active Date");
    ASSERT_EQ(laid.Lines.size(), 4);
    EXPECT_TRUE(laid.Lines[0][3].isEmpty());               // no PIN
    EXPECT_EQ(laid.Lines[0][5], "777  Sales");             // second card before the department
    EXPECT_EQ(laid.Lines[1][5], "Works");
    EXPECT_EQ(laid.Lines[0][6], "Clerk");                  // not "No Acc": the position
    EXPECT_EQ(laid.Lines[3][6], "01/03/2024");             // "No Acc": the last active date
    EXPECT_EQ(laid.Lines[3][2], QString(200, 'Z'));        // a long name is kept whole in the model

    TCardListingOptions expired;
    expired.ExpiredOnly = true;
    const TLaidReport e = CardHolderListing(db, rows, expired).Layout();
    EXPECT_EQ(e.Pages[0].Find("T_Pos")->Text, "Position/Expiry Date");
    EXPECT_EQ(e.Pages[0].Find("T_PIN")->Text, "PIN #");
    EXPECT_EQ(e.Lines[0][3], "1234");
    EXPECT_EQ(e.Lines[0][6], "Clerk   16/06/2024");
    EXPECT_EQ(e.Lines[3][6], "Temp   ");                   // no expiry date: nothing after the position
    EXPECT_TRUE(CardHolderListing(db, {}, o).Layout().Pages.isEmpty());
}

// Each value of a report row is the holder's own column, whichever the print-by; with first
// and last names (local tables) the name is both and a name range compares the first name.
TEST_P(CardReport, EachValueOfARowIsItsHoldersOwnColumn)
{
    const auto row = [](const TCardHolderRow &r) {
        return QStringList{r.Staff, r.Card, r.Name, r.Pin, r.Access, r.User1, r.User2, r.Expiry};
    };
    const QStringList obrien{"S2", "000103", "O'Brien", "1234", "L2", "Works", "Fitter", "20240615"};
    for (const int printBy : {0, 1, 2, 3, 4, 5, 6}) {
        const QList<TCardHolderRow> rows = select(printBy, "", "");
        ASSERT_EQ(rows.size(), 4) << printBy;
        const auto it = std::find_if(rows.begin(), rows.end(), [](const TCardHolderRow &r) { return r.Staff == "S2"; });
        ASSERT_NE(it, rows.end()) << printBy;
        EXPECT_EQ(row(*it), obrien) << printBy;
    }
    if (server()) return;
    exec("insert into IntCards (staff_number, card_number, name, pin, access_level, user1, user2, expiry_date, FirstName, LastName) "
         "values ('F1', '000201', 'x', '77', 'L9', 'Lab', 'Head', '2024-07-01', 'Maria', 'Lopez'), "
         "('F2', '000202', 'y', '88', 'L9', 'Lab', 'Aide', null, 'Bo', 'Zed')");
    FirstLastNames = true;
    const QList<TCardHolderRow> named = select(int(TCardPrintBy::Name), "Maria", "Maria");
    ASSERT_EQ(named.size(), 1);
    EXPECT_EQ(row(named.first()), (QStringList{"F1", "000201", "Maria Lopez", "77", "L9", "Lab", "Head", "20240701"}));
    EXPECT_EQ(staff(select(int(TCardPrintBy::Name), "", "")), (QStringList{"F2", "F1"}));
}

// The local tables are ordered by the station: by the text's code units (capitals before small
// letters, accented letters after z), a name before the longer names it begins, equal names
// and departments by card number, whatever order the rows were stored in.
TEST_P(CardReport, LocalOrderIsByCodeUnitsThenCardNumber)
{
    if (server()) GTEST_SKIP() << "the server orders by its own collation";
    holder("N1", "000301", "Ann", "L1", {}, "sales");
    holder("N2", "000302", "Ann Lee", "L1", {}, "Sales");
    holder("N3", "000303", "anna", "L1", {}, QString::fromUtf8("\xc3\x89tudes"));
    holder("N4", "000304", QString::fromUtf8("\xc3\x89mile"), "L1", {}, "Works");
    holder("N5", "000300", "Bob", "L1", {}, "Sales");
    holder("N6", "000100", "Ann", "L1", {}, "Works");
    EXPECT_EQ(staff(select(int(TCardPrintBy::Name), "", "")),
              (QStringList{"N6", "S1", "N1", "N2", "N5", "S3", "S2", "S4", "N3", "N4"}));
    EXPECT_EQ(staff(select(int(TCardPrintBy::User1), "", "")),
              (QStringList{"S3", "S1", "N5", "N2", "N6", "S4", "S2", "N4", "N1", "N3"}));
}

// By staff number on the local tables: by the text's code units (a number before the longer
// numbers it begins, whatever their widths; characters beyond the first 65,536 before the
// last of those), blanks at the ends not counted, equal numbers in the order they were
// stored, whatever order the rows were stored in.
TEST_P(CardReport, LocalStaffOrderIsByCodeUnitsWhateverTheStoredOrder)
{
    if (server()) GTEST_SKIP() << "the server orders by its own collation";
    const QString e = QString::fromUtf8("\xc3\x89"), eSmall = QString::fromUtf8("\xc3\xa9"), omega = QString::fromUtf8("\xce\xa9"),
                  sun = QString::fromUtf8("\xe6\x97\xa5"), wideA = QString::fromUtf8("\xef\xbc\xa1"), mathA = QString::fromUtf8("\xf0\x9d\x94\xb8");
    const struct {
        const char *what;
        QList<std::pair<QVariant, QString>> stored; // staff number, card number, in the order stored
        QStringList want;                           // staff/card in the report's order
    } cases[] = {
        {"numbers of mixed widths",
         {{"T10", "01"}, {"T2", "02"}, {"100", "03"}, {"T1", "04"}, {"9", "05"}, {"T100", "06"}, {"010", "07"}},
         {"010/07", "100/03", "9/05", "T1/04", "T10/01", "T100/06", "T2/02"}},
        {"letters beyond ASCII",
         {{wideA + "1", "11"}, {sun + "1", "12"}, {e + "1", "13"}, {"Z1", "14"}, {mathA + "1", "15"}, {eSmall + "1", "16"}, {omega + "1", "17"}},
         {"Z1/14", e + "1/13", eSmall + "1/16", omega + "1/17", sun + "1/12", mathA + "1/15", wideA + "1/11"}},
        {"blanks at the ends", {{"S8", "21"}, {"S7 ", "22"}, {" S7", "23"}, {"S6", "24"}, {" S5", "25"}}, {"S5/25", "S6/24", "S7/22", "S7/23", "S8/21"}},
        {"none and empty", {{"A", "31"}, {"", "32"}, {QVariant(), "33"}, {" ", "34"}}, {"/32", "/33", "/34", "A/31"}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        exec("delete from cards");
        for (const auto &[number, card] : k.stored)
            exec("insert into cards (staff_number, card_number, name, pin, access_level) values (:s, :c, 'Holder', '1234', 'L1')",
                 {{"s", number}, {"c", card}});
        QStringList shown;
        for (const TCardHolderRow &r : select(int(TCardPrintBy::Staff), "", "")) shown << r.Staff + "/" + r.Card;
        EXPECT_EQ(shown, k.want);
    }
}

TEST_P(CardReport, TenDigitCardsMoveTheFirstColumns)
{
    TCardListingOptions o;
    const TLaidPage plain = CardHolderListing(db, select(1, "", ""), o).Layout().Pages[0];
    o.TenDigits = true;
    const TLaidPage ten = CardHolderListing(db, select(1, "", ""), o).Layout().Pages[0];
    EXPECT_DOUBLE_EQ(ten.Find("T_Staff")->Rect.left(), 48 + 5);
    EXPECT_DOUBLE_EQ(ten.Find("T_Card")->Rect.left(), plain.Find("T_Card")->Rect.left() - 5);
    EXPECT_DOUBLE_EQ(ten.Find("T_NameField")->Rect.left(), plain.Find("T_NameField")->Rect.left() + 10);
}

TEST(CardPrintBy, TheUserLabelsFollowTheFiveChoices)
{
    const auto plain = CardPrintByChoices();
    ASSERT_EQ(plain.size(), 5);
    EXPECT_EQ(plain[4].second, "Door Accessibility");
    const auto labelled = CardPrintByChoices("Dept", "");
    ASSERT_EQ(labelled.size(), 6);
    EXPECT_EQ(labelled[5], (std::pair<int, QString>{5, "Dept"}));
    EXPECT_EQ(CardPrintByChoices("", "Job").last(), (std::pair<int, QString>{6, "Job"}));
    EXPECT_EQ(CardReportDate("20240301"), "01/03/2024");
    EXPECT_TRUE(CardReportDate("2024").isEmpty());
    EXPECT_TRUE(CardReportDate("").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardReport, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
