// The fingerprint controllers and the second terminal family on the main form: their hooks
// and the dialogs opened from the "Download Templates" item.

#include "devices/plug/DeviceFamiliesPlug.h"
#include "LoggedInForm.h"
#include "MainFormTest.h"
#include "OperatorInput.h"
#include "ScratchServerDb.h"
#include "SimFpCtrl.h"
#include "SimFpTerm.h"
#include "StepScript.h"
#include "StationGuard.h"
#include "TestSupport.h"
#include "cards/DeviceFamilyLinks.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/DoorSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "core/StationServices.h"
#include "console/forms/MainMenus.h"
#include "core/forms/UtilityMenuForms.h"
#include "devices/fpctrl/forms/FpCtrlTemplatesForm.h"
#include "devices/fpterm/forms/FpRecoverForm.h"
#include "devices/fpterm/forms/JwTemplatesForm.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QComboBox>
#include <QListWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace {
// Runs the template and recovery dialogs of the fingerprint devices against simulated devices
// listening on local ports. Each test enables a device family in the settings file, inserts an
// rdrmain row whose Spare3 carries the simulator's port, and opens the dialog from the main form
// or the server panel. The reads run as jobs on the line, driven by the event loop, so the tests
// pump events until the job or its output is there before they judge memos and files. The dialogs
// are played by a modal runner, except in the last test, where a step script works on real modal
// windows.
class FpCtrlMenu : public MainFormTest {
protected:
    void BeforeCreate() override { folder.write("Zarvwin.ini", "[OV8KS]\r\nEnable=1\r\nMaster=M1\r\n"); }
    void TearDown() override
    {
        // The runner captures the test's locals by reference, so it must be gone before the base
        // class takes the form down.
        SetModalRunner(nullptr);
        MainFormTest::TearDown();
    }
    SimFpCtrl sim;
};

TEST_F(FpCtrlMenu, DownloadTemplatesOpensTheControllersDialog)
{
    const quint16 port = sim.Listen();
    // The record made from 42 and 2 comes back in the memo as user 000042 with FG=2; the
    // twelve-digit key returns in the name of the template file.
    sim.Users[1].insert("000000000042", SimFpCtrl::MakeRecord(42, 2));
    // Spare3 holds the loopback address as four groups of three digits without dots, then the port
    // the simulator was given. Tag_Name must be the M1 named as master in the settings.
    ASSERT_TRUE(form->RunSQL("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3) values ('M1', 'OV8000', '1', :s)",
                             {{"s", "127000000001:" + QString::number(port)}}, false));
    // The settings alone do not make M1 a master here: the answer turns true only after
    // MakeDeviceFamily has run.
    EXPECT_FALSE(IsMaster8KS("M1"));
    ASSERT_TRUE(MakeDeviceFamily(form->Plug(), TDeviceFamily::FpControllers));
    EXPECT_TRUE(IsMaster8KS("M1"));
    EXPECT_FALSE(IsMaster8KS("R2"));
    EXPECT_TRUE(bool(form->Commands().Cards().Hooks.OV8KSTemplate));
    // The action is named UploadTemplates1 although the window it opens is titled "Download
    // Template"; a lookup has to use the object name.
    QAction *item = form->findChild<QAction *>("UploadTemplates1");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isVisible());
    QStringList memo;
    bool scanningWhileOpen = false, scanningAfterRead = false;
    ScanningOn = true;
    SetModalRunner([&](QDialog &d) {
        // A cast to a reference throws if another dialog arrives, so the steps below cannot run on
        // the wrong window.
        auto &f = dynamic_cast<TFpCtrlTemplatesForm &>(d);
        // Polling goes on while the window is open; the read pauses it only while it reads.
        scanningWhileOpen = ScanningOn;
        EXPECT_EQ(f.windowTitle(), "Download Template");
        EXPECT_EQ(f.ComboBox1->currentText(), "M1");
        f.Button2->click();
        // The read is a job on the line that goes on from the event loop, between the
        // station's events.
        EXPECT_TRUE(PumpUntil([&] { return f.Memo1->toPlainText().contains("Total IDs") && !form->Comm().LineJobs().Running(); }, 20000))
            << f.Memo1->toPlainText().toStdString();
        // Taken after the job has ended, so it shows that polling is on again once the read is
        // over.
        scanningAfterRead = ScanningOn;
        f.Button3->click();
        memo = f.Memo1->toPlainText().split('\n');
        return 0;
    });
    item->trigger();
    EXPECT_TRUE(scanningWhileOpen);
    EXPECT_TRUE(scanningAfterRead);
    EXPECT_TRUE(ScanningOn);
    // The list compares whole lines, so the leading spaces are part of the expected text.
    EXPECT_TRUE(memo.contains("      Total IDs = 1")) << memo.join('|').toStdString();
    EXPECT_TRUE(memo.contains("   1: 000042  FG Only  000042 FG=2")) << memo.join('|').toStdString();
    EXPECT_FALSE(folder.read("templates/000000000042T_UX8400.efm").isEmpty());
    // The master is skipped by the card sender's template hook.
    EXPECT_FALSE(form->Commands().Cards().Hooks.OV8KSTemplate("M1", "42", "D"));
    // The hook was called with "D" for user 42; the record still being in the simulator shows that
    // the call removed nothing.
    EXPECT_TRUE(sim.Users[1].contains("000000000042"));
}

