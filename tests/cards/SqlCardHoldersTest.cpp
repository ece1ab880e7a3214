// The SQL card holder editor's flows: creation (captions, preferences, the list statement,
// the defaults of a new holder), Add and Update with their statements and audit rows, the
// validity marks, what reaches the controllers, Delete with its questions, and the server's
// report that a removal is done; and the window over them, offscreen.

#include "LinkRecorders.h"
#include "../comm/PlainStation.h"
#include "CardFixture.h"
#include "access/AccessWindows.h"
#include "cards/CardHolderDialogs.h"
#include "cards/OneCardSender.h"
#include "cards/SqlCardHolders.h"
#include "cards/forms/SQLCardHolderDlg.h"
#include "comm/commands/CardProgress.h"
#include "comm/commands/CardSender.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/TypedServices.h"
#include "cards/forms/CardCompanionForms.h"
#include "cards/forms/CardPrefDlg.h"
#include "cards/forms/VCardForm.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMouseEvent>
#include <QRadioButton>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSqlDatabase>
#include <QTableView>

#include <functional>
#include <optional>

namespace {

// The editor's small windows, answered here while a test lasts.
struct THolderDialogsStandIn final : ICardHolderDialogs {
    // Publishing here and withdrawing in the destructor ties the service to the object's scope: a
    // test declares one, and code that asks for ICardHolderDialogs reaches it until the scope
    // ends.
    THolderDialogsStandIn() { PublishService<ICardHolderDialogs>(this, "card holder dialogs stand-in"); }
    ~THolderDialogsStandIn() override { WithdrawService<ICardHolderDialogs>(this); }
    void OpenListEditor(const QString &, const QString &) override {}
    TTempCardOutcome TempCardDialog(const QString &staff, const QString &card, const QString &department, const QString &name) override
    {
        Asked = {staff, card, department, name};
        // Runs before the answer goes back, so a test can look at the state of the line at the
        // moment the dialog would be open.
        if (WhileAsked) WhileAsked();
        return Temp;
    }
    QString PickPicture(const QString &) override { return Picked; }
    bool SnapShot(const QString &card) override
    {
        // The card is noted even when Snaps is false, so a test can tell a picture that failed
        // from a camera that was not asked.
        Snapped << card;
        return Snaps;
    }
    QStringList Asked, Snapped;
    std::function<void()> WhileAsked;
    TTempCardOutcome Temp;
    QString Picked;
    bool Snaps = true;
};

// Gives a test two holders, S1 Ann in Sales and S2 Bob in Works, an editor made on first use, and
// recorders for the station link and the status window. Jobs handed to the server collect in Jobs.
// Message box texts collect in Shown, and their answers are taken from Answers, where 0 is Yes and
// 1 is No.
class SqlHolders : public CardKindTest {
protected:
    void SetUp() override
    {
        // Called before the base set-up and again after the base tear-down, because the tests
        // write global settings such as CmdQueueMode that would otherwise last into the next test.
        PlainStation();
        ScanningOn = false;
        CardKindTest::SetUp();
        // A fatal failure or a skip in the base set-up returns from that function alone. Without
        // this check the inserts below would still run, on a database that may not be there.
        if (HasFatalFailure() || IsSkipped()) return;
        drv.TmpPath = folder.path();
        engine.State = TLineState::Start;
        // Waits of the engine are cut to 5 ms at most while events are pumped: a wait of 200
        // becomes 5, and one of 2 stays 2.
        engine.Hooks.Sleep = [](int ms) { PumpFor(qMin(ms, 5)); };
        // A command that processes messages while it waits steps the engine's timer here, so the
        // line's work goes forward inside the waiting call.
        cmds.Hooks.ProcessMessages = [this] {
            engine.CommTimerTimer();
            PumpFor(1);
        };
        // These lists hold the values that the holders and fill() use. The spreadsheet import
        // later needs Clerk and Lobby here, because it looks up each cell in its list.
        exec("insert into accmain (tag_name) values ('Staff')");
        for (const char *t : {"Sales", "Works"}) exec("insert into user1 (tag_name) values (:t)", {{"t", t}});
        exec("insert into faccmain (tag_name) values ('Lobby')");
        exec("insert into user2 (tag_name) values ('Clerk')");
        holder("S1", "000001", "Ann", {{"user1", "Sales"}});
        holder("S2", "000002", "Bob", {{"user1", "Works"}});
        // Notes a job as its code, a blank and its data, for example "$2 000001", and answers
        // true. A test that has to look at something during the send replaces this handler and
        // must then append to Jobs itself.
        link.Answer = [this](const QString &code, const QString &data) {
            Jobs << code + ' ' + data;
            return true;
        };
    }
    void TearDown() override
    {
        AutoDownload = false;
        ControllerDataChanged = false;
        // The list callback and the modal runner can hold lambdas that refer to locals of the test
        // body, which are gone by now, so both are cleared before the rest is torn down.
        HolderListChanged = nullptr;
        SetModalRunner(nullptr);
        CardKindTest::TearDown();
        PlainStation();
    }
    // Builds the editor and runs FormCreate on the first call, and hands back the same one
    // afterwards. A bare editor() line in a test therefore fixes the moment when the list is read,
    // and ed.reset() makes the next call start again from the database.
    TSqlCardHolders &editor()
    {
        if (!ed) {
            ed = std::make_unique<TSqlCardHolders>(db, cmds, sender);
            EXPECT_TRUE(ed->FormCreate());
        }
        return *ed;
    }
    // Types a complete holder that passes the checks of Update. Dates go in as day/month/year and
    // are stored as yyyymmdd, so 31/12/2030 is read back as 20301231. Fields not named here keep
    // what Add put into the panel.
    void fill(THolderPanel &p, const QString &staff, const QString &card, const QString &name)
    {
        p.Staff = staff;
        p.Card = card;
        p.Name = name;
        p.Pin = "1234";
        p.Start = "01/01/2024";
        p.Expiry = "31/12/2030";
        p.DoorLevel = "Staff";
    }
    QString column(const QString &staff, const QString &col)
    {
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, "select " + col + " from cards where staff_number=:s", {{"s", staff}}, true)) return "<none>";
        return col.endsWith("_date") ? StoredYmd(q.Fields(0).Value) : q.Fields(0).AsString();
    }

    // The order of these members matters: the engine refers to the driver, the commands to the
    // engine and the sender to the commands. Destruction runs backwards, so the editor goes before
    // the sender and the commands it was built with.
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, &db};
    TOneCardSender sender{cmds, db};
    std::unique_ptr<TSqlCardHolders> ed;
    QStringList Jobs;
    TStationLinkRecorder link;
    TStatusWindowRecorder status;
};

} // namespace

