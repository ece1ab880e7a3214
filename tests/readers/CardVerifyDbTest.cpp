// The verify table on both database kinds: a reader's expected cards, an upload file read
// where the driver wrote it, and the rows stored with their codes.

#include "ReaderFixture.h"

#include "comm/wire/WireProtocol.h"
#include "core/StationDb.h"
#include "readers/CardVerifyDb.h"

#include <QDate>
#include <QDir>
#include <QFile>

namespace {
// Runs the verify from upload file to stored rows against a real database of each kind. SetUp must
// first store the reader, its access levels and the cards, because the expected slots are worked
// out from them. A test then writes an upload file, lets ConvertRawDatatoDatabase compare and
// store, and reads the table back through rows().
class CardVerifyDb : public ReaderKindTest {
protected:
    void SetUp() override
    {
        ReaderKindTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked before kind is used.
        if (HasFatalFailure() || IsSkipped()) return;
        reader("R1", "OV4800", 1);
        // The slot number is the column number plus one: Acc_TZ0 gives Z1 slot 01 and Acc_TZ9
        // gives Z10 slot 10, which also covers a two-digit slot.
        ASSERT_TRUE(kind->exec("update rdrmain set Acc_TZ0='Z1', Acc_TZ9='Z10' where Tag_Name='R1'"));
        level("L1", "R1", "Z1");
        level("L10", "R1", "Z10");
        // No time zone set on R1 is called Elsewhere, so S3 is a known card that R1 is not
        // expected to hold.
        level("LNone", "R1", "Elsewhere");
        card("S1", "100000", "Same", "L1");
        card("S2", "200000", "Moved", "L10");
        card("S3", "300000", "NoAccessHere", "LNone");
        // The apostrophe checks that a name with a quote in it survives being stored.
        card("S4", "400000", "Absent", "L1");
        card("S5", "500000", "O'Old", "L1", QDate::currentDate().addDays(-1));
        // Its expiry day is the first day it no longer opens: expired today, as the card sends
        // and the day's upkeep judge it.
        card("S6", "600000", "Ends Today", "L1", QDate::currentDate());
    }
    void level(const QString &tag, const QString &rdr, const QString &tz)
    {
        ASSERT_TRUE(kind->exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values (:a, :r, :z)",
                               {{"a", tag}, {"r", rdr}, {"z", tz}}));
    }
    void card(const QString &staff, const QString &no, const QString &name, const QString &lvl, QDate expiry = {})
    {
        // Cards given no date get one a year ahead, so only S5 and S6 count as expired.
        if (!expiry.isValid()) expiry = QDate::currentDate().addYears(1);
        ASSERT_TRUE(kind->exec("insert into cards (staff_number, card_number, name, access_level, expiry_date) "
                               "values (:s, :c, :n, :l, :e)",
                               {{"s", staff}, {"c", no}, {"n", name}, {"l", lvl}, {"e", expiry}}));
    }
    QString upload(const QByteArray &bytes)
    {
        TWireProtocol drv;
        // The file name is appended directly, so the path must end in a slash.
        drv.TmpPath = QDir(folder.path()).filePath("raw") + "/";
        QDir().mkpath(drv.TmpPath);
        QFile f(drv.TmpPath + "User.TMP"); // the driver's spelling differs in case
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The file is closed, and its bytes flushed, when f goes out of scope, which is before the
        // caller reads the path.
        return UploadFilePath(drv);
    }
    // Keyed by card number, with the values in the order name, slot in the reader, slot in the
    // database, in or out, code; the code is therefore at index 4.
    QMap<QString, QStringList> rows()
    {
        QMap<QString, QStringList> out;
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, "select * from " + table(), true)) return out;
        for (; !q.Eof(); q.Next())
            out[q.FieldByName("Cardno").AsString()] = {q.FieldByName("Name").AsString(), q.FieldByName("TzInRdr").AsString(),
                                                       q.FieldByName("TzInKamuWin").AsString(),
                                                       q.FieldByName("InRdr").AsBoolean() ? "in" : "out",
                                                       q.FieldByName("Error").AsString()};
        return out;
    }
    QString table() const { return server() ? "userview" : "\"USER\""; }
    static QByteArray Line(const char *card, const char *slot) { return QByteArray(card) + "            " + slot + "\r\n"; }
};
} // namespace

TEST_P(CardVerifyDb, UploadLinesBecomeVerifyRows)
{
    // A row left from an earlier verify, which must be gone afterwards.
    ASSERT_TRUE(kind->exec("insert into " + table() + " (Cardno, Name, TzInRdr, TzInKamuWin, InRdr, Error) values "
                           "('777777', 'Stale', '00', '00', :i, '4')",
                           {{"i", yes(false)}}));
    // Card 400000 is expected on R1 but left out here, so it must come back as code 4.
    const QString path = upload(Line("100000", "01") + Line("200000", "03") + Line("300000", "02") + Line("900000", "04") +
                                Line("500000", "01") + Line("600000", "01"));
    TCardVerifyDb verify(db);
    int count = -1;
    ASSERT_TRUE(verify.ConvertRawDatatoDatabase("R1", path, {}, count));
    // Six uploaded records are counted; the absent card gets a row but adds nothing to the count.
    EXPECT_EQ(count, 6);
    const auto r = rows();
    EXPECT_FALSE(r.contains("777777"));
    EXPECT_EQ(r.value("100000"), QStringList({"Same", "01", "01", "in", "0"}));
    EXPECT_EQ(r.value("200000"), QStringList({"Moved", "03", "10", "in", "1"}));
    EXPECT_EQ(r.value("300000"), QStringList({"NoAccessHere", "02", "00", "in", "2"}));
    EXPECT_EQ(r.value("900000"), QStringList({"Unknown", "04", "00", "in", "3"}));
    EXPECT_EQ(r.value("400000"), QStringList({"Absent", "00", "01", "out", "4"}));
    // Only the server kind marks expired cards, with code 9 and a name prefix; locally the equal
    // slots give 0.
    if (server()) {
        EXPECT_EQ(r.value("500000"), QStringList({"Expired - O'Old", "01", "01", "in", "9"}));
        EXPECT_EQ(r.value("600000"), QStringList({"Expired - Ends Today", "01", "01", "in", "9"}));
    } else {
        EXPECT_EQ(r.value("500000"), QStringList({"O'Old", "01", "01", "in", "0"}));
        EXPECT_EQ(r.value("600000"), QStringList({"Ends Today", "01", "01", "in", "0"}));
    }
}

TEST_P(CardVerifyDb, MissingUploadComparesNothingButListsTheExpectedCards)
{
    TCardVerifyDb verify(db);
    int count = -1;
    // The folder none is never created, so the file cannot be opened; the call still succeeds and
    // stores the expected cards.
    ASSERT_TRUE(verify.ConvertRawDatatoDatabase("R1", folder.path() + "/none/USER.TMP", {}, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(rows().value("400000").value(4), "4");
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardVerifyDb, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