class JwMenu : public MainFormTest {
protected:
    void BeforeCreate() override { folder.write("Zarvwin.ini", "[JWFP]\r\nEnable=1\r\nMasterJW=JM\r\n"); }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        MainFormTest::TearDown();
    }
    SimFpTerms sims;
    // Holds a reference to sims and is therefore declared after it: built later and destroyed
    // first.
    SimFpServer simServer{sims};
};

TEST_F(JwMenu, DownloadTemplatesOpensTheSecondFamilysDialog)
{
    const quint16 port = simServer.Listen('B');
    auto t = sims.FindB("127.0.0.1:" + QString::number(port));
    // User 7 gets the value 4321 at item 11. The memo shows this as a C after eleven stars, items
    // being counted from 0, and the value as 0000004321, padded to ten digits.
    t->Items[7][11] = SimItemB{4321, {}};
    ASSERT_TRUE(form->RunSQL("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3) values ('JM', 'JW764', '1', :s)",
                             {{"s", "127000000001:" + QString::number(port)}}, false));
    ASSERT_TRUE(MakeDeviceFamily(form->Plug(), TDeviceFamily::JwTerminals));
    // Making the family has to link it in three places: the polling engine, the card sender and
    // the door sender.
    EXPECT_TRUE(bool(form->Comm().Engine().Hooks.JWGetTran));
    EXPECT_TRUE(bool(form->Commands().Cards().Hooks.JWSend));
    EXPECT_TRUE(bool(form->Commands().Doors().Hooks.JWSend));
    QStringList memo;
    SetModalRunner([&](QDialog &d) {
        auto &f = dynamic_cast<TJwTemplatesForm &>(d);
        EXPECT_EQ(f.windowTitle(), "Download Templates");
        EXPECT_EQ(f.Edit4->text(), "JM");
        f.Button18->click();
        // The read goes on after the click returns, until its job has let go of the line.
        TLineJobs &jobs = form->Comm().LineJobs();
        // Both conditions are needed: a job still queued is not yet running, so Running() alone
        // could end the wait too early.
        EXPECT_TRUE(PumpUntil([&] { return !jobs.Running() && jobs.Waiting() == 0; }, 60000));
        memo = f.Memo3->toPlainText().split('\n');
        f.Button20->click();
        // Appended to the first copy, so the lines from the read stay available whatever Button20
        // does to the memo.
        memo << f.Memo3->toPlainText().split('\n');
        return 0;
    });
    form->findChild<QAction *>("UploadTemplates1")->trigger();
    // Splitting even an empty text gives one entry, so a non-empty memo means that the runner got
    // past the read.
    EXPECT_TRUE(PumpUntil([&] { return !memo.isEmpty(); }, 10000));
    EXPECT_TRUE(memo.contains("000007 - ***********C")) << memo.join('|').toStdString();
    EXPECT_TRUE(memo.contains("   1: 000007 0000004321")) << memo.join('|').toStdString();
}
}

