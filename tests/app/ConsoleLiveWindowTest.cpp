// The console's live windows opened from the real main window: the car-park counters by
// their menu item and counted by the saver's fan-out, the controller dialog by its named
// call, the notices window filled by the card upkeep, the backdrop's statistics and the
// language switch re-captioning the window.

#include "MainFormTest.h"

#include "cards/NoticeWindow.h"
#include "comm/poll/CommStation.h"
#include "comm/trans/TransFanOut.h"
#include "console/forms/CarParkForms.h"
#include "console/forms/LatestPhotoDlg.h"
#include "console/forms/MainMenus.h"
#include "console/forms/PhotoWallPanel.h"
#include "console/forms/StatsForms.h"
#include "console/map/forms/MapForm.h"
#include "core/IniSettings.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "core/LanguageSwitchService.h"
#include "host/PlugContext.h"
#include "platform/forms/ModalDialog.h"
#include "readers/CarParkWindow.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QToolButton>

namespace {

// Each test works on the form that MainFormTest builds. The fixture only adds the option the
// counter test needs and takes back the modal runner that the dialog test sets.
class ConsoleLiveWindow : public MainFormTest {
protected:
    // The first test sees unit 2 counted and unit 1 left alone, which matches the letters Y and N
    // at those places in the value.
    void BeforeCreate() override { folder.write("Zarvwin.ini", "[Options]\r\nCarParkCounters=NY\r\n"); }
    void TearDown() override
    {
        // The runner set by the dialog test captures a local of that test by reference, and that
        // local is gone by now. It is dropped before the base teardown, so that no dialog run
        // during teardown can call it.
        SetModalRunner(nullptr);
        MainFormTest::TearDown();
    }
};

TEST_F(ConsoleLiveWindow, CarParkCountersOpenFromTheMenuAndFollowTheSavedTransactions)
{
    // The row goes in before the window opens, because the row count is checked right after the
    // trigger with no reload between.
    ASSERT_TRUE(form->RunSQL("insert into cpcount(tag_name,c_total,c_in,c_out,c_avail) values('Gate1',500,0,0,500)", {}, false));
    QAction *item = FindControlAction(form.get(), QStringLiteral("CarParkCounters1"));
    ASSERT_NE(item, nullptr);
    // The menu is never popped up here, so its signal is sent by hand to run whatever prepares the
    // items before the visibility check.
    Q_EMIT form->findChild<QMenu *>(QStringLiteral("Utilities1Menu"))->aboutToShow();
    EXPECT_TRUE(item->isVisible());
    item->trigger();
    TCpCountForm *counters = form->Part<TCpCountForm>();
    ASSERT_NE(counters, nullptr);
    EXPECT_TRUE(counters->isVisible());
    ASSERT_EQ(counters->DBGrid1->rowCount(), 1);

    TSavedTrans t;
    t.unit = 2;
    t.device = t.reportingDevice = QStringLiteral("Gate1");
    t.code = QLatin1Char('0');
    t.dateText = QStringLiteral("07/03");
    t.timeText = QStringLiteral("14:05");
    // Code '0' from unit 2 counts as one entry: c_in goes from 0 to 1 and the free places from 500
    // to 499. The grid is read without Reopen or event processing, so the window must be up to
    // date when Run returns.
    form->Comm().FanOut().Run(t);
    EXPECT_EQ(cell("select c_in from cpcount where tag_name='Gate1'"), QStringLiteral("1"));
    EXPECT_EQ(counters->DBGrid1->item(0, 5)->text(), QStringLiteral("499"));
    // Unit 1 is not a counting device.
    t.unit = 1;
    // Only the unit differs from the first run, so a wrongly counted transaction would show as 2.
    form->Comm().FanOut().Run(t);
    EXPECT_EQ(cell("select c_in from cpcount where tag_name='Gate1'"), QStringLiteral("1"));
    // A device name of twenty characters and a reset stamp are shown whole, on one line.
    ASSERT_TRUE(form->RunSQL("insert into cpcount(tag_name,c_resetdt,c_total,c_in,c_out,c_avail) "
                             "values('CARPARK_NORTH_GATE_1','20261213081530',500,12,3,491)",
                             {}, false));
    // This row was written by plain SQL, past the fan-out, so the window has to be told to read
    // the table again.
    counters->Reopen();
    ASSERT_EQ(counters->DBGrid1->rowCount(), 2);
    const QFontMetrics fm(counters->DBGrid1->font());
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < counters->DBGrid1->columnCount(); ++c) {
            // Every cell needs an item, even Gate1's reset stamp, which was never given, since the
            // pointer is used unchecked.
            const QString text = counters->DBGrid1->item(r, c)->text();
            // The text and the cell's margins on both sides.
            EXPECT_GE(counters->DBGrid1->columnWidth(c), fm.horizontalAdvance(text) + 6) << text.toStdString();
        }
    counters->hide();
}

