/*
 * Checks that a change of console language renames the reserved words stored in the station's
 * tables, and that the change holds as a whole or not at all. The fixture fills RSWords and
 * several tables with English words, then switchTo sets the wanted language and calls
 * SwitchLanguage, whose effects are read back through SQL, the ini files and the log.
 * LangIDs.PrevLID stands for the language the data is in, so a test sets it before its first
 * switch. Edition flags, IniCfg and the RS words are globals shared between tests. The last test
 * needs no database and covers the caption table alone.
 */
#include "KindDb.h"

#include "console/LanguageSwitch.h"
#include "core/IniSettings.h"
#include "core/ReservedWords.h"
#include "platform/IniFile.h"

#include <QAction>
#include <QObject>

namespace {

// The five tables of the test data and the words the second language gives them.
const char *const kAccAll1 = "AccAll-ZH";
const char *const kNoAcc1 = "NoAcc-ZH";

// Runs against both database kinds. SetUp makes data in which reserved words stand beside ordinary
// names, so a test can see both what is renamed and what is left alone.
class LanguageSwitchDb : public StationKindTest {
protected:
    void SetUp() override
    {
        StationKindTest::SetUp();
        // Without a database object the inserts below would dereference null.
        if (!kind) return;
        // The networked edition skips the conversion, so the tests start from the standard one;
        // the test for the networked edition flips both flags itself.
        NetEdition = false;
        StdEdition = true;
        saved_ = LangIDs;
        savedFile_ = IniCfg.Options.LanguageFile;
        savedForce_ = IniCfg.Options.ForceLangConvert;
        // The words start empty so that RSAccAll, checked after a switch, can only have been
        // filled by the switch.
        for (QString *w : {&RSAccAll, &RSNoAcc, &RSFreeAcc, &RSNoEntry, &RSFree, &RSAll, &RSGroundFloor}) w->clear();
        // Each row holds a language number, the English key and the word in that language.
        // Language 0 maps each key to itself, which lets the same lookup serve both directions:
        // from 1 back to 0, "AccAll-ZH" is the old word and "Acc All" the new one.
        const char *const words[][3] = {{"0", "Acc All", "Acc All"},   {"0", "No Acc", "No Acc"}, {"0", "Free Acc", "Free Acc"},
                                        {"0", "No Entry", "No Entry"}, {"0", "Free", "Free"},     {"0", "All", "All"},
                                        {"0", "Ground Floor", "Ground Floor"},
                                        {"1", "Acc All", kAccAll1},    {"1", "No Acc", kNoAcc1},  {"1", "Free Acc", "FreeAcc-ZH"},
                                        {"1", "No Entry", "NoEntry-ZH"}, {"1", "Free", "Free-ZH"}, {"1", "All", "All-ZH"},
                                        {"1", "Ground Floor", "Ground-ZH"}};
        for (const auto &w : words)
            ASSERT_TRUE(kind->exec(QStringLiteral("insert into RSWords(L_id,R_Text,C_Text) values(:l,:r,:c)"), {{"l", w[0]}, {"r", w[1]}, {"c", w[2]}}));
        // Reserved words are placed in key columns as well as in columns that refer to them. "T1"
        // in the timer columns is an ordinary name that must survive every conversion.
        const char *const rows[] = {
            "insert into acclvl(acc_tag,reader_tag,acc_tz) values('Acc All','D1','Free Acc')",
            "insert into facclvl(facc_tag,reader_tag,flr_zone) values('Acc All','D1','No Acc')",
            "insert into cards(staff_number,card_number,name,access_level,floor_access) values('1','000001','Ann','Acc All','No Acc')",
            ("insert into tzones(tag_name,sunday_timer,monday_timer,tuesday_timer,wednesday_timer,thursday_timer,friday_timer,saturday_timer,"
             "holiday_timer) values('Z1','Free','No Entry','T1','T1','T1','T1','T1','No Entry')"),
            "insert into flrplan(tag_name,description,filename) values('Ground Floor','Ground Floor','flrplan.jpg')",
        };
        for (const char *r : rows) ASSERT_TRUE(kind->exec(QLatin1String(r))) << r;
        // Gives SwitchLanguage a readable language file; one test points the setting at a missing
        // name instead.
        folder.write(QStringLiteral("lang.txt"), "1,Station,Zhan,\r\n23,Cards,Kapian,\r\n");
        IniCfg.Options.LanguageFile = QStringLiteral("lang.txt");
        // Starts true so that a failed load can be seen to turn it off.
        IntlMode = true;
    }
    void TearDown() override
    {
        LangIDs = saved_;
        IniCfg.Options.LanguageFile = savedFile_;
        IniCfg.Options.ForceLangConvert = savedForce_;
        for (QString *w : {&RSAccAll, &RSNoAcc, &RSFreeAcc, &RSNoEntry, &RSFree, &RSAll, &RSGroundFloor}) w->clear();
        StationKindTest::TearDown();
    }
    QString cell(const QString &sql)
    {
        TQuery q(db.Query1.DatabaseName);
        if (!db.RunSQL(q, sql, true)) return QStringLiteral("<none>");
        return q.Fields(0).AsString().trimmed();
    }
    // The levels of the five tables that carry "Acc All".
    QStringList accAllWords()
    {
        // The two main tables also hold the "No Acc" level, so it is filtered out under both its
        // names; otherwise the first row could be the wrong level.
        return {cell("select tag_name from accmain where tag_name<>'No Acc' and tag_name<>'NoAcc-ZH'"), cell("select acc_tag from acclvl"),
                cell("select tag_name from faccmain where tag_name<>'No Acc' and tag_name<>'NoAcc-ZH'"), cell("select facc_tag from facclvl"), cell("select access_level from cards")};
    }
    // Reads the number from the ini file, not from LangIDs. A result of -1 means that no switch
    // has stored one.
    int storedPrev() { return ReadFromZWINIni(QLatin1Char('I'), QStringLiteral("Options"), QStringLiteral("PrevLID"), QStringLiteral("-1")).toInt(); }
    // Sets only the target language; the source language stays whatever PrevLID holds at the time
    // of the call.
    bool switchTo(int lid)
    {
        LangIDs.LanguageID = lid;
        TLanguageSwitchHooks hooks;
        hooks.ApplyCaptions = [this] { ++captioned; };
        return SwitchLanguage(db, 0, hooks);
    }
    int captioned = 0;
    TLangIDs saved_;
    QString savedFile_;
    bool savedForce_ = false;
};

TEST_P(LanguageSwitchDb, EnglishToChineseAndBack)
{
    LangIDs.PrevLID = 0;
    ASSERT_TRUE(switchTo(1));
    EXPECT_EQ(captioned, 1);
    const QString zh = QLatin1String(kAccAll1);
    EXPECT_EQ(accAllWords(), (QStringList{zh, zh, zh, zh, zh}));
    EXPECT_EQ(cell("select floor_access from cards"), QLatin1String(kNoAcc1));
    EXPECT_EQ(cell("select acc_tz from acclvl"), QStringLiteral("FreeAcc-ZH"));
    // The "Free Acc" time zone is found by its new name, so both its key and its timer columns
    // were converted.
    EXPECT_EQ(cell("select sunday_timer from tzones where tag_name='FreeAcc-ZH'"), QStringLiteral("Free-ZH"));
    EXPECT_EQ(cell("select holiday_timer from tzones where tag_name='Z1'"), QStringLiteral("NoEntry-ZH"));
    EXPECT_EQ(cell("select tuesday_timer from tzones where tag_name='Z1'"), QStringLiteral("T1"));
    EXPECT_EQ(cell("select tag_name from flrplan"), QStringLiteral("Ground-ZH"));
    // The floor plan's picture changes with the language too: flrplan.jpg becomes flrplan_gb.jpg,
    // and the way back restores it.
    EXPECT_EQ(cell("select filename from flrplan"), QStringLiteral("flrplan_gb.jpg"));
    EXPECT_EQ(RSAccAll, zh);
    EXPECT_EQ(LangIDs.PrevLID, 1);
    EXPECT_EQ(storedPrev(), 1);
    IniFile attendance(folder.file(QStringLiteral("peskarp.ini")));
    // The default is the opposite of the expected value, here and after the switch back, so a
    // missing entry would fail the check.
    EXPECT_TRUE(attendance.ReadBool(QStringLiteral("Options"), QStringLiteral("International"), false));
    EXPECT_EQ(attendance.ReadString(QStringLiteral("Options"), QStringLiteral("InternationalFileName"), {}), QStringLiteral("pzp_gb.txt"));

    // PrevLID is not set again: the first switch left it at 1, which makes this a conversion from
    // 1 to 0.
    ASSERT_TRUE(switchTo(0));
    EXPECT_EQ(accAllWords(), (QStringList{"Acc All", "Acc All", "Acc All", "Acc All", "Acc All"}));
    EXPECT_EQ(cell("select sunday_timer from tzones where tag_name='Free Acc'"), QStringLiteral("Free"));
    EXPECT_EQ(cell("select filename from flrplan"), QStringLiteral("flrplan.jpg"));
    EXPECT_EQ(storedPrev(), 0);
    EXPECT_FALSE(attendance.ReadBool(QStringLiteral("Options"), QStringLiteral("International"), true));
}

// RSWords has no rows for language 2. The switch still succeeds and moves both the stored number
// and PrevLID, so later switches start from 2.
TEST_P(LanguageSwitchDb, OtherLanguagesStoreTheirNumberButChangeNoData)
{
    LangIDs.PrevLID = 1;
    ASSERT_TRUE(switchTo(2));
    EXPECT_EQ(accAllWords(), (QStringList{"Acc All", "Acc All", "Acc All", "Acc All", "Acc All"}));
    EXPECT_EQ(storedPrev(), 2);
    EXPECT_EQ(LangIDs.PrevLID, 2);
}

TEST_P(LanguageSwitchDb, NoOldWordInTheLevelsLeavesTheDataUnlessForced)
{
    // With "Acc All" gone from accmain, the conversion takes the data as not being in the old
    // language, although cards still holds the word.
    ASSERT_TRUE(kind->exec(QStringLiteral("update accmain set tag_name='Everybody' where tag_name='Acc All'")));
    LangIDs.PrevLID = 0;
    ASSERT_TRUE(switchTo(1));
    EXPECT_EQ(cell("select access_level from cards"), QStringLiteral("Acc All"));
    EXPECT_EQ(storedPrev(), 1);

    // The unforced switch moved PrevLID to 1, so it is set back to make the second call a change
    // from 0 to 1 again.
    LangIDs.PrevLID = 0;
    IniCfg.Options.ForceLangConvert = true;
    ASSERT_TRUE(switchTo(1));
    EXPECT_EQ(cell("select access_level from cards"), QLatin1String(kAccAll1));
}

TEST_P(LanguageSwitchDb, NetworkedEditionNeverConverts)
{
    NetEdition = true;
    StdEdition = false;
    EXPECT_EQ(UpdateReservedWords(db, 1, 0, true, {}), TWordConversion::Skipped);
    EXPECT_EQ(cell("select access_level from cards"), QStringLiteral("Acc All"));
}

// sysopr is dropped so that the conversion fails after other tables were already changed. PrevLID
// stays 0 and nothing is written to either ini file, so the next switch still sees a difference
// and repeats the work.
TEST_P(LanguageSwitchDb, FailureMidwayLeavesEveryTableAndIsTriedAgain)
{
    // The last stage's table is missing: every earlier change is undone.
    ASSERT_TRUE(kind->exec(QStringLiteral("drop table sysopr")));
    LangIDs.PrevLID = 0;
    switchTo(1);
    EXPECT_EQ(accAllWords(), (QStringList{"Acc All", "Acc All", "Acc All", "Acc All", "Acc All"}));
    EXPECT_EQ(cell("select tag_name from flrplan"), QStringLiteral("Ground Floor"));
    EXPECT_EQ(cell("select filename from flrplan"), QStringLiteral("flrplan.jpg"));
    EXPECT_EQ(LangIDs.PrevLID, 0);
    EXPECT_EQ(storedPrev(), -1);
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("peskarp.ini"))));
}

