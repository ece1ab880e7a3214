// The reader database window: the update on both database kinds (what is saved, what is
// regenerated and sent), the keypad lock retry count, and the window's capability rules,
// grid, Details and closing.

#include "CommandSenderStandIn.h"
#include "LinkRecorders.h"
#include "ReaderFixture.h"
#include "CarParkWindowRecorder.h"
#include "ReportWindowsRecorder.h"
#include "access/ZoneWindows.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "core/TypedServices.h"
#include "readers/ReaderDB.h"
#include "readers/forms/RdrDBForm.h"
#include "readers/forms/RdrTransDlg.h"

#include <QHeaderView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <utility>

namespace {
// Checks the reader table's update and the window built on it, with the timer rebuild, command
// sender and server link replaced by recorders. The update() helper opens the table afresh, moves
// to O'Brien, changes a copy of the panel and saves it, leaving the outcome in Sent, Codes,
// Progress and Rebuilds for the test to compare. Because each call reads the stored row again,
// successive updates in one test build on each other. The window tests drive TRdrDBForm directly
// through its fields and click methods. Cases that hold for local tables alone use a derived
// fixture.
class RdrDB : public ReaderKindTest {
protected:
    void SetUp() override
    {
        ReaderKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // Zone, reader and door names carry apostrophes, so a statement that pasted them in as
        // plain text would break.
        for (const char *z : {"Office", "Mon'Fri", "Night"}) zone(z);
        reader("O'Brien", "OV4800", 1, {{"d", "O'Brien's Door"}, {"lr", "Office"}, {"pz", "Office"}, {"sp3", "192168001010"}});
        reader("R2", "OV4500", 2);
        // Stands in for the timer rebuild. RebuildAnswer is read at the time of the call, so a
        // test can make it refuse after SetUp.
        SlotRoutines().GenerateTimer = [this](const QString &reader) {
            Rebuilds << "GenerateTimer(" + reader + ")";
            return RebuildAnswer;
        };
    }
    // The update of the first reader with some fields changed; the hooks record the rest.
    TRdrUpdate update(const std::function<void(TRdrPanel &)> &change)
    {
        TRdrDB data(db, server());
        EXPECT_TRUE(data.Open());
        EXPECT_TRUE(data.Locate("O'Brien"));
        // Every command must be aimed at this one reader: the same tag at both ends of the range
        // and neither the all nor the selected flag.
        commands.Send = [this](quint8 code, const TReaderTarget &t, const TSendCommandArgs &) {
            Sent << code;
            EXPECT_EQ(t.FromReader, "O'Brien");
            EXPECT_EQ(t.ToReader, "O'Brien");
            EXPECT_FALSE(t.AllReaders || t.SelectedOnly);
            return true;
        };
        data.Commands = &commands;
        data.Hooks.ShowProgress = [this](const QString &c, const QString &t) { Progress << c + "|" + t; };
        data.Hooks.SetProgress = [this](int p) { Progress << QString::number(p); };
        data.Hooks.HideProgress = [this] { Progress << "hide"; };
        // Starts from the stored values, so just the fields the test changes differ from the row.
        TRdrPanel edits = data.Panel();
        change(edits);
        const TRdrUpdate r = data.Update(edits, IniCfg.Options.KeylockRetry);
        // Whatever the outcome, the table must still stand on the reader that was updated.
        EXPECT_EQ(data.CurrentTag(), "O'Brien");
        // SentCodes is the update's own account and Sent is what reached the sender; the tests
        // compare both.
        Codes = data.SentCodes;
        return r;
    }
    QStringList services()
    {
        // Take hands over the calls recorded since the last Take, so each case sees its own alone.
        return link.Take();
    }
    TStationLinkRecorder link;
    TCommandSenderStandIn commands;
    QList<quint8> Sent, Codes;
    QStringList Progress, Rebuilds;
    bool RebuildAnswer = true;
};
} // namespace