TEST_F(ConsoleLiveWindow, ControllerDialogOpensOnItsReader)
{
    ASSERT_TRUE(form->RunSQL("insert into rdrmain(Tag_Name,Controller_Type,Logical_Point) values('P1','PD8000','4')", {}, false));
    QString shownOn;
    // The runner takes the place of the dialog's modal loop: it reads the edits while the dialog
    // exists and returns at once. Any other dialog leaves shownOn empty, and the comparison below
    // fails.
    SetModalRunner([&](QDialog &d) {
        auto *f = qobject_cast<TCarParkForm *>(&d);
        if (f) shownOn = f->MaskEdit1->text() + f->MaskEdit2->text() + f->MaskEdit3->text();
        return 0;
    });
    Service<ICarParkWindow>()->OpenCarParkForm(QStringLiteral("P1"));
    EXPECT_EQ(shownOn, QStringLiteral("050004800000"));
    // The test inserts no CarPark row itself, so this one comes from opening the dialog. Its value
    // agrees with the first four digits shown.
    EXPECT_EQ(cell("select Full_on from CarPark where Tag_Name='P1'"), QStringLiteral("0500"));
}

TEST_F(ConsoleLiveWindow, NoticesOfTheUpkeepShowInTheNotificationsWindow)
{
    Service<INoticeWindow>()->ShowNotices({QStringLiteral("000123 Ann will expire in 3 days")});
    TNoticeForm *notices = form->Part<TNoticeForm>();
    ASSERT_NE(notices, nullptr);
    EXPECT_TRUE(notices->isVisible());
    EXPECT_EQ(notices->Notices.Row(0), QStringLiteral("000123 Ann will expire in 3 days"));
    // The next notices take the place of those shown.
    Service<INoticeWindow>()->ShowNotices({QStringLiteral("000999 Bob already expired.")});
    // The pointer from the first call is used again, so the same window must serve both calls.
    // Appending instead of replacing would give 2.
    EXPECT_EQ(notices->Notices.NoticeCount(), 1);
    EXPECT_EQ(notices->Notices.Row(0), QStringLiteral("000999 Bob already expired."));
    notices->hide();
}

TEST_F(ConsoleLiveWindow, BackdropDoubleClickShowsTodaysStatistics)
{
    TPhotoWallPanel *panel = form->Part<TPhotoWallPanel>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), QStringLiteral("NI_MapPanel"));
    // The panel's method is called directly, with no mouse event sent.
    panel->InitQVNewUI();
    EXPECT_TRUE(panel->StatsPopUp()->isVisible());
    panel->StatsPopUp()->hide();
    // The saver's snapshot reaches the pop-up.
    form->Comm().FanOut().Hooks.showSnapShot(folder.file("none.jpg"), QStringLiteral("[ D1 ]"), QStringLiteral("07/03  14:05  000123  0"));
    // The test never creates none.jpg, so the caption must be set even without a picture to load.
    EXPECT_EQ(panel->StatsPopUp()->SnapShotText->text(), QStringLiteral("[ D1 ]"));
}

TEST_F(ConsoleLiveWindow, LanguageSwitchRecaptionsTheMainWindow)
{
    // Each line holds a number, the present caption and its replacement, so 24 turns "Timers" into
    // "Ding Shi".
    folder.write("lang.txt", "1,Station,Zhan Station,\r\n24,Timers,Ding Shi,\r\n199,Latest Photo Display,Zui Xin,\r\n"
                             "15,Locate,Ding Wei,\r\n312,Pulse Door Open,Kai Men,\r\n402,Play,Bo Fang,\r\n");
    IniCfg.Options.LanguageFile = QStringLiteral("lang.txt");
    IntlMode = true;
    AltLangText = false;
    // The file and the mode flags must be in place before this call, as the captions are compared
    // straight after it.
    ASSERT_TRUE(Service<ILanguageSwitch>()->SwitchLanguage(true));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Zhan Station"));
    QAction *timers = FindControlAction(form.get(), QStringLiteral("Timers1"));
    ASSERT_NE(timers, nullptr);
    EXPECT_EQ(timers->text(), QStringLiteral("Ding Shi"));
    // The latest-photo and map windows, floating or not, take the new texts too.
    EXPECT_EQ(form->Part<TLatestPhotoDlg>()->windowTitle(), QStringLiteral("Zui Xin"));
    // The test never opens the map, so its captions must change while it is merely held by the
    // form.
    TMapForm *map = form->Part<TMapForm>();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Locate2Button->text(), QStringLiteral("Ding Wei"));
    EXPECT_EQ(map->MapPlayButton->toolTip(), QStringLiteral("Bo Fang"));
    QAction *pulse = map->findChild<QAction *>(QStringLiteral("PulseDoorOpen1"));
    ASSERT_NE(pulse, nullptr);
    EXPECT_EQ(pulse->text(), QStringLiteral("Kai Men"));
    // The flag is a global that outlives the form, so it is put back for the tests that follow.
    IntlMode = false;
}

} // namespace
