// The online transaction window and the database chooser opened from the real main window:
// the window by its named call, showing what the station's fan-out adds; the chooser by the
// "Database" button's handler.

#include "MainFormTest.h"

#include "comm/poll/CommStation.h"
#include "comm/trans/OnlineLines.h"
#include "comm/trans/TransFanOut.h"
#include "console/forms/ConsoleForms.h"
#include "console/forms/MainMenus.h"
#include "console/forms/TransOnlineForm.h"
#include "core/PriorityLevels.h"
#include "core/StationServices.h"
#include "core/forms/InfoForms.h"
#include "core/TransOnlineWindow.h"
#include "core/TypedServices.h"
#include "readers/forms/RdrDBForm.h"

#include <QAction>
#include <QCheckBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableWidget>

namespace {

class TransOnlineWindow : public MainFormTest {
protected:
    void BeforeCreate() override { folder.write("Zarvwin.ini", "[Options]\r\nOnlineTransparency=30\r\nNewOnlineGrid=1\r\n"); }
    void TearDown() override
    {
        PriorityRights = TPriorityRights{};
        MainFormTest::TearDown();
    }
    static bool hasRed(const QImage &image)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60) return true;
            }
        return false;
    }
};

TEST_F(TransOnlineWindow, OpenedThroughItsServiceItShowsTheSavedTransactions)
{
    TakeMissedServices();
    EXPECT_FALSE(TransOnlineSnapped());
    ShowTransOnline(true);
    TTransOnlineForm *online = form->findChild<TTransOnlineForm *>();
    ASSERT_NE(online, nullptr);
    EXPECT_TRUE(online->isVisible());
    // The settings' 30 reads as 50.
    EXPECT_NEAR(online->windowOpacity(), 50 / 255.0, 0.01);

    TSavedTrans t;
    t.device = t.reportingDevice = QStringLiteral("DOOR1");
    t.dateText = QStringLiteral("05/03");
    t.timeText = QStringLiteral("08:00");
    t.card = QStringLiteral("000123");
    t.name = QStringLiteral("Ann Lee");
    t.code = QLatin1Char('1');
    t.transText = QStringLiteral("Invalid Card");
    form->Comm().FanOut().Run(t);
    ASSERT_EQ(form->Comm().OnlineLines().LineCount, 1);
    ASSERT_NE(online->OnlineGrid->item(0, 0), nullptr);
    EXPECT_EQ(online->OnlineGrid->item(0, 0)->text(), QStringLiteral("     DOOR1"));
    EXPECT_EQ(online->OnlineGrid->item(0, 5)->text(), QStringLiteral("Ann Lee"));
    // Code "1" is an alarm code: the line is drawn in red.
    EXPECT_TRUE(hasRed(online->OnlineGrid->viewport()->grab().toImage()));

    // Snapped to the floor plan, the configuration windows hide it and show it again.
    online->SnaptoFPlan_CB->setChecked(true);
    EXPECT_TRUE(TransOnlineSnapped());
    ShowTransOnline(false);
    EXPECT_FALSE(online->isVisible());
    ShowTransOnline(true);
    EXPECT_TRUE(online->isVisible());
    // Closing only hides it, after its fade on the new interface, the event loop running
    // meanwhile; the same window comes back.
    online->close();
    EXPECT_TRUE(PumpUntil([online] { return !online->isVisible(); }, 10000));
    EXPECT_NEAR(online->windowOpacity(), 150 / 255.0, 0.01);
    ShowTransOnline(true);
    EXPECT_EQ(form->findChild<TTransOnlineForm *>(), online);
    // Every call found the console's window published.
    EXPECT_FALSE(TakeMissedServices().contains(QLatin1String(ITransOnlineWindow::ServiceName)));
}

TEST_F(TransOnlineWindow, GridColours)
{
    EXPECT_EQ(TOnlineGridDelegate::TextColour(QStringLiteral("0")), QColor(0, 128, 0));
    EXPECT_EQ(TOnlineGridDelegate::TextColour(QStringLiteral("1")), QColor(255, 0, 0));
    EXPECT_EQ(TOnlineGridDelegate::TextColour(QString()), QColor(0, 128, 0));
    EXPECT_FALSE(TOnlineGridDelegate::TextColour(QStringLiteral("*")).has_value());
}

TEST_F(TransOnlineWindow, TheSliderSetsAndKeepsTheOpacity)
{
    TTransOnlineForm *online = TransOnlineForm();
    ASSERT_NE(online, nullptr);
    online->TrackBar1->setValue(4);
    EXPECT_NEAR(online->windowOpacity(), 100 / 255.0, 0.01);
    EXPECT_EQ(IniCfg.Options.OnlineTransparency, 100);
    EXPECT_TRUE(folder.read("Zarvwin.ini").contains("OnlineTransparency=100"));
}

TEST_F(TransOnlineWindow, DatabaseButtonOpensTheChosenWindowAndIsUsableAgain)
{
    PriorityRights.F[9] = true;
    form->EnablePDMenuItems();
    ApplyControlStates(form.get(), MainButtonStates(PriorityRights));
    QAction *button = FindControlAction(form.get(), QStringLiteral("DatabaseButton"));
    ASSERT_TRUE(button && button->isEnabled());
    bool offWhileAsked = false;
    SetModalRunner([&](QDialog &dialog) {
        offWhileAsked = !button->isEnabled();
        auto *chooser = qobject_cast<TdatabaseForm *>(&dialog);
        EXPECT_NE(chooser, nullptr);
        if (!chooser) return 0;
        EXPECT_FALSE(chooser->CardBtn->isEnabled());
        chooser->ReaderBtn->click();
        return int(QDialog::Accepted);
    });
    ScanningOn = true;
    form->DatabaseButtonClick();
    SetModalRunner(nullptr);
    EXPECT_TRUE(offWhileAsked);
    EXPECT_TRUE(button->isEnabled());
    // The floor-plan map is the main window's first child window; the chosen one comes after it.
    ASSERT_EQ(form->mdiArea()->subWindowList().size(), 2);
    EXPECT_NE(qobject_cast<TRdrDBForm *>(form->mdiArea()->subWindowList().last()->widget()), nullptr);
    EXPECT_TRUE(ScanningOn); // the controllers are polled while the window is open
    form->mdiArea()->closeAllSubWindows();

    // Cancelled: nothing opens, the button stays usable.
    SetModalRunner([](QDialog &) { return int(QDialog::Rejected); });
    form->DatabaseButtonClick();
    SetModalRunner(nullptr);
    EXPECT_TRUE(button->isEnabled());
}

} // namespace
