// The card holder editor on local tables: the save checks in their order, the save steps,
// sends on simulated controllers, delete, preferences, sorting and search.

#include "../comm/PlainStation.h"
#include "CardFixture.h"
#include "SimBus.h"
#include "SimTransport.h"
#include "SimulatedLine.h"
#include "cards/ParadoxCardHolders.h"
#include "cards/OneCardSender.h"
#include "cards/SqlCardHolders.h"
#include "comm/commands/CardProgress.h"
#include "comm/commands/CardSender.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "platform/SerialPortNames.h"

#include <QFile>

namespace {

// Puts the editor on local tables with two simulated controllers behind a simulated serial line.
// Edits go in through FieldEdited and DateEdited and saves through UpdateButtonClick; the results
// are read back from the tables, from Shown, from the focus hook and from the frames the bus
// recorded.
class ParadoxEditorTest : public CardKindTest {
protected:
    void SetUp() override
    {
        PlainStation();
        CardKindTest::SetUp();
        // A fatal assertion or skip inside the base SetUp ends only that function, so it has to be
        // tested here before the rest builds on it.
        if (HasFatalFailure() || IsSkipped()) return;
        cmds.Hooks.MessageBox = [this](const QString &t) { Shown << t; };
        // The wrapper stops this SetUp when the line fails to open inside the helper; otherwise
        // the inserts and the editor would go on without a driver.
        ASSERT_NO_FATAL_FAILURE(OpenSimulatedLine(drv, engine, cmds, pty, bus, folder.path()));
        // Unit 1 becomes reader R1 at Gate1 and unit 2 becomes R2 at Gate2, both leading from
        // Street into Lobby. The location test counts on these names.
        for (int unit = 1; unit <= 2; ++unit) {
            const QString tag = "R" + QString::number(unit);
            exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Acc_TZ0, Spare3, Location, InArea, OutArea) "
                 "values (:t, 'OV5500', :u, 1, 'Day', '', :l, :i, :o)",
                 {{"t", tag}, {"u", QString::number(unit)}, {"l", "Gate" + QString::number(unit)}, {"i", "Lobby"}, {"o", "Street"}});
            exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', :r, 'Day')", {{"r", tag}});
            // The same tag and unit go into the reader table, the driver's scan list and the bus,
            // so a frame for a reader of the Staff level meets a controller with that address.
            drv.ScanList().AddDevice(tag, "OV5500", "", unit, 0, "", "", "", "");
            bus.AddController(unit, "OV5500");
        }
        // Staff order and card order differ on purpose: S3 is last by staff number but holds the
        // lowest card, 000050. The search test tells the two orders apart by this.
        holder("S1", "000101", "Ann", {{"user3", "Blue"}});
        holder("S2", "000102", "bob", {{"pin", "0000"}});
        holder("S3", "000050", "Carl");
        exec("insert into cardpref (\"Sort Order\", \"Auto Download\", User1, User2, User3, User4) values ('Staff #', 0, 'Department', 'Position', 'Colour', '')");
        exec("insert into user3 (tag_name) values ('Blue')");
        // The readers, holders and preferences are stored before the form is created and shown, so
        // the editor opens on a filled list.
        ASSERT_TRUE(ed.FormCreate());
        ed.FormShow();
        ed.Hooks.Focus = [this](THolderField f) { focus = f; };
    }
    // Google Test runs TearDown after a failed or skipped SetUp as well. The table, driver and
    // port are therefore released only when the test was not skipped, while the globals are put
    // back in both cases.
    void TearDown() override
    {
        if (!IsSkipped()) {
            ed.CardTable.Close();
            drv.Close();
            SetComPortPath(5, QString());
        }
        // These two flags live outside the fixture, so a value left by one test would decide
        // whether the next one sends.
        AutoDownload = false;
        ControllerDataChanged = false;
        CardKindTest::TearDown();
        PlainStation();
    }
    QString staff() { return ed.CardTable.FieldByName("staff_number").AsString().trimmed(); }
    bool go(const QString &s)
    {
        // The panel is filled only when the holder was found, as moving the table alone is not
        // enough for an edit. The comma operator then gives true whatever RecordToPanel returns.
        return ed.CardTable.Locate("staff_number", s) && (ed.RecordToPanel(), true);
    }
    // Turns each recorded frame into unit:command:card. A first byte of 0xD1 gives unit 2, the
    // next two characters are the command and the six after them the card number, for instance
    // 2:DC:000102.
    QStringList sent() const
    {
        QStringList out;
        for (const QByteArray &f : bus.AllFrames)
            out << QString::number(quint8(f.at(0)) - 0xD0 + 1) + ":" + QString::fromLatin1(f.mid(1, 2)) + ":" + QString::fromLatin1(f.mid(3, 6));
        return out;
    }

    // Members are built in the order they are declared, and each of the later ones takes
    // references to earlier ones: the engine to the driver, the commands to the engine, the sender
    // to the commands, the editor to both. Keep this order.
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, &db};
    TSimBus bus;
    TSimPty pty{&bus};
    TOneCardSender sender{cmds, db};
    TParadoxCardHolders ed{db, cmds, sender};
    THolderField focus = THolderField::None;
};