// The SqlHolders tests run once for each database kind, which is why statements on columns named
// differently in the two branch on server().
INSTANTIATE_TEST_SUITE_P(Kinds, SqlHolders, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST_P(SqlHolders, AddThenUpdateWithNothingTypedAsksForTheStaffNumberAndStaysInEditing)
{
    editor().AddButtonClick();
    EXPECT_TRUE(editor().Editing);
    // A new holder starts with the pin 0000, so the staff number is the first thing Update finds
    // missing.
    EXPECT_EQ(editor().Panel.Pin, "0000");
    EXPECT_FALSE(editor().UpdateButtonClick());
    EXPECT_EQ(Shown, QStringList{"Staff Number : 1..12 characters expected."});
    EXPECT_TRUE(editor().Editing);
    EXPECT_TRUE(editor().AddingHolder);
    // The press on Add writes its audit row at once. It stands alone here because the refused
    // Update adds none.
    EXPECT_EQ(audit(), QStringList{"DB.Card: Add|"});
}

TEST_P(SqlHolders, ANewHolderIsStoredWithItsValuesBoundAndItsSideRows)
{
    SecondCardOn = true;
    CardInactiveDays = 1;
    CardUserFieldsOn = 4;
    IniCfg.Cards.CardBasedBits = true;
    // With ten digit cards the typed 123 is padded with zeros: the cards table and the audit row
    // both get 0000000123.
    TenDigitCard = true;
    editor().AddButtonClick();
    THolderPanel &p = editor().Panel;
    // The quotes in the staff number, the name and the first extension field would end a text
    // literal early if values were pasted into the statements. Finding every row again under O'B1
    // shows that they are bound.
    fill(p, "O'B1", "123", "O'Brien");
    p.SecondCard = "0000000555";
    p.SecondLevel = "Staff";
    p.UF[0] = "it's";
    p.AntiPassback = true;
    ASSERT_TRUE(editor().UpdateButtonClick()) << Shown.join('\n').toStdString();
    EXPECT_EQ(column("O'B1", "name"), "O'Brien");
    EXPECT_EQ(column("O'B1", "card_number").trimmed(), "0000000123");
    // Compared without trimming, because the leading blank is part of the stored value.
    EXPECT_EQ(column("O'B1", "spare2"), " 1");
    EXPECT_EQ(column("O'B1", "starting_date"), "20240101");
    EXPECT_EQ(column("O'B1", "expiry_date"), "20301231");
    EXPECT_EQ(value("select cp_card from CardExt where staff_number=:s", {{"s", "O'B1"}}), "0000000555");
    EXPECT_EQ(value("select UF1 from CardsExt where staff_number=:s", {{"s", "O'B1"}}), "it's");
    EXPECT_EQ(value("select status from CDActive where staff_number=:s", {{"s", "O'B1"}}), "A");
    // The tests run with 16 June 2024 as today, so a new holder counts as last active on that day.
    EXPECT_EQ(value("select last_active_date from CDActive where staff_number=:s", {{"s", "O'B1"}}), "20240616");
    EXPECT_EQ(audit(), (QStringList{"DB.Card: Add|", "DB.Card: New|O'B1,0000000123,Staff,20240101,20301231,O'Brien"}));
    EXPECT_FALSE(editor().Editing);
    EXPECT_EQ(editor().CurrentStaff(), "O'B1");
    // The dates just saved become the defaults for the next new holder, kept as ddmmyyyy without
    // separators: 31/12/2030 turns into 31122030.
    EXPECT_EQ(NewHolderDefaults.Expiry, "31122030");
}

TEST_P(SqlHolders, AFailedInsertShowsTheErrorWritesNoAuditRowAndSendsNothing)
{
    // With these two settings a successful save hands a job to the server, so the empty Jobs at
    // the end shows that the failure stopped the send.
    AutoDownload = true;
    CmdQueueMode = true;
    editor().AddButtonClick();
    fill(editor().Panel, "S9", "000009", "Cy");
    // The table goes away after the editor has been created, so FormCreate could still read its
    // list and the failure falls into Update.
    exec("alter table cards rename to cards_away");
    EXPECT_FALSE(editor().UpdateButtonClick());
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_FALSE(Shown[0].isEmpty());
    EXPECT_TRUE(editor().Editing);
    EXPECT_EQ(audit(), QStringList{"DB.Card: Add|"});
    EXPECT_TRUE(Jobs.isEmpty());
}

TEST_P(SqlHolders, AFailedUpdateShowsTheErrorKeepsTheEditAndSendsNothing)
{
    AutoDownload = true;
    CmdQueueMode = true;
    editor();
    // The test raises Editing itself, as the window does when the operator types into a field.
    editor().Editing = true;
    editor().Panel.Pin = "9999";
    // A column the update writes is gone: the statement fails.
    exec("alter table cards drop column user4");
    EXPECT_FALSE(editor().UpdateButtonClick());
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_TRUE(editor().Editing);
    EXPECT_TRUE(audit().isEmpty());
    EXPECT_TRUE(Jobs.isEmpty());
    // The pin typed into the panel was 9999, so 1234 shows that the failed statement left the
    // stored holder alone.
    EXPECT_EQ(column("S1", "pin").trimmed(), "1234");
}

TEST_P(SqlHolders, AChangedCardWhoseUpdateFailsIsTakenOffNoReader)
{
    exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Acc_TZ0, Spare3) values ('R1', 'OV5500', '1', 1, 'Day', '')");
    // Hides the fixture's member of the same name inside this test. This list takes the frames for
    // the station link, while jobs for the server still reach Jobs through the fixture's recorder.
    QList<QByteArray> link;
    cmds.Hooks.StationLinkSend = [&](const QByteArray &b) { link << b; };
    AutoDownload = true;
    SecondCardOn = true;
    IniCfg.Cards.SendRelatedCtrl = true;
    exec("insert into CardExt (staff_number, cp_card, cp_access) values ('S1', '000555', 'Staff')");
    // A column the update writes is gone: the statement fails.
    exec("alter table cards drop column user4");
    // Both ways of taking a card off are tried: straight to the readers, and as a job for the
    // server. A new editor in each round starts from the stored holder and not from the panel of
    // the failed attempt.
    for (const bool queue : {false, true}) {
        SCOPED_TRACE(queue);
        CmdQueueMode = queue;
        ed.reset();
        editor();
        editor().Editing = true;
        editor().Panel.Card = "000123";      // a new card number
        editor().Panel.SecondCard = "000556"; // a new second card
        editor().Panel.DoorLevel = "Night";   // another level
        const int debug = DebugLevel;
        // At debug level 1 a command to a reader leaves a log line such as "*** R1", which the
        // checks below look for. The old level comes back right after the call.
        DebugLevel = 1;
        EXPECT_FALSE(editor().UpdateButtonClick());
        DebugLevel = debug;
        ASSERT_EQ(Shown.size(), 1);
        Shown.clear();
        EXPECT_TRUE(editor().Editing);
        // No removal went out: no frame to a reader, no scan request, no job for the server.
        EXPECT_TRUE(link.isEmpty());
        EXPECT_TRUE(Jobs.isEmpty()) << Jobs.join('|').toStdString();
        const QString log = folder.logLines().join('\n');
        EXPECT_FALSE(log.contains("*** R1")) << log.toStdString();
        EXPECT_FALSE(log.contains("Remove 000001")) << log.toStdString();
        EXPECT_TRUE(audit().isEmpty());
        // The stored card and second card are still the old ones, and no removal was sent, so the
        // database and the readers go on agreeing.
        EXPECT_EQ(value("select card_number from cards where staff_number='S1'"), "000001");
        EXPECT_EQ(value("select cp_card from CardExt where staff_number='S1'"), "000555");
    }
}

TEST_P(SqlHolders, AHolderAndItsSideRowsAreSavedTogetherAndOnlyThenIsTheOldCardRemoved)
{
    AutoDownload = true;
    CmdQueueMode = true;
    CardUserFieldsOn = 4;
    exec("insert into CardsExt (staff_number, UF1) values ('S1', 'old')");
    // The removal job finds the new card already stored.
    QStringList storedAtSend;
    // Reads the stored card from inside the send, because after Update returns the order of saving
    // and sending can no longer be seen.
    link.Answer = [this, &storedAtSend](const QString &code, const QString &data) {
        Jobs << code + ' ' + data;
        storedAtSend << value("select card_number from cards where staff_number='S1'");
        return true;
    };
    // A side row that cannot be written keeps the holder as it was.
    refuse("update", "CardsExt");
    editor();
    editor().Editing = true;
    editor().Panel.Card = "000123";
    editor().Panel.UF[0] = "new";
    EXPECT_FALSE(editor().UpdateButtonClick());
    EXPECT_EQ(Shown.size(), 1);
    // The change to cards and the refused change to CardsExt belong to one save. The old number
    // 000001 shows that the first is undone when the second fails.
    EXPECT_EQ(value("select card_number from cards where staff_number='S1'"), "000001");
    EXPECT_EQ(value("select UF1 from CardsExt where staff_number='S1'"), "old");
    EXPECT_TRUE(Jobs.isEmpty());
    EXPECT_TRUE(audit().isEmpty());

    // The same edit again with the refusal lifted, on a new editor, so that nothing of the failed
    // attempt carries over.
    allow("update", "CardsExt");
    ed.reset();
    editor();
    editor().Editing = true;
    editor().Panel.Card = "000123";
    editor().Panel.UF[0] = "new";
    ASSERT_TRUE(editor().UpdateButtonClick()) << Shown.join('\n').toStdString();
    EXPECT_EQ(value("select UF1 from CardsExt where staff_number='S1'"), "new");
    ASSERT_FALSE(Jobs.isEmpty());
    // The first job must already find 000123 stored. Were the old card taken off before the save,
    // a save that then failed would leave the holder with a card that the doors no longer know.
    EXPECT_EQ(storedAtSend.first(), "000123") << Jobs.join('|').toStdString();
    EXPECT_EQ(audit().last(), "DB.Card: Update|S1,000123,Staff,20240101,20301231,Ann");
}

TEST_P(SqlHolders, ARefusedDeleteIsShownAndKeepsTheHolder)
{
    refuse("delete", "cards");
    editor();
    // The first 0 says Yes to the delete question, the second closes the box with the database's
    // error. That is why two texts are expected in Shown.
    Answers = {0, 0};
    EXPECT_FALSE(editor().DeleteButtonClick());
    ASSERT_EQ(Shown.size(), 2);
    EXPECT_TRUE(Shown[1].contains("deletes refused")) << Shown[1].toStdString();
    EXPECT_EQ(count("select * from cards where staff_number='S1'"), 1);
    EXPECT_TRUE(audit().isEmpty());
    EXPECT_FALSE(editor().MapRefreshNeeded);
}

TEST_P(SqlHolders, AStaffNumberIsStoredAndFoundWithoutTheBlanksAroundIt)
{
    editor().AddButtonClick();
    // The trailing blank must not let a second S1 in: the number is trimmed before it is compared,
    // and the message names it without the blank.
    fill(editor().Panel, "S1 ", "000009", "Twin");
    EXPECT_FALSE(editor().UpdateButtonClick());
    EXPECT_EQ(Shown, QStringList{"Staff number S1 already in use."});
    Shown.clear();
    fill(editor().Panel, "  S3 ", "000003", "Cy");
    ASSERT_TRUE(editor().UpdateButtonClick()) << Shown.join('\n').toStdString();
    EXPECT_EQ(count("select * from cards where staff_number='S3'"), 1);
    EXPECT_EQ(editor().CurrentStaff(), "S3");
    // The search trims its text too, so a number pasted with blanks around it still finds its
    // holder.
    EXPECT_TRUE(editor().Search('S', " S1 "));
    EXPECT_EQ(editor().CurrentStaff(), "S1");
}

TEST_P(SqlHolders, APhotoNameLeadingOutOfThePhotoFolderIsRefused)
{
    THolderDialogsStandIn dialogs;
    QString &picked = dialogs.Picked;
    editor();
    // These names climb out of the photo folder, start at the root or lead into a subfolder, with
    // a slash or a backslash. A refusal must leave the photo name empty and must not start an
    // edit.
    for (const char *bad : {"../x.jpg", "/etc/x.jpg", "sub/x.jpg", "..\\x.jpg"}) {
        picked = bad;
        Shown.clear();
        EXPECT_FALSE(editor().PickPhoto()) << bad;
        EXPECT_EQ(Shown, QStringList{"Invalid photo file name: " + picked});
        EXPECT_EQ(editor().PhotoFileName, "");
        EXPECT_FALSE(editor().Editing);
    }
    // The camera names the photo by the card number as typed.
    editor().Panel.Card = "../x";
    Shown.clear();
    EXPECT_FALSE(editor().CameraPhoto());
    EXPECT_EQ(Shown, QStringList{"Invalid photo file name: ../x.jpg"});
    picked = "ok.jpg";
    EXPECT_TRUE(editor().PickPhoto());
    EXPECT_EQ(editor().PhotoFileName, "ok.jpg");
}

