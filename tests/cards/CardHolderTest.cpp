// The card holder record: the save rules in their order with their messages and focus, on
// both editors' orders; the validity of dates and the name's "*"; the spare2 marks; and
// what goes with a deleted holder.

#include "CardFixture.h"
#include "core/AttendanceUpkeep.h"
#include "core/TypedServices.h"

#include <QDir>
#include <QFile>
#include <functional>

namespace {

// Gives each test two stored holders, S1 (Ann, card 000001) and S2 (Bob, card 000002), with 000777
// as Bob's second card. The messages and row counts expected below rest on these values.
class HolderRecord : public CardKindTest {
protected:
    void SetUp() override
    {
        CardKindTest::SetUp();
        // A return from the base set-up does not end this one, so a skipped or failed start has to
        // be caught here before rows are written.
        if (HasFatalFailure() || IsSkipped()) return;
        holder("S1", "000001", "Ann");
        holder("S2", "000002", "Bob");
        exec("insert into CardExt (staff_number, cp_card, cp_access) values ('S2', '000777', 'Staff')");
    }
    // An entry for the new holder S9 that breaks no rule, so a test can spoil one field and know
    // which rule must answer. Dates are day/month/year as typed. AlwaysActiveMark is set to keep
    // rule 7 quiet until a case clears it.
    static THolderEntry fresh()
    {
        THolderEntry e;
        e.Adding = true;
        e.StaffNumber = "S9";
        e.GridStaffNumber = "S1";
        e.CardNumber = "000009";
        e.Pin = "1234";
        e.StartText = "01/01/2024";
        e.ExpiryText = "31/12/2030";
        e.AlwaysActiveMark = true;
        return e;
    }
    // Old and new staff number are equal until a test amends the new one. A staff number other
    // than S1 gets Bob's card, so this fits S1 and S2 alone.
    static THolderEntry editing(const QString &staff)
    {
        THolderEntry e = fresh();
        e.Adding = false;
        e.StaffNumber = e.OldStaffNumber = e.GridStaffNumber = staff;
        e.CardNumber = staff == "S1" ? "000001" : "000002";
        return e;
    }
};

// One row of the rule table: settings runs first, then the entry is built, then change spoils it.
// Rule 0 stands for a save that is allowed.
struct RuleCase {
    const char *name;
    std::function<void()> settings;
    std::function<void(THolderEntry &)> change;
    bool editS1; // the entry edits S1 instead of adding S9
    int rule;
    QString message;
    THolderField focus;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, HolderRecord, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

// The rule numbers are not the order of checking: a name with a line break on a reserved card
// gives rule 13, so the texts are looked at before rule 1. After that a reserved card wins over a
// trainee position and a staff number in use.
TEST_P(HolderRecord, EachSaveRuleGivesItsMessageAndFocusAndTheFirstFailingRuleWins)
{
    const auto none = [] {};
    // Rule 3 works in both directions. The second card may not be another holder's card (000001),
    // another's second card (000777) or the entry's own card (000009), and the own card may not be
    // another's second card; SCAllowDupOn lifts this. Under rule 12 an empty start is accepted,
    // but an empty expiry is refused, as is one equal to the start day. Rule 13 lets a tab
    // through.
    const RuleCase cases[] = {
        {"reserved card", [] { MagicCardOn = true; }, [](THolderEntry &e) { e.CardNumber = "999999"; }, false, 1,
         "Card 999999 is reserved.", THolderField::Card},
        {"reserved card before trainee and staff in use", [] { MagicCardOn = VisitorListOn = true; },
         [](THolderEntry &e) { e.CardNumber = "999999"; e.Position = "_Trainee_"; e.StaffNumber = "S1"; }, false, 1,
         "Card 999999 is reserved.", THolderField::Card},
        {"trainee", [] { VisitorListOn = true; }, [](THolderEntry &e) { e.Position = "_Trainee_"; }, false, 2, "Access Denied !",
         THolderField::Position},
        {"second card is another's card", [] { SecondCardOn = true; }, [](THolderEntry &e) { e.SecondCard = "000001"; }, false, 3,
         "Card number 000001 already in use.", THolderField::SecondCard},
        {"second card is another's second card", [] { SecondCardOn = true; }, [](THolderEntry &e) { e.SecondCard = "000777"; },
         false, 3, "Card number 000777 already in use.", THolderField::SecondCard},
        {"second card is the own card", [] { SecondCardOn = true; }, [](THolderEntry &e) { e.SecondCard = "000009"; }, false, 3,
         "Card number 000009 already in use.", THolderField::SecondCard},
        {"own card is another's second card", [] { SecondCardOn = true; }, [](THolderEntry &e) { e.CardNumber = "000777"; }, false,
         3, "Card number 000777 already in use.", THolderField::SecondCard},
        {"duplicates allowed", [] { SecondCardOn = SCAllowDupOn = true; }, [](THolderEntry &e) { e.SecondCard = "000777"; }, false,
         0, "", THolderField::None},
        {"new staff number in use", none, [](THolderEntry &e) { e.StaffNumber = "S2"; }, false, 4, "Staff number S2 already in use.",
         THolderField::Staff},
        {"amended staff number in use", [] { AmendStaffNumberOn = true; }, [](THolderEntry &e) { e.StaffNumber = "S2"; }, true, 5,
         "Staff number S2 already in use.", THolderField::Staff},
        {"embedded blank", [] { IniCfg.Cards.NoSpaceForStaffNo = true; }, [](THolderEntry &e) { e.StaffNumber = "S 9"; }, false, 6,
         "Embedded space is not allowed for staff number: S 9", THolderField::Staff},
        {"one of the last two always-active holders",
         [] { CardInactiveDays = 1; },
         [](THolderEntry &e) { e.AlwaysActiveMark = false; }, true, 7, "You must have at least 2 cards that Always Active !",
         THolderField::None},
        {"empty staff number", none, [](THolderEntry &e) { e.StaffNumber = ""; }, false, 8,
         "Staff Number : 1..12 characters expected.", THolderField::Staff},
        {"thirteen characters", none, [](THolderEntry &e) { e.StaffNumber = "ABCDEFGHIJKLM"; }, false, 8,
         "Staff Number : 1..12 characters expected.", THolderField::Staff},
        {"five digits", none, [](THolderEntry &e) { e.CardNumber = "12345"; }, false, 9, "Card # : 6 digits expected.",
         THolderField::Card},
        {"letter in card", none, [](THolderEntry &e) { e.CardNumber = "12a456"; }, false, 9, "Card # : 6 digits expected.",
         THolderField::Card},
        {"ten digits: one above the largest", [] { TenDigitCard = true; }, [](THolderEntry &e) { e.CardNumber = "4294967296"; },
         false, 9, "Largest card number supported: 4294967295", THolderField::Card},
        {"ten digits: a letter", [] { TenDigitCard = true; }, [](THolderEntry &e) { e.CardNumber = "12x"; }, false, 9,
         "Card # : 10 digits expected.", THolderField::Card},
        {"short PIN", none, [](THolderEntry &e) { e.Pin = "12"; }, false, 10, "PIN # : 4 digits expected.", THolderField::Pin},
        {"card held by another", none, [](THolderEntry &e) { e.CardNumber = "000002"; }, false, 11,
         "Card Number 000002 already assigned to Bob", THolderField::Card},
        {"start date no date", none, [](THolderEntry &e) { e.StartText = "31/02/2024"; }, false, 12,
         "'31/02/2024' is not a valid date", THolderField::StartDate},
        {"empty expiry date", none, [](THolderEntry &e) { e.ExpiryText = "  /  /    "; }, false, 12,
         "Enpiry Date Must be Later Than Starting Date", THolderField::ExpiryDate},
        {"empty expiry with empty start", none, [](THolderEntry &e) { e.StartText = e.ExpiryText = ""; }, false, 12,
         "Enpiry Date Must be Later Than Starting Date", THolderField::ExpiryDate},
        {"expiry on the start day", none, [](THolderEntry &e) { e.ExpiryText = "01/01/2024"; }, false, 12,
         "Enpiry Date Must be Later Than Starting Date", THolderField::ExpiryDate},
        {"empty start date", none, [](THolderEntry &e) { e.StartText = ""; }, false, 0, "", THolderField::None},
        {"name over two lines before a reserved card", [] { MagicCardOn = true; },
         [](THolderEntry &e) { e.Texts = {"Two\nlines"}; e.CardNumber = "999999"; }, false, 13,
         "A line break or control character is not allowed : [Two\nlines]", THolderField::Name},
        {"department with a carriage return", none, [](THolderEntry &e) { e.Texts = {"Ann", "Sa\rles"}; }, false, 13,
         "A line break or control character is not allowed : [Sa\rles]", THolderField::Name},
        {"name with a line separator", none, [](THolderEntry &e) { e.Texts = {QStringLiteral("Ann\u2028Lee")}; }, false, 13,
         QStringLiteral("A line break or control character is not allowed : [Ann\u2028Lee]"), THolderField::Name},
        {"name with a tab, in any script", none, [](THolderEntry &e) { e.Texts = {QStringLiteral("张\t伟明 😀"), "Sales"}; }, false, 0,
         "", THolderField::None},
    };
    exec("insert into CDActive (staff_number, card_number, last_active_date, status) values "
         "('S1', '000001', '20240101', 'E'), ('S2', '000002', '20240101', 'E')");
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are globals, so without this reset MagicCardOn from the first case would
        // still be on in the later ones. It must come before the case's own settings.
        ResetCardSettings();
        c.settings();
        THolderEntry e = c.editS1 ? editing("S1") : fresh();
        c.change(e);
        // The check stores nothing: S9 is entered as new in case after case and is not found in
        // use. The last argument, true, picks the SQL editor's order of rules.
        const THolderVerdict v = CheckHolderSave(db, e, true);
        EXPECT_EQ(v.Rule, c.rule);
        EXPECT_EQ(v.Ok, c.rule == 0);
        EXPECT_EQ(v.Message, c.message);
        EXPECT_EQ(v.Focus, c.focus);
    }
}

// Rule 7 counts rows of CDActive. With two of them S2 may not give up its mark; a third is enough
// to allow it. S3 has no row in cards and counts all the same.
TEST_P(HolderRecord, TheActiveCheckNeedsThreeAlwaysActiveHoldersAndOnlyGuardsTheFirstTwo)
{
    CardInactiveDays = 1;
    exec("insert into CDActive (staff_number, card_number, last_active_date, status) values "
         "('S1', '000001', '20240101', 'E'), ('S2', '000002', '20240101', 'E')");
    THolderEntry e = editing("S2");
    e.AlwaysActiveMark = false;
    const THolderVerdict two = CheckHolderSave(db, e, true);
    EXPECT_EQ(two.Rule, 7);
    EXPECT_EQ(two.Icon, MsgBox::Information);
    exec("insert into CDActive (staff_number, card_number, last_active_date, status) values ('S3', '000003', '20240101', 'E')");
    EXPECT_TRUE(CheckHolderSave(db, e, true).Ok);
}

// The verdict hands back values in stored form, not as typed: card 123 becomes 0000000123 and
// 01/01/2024 becomes 20240101.
TEST_P(HolderRecord, TenDigitCardsArePaddedAndDatesComeBackAsText)
{
    TenDigitCard = true;
    THolderEntry e = fresh();
    e.CardNumber = "123";
    const THolderVerdict v = CheckHolderSave(db, e, true);
    ASSERT_TRUE(v.Ok) << v.Message.toStdString();
    EXPECT_EQ(v.Card, "0000000123");
    EXPECT_EQ(v.Start, "20240101");
    EXPECT_EQ(v.Expiry, "20301231");
    e.CardNumber = "4294967295";
    EXPECT_TRUE(CheckHolderSave(db, e, true).Ok);
}

// Passing false picks the local editor. It checks the always-active mark before the blank in the
// staff number, the SQL editor the other way round, and the wording of the blank's message differs
// by a space before the colon.
TEST_P(HolderRecord, TheLocalEditorSkipsTheSqlOnlyRulesAndChecksTheActiveMarkFirst)
{
    // Reserved card, trainee and second card are not checked; ten digits are not known.
    MagicCardOn = VisitorListOn = SecondCardOn = TenDigitCard = true;
    THolderEntry e = fresh();
    e.CardNumber = "999999";
    e.Position = "_Trainee_";
    e.SecondCard = "000001";
    EXPECT_TRUE(CheckHolderSave(db, e, false).Ok);
    // The message still asks for six digits although TenDigitCard is on, so the setting has no say
    // in this editor.
    e.CardNumber = "0000000123";
    EXPECT_EQ(CheckHolderSave(db, e, false).Message, "Card # : 6 digits expected.");

    ResetCardSettings();
    IniCfg.Cards.NoSpaceForStaffNo = true;
    CardInactiveDays = 1;
    exec("insert into CDActive (staff_number, card_number, last_active_date, status) values "
         "('S1', '000001', '20240101', 'E'), ('S2', '000002', '20240101', 'E')");
    // Two faults in one entry, a blank in the staff number and the cleared mark, so that the rule
    // that answers shows which is checked first: 7 in the local editor, 6 in the SQL editor.
    e = editing("S1");
    e.StaffNumber = "S 1";
    e.AlwaysActiveMark = false;
    EXPECT_EQ(CheckHolderSave(db, e, false).Rule, 7);
    EXPECT_EQ(CheckHolderSave(db, e, true).Rule, 6);
    e.AlwaysActiveMark = true;
    EXPECT_EQ(CheckHolderSave(db, e, false).Message, "Embedded space is not allowed for staff number : S 1");
    e = fresh();
    e.StaffNumber = "S1";
    EXPECT_EQ(CheckHolderSave(db, e, false).Message, "Staff number S1 already in use.");
}

// Spliced into SQL text, the apostrophe in O'B would end the literal early. The staff number
// lookup must find such a value, and the card lookup must bring back the name O'Brien whole.
TEST_P(HolderRecord, AValueWithAnApostropheIsCheckedAsAValue)
{
    holder("O'B", "000010", "O'Brien");
    THolderEntry e = fresh();
    e.CardNumber = "000010";
    EXPECT_EQ(CheckHolderSave(db, e, true).Message, "Card Number 000010 already assigned to O'Brien");
    e.CardNumber = "000009";
    e.StaffNumber = "O'B";
    EXPECT_EQ(CheckHolderSave(db, e, true).Message, "Staff number O'B already in use.");
}

// V means that today lies within the dates, both ends included, and E that it does not; whether
// the dates differ from the stored ones is a separate answer. With 20240616 as today, an expiry on
// that day is still V, one on 20240615 is E. An empty start sets no lower limit.
TEST(HolderValidity, DatesOutsideTheValidityMarkTheNameOnceAndDatesInsideDropTheMark)
{
    struct Case {
        const char *start, *expiry;
        const char *status;
        bool modified;
    } cases[] = {
        {"20240101", "20301231", "V", false}, // as stored
        {"20240617", "20301231", "E", true},  // starts tomorrow
        {"20240101", "20240615", "E", true},  // ended yesterday
        {"20240101", "20240616", "V", true},  // ends today: still inside
        {"", "20301231", "V", true},          // no start date
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.start) + "-" + c.expiry);
        QString status;
        // The stored expiry ends in two blanks, yet the first case counts as unmodified: padding
        // from the database must not pass for a change.
        EXPECT_EQ(ValidDateModified("20240101", "20301231  ", c.start, c.expiry, "20240616", status), c.modified);
        EXPECT_EQ(status, c.status);
    }
    EXPECT_EQ(NameForValidity("Ann", "E"), "*Ann");
    EXPECT_EQ(NameForValidity("*Ann", "E"), "*Ann");
    EXPECT_EQ(NameForValidity("*Ann", "V"), "Ann");
    EXPECT_EQ(NameForValidity("Ann", "V"), "Ann");
}