TEST_P(RdrDB, UpdateSavesTheSettingsAndSendsOnlyChangedZonesOnTheSqlDatabase)
{
    struct Case {
        const char *name;
        std::function<void(TRdrPanel &)> change;
        QList<quint8> sent; // on the SQL database
    } cases[] = {
        {"pin offset", [](TRdrPanel &p) { p.PinOffset = "12"; }, {}},
        {"auto pin zone", [](TRdrPanel &p) { p.AutoPinTZ = "Mon'Fri"; }, {12, 7}},
        {"lock release zone", [](TRdrPanel &p) { p.AutoLRTZ = "Night"; }, {11, 7}},
        {"both zones", [](TRdrPanel &p) { p.AutoLRTZ = "Office"; p.AutoPinTZ = "Office"; p.AntiPBDelay = "5"; }, {11, 12, 7}},
    };
    // The cases depend on their order. Both zones start as Office, the second case moves the pin
    // zone to Mon'Fri and the third the lock release zone to Night, so the fourth, setting both
    // back to Office, changes two zones and sends 11, 12, 7. Run alone it would change none.
    for (const Case &c : cases) {
        Sent.clear();
        Progress.clear();
        Rebuilds.clear();
        EXPECT_EQ(update(c.change), TRdrUpdate::Saved) << c.name;
        const QList<quint8> expected = server() ? c.sent : QList<quint8>{};
        EXPECT_EQ(Sent, expected) << c.name;
        EXPECT_EQ(Codes, expected) << c.name;
        const QStringList calls = services();
        // The list for the SQL database also tells local tables whether a zone changed, since a
        // zone change is what makes it non-empty.
        const bool zoneChanged = !c.sent.isEmpty();
        // Both kinds rebuild the timer slots of a changed zone from the saved row.
        EXPECT_EQ(Rebuilds, zoneChanged ? QStringList{"GenerateTimer(O'Brien)"} : QStringList{})
            << c.name;
        if (server() && zoneChanged) {
            // One J1 and one J2 per update, whether two codes are sent or three.
            EXPECT_EQ(calls, (QStringList{"SendToServer(J1,XX)", "SendToServer(J2,XX)"})) << c.name;
            // The steps are the same for two and three codes, so they do not count commands.
            EXPECT_EQ(Progress, (QStringList{"Update Time Zones|Downloading updated time zones to controllers", "0", "33", "66",
                                             "100", "hide"}))
                << c.name;
        } else {
            // Local tables send nothing.
            EXPECT_TRUE(calls.isEmpty()) << c.name;
            EXPECT_TRUE(Progress.isEmpty()) << c.name;
        }
    }
    // The offset comes from the first case and must have survived the three later updates.
    EXPECT_EQ(column("O'Brien", "Pin_Offset").trimmed(), "12");
    EXPECT_EQ(column("O'Brien", "Auto_Pin_TZ").trimmed(), "Office");
    EXPECT_EQ(column("O'Brien", "Anti_PB_Delay").trimmed(), "5");
    EXPECT_EQ(column("O'Brien", "Description").trimmed(), "O'Brien's Door");
}

TEST_P(RdrDB, ARebuildThatFailsKeepsTheRowAndSendsNothing)
{
    RebuildAnswer = false;
    // The pin offset has nothing to do with the zones; it is changed too, to show that a refusal
    // holds back the whole update.
    EXPECT_EQ(update([](TRdrPanel &p) { p.AutoPinTZ = "Night"; p.PinOffset = "9"; }), TRdrUpdate::Refused);
    EXPECT_EQ(Rebuilds.size(), 1);
    EXPECT_TRUE(Sent.isEmpty());
    EXPECT_TRUE(Progress.isEmpty());
    EXPECT_TRUE(services().isEmpty());
    // The rebuild works from the saved row, so after its refusal the row must hold the old zone
    // again.
    EXPECT_EQ(column("O'Brien", "Auto_Pin_TZ").trimmed(), "Office");
    EXPECT_NE(column("O'Brien", "Pin_Offset").trimmed(), "9");
}

