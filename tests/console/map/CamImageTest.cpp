/*
 * Checks how a camera picture or a list of frames becomes files and database rows. A controller's
 * reply is hex text, decoded by DecodeHexPicture() and stored by StoreControllerPicture() as the
 * last picture and an archive copy. A frame reply is parsed once, and the result feeds the fetch
 * order, the columns and the transaction text. CCTV pictures take another way: Request() leaves a
 * flag, a responder answers it, and Poll() picks up the bitmap as a JPEG.
 */
#include "FakeCctvResponder.h"
#include "KindDb.h"

#include "console/map/CamImage.h"
#include "platform/Query.h"

#include <QImage>
#include <QRandomGenerator>

using namespace camimage;

namespace {

QByteArray hexDigits(int count, char digit = 'A')
{
    return QByteArray(count, digit);
}

TEST(CamImageHex, DecodesPairsAcrossLinesAndDropsAnOddLastDigit)
{
    // Refused means that no byte came out; Problem also reports a decode cut short. In 0102G304
    // the G stops it after 01 and 02, so those bytes are kept with a problem noted, while ABC
    // loses its C without one.
    const struct {
        QByteArray reply;
        QByteArray bytes;
        bool refused, problem;
    } cases[] = {
        {"0A1b\r\nFF", QByteArray("\x0a\x1b\xff", 3), false, false},
        {"ABC", QByteArray("\xab", 1), false, false},
        {"A\r\nB", QByteArray("\xab", 1), false, false},
        {"", {}, true, true},
        {"\r\n", {}, true, true},
        {"F", {}, true, true},
        // Anything but a hex digit ends the decode there.
        {"0102G304", QByteArray("\x01\x02", 2), false, true},
        {"ZZ", {}, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        const THexPicture p = DecodeHexPicture(c.reply);
        EXPECT_EQ(p.Bytes, c.bytes);
        EXPECT_EQ(p.Refused, c.refused);
        EXPECT_EQ(!p.Problem.isEmpty(), c.problem) << p.Problem.toStdString();
    }
}

TEST(CamImageHex, ThirtyThousandAndOneDigitsGiveFifteenThousandBytes)
{
    const THexPicture p = DecodeHexPicture(hexDigits(30001));
    EXPECT_EQ(p.Bytes.size(), 15000);
    EXPECT_FALSE(p.Refused);
}

TEST(CamImageHex, AReplyOverTheBufferIsRefusedWhole)
{
    // The limit itself still fits; one digit more refuses the whole reply instead of giving a
    // picture that is cut off.
    EXPECT_EQ(DecodeHexPicture(hexDigits(MaxHexDigits)).Bytes.size(), MaxPictureBytes);
    const THexPicture over = DecodeHexPicture(hexDigits(MaxHexDigits + 1));
    EXPECT_TRUE(over.Refused);
    EXPECT_TRUE(over.Bytes.isEmpty());
}

TEST(CamImageHex, SeededFuzzNeverOverrunsTheBuffer)
{
    QRandomGenerator rng(51051);
    // The zero in the middle is part of the alphabet; the draw below uses sizeof minus 1 to leave
    // out the literal's closing zero.
    const char alphabet[] = "0123456789ABCDEFabcdef\r\n G-\0\xff";
    for (int round = 0; round < 400; ++round) {
        QByteArray reply;
        // One round in ten may run to twice the limit, so that the refusal can be reached; the
        // others stay under 300 characters.
        const int len = int(rng.bounded(round % 10 == 0 ? 2 * MaxHexDigits + 10 : 300));
        reply.reserve(len);
        for (int i = 0; i < len; ++i)
            reply.append(rng.bounded(20) == 0 ? char(rng.bounded(256)) : alphabet[rng.bounded(int(sizeof alphabet) - 1)]);
        const THexPicture p = DecodeHexPicture(reply);
        ASSERT_LE(p.Bytes.size(), MaxPictureBytes);
        ASSERT_LE(p.Bytes.size(), reply.size() / 2);
        if (p.Refused) {
            ASSERT_TRUE(p.Bytes.isEmpty());
        }
    }
}

TEST(CamImageArchive, ManualRequestsArchiveUnderTheTimeWithTheLiteralNines)
{
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7));
    // 05:06:07 on 4 March 2026 gives 260304050607, and 99 follows. The 14-character reference that
    // begins with 0000 is treated like ManualRef; the dated one and the short 0001 are used as
    // they stand.
    EXPECT_EQ(ArchiveName(ManualRef, "CAM1", now), "Images/26030405060799_CAM1.jpg");
    EXPECT_EQ(ArchiveName("00001234567890", "CAM1", now), "Images/26030405060799_CAM1.jpg");
    EXPECT_EQ(ArchiveName("26030405060701", "CAM1", now), "Images/26030405060701_CAM1.jpg");
    EXPECT_EQ(ArchiveName("0001", "CAM1", now), "Images/0001_CAM1.jpg");
}

