// The enrolment units' two frame kinds as the station builds them, and the helpers under them.

#include "TestSupport.h"

#include "devices/enrol/EnrolFrames.h"

#include <gtest/gtest.h>

// A unit frame is the bytes B5 C2, the unit number, the letter, an optional card, two hex check
// digits and a carriage return. The card goes out as six hex digits, so 123456 becomes 01E240. For
// "01C" the check is 30 xor 31 xor 43 = 42 in hex.
TEST(EnrolFrames, UnitFramesCarryTheUnitLetterCardAndXorCheck)
{
    const struct {
        QChar letter;
        const char *card, *text;
    } cases[] = {{QLatin1Char('C'), "", "01C42"}, {QLatin1Char('F'), "", "01F47"}, {QLatin1Char('I'), "", "01I48"},
                 {QLatin1Char('+'), "123456", "01+01E24058"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QByteArray frame = EnrolUnitFrame(QStringLiteral("01"), c.letter, QString::fromLatin1(c.card));
        EXPECT_EQ(frame, QByteArray("\xB5\xC2", 2) + c.text + '\r');
        // The check is the XOR of unit, letter and data.
        const QByteArray body = QByteArray(c.text).chopped(2);
        EXPECT_EQ(XorCheckHex(body), QByteArray(c.text).right(2));
    }
}

TEST(EnrolFrames, ModuleFramesForUnitOneAndUser123456)
{
    // The user ID sits in bytes 4 to 7, low byte first: 123456 is 01E240, sent as 40E20100. The
    // check is the low byte of a sum: 41+01+14+40+E2+01 = 179 hex, hence 79.
    EXPECT_EQ(EnrolModuleFrame(1, EnrolCmd::UTP, 123456, 0), QByteArray("4101001440E201000000000000790A"));
    EXPECT_EQ(EnrolModuleFrame(1, EnrolCmd::RTP, 123456, 1), QByteArray("4101001640E2010001000000007C0A"));
    EXPECT_EQ(EnrolModuleFrame(1, EnrolCmd::RAP, 0, 0), QByteArray("41010017000000000000000000590A"));
    EXPECT_EQ(EnrolModuleFrame(1, EnrolCmd::UAP, 0, 0), QByteArray("410100180000000000000000005A0A"));
    EXPECT_EQ(EnrolModuleFrame(1, EnrolCmd::DTP, 123456, 400), QByteArray("4101000740E201009001000084810A"));
    const QByteArray raw = EnrolModuleBytes(1, EnrolCmd::DTP, 123456, 400);
    ASSERT_EQ(raw.size(), 15);
    // 400 is 190 hex, low byte first. The explicit length keeps the zero bytes, where a plain
    // string would end.
    EXPECT_EQ(raw.mid(8, 4), QByteArray("\x90\x01\x00\x00", 4));
    EXPECT_EQ(quint8(raw[12]), 0x84);
    EXPECT_EQ(AdditiveCheck(raw.left(13)), quint8(raw[13]));
    EXPECT_EQ(EnrolTemplateText(QByteArray("\x01\xAB", 2)), QByteArray("01AB0A"));
}

TEST(EnrolFrames, HexHelpersRefuseWhatIsNoHex)
{
    EXPECT_EQ(HexPairToByte("4A"), 0x4A);
    EXPECT_EQ(HexPairToByte("ff"), 0xFF);
    // -1 lies outside 0 to 255, so a refusal cannot be taken for a byte.
    EXPECT_EQ(HexPairToByte("G1"), -1);
    EXPECT_EQ(HexPairToByte("1"), -1);
    EXPECT_EQ(HexToCardNo("01E240"), QStringLiteral("123456"));
    EXPECT_EQ(HexToCardNo("00007B"), QStringLiteral("000123"));
    EXPECT_TRUE(HexToCardNo("0Z1234").isEmpty());
    EXPECT_EQ(BytesToHex(QByteArray("\x00\x0A\xFF", 3)), QByteArray("000AFF"));
    EXPECT_EQ(UnitAddressBytes(7), QByteArray("\x07\x00", 2));
}
