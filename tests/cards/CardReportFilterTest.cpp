#include "CardFixture.h"
#include "SmallDisk.h"

#include "cards/CardReportFilter.h"
#include "core/LongWork.h"
#include "platform/Workbook.h"

#include <QDir>
#include <gtest/gtest.h>
#include <thread>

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

// The report to a workbook at the long work's pace, many holders: read whole, the file holds
// every holder, the count was shown while it was written and this thread's turns came from
// it (the writing went on aside); cancelled while the workbook was made, the file already
// under the name stays as it was, nothing lies beside it and the audit trail is not told of
// a workbook.
TEST_P(CardListing, AWorkbookOfManyHoldersIsWrittenAsideAndCancelsLeavingTheOldFile)
{
    constexpr int kHolders = 10000;
    const QString series = server() ? "generate_series(1, 10000) as g(i)" : "g";
    exec(QString(server() ? "" : "with recursive g(i) as (select 1 union all select i + 1 from g where i < 10000) ") +
         "insert into cards (staff_number, card_number, name, pin, access_level, floor_access, user1, user2, spare2) "
         "select 'S' || cast(i as text), 'C' || cast(i as text), 'Holder number ' || cast(i as text), '1234', 'Staff', 'No Acc', "
         "'Department', 'Position', ' ' from " + series);
    QDir().mkpath(folder.file("out"));
    // A disk of its own for the rows where the disk fills up or refuses a write part-way.
    TSmallDisk disk(4 << 20);
    struct Case {
        const char *name;
        bool cancel;
        qint64 room;      // left on the small disk; 0: the folder on the test's own disk
        qint64 fileLimit; // no file grows past it; 0: no limit
        const char *said; // in the message of a workbook not written
    };
    const Case cases[] = {
        {"cancelled", true, 0, 0, nullptr},
        {"on a full disk", false, 16 << 10, 0, "No space left on device"},
        {"refused part-way", false, 0, 96 << 10, "File too large"},
        {"whole", false, 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool onDisk = c.room || c.fileLimit;
        // Where no disk may be mounted, only the rows on the test's own disk are run.
        if (onDisk && !disk.Ready()) continue;
        if (onDisk) disk.Clear();
        const QString dir = onDisk ? disk.Path() : folder.file("out");
        const QString file = dir + "/CardRep1.xls";
        const auto beside = [&] { return onDisk ? disk.Entries() : QDir(dir).entryList(QDir::Files | QDir::Hidden); };
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old content");
        old.close();
        if (c.room) ASSERT_TRUE(disk.LeaveRoom(c.room));
        int runs = 0, shownWhileSaving = 0;
        TCardReportViews views;
        views.GetCardReportFilters = [](TCardReportFilters &f) {
            f.ok = true;
            f.saveExcel = "Y";
            return true;
        };
        views.AskSaveFile = [&](const QString &) { return file; };
        // The holders' read, then the workbook: the second run is the one cancelled, at
        // the first moment it shows itself; a write the system refuses is met in the second.
        views.WithProgress = [&](const std::function<void(TLongWork &)> &read) {
            const bool saving = ++runs == 2;
            TLongWork work;
            work.Progress = [&](qint64, qint64) {
                if (saving) ++shownWhileSaving;
            };
            work.Cancelled = [&] { return saving && c.cancel; };
            TFileSizeLimit limit(saving ? c.fileLimit : 0);
            read(work);
        };
        QString message;
        ASSERT_TRUE(RunCardReport(db, views, false, &message));
        EXPECT_EQ(runs, 2);
        EXPECT_GE(shownWhileSaving, 1);
        EXPECT_EQ(beside(), QStringList{"CardRep1.xls"});
        if (c.cancel || c.said) {
            if (c.cancel) EXPECT_EQ(message, CardWorkbookCancelledText());
            else EXPECT_TRUE(message.contains(QLatin1String(c.said))) << message.toStdString();
            QFile kept(file);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), "old content");
            EXPECT_FALSE(audit().join(',').contains("Exp.To Excel")) << audit().join(',').toStdString();
            continue;
        }
        EXPECT_EQ(message, "Save as Excel to " + file + ", Done !");
        QVector<QStringList> rows;
        ASSERT_TRUE(TWorkbookReader::ReadFirstSheet(file, rows, nullptr));
        EXPECT_EQ(rows.size(), kHolders + 1);
        EXPECT_TRUE(audit().contains("Exp.To Excel|10000 Cards.")) << audit().join(',').toStdString();
    }
}

// A step run aside: this thread gets its turns at the pace while it runs, and what the
// step throws comes back here.
TEST(RunAside, GivesThisThreadItsTurnsAndBringsBackAFailure)
{
    std::atomic<bool> release{false};
    int turns = 0;
    bool stepRan = false;
    RunAside(
        [&] {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stepRan = true;
        },
        [&] {
            // The step waits until this thread has had two turns.
            if (++turns == 2) release = true;
        });
    EXPECT_TRUE(stepRan);
    EXPECT_GE(turns, 2);
    EXPECT_THROW(RunAside([] { throw std::runtime_error("disk full"); }, nullptr), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardListing, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
