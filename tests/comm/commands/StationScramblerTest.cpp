// The station link's scrambler and the mobile clients' hexadecimal framing.
#include "TestSupport.h"

#include "comm/commands/StationScrambler.h"

#include <random>

namespace {
// Checks that the scrambler is a reversible byte-for-byte substitution chosen by position, and
// that the hexadecimal framing decodes strictly and restores what it encoded. The helper puts byte
// b at index position + b, after a padding of x. Since the substitution repeats every three
// positions, starts 0, 1 and 2 together bring every byte value to every rule.
QByteArray allBytesAt(qsizetype position)
{
    QByteArray text(position, 'x');
    for (int b = 0; b < 256; ++b) text += char(b);
    return text;
}
} // namespace

TEST(StationScrambler, KeepsTheLengthAndIsExactlyInvertedForEveryByteAtEveryPosition)
{
    for (qsizetype start = 0; start < 3; ++start) {
        const QByteArray plain = allBytesAt(start);
        const QByteArray scrambled = SP_Encrypt(plain);
        ASSERT_EQ(scrambled.size(), plain.size());
        EXPECT_EQ(SP_Decrypt(scrambled), plain);
        // Each position's substitution is a permutation: the decryption of every byte value
        // is again every byte value.
        QByteArray any;
        for (int b = 0; b < 256; ++b) any += SP_DecryptByte(char(b), start);
        // Sorting makes a repeated value show up as a difference, since some other value is then
        // absent.
        QByteArray sorted = any;
        std::sort(sorted.begin(), sorted.end());
        QByteArray expected;
        for (int b = 0; b < 256; ++b) expected += char(b);
        // Where char is signed, 128 to 255 sort before 0, so the expected bytes need the same
        // sort.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected) << start;
        for (int b = 0; b < 256; ++b) EXPECT_EQ(SP_EncryptByte(SP_DecryptByte(char(b), start), start), char(b));
    }
}

TEST(StationScrambler, CarriageReturnAndNulPassAndAreNeverProduced)
{
    for (qsizetype pos = 0; pos < 6; ++pos)
        for (int b = 0; b < 256; ++b) {
            const char s = SP_EncryptByte(char(b), pos);
            if (b == '\r' || b == 0) {
                EXPECT_EQ(s, char(b));
            } else {
                EXPECT_NE(s, '\r') << b << " at " << pos;
                EXPECT_NE(s, '\0') << b << " at " << pos;
            }
        }
}

TEST(StationScrambler, TheRuleDependsOnThePositionAndRepeatsEveryThree)
{
    int differ01 = 0, differ12 = 0, identity = 0;
    for (int b = 0; b < 256; ++b) {
        // Adding 21 keeps the remainder by three, so the same rule must apply.
        for (qsizetype pos = 0; pos < 3; ++pos) EXPECT_EQ(SP_EncryptByte(char(b), pos), SP_EncryptByte(char(b), pos + 3 * 7));
        differ01 += SP_EncryptByte(char(b), 0) != SP_EncryptByte(char(b), 1);
        differ12 += SP_EncryptByte(char(b), 1) != SP_EncryptByte(char(b), 2);
        identity += SP_EncryptByte(char(b), 0) == char(b);
    }
    // Carriage return and NUL never change, so at most 254 values can differ, and identity is at
    // least 2.
    EXPECT_GT(differ01, 200);
    EXPECT_GT(differ12, 200);
    EXPECT_LT(identity, 10);
    // A request scrambles to something else than itself.
    const QByteArray request = "\x02" "0000" "          D1PR\r";
    EXPECT_NE(SP_Encrypt(request), request);
    EXPECT_TRUE(SP_Encrypt(request).endsWith('\r'));
}

TEST(StationScrambler, SeededRandomTextsRoundTrip)
{
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rnd(5701);
    for (int i = 0; i < 500; ++i) {
        QByteArray text;
        // Lengths run from 0 to 299, so empty text can occur too.
        const int n = int(rnd() % 300);
        for (int k = 0; k < n; ++k) text += char(rnd() % 256);
        ASSERT_EQ(SP_Decrypt(SP_Encrypt(text)), text);
        // Arbitrary bytes must also survive being unscrambled first.
        ASSERT_EQ(SP_Encrypt(SP_Decrypt(text)), text);
    }
}

TEST(AndroidFraming, HexPairsFromTheFourthCharacter)
{
    QByteArray bytes;
    // After the three-character prefix, 0D, 41 and ff become carriage return, A and 255;
    // lower-case digits count too.
    EXPECT_TRUE(AndroidDecode("_*$0D41ff", bytes));
    EXPECT_EQ(bytes, QByteArray("\r" "A" "\xff"));
    // An odd last character is left out; the prefix alone gives no bytes.
    EXPECT_TRUE(AndroidDecode("_*$41F", bytes));
    EXPECT_EQ(bytes, QByteArray("A"));
    EXPECT_TRUE(AndroidDecode("_*$", bytes));
    EXPECT_TRUE(bytes.isEmpty());
    // A pair that is not hexadecimal refuses the text.
    for (const QByteArray &bad : {QByteArray("_*$4G"), QByteArray("_*$ 1"), QByteArray("_*$41-1"), QByteArray("_*$0\0", 5)}) {
        EXPECT_FALSE(AndroidDecode(bad, bytes)) << bad.toStdString();
        // Even the valid 41 before a bad pair must leave nothing behind.
        EXPECT_TRUE(bytes.isEmpty());
    }
    EXPECT_EQ(AndroidEncode(QByteArray("\x06\r\xab", 3)), QByteArray("060DAB"));
    const QByteArray all = allBytesAt(0);
    // Encoding adds no prefix, so it is put in front here before decoding.
    EXPECT_TRUE(AndroidDecode("_*$" + AndroidEncode(all), bytes));
    EXPECT_EQ(bytes, all);
}
