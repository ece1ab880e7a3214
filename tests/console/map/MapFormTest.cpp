/*
 * Checks the map window and two helpers, the latest photo window and the translated print preview,
 * by the state their widgets are left in. Settings and table rows have to be in place before a
 * window is built, because it reads them while it is constructed. The tests then press buttons,
 * send mouse events or assign a photo, and read captions, positions, pictures, the log and saved
 * settings back. The windows stay off screen, so visibility is asked relative to the parent.
 */
#include "KindDb.h"

#include "console/forms/LatestPhotoDlg.h"
#include "console/forms/PreviewCaptions.h"
#include "console/map/forms/MapForm.h"
#include "core/IniSettings.h"

#include <QAction>
#include <QCoreApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPrintPreviewDialog>
#include <QToolButton>

namespace {

// Gives each test a folder of its own as map path and default settings, once per database kind.
// The settings are global and are therefore also reset afterwards.
class MapFormTest : public StationKindTest {
protected:
    void SetUp() override
    {
        StationKindTest::SetUp();
        // The base SetUp can skip or fail without ending this one, so it has to stop here by
        // itself.
        if (IsSkipped() || HasFatalFailure()) return;
        IniCfg = TIniSettings{};
        IniCfg.Server.MapPath = folder.path();
    }
    void TearDown() override
    {
        IniCfg = TIniSettings{};
        StationKindTest::TearDown();
    }
};

TEST_P(MapFormTest, IconsLabelsAndTheCyclingButtonsFollowTheModel)
{
    QImage plan(300, 200, QImage::Format_RGB32);
    plan.fill(Qt::white);
    ASSERT_TRUE(plan.save(folder.file("a.bmp"), "BMP"));
    ASSERT_TRUE(kind->exec("insert into flrplan (tag_name, Filename) values ('A', 'a.bmp')"));
    // The row exists but its file does not, which makes B the plan whose picture cannot be loaded.
    ASSERT_TRUE(kind->exec("insert into flrplan (tag_name, Filename) values ('B', 'gone.bmp')"));
    ASSERT_TRUE(kind->exec("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State, Fp_x, Fp_y) values ('A', 'R1', 'Reader', 'DOWN', 60, 70)"));
    IniCfg.MapSetting.ShowDeviceTag = true;
    TMapForm form(db);
    EXPECT_EQ(form.FloorPlanImage2->pixmap().size(), QSize(300, 200));
    EXPECT_TRUE(form.UnitImage[0]->isVisibleTo(&form));
    // The icon lies 8 up and left of the stored point: 60, 70 becomes 52, 62. Its label starts at
    // the same x, 42 below the point, which gives 112.
    EXPECT_EQ(form.UnitImage[0]->pos(), QPoint(52, 62));
    EXPECT_EQ(form.UnitImage[0]->toolTip(), QStringLiteral("R1"));
    EXPECT_FALSE(form.UnitImage[0]->pixmap().isNull());
    EXPECT_TRUE(form.DevTag[0]->isVisibleTo(&form));
    EXPECT_EQ(form.DevTag[0]->pos(), QPoint(52, 112));
    // There is one point on the plan, so the second slot has to stay hidden.
    EXPECT_FALSE(form.UnitImage[1]->isVisibleTo(&form));
    EXPECT_EQ(form.MapMessagePanel->text(), QStringLiteral("Map Tag : A"));
    // The form starts paused. Play and pause buttons mirror the model's mode, so pressing one has
    // to release the other.
    EXPECT_TRUE(form.MapPauseButton->isChecked());
    form.MapPlayButton->click();
    EXPECT_EQ(form.Model().Cycle.MapMode, QStringLiteral("Play"));
    EXPECT_FALSE(form.MapPauseButton->isChecked());
    // The next plan's picture is missing: an empty plan, its caption, no icons.
    form.MapForwardButton->click();
    EXPECT_EQ(form.MapMessagePanel->text(), QStringLiteral("Map Tag : B"));
    EXPECT_TRUE(form.FloorPlanImage2->pixmap().isNull());
    EXPECT_FALSE(form.UnitImage[0]->isVisibleTo(&form));
    // Stepping by hand ends the cycling that was started above.
    EXPECT_FALSE(form.MapPlayButton->isChecked());
    EXPECT_TRUE(logHas(folder, QStringLiteral("<MForm.ShowFloorPlan> B")));
}

TEST_P(MapFormTest, ThePanicButtonAsksToUnlockOrMovesWithCtrl)
{
    IniCfg.Options.UnlockAllButton = true;
    TMapForm form(db);
    QStringList asked;
    // The hook stands in for the action on all doors, so the test sees which mode is asked for and
    // no door is touched.
    form.PermanentAllDoors = [&](const QString &mode) { asked << mode; };
    ASSERT_TRUE(form.UnlockImg_Up->isVisibleTo(&form));
    // Positions are relative to the button. The events go to the upper picture even after the
    // lower one has appeared, as the widget that took a press also gets the moves and the release.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::KeyboardModifiers mods) {
        QMouseEvent e(type, QPointF(at), form.UnlockImg_Up->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(form.UnlockImg_Up, &e);
    };
    send(QEvent::MouseButtonPress, {5, 5}, Qt::NoModifier);
    EXPECT_TRUE(form.UnlockImg_Down->isVisibleTo(&form));
    // The question is asked on release, not on press.
    send(QEvent::MouseButtonRelease, {5, 5}, Qt::NoModifier);
    EXPECT_EQ(asked, QStringList{"Unlock"});
    // Read before the drag, because the expected place is reckoned from it: from 5, 5 to 35, 25 is
    // a move of 30 and 20.
    const QPoint start = form.UnlockImg_Up->pos();
    send(QEvent::MouseButtonPress, {5, 5}, Qt::ControlModifier);
    send(QEvent::MouseMove, {35, 25}, Qt::ControlModifier);
    send(QEvent::MouseButtonRelease, {35, 25}, Qt::ControlModifier);
    // Still the one request from the plain click: with Ctrl held the release must not unlock.
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(form.UnlockImg_Up->pos(), start + QPoint(30, 20));
    // The new place is saved when the drag ends, so the button can be found there again later.
    EXPECT_EQ(ReadFromZWINIni(QLatin1Char('I'), QStringLiteral("Options"), QStringLiteral("UnlockButtonX"), QStringLiteral("0")).toInt(),
              start.x() + 30);
}

TEST_P(MapFormTest, TheLatestPhotoWindowFillsTheFramesOfItsDevice)
{
    // The readers fill the frames in turn: D1 and D2 take the first two, and the third stays empty
    // for want of another.
    ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name) values ('D1')"));
    ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name) values ('D2')"));
    ASSERT_TRUE(kind->exec("insert into cards (staff_number, card_number, name, user1, user2) values ('1', '000001', 'ABCDEFGHIJKLMNOPQRST', 'Sales', 'Clerk')"));
    TLatestPhotoDlg dlg(db);
    EXPECT_EQ(dlg.width(), 326);
    EXPECT_EQ(dlg.Frames[0].Combo->currentText(), QStringLiteral("D1"));
    EXPECT_EQ(dlg.Frames[1].Combo->currentText(), QStringLiteral("D2"));
    EXPECT_TRUE(dlg.Frames[2].Combo->currentText().isEmpty());
    // D1 is now chosen in two frames, so one photo has to fill both, and the differences between a
    // large and a small frame can be compared.
    dlg.Frames[2].Combo->setCurrentText(QStringLiteral("D1"));
    QImage photo(100, 120, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    dlg.AssignImage(photo, QStringLiteral("ABCDEFGHIJKLMNOPQRST"), QStringLiteral("D1"), QStringLiteral("01/02 10:00"), QStringLiteral("Entry"));
    EXPECT_EQ(dlg.Frames[0].Name->text(), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    // The first frame shows the two user fields of the card here, which it finds by the person's
    // record, and puts the time in front of the transaction instead.
    EXPECT_EQ(dlg.Frames[0].DateTime->text(), QStringLiteral("Sales  Clerk"));
    EXPECT_EQ(dlg.Frames[0].Trans->text(), QStringLiteral("01/02 10:00  Entry"));
    // The third frame has less room: the name of 20 letters is cut to 14, A to N, and the time
    // stands alone.
    EXPECT_EQ(dlg.Frames[2].Name->text(), QStringLiteral("ABCDEFGHIJKLMN"));
    EXPECT_EQ(dlg.Frames[2].DateTime->text(), QStringLiteral("01/02 10:00"));
    EXPECT_TRUE(dlg.Frames[1].Name->text().isEmpty());
    // The choice is stored when it is made. Frames count from 0 in the code but from 1 in the
    // setting, so index 2 is Frame3.
    EXPECT_EQ(ReadFromZWINIni(QLatin1Char('S'), QStringLiteral("Photo"), QStringLiteral("Frame3"), QString()), QStringLiteral("D1"));
}

TEST_P(MapFormTest, ZoomModeKeepsFramesOneAndTwoOverARestart)
{
    ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name) values ('D1')"));
    // The factor 3 enlarges a photo of 100 by 120 to the 300 by 360 checked below.
    IniCfg.Options.ZoomLatestPhoto = 3;
    IniCfg.Options.ZoomFrame = 1;
    QImage photo(100, 120, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    {
        // Lives in a block of its own, so that it is destroyed before the second window is built,
        // as on a restart.
        TLatestPhotoDlg dlg(db);
        EXPECT_EQ(dlg.size(), QSize(365, 531));
        EXPECT_EQ(dlg.Frames[0].Image->size(), QSize(300, 360));
        EXPECT_FALSE(dlg.Frames[1].Box->isVisibleTo(&dlg));
        dlg.AssignImage(photo, QStringLiteral("Anna"), QStringLiteral("D1"), QStringLiteral("01/02 10:00"), QStringLiteral("Entry"));
    }
    // No photo is assigned to this one. What it shows can only come from what the first window
    // left stored.
    TLatestPhotoDlg again(db);
    EXPECT_EQ(again.Frames[0].Name->text(), QStringLiteral("Anna"));
    EXPECT_EQ(again.Frames[0].Trans->text(), QStringLiteral("01/02 10:00  Entry"));
    EXPECT_FALSE(again.Frames[0].Image->pixmap().isNull());
}

TEST_P(MapFormTest, PreviewCaptionsComeFromTheTextTableOnlyWithTheInternationalOption)
{
    // A line holds a number and its texts. Here 394 is the window title, 885 the tip for the next
    // page and 887 the one for printing.
    folder.write("lang.txt", "394,Vorschau,Vorschau,\r\n885,Weiter,Weiter,\r\n887,Drucken,Drucken,\r\n");
    ASSERT_TRUE(LoadInternText(QStringLiteral("lang.txt")));
    QPrintPreviewDialog dlg;
    dlg.setWindowTitle(QStringLiteral("Report"));
    TranslatePreview(&dlg);
    // The texts are loaded, but the option is still off, so the title must not change.
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Report"));
    IntlMode = true;
    TranslatePreview(&dlg);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Vorschau"));
    QStringList tips;
    // Searches at any depth, since the actions belong to the preview's inner parts and are not
    // reachable by a public name.
    for (QAction *a : dlg.findChildren<QAction *>()) tips << a->toolTip();
    EXPECT_TRUE(tips.contains(QStringLiteral("Weiter")));
    EXPECT_TRUE(tips.contains(QStringLiteral("Drucken")));
    EXPECT_TRUE(tips.contains(QStringLiteral("Last page"))) << "a number without text leaves the English";
    LoadInternText(QStringLiteral("none.txt"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, MapFormTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
