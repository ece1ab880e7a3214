/*
 * Runs TVisitorCards against a station database of each kind, from adding numbers to recovering
 * overdue cards. The fixture replaces two hooks of CardSteps(), so a send to a reader becomes a
 * string in sends and succeeds unless its tag is in failTags. Where the code under test asks a
 * question, the test queues the reply in Answers before the call, with 0 to go ahead. Results are
 * checked both in the returned text and in the VisitorCards, cards and KE_CardSts tables.
 */
#include "CardFixture.h"

#include "access/CardSteps.h"
#include "cards/VisitorCards.h"

#include <gtest/gtest.h>

namespace {

class Visitors : public CardKindTest {
protected:
    void SetUp() override
    {
        CardKindTest::SetUp();
        // A skip or fatal failure in the base only returns from the base, so it is tested here
        // before the database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        TQuery q(db.Database1.DatabaseName);
        db.RunSQL(q, "select * from VisitorCards", true); // made on first use
        exec("delete from VisitorCards");
        // Each entry reads install:card:tag:pure, such as 1:000042:CTRL001:1. Clearing pure after
        // a send means a final 1 proves SetPureCardOnly(true) was called again for that very send.
        CardSteps().DeleteSendOneCard = [this](bool install, const QString &card, const QString &tag, TCommandReport) {
            sends << QString("%1:%2:%3:%4").arg(install).arg(card, tag).arg(pure);
            pure = false;
            return !failTags.contains(tag);
        };
        CardSteps().SetPureCardOnly = [this](bool on) { pure = on; };
    }
    void TearDown() override
    {
        // The hooks capture this fixture, so they are replaced before it is destroyed.
        CardSteps() = TCardSteps{};
        CardKindTest::TearDown();
    }
    QStringList sends, failTags;
    bool pure = false;
};

TEST_P(Visitors, AddKeepsTheRowAndRefusesBadOrTakenNumbers)
{
    holder("S1", "000500", "Ann");
    TVisitorCards v(db);
    EXPECT_EQ(v.Add(" 12 "), "000012 Added.");
    for (const char *bad : {"1000000", "-1", "12a", ""}) EXPECT_EQ(v.Add(bad), "Invalid card number ! [Valid: 000000..999999]") << bad;
    // 500 is padded to 000500, which Ann already holds in cards; 12 below clashes with the visitor
    // row just added.
    EXPECT_EQ(v.Add("500"), "000500 Exists !");
    EXPECT_EQ(v.Add("12"), "000012 Exists !");
    TQuery q(db.Database1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, "select * from VisitorCards", true));
    EXPECT_EQ(q.RecordCount(), 1);
    QStringList got;
    for (const char *c : {"staff_number", "card_number", "name", "pin", "starting_date", "expiry_date", "access_level",
                          "floor_access", "user1", "user2", "spare2"}) {
        // Date columns go through StoredYmd so that one expected list serves both kinds of
        // database.
        const TField f = q.FieldByName(c);
        got << (QByteArray(c).endsWith("_date") ? StoredYmd(f.Value) : f.AsString().trimmed());
    }
    EXPECT_EQ(got, (QStringList{"000012", "000012", "000012", "0000", "20130101", "20501231", "VKRBRooms", "No Acc", "Reserved",
                                "_Trainee_", "T"}));
    EXPECT_EQ(v.Caption(), "Visitor Cards (1)");
    QString message;
    EXPECT_EQ(v.Find("000012", message), 0);
    // Find wants the stored six-digit form and does not pad as Add does.
    EXPECT_EQ(v.Find("12", message), -1);
    EXPECT_EQ(message, "Failed to locate 12 !");
}

TEST_P(Visitors, ShowTwiceCopiesOnceAndDeletingIsDeniedWhileShown)
{
    holder("S1", "000013", "Ann");
    TVisitorCards v(db);
    v.Add("12");
    // This visitor row has the number Ann already holds, so Show must leave her row in cards as it
    // is.
    exec("insert into VisitorCards (staff_number, card_number, name, access_level, user2) values ('000013','000013','x','VKRBRooms','_Trainee_')");
    v.Show();
    v.Show();
    EXPECT_TRUE(v.VisitorChanged);
    EXPECT_EQ(count("select * from cards where card_number='000012'"), 1);
    EXPECT_EQ(value("select name from cards where card_number='000013'"), "Ann");
    EXPECT_EQ(v.Delete("12"), "000012: deletion denied !");
    v.Hide();
    // Hide takes 000012 out of cards again and leaves Ann as the one remaining row.
    EXPECT_EQ(count("select * from cards"), 1);
    Answers << 0;
    EXPECT_EQ(v.Delete("12"), "000012 Deleted !");
    // An unknown number gives an empty text, and no reply is queued for it.
    EXPECT_EQ(v.Delete("77"), QString());
}

TEST_P(Visitors, RemovalReadersFromTheSetting)
{
    const struct {
        const char *value;
        QStringList readers;
    } cases[] = {
        {"CTRL001,CTRL002", {"CTRL001", "CTRL002"}},
        {"CTRL001,CTRL002,", {"CTRL001", "CTRL002"}},
        {"CTRL001,,CTRL002", {"CTRL001", "", "CTRL002"}},
        {nullptr, {"CTRL001"}},
        {"_ALL_", {}},
    };
    for (const auto &c : cases) {
        folder.write("zarvpro.ini", c.value ? QByteArray("[Controllers]\r\nRemoval=") + c.value + "\r\n" : QByteArray());
        TVisitorCards v(db);
        v.FormCreate();
        EXPECT_EQ(v.RemovalReaders, c.readers) << (c.value ? c.value : "(none)");
    }
}

TEST_P(Visitors, RecoveryInstallsOnEachReaderAndMarksOnlyThatRow)
{
    holder("V1", "000042", "Visitor");
    exec("insert into KE_CardSts (card_number, TDate, TTime, status) values ('000042','20240101','1000','NRT')");
    exec("insert into KE_CardSts (card_number, TDate, TTime, status) values ('000042','20240102','1100','NRT')");
    folder.write("zarvpro.ini", "[Controllers]\r\nRemoval=CTRL001,,CTRL002\r\n");
    TVisitorCards v(db);
    v.FormCreate();
    const QVector<TOverdueCard> due = v.OverdueCards();
    ASSERT_EQ(due.size(), 2);

    // One failing reader fails the whole recovery: both rows stay NRT and the holder stays in
    // cards.
    failTags << "CTRL002";
    Answers << 0;
    EXPECT_EQ(v.Recover(due[0]), "> Overdue card 000042 failed to install.");
    EXPECT_EQ(count("select * from KE_CardSts where status='NRT'"), 2);
    EXPECT_EQ(count("select * from cards"), 1);

    failTags.clear();
    sends.clear();
    Answers << 0;
    EXPECT_EQ(v.Recover(due[0]), "> Overdue card 000042 reinstalled.");
    // Each reader gets the card alone, without a removal first.
    EXPECT_EQ(sends, (QStringList{"1:000042:CTRL001:1", "1:000042::1", "1:000042:CTRL002:1"}));
    EXPECT_EQ(value("select status from KE_CardSts where TDate='20240101'"), "RTN");
    EXPECT_EQ(value("select status from KE_CardSts where TDate='20240102'"), "NRT");
    EXPECT_EQ(count("select * from cards"), 0);
    EXPECT_TRUE(v.VisitorChanged);

    // The reply 1 declines, so nothing is sent and the text is empty.
    Answers << 1;
    sends.clear();
    EXPECT_EQ(v.Recover(due[1]), QString());
    EXPECT_TRUE(sends.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Visitors, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