TEST_P(SqlHolders, DatesOutsideTheValidityMarkTheNameAndOnlyControllerFieldsAreSent)
{
    AutoDownload = true;
    CmdQueueMode = true; // sends show as jobs handed to the server
    editor();
    // Only the name changes: nothing goes to the controllers.
    editor().Panel.Name = "Annie";
    editor().Editing = true;
    ASSERT_TRUE(editor().UpdateButtonClick());
    EXPECT_EQ(column("S1", "name"), "Annie");
    EXPECT_TRUE(Jobs.isEmpty());
    // Dates ending before today: one "*", spare2 blank, and the holder is sent.
    editor().Panel.Expiry = "01/06/2024";
    // The expiry of 1 June 2024 lies before today, 16 June 2024. The date is controller data, so
    // this save gives the first job, while the change of name before it gave none.
    ASSERT_TRUE(editor().UpdateButtonClick());
    EXPECT_EQ(column("S1", "name"), "*Annie");
    EXPECT_EQ(column("S1", "spare2"), " ");
    EXPECT_EQ(Jobs.size(), 1);
    // Saving a holder who is already marked must not stack a second star: the name stays *Annie
    // and does not become **Annie.
    editor().Panel.Expiry = "02/06/2024";
    ASSERT_TRUE(editor().UpdateButtonClick());
    EXPECT_EQ(column("S1", "name"), "*Annie");
    // Back inside: the "*" goes.
    editor().Panel.Expiry = "31/12/2031";
    ASSERT_TRUE(editor().UpdateButtonClick());
    EXPECT_EQ(column("S1", "name"), "Annie");
    // In these tests a job with $2 goes with sending a card and one with $5 with taking it off.
    EXPECT_EQ(Jobs.last(), "$2 000001");
    EXPECT_EQ(audit().last(), "DB.Card: Update|S1,000001,Staff,20240101,20311231,Annie");
}

TEST_P(SqlHolders, DeleteAsksAndTheCommandQueueKeepsTheHolderUntilTheServerReports)
{
    editor();
    Answers = {1};
    EXPECT_FALSE(editor().DeleteButtonClick());
    EXPECT_EQ(Shown, QStringList{"Delete this record [S1] ?"});
    EXPECT_EQ(count("select * from cards"), 2);

    AutoDownload = true;
    CmdQueueMode = true;
    Answers = {0};
    // Returns false although the operator said Yes. The queue has only been handed the removal,
    // and deleting the row now would lose the holder's data before the card is known to be off the
    // readers.
    EXPECT_FALSE(editor().DeleteButtonClick());
    EXPECT_EQ(Jobs, QStringList{"$5 000001"});
    EXPECT_EQ(count("select * from cards where staff_number='S1'"), 1);

    // The report deletes the holder even when no editor is open.
    int refreshed = 0;
    HolderListChanged = [&] { ++refreshed; };
    // A blank staff number names no holder, so the report is turned down even though it carries a
    // card number. It does not refresh the list either, as the count of one below shows.
    EXPECT_FALSE(HolderRemovalDone(db, "  ", "000001"));
    // The report brings the staff number padded with blanks, which must not keep it from matching
    // S1.
    EXPECT_TRUE(HolderRemovalDone(db, "S1          ", "000001"));
    EXPECT_EQ(count("select * from cards where staff_number='S1'"), 0);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(audit(), QStringList{"DB.Card: Del|Staff=S1 Card=000001"});
}

TEST_P(SqlHolders, AFailedRemovalAsksWhetherToDeleteAnyway)
{
    AutoDownload = true;
    // Already taken off for its dates: the removal sends nothing and fails.
    exec("update cards set expiry_date=:e, spare2='S ' where staff_number='S1'", {{"e", HolderDateValue("20240101", server())}});
    editor();
    // Three boxes come one after the other: Yes to the delete, a notice that the card has expired,
    // then No to deleting in spite of the failed removal. The second round ends with Yes instead,
    // and the holder goes.
    Answers = {0, 0, 1};
    EXPECT_FALSE(editor().DeleteButtonClick());
    EXPECT_EQ(Shown, (QStringList{"Delete this record [S1] ?", "Card Expired !", "Failed to delete from reader(s), delete this card anyway ?"}));
    EXPECT_EQ(count("select * from cards where staff_number='S1'"), 1);
    Answers = {0, 0, 0};
    EXPECT_TRUE(editor().DeleteButtonClick());
    EXPECT_EQ(count("select * from cards where staff_number='S1'"), 0);
    // With S1 gone the next row takes its place, so the editor shows S2 and not an empty panel.
    EXPECT_EQ(editor().CurrentStaff(), "S2");
}

// Cases of the server database only.
class SqlHoldersOnServer : public SqlHolders {};
// Deriving from SqlHolders lends its set-up but not its tests, so the cases written for this class
// are the ones run here.
INSTANTIATE_TEST_SUITE_P(Server, SqlHoldersOnServer, ::testing::Values(DbKind::Server), KindName);

TEST_P(SqlHoldersOnServer, CreationTakesCaptionsPreferencesDepartmentsAndDefaults)
{
    // The joined holder list names the SQL database's columns ("last_location").
    DeptFilterOn = true;
    CardUserFieldsOn = 4;
    // One entry with commas gives three captions: "Emp #" becomes the staff caption, and Unit and
    // Role become the grid titles 5 and 6.
    exec("insert into zw_ini (i_user, i_group, i_entry, i_value) values ('-', 'Cards', 'FieldLabel', 'Emp #,Unit,Role')");
    exec(server() ? "insert into cardpref (sort_order, auto_download, user3, user4) values ('DEPARTMENT', :y, 'Site', 'Note')"
                  : "insert into cardpref (\"Sort Order\", \"Auto Download\", user3, user4) values ('DEPARTMENT', :y, 'Site', 'Note')",
         {{"y", server() ? QVariant("Y") : QVariant(true)}});
    holder("S0", "000003", "Cy", {{"user1", "O'Neil"}});
    TSqlCardHolders e(db, cmds, sender);
    // The limit comes as a quoted SQL list in which two quotes inside a value stand for one, so
    // the second entry is O'Neil. It has to be set before FormCreate, which builds the list
    // statement with it.
    e.Hooks.DeptList = [] { return QString("'Works','O''Neil'"); };
    ASSERT_TRUE(e.FormCreate());
    EXPECT_TRUE(AutoDownload);
    EXPECT_EQ(e.StaffCaption, "Emp #");
    EXPECT_EQ(e.GridTitles.mid(5, 2), (QStringList{"Unit", "Role"}));
    EXPECT_EQ(e.User3Caption, "Site");
    EXPECT_FALSE(e.DeptButtonEnabled);
    // O'Neil is allowed but has no row in user1, and Sales has a row but is not allowed, so Works
    // alone is left.
    EXPECT_EQ(e.Departments, QStringList{"Works"});
    ASSERT_EQ(e.RowCount(), 2) << e.ListSQL.toStdString();
    // Sorted by department, O'Neil comes before Works, which puts S0 ahead of S2. S1 in Sales is
    // filtered out.
    EXPECT_EQ(e.Cell(0, "staff_number"), "S0");
    EXPECT_EQ(e.Cell(1, "staff_number"), "S2");
    // After creation all three holders have an extension row, S1 too, although the list leaves
    // that department out.
    EXPECT_EQ(count("select * from CardsExt"), 3);
    EXPECT_EQ(NewHolderDefaults.Start, "16062024");
    // The default expiry is the last day of the year that lies 15000 days ahead. From 16 June 2024
    // that reaches 11 July 2065, so the default is 31122065.
    EXPECT_EQ(NewHolderDefaults.Expiry, "3112" + QString::number(QDate(2024, 6, 16).addDays(15000).year()));
    ASSERT_FALSE(e.DoorLevels.isEmpty());
    EXPECT_EQ(NewHolderDefaults.DoorLevel, e.DoorLevels.first());
    EXPECT_EQ(QuotedListValues("'a','b''c'"), (QStringList{"a", "b'c"}));
}

TEST_P(SqlHolders, AnOperatorLimitedToDepartmentsSeesOnlyTheirHoldersAlsoWithoutPreferences)
{
    DeptFilterOn = true;
    // Built here and not through editor(), which would run FormCreate before the hook is in place
    // and so read the list without the limit.
    TSqlCardHolders e(db, cmds, sender);
    e.Hooks.DeptList = [] { return QString("'Works'"); };
    ASSERT_TRUE(e.FormCreate());
    ASSERT_EQ(e.RowCount(), 1);
    EXPECT_EQ(e.Cell(0, "staff_number"), "S2");
    EXPECT_EQ(e.Departments, QStringList{"Works"});
    // Without a limit every holder shows.
    e.Hooks.DeptList = [] { return QString("_ALL_"); };
    // Running FormCreate again on the same object asks the hook again, so the list grows from one
    // row to two and the department button comes on.
    ASSERT_TRUE(e.FormCreate());
    EXPECT_EQ(e.RowCount(), 2);
    EXPECT_TRUE(e.DeptButtonEnabled);
}

TEST_P(SqlHolders, AnUnknownSortOrderIsNotPartOfTheStatement)
{
    exec(server() ? "insert into cardpref (sort_order, auto_download) values ('name; drop table cards', :n)"
                  : "insert into cardpref (\"Sort Order\", \"Auto Download\") values ('name; drop table cards', :n)",
         {{"n", server() ? QVariant("N") : QVariant(false)}});
    ASSERT_TRUE(editor().FormCreate());
    // A sort order names a column, and SQL cannot bind a column name as a parameter. The stored
    // text must therefore be a known order before it enters the statement, and an unknown one is
    // left out while the list still opens.
    EXPECT_FALSE(editor().ListSQL.contains("drop"));
    EXPECT_EQ(editor().RowCount(), 2);
}