// The server window's "Recover F8" on a networked server started with the terminals on.
TEST(RecoverButton, RecoversTheChosenTerminalIntoFiles)
{
    SKIP_WITHOUT_POSTGRES();
    StationGlobalsGuard guard;
    TempProgramFolder folder;
    ScratchServerDb server(folder);
    SimFpTerms sims;
    SimFpServer simServer{sims};
    const quint16 port = simServer.Listen('A');
    auto t = sims.FindA("127.0.0.1:" + QString::number(port));
    t->Users[42].Card = 12345;
    // One template of 300 bytes is enough for the memo to report a finger with the card; the file
    // written for it is expected to be 2048 bytes, not the template's own length.
    t->Users[42].Templates[0] = QByteArray(300, 'q');
    folder.write("ZarvPro.ini", "[Server]\r\nCSMode=S\r\nServerPort=0\r\n[ZKFP]\r\nEnable=1\r\nRecover=1\r\n");
    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    auto form = std::make_unique<LoggedInForm>();
    ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin"), QStringLiteral("/ZQP")}));
    // The login settings are kept in the database, so they can be written only after FormCreate,
    // and they have to be there before ShowStart.
    form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
    form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), QString::fromLatin1(DefaultOperatorID));
    ASSERT_TRUE(form->RunSQL("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3) values ('T1', 'YBF7', '1', :s)",
                             {{"s", "127000000001:" + QString::number(port)}}, false));
    form->ShowStart();
    ASSERT_FALSE(form->ExitRequested());
    QWidget *panel = form->findChild<QWidget *>(QStringLiteral("ServerPanel"));
    ASSERT_NE(panel, nullptr);
    // Searched below the server panel rather than the whole form, so the button is known to belong
    // to that window.
    auto *recover = panel->findChild<QPushButton *>(QStringLiteral("F8Recov_Btn"));
    ASSERT_NE(recover, nullptr);
    QStringList memo;
    bool opened = false, scanningWhileOpen = false;
    SetModalRunner([&](QDialog &d) {
        auto &f = dynamic_cast<TF8RecoverForm &>(d);
        opened = true;
        f.show();
        scanningWhileOpen = ScanningOn;
        EXPECT_EQ(f.Edit1->text(), "T1");
        f.Button1->click();
        // The recovery is a job on the line, taken in its turn between two polls.
        PumpUntil([&f] { return f.Memo1->toPlainText().contains("000042"); }, 10000);
        // The wait before this is not asserted. If it runs out, the memo is still copied, and the
        // checks after the click fail with its text.
        memo = f.Memo1->toPlainText().split('\n');
        return 0;
    });
    recover->click();
    SetModalRunner(nullptr);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(memo.contains("Recover from T1 (127.0.0.1):")) << memo.join('|').toStdString();
    EXPECT_TRUE(memo.contains("000042: Finger + card=(0000012345)")) << memo.join('|').toStdString();
    EXPECT_EQ(folder.read("Recover/T1_000042.tpl").size(), 2048);
    // Polling goes on while the window is open.
    EXPECT_TRUE(scanningWhileOpen);
    EXPECT_TRUE(ScanningOn);
    // The station is ended and the form destroyed while the simulator and the scratch database are
    // still alive, and the responder stays until no form is left to raise a message.
    form->FreeThemUp();
    form.reset();
    MsgBox::SetResponder(nullptr);
}

namespace fpctrl_menu_test {

using operator_input::clickOn;
using operator_input::keyTo;
using operator_input::modal;
using Step = TStepScript::Step;

// With a delay of 120 ms for each answer, 30 users at one answer apiece take 3.6 seconds, which
// leaves time to change windows during the read.
constexpr int kUsers = 30;

// The single station shown and started with a fingerprint controller master behind a slow
// converter: each of its answers leaves a while after the message.
class FpCtrlDownloadBehindWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        folder.write("Zarvwin.ini", "[Options]\r\nDebug=31\r\n[OV8KS]\r\nEnable=1\r\nMaster=M1\r\n");
        port = sim.Listen();
        ASSERT_NE(port, 0);
        sim.ReplyDelayMs = 120;
        // User 7 is stored under 000000000007. stored() builds its file names by the same padding,
        // so the two must be changed together.
        for (int i = 1; i <= kUsers; ++i) sim.Users[1].insert(QByteArray::number(i).rightJustified(12, '0'), SimFpCtrl::MakeRecord(i, 2));
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")}));
        ASSERT_TRUE(form->RunSQL("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3) values ('M1', 'OV8000', '1', :s)",
                                 {{"s", "127000000001:" + QString::number(port)}}, false));
        ASSERT_TRUE(form->ShowPolling());
    }
    void TearDown() override
    {
        // The script stops first, because its steps use the form. The form is tested for null
        // because SetUp can fail before creating it.
        script.Stop();
        if (form) form->FreeThemUp();
        form.reset();
        MsgBox::SetResponder(nullptr);
    }
    int stored() const
    {
        int n = 0;
        // Adds 1 for each user whose template file has content, so an empty file does not count as
        // stored.
        for (int i = 1; i <= kUsers; ++i) n += !folder.read("templates/" + QByteArray::number(i).rightJustified(12, '0') + "T_UX8400.efm").isEmpty();
        return n;
    }
    // The last 40 lines: of 100 lines it starts at index 60, and with fewer than 40 qMax keeps the
    // start at 0.
    std::string log() const { return folder.logLines().mid(qMax(0, int(folder.logLines().size()) - 40)).join('\n').toStdString(); }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    SimFpCtrl sim;
    quint16 port = 0;
    std::unique_ptr<LoggedInForm> form;
    // Declared last and so destroyed first, before the form its steps point into.
    TStepScript script;
};

