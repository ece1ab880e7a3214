// The reader command dialogs, the reader operation window, the point windows and the point
// pop-ups, run offscreen with the message boxes answered in place of a person.

#include "../CommandFixture.h"
#include "CarParkWindowRecorder.h"
#include "comm/trans/IORunList.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "readers/CardCommWindow.h"
#include "readers/forms/PointDBForm.h"
#include "readers/forms/PointPopUpDlg.h"
#include "readers/forms/RdrControlForm.h"
#include "readers/forms/RdrSendParaForm.h"
#include "readers/forms/ReaderMenuForms.h"
#include "readers/forms/ReaderTargetBox.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QHeaderView>
#include <QTableWidget>

namespace {

// Runs the reader command dialogs, the operation window and the sensor and output windows
// offscreen, on both database kinds. The fixture lays three readers of different models and two
// time zones, because some dialogs change their choices with the model. Most tests set the target,
// press the buttons and compare the commands in Sent and the messages in Shown; others read the
// tables or reopen a dialog to see what was stored. Several pass in services or lists that live on
// the test's own stack, so those must outlast their use.
class ReaderDialogs : public ReaderCommandTest {
protected:
    void SetUp() override
    {
        ReaderCommandTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        reader("R1", "OV5500", 1);
        reader("R2", "PD4000", 2);
        reader("F1", "YBF18", 3);
        zone("Z1");
        zone("Z2");
    }
    void TearDown() override
    {
        // The fingerprint switch is a global that one test turns on, so it is put back here for
        // the others.
        IniCfg.ZKFP.Enable = false;
        ReaderCommandTest::TearDown();
    }
};

} // namespace

TEST_P(ReaderDialogs, ParametersForOneFixedReaderAndTheFingerprintRule)
{
    TRdrSendParaForm form(db);
    form.Tag = 1;
    form.Target->SetReader("R1");
    form.Commands = commands();
    form.show();
    EXPECT_FALSE(form.Target->AllBox->isVisibleTo(&form));
    EXPECT_TRUE(form.Target->ReaderLabel->isVisibleTo(&form));
    form.Boxes[0]->setChecked(true);
    form.Boxes[3]->setChecked(true);
    form.SendButtonClick();
    // The box index is not the command code: box 0 sends 5 and box 3 sends 7, in the order of the
    // boxes.
    EXPECT_EQ(Sent, (QStringList{"5>R1", "7>R1"}));
    EXPECT_EQ(form.LastResult, TRdrSendPara::Succeeded);

    IniCfg.ZKFP.Enable = true;
    TRdrSendParaForm fp(db);
    fp.Tag = 2;
    fp.Target->SetReader("F1");
    fp.show();
    QList<int> offered;
    for (int i = 0; i < ParamGroupCount; ++i)
        if (fp.Boxes[i]->isVisibleTo(&fp)) offered << i;
    // With the fingerprint switch on, F1 alone leaves only groups 0 and 4 to choose. Aiming at all
    // readers brings back twelve groups and Select All, because the rule belongs to the single
    // reader.
    EXPECT_EQ(offered, (QList<int>{0, 4}));
    EXPECT_FALSE(fp.SelectAllButton->isVisibleTo(&fp));
    fp.Target->AllBox->click();
    offered.clear();
    for (int i = 0; i < ParamGroupCount; ++i)
        if (fp.Boxes[i]->isVisibleTo(&fp)) offered << i;
    EXPECT_EQ(offered.size(), 12);
    EXPECT_TRUE(fp.SelectAllButton->isVisibleTo(&fp));
}

TEST_P(ReaderDialogs, TargetBoxesExcludeEachOther)
{
    TRdrPopenForm form(db);
    form.Target->ApplyMode(2);
    form.Target->AllBox->click();
    form.Target->SelectiveBox->click();
    EXPECT_FALSE(form.Target->AllBox->isChecked());
    // The reader combo goes out of sight as well, since the selected readers now replace the one
    // it names.
    EXPECT_FALSE(form.Target->ReaderCombo->isVisibleTo(&form));
    const TTargetChoice c = form.Target->Choice();
    EXPECT_TRUE(c.SelectedOnly);
    EXPECT_FALSE(c.AllReaders);
}