TEST_P(SqlHolders, TheWindowEditsSavesAndCancelsOffscreen)
{
    TSQL_CardHolderDlg dlg(db, cmds, sender);
    EXPECT_EQ(dlg.windowTitle(), "Card Holders");
    EXPECT_EQ(dlg.GridModel->rowCount(), 2);
    EXPECT_EQ(dlg.CloseButton->text(), "Clos&e");
    dlg.AddButton->click();
    EXPECT_EQ(dlg.CloseButton->text(), "Canc&el");
    EXPECT_TRUE(dlg.UpdateButton->isEnabled());
    EXPECT_FALSE(dlg.SendButton->isEnabled());
    // The fields are filled without edit signals, since the click on Add has already put the
    // window into editing. Update takes what the edits hold.
    dlg.StaffEdit->setText("S7");
    dlg.CardEdit->setText("000007");
    dlg.NameEdit->setText("Dee");
    dlg.PinEdit->setText("1234");
    dlg.UpdateButton->click();
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('\n').toStdString();
    EXPECT_EQ(dlg.GridModel->rowCount(), 3);
    EXPECT_EQ(dlg.CloseButton->text(), "Clos&e");
    EXPECT_EQ(column("S7", "name"), "Dee");
    // A change puts the window into editing; Cancel brings the stored holder back.
    dlg.NameEdit->setText("Changed");
    // In Qt setText does not emit textEdited, and that signal is what starts an edit in this
    // window, so the test emits it by hand.
    Q_EMIT dlg.NameEdit->textEdited("Changed");
    EXPECT_EQ(dlg.CloseButton->text(), "Canc&el");
    dlg.CloseButton->click();
    EXPECT_EQ(dlg.NameEdit->text(), "Dee");
    EXPECT_EQ(dlg.CloseButton->text(), "Clos&e");
}

TEST_P(SqlHolders, RemovingAReplacedCardGoesToEveryReaderAndAsksForAScanOrTheQueueTakesIt)
{
    exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Acc_TZ0, Spare3) values ('R1', 'OV5500', '1', 1, 'Day', '')");
    QList<QByteArray> link;
    cmds.Hooks.StationLinkSend = [&](const QByteArray &b) { link << b; };
    editor();
    const int debug = DebugLevel;
    DebugLevel = 1;
    // 000777 is not stored for either holder. It stands for the number a card had before it was
    // replaced, which the caller passes in.
    editor().RemoveOneCard("000777");
    DebugLevel = debug;
    // One frame leaves over the station link, the 00SY control in its encrypted form, after the
    // readers have been tried. The commands to the readers show in the log instead.
    ASSERT_EQ(link.size(), 1);
    EXPECT_EQ(link[0], SP_Encrypt(StationLinkControl("00SY")));
    // The hold must be down again afterwards, also when no controller answered, as here.
    EXPECT_FALSE(ClientBatchHold);
    const QString log = folder.logLines().join('\n');
    EXPECT_TRUE(log.contains("*** R1 1 000777")) << log.toStdString(); // command 1 to the reader
    EXPECT_TRUE(log.contains("Remove 000777 : N")) << log.toStdString(); // no controller answers
    EXPECT_TRUE(Jobs.isEmpty());

    // The queue removes the stored card of the holder shown.
    link.clear();
    for (const bool queue : {true, false}) {
        // Each round turns on one of the two settings and the other off, so either of them alone
        // must hand the removal to the server. The job names the stored 000001 and not the 000777
        // passed in, and nothing goes out over the station link.
        CmdQueueMode = queue;
        MiniSvrOn = !queue;
        Jobs.clear();
        editor().RemoveOneCard("000777");
        EXPECT_TRUE(link.isEmpty());
        ASSERT_FALSE(Jobs.isEmpty()) << queue;
        EXPECT_TRUE(Jobs.last().contains("000001")) << Jobs.join('|').toStdString();
    }
}

TEST_P(SqlHolders, RemovingACardTurnsPollingOnOnlyOnANetworkedClient)
{
    // A standalone station keeps the client role of its settings' default: the operator's
    // polling off must stay off there, as on a server.
    const struct {
        bool net;
        const char *role;
        bool pollingAfter;
    } cases[] = {{false, "C", false}, {false, "S", false}, {true, "S", false}, {true, "C", true}};
    editor();
    for (const auto &c : cases) {
        NetEdition = c.net;
        StationRole = QString::fromLatin1(c.role);
        // The commands object was built before these settings changed, so its role is set from
        // them again in every round.
        cmds.Role = SettingsStationRole();
        ScanningOn = false;
        editor().RemoveOneCard("000777");
        EXPECT_EQ(ScanningOn, c.pollingAfter) << c.net << c.role;
        EXPECT_FALSE(ClientBatchHold);
    }
}

TEST_P(SqlHolders, SearchFindsByEachKindAndASecondCardFindsItsHolder)
{
    exec("insert into cardext (staff_number, cp_card, cp_access) values ('S2', '000900', 'Staff')");
    editor();
    // S looks for a staff number, C for a card, N for the beginning of a name and D for a second
    // card. C also tries second cards, but just when they are on and duplicates are not allowed:
    // 000900 finds S2 in the fourth row and nothing in the two after it.
    const struct {
        char kind;
        const char *text;
        bool secondCards, allowDup, found;
        const char *staff;
    } cases[] = {{'S', "S2", false, false, true, "S2"},      {'C', "000001", false, false, true, "S1"},
                 {'N', "bo", false, false, true, "S2"},      {'C', "000900", true, false, true, "S2"},
                 {'C', "000900", true, true, false, "S1"},   {'C', "000900", false, false, false, "S1"},
                 {'D', "000900", true, true, true, "S2"},    {'S', "S9", false, false, false, "S1"}};
    for (const auto &c : cases) {
        // Going back to the first row makes a failed search visible, since the current holder must
        // then still be S1.
        editor().GoTo(0);
        SecondCardOn = c.secondCards;
        SCAllowDupOn = c.allowDup;
        EXPECT_EQ(editor().Search(QChar(c.kind), c.text), c.found) << c.kind << " " << c.text;
        EXPECT_EQ(editor().CurrentStaff(), c.staff) << c.kind << " " << c.text;
    }
}

TEST_P(SqlHolders, ATitleClickOrdersByThatColumnAndRefusesAnythingElse)
{
    editor();
    ASSERT_TRUE(editor().TitleClick("name"));
    // The statement ends with the plain column. The order of holders with equal names, by staff
    // number, is not part of this text but shows when the rows are read.
    EXPECT_TRUE(editor().ListSQL.endsWith(" order by name"));
    EXPECT_EQ(editor().Cell(0, "name"), "Ann");
    ASSERT_TRUE(editor().TitleClick("card_number"));
    // A second click replaces the order clause. If it were appended, the statement would hold two
    // and fail.
    EXPECT_EQ(editor().ListSQL.count(" order by "), 1);
    const QString before = editor().ListSQL;
    EXPECT_FALSE(editor().TitleClick("name; drop table cards"));
    // The refusal comes before the statement is touched, so the list goes on with its last good
    // order.
    EXPECT_EQ(editor().ListSQL, before);
    EXPECT_EQ(count("select * from cards"), 2);
}

TEST_P(SqlHolders, OnlyControllerFieldsMarkTheHolderForSendingAndTheGridColoursExpiredAndNoAccessRows)
{
    // An expiry of 20240616 is today, which already counts as expired, so Bob's row is the red
    // one. Cy has a later row with No Acc, and Ann stays plain.
    exec("update cards set expiry_date=:e where staff_number='S2'", {{"e", HolderDateValue("20240616", server())}});
    holder("S3", "000003", "Cy", {{"access_level", "No Acc"}});
    exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Acc_TZ0, Spare3, Location, InArea, OutArea) "
         "values ('R1', 'OV5500', '1', 1, 'Day', '', 'Gate1', 'Lobby', 'Street')");
    exec(QString("update cards set ") + (server() ? "last_location" : "\"last location\"") + "='Nowhere' where staff_number='S1'");
    TSQL_CardHolderDlg dlg(db, cmds, sender);
    ASSERT_EQ(dlg.GridModel->rowCount(), 3);
    const auto colour = [&](int row, int col) { return dlg.GridModel->index(row, col).data(Qt::ForegroundRole).value<QColor>(); };
    EXPECT_EQ(colour(0, 0), dlg.GridModel->CardGridFont);
    EXPECT_EQ(colour(1, 2), QColor(Qt::red));
    EXPECT_EQ(colour(2, 0), QColor(Qt::yellow));
    IniCfg.Cards.GridNoAccColorValue = 0xFF0000; // [Cards] GridNoAccColor, stored blue-green-red
    // The window is not reloaded after the setting changes: the model works out the colour each
    // time it is asked.
    EXPECT_EQ(colour(2, 0), QColor(Qt::blue));
    // S1 was last seen at Nowhere, and the one reader stands at Gate1.
    EXPECT_EQ(dlg.AreaLabel->text(), "Not Found");

    // Name and User4 stay in the database, so typing there must not cause a send. Pin, card, start
    // date and staff number do mark the holder.
    const struct {
        QLineEdit *edit;
        bool marks;
    } cases[] = {{dlg.NameEdit, false}, {dlg.User4Edit, false}, {dlg.PinEdit, true},
                 {dlg.CardEdit, true},  {dlg.StartEdit, true},  {dlg.StaffEdit, true}};
    for (const auto &c : cases) {
        // Lowered in every round, because a mark left by one field would hide that the next one
        // sets none.
        ControllerDataChanged = false;
        Q_EMIT c.edit->textEdited(c.edit->text());
        EXPECT_EQ(ControllerDataChanged, c.marks) << c.edit->text().toStdString();
        dlg.CloseButton->click(); // cancel the edit
    }
    ControllerDataChanged = false;
    // A department is not sent to the controllers, but a door level is, so of the two combo boxes
    // the second alone marks the holder.
    Q_EMIT dlg.DeptCombo->activated(0);
    EXPECT_FALSE(ControllerDataChanged);
    Q_EMIT dlg.DoorLevelCombo->activated(0);
    EXPECT_TRUE(ControllerDataChanged);
}

