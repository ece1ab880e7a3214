// The LAN character transform, the login answer, the security code file and the address text.

#include "SimWire.h"
#include "TestSupport.h"
#include "comm/wire/LanCipher.h"
#include "comm/wire/TcpLink.h"
#include "comm/wire/WireText.h"
#include "core/Conversions.h"
#include "core/Globals.h"

#include <QFile>
#include <QRandomGenerator>

namespace {

TEST(LanCipher, DecipherUndoesCipherForEverySevenBitCharacterUnderAnyKey)
{
    for (int key : {0x00, 0x55, 0x35, 0x7F, 0x80, 0xA5, 0xFF}) {
        for (int c = 0; c < 128; ++c) {
            const quint8 enc = LanEncChar(quint8(c), quint8(key));
            EXPECT_LT(enc, 128) << "key " << key << " c " << c;
            EXPECT_EQ(LanDecChar(enc, quint8(key)), c) << "key " << key << " c " << c;
        }
    }
}

// Worked on paper from the transform's definition, enc(c) = Ror7(Rol7(not c, 3) xor k, 5)
// and 0x7F, so a fault shared by the station and the simulator cannot pass:
//   "D" 0x44, k "U" 0x55: not -> 0xBB (1 0111011); Rol7 3 -> 1 1011011 = 0xDB;
//     xor 0x55 -> 0x8E (1 0001110); Ror7 5 -> 1 0111000 = 0xB8; and 0x7F -> 0x38.
//   "A" 0x41, k 0x35: not -> 0xBE (1 0111110); Rol7 3 -> 1 1110011 = 0xF3;
//     xor 0x35 -> 0xC6 (1 1000110); Ror7 5 -> 1 0011010 = 0x9A; and 0x7F -> 0x1A.
//   "L" 0x4C, k 0x38: not -> 0xB3 (1 0110011); Rol7 3 -> 1 0011011 = 0x9B;
//     xor 0x38 -> 0xA3 (1 0100011); Ror7 5 -> 1 0001101 = 0x8D; and 0x7F -> 0x0D (a CR).
//   "0" 0x30, k 0x55: not -> 0xCF (1 1001111); Rol7 3 -> 1 1111100 = 0xFC;
//     xor 0x55 -> 0xA9 (1 0101001); Ror7 5 -> 1 0100101 = 0xA5; and 0x7F -> 0x25.
TEST(LanCipher, TransformMatchesVectorsWorkedByHandOnBothSides)
{
    struct Case {
        quint8 plain, key, ciphered;
    } cases[] = {{'D', 0x55, 0x38}, {'A', 0x35, 0x1A}, {'L', 0x38, 0x0D}, {'0', 0x55, 0x25}};
    for (const Case &c : cases) {
        EXPECT_EQ(LanEncChar(c.plain, c.key), c.ciphered) << char(c.plain);
        EXPECT_EQ(LanDecChar(c.ciphered, c.key), c.plain) << char(c.plain);
        EXPECT_EQ(SimWire::Encipher(c.plain, c.key), c.ciphered) << char(c.plain);
        EXPECT_EQ(SimWire::Decipher(c.ciphered, c.key), c.plain) << char(c.plain);
    }
    // Rotations by hand: 0x01 Ror7 1 moves bit 0 to bit 6; 0x81 keeps its bit 7.
    EXPECT_EQ(SimWire::Ror7(0x01, 1), 0x40);
    EXPECT_EQ(SimWire::Rol7(0x81, 1), 0x82);
    EXPECT_EQ(SimWire::Ror8(0x01, 1), 0x80);
    EXPECT_EQ(SimWire::Rol8(0x81, 4), 0x18);
}

TEST(LanCipher, StationAndSimulatorAgreeOnFramesAndTheLoginAnswer)
{
    // Written apart, the two must agree on every seven-bit character and key, on the frame
    // form and on the login answer.
    for (int key = 0; key < 128; ++key)
        for (int c = 0; c < 128; ++c) ASSERT_EQ(LanEncChar(quint8(c), quint8(key)), SimWire::Encipher(quint8(c), quint8(key)));
    const QByteArray frame = FrameOf(5, "DL");
    EXPECT_EQ(SimWire::DecipherFrame(LanCipherFrame(frame, 0x38), 0x38), frame);
    EXPECT_EQ(LanDecipherText(SimWire::CipherReply(frame, 0x38), 0x38), frame);
    for (const char *challenge : {"1A2B3C4D", "00000000", "FFFFFFFF", "80C3E107"})
        for (const char *code : {"1234ABCD", "00000000", "FFFFFFFF"})
            EXPECT_EQ(SimWire::LoginAnswer(challenge, code), LanLoginResponse(challenge, code).toLatin1()) << challenge << " " << code;
    EXPECT_TRUE(SimWire::CipherVersion("OV4880 1.10"));
    EXPECT_FALSE(SimWire::CipherVersion("OV4880 1.00"));
    EXPECT_FALSE(SimWire::CipherVersion("OV4800 2.00"));
}

TEST(LanCipher, SevenBitRotationsKeepTheHighBitAndComeRoundAfterSevenSteps)
{
    for (int x : {0x00, 0x01, 0x40, 0x81, 0xC3, 0xFF}) {
        EXPECT_EQ(Rol7(quint8(x), 7), x);
        EXPECT_EQ(Ror7(quint8(x), 7), x);
        EXPECT_EQ(Ror7(Rol7(quint8(x), 3), 3), x);
        EXPECT_EQ(Rol7(quint8(x), 1) & 0x80, x & 0x80);
    }
    EXPECT_EQ(Ror7(0x01, 1), 0x40); // bit 0 goes to bit 6
    EXPECT_EQ(Rol7(0x40, 1), 0x01);
    EXPECT_EQ(Ror8(0x01, 1), 0x80);
    EXPECT_EQ(Rol8(0x80, 1), 0x01);
}

TEST(LanCipher, CipheredFrameKeepsItsAddressByteAndEndsInF0)
{
    const QByteArray frame = FrameOf(1, "DB");
    const QByteArray out = LanCipherFrame(frame, 'U');
    ASSERT_EQ(out.size(), 4);
    EXPECT_EQ(quint8(out[0]), 0xD0);
    EXPECT_EQ(quint8(out[1]), LanEncChar('D', 'U'));
    EXPECT_EQ(quint8(out[2]), LanEncChar('B', 'U'));
    EXPECT_EQ(quint8(out[3]), 0xF0);
    EXPECT_EQ(LanDecipherText(out, 'U'), frame);
}

TEST(LanCipher, LoginFramesAndClearCommandsStayOutsideTheTransform)
{
    struct Case {
        QByteArray text;
        bool applies;
    } cases[] = {
        {FrameOf(1, "VN"), false}, {FrameOf(1, "RI"), false}, {FrameOf(3, "SF"), false},
        {QByteArray("\xE0" "C1\r"), false}, {QByteArray("\xEF" "C2\r"), false},
        {FrameOf(1, "DB"), true},  {FrameOf(2, "QA"), true},  {QByteArray(), false},
    };
    for (const Case &c : cases) EXPECT_EQ(LanTransformApplies(c.text), c.applies) << c.text.toHex().constData();
}

TEST(LanCipher, CipherModelAndCompatibleModels)
{
    // Characters 8 to 10 hold the version, compared as text.
    EXPECT_TRUE(IsLanCipherModel("OV4880 1.10"));
    EXPECT_TRUE(IsLanCipherModel("OV4880 2.0"));
    EXPECT_TRUE(IsLanCipherModel("OV4880 V1.10"));
    EXPECT_FALSE(IsLanCipherModel("OV4880 1.0"));
    EXPECT_FALSE(IsLanCipherModel("OV4880 0.90"));
    EXPECT_FALSE(IsLanCipherModel("OV4800 V2.00"));
    EXPECT_FALSE(IsLanCipherModel(""));
    for (const char *m : {"OV870", "OV860", "OV5300", "OV5300B", "OV4880"}) EXPECT_TRUE(IsCompatModel(m)) << m;
    for (const char *m : {"OV4800", "OV8700", "OV5500", ""}) EXPECT_FALSE(IsCompatModel(m)) << m;
}

TEST(LanCipher, LoginResponseFollowsTheConvertersRule)
{
    EXPECT_EQ(LanLoginResponse("00000000", "00000000"), "000000FF");
    EXPECT_EQ(LanLoginResponse("00000000", "01020304"), "0243047F");
    // Lower-case digits read as their values.
    EXPECT_EQ(LanLoginResponse("1a2b3c4d", "0a0b0c0d"), LanLoginResponse("1A2B3C4D", "0A0B0C0D"));
}

// The settings dialog's layout: 1024 random hex digits with code digit i at 13i + (code of
// character i mod 11).
QByteArray securityFileLine(const QByteArray &codeHex)
{
    QByteArray line(1024, '0');
    for (char &c : line) c = "0123456789ABCDEF"[QRandomGenerator::global()->bounded(16)];
    for (int i = 1; i <= 8; ++i) line[SecurityCodeDigitPos(line, i) - 1] = codeHex[i - 1];
    return line;
}

class SecurityCodeFile : public ProgramFolderTest {};

TEST_F(SecurityCodeFile, ReadsTheFourBytesBackFromTheScrambledLine)
{
    for (const char *hexText : {"01020304", "FFA0007E"}) {
        const QByteArray hex(hexText);
        folder.write(SecurityCodeFileName, securityFileLine(hex) + "\r\n");
        std::array<quint8, 4> code{};
        ReadIPSecurityCode(code);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(code.data()), 4).toHex().toUpper(), hex);
    }
}