TEST_P(RdrDB, LockReleaseTimeIsKeptWhenLeftBlankOnTheSqlDatabase)
{
    ASSERT_TRUE(kind->exec("update rdrmain set Spare1='07' where tag_name=:t", {{"t", "O'Brien"}}));
    EXPECT_EQ(update([](TRdrPanel &p) { p.LockRelease = ""; }), TRdrUpdate::Saved);
    // A blank field means "keep" on the SQL database, where 07 stays, but is stored as blank on
    // local tables.
    EXPECT_EQ(column("O'Brien", "Spare1").trimmed(), server() ? "07" : "");
    EXPECT_EQ(update([](TRdrPanel &p) { p.LockRelease = "09"; }), TRdrUpdate::Saved);
    EXPECT_EQ(column("O'Brien", "Spare1").trimmed(), "09");
}

TEST_P(RdrDB, AFailedSaveSendsNothing)
{
    // Dropping one column makes the save fail while the table can still be opened and the other
    // columns read back below.
    ASSERT_TRUE(kind->exec("alter table rdrmain drop column anti_pb_delay"));
    // Failed means the save itself did not work; Refused, in the test above, means the timer
    // rebuild said no.
    EXPECT_EQ(update([](TRdrPanel &p) { p.AutoPinTZ = "Night"; }), TRdrUpdate::Failed);
    EXPECT_TRUE(Sent.isEmpty());
    EXPECT_TRUE(Progress.isEmpty());
    // Other link calls are allowed here; only messages to the server would be wrong.
    for (const QString &c : services()) EXPECT_FALSE(c.startsWith("SendToServer")) << c.toStdString();
    EXPECT_EQ(column("O'Brien", "Auto_Pin_TZ").trimmed(), "Office");
}

// Cases of the local tables only.
class RdrDBOnLocal : public RdrDB {};
// The derived fixture exists so that its tests can be given the local kind alone. The tests
// written for RdrDB do not run again under it.
INSTANTIATE_TEST_SUITE_P(Local, RdrDBOnLocal, ::testing::Values(DbKind::Local), KindName);

TEST_P(RdrDBOnLocal, KeypadLockRetryIsStoredBehindTheAddress)
{
    IniCfg.Options.KeylockRetry = true;
    EXPECT_EQ(update([](TRdrPanel &p) { p.Retry = "5"; }), TRdrUpdate::Saved);
    // Twelve address digits, five blanks, then the count in two digits, so "5" becomes "05". The
    // blanks hold the count in its place, which is why this comparison does not trim.
    EXPECT_EQ(column("O'Brien", "Spare3"), "192168001010     05");
    TRdrDB data(db, false);
    ASSERT_TRUE(data.Open());
    ASSERT_TRUE(data.Locate("O'Brien"));
    // Reading back drops the leading zero.
    EXPECT_EQ(data.Panel().Retry, "5");
    ASSERT_TRUE(data.Locate("R2"));
    // R2 was given no count, and the panel then offers 3.
    EXPECT_EQ(data.Panel().Retry, "3");
    // A count that is not a number saves nothing, not even the other settings.
    for (const char *bad : {"x5", "5.", "100"}) {
        // A letter in front, a stray point behind, and 100, which is a number but does not fit the
        // two digits kept for it.
        EXPECT_EQ(update([bad](TRdrPanel &p) { p.Retry = bad; p.PinOffset = "99"; }), TRdrUpdate::RetryNotNumber) << bad;
        EXPECT_EQ(column("O'Brien", "Pin_Offset").trimmed(), "") << bad;
        EXPECT_EQ(column("O'Brien", "Spare3"), "192168001010     05");
    }
    // A blank count leaves Spare3 alone.
    EXPECT_EQ(update([](TRdrPanel &p) { p.Retry = " "; }), TRdrUpdate::Saved);
    EXPECT_EQ(column("O'Brien", "Spare3"), "192168001010     05");
}