TEST_P(SqlHolders, ATemporaryCardIsSentUnderItsNumberAndTheHolderGetsTheOwnCardBack)
{
    IniCfg.AccessReport.TemporaryCard = true;
    CmdQueueMode = true; // sends show as jobs handed to the server
    THolderDialogsStandIn dialogs;
    editor();
    dialogs.Temp = {QLatin1Char('C'), "123456"};
    // Ending C returns false and gives no job, yet the dialog was asked. Asked holds staff number,
    // card, department and name of the holder shown, in that order.
    EXPECT_FALSE(editor().TempButtonClick());
    EXPECT_TRUE(Jobs.isEmpty());
    EXPECT_EQ(dialogs.Asked, QStringList({"S1", "000001", "Sales", "Ann"}));
    for (const char ending : {'I', 'R'}) {
        Jobs.clear();
        dialogs.Temp = {QLatin1Char(ending), "123456"};
        EXPECT_TRUE(editor().TempButtonClick()) << ending;
        ASSERT_FALSE(Jobs.isEmpty()) << ending;
        EXPECT_TRUE(Jobs.last().contains("123456")) << Jobs.join('|').toStdString();
        // The temporary number travels in the job, while the holder's row must end up with 000001
        // again. If 123456 stayed there, the own card would be lost at the next save or send.
        EXPECT_EQ(column("S1", "card_number").trimmed(), "000001");
        EXPECT_EQ(editor().CurrentStaff(), "S1");
        // The buttons are off during a send and must be on again whichever way it ended.
        EXPECT_FALSE(editor().ButtonsOff);
    }
    EXPECT_EQ(count("select * from cards where card_number='123456'"), 0);
}

// The window's temporary card: the operator answers its dialog while the line is free (no
// job holds it for him), and the card's sends are the job on the line that follows.
TEST_P(SqlHolders, TheWindowsTemporaryCardIsAskedWithTheLineFreeAndSentAsAJob)
{
    IniCfg.AccessReport.TemporaryCard = true;
    CmdQueueMode = true; // sends show as jobs handed to the server
    THolderDialogsStandIn dialogs;
    TLineJobs line;
    TSQL_CardHolderDlg dlg(db, cmds, sender);
    // With Line set the window puts its sends on the line as jobs that run later, so the test has
    // to wait for them. Without it a click sends before it returns, as in the test of the Send
    // button.
    dlg.Line = &line;
    ASSERT_EQ(dlg.Holders().CurrentStaff(), "S1");
    // Three states are needed: not asked at all, asked with the line free, asked with the line
    // held. A plain bool could not show that the dialog never came.
    std::optional<bool> heldWhileAsked;
    dialogs.WhileAsked = [&] { heldWhileAsked = line.Running(); };
    dialogs.Temp = {QLatin1Char('I'), "123456"};
    Jobs.clear();
    dlg.TempButton->click();
    // An idle line is not enough to stop waiting, since it is also idle before the job starts. The
    // wait therefore asks for a recorded job too, for at most 5 seconds.
    ASSERT_TRUE(PumpUntil([&] { return !line.Running() && line.Waiting() == 0 && !Jobs.isEmpty(); }, 5000));
    ASSERT_TRUE(heldWhileAsked.has_value());
    EXPECT_FALSE(*heldWhileAsked) << "the line was held while the operator answered the dialog";
    EXPECT_TRUE(Jobs.last().contains("123456")) << Jobs.join('|').toStdString();
    EXPECT_EQ(column("S1", "card_number").trimmed(), "000001");
    // A dialog that sends nothing gives no job.
    Jobs.clear();
    dialogs.Temp = {QLatin1Char('C'), "123456"};
    dlg.TempButton->click();
    // No job is expected, so there is nothing to wait for. Events run for 100 ms to give a wrong
    // job the time to appear.
    PumpFor(100);
    EXPECT_TRUE(Jobs.isEmpty());
}

// The window's delete: the operator answers "Delete this record" while the line is free,
// and the removal that follows is the job on the line; a No gives no job.
TEST_P(SqlHolders, TheWindowsDeleteIsAskedWithTheLineFree)
{
    CmdQueueMode = true; // sends show as jobs handed to the server
    TLineJobs line;
    TSQL_CardHolderDlg dlg(db, cmds, sender);
    dlg.Line = &line;
    ASSERT_EQ(dlg.Holders().CurrentStaff(), "S1");
    for (const int answer : {1, 0}) {
        SCOPED_TRACE(answer == 0 ? "Yes" : "No");
        std::optional<bool> heldWhileAsked;
        // A list of answers would not do here, because the state of the line has to be read while
        // the question is open.
        MsgBox::SetResponder([&](const MsgBox::Request &r) {
            Shown << r.text;
            if (r.text.startsWith(QLatin1String("Delete this record"))) heldWhileAsked = line.Running();
            return answer;
        });
        Jobs.clear();
        dlg.DelButton->click();
        // After No the wait ends as soon as the line is idle, after Yes not before a job was
        // recorded. Its result is not checked here: a wait that runs out shows in the check of
        // Jobs below.
        PumpUntil([&] { return !line.Running() && line.Waiting() == 0 && (answer != 0 || !Jobs.isEmpty()); }, 5000);
        ASSERT_TRUE(heldWhileAsked.has_value());
        EXPECT_FALSE(*heldWhileAsked) << "the line was held while the operator answered";
        EXPECT_EQ(Jobs.isEmpty(), answer != 0) << Jobs.join('|').toStdString();
    }
}

TEST_P(SqlHolders, PhotosArePickedOrTakenForUpdateAndRemovedAtOnce)
{
    exec("update cards set spare1='old.jpg' where staff_number='S1'");
    THolderDialogsStandIn dialogs;
    QString &picked = dialogs.Picked;
    // With no picture taken and no file name picked, both ways of getting a photo act as if the
    // operator had backed out.
    dialogs.Snaps = false;
    editor();
    // Nothing picked or taken: nothing changes.
    EXPECT_FALSE(editor().PickPhoto());
    EXPECT_FALSE(editor().CameraPhoto());
    EXPECT_EQ(dialogs.Snapped, QStringList{"000001"}); // the card number, not the staff number
    EXPECT_FALSE(editor().Editing);
    dialogs.Snaps = true;
    ASSERT_TRUE(editor().CameraPhoto());
    EXPECT_EQ(editor().PhotoFileName, "000001.jpg");
    EXPECT_TRUE(editor().Editing && editor().PhotoChanged);
    EXPECT_EQ(column("S1", "spare1").trimmed(), "old.jpg"); // stored by Update only
    // Closing hides the card-install progress window of the editor's sends too.
    cmds.Cards().Progress.Show(true);
    editor().CloseButtonClick();
    EXPECT_FALSE(cmds.Cards().Progress.Visible);
    // Reads the panel from the record again, so the next step starts from old.jpg and not from the
    // camera photo that was just cancelled.
    editor().RefreshRecordtoEdits();

    // "No" opens the picker; "Yes" empties spare1 at once.
    picked = "new.jpg";
    Answers = {1};
    EXPECT_TRUE(editor().Image1DblClick());
    EXPECT_EQ(Shown.last(), "Remove Photo ?");
    EXPECT_EQ(editor().PhotoFileName, "new.jpg");
    // Cancels the picked photo. It was never stored, so spare1 still holds old.jpg when Yes
    // removes it below.
    editor().CloseButtonClick();
    Answers = {0};
    EXPECT_TRUE(editor().Image1DblClick());
    EXPECT_EQ(column("S1", "spare1").trimmed(), "");
    EXPECT_EQ(editor().PhotoFileName, "");
}

TEST_P(SqlHolders, TheWindowSortsByATitleAndPicksAPhotoIntoTheEdit)
{
    THolderDialogsStandIn dialogs;
    dialogs.Picked = "p.jpg";
    TSQL_CardHolderDlg dlg(db, cmds, sender);
    Q_EMIT dlg.Grid->horizontalHeader()->sectionClicked(2); // name
    EXPECT_TRUE(dlg.Holders().ListSQL.endsWith(" order by name"));
    EXPECT_FALSE(dlg.TempButton->isVisibleTo(&dlg));
    dlg.PhotoButton->click();
    EXPECT_EQ(dlg.Holders().PhotoFileName, "p.jpg");
    EXPECT_TRUE(dlg.UpdateButton->isEnabled());
    EXPECT_EQ(dlg.CloseButton->text(), "Canc&el");
}

TEST_P(SqlHolders, ANewListValueIsAddedAfterTheQuestionOrAtOnceForUser3)
{
    editor();
    // The order of the rows matters: No must leave Mgr's Office missing so that the next row can
    // ask again and add it. A value already in its list is neither asked about nor added, and a
    // table that is not one of the lists, such as cards, is turned down without a question.
    const struct {
        const char *table, *value;
        QList<int> answers;
        bool added, asked;
    } cases[] = {{"user1", "Sales", {}, false, false},         {"user1", "Mgr's Office", {1}, false, true},
                 {"user1", "Mgr's Office", {0}, true, true},   {"user2", "Guard", {0}, true, true},
                 {"user3", "Blue", {}, true, false},           {"cards", "x", {}, false, false}};
    for (const auto &c : cases) {
        Shown.clear();
        Answers = c.answers;
        EXPECT_EQ(editor().ListValueLeft(c.table, c.value), c.added) << c.table << " " << c.value;
        EXPECT_EQ(!Shown.isEmpty(), c.asked) << c.value;
        if (c.asked) {
            EXPECT_EQ(Shown.first(), QString(c.value) + " not exists. Add to list?");
        }
    }
    EXPECT_EQ(count("select * from user1 where tag_name=:t", {{"t", "Mgr's Office"}}), 1);
    // The editor's own list grows together with the table, so the new department can be chosen
    // without reopening.
    EXPECT_TRUE(editor().Departments.contains("Mgr's Office"));
    EXPECT_EQ(count("select * from user3 where tag_name='Blue'"), 1);
}

