// The level and floor-zone windows over their services: built-in levels and zones locked,
// the server's Add writing at once, the local Add waiting for Save.

#include "LevelFixture.h"

#include "access/CardSteps.h"
#include "access/forms/FloorZoneForms.h"
#include "access/forms/LevelForms.h"
#include "comm/poll/LineJobs.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Runs each case on the local and on the server database, starting from one reader, one time zone
// and one level of its own that the built-in ones can be compared with.
class LevelForms : public LevelKindTest {
protected:
    void SetUp() override
    {
        LevelKindTest::SetUp();
        // A fatal failure or a skip in the base only leaves the base's SetUp, so it has to be
        // asked for here before the tables are touched.
        if (HasFatalFailure() || IsSkipped()) return;
        reader("R1");
        tzone("Office");
        exec("insert into accmain (tag_name) values ('L1')");
    }
};

TEST_P(LevelForms, BuiltInLevelsLockTheEditorAndAddFollowsTheKind)
{
    TAcclvlForm form(db);
    form.MoveTo("Acc All");
    for (QWidget *w : std::initializer_list<QWidget *>{form.DeleteButton, form.AddButton, form.RemoveButton, form.ReaderCombo, form.ZoneCombo})
        EXPECT_FALSE(w->isEnabled());
    form.MoveTo("L1");
    EXPECT_EQ(form.NameEdit->text(), "L1");
    for (QWidget *w : std::initializer_list<QWidget *>{form.DeleteButton, form.AddButton, form.RemoveButton}) EXPECT_TRUE(w->isEnabled());
    // On the server there is nothing left to save after Add, so the Save button is hidden there.
    EXPECT_EQ(form.SaveButton->isHidden(), server());

    form.ReaderCombo->setCurrentText("R1");
    form.ZoneCombo->setCurrentText("Office");
    form.DetailNewButtonClick();
    if (!server()) {
        // The new row waits for Save.
        EXPECT_TRUE(form.DetailEditing());
        EXPECT_FALSE(form.CloseButton->isEnabled());
        // The row is so far only in the window, which cannot be closed until it is saved.
        EXPECT_EQ(count("select * from acclvl"), 0);
        form.DetailSaveButtonClick();
        EXPECT_FALSE(form.DetailEditing());
    }
    // From here both kinds must agree: one row in the table, one in the grid, and R1 noted as a
    // reader still to be sent.
    EXPECT_EQ(count("select * from acclvl where acc_tag='L1' and reader_tag='R1'"), 1);
    EXPECT_EQ(form.Grid->rowCount(), 1);
    EXPECT_EQ(form.Levels().PendingReaders, QStringList({"R1"}));
}

TEST_P(LevelForms, TheFloorZoneEditorLocksBuiltInZonesButAlwaysSavesANewOne)
{
    TFlrZoneForm form(db);
    form.MoveTo("Free Acc");
    EXPECT_FALSE(form.DelButton->isEnabled());
    EXPECT_FALSE(form.UpdateButton->isEnabled());
    EXPECT_FALSE(form.NameEdit->isEnabled());
    EXPECT_FALSE(form.RangeEdits[0]->isEnabled());
    // Add is pressed while a locked zone is current, so the locks must be lifted for the new
    // record and not carried over.
    form.AddButtonClick();
    EXPECT_TRUE(form.Inserting());
    EXPECT_TRUE(form.UpdateButton->isEnabled());
    EXPECT_TRUE(form.NameEdit->isEnabled());
    EXPECT_EQ(form.CloseButton->text(), "Canc&el");
    form.NameEdit->setText("Lobby");
    form.RangeEdits[1]->setText("12");
    form.UpdateButtonClick();
    EXPECT_FALSE(form.Inserting());
    // The two columns are read joined: the new zone got number 03, and the 12 typed into the
    // second range box was stored as To1.
    EXPECT_EQ(column("select FzNo || To1 from flrzone where tag_name='Lobby'"), QStringList({"0312"}));
    EXPECT_TRUE(form.DelButton->isEnabled());
}

// Also covers the case further down, outside the namespace, since the test library pairs cases
// with values only when the run starts.
INSTANTIATE_TEST_SUITE_P(Kinds, LevelForms, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace

// The window closed a second time while its sends still wait for the line: what grants access
// is withdrawn with the window, what takes it away goes all the same in its turn.
TEST_P(LevelForms, ASecondCloseWhileTheSendsWaitStillSendsWhatTookAccessAway)
{
    // The level needs a card holder, otherwise a change to it would give no card to send.
    exec("insert into cards (staff_number, card_number, name, access_level) values ('S1', '000011', 'Ann', 'L1')");
    QStringList cards;
    // Stands in for the sending of a card and notes what would have been sent, in order.
    CardSteps().DeleteSendOneCard = [&](bool install, const QString &card, const QString &reader, TCommandReport) {
        cards << QString(install ? "install " : "remove ") + card + " " + reader;
        return true;
    };
    // The line stays taken until the window is gone.
    bool lineTaken = true;
    // The line and the controllers are declared before the window and so outlive it, which the
    // queued jobs need once the window is gone.
    TLineJobs line;
    line.LineFree = [&] { return !lineTaken; };
    // R1 and R2 answer at units 3 and 4 through the station's command layer.
    TSimulatedControllers controllers(db);
    ASSERT_NO_FATAL_FAILURE(openLine(controllers));
    reader("R2");
    onLine(controllers, "R1", 3);
    onLine(controllers, "R2", 4);
    auto form = std::make_unique<TAcclvlForm>(db);
    form->Line = &line;
    form->SetCommands(&controllers.Commands);
    IniCfg.Cards.AccLvlUpdateCard = true;
    TAccessLevels &levels = form->Levels();
    // The pending changes are set by hand: L1 has lost R1 and gained R2, one of each sort.
    levels.PendingReaders = {"R1", "R2"};
    levels.PendingCardChanges = {TAccessLevels::CardChangeEntry("L1", "R1", TAccessLevels::CardChange::Lost),
                                 TAccessLevels::CardChangeEntry("L1", "R2", TAccessLevels::CardChange::Added)};
    form->show();
    Answers = {0}; // send
    form->CloseButtonClick();
    // The line is taken, so the first close can only queue its send. The window still exists, and
    // the second close queues another behind it.
    ASSERT_EQ(line.Waiting(), 1);
    form->close();
    ASSERT_EQ(line.Waiting(), 2);
    // The window is destroyed before any job has run, so what is left in the queue must do its
    // work without it.
    form.reset();
    lineTaken = false;
    line.Kick();
    // Both conditions are needed, because a job that has been started no longer counts as waiting
    // but may not be finished.
    ASSERT_TRUE(PumpUntil([&] { return line.Waiting() == 0 && !line.Running(); }));
    // Only unit 3, where access was lost, hears anything. The commands and the card for R2 would
    // have granted access and are dropped.
    EXPECT_EQ(controllers.Received(3), (QList<QByteArray>{"ST", "AT"}));
    EXPECT_TRUE(controllers.Received(4).isEmpty());
    EXPECT_EQ(cards, QStringList{"remove 000011 R1"});
    // The hook refers to the local list and must not be called once that is gone. The setting
    // below is global and would reach later tests.
    CardSteps().DeleteSendOneCard = nullptr;
    IniCfg.Cards.AccLvlUpdateCard = false;
}
