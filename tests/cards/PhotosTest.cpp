// The snapshot cut of a camera frame and the copy of a picked picture into the photo folder.

#include "TestSupport.h"
#include "cards/Photos.h"
#include "core/IniSettings.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>

namespace {
// A 320 x 240 frame whose every pixel tells its own position.
QImage FakeCameraFrame()
{
    // Column numbers do not fit in one colour byte, so red carries the low eight bits and blue the
    // rest: column 300 is red 44 with blue 1. Rows end at 239 and fit in green.
    QImage frame(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) frame.setPixel(x, y, qRgb(x & 0xFF, y, x >> 8));
    return frame;
}
} // namespace

// Photo pixel (x, y) comes from frame pixel (60 + 2x, 2y), so the last one, (99, 119), is taken
// from (258, 238). A null frame gives a null photo and not a black one.
TEST(SnapShotCut, KeepsColumns60To259AndEverySecondPixel)
{
    const QImage frame = FakeCameraFrame();
    const QImage photo = SnapShotCut(frame);
    ASSERT_EQ(photo.size(), QSize(100, 120));
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(photo.pixel(x, y), frame.pixel(60 + 2 * x, 2 * y)) << x << "," << y;
    EXPECT_TRUE(SnapShotCut(QImage()).isNull());
}

// The photo keeps its 100 x 120 size whatever the frame size. In a frame 100 wide, photo column 19
// still reads column 98, while column 20 would read column 100 and stays black.
TEST(SnapShotCut, ASmallerFrameLeavesBlackOutsideIt)
{
    QImage small(100, 100, QImage::Format_RGB32);
    small.fill(Qt::white);
    const QImage photo = SnapShotCut(small);
    ASSERT_EQ(photo.size(), QSize(100, 120));
    EXPECT_EQ(photo.pixel(0, 0), qRgb(255, 255, 255));   // frame column 60
    EXPECT_EQ(photo.pixel(20, 0), qRgb(0, 0, 0));        // frame column 100, outside
    EXPECT_EQ(photo.pixel(0, 60), qRgb(0, 0, 0));        // frame row 120, outside
}

TEST_F(ProgramFolderTest, SnapShotIsStoredAsAJpegNamedByTheCardNumberReplacingAnOlderOne)
{
    const QString photoDir = folder.path() + QStringLiteral("photo/");
    QDir().mkpath(photoDir);
    // The older file is not even a picture, so its replacement shows in the format as well as in
    // the bytes.
    folder.write(QStringLiteral("photo/123456.jpg"), "older photo");

    ASSERT_TRUE(SaveSnapShot(FakeCameraFrame(), photoDir, QStringLiteral("123456")));
    QImageReader reader(photoDir + QStringLiteral("123456.jpg"));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage stored = reader.read();
    EXPECT_EQ(stored.size(), QSize(100, 120));
    // The same cut is encoded in memory at quality 90 and compared byte for byte, which pins the
    // quality as well as the picture.
    QByteArray quality90;
    QBuffer buffer(&quality90);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(SnapShotCut(FakeCameraFrame()).save(&buffer, "JPG", 90));
    EXPECT_EQ(folder.read(QStringLiteral("photo/123456.jpg")), quality90);
    // The photo is the only file left, so no work copy stays behind after a good save.
    EXPECT_EQ(QDir(photoDir).entryList(QDir::Files), QStringList{QStringLiteral("123456.jpg")});

    // No camera: nothing is stored and the older photo stays.
    const QByteArray before = folder.read(QStringLiteral("photo/123456.jpg"));
    EXPECT_FALSE(SaveSnapShot(QImage(), photoDir, QStringLiteral("123456")));
    EXPECT_EQ(folder.read(QStringLiteral("photo/123456.jpg")), before);
}

TEST(PickedSourcePath, TheRootFolderGetsNoDoubledSeparator)
{
    const struct {
        const char *folder, *expected;
    } cases[] = {
        {"/", "/anne.jpg"},
        {"/pics", "/pics/anne.jpg"},
        {"/pics/", "/pics/anne.jpg"},
    };
    // A separator is added only where the folder does not already end in one: "/pics" gets it, "/"
    // and "/pics/" do not.
    for (const auto &c : cases)
        EXPECT_EQ(PickedSourcePath(QString::fromUtf8(c.folder), QStringLiteral("anne.jpg")), QString::fromUtf8(c.expected))
            << c.folder;
}

TEST_F(ProgramFolderTest, PutIntoDirCopiesThePickedFileUnderPhotoReplacingOneOfThatName)
{
    QDir().mkpath(folder.path() + QStringLiteral("pics"));
    QDir().mkpath(folder.path() + QStringLiteral("photo"));
    folder.write(QStringLiteral("pics/Ännè.jpg"), "new picture");
    folder.write(QStringLiteral("photo/Ännè.jpg"), "old picture");
    QString picked;
    ASSERT_TRUE(PutIntoDir(folder.path(), QStringLiteral("photo"), folder.path() + QStringLiteral("pics"),
                           QStringLiteral("Ännè.jpg"), picked));
    // The picked path names the file in the photo folder, not the source. The source must still be
    // there afterwards, as this is a copy and not a move.
    EXPECT_EQ(picked, folder.path() + QStringLiteral("photo/Ännè.jpg"));
    EXPECT_EQ(folder.read(QStringLiteral("photo/Ännè.jpg")), QByteArray("new picture"));
    EXPECT_EQ(folder.read(QStringLiteral("pics/Ännè.jpg")), QByteArray("new picture"));

    // A missing source keeps the older photo and reports the failure.
    EXPECT_FALSE(PutIntoDir(folder.path(), QStringLiteral("photo"), folder.path() + QStringLiteral("pics"),
                            QStringLiteral("gone.jpg"), picked));
    // The target path is filled in even when the copy fails, so a caller has to go by the return
    // value and not by the path.
    EXPECT_EQ(picked, folder.path() + QStringLiteral("photo/gone.jpg"));
    EXPECT_FALSE(QFile::exists(picked));
}