// "Download All" of the Download Template window reads every user of the master. The
// operator closes the window once the read has begun and opens the system selection by
// Alt+5: the read goes on behind that window and stores every user while it stays open.
TEST_F(FpCtrlDownloadBehindWindow, TheMastersReadGoesOnBehindAWindowOpenedMeanwhile)
{
    QAction *item = form->findChild<QAction *>("UploadTemplates1");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isVisible() && item->isEnabled());
    QAction *system = FindControlAction(form.get(), QStringLiteral("SystemButton"));
    ASSERT_TRUE(system && system->isEnabled());
    // A message containing "DU" among those the simulator received is taken as the sign that the
    // read has begun.
    const auto reading = [this] {
        for (const QByteArray &m : sim.Received)
            if (m.contains("DU")) return true;
        return false;
    };
    int storedAtOpen = -1;
    bool doneWhileOpen = false;
    QList<Step> steps;
    // A step is a condition and the action taken once it holds. No modal runner is set here, so
    // the window really opens, and the following steps look it up afresh through modal() instead
    // of keeping a pointer that closing could leave dangling.
    steps << Step{[] { return true; }, [item] { item->trigger(); }};
    steps << Step{[] { return modal<TFpCtrlTemplatesForm>() != nullptr; }, [] { clickOn(modal<TFpCtrlTemplatesForm>()->Button2); }};
    // The read has begun: the window is the operator's again, and he closes it.
    steps << Step{[&] { return reading() && modal<TFpCtrlTemplatesForm>() && modal<TFpCtrlTemplatesForm>()->isEnabled(); },
                  [] { clickOn(modal<TFpCtrlTemplatesForm>()->Button5); }};
    steps << Step{[] { return !QApplication::activeModalWidget(); }, [&] { form->activateWindow(); }};
    // Waits until the main window has the focus, since the shortcut is sent to the form and has to
    // be handled there.
    steps << Step{[&] { return QGuiApplication::focusWindow() == form->windowHandle(); }, [&] { keyTo(form.get(), Qt::Key_5, Qt::AltModifier); }};
    // The count at this moment is compared with kUsers later; a read already finished would prove
    // nothing about going on behind the window.
    steps << Step{[] { return modal<TMenuForm>() != nullptr; }, [&] { storedAtOpen = stored(); }};
    // Waits for the last file and for the job's end, then notes whether the menu window is still
    // up before Escape closes it.
    steps << Step{[&] { return stored() == kUsers && !form->Comm().LineJobs().Running(); }, [&] {
                      doneWhileOpen = modal<TMenuForm>() != nullptr;
                      if (modal<TMenuForm>()) keyTo(modal<TMenuForm>(), Qt::Key_Escape);
                  }};
    script.Run(steps);
    // A window standing over a stalled read is closed at a bound: the test then fails
    // instead of waiting below it for ever.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] {
        if (TMenuForm *m = modal<TMenuForm>()) m->reject();
    });
    // The bound of 20 seconds lies inside the 40 seconds of the wait below. If it closes the
    // window first, doneWhileOpen stays false even when the read completes afterwards.
    bound.start(20000);
    ASSERT_TRUE(PumpUntil([&] { return script.Done() && !QApplication::activeModalWidget(); }, 40000))
        << "step " << script.Next() << " of " << script.Count() << "\n"
        << log();
    EXPECT_LT(storedAtOpen, kUsers) << "the read ended before the window opened";
    EXPECT_TRUE(doneWhileOpen) << storedAtOpen << " users stored when the window opened\n" << log();
    EXPECT_EQ(stored(), kUsers);
    EXPECT_TRUE(ScanningOn);
}

} // namespace fpctrl_menu_test