// Every caption of the settings panel ends before the field beside it, and every button shows
// its whole caption.
TEST_P(RdrDB, WindowCaptionsAreNotCutOrCovered)
{
    TRdrDBForm form(db);
    // Each label is paired with the field to its right.
    const std::pair<QLabel *, QWidget *> rows[] = {{form.PinOffsetLabel, form.PinOffsetEdit},
                                                   {form.AutoLRLabel, form.AutoLRCombo},
                                                   {form.AutoPinLabel, form.AutoPinCombo},
                                                   {form.AntiPBDelayLabel, form.AntiPBDelayEdit},
                                                   {form.ResetTimeLabel, form.ResetTimeEdit},
                                                   {form.LockReleaseLabel, form.LockReleaseEdit}};
    for (const auto &[label, field] : rows) {
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        // right() is the last pixel inside the label, so the two may touch but not overlap: a
        // label at 10 with width 90 ends at 99, and a field at 100 passes.
        EXPECT_LT(label->geometry().right(), field->x()) << label->text().toStdString();
    }
    for (QPushButton *b : {form.PinButton, form.LogButton, form.AlarmButton, form.FloorZoneButton, form.TimeZoneButton,
                           form.TimerButton, form.CarParkButton}) {
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        EXPECT_LE(b->geometry().right(), form.width()) << b->text().toStdString();
    }
    // Every grid title shows whole, and the address column shows the address dotted.
    for (int c = 0; c < form.Grid->columnCount(); ++c)
        EXPECT_GE(form.Grid->columnWidth(c), form.Grid->horizontalHeader()->sectionSizeHint(c))
            << form.Grid->horizontalHeaderItem(c)->text().toStdString();
    ASSERT_GT(form.Grid->rowCount(), 0);
    // Only O'Brien has an address, so one matching row is enough. The twelve stored digits show in
    // groups of three.
    bool dotted = false;
    for (int r = 0; r < form.Grid->rowCount(); ++r)
        dotted = dotted || form.Grid->item(r, 4)->text().startsWith("192.168.001.010");
    EXPECT_TRUE(dotted);
}

TEST_P(RdrDB, WindowAppliesTheCapabilityRulesOfTheCurrentRow)
{
    reader("L1", "OV5806B", 3);
    reader("P1", "PD4000", 4, {{"st", "DOWN"}});
    reader("X1", "ZZ9", 5);
    TRdrDBForm form(db);
    // The grid comes up in tag order, not in the order the readers were added.
    const QStringList order{"L1", "O'Brien", "P1", "R2", "X1"};
    ASSERT_EQ(form.Grid->rowCount(), 5);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(form.Grid->item(r, 0)->text(), order[r]);
    // Turns a tag into its row by the list above, which holds only because the loop before has
    // checked the grid against it.
    auto at = [&](const QString &tag) { form.SelectRow(int(order.indexOf(tag))); };
    at("O'Brien");
    EXPECT_EQ(form.TagLabel->text(), "O'Brien");
    EXPECT_EQ(form.DescriptionLabel->text(), "O'Brien's Door");
    EXPECT_EQ(form.AutoLRCombo->currentText(), "Office");
    if (server()) {
        EXPECT_EQ(form.CaptionPanel->text(), "Reader DB (5)");
        for (const QString &tag : order) {
            // On the SQL database the type does not limit the settings; only the car park button
            // still follows it.
            at(tag);
            EXPECT_TRUE(form.PinButton->isEnabled() && form.PinOffsetEdit->isEnabled() && form.ResetTimeEdit->isEnabled() &&
                        form.AntiPBDelayEdit->isEnabled() && form.AutoPinCombo->isEnabled())
                << tag.toStdString();
            // The form is never shown, so isVisible() would be false for everything; isVisibleTo()
            // tells whether the field would show along with the form.
            EXPECT_TRUE(form.LockReleaseEdit->isVisibleTo(&form));
            EXPECT_EQ(form.CarParkButton->isEnabled(), tag == "P1");
        }
        // P1 is DOWN, yet it is drawn like L1, as the SQL database marks no state by colour.
        EXPECT_EQ(form.Grid->item(2, 0)->background().color(), form.Grid->item(0, 0)->background().color());
        // What follows are the rules of the local tables.
        return;
    }
    // O'Brien is still the current row. An OV4800 has the pin window but no pin offset, and the
    // OV4500 of R2 below is the reverse.
    EXPECT_TRUE(form.PinButton->isEnabled());
    EXPECT_FALSE(form.PinOffsetEdit->isEnabled());
    EXPECT_TRUE(form.LockReleaseEdit->isVisibleTo(&form));
    at("R2");
    EXPECT_FALSE(form.PinButton->isEnabled());
    EXPECT_TRUE(form.PinOffsetEdit->isEnabled());
    EXPECT_FALSE(form.AntiPBDelayEdit->isEnabled());
    at("L1");
    EXPECT_FALSE(form.PinOffsetEdit->isEnabled());
    EXPECT_FALSE(form.ResetTimeEdit->isEnabled());
    EXPECT_TRUE(form.LockReleaseEdit->isVisibleTo(&form));
    // With the type ZZ9 all the settings stay open, while the car park button is disabled and the
    // lock release time hidden.
    at("X1");
    for (QWidget *w : std::initializer_list<QWidget *>{form.PinButton, form.PinOffsetEdit, form.AutoPinCombo, form.AutoLRCombo,
                                                        form.AntiPBDelayEdit, form.ResetTimeEdit})
        EXPECT_TRUE(w->isEnabled());
    EXPECT_FALSE(form.CarParkButton->isEnabled());
    EXPECT_FALSE(form.LockReleaseEdit->isVisibleTo(&form));
    at("P1");
    EXPECT_TRUE(form.CarParkButton->isEnabled());
    // A row whose state is not NORMAL is drawn red with local tables.
    EXPECT_EQ(form.Grid->item(2, 0)->background().color(), QColor(Qt::red));
    EXPECT_EQ(form.Grid->item(0, 0)->background().color(), QColor(0, 0, 0x80));
}

