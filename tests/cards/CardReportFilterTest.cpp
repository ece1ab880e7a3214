#include "CardFixture.h"

#include "cards/CardReportFilter.h"
#include "platform/Workbook.h"

#include <gtest/gtest.h>

namespace {

TEST(CardReportStatement, TextsOfTheFilterChoices)
{
    TCardReportFilters only;
    only.excludeNA = "_NA";
    only.orderBy = CardReportOrderClause(0, false);
    const TBoundStatement st = BuildCardReportStatement(only, false);
    EXPECT_EQ(st.Sql, "select * from cards c  where  access_level <>'No Acc' order by  staff_number");
    EXPECT_TRUE(st.Params.isEmpty());

    TCardReportFilters ranges;
    ranges.staffFrom = "A";
    ranges.staffTo = "B";
    ranges.cardFrom = "x'; drop table cards; --";
    ranges.orderBy = CardReportOrderClause(1, true);
    const TBoundStatement joined = BuildCardReportStatement(ranges, true);
    EXPECT_EQ(joined.Sql, "select * from cards c, CardsExt X where c.staff_number=X.staff_number  and  c.staff_number >=:sf and "
                          "c.staff_number <=:st and  card_number >=:cf and card_number <=:ct order by  card_number");
    EXPECT_EQ(joined.Params.value("cf").toString(), ranges.cardFrom);
    EXPECT_EQ(joined.Params.value("ct").toString(), QString());

    EXPECT_EQ(CardReportOrderClause(0, true), " order by  c.staff_number");
    EXPECT_EQ(CardReportOrderClause(4, false), " order by  user2");
    EXPECT_EQ(BuildCardReportStatement({}, false).Sql, "select * from cards c  order by  staff_number");
}

class CardListing : public CardKindTest {};

TEST_P(CardListing, RangesCompareAsTextAndTheWorkbookKeepsLeadingZeros)
{
    holder("S1", "100", "Ann");
    holder("S2", "99", "Bob");
    holder("S3", "000050", "Cid", {{"access_level", "No Acc"}});
    const struct {
        const char *from, *to;
        bool excludeNA;
        QStringList staff;
    } cases[] = {
        {"100", "99", false, {"S1", "S2"}},   // "100" sorts before "99"
        {"0", "1", false, {"S3"}},
        {"0", "999999", true, {"S1", "S2"}},
        {"5", "", false, {}},                 // a "to" left empty selects nothing
        {"", "5", false, {"S1", "S2", "S3"}}, // no "from": no condition
    };
    for (const auto &c : cases) {
        TCardReportFilters f;
        f.cardFrom = c.from;
        f.cardTo = c.to;
        if (c.excludeNA) f.excludeNA = "_NA";
        const TBoundStatement st = BuildCardReportStatement(f, false);
        TQuery q(db.Database1.DatabaseName);
        q.SetSQL(st.Sql);
        q.SetParams(st.Params);
        q.Open();
        QStringList got;
        for (q.First(); !q.Eof(); q.Next()) got << q.FieldByName("staff_number").AsString().trimmed();
        EXPECT_EQ(got, c.staff) << c.from << ".." << c.to;
    }

    TCardReportViews views;
    views.GetCardReportFilters = [](TCardReportFilters &f) {
        f.ok = true;
        f.saveExcel = "Y";
        f.staffFrom = "S3";
        f.staffTo = "S3";
        return true;
    };
    const QString file = folder.file("CardRep1.xls");
    views.AskSaveFile = [&](const QString &proposed) {
        EXPECT_EQ(proposed, file);
        return proposed;
    };
    QString message;
    ASSERT_TRUE(RunCardReport(db, views, false, &message));
    EXPECT_EQ(message, "Save as Excel to " + file + ", Done !");
    QVector<QStringList> rows;
    ASSERT_TRUE(TWorkbookReader::ReadFirstSheet(file, rows, nullptr));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].mid(0, 3), (QStringList{"S3", "000050", "1234"}));
    EXPECT_TRUE(audit().contains("Exp.To Excel|1 Cards."));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardListing, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