INSTANTIATE_TEST_SUITE_P(Local, ParadoxEditorTest, ::testing::Values(DbKind::Local), KindName);

// Each case breaks one rule on holder S1 and expects one message, the focus on the field at fault
// and the refused value still standing in the open record.
TEST_P(ParadoxEditorTest, EachRuleRefusesWithItsMessageAndKeepsTheEntry)
{
    const struct {
        const char *field, *value, *message;
        THolderField focus;
    } cases[] = {
        {"staff_number", "S1234567890123", "Staff Number : 1..12 characters expected.", THolderField::Staff},
        {"card_number", "00010", "Card # : 6 digits expected.", THolderField::Card},
        {"card_number", "0001A1", "Card # : 6 digits expected.", THolderField::Card},
        {"pin", "123", "PIN # : 4 digits expected.", THolderField::Pin},
        {"pin", "12 4", "PIN # : 4 digits expected.", THolderField::Pin},
        {"card_number", "000102", "Card Number 000102 already assigned to bob", THolderField::Card},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // Works only because the previous case ended its edit through the Close button; the entry
        // starts again from the stored S1 each time.
        ASSERT_TRUE(go("S1"));
        Shown.clear();
        ed.FieldEdited(c.field, c.value);
        EXPECT_FALSE(ed.UpdateButtonClick());
        EXPECT_EQ(Shown, QStringList{c.message});
        EXPECT_EQ(focus, c.focus);
        EXPECT_FALSE(ed.Browsing());
        EXPECT_EQ(ed.CardTable.FieldByName(c.field).AsString(), c.value);
        EXPECT_EQ(ed.CloseCaption(), "Canc&el");
        // While an edit is open the button reads Cancel: the click drops the edit, returns false
        // because the form stays open, and brings the Close caption back.
        EXPECT_FALSE(ed.CloseButtonClick());
        EXPECT_EQ(ed.CloseCaption(), "Clos&e");
    }
    // Read from the table itself, this shows that six refused saves and six cancels left the
    // stored card as it was.
    EXPECT_EQ(value("select card_number from cards where staff_number='S1'"), "000101");
}

TEST_P(ParadoxEditorTest, DatesAnEmptyStartIsDayZeroAndAnEmptyExpiryIsRefused)
{
    ASSERT_TRUE(go("S1"));
    // Blanks between the slashes are what an empty date box holds. Both dates are emptied, yet
    // only the expiry is complained about.
    ed.DateEdited(true, "  /  /    ");
    ed.DateEdited(false, "  /  /    ");
    EXPECT_FALSE(ed.UpdateButtonClick());
    EXPECT_EQ(Shown, QStringList{"Enpiry Date Must be Later Than Starting Date"});
    EXPECT_EQ(focus, THolderField::ExpiryDate);

    ed.DateEdited(false, "01/01/2031");
    EXPECT_TRUE(ed.UpdateButtonClick());
    TQuery q(db.Database1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, "select starting_date, expiry_date from cards where staff_number='S1'", true));
    // An empty start is stored as 30 December 1899, day zero of the Delphi date count, and comes
    // back on the panel as an empty box and not as that date.
    EXPECT_EQ(StoredYmd(q.Fields(0).Value), "18991230");
    EXPECT_EQ(StoredYmd(q.Fields(1).Value), "20310101");
    EXPECT_EQ(ed.StartText, "  /  /    ");
}