TEST_P(RdrDB, TitlesSortDetailsReportAndClose)
{
    // A9 has the highest point number and Z0 the lowest, so sorting by point and sorting by tag
    // give different orders.
    reader("A9", "OV4800", 9);
    reader("Z0", "OV4800", 0);
    // Polling goes on while the table is open, and after.
    ScanningOn = true;
    TRdrDBForm *form = OpenRdrDBForm(db, nullptr);
    EXPECT_TRUE(ScanningOn);
    form->TitleClick(2); // Logical Point #
    QStringList tags;
    for (int r = 0; r < form->Grid->rowCount(); ++r) tags << form->Grid->item(r, 0)->text();
    EXPECT_EQ(tags, (QStringList{"Z0", "O'Brien", "R2", "A9"}));
    form->TitleClick(1); // Description: the tag order on local tables
    // Filled again on both kinds, because the row of O'Brien is looked up in this list further
    // down.
    tags.clear();
    for (int r = 0; r < form->Grid->rowCount(); ++r) tags << form->Grid->item(r, 0)->text();
    if (!server()) {
        EXPECT_EQ(tags, (QStringList{"A9", "O'Brien", "R2", "Z0"}));
    }
    // Empties the list of missed services, so that the later check speaks for Details alone.
    TakeMissedServices();

    // Details opens the zone's own window, which the reader windows publish.
    struct TZoneDetailStandIn final : IZoneWindows {
        bool OpenZoneDetail(const QString &zone) override
        {
            Opened << zone;
            return false;
        }
        void OpenFloorZoneDetail(const QString &zone) override { Opened << "floor " + zone; }
        QString LocateZone(const QString &) override { return {}; }
        QStringList Opened;
    } zoneWindows;
    PublishService<IZoneWindows>(&zoneWindows, "zone windows stand-in");
    form->SelectRow(int(tags.indexOf("O'Brien")));
    form->DetailsClick(true);
    WithdrawService<IZoneWindows>(&zoneWindows);
    EXPECT_EQ(zoneWindows.Opened, QStringList{"Office"});
    EXPECT_TRUE(TakeMissedServices().isEmpty());
    EXPECT_TRUE(Shown.isEmpty());
    // A combo box that is not editable ignores setCurrentText() for a name missing from its list,
    // so the unknown zone could not be entered otherwise.
    form->AutoPinCombo->setEditable(true);
    form->AutoPinCombo->setCurrentText("Gone'Zone");
    // With false the zone is taken from the pin combo.
    form->DetailsClick(false);
    EXPECT_EQ(Shown, QStringList{"Time Zone Gone'Zone Not Found in DB!"});

    // The mask editor opens modally on the current reader.
    SetModalRunner([](QDialog &d) {
        // Runs in place of the modal loop and acts as the operator: it ticks the first box, saves,
        // and returns 1 as an accepted dialog does.
        auto *dlg = qobject_cast<TRdrTransDlg *>(&d);
        EXPECT_NE(dlg, nullptr);
        if (dlg) {
            EXPECT_EQ(dlg->windowTitle(), "Logged Transactions - [O'Brien]");
            dlg->Boxes[0]->setChecked(true);
            dlg->UpdateButtonClick();
        }
        return 1;
    });
    form->LogButtonClick();
    // Each box is one character of Log_Trans: the first is ticked and the next three are not.
    EXPECT_TRUE(column("O'Brien", "Log_Trans").startsWith("1000"));
    EXPECT_EQ(form->TagLabel->text(), "O'Brien");

    {
        TReportWindowsRecorder reports;
        form->ReportButtonClick();
        const QStringList asked = reports.Take();
        // Stops the test here if the list is empty, since the next line reads its first entry.
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked[0].startsWith("OpenReaderReportType(")) << asked[0].toStdString();
    }
    {
        TCarParkWindowRecorder carPark;
        form->CarParkButtonClick();
        EXPECT_EQ(carPark.Take(), QStringList{"OpenCarParkForm(O'Brien)"});
    }

    // The close lets the line's device exchanges go on: the engine clears its wire's abort flag.
    TOVRACommDrv wire;
    TCommEngine engine{wire};
    // Set beforehand, so that finding it clear after the close proves the engine was reached.
    wire.SetAbortFlag(true);
    form->Engine = &engine;
    form->CloseButtonClick();
    // The checks after the close look at the scanning flag and the wire and no longer touch the
    // form.
    EXPECT_TRUE(ScanningOn);
    EXPECT_FALSE(wire.AbortFlag);
}

