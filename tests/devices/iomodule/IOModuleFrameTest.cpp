/*
 * Checks both directions of the module protocol without a link or database: the request frames
 * built for a module, and the replies cut from a byte stream and decoded. On the way in,
 * TReplySplitter yields module number and body, StatusTextOf takes the status out of the body, and
 * InputLevels and RestartFlag read it. The splitter carries an unfinished reply and its drop
 * counters from call to call, so tests start with a fresh one.
 */
#include "devices/iomodule/IOModuleFrame.h"

#include "TestSupport.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace iomodule;

// The address is 0xD0 plus (n - 1) mod 16, so modules 1 and 17 share 0xD0. The way back does not
// wrap: a reply's number is its byte minus 0xCF.
TEST(IOModuleFrame, AddressByteWrapsEverySixteenPoints)
{
    EXPECT_EQ(quint8(AddressByte(1)), 0xD0);
    EXPECT_EQ(quint8(AddressByte(17)), 0xD0);
    EXPECT_EQ(quint8(AddressByte(16)), 0xDF);
    EXPECT_EQ(quint8(AddressByte(2)), 0xD1);
    EXPECT_EQ(ReplyModuleNumber(0xD0), 1);
    EXPECT_EQ(ReplyModuleNumber(0xDF), 16);
}

TEST(IOModuleFrame, StatusRequestCarriesNoChecksum)
{
    EXPECT_EQ(StatusFrame(1), QByteArray("\xD0RQ\r"));
    // Module 18 gives (18 - 1) mod 16 = 1, hence 0xD1. The hex escape ends before R because R is
    // no hex digit.
    EXPECT_EQ(StatusFrame(18), QByteArray("\xD1RQ\r"));
}

TEST(IOModuleFrame, SetOutputsCarriesTheSumOfItsData)
{
    // "00000001": seven "0" (48) and one "1" (49): 385 mod 256 = 0x81.
    EXPECT_EQ(SetOutputsFrame(1, "00000001"), QByteArray("\xD0SR0000000181\r"));
    // "FFFFFFFF": 8 x 70 = 560 mod 256 = 0x30, written with its leading zero kept.
    EXPECT_EQ(SetOutputsFrame(3, "FFFFFFFF"), QByteArray("\xD2SRFFFFFFFF30\r"));
}

TEST(IOModuleFrame, StatusTextIsTheBodyFromItsThirdToItsThirdLastCharacter)
{
    EXPECT_EQ(StatusTextOf("RQ0100000000C1"), QStringLiteral("0100000000"));
    // Two characters go at each end, so a body of four leaves nothing.
    EXPECT_EQ(StatusTextOf("RQ12"), QString());
    EXPECT_EQ(StatusTextOf("RQ0055"), QStringLiteral("00"));
}

// Sensor n sits in pair 2 + (n - 1) / 4 at bit 2 * ((n - 1) mod 4). Sensor 16 is thus pair 5, bit
// 6, which is 0x40. Pair 1 holds flags and has no effect on the levels.
TEST(IOModuleFrame, SensorsSitInTheEvenBitsOfPairsTwoToFive)
{
    struct Case {
        const char *status;
        const char *levels;
    } cases[] = {
        {"0000000000", "0000000000000000"},
        {"0001000000", "1000000000000000"}, // sensor 1: pair 2 bit 0
        {"0004000000", "0100000000000000"}, // sensor 2: pair 2 bit 2
        {"0040000000", "0001000000000000"}, // sensor 4: pair 2 bit 6
        {"00AA000000", "0000000000000000"}, // odd bits are ignored
        {"0000010000", "0000100000000000"}, // sensor 5: pair 3 bit 0
        {"0000000040", "0000000000000001"}, // sensor 16: pair 5 bit 6
        {"FF55555555", "1111111111111111"},
        {"0155555555", "1111111111111111"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(InputLevels(QLatin1String(c.status)), QLatin1String(c.levels)) << c.status;
    }
    // Only bit 0 of the first pair means a restart: 01 sets it, 02 does not.
    EXPECT_TRUE(RestartFlag(QStringLiteral("0100000000")));
    EXPECT_FALSE(RestartFlag(QStringLiteral("0200000000")));
}

TEST(IOModuleFrame, ShortOrNonHexStatusIsNotDecoded)
{
    // A status needs exactly ten hex digits. The "0x" and the leading blanks are there because
    // lenient number parsing would accept them.
    for (const char *s : {"", "01000000", "01000000G0", "0x00000000", "  00000000"}) {
        EXPECT_TRUE(InputLevels(QLatin1String(s)).isEmpty()) << s;
        EXPECT_FALSE(RestartFlag(QLatin1String(s))) << s;
    }
}

// Output k is bit (k - 1) mod 8 of pair 1 + (k - 1) / 8, so output 9 is 01 in the second pair and
// output 32 is 80 in the fourth.
TEST(IOModuleFrame, OutputBitsOfTheBitmap)
{
    EXPECT_TRUE(OutputBit(QStringLiteral("01000000"), 1));
    EXPECT_TRUE(OutputBit(QStringLiteral("80000000"), 8));
    EXPECT_TRUE(OutputBit(QStringLiteral("00010000"), 9));
    EXPECT_TRUE(OutputBit(QStringLiteral("00000080"), 32));
    EXPECT_FALSE(OutputBit(QStringLiteral("0100000"), 1)); // not a bitmap
    EXPECT_EQ(WithOutputBit(QStringLiteral("00000000"), 9, true), QStringLiteral("00010000"));
    EXPECT_EQ(WithOutputBit(QStringLiteral("FF000000"), 1, false), QStringLiteral("FE000000"));
    EXPECT_EQ(WithOutputBit(QStringLiteral("00000000"), 32, true), QStringLiteral("00000080"));
    // An unreadable bitmap counts as all off before the bit is set.
    EXPECT_EQ(WithOutputBit(QStringLiteral("junk"), 2, true), QStringLiteral("02000000"));
}

TEST(IOModuleReplySplitter, CutsRepliesAndDropsWhatLiesOutside)
{
    TReplySplitter s;
    const QList<TModuleReply> r = s.Feed(QByteArray("noise\xD0RQ0000000000AB\r\x01\x02\xD1SR0000000181\r"));
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].module, 1);
    EXPECT_EQ(r[0].body, QByteArray("RQ0000000000AB"));
    EXPECT_EQ(r[1].module, 2);
    EXPECT_EQ(r[1].body, QByteArray("SR0000000181"));
    // Five bytes of "noise" and the two control bytes between the replies; start bytes and CRs are
    // not counted.
    EXPECT_EQ(s.DroppedBytes, 7);
}