TEST_P(SqlHolders, UserFieldCaptionsComeFromTheSharedSettingsOrThePreferences)
{
    exec("insert into zw_ini (i_user, i_group, i_entry, i_value) values ('-', 'Cards', 'UserField1', ' Badge ')");
    exec("insert into zw_ini (i_user, i_group, i_entry, i_value) values ('-', 'Cards', 'UserField3', 'Größe')");
    editor();
    CardUserFieldsOn = 4;
    // The settings rows were written before the editor was made, but the extension fields are
    // switched on after it, so the captions have to be worked out again. The blanks around Badge
    // are trimmed away.
    editor().ShowUserFields();
    EXPECT_EQ(editor().UFCaption[0], "Badge");
    EXPECT_EQ(editor().UFCaption[1], "");
    EXPECT_EQ(editor().UFCaption[2], "Größe");
    // The extension captions begin at grid title 9, so the first field gives title 9 and the third
    // gives title 11.
    EXPECT_EQ(editor().GridTitles.value(9), "Badge");
    EXPECT_EQ(editor().GridTitles.value(11), "Größe");
    CardUserFieldsOn = 0;
    exec(server() ? "insert into cardpref (sort_order, auto_download, user3, user4) values ('', :n, 'Site', '')"
                  : "insert into cardpref (\"Sort Order\", \"Auto Download\", user3, user4) values ('', :n, 'Site', '')",
         {{"n", server() ? QVariant("N") : QVariant(false)}});
    // With the extension fields off the captions come from the cardpref row, and an empty one
    // there stays empty.
    editor().ShowUserFields();
    EXPECT_EQ(editor().User3Caption, "Site");
    EXPECT_EQ(editor().User4Caption, "");
}

TEST_P(SqlHolders, TheListIsReadInBatchesInOneOrderAndALookUpReadsOnlyAsFarAsItNeeds)
{
    // Many holders of one name: the order by name must still put every holder once.
    const int n = 700;
    QSqlDatabase h = db.Database1.Handle();
    // One transaction around the 700 inserts spares a commit for each row, which would make the
    // test slow.
    h.transaction();
    for (int i = 0; i < n; ++i) holder(QString("L%1").arg(i, 4, 10, QChar('0')), QString("%1").arg(100000 + i), "Same");
    h.commit();
    editor();
    // The count covers all 702 holders although just the first batch has been read, so the number
    // of rows must not be taken for the number of rows in memory.
    EXPECT_EQ(editor().RowCount(), n + 2);
    EXPECT_EQ(editor().FetchedRows(), THolderRows::FirstBatch);
    EXPECT_EQ(editor().CurrentStaff(), "L0000");

    // A holder far down is found, reading only up to it.
    ASSERT_TRUE(editor().Search('S', "L0650"));
    EXPECT_EQ(editor().CurrentStaff(), "L0650");
    // L0650 stands at row 650 counted from 0, so 651 rows have to be read to reach it. S2 below is
    // the last holder and takes the reading to the end.
    EXPECT_GT(editor().FetchedRows(), 650);
    ASSERT_TRUE(editor().Search('S', "S2"));
    EXPECT_EQ(editor().FetchedRows(), n + 2);

    // Reopened in name order: the batches line up, ties in staff number order.
    ASSERT_TRUE(editor().TitleClick("name"));
    EXPECT_EQ(editor().CurrentStaff(), "S2"); // the holder shown stays shown
    QStringList staff;
    for (int i = 0; i < editor().RowCount(); ++i) staff << editor().Cell(i, "staff_number");
    // Skips Ann and Bob and takes the 700 holders of the same name. Without a fixed order among
    // equals the database could return them differently for each batch.
    QStringList same = staff.mid(2, n);
    EXPECT_EQ(staff.mid(0, 2), QStringList({"S1", "S2"})); // "Ann", "Bob" before "Same"
    QStringList sorted = same;
    sorted.sort();
    EXPECT_EQ(same, sorted);
    // As many different numbers as rows means that no holder was repeated or dropped where two
    // batches meet.
    EXPECT_EQ(QSet<QString>(staff.begin(), staff.end()).size(), n + 2);

    // The window's grid grows as the view asks for more.
    TSQL_CardHolderDlg dlg(db, cmds, sender);
    EXPECT_EQ(dlg.GridModel->rowCount(), THolderRows::FirstBatch);
    ASSERT_TRUE(dlg.GridModel->canFetchMore({}));
    dlg.GridModel->fetchMore({});
    // The second batch is twice the first, so one call takes the grid from one first batch to
    // three.
    EXPECT_EQ(dlg.GridModel->rowCount(), THolderRows::FirstBatch * 3);
    EXPECT_EQ(dlg.GridModel->index(599, 0).data().toString(), "L0599");
}

TEST_P(SqlHolders, ASendTurnsEveryButtonButCloseOffAndTheBrowseStateComesBack)
{
    CmdQueueMode = true; // the send hands a job to the server, seen by the handler below
    TSQL_CardHolderDlg dlg(db, cmds, sender);
    IniCfg.AccessReport.TemporaryCard = true;
    QList<QPushButton *> off{dlg.AddButton,    dlg.DelButton, dlg.UpdateButton, dlg.SendButton, dlg.BatchButton,
                             dlg.SearchButton, dlg.PrefButton, dlg.ReportButton, dlg.TempButton};
    QStringList enabledDuringSend;
    bool gridDuringSend = true, closeDuringSend = false;
    // Runs in the middle of the send. It records the state of the buttons then, and the checks
    // after the click judge it.
    link.Answer = [&](const QString &code, const QString &data) {
        Jobs << code + ' ' + data;
        for (QPushButton *b : off)
            if (b->isEnabled()) enabledDuringSend << b->text();
        gridDuringSend = dlg.Grid->isEnabled();
        closeDuringSend = dlg.CloseButton->isEnabled();
        return true;
    };
    dlg.SendButton->click();
    ASSERT_FALSE(Jobs.isEmpty());
    EXPECT_TRUE(enabledDuringSend.isEmpty()) << enabledDuringSend.join(',').toStdString();
    EXPECT_FALSE(gridDuringSend);
    EXPECT_TRUE(closeDuringSend);
    // Back in the browse state: everything but Update.
    for (QPushButton *b : off) EXPECT_EQ(b->isEnabled(), b != dlg.UpdateButton) << b->text().toStdString();
    EXPECT_TRUE(dlg.Grid->isEnabled());
    EXPECT_EQ(dlg.CloseButton->text(), "Clos&e");

    // The edit state: only Update and Cancel; the grid stays enabled.
    Q_EMIT dlg.NameEdit->textEdited("x");
    for (QPushButton *b : off) EXPECT_EQ(b->isEnabled(), b == dlg.UpdateButton) << b->text().toStdString();
    EXPECT_TRUE(dlg.Grid->isEnabled());
    EXPECT_EQ(dlg.CloseButton->text(), "Canc&el");
    dlg.CloseButton->click();

    // A report that fails keeps Report off until the buttons are next reset.
    TSqlCardHolderHooks &hooks = dlg.Holders().Hooks;
    // Returning true with ok set acts as an operator who accepted the filters, so the click goes
    // on to the view, which throws.
    hooks.ReportViews.GetCardReportFilters = [](TCardReportFilters &f) {
        f.ok = true;
        return true;
    };
    hooks.ReportViews.ViewCardReport = [](const TBoundStatement &, const QString &, const QString &) { throw std::runtime_error("layout"); };
    dlg.ReportButton->click();
    // The exception must not leave the click, and the other buttons must come back. Report itself
    // stays off until RefreshButtons runs.
    EXPECT_FALSE(dlg.ReportButton->isEnabled());
    EXPECT_TRUE(dlg.AddButton->isEnabled());
    dlg.Holders().RefreshButtons(false);
    EXPECT_TRUE(dlg.ReportButton->isEnabled());
}

