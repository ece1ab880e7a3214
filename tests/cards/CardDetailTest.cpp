// What the read-only holder views show: area by last transaction code, the transaction
// text, dates day first, the photo folder of each kind, the user field captions, and the
// holder chosen for an empty or unknown card number.

#include "CardFixture.h"
#include "cards/CardDetail.h"
#include "platform/Paths.h"

#include <QDir>
#include <QImage>

namespace {

// Loads holder details from a small fixed set of rows and compares them for the two views, chosen
// by the kind letter P or S, on both kinds of database. The set-up stores one reader location with
// an area for each direction, one transaction code, the captions and two holders. Tests then
// change the last location, the photo name or the photo folder and load again, so each result
// comes from the stored rows at that moment. Column names differ between the database kinds, which
// is why several statements come in two forms.
class CardDetailTest : public CardKindTest {
protected:
    void SetUp() override
    {
        CardKindTest::SetUp();
        exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Acc_TZ0, Spare3, Location, InArea, OutArea) "
             "values ('R1', 'OV5500', '1', 1, 'Day', '', 'Gate1', 'Lobby', 'Street')");
        // Emptied first so that only code 4 has a text; code 0 must then give an empty
        // transaction.
        exec("delete from trcode");
        exec(server() ? "insert into trcode (trans_code, description) values ('4', 'Card Out')"
                      : "insert into trcode (\"trans code\", description) values ('4', 'Card Out')");
        // The second caption is filled only on the server kind. The local kind leaves it empty,
        // which the caption test relies on.
        exec(server() ? "insert into cardpref (sort_order, auto_download, user1, user2, user3, user4) values ('Staff #', :n, 'Dept', 'Pos', 'Colour', '')"
                      : "insert into cardpref (\"Sort Order\", \"Auto Download\", user1, user2, user3, user4) values ('Staff #', :n, 'Dept', '', 'Colour', '')",
             {{"n", server() ? QVariant("N") : QVariant(false)}});
        // Stored in reverse order, so that a list of Amber, Blue shows that the values are sorted.
        exec("insert into user3 (tag_name) values ('Blue')");
        exec("insert into user3 (tag_name) values ('Amber')");
        holder("S2", "000102", "Bob", {{"user1", "Sales"}, {"user3", "Blue"}, {"spare1", "000102.jpg"}});
        holder("S1", "000101", "Ann");
    }
    // Both values are bound, so a location that contains a quote is stored as it stands.
    void lastSeen(const QString &location, const QString &code)
    {
        exec(QString("update cards set ") + (server() ? "last_location" : "\"last location\"") +
                 "=:l, last_transaction=:c where staff_number='S2'",
             {{"l", location}, {"c", code}});
    }
    void photoIn(const QString &dir)
    {
        QDir().mkpath(dir);
        QImage img(10, 10, QImage::Format_RGB32);
        img.fill(Qt::red);
        ASSERT_TRUE(img.save(dir + "000102.jpg", "JPG"));
    }
};
INSTANTIATE_TEST_SUITE_P(Kinds, CardDetailTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST_P(CardDetailTest, AreaFollowsTheLastTransactionCodeInBothViews)
{
    // Code 4 picks the reader's OutArea, Street, and code 0 its InArea, Lobby. A location that no
    // reader has gives "Not Found", yet the transaction text is still looked up, as the last case
    // shows. That case holds SQL text, which must be treated as a plain value, so both holders are
    // counted again at the end.
    const struct {
        const char *location, *code, *area, *trans;
    } cases[] = {{"Gate1", "0", "Lobby", ""}, {"Gate1", "4", "Street", "Card Out"}, {"Nowhere", "0", "Not Found", ""},
                 {"Gate1'; delete from cards; --", "4", "Not Found", "Card Out"}};
    for (const QChar kind : {QLatin1Char('P'), QLatin1Char('S')})
        for (const auto &c : cases) {
            lastSeen(c.location, c.code);
            const TCardDetail d = LoadCardDetail(db, "000102", kind);
            ASSERT_TRUE(d.Found);
            EXPECT_EQ(d.Area, c.area) << c.location << " " << kind.toLatin1();
            EXPECT_EQ(d.Transaction, c.trans) << c.location;
        }
    EXPECT_EQ(count("select * from cards"), 2);
}

TEST_P(CardDetailTest, FieldsDatesAndCaptions)
{
    for (const QChar kind : {QLatin1Char('P'), QLatin1Char('S')}) {
        const TCardDetail d = LoadCardDetail(db, "000102", kind);
        EXPECT_EQ(d.Staff, "S2");
        EXPECT_EQ(d.Name, "Bob");
        // The dates and the door level are not set in this file; they come from the defaults of
        // the fixture's holder helper.
        EXPECT_EQ(d.Start, "01/01/2024");
        EXPECT_EQ(d.Expiry, "31/12/2030");
        EXPECT_EQ(d.DoorLevel, "Staff");
        EXPECT_EQ(d.Department, "Sales");
        EXPECT_EQ(d.User3, "Blue");
        EXPECT_EQ(d.User3List, QStringList({"Amber", "Blue"}));
        EXPECT_EQ(d.Caption[2], "Colour");
        EXPECT_EQ(d.Caption[3], "");
    }
    // The SQL view always shows department and position; the local view follows the captions.
    EXPECT_EQ(LoadCardDetail(db, "000102", 'S').Caption[1], "Position");
    EXPECT_EQ(LoadCardDetail(db, "000102", 'P').Caption[0], "Dept");
    if (!server()) {
        EXPECT_EQ(LoadCardDetail(db, "000102", 'P').Caption[1], "");
    }
}

// Both views take the photo from the one photo folder: the program folder's "photo/", or the
// folder the settings name.
TEST_P(CardDetailTest, EachViewTakesThePhotoFromThePhotoFolder)
{
    photoIn(ExeDir + "photo/");
    EXPECT_EQ(LoadCardDetail(db, "000102", 'S').PhotoFile, ExeDir + "photo/000102.jpg");
    EXPECT_EQ(LoadCardDetail(db, "000102", 'P').PhotoFile, ExeDir + "photo/000102.jpg");
    // Named without a closing slash, while the expected paths have one before the file name.
    PhotoDir = ExeDir + "pics";
    EXPECT_EQ(LoadCardDetail(db, "000102", 'P').PhotoFile, ""); // not in the folder named
    photoIn(ExeDir + "pics/");
    EXPECT_EQ(LoadCardDetail(db, "000102", 'S').PhotoFile, ExeDir + "pics/000102.jpg");
    EXPECT_EQ(LoadCardDetail(db, "000102", 'P').PhotoFile, ExeDir + "pics/000102.jpg");
    exec("update cards set spare1='../000102.jpg' where staff_number='S2'");
    EXPECT_EQ(LoadCardDetail(db, "000102", 'P').PhotoFile, "");
    // This holder has no photo name, so the result is empty even though the folder holds a
    // picture.
    EXPECT_EQ(LoadCardDetail(db, "000101", 'S').PhotoFile, "");
}

TEST_P(CardDetailTest, EmptyCardShowsTheFirstHolderAndAnUnknownCardNobody)
{
    // S2 was inserted before S1, so the first holder is not simply the oldest row.
    const TCardDetail first = LoadCardDetail(db, "", 'S');
    EXPECT_TRUE(first.Found);
    EXPECT_EQ(first.Staff, "S1");
    for (const QChar kind : {QLatin1Char('P'), QLatin1Char('S')}) {
        const TCardDetail none = LoadCardDetail(db, "999999", kind);
        EXPECT_FALSE(none.Found);
        EXPECT_EQ(none.Staff, "");
        EXPECT_EQ(none.Area, "");
    }
}

} // namespace
