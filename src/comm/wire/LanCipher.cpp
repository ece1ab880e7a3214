/*
 * Converts text to the converter's ciphered form and back one character at a time, and computes
 * the login answer. Outgoing frames go through LanCipherFrame and received text through
 * LanDecipherText, both resting on the 7-bit rotations, while LanLoginResponse mixes challenge and
 * code with the 8-bit ones. Nothing is kept between calls, so the caller supplies the same key
 * byte in both directions.
 */
#include "comm/wire/LanCipher.h"

#include "core/Globals.h"

namespace {
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Two hex digits at the 0-based offset; 0 for anything that is not two hex digits.
quint8 hexByteAt(const QByteArray &text, int at)
{
    if (at + 1 >= text.size()) return 0;
    const int hi = hexDigit(text[at]), lo = hexDigit(text[at + 1]);
    return hi < 0 || lo < 0 ? 0 : quint8(hi * 16 + lo);
}

quint8 Swap(quint8 x) { return quint8((x << 4) | (x >> 4)); }
} // namespace

// Bit 7 stays in place and the lower seven bits rotate among themselves: Ror7(0x81, 1) gives 0xC0.
quint8 Ror7(quint8 x, int n)
{
    const quint8 high = x & 0x80;
    quint8 low = x & 0x7F;
    for (int i = 0; i < n; ++i) low = quint8((low >> 1) | ((low & 1) << 6));
    return high | low;
}

quint8 Rol7(quint8 x, int n)
{
    const quint8 high = x & 0x80;
    quint8 low = x & 0x7F;
    for (int i = 0; i < n; ++i) low = quint8(((low << 1) & 0x7F) | (low >> 6));
    return high | low;
}

quint8 Ror8(quint8 x, int n)
{
    n &= 7;
    return n == 0 ? x : quint8((x >> n) | (x << (8 - n)));
}

quint8 Rol8(quint8 x, int n)
{
    n &= 7;
    return n == 0 ? x : quint8((x << n) | (x >> (8 - n)));
}

// LanDecChar undoes these steps in reverse order, so the rotation counts of the two must change
// together. With key 0x05, 'A' (0x41) has the low bits 0x73 after the first rotation, 0x76 after
// the key and 0x5B at the end.
quint8 LanEncChar(quint8 c, quint8 k) { return Ror7(quint8(Rol7(quint8(~c), 3) ^ k), 5) & 0x7F; }
quint8 LanDecChar(quint8 c, quint8 k) { return quint8(~Ror7(quint8(Rol7(c, 5) ^ k), 3)) & 0x7F; }

bool IsLanCipherModel(const QString &version)
{
    // A text comparison of three characters: "1.10" is cut to "1.1" and passes, while a text that
    // ends before index 7 yields an empty string and fails.
    return version.left(6) == QLatin1String("OV4880") && version.mid(7, 3) > QLatin1String("1.0");
}

bool IsCompatModel(const QString &model)
{
    return model == QLatin1String("OV870") || model == QLatin1String("OV860") || model.left(6) == QLatin1String("OV5300") ||
           model == QLatin1String("OV4880");
}

bool LanTransformApplies(const QByteArray &text)
{
    if (text.isEmpty()) return false;
    const quint8 first = quint8(text[0]);
    if (first >= 0xE0 && first <= 0xEF) return false;
    const QByteArray cmd = text.mid(1, 2);
    return cmd != "VN" && cmd != "RI" && cmd != "SF";
}

QByteArray LanCipherFrame(const QByteArray &frame, quint8 key)
{
    if (frame.isEmpty()) return frame;
    QByteArray out;
    out.reserve(frame.size());
    for (qsizetype i = 0; i + 1 < frame.size(); ++i) {
        const quint8 b = quint8(frame[i]);
        out.append(char(b < 160 ? LanEncChar(b, key) : b));
    }
    // The last byte is replaced unseen, so the frame must already end in its CR. A ciphered
    // character can itself come out as 0x0D, but never as 0xF0.
    out.append(char(0xF0));
    return out;
}

QByteArray LanDecipherText(const QByteArray &text, quint8 key)
{
    QByteArray out;
    out.reserve(text.size());
    for (char ch : text) {
        const quint8 b = quint8(ch);
        if (b >= 0xD0 && b <= 0xDF) out.append(ch);
        else if (b == 0xF0) out.append('\r');
        else out.append(char(LanDecChar(b, key)));
    }
    return out;
}

QString LanLoginResponse(const QString &challenge, const QString &securityCode)
{
    const QByteArray c = challenge.toLatin1(), k = securityCode.toLatin1();
    const quint8 K1 = hexByteAt(k, 0), K2 = hexByteAt(k, 2), K3 = hexByteAt(k, 4), K4 = hexByteAt(k, 6);
    const quint8 C1 = hexByteAt(c, 0), C2 = hexByteAt(c, 2), C3 = hexByteAt(c, 4), C4 = hexByteAt(c, 6);
    // Each answer byte mixes one challenge byte with two code bytes, crosswise. For R3, C1 = 0x12,
    // K2 = 0xF0 and K4 = 0x0F give 0x42, 0x24, 0x20, 0x01 and finally 0x0E.
    const quint8 R4 = Swap(Rol8(quint8(~(Ror8(C2, 2) ^ K3)), 3)) | K1;
    const quint8 R3 = Rol8(Swap(Rol8(C1, 5)) & K2, 3) ^ K4;
    const quint8 R2 = Ror8(Swap(Ror8(C4, 1)) | K1, 2) ^ K3;
    const quint8 R1 = Swap(quint8(~Rol8(C3, 3)) ^ K4) & K2;
    auto hex = [](quint8 v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); };
    return hex(R1) + hex(R2) + hex(R3) + hex(R4);
}
