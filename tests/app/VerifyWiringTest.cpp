// The main form's verify and install-all wiring: a card list that came as a file is
// compared where the driver keeps its uploads and shown in the verify view, the view's
// unknown cards become holders through the card import, and the engine's start step opens
// the install-all window once.

#include "MainFormTest.h"
#include "core/TypedServices.h"
#include "TestSupport.h"
#include "app/KamuWinMain.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "readers/VerifyUploads.h"
#include "readers/VerifyView.h"
#include "readers/forms/OptInsAllForm.h"
#include "readers/forms/ViewDataForm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>

namespace {
class VerifyWiring : public MainFormTest {};
}

TEST_F(VerifyWiring, AFileListIsVerifiedAndItsUnknownCardsImported)
{
    // A work folder of its own, as with RawDir set: the list is read where the driver writes.
    const QString work = folder.path() + "raw/";
    QDir().mkpath(work);
    form->Comm().CommDrv1().TmpPath = work;
    QFile f(work + "USER.TMP");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("654321            01\r\n");
    f.close();
    int shown = 0;
    SetModalRunner([&](QDialog &d) {
        auto &view = dynamic_cast<TViewDataForm &>(d);
        ++shown;
        EXPECT_EQ(view.windowTitle(), "Upload & Verify Card DB at R1");
        EXPECT_EQ(view.TotalValue->text(), "1");
        view.ExceptionRadioClick();
        EXPECT_EQ(view.DBGrid1->rowCount(), 1);
        view.BitBtn1Click();
        return 0;
    });
    EXPECT_TRUE(Service<IVerifyUploads>()->ShowUploadedCards(QStringLiteral("R1")));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(cell("select name from cards where card_number='654321'"), "Card654321");
    EXPECT_EQ(cell("select staff_number from cards where card_number='654321'"), "654321");
    EXPECT_EQ(cell("select user1 from cards where card_number='654321'"), "NA");
    EXPECT_EQ(Shown, QStringList({"1 Unknown Cards Imported."}));

    // A verify table that cannot be written shows no view; no list, no view either.
    ASSERT_TRUE(form->RunSQL("drop table \"USER\"", {}, false));
    EXPECT_FALSE(Service<IVerifyUploads>()->ShowUploadedCards(QStringLiteral("R1")));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(folder.logLines().filter("<SPVR> verify table not written for R1").size(), 1);
    QFile::remove(work + "USER.TMP");
    EXPECT_FALSE(Service<IVerifyUploads>()->ShowUploadedCards(QStringLiteral("R1")));
    EXPECT_EQ(shown, 1);
}

TEST_F(VerifyWiring, TenDigitUnknownCardsArriveWhole)
{
    TenDigitCard = true;
    form->Comm().CommDrv1().TmpPath = folder.path();
    QFile f(folder.file("USER.TMP"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Conv10to6("1234567890").toLatin1() + "            01\r\n");
    f.close();
    SetModalRunner([&](QDialog &d) {
        dynamic_cast<TViewDataForm &>(d).BitBtn1Click();
        return 0;
    });
    EXPECT_TRUE(Service<IVerifyUploads>()->ShowUploadedCards(QStringLiteral("R1")));
    TenDigitCard = false;
    EXPECT_EQ(QString::fromUtf8(folder.read("_unknown.lst")), "A,1234567890,1234567890,Card1234567890,NA,NA\r\n");
    EXPECT_EQ(cell("select name from cards where card_number='1234567890'"), "Card1234567890");
    EXPECT_EQ(Shown, QStringList({"1 Unknown Cards Imported."}));
}

// The window's modal loop runs once the engine's step that asked for it has returned: the
// dialog is found open only from the event loop, with the engine out of its step.
TEST_F(VerifyWiring, TheStartStepOpensTheInstallAllWindowOnceAfterTheStepHasReturned)
{
    ASSERT_NE(OptInsAllForm(), nullptr);
    StdEdition = true;
    IniCfg.Cards.OptInstallAll = 2;
    OptInsAllForm()->SetDevice("T1");
    TCommEngine &engine = form->Comm().Engine();
    int shown = 0;
    bool busyWhenShown = false;
    QString title;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal != OptInsAllForm() || !modal->isVisible()) return;
        ++shown;
        busyWhenShown = engine.CommBusy;
        title = modal->windowTitle();
        OptInsAllForm()->reject();
    });
    watch.start();
    engine.State = TLineState::Start;
    // The step as the station's comm timer runs it.
    engine.CommTimerTimer();
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(IniCfg.Cards.OptInstallAll, 1);
    ASSERT_TRUE(PumpUntil([&] { return shown == 1; }, 15000));
    EXPECT_FALSE(busyWhenShown);
    EXPECT_EQ(title, "Install All: T1");
    ASSERT_TRUE(PumpUntil([&] { return !OptInsAllForm()->isVisible(); }, 5000));
    // Asked for once.
    engine.State = TLineState::Start;
    engine.CommTimerTimer();
    PumpFor(100);
    EXPECT_EQ(shown, 1);
}
