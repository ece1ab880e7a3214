// Preferences: the daylight-saving rules and their 16 digits, the "Save" checks, the reader
// selections and masks in rdrmain of both database kinds, and the removal of access levels
// no card uses.

#include "KindDb.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Preferences.h"

#include <QDir>

namespace {

TEST(DaylightSaving, RulesAndTheirSixteenDigits)
{
    // The fields are month, week of the month, weekday with 1 for Sunday, hour and minute. Written
    // as 2, 1, 1, 2 and 2 digits, March gives 03210200 and November 11110200, which join into the
    // 16 digits.
    const TDstRule march{3, 2, 1, 2, 0}, november{11, 1, 1, 2, 0};
    EXPECT_EQ(DaylightSavingText(march, november), QStringLiteral("0321020011110200"));
    TDstRule s, e;
    EXPECT_TRUE(ParseDaylightSaving(QStringLiteral("0321020011110200"), s, e));
    EXPECT_EQ(s, march);
    EXPECT_EQ(e, november);
    // Shorter or unreadable texts give the first items and 00:00.
    for (const char *bad : {"032102001111020", "1321020011110200", "03x1020011110200"}) {
        // The texts are one digit short, name month 13, and have a letter in place of the week. On
        // the first pass s and e still hold March and November, so the compares show that a
        // failure resets both rules, even the half that was readable.
        EXPECT_FALSE(ParseDaylightSaving(QString::fromLatin1(bad), s, e)) << bad;
        EXPECT_EQ(s, TDstRule{});
        EXPECT_EQ(e, TDstRule{});
    }
    int h = 0, m = 0;
    EXPECT_TRUE(ParseRuleTime(QStringLiteral("00:00"), h, m));
    EXPECT_TRUE(ParseRuleTime(QStringLiteral("23:59"), h, m));
    EXPECT_EQ(h * 100 + m, 2359);
    EXPECT_FALSE(ParseRuleTime(QStringLiteral("24:00"), h, m));
    // This is what an empty time box with a fixed colon holds.
    EXPECT_FALSE(ParseRuleTime(QStringLiteral("  :  "), h, m));
    // February 2026 has four Sundays; its "5th Sunday" is in March.
    EXPECT_FALSE(DstRuleValid(2026, TDstRule{2, 5, 1, 0, 0}));
    EXPECT_TRUE(DstRuleValid(2026, TDstRule{3, 5, 1, 0, 0}));
}

TEST(PreferenceLanguage, ChoiceIsWrittenForThisStationAndTheServerProgram)
{
    TempProgramFolder folder;
    // The language choice changes process-wide settings, so they are copied here and put back at
    // the end of the test.
    const bool std = StdEdition, net = NetEdition, intl = IntlMode, alt = AltLangText;
    const TIniSettings ini = IniCfg;
    const TLangIDs ids = LangIDs;
    StdEdition = false;
    NetEdition = true;
    QDir().mkpath(folder.file(QStringLiteral("Server")));
    // The server program's file starts with LanguageID=0, so finding 2 in it later proves that
    // ChooseLanguage rewrote it.
    folder.write(QStringLiteral("Server/ZarvPro.ini"), "[Options]\r\nLanguageID=0\r\n");
    StationDb db;
    TPreferences p(db);
    p.ChooseLanguage(2);
    EXPECT_EQ(ReadFromZWINIni(QLatin1Char('S'), QStringLiteral("Options"), QStringLiteral("LanguageFile"), QString()),
              QStringLiteral("qv_chi_b5.txt"));
    EXPECT_EQ(ReadFromZWINIni(QLatin1Char('I'), QStringLiteral("Options"), QStringLiteral("International"), QStringLiteral("0")),
              QStringLiteral("1"));
    // The choice takes effect in the running program too, not just in the files.
    EXPECT_TRUE(IntlMode);
    EXPECT_FALSE(AltLangText);
    const QByteArray server = folder.read(QStringLiteral("Server/ZarvPro.ini"));
    EXPECT_TRUE(server.contains("LanguageFile=qv_chi_b5.txt")) << server.toStdString();
    EXPECT_TRUE(server.contains("LanguageID=2")) << server.toStdString();
    // English keeps the language file and takes the English column.
    p.ChooseLanguage(0);
    EXPECT_TRUE(AltLangText);
    EXPECT_EQ(ReadFromZWINIni(QLatin1Char('S'), QStringLiteral("Options"), QStringLiteral("LanguageFile"), QString()),
              QStringLiteral("qv_chi_b5.txt"));
    // The fallback "9" differs from the expected "0", so a key that was never written would fail
    // the test.
    EXPECT_EQ(ReadFromZWINIni(QLatin1Char('I'), QStringLiteral("Options"), QStringLiteral("LanguageID"), QStringLiteral("9")),
              QStringLiteral("0"));
    StdEdition = std;
    NetEdition = net;
    IntlMode = intl;
    AltLangText = alt;
    IniCfg = ini;
    LangIDs = ids;
}

class PreferencesTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        KIND_DB_SETUP(folder, db, kind);
        ini_ = IniCfg;
        // Readers R1 to R3 are selected and R4 and R5 are not. One flag fills all three selection
        // columns, and each mask is 30 ones, meaning every code is selected.
        for (int i = 1; i <= 5; ++i)
            ASSERT_TRUE(kind->exec(QStringLiteral("insert into rdrmain (Tag_Name, Sbar_selected, Photo_selected, Active, Sbar_Trans, Photo_Trans) "
                                                  "values (:t, :s, :s, :s, :m, :m)"),
                                   {{QStringLiteral("t"), QStringLiteral("R%1").arg(i)},
                                    {QStringLiteral("s"), flag(i <= 3)},
                                    {QStringLiteral("m"), QString(30, QLatin1Char('1'))}}));
    }
    void TearDown() override { IniCfg = ini_; }
    // The server keeps a flag as the letter Y or N, local tables as a boolean.
    QVariant flag(bool on) const { return GetParam() == DbKind::Server ? QVariant(on ? "Y" : "N") : QVariant(on); }
    // Values come in tag order, R1 to R5. The column name is pasted into the statement, so pass
    // only fixed names.
    QStringList column(const QString &name)
    {
        QStringList out;
        TQuery q(db.Query1.DatabaseName);
        q.SetSQL(QStringLiteral("select ") + name + QStringLiteral(" from rdrmain order by tag_name"));
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString().trimmed();
        return out;
    }
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
    TIniSettings ini_;
};

