/*
 * Stateless helpers for a simulated converter line: each function works out its result from its
 * arguments alone. Encipher and Decipher are built on the seven-bit rotations and undo each other;
 * CipherReply and DecipherFrame apply them byte by byte and treat the framing bytes apart.
 * LoginAnswer mixes a hexadecimal challenge and site code through the whole-byte rotations.
 * CipherVersion, PassesInClear and ListFrameLength classify their input and leave the decision to
 * the caller.
 */
#include "SimWire.h"

namespace SimWire {

namespace {
const char kDigits[] = "0123456789ABCDEF";

int digitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return 10 + (c - 'A');
    if (c >= 'a' && c <= 'f') return 10 + (c - 'a');
    return -1;
}

quint8 nibbleSwap(quint8 x) { return quint8(((x & 0x0F) << 4) | ((x & 0xF0) >> 4)); }
} // namespace

// The mask folds units of later buses onto the same sixteen addresses: unit 1 and unit 17 both
// give 0xD0, unit 16 gives 0xDF.
char Address(int unit) { return char(0xD0 + ((unit - 1) & 0x0F)); }

QByteArray Hex(quint8 value)
{
    QByteArray out(2, '0');
    out[0] = kDigits[value >> 4];
    out[1] = kDigits[value & 0x0F];
    return out;
}