QString frameName(int k) { return QStringLiteral("F%1").arg(k, 13, 10, QLatin1Char('0')); }

// Builds a reply: two counts of three digits, then the names without separators. The number of
// names is given apart from the counts, so a test can make a reply shorter than it claims.
QString frameReply(int before, int after, int names)
{
    QString r = QStringLiteral("%1%2").arg(before, 3, 10, QLatin1Char('0')).arg(after, 3, 10, QLatin1Char('0'));
    for (int k = 0; k < names; ++k) r += frameName(k);
    return r;
}

TEST(CamImageFrames, ThreeBeforeAndTwelveAfterFetchThirteenPictures)
{
    // The reply lists 3 + 1 + 12 = 16 names. The side after the event is capped at 9, so names 13
    // to 15 are dropped and 3 + 1 + 9 = 13 remain to fetch.
    const TFrameReply f = ParseFrameReply(frameReply(3, 12, 16));
    ASSERT_TRUE(f.Valid);
    EXPECT_EQ(f.Before, 3);
    EXPECT_EQ(f.After, 9);
    EXPECT_EQ(f.FetchOrder().size(), 3 + 1 + 9);
    EXPECT_EQ(f.EventName, frameName(3));
    EXPECT_EQ(f.AfterNames.first(), frameName(4));
    // The text keeps the counts as received, 12 and not the capped 9.
    EXPECT_EQ(f.TransText(), "003012" + frameName(3));
    // Two counts, nine slots before and nine after, used or not. Three names fill columns 2 to 4,
    // columns 5 to 10 stay empty, and the names after the event start at 11.
    const QStringList cols = FrameColumns(f);
    ASSERT_EQ(cols.size(), 2 + 9 + 9);
    EXPECT_EQ(cols[0], "3");
    EXPECT_EQ(cols[1], "9");
    EXPECT_EQ(cols.mid(2, 3), (QStringList{frameName(0), frameName(1), frameName(2)}));
    EXPECT_EQ(cols.mid(5, 6), QStringList(6, QString()));
    EXPECT_EQ(cols.mid(11, 9).count(QString()), 0);
    EXPECT_TRUE(FrameListText(f).startsWith("'3','9','" + frameName(0) + "',"));
    EXPECT_TRUE(FrameListText(f).endsWith("'" + frameName(12) + "'"));
}

TEST(CamImageFrames, ShortOrBadRepliesAreRefusedOrKeepWholeNames)
{
    EXPECT_FALSE(ParseFrameReply("").Valid);
    EXPECT_FALSE(ParseFrameReply("001002").Valid);
    EXPECT_FALSE(ParseFrameReply("0x1002" + frameName(0)).Valid);
    // A reply that stops in its second name keeps the first whole.
    const TFrameReply cut = ParseFrameReply(frameReply(2, 0, 1) + "ABC");
    ASSERT_TRUE(cut.Valid);
    // The counts promise two names before the event but one arrived whole; the reply stays valid,
    // with a problem noted and no event name.
    EXPECT_EQ(cut.BeforeNames, QStringList{frameName(0)});
    EXPECT_TRUE(cut.EventName.isEmpty());
    EXPECT_FALSE(cut.Problem.isEmpty());
}

