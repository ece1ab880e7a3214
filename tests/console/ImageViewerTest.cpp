/*
 * Checks the image viewer from its helpers up to the window. CheckSkin counts skin-coloured
 * pixels, and ContainFace combines that count with the box a face library returns; a stub library
 * takes its answer from an environment variable. ListFrames turns a device, an image reference and
 * a date range into file names, either from an ImgFrame row or from the images folder. The viewer
 * steps through that list and can filter it by skin.
 */
#include "KindDb.h"

#include "console/FaceCheck.h"
#include "core/IniSettings.h"
#include "console/ImageFrames.h"
#include "console/forms/ImgViewerForm.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace {

// One colour throughout, so a pixel count is either the whole area or 0.
QImage filled(int w, int h, QRgb c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

TEST(CheckSkin, TheRulesAtTheirEdges)
{
    struct Case {
        int r, g, b;
        bool skin;
    };
    // Edges lie close together: (120, 91, 89) is skin, (120, 90, 90) is not. The 3 x 2 picture
    // gives 6 or 0, because its pixels share one colour.
    const Case cases[] = {{120, 91, 89, true}, {120, 90, 90, false}, {0, 0, 0, false}, {255, 255, 255, false},
                          {200, 50, 10, false}, {90, 91, 89, false}};
    for (const Case &c : cases)
        EXPECT_EQ(CheckSkin(filled(3, 2, qRgb(c.r, c.g, c.b))), c.skin ? 6 : 0) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(CheckSkin(QImage()), 0);
}

class FaceLib : public ::testing::Test {
protected:
    // The stub reads its answer from the environment; twelve zeros stand for no box. TearDown
    // removes the variable so that other tests do not inherit it.
    void SetUp() override { qputenv("STATION_FACE_ANSWER", "000000000000"); }
    void TearDown() override { qunsetenv("STATION_FACE_ANSWER"); }
    TFaceLibrary lib{QStringLiteral(STATION_FACESTUB_PATH)};
};

TEST_F(FaceLib, TheStubLoadsAndAnAbsentLibraryOffersNoFace)
{
    EXPECT_TRUE(lib.Loaded());
    TFaceLibrary none(QStringLiteral("/nonexistent/libFV_CF.so"));
    EXPECT_FALSE(none.Loaded());
    QImage picture = filled(320, 240, qRgb(120, 91, 89));
    EXPECT_FALSE(ContainFace(none, picture));
}

TEST_F(FaceLib, NoBoxMeansNoFaceWhateverTheSkin)
{
    // Fully skin-coloured, so a false result can come only from the missing box.
    QImage picture = filled(320, 240, qRgb(120, 91, 89));
    EXPECT_FALSE(ContainFace(lib, picture));
    // Answers that must not pass as a box: too short, no digits, a right edge of 50 left of the
    // left edge of 100, and a minus sign that still makes twelve characters.
    for (const char *junk : {"", "12345", "abcdefghijkl", "100100050050", "-10000100100"}) {
        qputenv("STATION_FACE_ANSWER", junk);
        EXPECT_FALSE(ContainFace(lib, picture)) << junk;
    }
}

TEST_F(FaceLib, ABoxOfOneHundredByOneHundredTwentyNeedsMoreThanFourHundredSkinPixels)
{
    // Three digits each for left, top, right and bottom: 110 - 10 = 100 wide and 140 - 20 = 120
    // high.
    qputenv("STATION_FACE_ANSWER", "010020110140"); // 100 x 120 at (10, 20)
    const auto withSkin = [](int pixels) {
        QImage p = filled(320, 240, qRgb(0, 0, 200));
        // Skin pixels are laid in rows of 80 from (20, 30). 400 fill rows 30 to 34 and number 401
        // falls on (20, 35), so they lie inside the box.
        for (int i = 0; i < pixels; ++i) p.setPixel(20 + i % 80, 30 + i / 80, qRgb(120, 91, 89));
        return p;
    };
    QImage p400 = withSkin(400), p401 = withSkin(401);
    // The limit itself is not enough: 400 is refused, 401 accepted.
    EXPECT_FALSE(ContainFace(lib, p400));
    EXPECT_TRUE(ContainFace(lib, p401));
    // The grey buffer takes red x 230 / 255 + 10.
    EXPECT_EQ(qgetenv("STATION_FACE_FIRST"), QByteArray("10"));
}

TEST(FaceGrey, CutOrExtendedToThreeTwentyByTwoForty)
{
    // The picture is too wide and too low at once: 400 columns are cut to 320, and the 100 rows
    // are followed by 140 filled ones. Red 255 gives 255 x 230 / 255 + 10 = 240; the filled rows
    // from 100 on hold 10, the value of black.
    const QByteArray g = FaceGreyBuffer(filled(400, 100, qRgb(255, 0, 0)));
    ASSERT_EQ(g.size(), 320 * 240);
    // QByteArray holds char, which may be signed; without the cast 240 could be compared as a
    // negative number.
    EXPECT_EQ(quint8(g.at(0)), 240);
    EXPECT_EQ(quint8(g.at(320 * 99)), 240);
    EXPECT_EQ(quint8(g.at(320 * 100)), 10);
}

TEST(FrameNames, DisplayAndStatusTexts)
{
    // The name starts with yyMMddhhmmss and a two-digit number: 240305 143015 01 becomes
    // 2024/03/05 14:30:15 #01.
    EXPECT_EQ(FrameDisplayText(QStringLiteral("24030514301501_CAM1.jpg")), QStringLiteral("2024/03/05 14:30:15  #01"));
    // The index counts from 0 and the shown number from 1, so 2 gives "Frame 3".
    EXPECT_EQ(FrameStatusText(2, QStringLiteral("24030514301501_CAM1.jpg")), QStringLiteral("Frame 3: 05/03/24  14:30:15"));
    EXPECT_EQ(FrameDisplayText(QStringLiteral("x.jpg")), QStringLiteral("x.jpg"));
    EXPECT_EQ(ImageViewerCaption(QStringLiteral("CAM1")), QStringLiteral("Zarv.Win Image Viewer - [CAM1]"));
    EXPECT_EQ(ImageViewerCaption({}), QStringLiteral("Zarv.Win Image Viewer"));
}

class ImageFramesDb : public StationKindTest {
protected:
    void SetUp() override
    {
        StationKindTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be asked for here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        QDir().mkpath(folder.file(QStringLiteral("images")));
    }
    // One byte is enough where only the file name counts; it also serves as a file that is no
    // picture.
    void touch(const QString &name) { folder.write(QStringLiteral("images/") + name, "x"); }
    QString images() const { return folder.file(QStringLiteral("images/")); }
};

TEST_P(ImageFramesDb, ATransactionsRowListsItsFramesSorted)
{
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into ImgFrame (DeviceName, I_Frame, Pre1, Pre2, Pre3, Post1, Post2) values('DOOR1','24030514301501','24030514301401','24030514301301',"
                                          "'24030514301201','24030514301601','24030514301701')")));
    // The reference is a six-character prefix followed by the frame key: 002001 and
    // 24030514301501, the I_Frame of the row.
    TFrameRequest req{QStringLiteral("DOOR1"), QStringLiteral("00200124030514301501"), QDate(2024, 3, 5), QDate(2024, 3, 5), false};
    const TFrameListing l = ListFrames(db, images(), req);
    EXPECT_TRUE(l.Pattern.isEmpty());
    // Pre2, Pre1, the frame itself and Post1, in order of time. Pre3 and Post2 are left out. No
    // such files exist in this test, so the names come from the row alone.
    EXPECT_EQ(l.Frames, (QStringList{"24030514301301_DOOR1.jpg", "24030514301401_DOOR1.jpg", "24030514301501_DOOR1.jpg",
                                     "24030514301601_DOOR1.jpg"}));
    EXPECT_EQ(l.Caption, QStringLiteral("Zarv.Win Image Viewer - [DOOR1]"));
}