int HexValue(const QByteArray &twoDigits)
{
    if (twoDigits.size() != 2) return -1;
    const int hi = digitValue(twoDigits[0]), lo = digitValue(twoDigits[1]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

QByteArray Checksum(const QByteArray &data)
{
    if (data.isEmpty()) return {};
    unsigned total = 0;
    // The cast keeps bytes above 0x7F positive where char is signed; 0xFF and 0x02 add up to 0x101
    // and give "01".
    for (char c : data) total += quint8(c);
    return Hex(quint8(total & 0xFF));
}

QByteArray TwoDigits(int value)
{
    // Adding 100 before the second remainder brings negative values into 0 to 99: -5 gives "95",
    // and 123 gives "23".
    const int v = ((value % 100) + 100) % 100;
    return QByteArray(1, char('0' + v / 10)) + char('0' + v % 10);
}

quint8 Rol7(quint8 x, int n)
{
    // n must not be negative, since the remainder would stay negative and be used as a shift
    // count.
    n %= 7;
    const unsigned low = x & 0x7F;
    return quint8((x & 0x80) | (((low << n) | (low >> (7 - n))) & 0x7F));
}

quint8 Ror7(quint8 x, int n)
{
    n %= 7;
    const unsigned low = x & 0x7F;
    return quint8((x & 0x80) | (((low >> n) | (low << (7 - n))) & 0x7F));
}

quint8 Rol8(quint8 x, int n)
{
    n %= 8;
    return quint8((unsigned(x) << n) | (unsigned(x) >> ((8 - n) % 8)));
}

quint8 Ror8(quint8 x, int n)
{
    n %= 8;
    return quint8((unsigned(x) >> n) | (unsigned(x) << ((8 - n) % 8)));
}

// Works on seven bits, so bit 7 of both c and k has no effect on the result. With c = 0x41 and k =
// 0x15: inverted 0xBE, rotated 0xF3, keyed 0xE6, rotated back and masked 0x1B. Decipher takes 0x1B
// through 0x66 and 0x73 to 0x3E, whose inverse is 0x41 again.
quint8 Encipher(quint8 c, quint8 k)
{
    const quint8 inverted = quint8(~c);
    return quint8(Ror7(quint8(Rol7(inverted, 3) ^ k), 5) & 0x7F);
}

quint8 Decipher(quint8 c, quint8 k)
{
    const quint8 unkeyed = quint8(Rol7(c, 5) ^ k);
    return quint8(~Ror7(unkeyed, 3) & 0x7F);
}

bool CipherVersion(const QString &version)
{
    if (!version.startsWith(QLatin1String("OV4880"))) return false;
    // The comparison is by text, not by number; a version too short to have these characters
    // yields an empty string and so false.
    return version.mid(7, 3).compare(QLatin1String("1.0")) > 0;
}

bool PassesInClear(const QByteArray &frame)
{
    if (frame.isEmpty()) return true;
    const quint8 first = quint8(frame[0]);
    if ((first & 0xF0) == 0xE0) return true;
    const QByteArray cmd = frame.mid(1, 2);
    return cmd == "VN" || cmd == "RI" || cmd == "SF";
}

QByteArray CipherReply(const QByteArray &reply, quint8 k)
{
    QByteArray out;
    for (qsizetype i = 0; i < reply.size(); ++i) {
        const quint8 b = quint8(reply[i]);
        // Only a CR in last place becomes the end byte; one inside the reply is enciphered like
        // other data.
        if (i == reply.size() - 1 && b == quint8(CR)) out.append(char(CipherEnd));
        else out.append(char(b >= 160 ? b : Encipher(b, k)));
    }
    return out;
}

QByteArray DecipherFrame(const QByteArray &frame, quint8 k)
{
    QByteArray out;
    for (char ch : frame) {
        const quint8 b = quint8(ch);
        // This holds at any place in the frame, not just for the first byte.
        if ((b & 0xF0) == 0xD0) out.append(ch);
        else if (b == CipherEnd) out.append(CR);
        else out.append(char(Decipher(b, k)));
    }
    return out;
}

QByteArray LoginAnswer(const QByteArray &challenge, const QString &securityCode)
{
    auto byteAt = [](const QByteArray &text, int i) {
        // Missing or malformed digits count as 0, so a short code or challenge still yields an
        // eight-digit answer.
        const int v = HexValue(text.mid(2 * i, 2));
        return quint8(v < 0 ? 0 : v);
    };
    const QByteArray code = securityCode.toLatin1();
    const quint8 k1 = byteAt(code, 0), k2 = byteAt(code, 1), k3 = byteAt(code, 2), k4 = byteAt(code, 3);
    const quint8 c1 = byteAt(challenge, 0), c2 = byteAt(challenge, 1), c3 = byteAt(challenge, 2), c4 = byteAt(challenge, 3);
    // Each answer byte mixes one challenge byte with two code bytes; the order of the steps
    // matters, because the OR and AND with code bytes lose bits.
    const quint8 r4 = quint8(nibbleSwap(Rol8(quint8(~(Ror8(c2, 2) ^ k3)), 3)) | k1);
    const quint8 r3 = quint8(Rol8(quint8(nibbleSwap(Rol8(c1, 5)) & k2), 3) ^ k4);
    const quint8 r2 = quint8(Ror8(quint8(nibbleSwap(Ror8(c4, 1)) | k1), 2) ^ k3);
    const quint8 r1 = quint8(nibbleSwap(quint8(quint8(~Rol8(c3, 3)) ^ k4)) & k2);
    return Hex(r1) + Hex(r2) + Hex(r3) + Hex(r4);
}

qsizetype ListFrameLength(const QByteArray &input)
{
    if (input.isEmpty() || quint8(input[0]) < 0xD0 || quint8(input[0]) > 0xDF) return 0;
    if (input.size() < 4) return -1; // every frame has at least four bytes
    const QByteArray cmd = input.mid(1, 2);
    if (cmd == "CZ") return quint8(input[3]) == CipherEnd ? 4 : 0;
    if (cmd != "FL") return 0;
    // "PUT     " + list name (8) + payload length (8 digits) + payload + checksum + 0xF0.
    if (input.size() < 27) return -1;
    bool ok = false;
    const int n = input.mid(19, 8).toInt(&ok);
    // A bad length gives 0 at once, so the caller is not left waiting for bytes that may never
    // come.
    if (!ok || n < 0 || n > 4000) return 0;
    // The 3 are two checksum digits and the end byte, which are counted but not checked here: a
    // payload of 100 makes 130.
    const qsizetype total = 27 + n + 3;
    return input.size() < total ? -1 : total;
}

} // namespace SimWire