TEST(CamImageFrames, SeededFuzzKeepsTheSlotsWithinBounds)
{
    QRandomGenerator rng(46046);
    for (int round = 0; round < 2000; ++round) {
        QString reply;
        const int len = int(rng.bounded(400));
        // About two characters in three are digits, so that in some rounds the six count digits
        // parse and the names behind them are reached.
        for (int i = 0; i < len; ++i) reply += QChar(rng.bounded(3) ? u'0' + char16_t(rng.bounded(10)) : char16_t(rng.bounded(0x20, 0x7f)));
        const TFrameReply f = ParseFrameReply(reply);
        ASSERT_LE(f.BeforeNames.size(), MaxSideFrames);
        ASSERT_LE(f.AfterNames.size(), MaxSideFrames);
        ASSERT_EQ(FrameColumns(f).size(), 2 + 2 * MaxSideFrames);
        for (const QString &n : f.FetchOrder()) ASSERT_EQ(n.size(), FrameNameLength);
    }
}

TEST(CamImageStore, WritesTheLastPictureAndItsArchiveCopy)
{
    TempProgramFolder folder;
    folder.write("user.tmp", QByteArray("FFD8") + "\r\n" + "FFD9" + "\r\n");
    TControllerPicture job{folder.file("user.tmp"), folder.path(), "CAM1", "26030405060701", QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)), {}};
    ASSERT_TRUE(StoreControllerPicture(job));
    EXPECT_EQ(folder.read("CAM1_cam1.jpg"), QByteArray("\xff\xd8\xff\xd9", 4));
    EXPECT_EQ(folder.read("Images/26030405060701_CAM1.jpg"), QByteArray("\xff\xd8\xff\xd9", 4));
}

TEST(CamImageStore, NoReplyOrABadReplyLeavesThePicturesAlone)
{
    TempProgramFolder folder;
    folder.write("CAM1_cam1.jpg", "old");
    TControllerPicture job{folder.file("user.tmp"), folder.path(), "CAM1", ManualRef, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)), {}};
    EXPECT_FALSE(StoreControllerPicture(job));
    EXPECT_TRUE(logHas(folder, "File no found: " + folder.file("user.tmp")));
    // An empty reply, one without a hex digit, and one two digits over the limit.
    for (const QByteArray &bad : {QByteArray(), QByteArray("Q"), QByteArray(MaxHexDigits + 2, '0')}) {
        folder.write("user.tmp", bad);
        EXPECT_FALSE(StoreControllerPicture(job));
        EXPECT_EQ(folder.read("CAM1_cam1.jpg"), "old");
    }
    // A tag that would leave the program folder names no file.
    folder.write("user.tmp", "00");
    // 00 decodes to one byte, so the tag is the reason for this refusal.
    job.Tag = "../x";
    EXPECT_FALSE(StoreControllerPicture(job));
}

TEST(CamImageCctv, TheFlagWaitsForTheResponderAndTheBitmapBecomesAJpeg)
{
    TempProgramFolder folder;
    const QString dir = CctvFolder(QString(), folder.path());
    EXPECT_EQ(dir, folder.path() + "picture/");
    EXPECT_EQ(CctvFolder("/x/y", folder.path()), "/x/y/");
    TCctvExchange cctv(dir);
    FakeCctvResponder responder(dir);
    EXPECT_EQ(cctv.Poll(), TCctvExchange::Step::Idle);
    ASSERT_TRUE(cctv.Request(3));
    EXPECT_EQ(responder.Waiting(), QStringList{"_Cam03"});
    EXPECT_TRUE(responder.FlagText("_Cam03").startsWith("aaa"));
    EXPECT_EQ(cctv.Poll(), TCctvExchange::Step::Waiting);
    EXPECT_EQ(cctv.Poll(), TCctvExchange::Step::Waiting);
    // A second request while the flag is there leaves it as it is.
    ASSERT_TRUE(cctv.Request(3));
    EXPECT_EQ(responder.AnswerAll(), 1);
    ASSERT_EQ(cctv.Poll(), TCctvExchange::Step::Arrived);
    QImage jpeg;
    // Naming the format makes the load fail if the bitmap were passed on unchanged.
    ASSERT_TRUE(jpeg.loadFromData(cctv.Jpeg, "JPG"));
    EXPECT_EQ(jpeg.size(), QSize(64, 48));
    EXPECT_FALSE(cctv.Outstanding());
}