TEST(IOModuleReplySplitter, RepliesArriveInPieces)
{
    TReplySplitter s;
    EXPECT_TRUE(s.Feed("\xD0RQ00").isEmpty());
    EXPECT_TRUE(s.Feed("00000000").isEmpty());
    const QList<TModuleReply> r = s.Feed("12\r");
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].body, QByteArray("RQ000000000012"));
}

TEST(IOModuleReplySplitter, AReplyWithoutStartOrOverlongIsDropped)
{
    TReplySplitter s;
    EXPECT_TRUE(s.Feed("RQ0000000000AB\r").isEmpty());
    EXPECT_EQ(s.DroppedReplies, 1);
    // One character over the cap is enough to lose the whole reply.
    EXPECT_TRUE(s.Feed(QByteArray(1, char(0xD0)) + QByteArray(MaxReplyBody + 1, 'A') + '\r').isEmpty());
    EXPECT_EQ(s.DroppedReplies, 2);
    // The splitter is ready for the next reply.
    EXPECT_EQ(s.Feed("\xD0SR\r").size(), 1);
}

TEST(IOModuleReplySplitter, SeededFuzzKeepsEveryReplyWithinItsCap)
{
    // A fixed seed repeats the same bytes on every run, so a failure can be reproduced.
    QRandomGenerator rng(4811);
    for (int round = 0; round < 2000; ++round) {
        TReplySplitter s;
        QByteArray bytes;
        const int n = int(rng.bounded(300));
        for (int i = 0; i < n; ++i) {
            const quint32 pick = rng.bounded(10);
            // Mostly hex text, with start bytes, CRs and arbitrary bytes mixed in.
            bytes += pick == 0 ? char(0xD0 + rng.bounded(48)) : pick == 1 ? '\r' : pick == 2 ? char(rng.bounded(256)) : "0123456789ABCDEFRQS"[rng.bounded(19)];
        }
        int fed = 0;
        QList<TModuleReply> replies;
        while (fed < bytes.size()) {
            // Pieces of 1 to 17 bytes cut replies at arbitrary places. The last piece may reach
            // past the end, where mid() simply returns what is left.
            const int piece = 1 + int(rng.bounded(17));
            replies += s.Feed(bytes.mid(fed, piece));
            fed += piece;
        }
        for (const TModuleReply &r : replies) {
            ASSERT_LE(r.body.size(), MaxReplyBody);
            ASSERT_GE(r.module, 1);
            // Start bytes run from 0xD0 to 0xFF, which is 48 module numbers.
            ASSERT_LE(r.module, 48);
            ASSERT_FALSE(r.body.contains('\r'));
            const QString status = StatusTextOf(r.body);
            const QString levels = InputLevels(status);
            // Decoding gives all the sensors or nothing, even for a body of random bytes.
            ASSERT_TRUE(levels.isEmpty() || levels.size() == SensorCount);
            for (const QChar c : levels) ASSERT_TRUE(c == QLatin1Char('0') || c == QLatin1Char('1'));
            if (!levels.isEmpty()) {
                ASSERT_TRUE(IsDecodableStatus(status));
            }
        }
    }
}
