#include "TestSupport.h"

#include "net/web/WebCamera.h"
#include "platform/VideoCapture.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

QImage plain(int w, int h, QRgb colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// A current frame: previous with a block of red 200 over [x0, x1) x [y0, y1).
QImage withBlock(const QImage &base, int x0, int y0, int x1, int y1, int red = 200)
{
    QImage img = base.copy();
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) img.setPixel(x, y, qRgb(red, 40, 40));
    return img;
}

bool marked(const QImage &frame) { return frame.pixel(0, 0) == qRgb(1, 2, 3); }

} // namespace

TEST(MotionDetect, AnUnchangedSceneLeavesTheFrameAsItWas)
{
    const QImage prev = plain(100, 80, qRgb(10, 10, 10));
    QImage frame = plain(1, 1, qRgb(1, 2, 3));
    MotionDetect(prev, prev, frame);
    EXPECT_TRUE(marked(frame));
}

TEST(MotionDetect, AChangedBlockIsLightenedInsideAndOutlinedInRed)
{
    const QImage prev = plain(120, 100, qRgb(10, 10, 10));
    const QImage cur = withBlock(prev, 20, 10, 70, 60);
    QImage frame = plain(1, 1, qRgb(1, 2, 3));
    MotionDetect(prev, cur, frame);
    ASSERT_EQ(frame.size(), prev.size());
    // A pixel counts only when all seven places differ: the box shrinks by two columns at
    // each side and one row at the top and bottom of the block.
    const int left = 22, right = 67, top = 11, bottom = 58;
    EXPECT_EQ(frame.pixel(left, top + 5), qRgb(255, 0, 0));
    EXPECT_EQ(frame.pixel(right - 1, top + 5), qRgb(255, 0, 0));
    EXPECT_EQ(frame.pixel(left + 5, top), qRgb(255, 0, 0));
    EXPECT_EQ(frame.pixel(left + 5, bottom - 1), qRgb(255, 0, 0));
    // Inside: +80 on each colour, red capped at 255.
    EXPECT_EQ(frame.pixel(40, 30), qRgb(255, 120, 120));
    // Outside the box: the current frame unchanged.
    EXPECT_EQ(frame.pixel(5, 5), qRgb(10, 10, 10));
    EXPECT_EQ(frame.pixel(right, 30), qRgb(200, 40, 40)); // the box's right column is outside the border
}

TEST(MotionDetect, TheBoxMustExceedThirtyPixelsBothWays)
{
    const QImage prev = plain(120, 100, qRgb(10, 10, 10));
    struct Case {
        int x0, y0, x1, y1;
        bool marks;
    };
    // A block of W x H pixels gives a box of (W - 5) by (H - 3): two columns are lost at each
    // side and one row at the top and the bottom.
    const Case cases[] = {{10, 10, 45, 60, false}, {10, 10, 46, 60, true}, {10, 10, 60, 43, false}, {10, 10, 60, 44, true}};
    for (const Case &c : cases) {
        QImage frame = plain(1, 1, qRgb(1, 2, 3));
        MotionDetect(prev, withBlock(prev, c.x0, c.y0, c.x1, c.y1), frame);
        EXPECT_EQ(!marked(frame), c.marks) << c.x1 - c.x0 << " x " << c.y1 - c.y0;
    }
}

TEST(MotionDetect, ADifferenceOfSixtyOrOneNeighbourAloneDoesNotCount)
{
    const QImage prev = plain(120, 100, qRgb(100, 10, 10));
    QImage frame = plain(1, 1, qRgb(1, 2, 3));
    MotionDetect(prev, withBlock(prev, 10, 10, 90, 90, 160), frame); // exactly 60
    EXPECT_TRUE(marked(frame));
    MotionDetect(prev, withBlock(prev, 10, 10, 90, 90, 161), frame);
    EXPECT_FALSE(marked(frame));
    // Single-pixel wide stripes: their neighbours never differ, so nothing counts.
    QImage stripes = prev.copy();
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 120; x += 2) stripes.setPixel(x, y, qRgb(250, 10, 10));
    QImage f2 = plain(1, 1, qRgb(1, 2, 3));
    MotionDetect(prev, stripes, f2);
    EXPECT_TRUE(marked(f2));
}

TEST(MotionDetect, TwoObjectsAreMarkedAsOneBox)
{
    const QImage prev = plain(200, 120, qRgb(0, 0, 0));
    const QImage cur = withBlock(withBlock(prev, 10, 10, 30, 30), 150, 80, 180, 110);
    QImage frame = plain(1, 1, qRgb(1, 2, 3));
    MotionDetect(prev, cur, frame);
    ASSERT_FALSE(marked(frame));
    EXPECT_EQ(frame.pixel(12, 60), qRgb(255, 0, 0)); // left border between the two objects
}

