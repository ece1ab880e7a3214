#pragma once
// The second fingerprint terminal family's records: the item mask of a user's enrolled
// items (ten fingers, password, card), the card record kept in the store, the template
// files of 460 decimal lines, and the 8-byte timer and user time-zone records.

#include "devices/fpterm/FpTermApi.h"

#include <QByteArray>
#include <QString>

namespace jwfp {
inline constexpr int PasswordItem = 10;
inline constexpr int CardItem = 11;
inline const QString EmptyMask = QStringLiteral("************");
inline const QString NoCard = QStringLiteral("0000000000");
// A template file larger than this is not read.
inline constexpr qint64 MaxTemplateFileBytes = 64 * 1024;

// Marks one enrolled item (backup number 0-11) in a twelve-character mask; false for a
// backup number outside 0-11 or a mask of another length.
bool MarkItem(QString &mask, int backup);
// Format("%6.6d", id) + "-" + mask.
QString EnrolEntry(int id, const QString &mask);

struct TJwCardRecord {
    QString Fingers = QStringLiteral("**********"); // characters 1-10 of the mask
    QString CardNo = NoCard;                         // ten digits
    QString Password = QStringLiteral("0");          // hexadecimal digits, "0" none
};
// finger part + "%10.10d" card + "A" + password as hex digits; a blank password text
// becomes a random number from 1000 to 100998 (as hex digits). Empty for a finger part that
// is not ten mask characters, a card that is not a number of ten digits at most, or a
// password that is not hex.
QString MakeCardRecord(const QString &fingers, qint64 card, const QString &passwordHex);
bool ParseCardRecord(const QString &record, TJwCardRecord &out);

// "JW" + "%6.6d" ID + "%2.2d" finger + ".tpl".
QString TemplateFileName(int id, int finger);
// 460 values, one decimal number a line.
QByteArray TemplateText(const TFpItemBuffer &words);
// False for anything but exactly 460 decimal values of 32 bits.
bool ParseTemplateText(const QByteArray &text, TFpItemBuffer &words);

// Texts of two-digit decimal numbers, one byte each: a timer (16 digits, four times
// "hhmm" of its two intervals) and a user time zone (14 digits, a timer slot per day,
// then a zero byte). Empty for a text of another shape.
QByteArray TimerRecord(const QString &digits16);
QByteArray UserTZRecord(const QString &digits14);
} // namespace jwfp
