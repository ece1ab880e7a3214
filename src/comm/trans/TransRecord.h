#pragma once
// The transaction texts the station saves: the 15-character poll record of a controller
// and the texts the station makes itself (device down/up, operator and point events).

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>

// How SaveTrans reads its text.
enum TransMode : quint8 {
    TransModePoll = 0,     // a TTransRecord read from a device
    TransModeDevice = 1,   // "X" device down, "Y" device up
    TransModeOperator = 2, // operator ID padded to 25 + "a".."d"
    TransModePoint = 3,    // point tag padded to 12 + one code
};

// The poll record: day, month, hour, minute (two digits each), a six-character card field
// and one code character. It carries no year (see TransRecordYear).
struct TTransRecord {
    static constexpr int Length = 15;

    QString Day, Month, Hour, Minute; // two characters each, not checked
    QString Card;                     // positions 9-14
    QChar Code;                       // position 15

    // Splits text into the fields; false unless it is exactly 15 characters.
    static bool Parse(const QString &text, TTransRecord &out);

    QString DateText() const { return Day + QLatin1Char('/') + Month; }    // "dd/mm"
    QString TimeText() const { return Hour + QLatin1Char(':') + Minute; } // "hh:nn"
};

// A record from the wire as text: each byte becomes the character of the same value, so
// card bytes and codes above 0x80 keep their value.
inline QString TransRecordText(const QByteArray &bytes) { return QString::fromLatin1(bytes); }

// True when every character is "0".."9"; true for an empty text.
bool IsAllDigits(const QString &text);

// date "dd/mm", time "hh:nn": true when all four fields are decimal digits and day is 1-31,
// month 1-12, hour 0-23, minute 0-59. The day is not checked against the month.
bool GoodTrans(const QString &date, const QString &time);

// The year of a record of month monthText handled on `today`: the current year, one less
// for a December record handled in January.
int TransRecordYear(const QString &monthText, const QDate &today);
// The date of a record; invalid when the day does not exist in that month and year
// (GoodTrans lets 31/02 through, so the saver must check).
QDate TransRecordDate(const QString &dayText, const QString &monthText, const QDate &today);
QDateTime TransRecordDateTime(const TTransRecord &rec, const QDate &today);

// A controller's 15-character record whose date and time cannot be stored: its fields fail
// GoodTrans, or its day does not exist in its month (31/02, 29/02 of a common year). A text of
// another length is no record at all and is not judged here.
bool BadTransFormat(const QString &record, const QDate &today);
// Tells the refusal of such a record: the command status line shows it and the log keeps
// the record. showStatus may be empty.
void RefuseBadTransFormat(const QString &record, const std::function<void(const QString &)> &showStatus);

// Station-made texts.
bool IsDeviceEventText(const QString &text); // "X" or "Y"
// Operator event: 26 characters whose last is "a".."d"; userId = positions 1-25 as they are.
bool ParseOperatorEvent(const QString &text, QString &userId, QChar &code);
QString MakeOperatorEvent(const QString &userId, QChar code);
// Point event: 13 characters; tag = positions 1-12 as they are, code = position 13.
bool ParsePointEvent(const QString &text, QString &tag, QChar &code);
QString MakePointEvent(const QString &tag, QChar code);
