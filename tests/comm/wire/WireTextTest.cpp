/*
 * Checks the frame builder and the text helpers with fixed inputs and results, without devices,
 * files or a receive ring. The helpers feed one another: BuildPayload appends DataChecksum, and
 * the record finishers turn raw records into the 15 character form.
 */
#include "comm/wire/WireProtocol.h"
#include "comm/wire/WireText.h"

#include <gtest/gtest.h>

namespace {
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list) b.append(static_cast<char>(v));
    return b;
}
} // namespace

TEST(WireText, FrameAddressBytes)
{
    struct Case {
        int unit;
        int addr;
    } cases[] = {{1, 0xD0}, {16, 0xDF}, {17, 0xD0}, {32, 0xDF}, {0, 0xCF}, {7, 0xD6}};
    // The address byte is 0xD0 plus the unit less one, modulo 16: unit 7 gives 0xD6, and 17 gives
    // 0xD0 just like 1. LastFrameUnit keeps the two apart.
    TWireProtocol w;
    for (const Case &c : cases) {
        const QByteArray f = w.BuildFrame(c.unit, "DB");
        EXPECT_EQ(static_cast<quint8>(f[0]), c.addr) << c.unit;
        EXPECT_EQ(f.mid(1), QByteArray("DB\r")) << c.unit;
        EXPECT_EQ(w.LastFrameUnit, c.unit);
    }
    EXPECT_EQ(w.BuildFrame(17, "DB"), bytes({0xD0, 'D', 'B', 0x0D}));
}

TEST(WireText, ChecksumAndPayload)
{
    // The low byte of the sum is kept: 0x61 + 0x62 + 0x63 = 0x126 gives "26". Empty data has no
    // checksum at all, not "00".
    EXPECT_EQ(DataChecksum("abc"), QByteArray("26"));
    EXPECT_EQ(DataChecksum(""), QByteArray());
    EXPECT_EQ(DataChecksum(bytes({0xFF, 0x01})), QByteArray("00"));
    EXPECT_EQ(DataChecksum(bytes({0x0A})), QByteArray("0A"));
    EXPECT_EQ(BuildPayload("ST", ""), QByteArray("ST"));
    EXPECT_EQ(BuildPayload("AC", "abc"), QByteArray("ACabc26"));
}

TEST(WireText, HexConversions)
{
    // Anything shorter than two characters gives 0. A lower case "a" counts as 97 - 55 = 42.
    struct Case {
        const char *text;
        int value;
    } cases[] = {{"00", 0}, {"FF", 255}, {"7F", 127}, {"0A", 10}, {"A", 0}, {"", 0}, {"1", 0},
                 {" 1", 0},  // below "0": 0
                 {"0a", 42}, // lower case digits do not give their true value
                 {"FFx", 255}};
    for (const Case &c : cases) EXPECT_EQ(HexToByte(QByteArray(c.text)), c.value) << c.text;
    for (int v = 0; v < 256; ++v) EXPECT_EQ(HexToByte(ByteToHex(quint8(v))), v);
    EXPECT_EQ(ReplaceChar(' ', '0', QByteArray(" 7 ")), QByteArray("070"));
    EXPECT_EQ(ReplaceChar(QChar(' '), QChar('0'), QString()), QString());
}

TEST(WireText, PackedCards)
{
    EXPECT_EQ(PackedCardToDigits(bytes({0x12, 0x34, 0x56})), QByteArray("123456"));
    // A half byte above 9 or a wrong length makes the whole card six blanks.
    EXPECT_EQ(PackedCardToDigits(bytes({0x12, 0x3A, 0x56})), QByteArray("      "));
    EXPECT_EQ(PackedCardToDigits(bytes({0x12, 0x34})), QByteArray("      "));
    const QByteArray packed = QByteArray("01020304") + bytes({0xA0, 0x9A, 0xC1, 0x12, 0x34, 0x56}) + "0";
    const FinishedRecord r = FinishRecord15(packed, false);
    EXPECT_EQ(r.record, QByteArray("010203041234560"));
    EXPECT_EQ(r.extra, QByteArray(" ") + bytes({0x9A, 0xC1}) + " Reset");
    EXPECT_EQ(FinishRecord15(QByteArray("010203041234560"), true).extra, QByteArray(" R"));
    EXPECT_EQ(FinishRecord22("2420061514301234564512"), QByteArray("150614301234562"));
    EXPECT_EQ(UnitPrefix(7), QByteArray("  7"));
    EXPECT_EQ(UnitPrefix(123), QByteArray("123"));
}