TEST_P(ParadoxEditorTest, YearFirstDatesAreReadInTheirOwnFormat)
{
    // The flag is on only while the second editor is built and created. Its dates still read year
    // first after the flag is off again, so the format belongs to the editor and is not looked up
    // at each use.
    YmdDates = true;
    TParadoxCardHolders other{db, cmds, sender};
    ASSERT_TRUE(other.FormCreate());
    YmdDates = false;
    ASSERT_TRUE(other.CardTable.Locate("staff_number", "S3"));
    other.RecordToPanel();
    EXPECT_EQ(other.ExpiryText, "2030/12/31");
    // 2032 is a leap year, so 29 February is a real date and has to survive the year-first reading
    // unchanged.
    other.DateEdited(false, "2032/02/29");
    EXPECT_TRUE(other.UpdateButtonClick());
    TQuery q(db.Database1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, "select expiry_date from cards where staff_number='S3'", true));
    EXPECT_EQ(StoredYmd(q.Fields(0).Value), "20320229");
}

TEST_P(ParadoxEditorTest, SavingAHolderExpiringTodayClearsTheRemovalMarkAndTheStar)
{
    // Today is 16 June 2024 in these tests, so this holder expires on the very day of the save.
    // The row is changed by SQL behind the table's back, which is why a Refresh follows.
    exec("update cards set spare2='S ', name='*Ann', expiry_date=:e where staff_number='S1'", {{"e", QDate(2024, 6, 16)}});
    ed.CardTable.Refresh();
    ASSERT_TRUE(go("S1"));
    // An unrelated field is edited just to have something to save; the mark in spare2 and the star
    // before the name go as a side effect of the save.
    ed.FieldEdited("user4", "x");
    ControllerDataChanged = false;
    EXPECT_TRUE(ed.UpdateButtonClick());
    EXPECT_EQ(value("select name from cards where staff_number='S1'"), "Ann");
    EXPECT_EQ(value("select spare2 from cards where staff_number='S1'"), "");
    EXPECT_TRUE(ed.HolderSaved);
    EXPECT_EQ(audit().last(), "DB.Card: Update|Staff=S1 Card=000101");
}

TEST_P(ParadoxEditorTest, AddTakesTheDefaultsAndANewHolderMustHaveAFreeStaffNumber)
{
    ed.AddButtonClick();
    EXPECT_EQ(ed.CardTable.FieldByName("pin").AsString(), "0000");
    EXPECT_EQ(ed.StartText, "16/06/2024");
    // 15000 days after 16 June 2024 falls in July 2065, and the default expiry is the last day of
    // that year: 31/12/2065.
    EXPECT_EQ(ed.ExpiryText, "31/12/" + QString::number(QDate(2024, 6, 16).addDays(15000).year()));
    // Card 000777 is free, so the staff number alone can be the reason for the refusal. The entry
    // stays open and needs only another number to be saved.
    ed.FieldEdited("staff_number", "S2");
    ed.FieldEdited("card_number", "000777");
    EXPECT_FALSE(ed.UpdateButtonClick());
    EXPECT_EQ(Shown, QStringList{"Staff number S2 already in use."});
    ed.FieldEdited("staff_number", "S9");
    ed.FieldEdited("access_level", "Staff");
    EXPECT_TRUE(ed.UpdateButtonClick());
    // After the save the list stands on the new holder, and the access level just used becomes the
    // default for the next one.
    EXPECT_EQ(staff(), "S9");
    EXPECT_EQ(NewHolderDefaults.DoorLevel, "Staff");
    EXPECT_FALSE(ed.AddingHolder);
}

TEST_P(ParadoxEditorTest, SendInstallsWithCommandZeroWithoutPinAnd38WithAPinOrForTheSecondCard)
{
    ASSERT_TRUE(go("S2")); // PIN 0000
    EXPECT_TRUE(ed.SendButtonClick());
    // DC goes to both controllers before the first AC, so the card is cleared everywhere before it
    // is installed anywhere. With PIN 0000 no VP frame follows.
    EXPECT_EQ(sent(), (QStringList{"1:DC:000102", "2:DC:000102", "1:AC:000102", "2:AC:000102"}));

    bus.AllFrames.clear();
    // The switch and the CardExt row are set before S1 is loaded, because loading the record is
    // what fills SecondCard.
    SecondCardOn = true;
    exec("insert into CardExt (staff_number, cp_card, cp_access) values ('S1', '000555', 'Staff')");
    ASSERT_TRUE(go("S1")); // PIN 1234
    EXPECT_EQ(ed.SecondCard, "000555");
    EXPECT_TRUE(ed.SendButtonClick());
    // With a PIN each AC is followed by a VP to the same controller before the next one is served.
    // The second card starts only when the first has gone through the whole sequence.
    EXPECT_EQ(sent(), (QStringList{"1:DC:000101", "2:DC:000101", "1:AC:000101", "1:VP:000101", "2:AC:000101", "2:VP:000101",
                                   "1:DC:000555", "2:DC:000555", "1:AC:000555", "1:VP:000555", "2:AC:000555", "2:VP:000555"}));
}

