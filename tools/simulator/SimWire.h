#pragma once
// The simulator's own reading of the controller wire and of the LAN converter's cipher,
// written apart from the station's driver so that a misreading cannot hide in code both
// sides share: frame bytes, the hexadecimal digits, the data checksum, the keyed 7-bit
// transform of the cipher model and the converter's login answer.

#include <QByteArray>
#include <QString>

namespace SimWire {

constexpr char CR = '\r';
// The byte that ends a ciphered frame in place of the CR.
constexpr quint8 CipherEnd = 0xF0;

// 0xD0 + the unit's place on its bus (units 1 to 16 of each bus).
char Address(int unit);
// Two upper-case hexadecimal digits.
QByteArray Hex(quint8 value);
// Two hexadecimal digits read as a byte; -1 when they are not two hexadecimal digits.
int HexValue(const QByteArray &twoDigits);
// The sum of the data bytes modulo 256 in hexadecimal; nothing for no data.
QByteArray Checksum(const QByteArray &data);
// Two decimal digits with a leading zero.
QByteArray TwoDigits(int value);

// Rotations of the low seven bits (bit 7 stays) and of the whole byte.
quint8 Rol7(quint8 x, int n);
quint8 Ror7(quint8 x, int n);
quint8 Rol8(quint8 x, int n);
quint8 Ror8(quint8 x, int n);
// One character of the transform under key k, and its inverse.
quint8 Encipher(quint8 c, quint8 k);
quint8 Decipher(quint8 c, quint8 k);
// True when a converter of this version text ciphers: "OV4880" first, and the three
// characters from the eighth on above "1.0".
bool CipherVersion(const QString &version);
// True for frames the converter passes in clear: login frames (0xE0-0xEF first) and the
// "VN", "RI" and "SF" commands.
bool PassesInClear(const QByteArray &frame);
// The length of the list frame ("FL" block, or "CZ" ended by 0xF0) at the start of input,
// which begins at its address byte: such frames carry packed bytes, 0x0D among them, so
// they are measured, never cut at a CR. 0 when input does not start one; -1 while it is
// still incomplete.
qsizetype ListFrameLength(const QByteArray &input);
// A reply as the converter sends it: bytes below 160 ciphered, the CR as 0xF0.
QByteArray CipherReply(const QByteArray &reply, quint8 k);
// A ciphered frame as the controller must see it: address bytes kept, 0xF0 back to CR.
QByteArray DecipherFrame(const QByteArray &frame, quint8 k);
// The answer the converter expects to its challenge under the site's code.
QByteArray LoginAnswer(const QByteArray &challenge, const QString &securityCode);

} // namespace SimWire