TEST_F(SecurityCodeFile, MissingOrDamagedFileGivesZeros)
{
    std::array<quint8, 4> code{9, 9, 9, 9};
    ReadIPSecurityCode(code);
    EXPECT_EQ(code, (std::array<quint8, 4>{0, 0, 0, 0}));

    DebugLevel = 0;
    folder.write(SecurityCodeFileName, "ABCDEF\r\n");
    code = {9, 9, 9, 9};
    ReadIPSecurityCode(code);
    EXPECT_EQ(code, (std::array<quint8, 4>{0, 0, 0, 0}));
    EXPECT_TRUE(folder.logLines().join('\n').contains("<ReadIPSecurityCode>"));
}

TEST(AddressText, PortAndHostOfTheReaderAddress)
{
    struct Case {
        const char *address;
        bool byName;
        int port;
        const char *host;
    } cases[] = {
        {"192168001010:4002", false, 4002, "192.168.001.010"},
        {"192168001010:5001", false, 5001, "192.168.001.010"},
        {"192168001010", false, 4001, "192.168.001.010"},
        {"door7.site.example:4100", true, 4100, "door7.site.example"},
        {"door7.site.example", true, 4001, "door7.site.example"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ExtPort(c.address, 4001), c.port) << c.address;
        EXPECT_EQ(DeviceHost(c.address, c.byName), c.host) << c.address;
    }
    EXPECT_EQ(IPHostPart("abc:def"), "abc");
    EXPECT_EQ(StripIPZ(DeviceHost("192168001010:4002", false)), "192.168.1.10");
}

class AddressTextLog : public ProgramFolderTest {};

TEST_F(AddressTextLog, PortThatIsNoNumberGivesTheDefaultAndIsLogged)
{
    for (const char *bad : {"127000000001:abc", "127000000001:", "127000000001:99999", "127000000001:0"}) {
        EXPECT_EQ(ExtPort(bad, 4001), 4001) << bad;
    }
    EXPECT_EQ(folder.logLines().filter("<SR.ExtPort>").size(), 4);
}

} // namespace