TEST_F(ProgramFolderTest, NamesLeadingOutOfThePhotoFolderAreRefusedByThePickerTheCameraAndTheRemoval)
{
    const QString photoDir = folder.path() + QStringLiteral("photo/");
    QDir().mkpath(photoDir);
    QDir().mkpath(folder.path() + QStringLiteral("pics/sub"));
    // Seen from pics/sub, "../x.jpg" is a file that exists. The picker therefore has to refuse the
    // name itself; a missing source cannot be the reason.
    folder.write(QStringLiteral("pics/x.jpg"), "picked");
    folder.write(QStringLiteral("x.jpg"), "outside");
    // The path lookup and the removal take no folder argument and work on this global, so it is
    // pointed at the test folder and put back at the end.
    const QString savedPhotoDir = PhotoDir;
    PhotoDir = photoDir;
    for (const QString &bad : {QStringLiteral("../x.jpg"), QStringLiteral("sub/../../x.jpg"), QStringLiteral("/x.jpg"),
                               QStringLiteral("..\\x.jpg"), QStringLiteral("..")}) {
        QString picked;
        EXPECT_FALSE(PutIntoDir(folder.path(), QStringLiteral("photo"), folder.path() + QStringLiteral("pics/sub"), bad, picked))
            << bad.toStdString();
        // The snapshot takes a card number and adds the extension itself, so "../x.jpg" is passed
        // as "../x" to aim at the same outside file.
        EXPECT_FALSE(SaveSnapShot(FakeCameraFrame(), photoDir, QString(bad).remove(QStringLiteral(".jpg")))) << bad.toStdString();
        EXPECT_TRUE(HolderPhotoPath(bad).isEmpty()) << bad.toStdString();
        EXPECT_FALSE(RemoveHolderPhoto(bad)) << bad.toStdString();
        EXPECT_EQ(folder.read(QStringLiteral("x.jpg")), QByteArray("outside")) << bad.toStdString();
    }
    // A link inside the folder that points out of it counts as outside.
    ASSERT_TRUE(QFile::link(folder.file(QStringLiteral("x.jpg")), photoDir + QStringLiteral("link.jpg")));
    // The name itself looks harmless here. It is refused only because the check follows the link
    // to where it really leads.
    EXPECT_TRUE(HolderPhotoPath(QStringLiteral("link.jpg")).isEmpty());
    EXPECT_FALSE(RemoveHolderPhoto(QStringLiteral("link.jpg")));
    EXPECT_EQ(folder.read(QStringLiteral("x.jpg")), QByteArray("outside"));
    // The one entry is the link: the refused removal did not delete it, and none of the bad names
    // left a file.
    EXPECT_TRUE(QDir(photoDir).entryList(QDir::Files).filter(QStringLiteral(".jpg")).size() == 1);
    // An ordinary name is a file in the folder.
    EXPECT_EQ(HolderPhotoPath(QStringLiteral(" S1.jpg ")), photoDir + QStringLiteral("S1.jpg"));
    EXPECT_TRUE(RemoveHolderPhoto(QStringLiteral("S1.jpg"))); // none there: nothing to remove
    PhotoDir = savedPhotoDir;
}

// Folders sitting on the two .new names make it impossible to open a work copy there. The old
// photo has to survive this, so it may be replaced only once the new copy is complete.
TEST_F(ProgramFolderTest, AReplacedPhotoStaysWhenItsNewCopyCannotBeWritten)
{
    const QString photoDir = folder.path() + QStringLiteral("photo/");
    QDir().mkpath(photoDir);
    QDir().mkpath(folder.path() + QStringLiteral("pics"));
    folder.write(QStringLiteral("pics/a.jpg"), "new picture");
    folder.write(QStringLiteral("photo/a.jpg"), "old picture");
    folder.write(QStringLiteral("photo/123456.jpg"), "old snapshot");
    // The work copy beside each photo cannot be made.
    QDir().mkpath(photoDir + QStringLiteral("a.jpg.new"));
    QDir().mkpath(photoDir + QStringLiteral("123456.jpg.new"));
    QString picked;
    EXPECT_FALSE(PutIntoDir(folder.path(), QStringLiteral("photo"), folder.path() + QStringLiteral("pics"), QStringLiteral("a.jpg"), picked));
    EXPECT_EQ(folder.read(QStringLiteral("photo/a.jpg")), QByteArray("old picture"));
    // The camera path keeps the same rule as the picker: a failed write returns false and leaves
    // the older snapshot readable.
    EXPECT_FALSE(SaveSnapShot(FakeCameraFrame(), photoDir, QStringLiteral("123456")));
    EXPECT_EQ(folder.read(QStringLiteral("photo/123456.jpg")), QByteArray("old snapshot"));
}
