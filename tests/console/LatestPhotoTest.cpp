/*
 * Checks the window that shows the latest photos: its sizes, the texts under each frame, the
 * department lookup and the state kept across restarts. Layout and texts are pure functions and
 * are tested by value. The lookup runs on both database kinds, and the saved state goes through
 * files in a temporary program folder.
 */
#include "KindDb.h"

#include "console/LatestPhoto.h"
#include "core/IniSettings.h"

#include <QImage>

namespace {

TEST(LatestPhotoLayout, NormalWidthByReaderCountAndZoomSizes)
{
    // Pairs of reader count and expected width. One to three readers have their own widths; 0 and
    // 9 fall back to the width for four.
    const int widths[][2] = {{1, 165}, {2, 326}, {3, 484}, {4, 654}, {0, 654}, {9, 654}};
    for (const auto &w : widths) {
        const TPhotoLayout l = LatestPhotoLayout(1, 1, w[0]);
        EXPECT_FALSE(l.Zoom);
        EXPECT_EQ(l.Frames, 4);
        EXPECT_EQ(l.Window.width(), w[1]) << w[0] << " readers";
    }
    // The first argument is the zoom factor and the second the number of frames. When zoomed, the
    // reader count of 7 has no effect on the frame count.
    TPhotoLayout z = LatestPhotoLayout(3, 1, 7);
    EXPECT_TRUE(z.Zoom);
    EXPECT_EQ(z.Window, QSize(365, 531));
    EXPECT_EQ(z.Picture, QSize(300, 360));
    EXPECT_EQ(z.Frames, 1);
    z = LatestPhotoLayout(2, 2, 7);
    EXPECT_EQ(z.Window, QSize(530, 411));
    EXPECT_EQ(z.Frames, 2);
    // Factors outside 2 .. 4 mean the normal window.
    EXPECT_FALSE(LatestPhotoLayout(5, 1, 2).Zoom);
    EXPECT_FALSE(LatestPhotoLayout(0, 1, 2).Zoom);
}

TEST(FrameTexts, ExtendedLayoutOfTheFirstFramesAndShortNamesElsewhere)
{
    const QString name = QStringLiteral("ABCDEFGHIJKLMNOPQRST"); // 20 characters
    const QString dept = QStringLiteral("Sales  Clerk");
    const QString when = QStringLiteral("12/06 08:30");
    // The first argument is the frame, the second how many frames have the extended layout. Frame
    // 2 is therefore short when the second is 1 and extended when it is 2. Short frames cut the
    // 20-character name to 14 and drop the department.
    TFrameTexts t = FrameTexts(1, 1, name, dept, when, QStringLiteral("Entry"));
    EXPECT_EQ(t.Name, name);
    EXPECT_EQ(t.Line2, dept);
    EXPECT_EQ(t.Line3, QStringLiteral("12/06 08:30  Entry"));
    for (int frame : {2, 3, 4}) {
        t = FrameTexts(frame, 1, name, dept, when, QStringLiteral("Entry"));
        EXPECT_EQ(t.Name, QStringLiteral("ABCDEFGHIJKLMN")) << frame;
        EXPECT_EQ(t.Line2, when);
        EXPECT_EQ(t.Line3, QStringLiteral("Entry"));
    }
    EXPECT_EQ(FrameTexts(2, 2, name, dept, when, QStringLiteral("Entry")).Name, name);
    EXPECT_EQ(FrameTexts(3, 2, name, dept, when, QStringLiteral("Entry")).Name.size(), 14);
}

class LatestPhotoDb : public StationKindTest {};

TEST_P(LatestPhotoDb, DepartmentAndPositionOfANameWithAnApostrophe)
{
    // The apostrophe is doubled for SQL here, while the lookup below takes the plain name.
    ASSERT_TRUE(kind->exec("insert into cards (staff_number, card_number, name, user1, user2) values ('1', '000001', 'O''Hara', 'Sales', 'Clerk')"));
    EXPECT_EQ(GetPosDepart(db, QStringLiteral("O'Hara")), QStringLiteral("Sales  Clerk"));
    EXPECT_EQ(GetPosDepart(db, QStringLiteral("Nobody")), QString());
}

INSTANTIATE_TEST_SUITE_P(Kinds, LatestPhotoDb, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST(ZoomState, FramesOneAndTwoComeBackAfterARestart)
{
    TempProgramFolder folder;
    TZoomState s;
    s.Frames[0].Texts = {QStringLiteral("Anna Lee"), QStringLiteral("Sales  Clerk"), QStringLiteral("01/02 10:00  Entry")};
    s.Frames[0].Picture = QImage(30, 36, QImage::Format_RGB32);
    s.Frames[0].Picture.fill(Qt::red);
    s.Top = 40;
    s.Left = 70;
    ASSERT_TRUE(SaveZoomState(s));
    // Frame 2 has no picture, yet its file is written with zero length. Loading must read that as
    // an empty frame, not as damage.
    EXPECT_TRUE(QFile::exists(ZoomPictureFile(2)));
    EXPECT_EQ(QFileInfo(ZoomPictureFile(2)).size(), 0);
    const TZoomState back = LoadZoomState();
    EXPECT_EQ(back.Frames[0].Texts.Name, QStringLiteral("Anna Lee"));
    EXPECT_EQ(back.Frames[0].Texts.Line3, QStringLiteral("01/02 10:00  Entry"));
    EXPECT_EQ(back.Frames[0].Picture.size(), QSize(30, 36));
    EXPECT_TRUE(back.Frames[1].Picture.isNull());
    EXPECT_EQ(back.Top, 40);
    EXPECT_EQ(back.Left, 70);
    // A damaged bitmap leaves the frame empty, said in the log.
    folder.write("_PF1_.bmp", "BM broken");
    EXPECT_TRUE(LoadZoomState().Frames[0].Picture.isNull());
    EXPECT_TRUE(logHas(folder, QStringLiteral("is no bitmap")));
}

} // namespace