// The language file is loaded before anything else takes effect: when that fails, the caption hook
// isn't called and the tables keep their words.
TEST_P(LanguageSwitchDb, MissingLanguageFileKeepsEnglishCaptions)
{
    IniCfg.Options.LanguageFile = QStringLiteral("missing.txt");
    LangIDs.PrevLID = 0;
    EXPECT_FALSE(switchTo(1));
    EXPECT_FALSE(IntlMode);
    EXPECT_EQ(captioned, 0);
    EXPECT_TRUE(logHas(folder, QStringLiteral("Failed to localized : missing.txt")));
    EXPECT_EQ(cell("select access_level from cards"), QStringLiteral("Acc All"));
}

TEST_P(LanguageSwitchDb, BlankOrDuplicateTranslationsConvertNothingHarmful)
{
    // A blank "No Acc" translation stops the conversion; the names stay.
    ASSERT_TRUE(kind->exec(QStringLiteral("update RSWords set C_Text='' where L_id='1' and R_Text='No Acc'")));
    EXPECT_EQ(UpdateReservedWords(db, 1, 0, false, {}), TWordConversion::Skipped);
    EXPECT_EQ(cell("select access_level from cards"), QStringLiteral("Acc All"));
    // An empty old word renames no blank cell.
    ASSERT_TRUE(kind->exec(QStringLiteral("update RSWords set C_Text='NoAcc-ZH' where L_id='1' and R_Text='No Acc'")));
    ASSERT_TRUE(kind->exec(QStringLiteral("update RSWords set C_Text='' where L_id='0' and R_Text='Free'")));
    // If the blank old word for "Free" were used in an update, this blank tag would match it and
    // become "Free-ZH"; the count of 1 below shows that it didn't.
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into timers(tag_name) values('')")));
    EXPECT_EQ(UpdateReservedWords(db, 1, 0, false, {}), TWordConversion::Converted);
    EXPECT_EQ(cell("select count(*) from timers where tag_name=''"), QStringLiteral("1"));
    EXPECT_EQ(cell("select access_level from cards"), QLatin1String(kAccAll1));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LanguageSwitchDb, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST(CaptionTable, NamedPartsTakeTheirTextsAndTheEnglishButtonsStay)
{
    QObject root;
    auto *cards = new QAction(&root);
    cards->setObjectName(QStringLiteral("NI_Card_button"));
    auto *timers = new QAction(&root);
    timers->setObjectName(QStringLiteral("Timers1"));
    auto *label = new QAction(&root);
    label->setObjectName(QStringLiteral("Label2"));
    auto *untranslated = new QAction(QStringLiteral("Help"), &root);
    untranslated->setObjectName(QStringLiteral("Help1"));
    // Stands in for the language file: id 23 gives "T23", while id 4 gives an empty text, which
    // must not wipe out a caption already there.
    const auto text = [](int id) { return id == 4 ? QString() : QStringLiteral("T%1").arg(id); };
    ApplyCaptionTable(&root, MainCaptionTable(true), false, text);
    EXPECT_EQ(cards->text(), QStringLiteral("T23"));
    EXPECT_EQ(timers->text(), QStringLiteral("T24"));
    EXPECT_EQ(label->text(), QStringLiteral("T898:"));
    EXPECT_EQ(untranslated->text(), QStringLiteral("Help"));
    // The root is a plain QObject without a window title of its own, so the text arrives as a
    // dynamic property.
    EXPECT_EQ(root.property("windowTitle").toString(), QStringLiteral("T1"));
    // With the third argument true the card button takes its fixed English word, while the Timers1
    // menu item still takes its text from the function.
    ApplyCaptionTable(&root, MainCaptionTable(false), true, text);
    EXPECT_EQ(cards->text(), QStringLiteral("Cards"));
    EXPECT_EQ(timers->text(), QStringLiteral("T24"));
}

} // namespace
