#pragma once
// The two frame kinds of the fingerprint enrolment units (model QJ804). A unit command
// (enrolment-unit and controller mode) is 0xB5 0xC2, the two-digit unit, a command letter,
// for "+" and "-" the card as six hex digits, an XOR check as two hex digits and CR. A module
// command (module mode) is a 15-byte frame sent as 30 hex characters with no end mark:
// 0x41, unit, 0, command code, two little-endian 32-bit parameters, a flag, an additive
// check and 0x0A. Replies use the same shapes.

#include <QByteArray>
#include <QChar>
#include <QString>

namespace EnrolCmd {
constexpr int DAP = 0x00; // upload of every listed template; all fields 0
constexpr int DTP = 0x07; // one template station to unit, the template follows
constexpr int UTP = 0x14; // one user's templates unit to station
constexpr int RTP = 0x16; // remove one user's templates
constexpr int RAP = 0x17; // remove all templates
constexpr int UAP = 0x18; // list the stored template IDs
constexpr int None = -1;  // no end rule
} // namespace EnrolCmd

namespace EnrolFrame {
constexpr quint8 UnitLead1 = 0xB5, UnitLead2 = 0xC2;
constexpr quint8 CR = 0x0D, ModuleEnd = 0x0A;
constexpr quint8 DtpFlag = 0x84;
// A template is shorter than this many bytes.
constexpr int MaxTemplate = 1024;
} // namespace EnrolFrame

// XOR of every byte, as two upper-case hex digits.
QByteArray XorCheckHex(const QByteArray &bytes);
// The first byte plus every following byte, low 8 bits.
quint8 AdditiveCheck(const QByteArray &bytes);
// The value of the first two hex digits of text (0-9, A-F, a-f); -1 when the text is shorter
// or either character is no hex digit.
int HexPairToByte(const QByteArray &text);
// Hex digits to the decimal card "%6.6d"; empty when the text is no hex number.
QString HexToCardNo(const QByteArray &hex);
// Every byte as "%2.2X".
QByteArray BytesToHex(const QByteArray &bytes);
// The unit value as one byte followed by 0x00.
QByteArray UnitAddressBytes(int unit);

// One unit command: unit "01".."99", letter, and for "+" and "-" the decimal card.
QByteArray EnrolUnitFrame(const QString &unit, QChar letter, const QString &card = QString());
// One module command as its 15 raw bytes, and as the 30 hex characters that travel.
QByteArray EnrolModuleBytes(int unit, int code, quint32 first, quint32 second);
QByteArray EnrolModuleFrame(int unit, int code, quint32 first, quint32 second);
// The text that follows a DTP frame: the template as hex pairs, then "0A".
QByteArray EnrolTemplateText(const QByteArray &tmpl);