// The first character is the validity mark and the second the anti-passback mark; an edit replaces
// the second and keeps the rest, so S1xyz becomes S0xyz. If the first is missing, a blank takes
// its place so that the 1 lands in second position.
TEST(HolderMarks, Spare2KeepsTheValidityMarkAndCarriesTheAntiPassbackMark)
{
    EXPECT_EQ(NewHolderSpare2(true, true), " 1");
    EXPECT_EQ(NewHolderSpare2(true, false), " ");
    EXPECT_EQ(NewHolderSpare2(false, true), " ");
    EXPECT_EQ(EditedSpare2("S1xyz", false), "S0xyz");
    EXPECT_EQ(EditedSpare2("T", true), "T1");
    EXPECT_EQ(EditedSpare2("", true), " 1");
}

// The ok flag tells wrong text from no date: the blank mask gives an invalid QDate with ok true,
// while 2024-02-29, which is not in day/month/year form, sets ok to false.
TEST(HolderDates, EnteredDatesAndStoredDates)
{
    bool ok = false;
    EXPECT_EQ(HolderDate("29/02/2024", ok), QDate(2024, 2, 29));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(HolderDate("  /  /    ", ok).isValid());
    EXPECT_TRUE(ok);
    HolderDate("2024-02-29", ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(HolderYmd("05/06/2024"), "20240605");
    EXPECT_EQ(StoredYmd(QVariant(QDate(2024, 6, 5))), "20240605");
    EXPECT_EQ(StoredYmd(QVariant("2024-06-05")), "20240605");
    EXPECT_EQ(StoredYmd(QVariant("20240605")), "20240605");
    EXPECT_EQ(StoredYmd(QVariant()), "");
    EXPECT_TRUE(IsNotAllDigits("12a"));
    // Empty text holds no character that is not a digit, so it passes here; a caller that needs
    // digits must check the length as well.
    EXPECT_FALSE(IsNotAllDigits(""));
}

// The settings bring in the side tables and the attendance link. S2 has rows of its own in QJList
// and CardsExt to show that a delete stays with the one holder, found by card number in the first
// and by staff number in the second.
TEST_P(HolderRecord, DeletingAHolderRemovesItsRowsInOrderAndKeepsItsCardActivity)
{
    SecondCardOn = true;
    CardUserFieldsOn = 4;
    IniCfg.QJ804.Enable = true;
    IniCfg.Options.Sulcrin_Link = true;
    IniCfg.MapSetting.MapFromDB = server();
    PhotoDir = folder.path() + "photo/";
    QDir().mkpath(PhotoDir);
    folder.write("photo/S1.jpg", "jpeg");
    // The attendance program hears which holder went.
    struct TUpkeepStandIn final : IAttendanceUpkeep {
        bool WriteFlagFile() override { return true; }
        void UpdateSulcrin(bool, const QString &) override {}
        void UpdateZolun() override {}
        void DeleteHolder(const QString &staff) override { Deleted << staff; }
        QStringList Deleted;
    } upkeep;
    // The registered service is a local object, so it must be withdrawn before the test ends. The
    // checks up to that point are EXPECTs; an ASSERT among them could return early and skip the
    // withdrawal.
    PublishService<IAttendanceUpkeep>(&upkeep, "attendance stand-in");
    exec("insert into QJList (E_Card, E_Data) values ('000001', 'T'), ('000002', 'S')");
    exec("insert into CardExt (staff_number, cp_card, cp_access) values ('S1', '000555', 'Staff')");
    exec("insert into CardsExt (staff_number, UF1) values ('S1', 'x'), ('S2', 'y')");
    exec("insert into CDActive (staff_number, card_number, last_active_date, status) values ('S1', '000001', '20240101', 'A')");
    if (server()) exec("insert into ImgCard (staff_number, dt_stamp) values ('S1', '20240101')");

    TCardHolderStore store(db);
    EXPECT_TRUE(store.DB_DelThisCard("S1", "000001", "S1.jpg"));
    // The table rows first (one transaction), then the audit row, attendance and photo.
    QStringList order{"cards"};
    if (server()) order << "ImgCard";
    order << "CardExt" << "QJList" << "CardsExt" << "audit" << "attendance" << "photo";
    // The list names the finished steps in sequence, so this comparison pins down their order,
    // which the row counts below cannot show.
    EXPECT_EQ(store.Removed, order);
    EXPECT_EQ(count("select * from cards where staff_number='S1'"), 0);
    EXPECT_EQ(count("select * from cards"), 1);
    EXPECT_EQ(count("select * from CardExt where staff_number='S1'"), 0);
    EXPECT_EQ(count("select * from CardsExt"), 1);
    EXPECT_EQ(count("select * from QJList"), 1);
    EXPECT_EQ(count("select * from CDActive where staff_number='S1'"), 1);
    if (server()) {
        EXPECT_EQ(count("select * from ImgCard"), 0);
    }
    EXPECT_FALSE(QFile::exists(PhotoDir + "S1.jpg"));
    EXPECT_EQ(audit(), QStringList{"DB.Card: Del|Staff=S1 Card=000001"});
    WithdrawService<IAttendanceUpkeep>(&upkeep);
    EXPECT_EQ(upkeep.Deleted, QStringList{"S1"});
    EXPECT_TRUE(TakeMissedServices().isEmpty());
}

// Seen from photo/, the name ../keep.txt leads to an existing file one level up, which a plain
// join of folder and name would delete. The bad name stops just the photo step; the holder is
// still removed.
TEST_P(HolderRecord, APhotoNameReachingOutOfThePhotoFolderIsLeftAlone)
{
    PhotoDir = folder.path() + "photo/";
    QDir().mkpath(PhotoDir);
    folder.write("keep.txt", "x");
    TCardHolderStore store(db);
    EXPECT_TRUE(store.DB_DelThisCard("S1", "000001", "../keep.txt"));
    EXPECT_TRUE(QFile::exists(folder.file("keep.txt")));
    EXPECT_EQ(store.Removed, (QStringList{"cards", "audit"}));
}

// Steps that a rollback cannot undo, such as the photo, must wait until the rows are settled. The
// CardsExt round shows why: the rows in cards and CardExt are deleted before the trigger fires,
// and both must be back afterwards.
TEST_P(HolderRecord, ARefusedDeleteLeavesTheHolderItsSideRowsPhotoAndAuditAsTheyWere)
{
    SecondCardOn = true;
    CardUserFieldsOn = 4;
    IniCfg.Options.Sulcrin_Link = true;
    folder.write("photo/S1.jpg", "jpeg");
    exec("insert into CardExt (staff_number, cp_card, cp_access) values ('S1', '000555', 'Staff')");
    exec("insert into CardsExt (staff_number, UF1) values ('S1', 'x')");
    // First the cards row itself is refused, then a side row after the cards row went.
    for (const char *table : {"cards", "CardsExt"}) {
        SCOPED_TRACE(table);
        refuse("delete", table);
        TCardHolderStore store(db);
        EXPECT_FALSE(store.DB_DelThisCard("S1", "000001", "S1.jpg"));
        EXPECT_TRUE(store.LastError.contains("deletes refused")) << store.LastError.toStdString();
        // Steps done before the refusal are rolled back, so they must not stay in the list either.
        EXPECT_TRUE(store.Removed.isEmpty());
        EXPECT_EQ(count("select * from cards where staff_number='S1'"), 1);
        EXPECT_EQ(count("select * from CardExt where staff_number='S1'"), 1);
        EXPECT_EQ(count("select * from CardsExt where staff_number='S1'"), 1);
        EXPECT_TRUE(QFile::exists(HolderPhotoFolder() + "S1.jpg"));
        EXPECT_TRUE(audit().isEmpty());
        EXPECT_TRUE(TakeMissedServices().isEmpty());
        // The trigger outlives the store. Left in place, the one on cards would stop the second
        // round at the first table, so CardsExt would go untested, and the final delete would
        // fail.
        allow("delete", table);
    }
    TCardHolderStore store(db);
    EXPECT_TRUE(store.DB_DelThisCard("S1", "000001", "S1.jpg"));
    EXPECT_FALSE(QFile::exists(HolderPhotoFolder() + "S1.jpg"));
}

// Blanks around a staff number do not count in the lookup, so S1 with a blank behind it is found
// to be Ann's and gives rule 4 instead of a second holder. Both editors are tried on both kinds of
// database, four combinations in all.
TEST_P(HolderRecord, AStaffNumberIsTheSameHolderWithBlanksAroundItOnBothKinds)
{
    for (const bool sqlKind : {true, false}) {
        THolderEntry e = fresh();
        e.StaffNumber = "S1 ";
        const THolderVerdict v = CheckHolderSave(db, e, sqlKind);
        EXPECT_EQ(v.Rule, 4) << sqlKind;
        e.StaffNumber = "  S7  ";
        EXPECT_TRUE(CheckHolderSave(db, e, sqlKind).Ok) << sqlKind;
    }
}