TEST_P(ParadoxEditorTest, AChangedCardIsInstalledAndTheOldOneRemovedOnlyWhenControllerDataChanged)
{
    AutoDownload = true;
    ASSERT_TRUE(go("S2"));
    ed.FieldEdited("name", "Bob");
    ed.FieldEdited("user1", "Sales");
    EXPECT_TRUE(ed.UpdateButtonClick());
    // Name and department are not held by the controllers, so this save sends nothing although the
    // automatic download is on.
    EXPECT_TRUE(bus.AllFrames.isEmpty());

    ed.FieldEdited("card_number", "000222");
    EXPECT_TRUE(ed.UpdateButtonClick());
    // The new card 000222 is cleared and installed on both controllers first, and the old 000102
    // is removed last. There are no VP frames because S2 has PIN 0000.
    EXPECT_EQ(sent(), (QStringList{"1:DC:000222", "2:DC:000222", "1:AC:000222", "2:AC:000222", "1:DC:000102", "2:DC:000102"}));
    EXPECT_EQ(value("select card_number from cards where staff_number='S2'"), "000222");
}

TEST_P(ParadoxEditorTest, DeleteKeepsTheHolderWhenTheRemovalFailsAndTheOperatorSaysNo)
{
    AutoDownload = true;
    ASSERT_TRUE(go("S1"));
    // A silent controller gives no answer, so the removal fails on both units and the second
    // question comes up.
    bus.Controller(1)->Faults.silent = true;
    bus.Controller(2)->Faults.silent = true;
    Answers = {0, 1}; // delete: Yes; delete anyway: No
    EXPECT_FALSE(ed.DeleteButtonClick());
    EXPECT_TRUE(Shown.contains("Failed to delete from reader(s), delete this card anyway ?"));
    // A No to the second question leaves the row in place, so the card that may still open doors
    // keeps its holder.
    EXPECT_EQ(count("select * from cards where staff_number='S1'"), 1);

    // Without the automatic download the removal is still tried: the deleted holder's card
    // must not stay on the controllers unnoticed.
    AutoDownload = false;
    Shown.clear();
    Answers = {0, 0}; // delete: Yes; delete anyway: Yes
    EXPECT_TRUE(ed.DeleteButtonClick());
    EXPECT_TRUE(Shown.contains("Failed to delete from reader(s), delete this card anyway ?"));
    EXPECT_EQ(count("select * from cards where staff_number='S1'"), 0);
    EXPECT_TRUE(ed.HolderDeleted);
    EXPECT_EQ(audit().last(), "DB.Card: Del|Staff=S1 Card=000101");
}

TEST_P(ParadoxEditorTest, ARefusedDeleteKeepsThePhotoAndWritesNoAuditRow)
{
    exec("update cards set spare1='S1.jpg' where staff_number='S1'");
    exec("update cards set spare1='../outside.jpg' where staff_number='S2'");
    ed.CardTable.Refresh();
    folder.write("photo/S1.jpg", "jpeg");
    folder.write("outside.jpg", "keep");
    // From here the database itself refuses deletes on cards, which separates a failed table
    // delete from a failed removal at the controllers.
    refuse("delete", "cards");
    ASSERT_TRUE(go("S1"));
    Answers = {0};
    EXPECT_FALSE(ed.DeleteButtonClick());
    // The two messages are the delete question and the database's refusal. Only the first one
    // needs an answer.
    ASSERT_EQ(Shown.size(), 2);
    EXPECT_TRUE(Shown[1].contains("deletes refused")) << Shown[1].toStdString();
    EXPECT_EQ(count("select * from cards where staff_number='S1'"), 1);
    // The photo may go only after the row is gone; in the other order a refused delete would leave
    // a holder without a picture.
    EXPECT_TRUE(QFile::exists(HolderPhotoFolder() + "S1.jpg"));
    EXPECT_TRUE(audit().isEmpty());
    EXPECT_FALSE(ed.HolderDeleted);

    allow("delete", "cards");
    Answers = {0};
    EXPECT_TRUE(ed.DeleteButtonClick());
    EXPECT_FALSE(QFile::exists(HolderPhotoFolder() + "S1.jpg"));
    // A stored name leading out of the photo folder shows and removes nothing there.
    ASSERT_TRUE(go("S2"));
    ASSERT_EQ(ed.CardTable.FieldByName("spare1").AsString(), "../outside.jpg");
    EXPECT_TRUE(ed.UpdateArea().PhotoFile.isEmpty());
    Answers = {0};
    EXPECT_TRUE(ed.DeleteButtonClick());
    // Seen from the photo folder, the stored name resolves to this file. The holder is deleted all
    // the same, and the file stays.
    EXPECT_TRUE(QFile::exists(folder.file("outside.jpg")));
}

