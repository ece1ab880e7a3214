// The two windows as views: the door table editor edits and saves one row, the download
// window shows the lists and refuses a bad user ID, and its maintenance panel drives a
// simulated unit by hand, each command one link period of the unit.

#include "EnrolFixture.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "devices/enrol/EnrolInstall.h"
#include "devices/enrol/forms/EnrolConfigForm.h"
#include "devices/enrol/forms/EnrolForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <gtest/gtest.h>

using EnrolForms = EnrolKindTest;

namespace {
// A window's driver on the fixture's engine line: its port, the line's hand-over and the
// boxes of the fixture's units; each of its waits steps the units' timers as the driver's
// tick does (counted in steps when given).
void onFixtureLine(TEnrolUnits &du, const TEnrolUnits &fixture, int *steps = nullptr)
{
    du.PortNo = 5;
    du.Baud = 9600;
    du.EnginePort = fixture.EnginePort;
    du.Engine = fixture.Engine;
    du.Hooks.Inform = fixture.Hooks.Inform;
    du.Hooks.Ask = fixture.Hooks.Ask;
    du.Hooks.Sleep = [&du, steps](int ms) {
        if (steps) ++*steps;
        PumpUntil([&du] { return !du.Ring.Empty(); }, 10);
        du.Advance(ms);
    };
}
} // namespace

TEST_P(EnrolForms, TheDoorEditorEditsAndSavesOneRow)
{
    for (const char *tag : {"R1", "R2"})
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point) values (:t, 'OV5500', '1')"),
                               {{QStringLiteral("t"), QLatin1String(tag)}}));
    TEnrolConfigForm form(db);
    form.show();
    ASSERT_EQ(form.Grid->rowCount(), 2);
    EXPECT_EQ(form.Grid->item(1, 0)->text(), QStringLiteral("R2"));
    form.Grid->selectRow(1);
    form.EditBtn->click();
    EXPECT_TRUE(form.Editing());
    EXPECT_EQ(form.EditBtn->text(), QStringLiteral("Save"));
    EXPECT_FALSE(form.Grid->isEnabled());
    EXPECT_EQ(form.TagEdit->text(), QStringLiteral("R2"));
    form.InMasterBox->setChecked(true);
    form.OutRdrBox->setChecked(true);
    form.OutUnitBox->setCurrentText(QStringLiteral("02"));
    form.InIPEdit->setText(QStringLiteral("10.1.1.5"));
    form.EditBtn->click();
    EXPECT_FALSE(form.Editing());
    EXPECT_EQ(form.EditBtn->text(), QStringLiteral("Edit"));
    EXPECT_EQ(form.Grid->item(1, 3)->text(), QStringLiteral("Y"));
    EXPECT_EQ(form.Grid->item(1, 5)->text(), QStringLiteral("02"));
    EXPECT_EQ(form.Grid->item(1, 6)->text(), QStringLiteral("10.1.1.5"));
    // Cancel leaves the row as it was.
    form.Grid->selectRow(0);
    form.EditBtn->click();
    form.InRdrBox->setChecked(true);
    form.CloseBtn->click();
    EXPECT_FALSE(form.Editing());
    EXPECT_EQ(form.Grid->item(0, 1)->text(), QStringLiteral("N"));
    EXPECT_TRUE(form.isVisible());
    form.CloseBtn->click();
    EXPECT_FALSE(form.isVisible());
}

TEST_P(EnrolForms, TheDownloadWindowShowsTheListsAndRefusesABadUserId)
{
    const QString role = StationRole;
    const bool net = NetEdition;
    // As a client station the window takes no line.
    NetEdition = true;
    StationRole = QStringLiteral("C");
    addDoor(QStringLiteral("M1"), QStringLiteral("01"), QStringLiteral("Y"), QStringLiteral("N"), QString());
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into QJList (E_Card, E_Data) values ('000123', 'T'), ('000777', 'S')")));
    TEnrolDriver driver(db, folder.path());
    driver.Units.Hooks = units->Hooks;
    driver.Units.Hooks.MemoLine = [&driver](const QString &t) { Q_EMIT driver.MemoLine(t); };
    // The station's command queue takes the client's jobs.
    QObject owner;
    TCommStation comm(db, nullptr, &owner);
    TUserCommands commands(comm.Engine(), &db);
    commands.Hooks.Queue_PutCommand = [](const QByteArray &) { return true; };
    driver.Units.Commands = &commands;
    {
        TEnrolForm form(driver);
        form.show();
        EXPECT_EQ(form.MasterLabel->text(), QStringLiteral("M1"));
        EXPECT_EQ(form.TempList_LB->count(), 1);
        EXPECT_EQ(form.TempTotal_Pnl->text(), QStringLiteral("1"));
        EXPECT_EQ(form.SCardTotal_Pnl->text(), QStringLiteral("1"));
        form.UserIdEdit->setText(QStringLiteral("1000000"));
        form.DownOneBtn->click();
        EXPECT_EQ(Shown.last(), QStringLiteral("Invalid User ID."));
        form.UserIdEdit->setText(QStringLiteral("55"));
        form.DownOneBtn->click();
        EXPECT_EQ(form.UserIdEdit->text(), QStringLiteral("000055"));
        form.close();
    }
    EXPECT_EQ(driver.UserId, QStringLiteral("000055"));
    EXPECT_FALSE(driver.Units.SerialOpen());
    NetEdition = net;
    StationRole = role;
}