TEST(CamImageCctv, AVanishedOrBrokenBitmapIsLoggedAndNothingArrives)
{
    TempProgramFolder folder;
    const QString dir = CctvFolder(QString(), folder.path());
    for (auto how : {FakeCctvResponder::Answer::NoBitmap, FakeCctvResponder::Answer::NotAPicture}) {
        TCctvExchange cctv(dir);
        FakeCctvResponder responder(dir);
        ASSERT_TRUE(cctv.Request(12));
        responder.AnswerAll(how);
        // Failing also ends the request: Outstanding() turns false, as it does after an arrival.
        EXPECT_EQ(cctv.Poll(), TCctvExchange::Step::Failed);
        EXPECT_TRUE(cctv.Jpeg.isEmpty());
        EXPECT_FALSE(cctv.Outstanding());
    }
    EXPECT_TRUE(logHas(folder, "<MForm.CCTVTmr>"));
}

class ImageTransTest : public StationKindTest {};

TEST_P(ImageTransTest, RecordsTheFramesAndMarksTheTransactionText)
{
    // In the event text 1425 becomes the time 142500, 000123 is the card number and the last 7 the
    // transaction code.
    TImageTrans t{"CAM1", QDate(2026, 3, 4), "040314250001237"};
    if (server()) {
        ASSERT_TRUE(kind->exec("insert into trans (SeqNo, Time, Card_No, Date, Device_Name, Trans_Code, Trans_Text) values "
                               "('1', '142500', '000123', '20260304', 'CAM1', '7', '')"));
    }
    const TFrameReply f = ParseFrameReply(frameReply(3, 12, 16));
    // A device name with a quote is a value like any other.
    TImageTrans quoted = t;
    quoted.Device = "CAM'1";
    ASSERT_TRUE(RecordImageTrans(db, t, f.TransText(), &f));
    // Without a frame reply the picture's reference, here after six zeros, is stored as the frame.
    ASSERT_TRUE(RecordImageTrans(db, quoted, "000000" + QStringLiteral("26030405060701"), nullptr));
    ASSERT_TRUE(kind->exec("select Devicename, I_date, I_time, I_Card_number, I_Trancode, I_Frame, I_Before, I_After, Pre1, Pre4, Post9 "
                           "from ImgFrame where Devicename='CAM1'", {}, true));
    QStringList row;
    for (int i = 0; i < 11; ++i) row << kind->q.Fields(i).AsString().trimmed();
    // Three names came before the event, so Pre4 is empty; Post9 is frame 3 + 9 = 12.
    EXPECT_EQ(row, (QStringList{"CAM1", "20260304", "142500", "000123", "7", frameName(3), "3", "9", frameName(0), "", frameName(12)}));
    ASSERT_TRUE(kind->exec("select I_Frame from ImgFrame where Devicename=:d", {{"d", "CAM'1"}}, true));
    EXPECT_EQ(kind->q.Fields(0).AsString().trimmed(), "26030405060701");
    if (server()) {
        ASSERT_TRUE(kind->exec("select Trans_Text from trans where Device_Name='CAM1'", {}, true));
        EXPECT_EQ(kind->q.Fields(0).AsString().trimmed(), f.TransText());
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageTransTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