TEST_P(ParadoxEditorTest, APickedPhotoNameMustStayInThePhotoFolder)
{
    ASSERT_TRUE(go("S1"));
    ed.FieldEdited("spare1", "../evil.jpg");
    // The name is refused when it is picked and not at the save: the table is still browsing, so
    // no edit was opened that would need a cancel.
    EXPECT_EQ(Shown, QStringList{"Invalid photo file name: ../evil.jpg"});
    EXPECT_TRUE(ed.Browsing());
    ed.FieldEdited("spare1", "good.jpg");
    EXPECT_TRUE(ed.UpdateButtonClick());
    EXPECT_EQ(value("select spare1 from cards where staff_number='S1'"), "good.jpg");
}

TEST_P(ParadoxEditorTest, AStaffNumberIsSavedWithoutTheBlanksAroundIt)
{
    ed.AddButtonClick();
    ed.FieldEdited("staff_number", "S2 ");
    ed.FieldEdited("card_number", "000777");
    // The trailing blank is cut before the check for a used number. Compared as typed, "S2 " would
    // pass as a new holder beside S2.
    EXPECT_FALSE(ed.UpdateButtonClick());
    EXPECT_EQ(Shown, QStringList{"Staff number S2 already in use."});
    ed.FieldEdited("staff_number", " S9  ");
    EXPECT_TRUE(ed.UpdateButtonClick());
    EXPECT_EQ(count("select * from cards where staff_number='S9'"), 1);
    // Three holders from SetUp and S9 make four, so the refused entry left no row behind.
    EXPECT_EQ(count("select * from cards"), 4);
    EXPECT_TRUE(ed.Search(TSearchKind::Staff, " S2 "));
    EXPECT_EQ(staff(), "S2");
}

TEST_P(ParadoxEditorTest, TheLocationPanelShowsTheAreaOfTheLastTransaction)
{
    const struct {
        const char *location, *code, *area;
    } cases[] = {{"Gate1", "0", "Lobby"}, {"Gate2", "4", "Street"}, {"Nowhere", "0", "Not Defined."}};
    // One holder is moved through all three cases. The reader is found by its location, then code
    // 0 gives its InArea and code 4 its OutArea; a location without a reader gives the fallback
    // text.
    for (const auto &c : cases) {
        exec("update cards set \"last location\"=:l, last_transaction=:c where staff_number='S1'", {{"l", c.location}, {"c", c.code}});
        ed.CardTable.Refresh();
        ASSERT_TRUE(go("S1"));
        EXPECT_EQ(ed.UpdateArea().Area, c.area) << c.location;
    }
}

TEST_P(ParadoxEditorTest, AChangedUser3CaptionEmptiesTheFieldAndItsListButASortChangeClearsNothing)
{
    TCardPrefs before = ed.Prefs;
    exec("update cardpref set \"Sort Order\"='Card #'");
    // PreferencesSaved gets the old preferences and compares them with the stored row. A new sort
    // order switches the index and leaves holders and lists alone.
    ed.PreferencesSaved(before);
    EXPECT_EQ(ed.CardTable.IndexName(), "Card_Key");
    EXPECT_EQ(value("select user3 from cards where staff_number='S1'"), "Blue");
    EXPECT_EQ(count("select * from user3"), 1);

    // The copy is taken again, since the first save has changed the editor's preferences. Only the
    // User3 caption differs now, and values entered under the old caption are emptied along with
    // their list.
    before = ed.Prefs;
    exec("update cardpref set User3='Team'");
    ed.PreferencesSaved(before);
    EXPECT_EQ(value("select user3 from cards where staff_number='S1'"), "");
    EXPECT_EQ(count("select * from user3"), 0);
    EXPECT_EQ(ed.ShowUserFields().User3Caption, "Team");
}

