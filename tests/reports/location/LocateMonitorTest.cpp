/*
 * Checks where a card holder was last seen and how the transaction monitor reads and shows its
 * rows. For the first, the tests store a reader, two transaction codes and some holders, then ask
 * locateholder::Find, which joins the holder's last reader and last code into an area, a text and
 * a plan position. For the second, plain tests cover the colour, code and date rules, and a
 * database test covers the row order and the lookup from card to holder. Column names differ
 * between the two kinds of database, so the insert helpers choose them through server().
 */
#include "ReportsFixture.h"

#include "reports/location/LocateHolder.h"
#include "reports/monitor/TransMonitor.h"

#include <QFile>
#include <QDir>
#include <gtest/gtest.h>

namespace {

class LocateHolder : public ReportKindTest {
protected:
    void SetUp() override
    {
        ReportKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // The local column name contains a space and must be quoted in SQL; the server's needs no
        // quotes.
        const QString code = server() ? "trans_code" : "\"trans code\"";
        // Emptying the table first leaves 0 and 9 as the only codes with a description, which the
        // test with code X relies on.
        exec("delete from trcode");
        exec("insert into trcode (" + code + ", description) values ('0', 'Valid Entry')");
        exec("insert into trcode (" + code + ", description) values ('9', 'Valid Exit')");
        // The inside and outside areas have different names, so a test can tell from the text
        // which side was chosen.
        exec("insert into rdrmain (Tag_Name, InArea, OutArea, Floor_Plan, Fp_x, Fp_y) values ('R1', 'Office', 'Street', 'GF', 120, 45)");
        photos = folder.path() + "/photo";
        QDir().mkpath(photos);
    }
    // The reader is stored as the last location, the code as the last transaction and the photo's
    // file name in spare1.
    void holder(const QString &staff, const QString &card, const QString &name, const QString &reader, const QString &code,
                const QString &photo = {})
    {
        const QString loc = server() ? "last_location" : "\"last location\"";
        const QString last = server() ? "last_transaction" : "\"last_transaction\"";
        exec("insert into cards (staff_number, card_number, name, " + loc + ", " + last + ", spare1) values (:s, :c, :n, :r, :k, :p)",
             {{"s", staff}, {"c", card}, {"n", name}, {"r", reader}, {"k", code}, {"p", photo}});
    }
    QString photos;
};

TEST_P(LocateHolder, TheEntryCodeShowsTheInsideAreaAndAnyOtherTheOutside)
{
    holder("S1", "000001", "ANN", "R1", "0");
    holder("S2", "000002", "BOB", "R1", "9");
    // X has no description, so its text stays empty, but the area is still given: anything other
    // than code 0 counts as outside.
    holder("S3", "000003", "CID", "R1", "X");
    // The last column is the counterpart of the search value: a search by staff number or card
    // gives the name, a search by name gives the staff number.
    const struct {
        TLocateBy by;
        const char *value, *area, *trans, *other;
    } cases[] = {{TLocateBy::Staff, "S1", "Office", "Valid Entry", "ANN"},
                 {TLocateBy::Card, "000002", "Street", "Valid Exit", "BOB"},
                 {TLocateBy::Name, "CID", "Street", "", "S3"}};
    for (const auto &c : cases) {
        const TLocatedHolder h = locateholder::Find(db, c.by, c.value, photos);
        ASSERT_TRUE(h.Found) << c.value;
        EXPECT_EQ(h.AreaText, c.area) << c.value;
        EXPECT_EQ(h.TransText, c.trans) << c.value;
        EXPECT_EQ(h.Other, c.other) << c.value;
        EXPECT_EQ(h.LocatedTag, "R1");
        EXPECT_EQ(h.Plan, "GF");
        EXPECT_EQ(h.X, "120");
        EXPECT_EQ(h.Y, "45");
    }
}

TEST_P(LocateHolder, AReaderNoLongerThereIsNotFoundAndMarksNothing)
{
    // GONE has no rdrmain row, so there is no area, tag or plan, yet the holder is found and code
    // 9 keeps its text, which does not depend on the reader.
    holder("S1", "000001", "ANN", "GONE", "9");
    holder("S2", "000002", "BOB", "", "");
    TLocatedHolder h = locateholder::Find(db, TLocateBy::Staff, "S1", photos);
    ASSERT_TRUE(h.Found);
    EXPECT_EQ(h.AreaText, "Not Found");
    EXPECT_EQ(h.TransText, "Valid Exit");
    EXPECT_TRUE(h.TransShown);
    EXPECT_TRUE(h.LocatedTag.isEmpty());
    EXPECT_TRUE(h.Plan.isEmpty());
    h = locateholder::Find(db, TLocateBy::Staff, "S2", photos);
    EXPECT_EQ(h.AreaText, "Not Found");
    EXPECT_TRUE(h.LocatedTag.isEmpty());
    // Nobody with that value.
    h = locateholder::Find(db, TLocateBy::Card, "999", photos);
    EXPECT_FALSE(h.Found);
    // This text differs from the "Not Found" of a known holder without a reader, leading blank
    // included, so the two cases stay distinct.
    EXPECT_EQ(h.AreaText, " Not Found !");
    EXPECT_FALSE(h.TransShown);
}

TEST_P(LocateHolder, ThePhotoIsShownOnlyWhenItsFileIsInThePhotoFolder)
{
    QFile f(photos + "/ann.jpg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    // This file has to exist: otherwise the empty path expected for S3 could come from a missing
    // file and would say nothing about the folder limit.
    QFile outside(folder.path() + "/secret.jpg");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    holder("S1", "000001", "ANN", "R1", "0", "ann.jpg");
    holder("S2", "000002", "BOB", "R1", "0", "bob.jpg");
    holder("S3", "000003", "CID", "R1", "0", "../secret.jpg");
    EXPECT_EQ(locateholder::Find(db, TLocateBy::Staff, "S1", photos).PhotoPath, photos + "/ann.jpg");
    EXPECT_TRUE(locateholder::Find(db, TLocateBy::Staff, "S2", photos).PhotoPath.isEmpty());
    EXPECT_TRUE(locateholder::Find(db, TLocateBy::Staff, "S3", photos).PhotoPath.isEmpty());
    EXPECT_EQ(locateholder::Choices(db, TLocateBy::Name), (QStringList{"ANN", "BOB", "CID"}));
    EXPECT_EQ(locateholder::Choices(db, TLocateBy::Card), (QStringList{"000001", "000002", "000003"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LocateHolder, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

// ---- the transaction monitor ----

TEST(TransMonitorRows, TypesColourTheRowsAndCodesGiveTheirTexts)
{
    EXPECT_EQ(transmonitor::RowColour("2"), QColor(Qt::red));
    EXPECT_EQ(transmonitor::RowColour("3"), QColor(Qt::green));
    EXPECT_EQ(transmonitor::RowColour("4"), QColor(Qt::blue));
    // An invalid QColor means the row has no colour of its own. "22" shows that the whole type is
    // compared, not its first character.
    for (const char *plain : {"1", "", "0", "22"}) EXPECT_FALSE(transmonitor::RowColour(plain).isValid()) << plain;
    EXPECT_EQ(transmonitor::TransactionText(""), "Unknown Transaction Code");
    // Each character of the string is tested as a code of its own; below, "k" and "01" show that
    // case and length count.
    for (const QChar c : QStringLiteral("01236789K")) EXPECT_TRUE(transmonitor::CodeShowsHolder(QString(c))) << c.toLatin1();
    for (const char *code : {"4", "5", "A", "k", "", "01"}) EXPECT_FALSE(transmonitor::CodeShowsHolder(code)) << code;
    // Eight digits are read as a date and six as a time, and each function returns the other form
    // unchanged. A full timestamp serves both: 2026-12-13 08:05:09 gives 13/12/2026 and 08:05,
    // without the seconds.
    const struct {
        const char *stored, *date, *time;
    } cases[] = {{"20261213", "13/12/2026", "20261213"}, {"2026-12-13", "13/12/2026", "2026-12-13"},
                 {"2026-12-13 08:05:09", "13/12/2026", "08:05"}, {"080509", "080509", "08:05"}, {"08:05:09", "08:05:09", "08:05"},
                 {"", "", ""}, {"junk", "junk", "junk"}};
    for (const auto &c : cases) {
        EXPECT_EQ(transmonitor::DateText(c.stored), c.date) << c.stored;
        EXPECT_EQ(transmonitor::TimeText(c.stored), c.time) << c.stored;
    }
}

class TransMonitor : public ReportKindTest {
protected:
    void row(const QString &seq, const QString &card, const QString &code, int type)
    {
        // Picks the column name for the database in use; the local names are quoted because
        // several contain spaces.
        const auto col = [this](const char *local, const char *srv) { return server() ? QString(srv) : "\"" + QString(local) + "\""; };
        exec("insert into ONLINE (" + col("Seq", "seq") + "," + col("Device Name", "device_name") + "," + col("Card No", "card_no") + "," +
                 col("Name", "name") + "," + col("Trans Code", "trans_code") + "," + col("Type", "type") + ") values (:q, 'DOOR1', :c, 'ANN', :k, :t)",
             {{"q", seq}, {"c", card}, {"k", code}, {"t", type}});
    }
};

TEST_P(TransMonitor, TheRingIsReadOldestFirstAndOnlyKnownCardsHaveAHolder)
{
    // The later row is inserted first, so the expected order can only come from sorting by the
    // sequence time.
    row("2026-12-13 08:00:02.000", "000002", "", 1);
    row("2026-12-13 08:00:01.000", "000001", "0", 2);
    const QList<TMonitorRow> rows = transmonitor::ReadRows(db);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].Card, "000001");
    // The type is stored from an int but read back as text, the form RowColour takes.
    EXPECT_EQ(rows[0].Type, "2");
    EXPECT_EQ(rows[1].Code, "");
    EXPECT_EQ(rows[0].Device, "DOOR1");
    holder("S1", "000001", "ANN", "Z1", "");
    EXPECT_EQ(transmonitor::HolderOfCard(db, "000001"), "S1");
    // Card 000002 has a monitor row but no holder, so a row alone does not make a card known; an
    // empty card number gives an empty result too.
    EXPECT_TRUE(transmonitor::HolderOfCard(db, "000002").isEmpty());
    EXPECT_TRUE(transmonitor::HolderOfCard(db, "").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, TransMonitor, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