TEST_P(RdrDBOnLocal, WindowUpdateRefusesARetryThatIsNotANumber)
{
    // Set before the form is made, which then shows the retry field.
    IniCfg.Options.KeylockRetry = true;
    TRdrDBForm form(db);
    form.SelectRow(0);
    ASSERT_EQ(form.TagLabel->text(), "O'Brien");
    EXPECT_TRUE(form.RetryEdit->isVisibleTo(&form));
    EXPECT_EQ(form.RetryEdit->text(), "3");
    EXPECT_FALSE(form.UpdateButton->isEnabled());
    form.RetryEdit->setText("7");
    // setText() does not emit textEdited, so the signal is raised by hand; without it the form
    // would not enter editing.
    form.RetryEdit->textEdited("7"); // a key press starts the edit
    EXPECT_TRUE(form.Editing());
    EXPECT_TRUE(form.UpdateButton->isEnabled());
    EXPECT_FALSE(form.ReportButton->isEnabled());
    // While editing, the same button cancels instead of closing.
    EXPECT_EQ(form.CloseButton->text(), "Canc&el");
    form.UpdateButtonClick();
    EXPECT_FALSE(form.Editing());
    EXPECT_EQ(form.CloseButton->text(), "Clos&e");
    EXPECT_EQ(column("O'Brien", "Spare3"), "192168001010     07");
    EXPECT_EQ(form.RetryEdit->text(), "7");
    form.RetryEdit->setText("seven");
    form.PinOffsetEdit->setText("3");
    // The word makes the whole update fail, so neither the count nor the new pin offset reaches
    // the row.
    form.UpdateButtonClick();
    EXPECT_EQ(column("O'Brien", "Spare3"), "192168001010     07");
    EXPECT_EQ(column("O'Brien", "Pin_Offset").trimmed(), "");
    // Cancel while editing shows the stored row again and keeps the window.
    form.PinOffsetEdit->setText("9");
    form.PinOffsetEdit->textEdited("9");
    form.CloseButtonClick();
    // The 9 typed just now and the 3 refused before are both gone, since the stored offset is
    // still blank.
    EXPECT_EQ(form.PinOffsetEdit->text(), "");
    EXPECT_EQ(form.RetryEdit->text(), "7");
    EXPECT_FALSE(form.Editing());
}

INSTANTIATE_TEST_SUITE_P(Kinds, RdrDB, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
