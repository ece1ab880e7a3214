/*
 * Scrambles and restores link texts byte by byte, and converts between bytes and hexadecimal
 * digits. Both scrambling directions number the byte, apply the rule for its position modulo 3 and
 * turn the number back into a byte, so a piece of a text needs its position within the whole.
 */
#include "comm/commands/StationScrambler.h"

namespace station_scrambler {
// The 254 byte values other than NUL and CR, numbered 0..253; each of the three positions
// of the period maps that number affinely (a multiplier prime to 254, an offset).
constexpr int Span = 254;
constexpr int Mul[3] = {5, 11, 17};
// For example 5 * 51 = 255, which leaves 1. A changed multiplier needs its inverse changed with
// it.
constexpr int InvMul[3] = {51, 231, 15}; // Mul * InvMul = 1 modulo 254
constexpr int Add[3] = {107, 41, 156};

constexpr bool Fixed(unsigned char b) { return b == 0 || b == '\r'; }
// Closes the gaps at NUL and CR: 1..12 become 0..11 and 14..255 become 12..253. Fixed bytes must
// be sorted out before.
constexpr int IndexOf(unsigned char b) { return b < '\r' ? b - 1 : b - 2; }
constexpr unsigned char ByteOf(int i) { return static_cast<unsigned char>(i < 12 ? i + 1 : i + 2); }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
} // namespace station_scrambler

char SP_EncryptByte(char plain, qsizetype position)
{
    using namespace station_scrambler;
    const auto b = static_cast<unsigned char>(plain);
    if (Fixed(b)) return plain;
    const int phase = int(position % 3);
    // 'A' (65) at position 0 has index 63; 63 * 5 + 107 = 422, modulo 254 is 168, which is byte
    // 170.
    return static_cast<char>(ByteOf((IndexOf(b) * Mul[phase] + Add[phase]) % Span));
}

char SP_DecryptByte(char scrambled, qsizetype position)
{
    using namespace station_scrambler;
    const auto b = static_cast<unsigned char>(scrambled);
    if (Fixed(b)) return scrambled;
    const int phase = int(position % 3);
    // Span is added because the difference can be negative, and % would then give a negative
    // index.
    return static_cast<char>(ByteOf(((IndexOf(b) - Add[phase] + Span) * InvMul[phase]) % Span));
}

QByteArray SP_Encrypt(const QByteArray &plain)
{
    QByteArray out(plain.size(), '\0');
    for (qsizetype i = 0; i < plain.size(); ++i) out[i] = SP_EncryptByte(plain.at(i), i);
    return out;
}

QByteArray SP_Decrypt(const QByteArray &scrambled)
{
    QByteArray out(scrambled.size(), '\0');
    for (qsizetype i = 0; i < scrambled.size(); ++i) out[i] = SP_DecryptByte(scrambled.at(i), i);
    return out;
}

// The prefix is skipped, not checked. The two arguments must be different objects, since bytes is
// cleared before text is read.
bool AndroidDecode(const QByteArray &text, QByteArray &bytes)
{
    bytes.clear();
    const qsizetype pairs = text.size() > 3 ? (text.size() - 3) / 2 : 0;
    bytes.reserve(pairs);
    for (qsizetype k = 0; k < pairs; ++k) {
        const int hi = station_scrambler::hexDigit(text.at(3 + 2 * k));
        const int lo = station_scrambler::hexDigit(text.at(4 + 2 * k));
        if (hi < 0 || lo < 0) {
            bytes.clear();
            return false;
        }
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

QByteArray AndroidEncode(const QByteArray &bytes) { return bytes.toHex().toUpper(); }