TEST_P(EnrolForms, TheMaintenancePanelFollowsTheChosenModeAndEachCommandIsALinkPeriodOfTheChosenUnit)
{
    TEnrolSim sim;
    sim.AddUnit(1);
    TEnrolSimUnit &u3 = sim.AddUnit(3);
    u3.Templates = {{99, tmpl(200, '\x55')}};
    TSimPty pty(&sim);
    ASSERT_NO_FATAL_FAILURE(openEngineOn(pty));
    addDoor(QStringLiteral("M1"), QStringLiteral("01"), QStringLiteral("Y"), QStringLiteral("N"), QString());
    TEnrolDriver driver(db, folder.path());
    TEnrolUnits &du = driver.Units;
    onFixtureLine(du, *units);
    const auto until = [&du](const std::function<bool()> &done) {
        for (int i = 0; i < 200 && !done(); ++i) du.Hooks.Sleep(50);
        return done();
    };
    ASSERT_TRUE(du.WriteTemplate(QStringLiteral("000042"), 0, tmpl(300, '\x42')));
    TEnrolForm form(driver);
    // Only the commands of the mode chosen are open to the operator.
    const auto expectScreen = [&form](char mode) {
        const QList<QWidget *> module{form.FPDownBtn, form.FPRemoveBtn, form.FPDownAllBtn, form.FPRemoveAllBtn, form.UserIdEdit};
        const QList<QWidget *> unit{form.QJResetBtn, form.QJ11Btn,  form.QJ1NBtn,     form.QJUploadAllBtn, form.QJRemoveAllBtn,
                                    form.SCAddBtn,   form.SCRemoveBtn, form.SCDownAllBtn, form.SpecialCardEdit};
        for (QWidget *w : module) EXPECT_EQ(w->isEnabled(), mode == 'F') << mode << " " << w->metaObject()->className();
        for (QWidget *w : unit) EXPECT_EQ(w->isEnabled(), mode == 'I') << mode << " " << w->metaObject()->className();
    };
    form.show();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.MaintPanel->isVisible());
    EXPECT_EQ(form.ComboBox1->count(), 99);
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("01"));
    ASSERT_TRUE(until([&] { return !form.QJResetBtn->isEnabled(); }));
    expectScreen('F');
    // The line stays the engine's while the window is open: only a command takes it, for
    // its own link period, and gives it back with the unit at its door again.
    const auto lineBack = [&] {
        EXPECT_FALSE(du.SerialOpen());
        EXPECT_FALSE(du.LineHeld);
        EXPECT_TRUE(drv.Connected());
        EXPECT_EQ(u3.Mode, 'C');
        EXPECT_EQ(sim.Unit(1)->Mode, 'C');
    };
    lineBack();
    EXPECT_TRUE(sim.Unit(1)->Letters.isEmpty());

    // Unit 03 and the enrolment-unit mode chosen: nothing goes on the line for the choice.
    form.ComboBox1->setCurrentText(QStringLiteral("03"));
    EXPECT_EQ(du.Unit, QStringLiteral("03"));
    form.ModeQJ_RB->click();
    expectScreen('I');
    EXPECT_TRUE(u3.Letters.isEmpty());

    // A special card goes out as "+" and comes back into the list as six digits.
    form.SpecialCardEdit->setText(QStringLiteral("abc"));
    form.SCAddBtn->click();
    EXPECT_EQ(Shown.last(), QStringLiteral("Invalid Special Card."));
    EXPECT_FALSE(u3.Letters.contains('+'));
    form.SpecialCardEdit->setText(QStringLiteral("777"));
    form.SCAddBtn->click();
    ASSERT_TRUE(until([&] { return du.SpecialList.contains(QStringLiteral("000777")); }));
    EXPECT_EQ(u3.SpecialCards, QList<quint32>{777});
    // Into enrolment-unit mode, the card, back to controller mode.
    EXPECT_EQ(u3.Letters, (QList<char>{'I', '+', 'C'}));
    lineBack();
    ASSERT_EQ(form.SCardList_LB->count(), 1);
    form.SpecialCardEdit->clear();
    form.SCardList_LB->itemDoubleClicked(form.SCardList_LB->item(0));
    EXPECT_EQ(form.SpecialCardEdit->text(), QStringLiteral("000777"));

    form.ModeFP_RB->click();
    expectScreen('F');

    // A refused user ID sends nothing; a good one sends the store's template, then removes it.
    const QList<QPushButton *> byId{form.FPDownBtn, form.FPRemoveBtn};
    for (QPushButton *b : byId)
        for (const char *bad : {"0", "1000000", "x1"}) {
            Shown.clear();
            form.UserIdEdit->setText(QLatin1String(bad));
            b->click();
            EXPECT_EQ(Shown, QStringList{"Invalid User ID."}) << bad;
        }
    EXPECT_TRUE(u3.Codes.isEmpty());
    form.UserIdEdit->setText(QStringLiteral("42"));
    form.FPDownBtn->click();
    EXPECT_EQ(form.UserIdEdit->text(), QStringLiteral("000042"));
    ASSERT_TRUE(until([&] { return u3.Templates.size() == 2; }));
    EXPECT_EQ(u3.Templates[1], (QPair<quint32, QByteArray>{42, tmpl(300, '\x42')}));
    lineBack();
    form.FPRemoveBtn->click();
    ASSERT_TRUE(until([&] { return u3.Templates.size() == 1; }));
    EXPECT_EQ(u3.Templates[0].first, 99u);
    lineBack();

    // "Remove All" asks; No sends nothing, Yes sends the one RAP frame.
    Shown.clear();
    Answers = {1};
    form.FPRemoveAllBtn->click();
    EXPECT_EQ(Shown, QStringList{"Remove ALL templates, are you sure ?"});
    EXPECT_FALSE(du.Memo.contains(QStringLiteral("> Remove ALL templates.")));
    Answers = {0};
    form.FPRemoveAllBtn->click();
    ASSERT_TRUE(until([&] { return u3.Templates.isEmpty(); }));
    EXPECT_EQ(u3.Codes, (QList<int>{EnrolCmd::DTP, EnrolCmd::RTP, EnrolCmd::RAP}));
    // One link period per command: into module mode and back for each of the three.
    EXPECT_EQ(u3.Letters.mid(3), (QList<char>{'F', 'C', 'F', 'C', 'F', 'C'}));
    lineBack();
    EXPECT_TRUE(sim.Unit(1)->Codes.isEmpty());
    EXPECT_EQ(sim.BadFrames, 0);

    form.close();
    EXPECT_FALSE(du.SerialOpen());
    EXPECT_TRUE(drv.Connected());
}