TEST_P(ReaderDialogs, ControlSignalClosingStoresTheChoices)
{
    TRdrControlForm form(db);
    form.Tag = 1;
    form.Target->SetReader("R1");
    form.show();
    // A reader with nothing stored yet opens with default settings.
    EXPECT_EQ(form.Settings(), TDoorSettings{});
    form.LockRelease->button(0)->setChecked(true);
    form.AntiPB->button(3)->setChecked(true);
    form.CloseButton->click();
    // Closing is what saves. Button 0 of LockRelease becomes the first true, and button 3 of
    // AntiPB becomes the last value, 3; no command goes to the reader.
    EXPECT_EQ(TRdrControl(db).Load("R1"), (TDoorSettings{true, false, false, 3}));
    EXPECT_TRUE(Sent.isEmpty());
    // The next opening shows what is stored.
    TRdrControlForm again(db);
    again.Tag = 1;
    again.Target->SetReader("R1");
    again.show();
    EXPECT_EQ(again.Settings(), (TDoorSettings{true, false, false, 3}));
}

TEST_P(ReaderDialogs, EraseOffersNoAllReadersAndMaySendNothing)
{
    TRdrEraseForm form(db);
    form.Target->ApplyMode(2);
    form.Target->SetReader("R1");
    form.Commands = commands();
    // Mode 2 offers the All box in the other dialogs, but this one keeps it hidden even then.
    EXPECT_FALSE(form.Target->AllBox->isVisibleTo(&form));
    EXPECT_FALSE(form.CardHolderBox->isVisibleTo(&form));
    form.TransactionsBox->setChecked(false);
    form.SendButtonClick();
    EXPECT_TRUE(Sent.isEmpty());
    // With nothing ticked no command fails, so the dialog still reports success although it sent
    // nothing.
    EXPECT_EQ(Shown, QStringList{"Success !"});
}

// The window leaves polling as it found it, on or off, while it is open and after.
TEST_P(ReaderDialogs, OperationWindowOffersTheCarParkAndLeavesPollingAsItWas)
{
    // Both starting states are tried, because a window that simply switched polling on at close
    // would pass with true alone.
    for (const bool polling : {false, true}) {
        ScanningOn = polling;
        TReaderDialogHooks hooks;
        TRdrOprForm *form = OpenRdrOprForm(db, "R1", hooks);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(ScanningOn, polling);
        form->close();
        EXPECT_EQ(ScanningOn, polling);
    }
    ScanningOn = true;
    TReaderDialogHooks hooks;
    hooks.Commands = commands();
    // The window's close lets the line's device exchanges go on, through the line's engine.
    TOVRACommDrv wire;
    TCommEngine engine{wire};
    // The flag is raised by hand so that its fall, checked after the click, can be traced to the
    // window closing.
    wire.SetAbortFlag(true);
    hooks.Engine = &engine;
    TRdrOprForm *form = OpenRdrOprForm(db, "R2", hooks);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(ScanningOn);
    // The button's caption and action follow the reader: R2, a PD4000, gets the car park, while R1
    // gets the pulse that sends command 13.
    EXPECT_EQ(form->PulseButton->text(), "Car Par&k");
    TCarParkWindowRecorder carPark;
    form->PulseButton->click();
    EXPECT_EQ(carPark.Take(), QStringList{"OpenCarParkForm(R2)"});
    EXPECT_TRUE(Sent.isEmpty());
    EXPECT_TRUE(ScanningOn);
    EXPECT_FALSE(wire.AbortFlag);

    TRdrOprForm *pulse = OpenRdrOprForm(db, "R1", hooks);
    EXPECT_EQ(pulse->PulseButton->text(), "Pulse &Open");
    pulse->PulseButton->click();
    EXPECT_EQ(Sent, QStringList{"13>R1"});
    // The card holder control dialog, which its installer publishes, on this reader.
    struct TCardCommStandIn final : ICardCommWindow {
        void OpenCardCommForm(const QString &reader, int mode) override { Opened << reader + ":" + QString::number(mode); }
        QStringList Opened;
    } cardComm;
    PublishService<ICardCommWindow>(&cardComm, "card holder control stand-in");
    TRdrOprForm *card = OpenRdrOprForm(db, "R1", hooks);
    card->CardDBButton->click();
    WithdrawService<ICardCommWindow>(&cardComm);
    EXPECT_EQ(cardComm.Opened, QStringList{"R1:1"});
}