TEST_P(PreferencesTest, ReaderSelectionsOpenSelectiveAndAllSelectsEveryReader)
{
    TPreferences p(db);
    EXPECT_TRUE(p.SomeReaderUnselected(QStringLiteral("sbar_selected")));
    EXPECT_FALSE(p.FirstMaskSelective(QStringLiteral("sbar_trans")));
    EXPECT_TRUE(p.SelectAllReaders(QStringLiteral("sbar_selected")));
    EXPECT_FALSE(p.SomeReaderUnselected(QStringLiteral("sbar_selected")));
    // Selecting all readers for one column must leave the other selection column alone.
    EXPECT_TRUE(p.SomeReaderUnselected(QStringLiteral("photo_selected")));
    // A column the dialog does not edit is never named in a statement.
    EXPECT_FALSE(p.SelectAllReaders(QStringLiteral("tag_name='x'; drop table rdrmain; --")));

    // The second of the 30 codes is switched off. The mask is given to R4, not to the first
    // reader, so the copy has to look up the named reader.
    const QString mask = QStringLiteral("101") + QString(27, QLatin1Char('1'));
    ASSERT_TRUE(kind->exec(QStringLiteral("update rdrmain set Photo_Trans=:m where Tag_Name='R4'"), {{QStringLiteral("m"), mask}}));
    EXPECT_EQ(p.CopyMaskToAll(QStringLiteral("photo_trans"), QStringLiteral("R4")), mask);
    EXPECT_EQ(column(QStringLiteral("Photo_Trans")), QStringList(5, mask));
    // The first reader now holds the copied mask with its zero, which is what makes the selection
    // selective.
    EXPECT_TRUE(p.FirstMaskSelective(QStringLiteral("photo_trans")));
    EXPECT_TRUE(p.SelectAllCodes(QStringLiteral("photo_trans")));
    EXPECT_FALSE(p.FirstMaskSelective(QStringLiteral("photo_trans")));
}