TEST(MotionDetect, APlaceOutsideThePictureReadsFullRed)
{
    // The whole picture changes from 0 to 255: the border pixels compare the outside (255
    // on both sides) and do not count, so the box keeps off the edges.
    const QImage prev = plain(64, 64, qRgb(0, 0, 0));
    const QImage cur = plain(64, 64, qRgb(255, 0, 0));
    QImage frame = plain(1, 1, qRgb(1, 2, 3));
    MotionDetect(prev, cur, frame);
    ASSERT_FALSE(marked(frame));
    EXPECT_EQ(frame.pixel(2, 1), qRgb(255, 0, 0));
    EXPECT_EQ(frame.pixel(0, 0), qRgb(255, 0, 0)); // unchanged current pixel, outside the box
    EXPECT_EQ(frame.pixel(10, 10), qRgb(255, 80, 80));
}

TEST(MotionDetect, FramesOfOtherSizesAndFormatsDoNotCrash)
{
    const QImage prev = plain(80, 60, qRgb(0, 0, 0));
    QImage frame;
    MotionDetect(prev, QImage(), frame);
    MotionDetect(QImage(), prev, frame);
    MotionDetect(prev, plain(10, 300, qRgb(255, 0, 0)).convertToFormat(QImage::Format_Grayscale8), frame);
    MotionDetect(prev, plain(300, 10, qRgb(255, 0, 0)).convertToFormat(QImage::Format_Indexed8), frame);
    SUCCEED();
}

TEST(MotionDetectFuzz, RandomFramesNeverCrashAndTheMarkStaysInside)
{
    QRandomGenerator rng(56056);
    for (int round = 0; round < 60; ++round) {
        const int w = rng.bounded(1, 90), h = rng.bounded(1, 90);
        QImage prev(w, h, QImage::Format_RGB32), cur(rng.bounded(1, 90), rng.bounded(1, 90), QImage::Format_RGB32);
        for (int y = 0; y < prev.height(); ++y)
            for (int x = 0; x < prev.width(); ++x) prev.setPixel(x, y, rng.generate());
        for (int y = 0; y < cur.height(); ++y)
            for (int x = 0; x < cur.width(); ++x) cur.setPixel(x, y, rng.generate());
        QImage frame = plain(1, 1, qRgb(1, 2, 3));
        MotionDetect(prev, cur, frame);
        EXPECT_TRUE(marked(frame) || frame.size() == prev.size());
    }
}

class WebCameraTest : public ProgramFolderTest {
protected:
    void TearDown() override { VideoCapture::FrameSource = nullptr; }
    TWebCamera camera;
    bool on = true, motion = false;
    QList<QImage> frames;
    void SetUp() override
    {
        camera.CameraOn = [this] { return on; };
        camera.MotionOn = [this] { return motion; };
        VideoCapture::FrameSource = [this] { return frames.isEmpty() ? QImage() : frames.takeFirst(); };
    }
    QImage saved() const { return QImage(folder.file(QStringLiteral("1.jpg"))); }
};

TEST_F(WebCameraTest, ASyntheticFrameBecomesOneJpg)
{
    frames << plain(64, 48, qRgb(0, 200, 0));
    QImage shown;
    camera.ShowFrame = [&shown](const QImage &f) { shown = f; };
    ASSERT_TRUE(camera.SnapShot());
    EXPECT_EQ(saved().size(), QSize(64, 48));
    EXPECT_EQ(shown.size(), QSize(64, 48));
}

TEST_F(WebCameraTest, WithoutAFrameOrWithTheCameraOffTheEarlierFileStays)
{
    folder.write(QStringLiteral("1.jpg"), "earlier");
    EXPECT_FALSE(camera.SnapShot());
    on = false;
    frames << plain(8, 8, qRgb(0, 0, 0));
    EXPECT_FALSE(camera.SnapShot());
    EXPECT_EQ(folder.read(QStringLiteral("1.jpg")), QByteArray("earlier"));
}

TEST_F(WebCameraTest, MotionMarksAgainstThePreviousUnmarkedSnapshot)
{
    motion = true;
    const QImage calm = plain(120, 100, qRgb(10, 10, 10));
    frames << calm << withBlock(calm, 20, 10, 70, 60) << withBlock(calm, 20, 10, 70, 60);
    ASSERT_TRUE(camera.SnapShot()); // the first has nothing to compare with: saved unmarked
    EXPECT_LT(qRed(saved().pixel(40, 30)), 60);
    ASSERT_TRUE(camera.SnapShot());
    EXPECT_GT(qRed(saved().pixel(40, 30)), 240);
    EXPECT_GT(qGreen(saved().pixel(40, 30)), 90);
    // The reference is the unmarked frame: the same scene again is not marked.
    ASSERT_TRUE(camera.SnapShot());
    EXPECT_LT(qGreen(saved().pixel(40, 30)), 80);
}

TEST_F(WebCameraTest, WithMotionOffThePreviousFrameNeverChanges)
{
    frames << plain(20, 20, qRgb(0, 0, 0)) << plain(20, 20, qRgb(255, 0, 0));
    ASSERT_TRUE(camera.SnapShot());
    ASSERT_TRUE(camera.SnapShot());
    EXPECT_TRUE(camera.Previous().isNull());
}