TEST_P(ImageFramesDb, WithoutARowOnlyTheKeysFileInTheDateRange)
{
    touch(QStringLiteral("24030514301501_DOOR1.jpg"));
    touch(QStringLiteral("24030514301601_DOOR1.jpg"));
    TFrameRequest req{QStringLiteral("DOOR1"), QStringLiteral("00200124030514301501"), QDate(2024, 3, 5), QDate(2024, 3, 5), false};
    // The file one second later lies beside it, but without a row the neighbours are unknown and
    // are not listed.
    EXPECT_EQ(ListFrames(db, images(), req).Frames, QStringList{"24030514301501_DOOR1.jpg"});
    // The date range applies to the key's file too: a day later it is no longer listed.
    req.From = req.To = QDate(2024, 3, 6);
    EXPECT_TRUE(ListFrames(db, images(), req).Frames.isEmpty());
}

TEST_P(ImageFramesDb, ACameraOnThreeDaysWithARangeOfOne)
{
    for (const char *n : {"24030410000001_CAM1.jpg", "24030510000001_CAM1.jpg", "24030511000001_CAM1.jpg", "24030610000001_CAM1.jpg",
                          "24030510000001_CAM2.jpg"})
        touch(QString::fromLatin1(n));
    // Without an image reference the device's files are searched by date. From and To both count,
    // so a range of one day gives the two frames of 5 March and leaves out the 4th, the 6th and
    // the other camera.
    TFrameRequest req{QStringLiteral("CAM1"), {}, QDate(2024, 3, 5), QDate(2024, 3, 5), false};
    EXPECT_EQ(ListFrames(db, images(), req).Frames, (QStringList{"24030510000001_CAM1.jpg", "24030511000001_CAM1.jpg"}));
    // A quote in the tag is a value, not a statement.
    req.DeviceTag = QStringLiteral("C'1");
    req.ImageRef = QStringLiteral("000000x'y");
    EXPECT_TRUE(ListFrames(db, images(), req).Frames.isEmpty());
}