TEST_P(PreferencesTest, SaveChecksTheRulesAndWritesTheSettings)
{
    TPreferences p(db);
    // Hour and minute are left at 0 here, because Save takes them from the time texts: the stored
    // digits below contain 0200 for each "02:00".
    const TDstRule march{3, 2, 1, 0, 0}, november{11, 1, 1, 0, 0};
    EXPECT_EQ(p.Save(2026, true, TDstRule{2, 5, 1, 0, 0}, QStringLiteral("02:00"), november, QStringLiteral("02:00"), false,
                     QStringLiteral("5")),
              TPreferences::SaveResult::InvalidDaylightSaving);
    EXPECT_EQ(p.Save(2026, true, march, QStringLiteral("25:00"), november, QStringLiteral("02:00"), false, QStringLiteral("5")),
              TPreferences::SaveResult::BadStartTime);
    // Neither refusal may leave part of the settings behind, so the key must still be missing.
    EXPECT_TRUE(ReadFromZWINIni(QLatin1Char('S'), QStringLiteral("Options"), QStringLiteral("DaylightSaving"), QString()).isEmpty());
    const bool networked = NetEdition;
    // An empty poll delay stops the save only when NetEdition is off.
    EXPECT_EQ(p.Save(2026, true, march, QStringLiteral("02:00"), november, QStringLiteral("02:00"), true, QString()),
              networked ? TPreferences::SaveResult::Saved : TPreferences::SaveResult::EmptyPollDelay);
    EXPECT_EQ(p.Save(2026, true, march, QStringLiteral("02:00"), november, QStringLiteral("02:00"), true, QStringLiteral("7")),
              TPreferences::SaveResult::Saved);
    EXPECT_EQ(ReadFromZWINIni(QLatin1Char('S'), QStringLiteral("Options"), QStringLiteral("DaylightSaving"), QString()),
              QStringLiteral("0321020011110200"));
    EXPECT_EQ(ReadFromZWINIni(QLatin1Char('I'), QStringLiteral("Options"), QStringLiteral("PollDelaySec"), QStringLiteral("0")),
              QStringLiteral("7"));
    // The new delay must also reach the settings in memory, which the running program uses.
    EXPECT_EQ(IniCfg.Options.PollDelaySec, 7);
    if (networked) {
        // The true passed before the poll delay comes back as AccessRights "1", read through db
        // rather than from the station's ini file.
        EXPECT_EQ(db.DBIni_Read(QStringLiteral("-"), QStringLiteral("Options"), QStringLiteral("AccessRights"), QStringLiteral("0")),
                  QStringLiteral("1"));
    }
}

TEST_P(PreferencesTest, ObsoleteAccessLevelsAreRemovedWithTheirRows)
{
    // "Acc All" and "No Acc" are the fresh database's built-in levels.
    for (const char *tag : {"DAY", "NIGHT", "OLD"})
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into accmain (tag_name) values (:t)"), {{QStringLiteral("t"), QString::fromLatin1(tag)}}));
    for (const char *tag : {"DAY", "OLD", "OLD"})
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag) values (:t, 'R1')"), {{QStringLiteral("t"), QString::fromLatin1(tag)}}));
    // DAY and NIGHT are in use and OLD is not. S3 has no level at all: in SQL, a NOT IN over a
    // list holding a null matches nothing, so a removal built that way would miss OLD.
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into cards (staff_number, card_number, access_level) values ('S1', '000001', 'DAY'), ('S2', '000002', 'NIGHT'), ('S3', '000003', null)")));
    TPreferences p(db);
    // The result counts levels, not rows: OLD has two rows in acclvl but counts once.
    EXPECT_EQ(p.RemoveObsoleteAccess(), 1);
    TQuery q(db.Query1.DatabaseName);
    q.SetSQL(QStringLiteral("select tag_name from accmain order by tag_name"));
    q.Open();
    QStringList left;
    for (q.First(); !q.Eof(); q.Next()) left << q.Fields(0).AsString().trimmed();
    // No card uses the two built-in levels either, yet they must stay.
    EXPECT_EQ(left, (QStringList{"Acc All", "DAY", "NIGHT", "No Acc"}));
    q.SetSQL(QStringLiteral("select count(*) from acclvl"));
    q.Open();
    // Both acclvl rows of OLD went with it, leaving the single row of DAY.
    EXPECT_EQ(q.Fields(0).AsString().toInt(), 1);
    EXPECT_TRUE(folder.logLines().join('\n').contains(QStringLiteral("Obsolete Accessibility: OLD Removed.")));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PreferencesTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