TEST_P(SqlHoldersOnServer, TheColumnLayoutIsKeptInItsFileOnlyWithTheExtensionFieldsAndACorruptFileIsIgnored)
{
    const QString file = folder.path() + "/CardCol.Cfg";
    // The extension columns come with the preferences row (the joined list).
    exec(server() ? "insert into cardpref (sort_order, auto_download) values ('', :n)"
                  : "insert into cardpref (\"Sort Order\", \"Auto Download\") values ('', :n)",
         {{"n", server() ? QVariant("N") : QVariant(false)}});
    // With the extension fields off the grid has 9 columns and closing writes no file. With them
    // on there are 9 + 4 = 13, and the moved layout is saved.
    for (const int fields : {0, 4}) {
        CardUserFieldsOn = fields;
        QFile::remove(file);
        {
            TSQL_CardHolderDlg dlg(db, cmds, sender);
            ASSERT_EQ(dlg.GridModel->columnCount(), fields == 4 ? 13 : 9);
            // Qt moves a section by its place on screen but resizes it by its own index. The name
            // column keeps index 2 after it has moved to the front, so the next line still means
            // the same column.
            dlg.Grid->horizontalHeader()->moveSection(2, 0); // name first
            dlg.Grid->horizontalHeader()->resizeSection(2, 155);
            EXPECT_TRUE(dlg.Holders().ColumnsMoved);
            dlg.close();
        }
        EXPECT_EQ(QFile::exists(file), fields == 4) << fields;
    }
    {
        TSQL_CardHolderDlg dlg(db, cmds, sender);
        // The extension fields are still on from the last round, so this window reads the file
        // just saved: the name column stands first with its width of 155.
        EXPECT_EQ(dlg.Grid->horizontalHeader()->logicalIndex(0), 2);
        EXPECT_EQ(dlg.Grid->horizontalHeader()->sectionSize(2), 155);
        EXPECT_EQ(dlg.GridColumns().value(0).Field, "name");
        dlg.close(); // nothing moved: the file stays as it was
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    f.close();
    // After the heading line comes a line for each column in the order shown, with field, width, a
    // mark and the title split by tabs. The name leads because it was moved to the front.
    EXPECT_TRUE(saved.startsWith("CardCol 1\nname\t155\t1\t")) << saved.toStdString();

    // The file round-trips titles in any script; a file not ours leaves the grid as it is.
    const QStringList known{"staff_number", "name", "UF1"};
    const QVector<TGridColumn> columns{{"UF1", "Größe 尺寸", 80, false}, {"name", "Name", 120, true}};
    ASSERT_TRUE(SaveGridColumns(file, columns));
    EXPECT_EQ(LoadGridColumns(file, known), columns);
    // In turn: an empty file, no heading, a width that is no number, a mark of 2, a field not in
    // the known list, a field given twice, a line without its title, and bytes that are no text.
    // One bad line rejects the whole file, so a layout is not applied in part.
    const char *corrupt[] = {"", "garbage", "CardCol 1\nname\tabc\t1\tName\n", "CardCol 1\nname\t100\t2\tName\n",
                             "CardCol 1\nspare1\t100\t1\tPhoto\n", "CardCol 1\nname\t1\t1\tA\nname\t1\t1\tB\n",
                             "CardCol 1\nname\t100\t1\n", "\xff\xfe\x00\x01"};
    for (const char *text : corrupt) {
        QFile w(file);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
        w.write(text);
        w.close();
        EXPECT_TRUE(LoadGridColumns(file, known).isEmpty()) << text;
    }
    CardUserFieldsOn = 4;
    TSQL_CardHolderDlg dlg(db, cmds, sender);
    // The last of the corrupt files is still in place, and the window must open with its default
    // columns and both holders.
    EXPECT_EQ(dlg.Grid->horizontalHeader()->logicalIndex(0), 0);
    EXPECT_EQ(dlg.GridModel->rowCount(), 2);
}

TEST_P(SqlHolders, TheSearchButtonFindsAHolderAlsoByItsSecondCard)
{
    SecondCardOn = true;
    exec("insert into cardext (staff_number, cp_card, cp_access) values ('S2', '000900', 'Staff')");
    TSQL_CardHolderDlg dlg(db, cmds, sender);
    // The kind is also the index of the edit that gets the text: 0 card, 1 staff number, 2 name.
    // The row with accept false is a cancelled dialog and S9 does not exist, so both keep S1.
    // 000900 is Bob's second card.
    const struct {
        int kind;
        const char *text;
        bool accept;
        const char *staff;
    } cases[] = {{1, "S2", true, "S2"}, {0, "000001", true, "S1"}, {0, "000900", true, "S2"},
                 {2, "an", true, "S1"}, {1, "S2", false, "S1"},    {1, "S9", true, "S1"}};
    for (const auto &c : cases) {
        dlg.Holders().GoTo(0);
        // GoTo moves the editor but not the window, so the view is refreshed before the search
        // starts. Otherwise the field could still show the holder found in the round before.
        dlg.RefreshView();
        SetModalRunner([&](QDialog &d) {
            auto *f = qobject_cast<TSearchCardForm *>(&d);
            // Another kind of dialog is closed with 0, the same as Rejected, so it cannot be taken
            // for a search.
            if (!f) return 0;
            f->ChooseKind(c.kind);
            QLineEdit *edits[] = {f->SearchCard, f->SearchStaff, f->SearchName};
            edits[c.kind]->setText(c.text);
            return c.accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        dlg.SearchButton->click();
        EXPECT_EQ(dlg.StaffEdit->text(), c.staff) << c.kind << " " << c.text;
        EXPECT_EQ(dlg.Grid->currentIndex().row(), dlg.Holders().CurrentRow()) << c.text;
    }
}

TEST_P(SqlHolders, AFreeTextNotInItsListIsAddedWhenTheFieldIsLeft)
{
    TSQL_CardHolderDlg dlg(db, cmds, sender);
    // Here added means that the value is in its table once afterwards. The Sales row therefore
    // expects true without a question, because the value was there before. The two rows for Mgr's
    // Office must stay in this order, No before Yes.
    const struct {
        QComboBox *box;
        const char *text;
        QList<int> answers;
        bool asked, added;
        const char *table;
    } cases[] = {{dlg.DeptCombo, "Mgr's Office", {1}, true, false, "user1"},
                 {dlg.DeptCombo, "Mgr's Office", {0}, true, true, "user1"},
                 {dlg.PosCombo, "Guard", {0}, true, true, "user2"},
                 {dlg.User3Combo, "Blue", {}, false, true, "user3"},
                 {dlg.DeptCombo, "Sales", {}, false, true, "user1"}};
    for (const auto &c : cases) {
        Shown.clear();
        Answers = c.answers;
        c.box->lineEdit()->setText(c.text);
        Q_EMIT c.box->lineEdit()->textEdited(c.text);
        EXPECT_TRUE(dlg.UpdateButton->isEnabled());
        // Leaving the field is what triggers the look-up. Typing alone starts the edit but adds
        // nothing to a list.
        Q_EMIT c.box->lineEdit()->editingFinished();
        EXPECT_EQ(!Shown.isEmpty(), c.asked) << c.text;
        if (c.asked) {
            EXPECT_EQ(Shown.first(), QString(c.text) + " not exists. Add to list?");
        }
        EXPECT_EQ(count(QString("select * from ") + c.table + " where tag_name=:t", {{"t", c.text}}), c.added ? 1 : 0) << c.text;
        EXPECT_EQ(c.box->findText(c.text) >= 0, c.added) << c.text;
        // The typed text stays in the box even after No, so the operator can still correct it.
        EXPECT_EQ(c.box->currentText(), c.text);
    }
}

TEST_P(SqlHolders, DoubleClickingThePictureRemovesThePhotoAtOnceOrOpensThePicker)
{
    exec("update cards set spare1='old.jpg' where staff_number='S1'");
    THolderDialogsStandIn dialogs;
    dialogs.Picked = "new.jpg";
    TSQL_CardHolderDlg dlg(db, cmds, sender);
    // The double click is sent straight to the picture as an event. sendEvent returns after it has
    // been handled, so the checks can follow at once.
    const auto doubleClick = [&] {
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dlg.Image1, &e);
    };
    Answers = {1}; // No: the picker
    doubleClick();
    EXPECT_EQ(Shown, QStringList{"Remove Photo ?"});
    EXPECT_EQ(dlg.Holders().PhotoFileName, "new.jpg");
    EXPECT_TRUE(dlg.UpdateButton->isEnabled());
    EXPECT_EQ(column("S1", "spare1").trimmed(), "old.jpg");
    dlg.CloseButton->click();
    Answers = {0}; // Yes: removed without Update
    doubleClick();
    EXPECT_EQ(column("S1", "spare1").trimmed(), "");
    EXPECT_EQ(column("S2", "spare1").trimmed(), "");
    // The removal is already stored, so no edit is left open and Update is off.
    EXPECT_FALSE(dlg.UpdateButton->isEnabled());
    EXPECT_EQ(dlg.Holders().PhotoFileName, "");
}

TEST_P(SqlHolders, TheSpreadsheetVisitorAndReportButtonsShowByTheirSettingsAndRun)
{
    // The spreadsheet buttons need the networked edition and the Excel setting together: the first
    // row has the setting alone and hides them. The visitor button follows its own setting.
    const struct {
        bool net, excel, visitors;
    } cases[] = {{false, true, false}, {true, true, true}, {true, false, false}};
    for (const auto &c : cases) {
        NetEdition = c.net;
        IniCfg.Cards.Excel = c.excel;
        VisitorListOn = c.visitors;
        TSQL_CardHolderDlg dlg(db, cmds, sender);
        // isVisibleTo tells whether the button would show if its window did, so it works although
        // the window is never opened.
        EXPECT_EQ(dlg.ToExcelButton->isVisibleTo(&dlg), c.net && c.excel);
        EXPECT_EQ(dlg.FromExcelButton->isVisibleTo(&dlg), c.net && c.excel);
        EXPECT_EQ(dlg.VCardButton->isVisibleTo(&dlg), c.visitors);
        EXPECT_TRUE(dlg.ReportButton->isVisibleTo(&dlg));
    }
    NetEdition = false;

    // Every sheet cell must be filled and found in its list for the import.
    exec("update cards set user2='Clerk', floor_access='Lobby'");
    TSqlCardHolderHooks hooks;
    QString opened;
    // The hook takes the path instead of opening the workbook in another program, and the path is
    // then checked.
    hooks.OpenSpreadsheet = [&](const QString &path) { opened = path; };
    TSQL_CardHolderDlg dlg(db, cmds, sender, hooks);
    dlg.ToExcelButton->click();
    EXPECT_EQ(opened, TCardExcelExchange::WorkbookPath());
    EXPECT_TRUE(QFile::exists(opened));
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('\n').toStdString();

    // From Excel: the sheet as written puts the same holders back.
    Answers = {0};
    dlg.FromExcelButton->click();
    ASSERT_FALSE(Shown.isEmpty());
    EXPECT_EQ(Shown.last(), "2 Cards Processed !");
    // Two rows were processed and there are still two holders, so the import updates holders by
    // their numbers and does not add them a second time.
    EXPECT_EQ(dlg.GridModel->rowCount(), 2);

    QString title;
    SetModalRunner([&](QDialog &d) {
        if (auto *v = qobject_cast<TVCardForm *>(&d)) title = v->windowTitle();
        return 0;
    });
    dlg.VCardButton->click();
    EXPECT_TRUE(title.startsWith("Visitor Cards (")) << title.toStdString();

    bool asked = false;
    // Returning false acts as an operator who cancels the filters. No report runs, and the button
    // must be usable again.
    dlg.Holders().Hooks.ReportViews.GetCardReportFilters = [&](TCardReportFilters &) {
        asked = true;
        return false;
    };
    dlg.ReportButton->click();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(dlg.ReportButton->isEnabled());
}

TEST_P(SqlHolders, TheWindowShowsOnlyCaptionedUserFieldsAndItsListButtonsOpenTheirEditors)
{
    exec(server() ? "insert into cardpref (sort_order, auto_download, user3, user4) values ('', :n, 'Site', '')"
                  : "insert into cardpref (\"Sort Order\", \"Auto Download\", user3, user4) values ('', :n, 'Site', '')",
         {{"n", server() ? QVariant("N") : QVariant(false)}});
    {
        TSQL_CardHolderDlg dlg(db, cmds, sender);
        EXPECT_TRUE(dlg.User3Label->isVisibleTo(&dlg));
        EXPECT_EQ(dlg.User3Label->text(), "Site");
        EXPECT_FALSE(dlg.User4Edit->isVisibleTo(&dlg));
        for (QLineEdit *e : dlg.UFEdit) EXPECT_FALSE(e->isVisibleTo(&dlg));

        QString listTable;
        // The insert plays an operator who adds a department in the list editor. The dialog ends
        // with 0, and the combo box must offer Yard all the same.
        SetModalRunner([&](QDialog &d) {
            if (auto *f = qobject_cast<TDeptForm *>(&d)) listTable = f->List.ListTable;
            exec("insert into user1 (tag_name) values ('Yard')");
            return 0;
        });
        dlg.DeptButton->click();
        EXPECT_EQ(listTable, "User1");
        EXPECT_GE(dlg.DeptCombo->findText("Yard"), 0);
        struct TDoorLevelsStandIn final : IAccessWindows {
            int OpenDoorLevels(const QString &level) override
            {
                Door << level;
                return 1;
            }
            int OpenFloorLevels(const QString &level) override
            {
                Floor << level;
                return 1;
            }
            bool ShowReaderDetail(const QString &) override { return false; }
            QString ChooseModem() override { return {}; }
            void RetrieveNotice() override {}
            QStringList Door, Floor;
        } editors;
        PublishService<IAccessWindows>(&editors, "level editors stand-in");
        dlg.DoorButton->click();
        dlg.FloorButton->click();
        // Withdrawn before the local object goes out of scope, so that the published service does
        // not point to a destroyed one.
        WithdrawService<IAccessWindows>(&editors);
        // The door level editor opens on the level of the holder shown, Staff. For the floor just
        // the single call is checked.
        EXPECT_EQ(editors.Door, QStringList{"Staff"});
        EXPECT_EQ(editors.Floor.size(), 1);
    }
    if (!server()) return; // the extension fields' joined list names the SQL database's columns
    CardUserFieldsOn = 4;
    exec("insert into zw_ini (i_user, i_group, i_entry, i_value) values ('-', 'Cards', 'UserField1', 'Badge')");
    TSQL_CardHolderDlg dlg(db, cmds, sender);
    EXPECT_TRUE(dlg.UFEdit[0]->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.UFLabel[0]->text(), "Badge");
    EXPECT_FALSE(dlg.UFEdit[1]->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.GridModel->headerData(9, Qt::Horizontal).toString(), "Badge");
    dlg.UFEdit[0]->setText("B-7");
    Q_EMIT dlg.UFEdit[0]->textEdited("B-7");
    // An extension field lives in the database alone, so typing into it must not mark the holder
    // for sending. Update still stores it.
    EXPECT_FALSE(ControllerDataChanged);
    dlg.UpdateButton->click();
    EXPECT_EQ(value("select UF1 from cardsext where staff_number='S1'"), "B-7");
    EXPECT_EQ(dlg.UFEdit[0]->text(), "B-7");
}

TEST_P(SqlHolders, AnEmptyCardNumberOffersTheStaffNumberAndADoubleClickOnTheGridTogglesThePanel)
{
    TSQL_CardHolderDlg dlg(db, cmds, sender);
    dlg.AddButton->click();
    dlg.StaffEdit->setText("004711");
    // The window is not shown and so gets no keyboard focus. The focus event is made by hand and
    // sent to the card field.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(dlg.CardEdit, &in);
    EXPECT_EQ(dlg.CardEdit->text(), "004711");
    // The offered number is selected, so the operator can type over it at once. A card number
    // already there is left alone when the field gets the focus again.
    EXPECT_EQ(dlg.CardEdit->selectedText(), "004711");
    dlg.CardEdit->setText("000123");
    QApplication::sendEvent(dlg.CardEdit, &in);
    EXPECT_EQ(dlg.CardEdit->text(), "000123");
    dlg.CloseButton->click();

    EXPECT_TRUE(dlg.RecordPanel->isVisibleTo(&dlg));
    Q_EMIT dlg.Grid->doubleClicked(dlg.GridModel->index(0, 0));
    EXPECT_FALSE(dlg.RecordPanel->isVisibleTo(&dlg));
    Q_EMIT dlg.Grid->doubleClicked(dlg.GridModel->index(0, 0));
    EXPECT_TRUE(dlg.RecordPanel->isVisibleTo(&dlg));
}

namespace {

// A search by card number, staff number or the beginning of a name finds its holder through
// the table's indexes, far below the rows the list has read (past its largest batch), in any
// letter case and script, and a number that begins another is found as itself; the grid's
// row for the holder is the holder's place in the list, in staff number or name order.
TEST_P(SqlHolders, ASearchFindsItsHolderByEachKeyFarDownTheList)
{
    // One first batch, one largest batch and 300 more rows put the holders Z1, Z12 and Z2 beyond
    // what two reads could bring in staff number order.
    const int fillers = THolderRows::FirstBatch + THolderRows::LargestBatch + 300;
    QSqlDatabase h = db.Database1.Handle();
    h.transaction();
    for (int i = 0; i < fillers; ++i) holder(QString("F%1").arg(i, 5, 10, QChar('0')), QString("7%1").arg(i, 5, 10, QChar('0')), "Filler");
    holder("Z1", "123", QString::fromUtf8("Ωmega Σοφία"));
    holder("Z12", "1234", QString::fromUtf8("Жанна Иванова"));
    holder("Z2", "99", "mcDonald Ann");
    h.commit();
    struct Case {
        char kind;
        const char *text;
        const char *staff; // "" when nothing is found
    };
    // Numbers must match whole: 12 and Z find nothing, and 123 is not taken for 1234. Names match
    // from the beginning, so Ann finds S1 and not mcDonald Ann, and the first of the equal Fillers
    // wins. The percent sign is a plain character, not a wildcard.
    const Case cases[] = {
        {'C', "1234", "Z12"}, {'C', "123", "Z1"},   {'C', "12", ""},
        {'S', "Z12", "Z12"},  {'S', "Z1", "Z1"},    {'S', "Z", ""},
        {'N', "жан", "Z12"},  {'N', "ЖАННА И", "Z12"}, {'N', "ωMEGA", "Z1"},
        {'N', "MCDON", "Z2"}, {'N', "Filler", "F00000"}, {'N', "Жо", ""},
        {'N', "Ann", "S1"},   {'N', "Ann%", ""},
    };
    for (const char *order : {"staff_number", "name"}) {
        // A new editor for each order has read no rows from earlier searches, so the first search
        // starts far from its holder.
        ed.reset();
        ASSERT_TRUE(editor().TitleClick(order));
        for (const Case &c : cases) {
            const QString text = QString::fromUtf8(c.text);
            const bool found = editor().Search(QChar(c.kind), text);
            EXPECT_EQ(found, *c.staff != 0) << order << " " << c.kind << " " << c.text;
            if (!found || !*c.staff) continue;
            EXPECT_EQ(editor().CurrentStaff(), c.staff) << order << " " << c.text;
            // Its row is its place: the holders before it in the list's order.
            const QString before = QString(order) == "staff_number"
                                       ? QString("staff_number < :s")
                                       : QString("name < (select name from cards where staff_number = :s) or (name = (select name from "
                                                 "cards where staff_number = :s) and staff_number < :s)");
            TQuery q(db.Database1.DatabaseName);
            ASSERT_TRUE(db.RunSQL(q, "select count(*) from cards where " + before, {{"s", QString(c.staff)}}, true));
            // Rows count from 0, so the number of holders sorted before this one is its row. In
            // name order equal names are split by staff number, which the condition above repeats.
            EXPECT_EQ(editor().CurrentRow(), q.Fields(0).AsInteger()) << order << " " << c.text;
            EXPECT_EQ(editor().Cell(editor().CurrentRow(), "staff_number"), c.staff) << order << " " << c.text;
        }
    }
    // The far holder was read without the rows before it.
    ed.reset();
    ASSERT_TRUE(editor().Search('S', "Z2"));
    // The first batch is read on opening and is taken off here. If the search had walked down the
    // list, it would have read the fillers on its way to Z2.
    EXPECT_LT(editor().FetchedRows() - THolderRows::FirstBatch, fillers) << "rows read: " << editor().FetchedRows();
}

} // namespace
