#include "KindDb.h"

#include "console/PictureBlobs.h"
#include "console/map/MapModel.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

namespace {

QByteArray pictureBytes(const char *format, int w = 40, int h = 30)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

class PictureBlobsTest : public StationKindTest {
protected:
    QByteArray stored(const QString &sql)
    {
        return kind->exec(sql, {}, true) ? kind->q.Fields(0).AsBytes() : QByteArray();
    }
    void storeMap(const QString &tag, const QString &stamp, const QByteArray &img)
    {
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into ImgMap (tag_name, dt_stamp, img) values (:t, :s, :i)"),
                               {{"t", tag}, {"s", stamp}, {"i", img}}));
    }
};

// The picture tables live in the SQL database; local tables answer no picture and nothing breaks.
TEST_P(PictureBlobsTest, PhotosAreStoredInTheFormatTheirNameEndsWith)
{
    TPictureBlobs blobs(db);
    folder.write("in.Bmp", pictureBytes("PNG"));
    folder.write("in.jpeg", pictureBytes("BMP"));
    if (!server()) {
        EXPECT_FALSE(blobs.LoadBlobFromFile("C", "S1", folder.file("in.Bmp")));
        EXPECT_FALSE(blobs.SaveBlobToFile("C", "S1", folder.file("out.bmp")));
        return;
    }
    // The name decides how the file is read: a PNG named ".Bmp" is no bitmap.
    EXPECT_FALSE(blobs.LoadBlobFromFile("C", "S1", folder.file("in.Bmp")));
    folder.write("in.Bmp", pictureBytes("BMP"));
    ASSERT_TRUE(blobs.LoadBlobFromFile("C", "S1", folder.file("in.Bmp")));
    EXPECT_TRUE(stored("select Img from ImgCard where staff_number='S1'").startsWith("BM"));
    EXPECT_FALSE(blobs.LoadBlobFromFile("S", "OP1", folder.file("in.jpeg")));
    folder.write("in.jpeg", pictureBytes("JPEG"));
    ASSERT_TRUE(blobs.LoadBlobFromFile("S", "OP1", folder.file("in.jpeg")));
    EXPECT_TRUE(stored("select Img from ImgSysU where userID='OP1'").startsWith("\xFF\xD8"));
    // A second photo replaces the first.
    ASSERT_TRUE(blobs.LoadBlobFromFile("C", "S1", folder.file("in.jpeg")));
    EXPECT_TRUE(kind->exec("select count(*) from ImgCard where staff_number='S1'", {}, true));
    EXPECT_EQ(kind->q.Fields(0).AsInteger(), 1);
    EXPECT_TRUE(stored("select Img from ImgCard where staff_number='S1'").startsWith("\xFF\xD8"));
    // And it comes back out as a file.
    EXPECT_TRUE(blobs.SaveBlobToFile("C", "S1", folder.file("out.jpg")));
    EXPECT_FALSE(QImage(folder.file("out.jpg")).isNull());
    EXPECT_FALSE(blobs.SaveBlobToFile("C", "NOBODY", folder.file("none.jpg")));
    EXPECT_FALSE(blobs.SaveBlobToFile("Q", "S1", folder.file("none.jpg")));
}

// The cases that concern the SQL database's picture tables only.
class PictureBlobsServer : public PictureBlobsTest {};

TEST_P(PictureBlobsServer, AReplaceThatFailsAtTheInsertKeepsTheOldPhoto)
{
    TPictureBlobs blobs(db);
    folder.write("old.bmp", pictureBytes("BMP"));
    folder.write("new.jpg", pictureBytes("JPEG"));
    ASSERT_TRUE(blobs.LoadBlobFromFile("C", "S1", folder.file("old.bmp")));
    // From now on the table takes no row of S1; the one it holds stays.
    ASSERT_TRUE(kind->exec("alter table ImgCard add constraint no_new_s1 check (staff_number <> 'S1') not valid"));
    EXPECT_FALSE(blobs.LoadBlobFromFile("C", "S1", folder.file("new.jpg")));
    EXPECT_TRUE(stored("select Img from ImgCard where staff_number='S1'").startsWith("BM"));
}

