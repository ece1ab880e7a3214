// The turbo list frames byte for byte, the serial install frames and the reply reader.

#include "access/TurboFrames.h"
#include "comm/wire/WireText.h"

#include <gtest/gtest.h>

namespace {
// Numbers run on from 100000, so no two cards of a list are alike and a card skipped, repeated or
// out of order changes the expected bytes.
QList<TurboCard> Cards(int n, const QString &slot = "01")
{
    QList<TurboCard> cards;
    for (int i = 0; i < n; ++i) cards << TurboCard{QString::asprintf("%06d", 100000 + i), slot, "1234"};
    return cards;
}

// Builds the expected block by hand. The length is the payload size in bytes as eight decimal
// digits, and the checksum covers only the body, from PUT to the last record, not the address or
// FL.
QByteArray Block(char address, const QByteArray &list, const QByteArray &payload)
{
    const QByteArray body = "PUT     " + list + QByteArray::number(payload.size()).rightJustified(8, '0') + payload;
    return QByteArray(1, address) + "FL" + body + DataChecksum(body) + QByteArray(1, char(0xF0));
}
} // namespace

TEST(TurboFrames, RecordsPackDigitPairsAndReadTheSlotAsHex)
{
    // 12, 34 and 56 become the bytes 0C, 22 and 38. Without the PIN flag the record ends after the
    // slot, although the card has a PIN.
    EXPECT_EQ(TurboRecord({"123456", "07", "0042"}, false), QByteArray("\x0C\x22\x38\x07", 4));
    EXPECT_EQ(TurboRecord({"123456", "10", "0042"}, false).at(3), char(16));
    // The explicit length is needed because slot 00 puts a zero byte inside the literal. PIN 9901
    // adds 99 as 63 hex and then 01.
    EXPECT_EQ(TurboRecord({"123456", "00", "9901"}, true), QByteArray("\x0C\x22\x38\x00\x63\x01", 6));
}

TEST(TurboFrames, BlockCountsAndSizesFollowTheList)
{
    // A block holds at most 200 payload bytes and only whole records. 101 cards of 4 bytes give
    // 50, 50 and 1, while 34 PIN cards of 6 bytes give 33 (198 bytes) and 1. An empty list still
    // yields the clear frame.
    struct Case {
        const char *list;
        int cards;
        QList<int> payloads;
    } cases[] = {
        {"CARDLIST", 100, {200, 200}},
        {"CARDLIST", 101, {200, 200, 4}},
        {"CPINLIST", 34, {198, 6}},
        {"CARDLIST", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 x %2").arg(c.list).arg(c.cards).toStdString());
        const auto cards = Cards(c.cards);
        const auto frames = BuildTurboFrames(c.list, 3, false, cards);
        ASSERT_EQ(frames.size(), 1 + c.payloads.size());
        // The literal is split because C is a hex digit and would otherwise be read as part of the
        // escape.
        EXPECT_EQ(frames.at(0), QByteArray("\xD2" "CZ\r"));
        const bool pin = QByteArray(c.list) == "CPINLIST";
        // Runs on across the blocks, so each block must begin with the card after the last one of
        // the block before.
        int done = 0;
        for (int b = 0; b < c.payloads.size(); ++b) {
            QByteArray payload;
            const int per = pin ? 6 : 4;
            for (int i = 0; i < c.payloads.at(b) / per; ++i) payload += TurboRecord(cards.at(done++), pin);
            EXPECT_EQ(payload.size(), c.payloads.at(b));
            EXPECT_EQ(frames.at(b + 1), Block('\xD2', c.list, payload));
        }
    }
    EXPECT_TRUE(BuildTurboFrames("CARDLIST", 3, false, Cards(101)).last().contains("CARDLIST00000004"));
}

TEST(TurboFrames, ClearFrameEndsWithF0ForAnAddressedReader)
{
    // Unit 17 gets D0, the address byte that unit 1 has in the serial frames.
    EXPECT_EQ(BuildTurboFrames("CARDLIST", 17, true, {}).at(0), QByteArray("\xD0" "CZ\xF0"));
}

TEST(TurboFrames, SlotOfAZoneIsItsFirstPosition)
{
    // Positions count from 1 and 0 means not found. The blank after L must not prevent the match.
    const QStringList slots = {"A", "B", "", "", "", "", "", "", "", "L "};
    EXPECT_EQ(TurboSlotOf("L", slots), 10);
    EXPECT_EQ(TurboSlotOf("B", slots), 2);
    EXPECT_EQ(TurboSlotOf("X", slots), 0);
}

TEST(TurboFrames, SerialInstallFrames)
{
    EXPECT_EQ(SerialInstallStartFrame(1), QByteArray("\xD0" "DC\r"));
    const QByteArray data = "123456            01";
    // Here too the checksum leaves out the address and the letters AC.
    EXPECT_EQ(SerialInstallCardFrame(2, "123456"), QByteArray("\xD1" "AC") + data + DataChecksum(data) + "\r");
}

TEST(TurboFrames, ReplyReaderStartsAtTheAddressAndAcknowledgesFlAndCz)
{
    TurboReplyReader reader('\xD2');
    // Neither the noise nor a frame for D1 may yield a reply to a reader set to D2.
    EXPECT_TRUE(reader.Feed("noise\xD1" "XX").isEmpty());
    auto replies = reader.Feed("\xD2" "C");
    EXPECT_TRUE(replies.isEmpty());
    // The first bytes finish the reply begun in the feed before, so this one feed completes three
    // replies.
    replies = reader.Feed("Z00\r\xD2" "FLOK\r\xD2" "NO\r");
    ASSERT_EQ(replies.size(), 3);
    EXPECT_TRUE(TurboReplyReader::IsTurboAck(replies.at(0)));
    EXPECT_TRUE(TurboReplyReader::IsTurboAck(replies.at(1)));
    EXPECT_FALSE(TurboReplyReader::IsTurboAck(replies.at(2)));
    // FL alone is not enough for an acknowledgement: FLOK passes and FLF does not.
    EXPECT_FALSE(TurboReplyReader::IsTurboAck("FLF"));
}