// "Download All from QJ804" is one link period of the master that ends with the unit's
// answer: a unit holding no template ends it at once.
TEST_P(EnrolForms, DownloadAllEndsWithTheMastersAnswerWhenItHoldsNoTemplate)
{
    TEnrolSim sim;
    TEnrolSimUnit &master = sim.AddUnit(1);
    TSimPty pty(&sim);
    ASSERT_NO_FATAL_FAILURE(openEngineOn(pty));
    addDoor(QStringLiteral("M1"), QStringLiteral("01"), QStringLiteral("Y"), QStringLiteral("N"), QString());
    TEnrolDriver driver(db, folder.path());
    TEnrolUnits &du = driver.Units;
    int steps = 0;
    onFixtureLine(du, *units, &steps);
    TEnrolForm form(driver);
    form.show();
    form.DownAllBtn->click();
    EXPECT_TRUE(du.ListDone);
    EXPECT_EQ(master.Codes, QList<int>{EnrolCmd::UAP});
    EXPECT_EQ(master.Letters, (QList<char>{'F', 'C'}));
    EXPECT_FALSE(du.LineHeld);
    EXPECT_TRUE(drv.Connected());
    // Well within the wait of a batch: the answer ended it.
    EXPECT_LT(steps, 200);
    form.close();
}

INSTANTIATE_TEST_SUITE_P(Kinds, EnrolForms, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