TEST_P(PictureBlobsServer, EachPlanKeepsItsOwnStampAndAnEmptyPictureIsAskedForAgain)
{
    TPictureBlobs blobs(db);
    storeMap("A", "20240101", pictureBytes("BMP"));
    storeMap("B", "20240101", pictureBytes("BMP", 20, 10));
    EXPECT_TRUE(blobs.SaveBlobToFile("M", "A", folder.file("a.bmp")));
    EXPECT_TRUE(blobs.SaveBlobToFile("M", "B", folder.file("b.bmp")));
    EXPECT_EQ(QImage(folder.file("b.bmp")).size(), QSize(20, 10));
    // Unchanged: nothing written again.
    QFile::remove(folder.file("a.bmp"));
    folder.write("a.bmp", "kept");
    EXPECT_TRUE(blobs.SaveBlobToFile("M", "A", folder.file("a.bmp")));
    EXPECT_EQ(folder.read("a.bmp"), QByteArray("kept"));
    // A file that went away is written again.
    QFile::remove(folder.file("a.bmp"));
    EXPECT_TRUE(blobs.SaveBlobToFile("M", "A", folder.file("a.bmp")));
    EXPECT_FALSE(QImage(folder.file("a.bmp")).isNull());
    // An empty picture is no picture, and is looked for again once it is stored.
    ASSERT_TRUE(kind->exec("insert into ImgMap (tag_name, dt_stamp) values ('C', '20240101')"));
    EXPECT_FALSE(blobs.SaveBlobToFile("M", "C", folder.file("c.bmp")));
    EXPECT_FALSE(blobs.SaveBlobToFile("M", "C", folder.file("c.bmp")));
    ASSERT_TRUE(kind->exec("update ImgMap set img=:i where tag_name='C'", {{"i", pictureBytes("BMP")}}));
    EXPECT_TRUE(blobs.SaveBlobToFile("M", "C", folder.file("c.bmp")));
    EXPECT_TRUE(QFile::exists(folder.file("c.bmp")));
}

// Corrupt pictures, seeded: never a crash, only decodable pictures are stored, and whatever a
// stored picture holds, reading it back gives a picture or an empty one.
TEST_P(PictureBlobsTest, CorruptPicturesAreRefusedWithoutHarm)
{
    TPictureBlobs blobs(db);
    QRandomGenerator rng(4620);
    const QByteArray seeds[] = {pictureBytes("BMP"), pictureBytes("JPEG"), pictureBytes("BMP", 3, 700), pictureBytes("JPEG", 200, 2)};
    for (int round = 0; round < 120; ++round) {
        QByteArray bytes = seeds[round % 4];
        switch (rng.bounded(4)) {
        case 0: bytes.truncate(int(rng.bounded(quint32(bytes.size())))); break;
        case 1:
            for (int i = 0; i < 8; ++i) bytes[int(rng.bounded(quint32(bytes.size())))] = char(rng.bounded(256));
            break;
        case 2: // headers that claim huge sizes
            if (bytes.size() > 26) {
                for (int i = 18; i < 26; ++i) bytes[i] = char(0x7F);
            }
            break;
        default: bytes = bytes.left(int(rng.bounded(64u))) + QByteArray(int(rng.bounded(300u)), char(rng.bounded(256))); break;
        }
        const QString name = round % 2 ? QStringLiteral("f.bmp") : QStringLiteral("f.jpg");
        folder.write(name, bytes);
        const QByteArray again = ReencodePicture(name, bytes);
        if (!again.isEmpty()) {
            EXPECT_FALSE(QImage::fromData(again).isNull());
        }
        const bool loaded = blobs.LoadBlobFromFile("C", "FUZZ", folder.file(name));
        if (!server()) {
            EXPECT_FALSE(loaded);
        }
        if (server()) {
            ASSERT_TRUE(kind->exec("delete from ImgMap"));
            storeMap("FZ", QString::number(round), bytes);
            if (blobs.SaveBlobToFile("M", "FZ", folder.file("plan.bmp"))) {
                EXPECT_EQ(folder.read("plan.bmp"), bytes);
            }
        } else {
            folder.write("plan.bmp", bytes);
        }
        (void)ReadPictureFile(folder.file("plan.bmp"));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PictureBlobsTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
INSTANTIATE_TEST_SUITE_P(Kinds, PictureBlobsServer, ::testing::Values(DbKind::Server), KindName);

} // namespace
