// The card holder preferences of both dialogs: what they offer, what a save writes and
// what a cancel puts back; the sort order as an index.

#include "CardFixture.h"
#include "cards/CardPrefs.h"

namespace {

// Fixture that adds a preference row pair to the card tables of CardKindTest. Derived suites pick
// the database kind, and server() decides column names and value types from it.
class CardPrefsTest : public CardKindTest {
protected:
    void SetUp() override
    {
        CardKindTest::SetUp();
        // A fatal failure or skip in the base SetUp only returns from that function, so without
        // this check the inserts below would still run on a database that may not be ready.
        if (HasFatalFailure() || IsSkipped()) return;
        // The local columns have spaces in their names and need the quotes inside the SQL text;
        // the server columns are plain names.
        const QString sort = server() ? "sort_order" : "\"Sort Order\"";
        const QString autoDl = server() ? "auto_download" : "\"Auto Download\"";
        // Two rows: a save without condition writes both.
        for (int i = 0; i < 2; ++i)
            exec("insert into cardpref (" + sort + ", " + autoDl + ", User1, User2, User3, User4) values (:s, :a, 'Dept', '', 'Colour', 'Size')",
                 {{"s", server() ? "Card_number" : "Card #"}, {"a", server() ? QVariant("Y") : QVariant(true)}});
    }
};


// Cases of the local tables only.
class CardPrefsTestOnLocal : public CardPrefsTest {};
INSTANTIATE_TEST_SUITE_P(Local, CardPrefsTestOnLocal, ::testing::Values(DbKind::Local), KindName);

TEST_P(CardPrefsTestOnLocal, TheLocalDialogSavesOnlyWhatWasPostedAndCancelPutsTheRowBack)
{
    TCardPrefEditor ed(db);
    // The stored captions are 'Dept' and '' for User1 and User2, yet this list shows the fixed
    // texts Department and Position. Only User3 and User4 appear under their stored captions.
    EXPECT_EQ(ed.SortItems(), (QStringList{"Staff #", "Card #", "Name", "Door Access Level", "Floor Access Level", "Department",
                                           "Position", "Colour", "Size"}));
    ed.Prefs.User3 = "Team";
    ed.Changed();
    ed.Cancel();
    EXPECT_EQ(ed.Prefs.User3, "Colour");
    EXPECT_FALSE(ed.SettingChanged);
    ed.Prefs.SortOrder = "Name";
    ed.Prefs.AutoDownload = false;
    ed.Changed();
    ASSERT_TRUE(ed.Save());
    EXPECT_TRUE(ed.SettingChanged);
    // Read back into a fresh struct, so the values checked come from the table and not from the
    // editor's memory.
    TCardPrefs p;
    ASSERT_TRUE(LoadCardPrefs(db, p));
    EXPECT_EQ(p.SortOrder, "Name");
    EXPECT_FALSE(p.AutoDownload);
    EXPECT_EQ(GetSortIndexName(p.SortOrder, p), "Name_Key");
}

// Cases of the server database only.
class CardPrefsTestOnServer : public CardPrefsTest {};
INSTANTIATE_TEST_SUITE_P(Server, CardPrefsTestOnServer, ::testing::Values(DbKind::Server), KindName);

TEST_P(CardPrefsTestOnServer, TheSqlDialogSavesAColumnNameForEachEntryAndEmptyForAnUnknownText)
{
    // "colour" differs in case from the entry "Colour", so indexOf gives -1 for it just as for
    // "Weight". Still it must save User3, while "Weight" saves an empty order: the text has to be
    // matched ignoring case, not by index alone.
    const struct {
        const char *text;
        const char *stored;
    } cases[] = {{"Card_number", "Card_number"}, {"Dept", "User1"}, {"colour", "User3"}, {"Size", "User4"}, {"Weight", ""}};
    for (const auto &c : cases) {
        TSqlCardPrefEditor ed(db);
        ed.SortText = c.text;
        ed.SortIndex = int(ed.Items.indexOf(c.text));
        ed.AutoDownload = false;
        ASSERT_TRUE(ed.Save());
        EXPECT_TRUE(ed.SettingChanged);
        EXPECT_EQ(count("select * from cardpref where " + QString(server() ? "sort_order" : "\"Sort Order\"") + "=:s",
                        {{"s", QString(c.stored)}}),
                  2)
            << c.text;
    }
    TSqlCardPrefEditor again(db);
    // Entry 5 is the department even though the position caption is empty.
    EXPECT_EQ(again.Items, (QStringList{"Staff_number", "Card_number", "Name", "Access_Level", "Floor_Access", "Dept", "Colour", "Size"}));
    // SetUp stored 'Y', so false here shows that the saves reached the table.
    EXPECT_FALSE(again.AutoDownload);
}

TEST(CardSortIndex, StoredOrdersAndTitleClicksMapToIndexNames)
{
    TCardPrefs p;
    p.User1 = "Department";
    p.User3 = "Colour";
    const struct {
        const char *order, *index;
    } cases[] = {{"Staff #", ""},
                 {"Card #", "Card_Key"},
                 {"Name", "Name_Key"},
                 {"Door Access Level", "Acclvl_Key"},
                 {"Floor Access Level", "Floor_Access_Key"},
                 {"Department", "User1_Key"},
                 {"Colour", "User3_Key"},
                 {"Position", ""},
                 {"", ""}};
    // A caption leads to its own field's index: User3 is "Colour", so "Colour" gives User3_Key.
    // "Position" is no caption in p, and an empty order must not match a caption left unset.
    for (const auto &c : cases) EXPECT_EQ(GetSortIndexName(c.order, p), c.index) << c.order;
    // Title clicks pass column names instead of captions, in either case; a column without an
    // index gives an empty name.
    EXPECT_EQ(TitleClickIndexName("card_number"), "Card_Key");
    EXPECT_EQ(TitleClickIndexName("USER4"), "User4_Key");
    EXPECT_EQ(TitleClickIndexName("starting_date"), "");
}

} // namespace
