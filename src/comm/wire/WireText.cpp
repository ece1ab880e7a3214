/*
 * Turns unit numbers, commands and data into the byte frames sent to controllers and the bus
 * switcher, and brings received records to one 15-byte form. A command passes through
 * BuildPayload, then FrameOf adds the address byte and CR. Nothing here keeps state or reports
 * errors: unusable input gives 0, blanks or shorter output.
 */
#include "WireText.h"

#include "platform/Compat.h"

quint8 HexToByte(const QByteArray &text)
{
    if (text.size() < 2) return 0;
    int value = 0;
    for (int i = 0; i < 2; ++i) {
        // The cast keeps bytes above 0x7F positive, so they are not taken for characters below
        // "0". "3F" gives 3 * 16 + 15 = 63.
        const int c = static_cast<quint8>(text[i]);
        if (c < '0') return 0;
        const int digit = c < 'A' ? c - 48 : c - 55;
        value = (value * 16 + digit) % 256;
    }
    return static_cast<quint8>(value);
}

QByteArray ByteToHex(quint8 value)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out(2, '0');
    out[0] = digits[value >> 4];
    out[1] = digits[value & 0x0F];
    return out;
}

QByteArray ReplaceChar(char from, char to, const QByteArray &text)
{
    QByteArray out = text;
    for (char &c : out)
        if (c == from) c = to;
    return out;
}

QString ReplaceChar(QChar from, QChar to, const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c == from) c = to;
    return out;
}

QByteArray DataChecksum(const QByteArray &data)
{
    if (data.isEmpty()) return {};
    unsigned sum = 0;
    for (char c : data) sum += static_cast<quint8>(c);
    return ByteToHex(static_cast<quint8>(sum % 256));
}

QByteArray BuildPayload(const QByteArray &command, const QByteArray &data)
{
    return command + data + DataChecksum(data);
}

// Units 16 apart share a byte: 1 and 17 both give 0xD0, 16 gives 0xDF.
char AddressByte(int unit)
{
    // C++ % truncates toward zero like the controllers' reference arithmetic.
    return static_cast<char>(0xD0 + ((unit - 1) % 16));
}

QByteArray FrameOf(int unit, const QByteArray &payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + 2);
    frame.append(AddressByte(unit));
    frame.append(payload);
    frame.append(WireCR);
    return frame;
}

QByteArray BusSwitchFrame(int bus)
{
    QByteArray frame(1, char(0x9A));
    frame += ByteToHex(static_cast<quint8>(bus));
    frame += WireCR;
    return frame;
}

QByteArray PackedCardToDigits(const QByteArray &packed)
{
    if (packed.size() != 3) return QByteArray(6, ' ');
    QByteArray out(6, '0');
    for (int i = 0; i < 3; ++i) {
        const quint8 b = static_cast<quint8>(packed[i]);
        const int hi = b >> 4, lo = b & 0x0F;
        if (hi > 9 || lo > 9) return QByteArray(6, ' ');
        out[2 * i] = static_cast<char>('0' + hi);
        out[2 * i + 1] = static_cast<char>('0' + lo);
    }
    return out;
}

FinishedRecord FinishRecord15(const QByteArray &raw, bool resent)
{
    FinishedRecord r;
    const quint8 marker = raw.size() >= 9 ? static_cast<quint8>(raw[8]) : 0;
    if (raw.size() >= 15 && (marker == 0x0A || marker == 0xA0)) {
        r.extra = QByteArray(" ") + raw.mid(9, 2);
        if (marker == 0xA0) r.extra += " Reset";
        // 8 bytes, 6 card digits and 1 last byte make 15 again; an unreadable card becomes six
        // blanks, so the length holds.
        r.record = raw.left(8) + PackedCardToDigits(raw.mid(11, 3)) + raw.mid(14, 1);
    } else {
        r.record = raw;
        if (resent) r.extra = " R";
    }
    return r;
}

QByteArray FinishRecord22(const QByteArray &raw)
{
    // 2 + 2 + 10 + 1 bytes make 15. QByteArray::mid cuts at the end, so a short input gives a
    // shorter record, not a read out of range.
    return raw.mid(6, 2) + raw.mid(4, 2) + raw.mid(8, 10) + raw.mid(21, 1);
}

QByteArray UnitPrefix(int unit)
{
    return Format(QStringLiteral("%03d"), unit).toLatin1();
}
