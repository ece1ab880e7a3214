#pragma once
// Byte-level helpers of the controller wire protocol. Wire data stays QByteArray from
// the port to the files: address bytes 0xD0-0xDF, the switcher byte 0x9A, packed card
// bytes and code bytes above 0x80 must never pass through a text codec.

#include <QByteArray>
#include <QString>

constexpr char WireCR = '\r';

// Two hexadecimal digits read the way the controllers' firmware does: each digit is worth
// (code - 48) below "A" and (code - 55) from "A" on, accumulated modulo 256; a character
// below "0" gives 0 for the whole value; fewer than two characters give 0.
quint8 HexToByte(const QByteArray &text);
inline quint8 HexToByte(const QString &text) { return HexToByte(text.toLatin1()); }
// The byte as two upper-case hexadecimal digits.
QByteArray ByteToHex(quint8 value);
// A copy of text with every from replaced by to.
QByteArray ReplaceChar(char from, char to, const QByteArray &text);
QString ReplaceChar(QChar from, QChar to, const QString &text);

// Sum of the data bytes modulo 256 as two upper-case hex digits; empty for empty data.
QByteArray DataChecksum(const QByteArray &data);
// command + data + checksum of data.
QByteArray BuildPayload(const QByteArray &command, const QByteArray &data);
// 0xD0 + ((unit - 1) mod 16) with a truncating modulo, so unit 0 gives 0xCF.
char AddressByte(int unit);
// The address byte, the payload, CR.
QByteArray FrameOf(int unit, const QByteArray &payload);
// The bus switcher's frame: 0x9A, the bus as two upper-case hexadecimal digits, CR.
QByteArray BusSwitchFrame(int bus);

// Three packed-BCD card bytes as six digits, high nibble first; six blanks when the input
// is not exactly three bytes or a nibble is above 9.
QByteArray PackedCardToDigits(const QByteArray &packed);

// A 15-byte poll record in its final form and the extra text that follows it in the raw
// file (" " + two bytes [+ " Reset"] for packed records, " R" for a resent batch).
struct FinishedRecord {
    QByteArray record;
    QByteArray extra;
};
FinishedRecord FinishRecord15(const QByteArray &raw, bool resent);
// A 22-byte "QP"/"QT" record reordered to the 15-byte form: the controller sends month
// before day; characters 7-8, 5-6, 9-18 and 22.
QByteArray FinishRecord22(const QByteArray &raw);
// The unit right-aligned in three blank-padded characters, as raw lines and queued lines
// start with it.
QByteArray UnitPrefix(int unit);