TEST_P(ParadoxEditorTest, SearchByNameIgnoresCaseButUser3DoesNot)
{
    EXPECT_TRUE(ed.Search(TSearchKind::Name, "BOB"));
    EXPECT_EQ(staff(), "S2");
    // A search that fails is not neutral: it leaves the list on its last row, which is S3 in staff
    // order, and not on the row it started from.
    EXPECT_FALSE(ed.Search(TSearchKind::User3, "blue"));
    EXPECT_EQ(Shown, QStringList{"blue Not Found."});
    EXPECT_EQ(staff(), "S3"); // the list's last row
    EXPECT_TRUE(ed.Search(TSearchKind::User3, "Blue"));
    EXPECT_EQ(staff(), "S1");

    // By card in staff order: the holder's staff number; in card order: the nearest card.
    EXPECT_TRUE(ed.Search(TSearchKind::Card, "000102"));
    EXPECT_EQ(staff(), "S2");
    ed.TitleClick("CARD_NUMBER");
    // In card order the rows run 000050, 000101, 000102. No card 000060 exists, so the search
    // stops at the next higher one, which belongs to S1.
    EXPECT_TRUE(ed.Search(TSearchKind::Card, "000060"));
    EXPECT_EQ(staff(), "S1");
    EXPECT_TRUE(ed.Search(TSearchKind::Staff, "S3"));
    EXPECT_EQ(staff(), "S3");
}

TEST_P(ParadoxEditorTest, PickListsAskBeforeTakingANewTag)
{
    Answers = {1};
    // A No keeps the tag out of the list, so the next call asks again. Once it is taken the third
    // call is silent, which makes two messages in all. The quote in the name would end a string
    // pasted into SQL text.
    EXPECT_FALSE(ed.ConfirmListEntry("user1", "O'Neil"));
    EXPECT_EQ(Shown, QStringList{"O'Neil not exists. Add to list?"});
    EXPECT_TRUE(ed.ConfirmListEntry("user1", "O'Neil"));
    EXPECT_TRUE(ed.Departments.contains("O'Neil"));
    EXPECT_TRUE(ed.ConfirmListEntry("user1", "O'Neil"));
    EXPECT_EQ(Shown.size(), 2);
}

TEST_P(ParadoxEditorTest, RowsAreRedWhenExpiredAndYellowWithoutAccess)
{
    // A card is shown as expired on its expiry day itself, 16 June being today. Day zero and a
    // null date both mean that no expiry is set.
    EXPECT_EQ(ed.RowColour(QDate(2024, 6, 16), "Staff"), THolderRowColour::Expired);
    EXPECT_EQ(ed.RowColour(QDate(2024, 6, 17), "No Acc"), THolderRowColour::NoAccess);
    EXPECT_EQ(ed.RowColour(QDate(1899, 12, 30), "Staff"), THolderRowColour::Normal);
    EXPECT_EQ(ed.RowColour(QVariant(), "Staff"), THolderRowColour::Normal);
}

TEST_P(ParadoxEditorTest, ClosingWithTheAttendanceConverterLinkStartsIt)
{
    QStringList started;
    // Stands in for starting a program: it notes the command line and reports failure, so the
    // error message is covered too. The form still closes.
    db.RunThis = [&](const QString &f, const QString &p) {
        started << f + " " + p;
        return false;
    };
    // The card-install progress window of the editor's sends goes with it.
    cmds.Cards().Progress.Show(true);
    EXPECT_TRUE(ed.CloseButtonClick());
    EXPECT_FALSE(cmds.Cards().Progress.Visible);
    EXPECT_TRUE(started.isEmpty());
    IniCfg.Options.Vandrel_Link = true;
    IniCfg.AccessReport.PeskarPath = "/opt/att/";
    EXPECT_TRUE(ed.CloseButtonClick());
    EXPECT_EQ(started, QStringList{"/opt/att/czw2tms.exe 260417"});
    EXPECT_EQ(Shown, QStringList{"Error Running : Czw2tms."});
    // The hook holds a reference to the local list, so it has to go before that list does.
    db.RunThis = nullptr;
}

} // namespace