TEST_P(ImageFramesDb, TheViewerStepsAndTellsTheEnds)
{
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into ImgFrame (DeviceName, I_Frame, Pre1, Pre2, Pre3, Post1, Post2) values('DOOR1','24030514301501','24030514301401','24030514301301',"
                                          "'','24030514301601','')")));
    // Three of the four listed frames become real pictures; the last one is made unreadable below.
    for (const char *n : {"24030514301301_DOOR1.jpg", "24030514301401_DOOR1.jpg", "24030514301501_DOOR1.jpg"})
        filled(8, 8, qRgb(1, 2, 3)).save(images() + QString::fromLatin1(n));
    touch(QStringLiteral("24030514301601_DOOR1.jpg")); // not a picture
    TImgViewerForm viewer(db, QStringLiteral("/nonexistent/face"));
    viewer.ImagesFolder = images();
    // The library path does not exist, so the face search is not offered.
    EXPECT_FALSE(viewer.FaceOffered());
    viewer.DeviceTag = QStringLiteral("DOOR1");
    viewer.ImageRef = QStringLiteral("00200124030514301501");
    viewer.RefreshImage();
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Zarv.Win Image Viewer - [DOOR1]"));
    ASSERT_EQ(viewer.FrameList.size(), 4);
    EXPECT_EQ(viewer.FrameIndex, 3); // the last shown; its file is no picture
    // A frame that cannot be read hides the picture, so the one before it does not stay on view
    // under the wrong name.
    EXPECT_TRUE(viewer.Image1->isHidden());
    EXPECT_EQ(viewer.ListBox1->count(), 4);
    // The list taking the focus as the window is shown keeps the frame shown.
    viewer.show();
    // Sent by hand, because a test window may not be given the focus by the system.
    QFocusEvent focus(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(viewer.ListBox1, &focus);
    EXPECT_EQ(viewer.FrameIndex, 3);
    EXPECT_EQ(viewer.ListBox1->currentRow(), 3);
    // At the last frame the step does not wrap round: the index stays and the status tells why.
    viewer.Button4->click();
    EXPECT_EQ(viewer.Status[2]->text(), QStringLiteral("Last Frame !"));
    viewer.Button1->click();
    EXPECT_EQ(viewer.FrameIndex, 0);
    EXPECT_EQ(viewer.ListBox1->currentRow(), 0);
    EXPECT_EQ(viewer.Status[0]->text(), QStringLiteral("Frame 1: 05/03/24  14:30:13"));
    viewer.Button2->click();
    EXPECT_EQ(viewer.Status[2]->text(), QStringLiteral("First Frame !"));
    viewer.Button4->click();
    EXPECT_EQ(viewer.FrameIndex, 1);
    // A step that succeeds clears the message left by the one before.
    EXPECT_TRUE(viewer.Status[2]->text().isEmpty());
    // The slide show runs to the last frame and stops by itself.
    viewer.Button6->click();
    EXPECT_EQ(viewer.Button6->text(), QStringLiteral("||"));
    // Two ticks lead from index 1 to 3; the extra ones make sure the show stops there instead of
    // running past the end.
    for (int i = 0; i < 5; ++i) viewer.Timer1Timer();
    EXPECT_EQ(viewer.FrameIndex, 3);
    EXPECT_EQ(viewer.Button6->text(), QStringLiteral(">>>"));
    EXPECT_FALSE(viewer.Timer1->isActive());
}

TEST_P(ImageFramesDb, TheSkinFilterKeepsFramesOverTheThreshold)
{
    // Saved as PNG despite the name: JPEG would alter the colours, and this colour lies at the
    // edge of the skin rule. Qt can tell the format from the content.
    filled(40, 40, qRgb(120, 91, 89)).save(images() + QStringLiteral("24030510000001_CAM1.jpg"), "PNG");
    filled(40, 40, qRgb(0, 0, 200)).save(images() + QStringLiteral("24030510000002_CAM1.jpg"), "PNG");
    touch(QStringLiteral("24030510000003_CAM1.jpg"));
    TImgViewerForm viewer(db, {});
    viewer.ImagesFolder = images();
    viewer.DeviceTag = QStringLiteral("CAM1");
    viewer.FromDt_DTP->setDate(QDate(2024, 3, 5));
    viewer.ToDt_DTP->setDate(QDate(2024, 3, 5));
    viewer.RefreshImage();
    ASSERT_EQ(viewer.FrameList.size(), 3);
    // The first picture has 40 x 40 = 1600 skin pixels, above 800. The blue one has 0, and the
    // unreadable file counts as 0 like an empty image, so both drop out.
    IniCfg.Imaging.SkinThreshold = 800;
    viewer.FilterSkin();
    EXPECT_EQ(viewer.FrameList, QStringList{"24030510000001_CAM1.jpg"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageFramesDb, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
