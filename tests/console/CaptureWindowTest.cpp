/*
 * Drives the capture module in two ways. The plain tests give a local module fake Connect and
 * Description functions, so the search for a driver, the open and closed states and the frame
 * limit run without a camera. The fixture tests build the snapshot form instead, which opens the
 * shared CaptureModule() and puts the preview into its panel. That module, the installed window
 * and VideoCapture::FrameSource outlive a single test, so TearDown has to undo them.
 */
#include "TestSupport.h"

#include "cards/forms/CardCompanionForms.h"
#include "console/CaptureModule.h"
#include "console/forms/CaptureWindow.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "platform/VideoCapture.h"

#include <QLabel>
#include <QPushButton>

namespace {

TEST(CaptureFrameLimit, OnlyStatusFiveTenWithACountAtTheLimit)
{
    struct Case {
        int id;
        const char *text;
        int limit;
        bool reached;
    };
    // The count is the number the text starts with: "45 frames" at limit 45 is reached, "frames
    // 45" is not. An empty text is no count, so it stays false even at limit 0, while "0" is true
    // there. A negative number is refused as well, although -1 is above -5.
    const Case cases[] = {{510, "44 frames", 45, false}, {510, "45 frames", 45, true}, {510, "46", 45, true}, {511, "45 frames", 45, false},
                          {510, "frames 45", 45, false}, {510, "", 0, false},          {510, "-1 x", -5, false}, {510, "0", 0, true}};
    for (const Case &c : cases) EXPECT_EQ(CaptureFrameLimitReached(c.id, QString::fromLatin1(c.text), c.limit), c.reached) << c.text;
}

TEST(CaptureModuleTest, ASingleDriverAtIndexThree)
{
    TCaptureModule m;
    QList<int> tried;
    m.Drivers.Connect = [&tried](int i) {
        tried << i;
        return i == 3;
    };
    m.Drivers.Description = [](int i) { return i == 3 ? QStringLiteral("Desk Camera") : QString(); };
    EXPECT_FALSE(m.OpenCaptureWindow(false)); // no host panel
    ASSERT_TRUE(m.OpenCaptureWindow(true));
    // The search starts at 0 and stops at the first index that connects, so 4 and above are not
    // tried.
    EXPECT_EQ(tried, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(m.CaptureDriverName, QStringLiteral("Desk Camera"));
    EXPECT_EQ(m.DriverIndex(), 3);
    // Pressed again: the running window stays.
    EXPECT_TRUE(m.OpenCaptureWindow(true));
    // Still four tries: the second call returned true without searching for a driver again.
    EXPECT_EQ(tried.size(), 4);
}

TEST(CaptureModuleTest, NoCameraGivesNoDriverAndTrue)
{
    TCaptureModule m;
    int tries = 0;
    m.Drivers.Connect = [&tries](int) {
        ++tries;
        return false;
    };
    // True tells that the window is open, not that a driver was found.
    EXPECT_TRUE(m.OpenCaptureWindow(true));
    // Indexes 0 to 9 are tried before the search gives up.
    EXPECT_EQ(tries, 10);
    EXPECT_EQ(m.CaptureDriverName, QStringLiteral("No Driver"));
    m.CloseCaptureWindow();
    m.CloseCaptureWindow(); // twice is harmless
    EXPECT_FALSE(m.IsOpen());
    EXPECT_FALSE(m.ConnectCaptureDriver(0)); // nothing while closed
}

TEST(CaptureModuleTest, TheFrameLimitAbortsAndNotifies)
{
    TCaptureModule m;
    m.Drivers.Connect = [](int) { return true; };
    int done = 0;
    m.CaptureDoneEvent = [&done] { ++done; };
    m.CaptureFrameLimit = 45;
    m.OpenCaptureWindow(true);
    EXPECT_TRUE(m.CaptureStatus(510, QStringLiteral("44 frames")));
    EXPECT_EQ(done, 0);
    // The result is true below and at the limit alike; CaptureDoneEvent is what tells that the
    // limit was reached.
    EXPECT_TRUE(m.CaptureStatus(510, QStringLiteral("45 frames")));
    EXPECT_EQ(done, 1);
}

class CaptureWindowForms : public ProgramFolderTest {
protected:
    void SetUp() override { InstallCaptureWindow(nullptr); }
    void TearDown() override
    {
        CloseCaptureWindow2();
        RemoveCaptureWindow();
        // The source set by a test captures that test's local counter by reference, so it must not
        // stay behind for the next test.
        VideoCapture::FrameSource = nullptr;
        TakeMissedServices();
    }
};

TEST_F(CaptureWindowForms, WithoutACameraTheSnapshotWindowStillOpensItsPreview)
{
    TSnapShotForm f;
    EXPECT_TRUE(CaptureModule().IsOpen());
    EXPECT_EQ(CaptureModule().CaptureFrameLimit, 45);
    EXPECT_EQ(CaptureModule().CaptureDriverName, QStringLiteral("No Driver"));
    ASSERT_NE(CaptureWindow(), nullptr);
    EXPECT_EQ(CaptureWindow()->parentWidget(), f.Panel4);
    // "Settings" shows the video buttons; "Off Video" closes the window, "On Video" opens it again.
    EXPECT_TRUE(f.Button8->isHidden());
    f.Button1->click();
    EXPECT_FALSE(f.Button8->isHidden());
    f.Button8->click();
    EXPECT_FALSE(CaptureModule().IsOpen());
    EXPECT_EQ(CaptureWindow(), nullptr);
    f.Button7->click();
    EXPECT_TRUE(CaptureModule().IsOpen());
    EXPECT_TRUE(TakeMissedServices().isEmpty());
}

TEST_F(CaptureWindowForms, SyntheticFramesReachThePreviewAndTheSnapshot)
{
    int served = 0;
    VideoCapture::FrameSource = [&served] {
        ++served;
        QImage img(320, 240, QImage::Format_RGB32);
        img.fill(qRgb(0, 0, 255));
        return img;
    };
    {
        // The inner block destroys the form, so the checks after it see what closing leaves
        // behind.
        TSnapShotForm f;
        f.PhotoName = QStringLiteral("000123");
        ASSERT_NE(CaptureWindow(), nullptr);
        // Called by hand, so exactly one frame is counted without waiting for a timer.
        CaptureWindow()->ShowFrame();
        EXPECT_EQ(CaptureWindow()->FramesShown(), 1);
        f.Button9->click();
        EXPECT_TRUE(f.Saved);
    }
    EXPECT_FALSE(CaptureModule().IsOpen()); // the window closes with the form
    const QImage photo(folder.file(QStringLiteral("photo/000123.jpg")));
    // The 320 x 240 frame is stored as a 100 x 120 photo.
    EXPECT_EQ(photo.size(), QSize(100, 120));
}

} // namespace