TEST_P(ReaderDialogs, SensorWindowEditsTheZoneOrCancelsTheChoice)
{
    // R9 is not among the readers laid by the fixture, which is what brings up the message after
    // the update.
    ASSERT_TRUE(kind->exec("insert into input (Tag_Name, AttachDevice, Arming_TZ, State) values ('S1', 'R9', 'Z1', 'NORMAL')"));
    auto *form = new TSenDBForm(db);
    EXPECT_EQ(form->TagLabel->text(), "S1");
    // The grid shows the fields' captions, not their names.
    EXPECT_EQ(form->Grid->horizontalHeaderItem(0)->text(), "Sensor Name");
    EXPECT_EQ(form->Grid->horizontalHeaderItem(2)->text(), "Logical Point #");
    // Every column shows its whole title.
    for (int c = 0; c < form->Grid->columnCount(); ++c)
        EXPECT_GE(form->Grid->columnWidth(c), form->Grid->horizontalHeader()->sectionSizeHint(c))
            << form->Grid->horizontalHeaderItem(c)->text().toStdString();
    form->ZoneChosen("Z2");
    EXPECT_TRUE(form->Editing());
    EXPECT_EQ(form->CloseButton->text(), "Canc&el");
    // The same button has two meanings: during an edit it restores the stored zone Z1 and leaves
    // the window open, otherwise it closes.
    form->CloseButtonClick();
    EXPECT_FALSE(form->Editing());
    EXPECT_EQ(form->ZoneCombo->currentText(), "Z1");
    form->ZoneChosen("Z2");
    form->UpdateButtonClick();
    EXPECT_EQ(Shown, QStringList{"Attached Reader [R9] not found."});
    // The message about the reader does not undo the change: the new zone is kept in the data and
    // shown in the grid.
    EXPECT_EQ(form->Data().Value(0, "Arming_TZ"), "Z2");
    // The column is looked up by field name, because the headers carry captions and the position
    // may change.
    EXPECT_EQ(form->Grid->item(0, PointGridFields(TPointKind::Sensor).indexOf("Arming_TZ"))->text(), "Z2");
    EXPECT_EQ(form->CloseButton->text(), "Clos&e");
    form->close();
}

TEST_P(ReaderDialogs, SensorPopUpChoicesFollowTheOperationMode)
{
    // With nothing to control the window closes as soon as it is up.
    TInputPopUpDlg none(db);
    none.show();
    // The check for an empty table runs from the event loop after the window is up, so the events
    // have to be processed before looking at the result.
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown, QStringList{"No Sensor Defined"});
    EXPECT_FALSE(none.isVisible());
    EXPECT_EQ(none.result(), QDialog::Rejected);

    ASSERT_TRUE(kind->exec("insert into input (Tag_Name, AttachDevice, Operation_Mode, State) values ('S1', 'R1', 'Status', 'NORMAL')"));
    // S2 differs from S1 in its operation mode: a Status sensor alone has two choices, while
    // aiming at all sensors offers five.
    ASSERT_TRUE(kind->exec("insert into input (Tag_Name, AttachDevice, Operation_Mode, State) values ('S2', 'R1', 'Alarm', 'NORMAL')"));
    TInputPopUpDlg dlg(db);
    dlg.Commands = layer();
    dlg.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.CurrentTag(), "S1");
    EXPECT_TRUE(dlg.StatusChoices());
    EXPECT_EQ(dlg.Control->buttons().size(), 2);
    dlg.Control->button(1)->setChecked(true); // EXCLUDE
    dlg.AllButton->click();
    EXPECT_EQ(dlg.Control->buttons().size(), 5);
    // The buttons are rebuilt for the larger set, yet the ticked EXCLUDE has to stay EXCLUDE and
    // not fall back to another choice.
    EXPECT_EQ(dlg.Control->checkedId(), int(SensorExclude));
    dlg.IndividualButton->click();
    EXPECT_EQ(dlg.Control->buttons().size(), 2);
    dlg.AllButton->click();
    dlg.Control->button(SensorExclude)->setChecked(true);
    dlg.SendButtonClick();
    // Sending to all gives one command 36 for each sensor, not a single common one.
    EXPECT_EQ(Sent, (QStringList{"36>S1", "36>S2"}));
}

TEST_P(ReaderDialogs, OutputPopUpKeepsTheTablesStateInStepWithTheList)
{
    ASSERT_TRUE(kind->exec("insert into output (Tag_Name, AttachDevice, State) values ('O1', 'R1', 'OFF')"));
    TIORunList list;
    IOOutputRec rec;
    rec.Name = "O1";
    // The list says on while the table says OFF, so the checks show which one wins: the window
    // shows ON and the table is rewritten to match.
    rec.PhysicalState = IOOutputOn;
    list.AddOutput(rec);
    IORunList = &list;
    TOutputPopUpDlg dlg(db);
    dlg.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.StatusLabel->text(), "ON");
    EXPECT_EQ(dlg.Control->checkedId(), int(OutputOn));
    TQuery q(db.Database1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, "select state from output where tag_name='O1'", true));
    EXPECT_EQ(q.FieldByName("state").AsString().trimmed(), "ON");
    // The global points at a local list, so it is cleared before that list is destroyed.
    IORunList = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReaderDialogs, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
