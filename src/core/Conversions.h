#pragma once
// Small conversions the whole station shares: IP address texts, the packed form of
// 10-digit card numbers, hexadecimal texts, Boolean texts, the text splitter, date
// helpers, colour names and the MD5 digest.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <stdexcept>

// A text that should hold a number does not. Raised to the caller by the routines
// whose callers decide what a bad address means (IPToDigits, DigitsToIP).
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Integer of a decimal (or "$"/"0x" hexadecimal) text with leading blanks allowed;
// raises EConvertError("'text' is not a valid integer value") otherwise.
int StrToIntChecked(const QString &text);

QString IIfStr(bool flag, const QString &textIfTrue, const QString &textIfFalse);

// "192.168.0.5" -> "192168000005". Raises EConvertError for a part that is not a number.
QString IPToDigits(const QString &dottedIP);
// "192168000005" -> "192.168.0.5"; empty when the trimmed text has 11 characters or fewer.
// Raises EConvertError for a group that is not a number.
QString DigitsToIP(const QString &digits);
// "192.168.000.005" -> "192.168.0.5"; empty (and logged) when a group is not a number.
QString StripIPZ(const QString &zeroPaddedIP);
// The one reading of a device's address text, whichever way it is written: twelve digits
// ("192168001010:4001"), dotted ("192.168.1.10:4001") or a host name, each with an optional
// ":port". AddressHostPart is the text before the first ":", trimmed; AddressShownIP is the
// host as operators read it (twelve digits dotted without leading zeros, anything else as
// written) and never throws.
QString AddressHostPart(const QString &address);
// The port written after the host (the digits after the first ":", trimmed) when it is a
// number from 1 to 65535; fallback when there is none or it is not one.
int AddressPortPart(const QString &address, int fallback);
QString AddressShownIP(const QString &address);
// The address as the reader grid shows it: twelve digits in their dotted mask
// ("192.168.001.010"), the port and anything else as written.
QString AddressGridText(const QString &address);

// Appends the separated pieces of text to list (not cleared first) and returns the list's
// count afterwards; 0 without a list. Empty pieces between separators are kept, an empty
// piece after a final separator is not.
int GTK(const QString &text, QStringList *list, QChar separator);

// Packed 6-character card number <-> 10 digits. Texts that are not in the expected form come
// back unchanged.
QString Conv6to10(const QString &card);
QString Conv10to6(const QString &card);

// The n-th given weekday (1 Sunday .. 7 Saturday) of a month, written to date; true when it
// still lies in that month.
bool YMWeek(int year, int month, int n, int weekday, QDate &date);
// "yyyymmdd" and "hhmm..." (first four characters) -> date and time; an invalid (null)
// value when either text does not convert.
QDateTime YmdHmToDateTime(const QString &ymd, const QString &hhmm);
// The bounds of a report's time of day, given to the minute: from its first second to the
// last second of the to-minute, so a window "to 23:59" takes in 23:59:59. Every report,
// export and listing bounds its records with these.
QTime WindowStartTime(const QTime &from);
QTime WindowEndTime(const QTime &to);
// "hhmm" of a timer's start or end as a table keeps it: "hh:mm" (local tables), "hhmm" (the
// SQL database), anything after the minutes passed over ("08:30:00", "0830xx"). A time with
// fewer than four digits lost its leading zeros: written as "0600" into a local table, whose
// time columns keep a text of digits as a number, it reads back as "600", which is 06:00;
// "6:00" and "6:00:00" are 06:00 as well. An empty text is "0000".
QString TimerHhMm(const QString &stored);

// Value of the hexadecimal digit c in "0123456789ABCDEF", -1 for any other character.
int HexDigitValue(QChar c);
// Byte of characters 1 and 2 (upper-case digits only); 0 for shorter texts.
quint8 Hex2Byte(const QString &text);
quint8 Hex2Byte(const QByteArray &text);
QString Byte2Hex(quint8 value);
// Sum of the character codes modulo 256 as two upper-case hex digits.
QString SumHex(const QString &text);
QString SumHex(const QByteArray &bytes);
// Like Hex2Byte but upper-cases first.
int HexPairValue(const QString &text);
// Red, green and blue of a 6-character hex text; false (outputs untouched) otherwise.
bool HexRGB(const QString &text, int &red, int &green, int &blue);
// Colour value with red in the low byte, from one of the 16 standard colour names or a
// "RRGGBB" text; the default otherwise.
quint32 ColorFromName(const QString &name, quint32 defaultColor);

bool IsYesText(const QString &text);
QString ExtrNoExt(const QString &fileName);
QString BoolToTrueFalse(bool b);
QString BoolToYN(bool b);
QString BoolToDigit(bool b);
// Appends the folder separator unless the text is empty or already ends in one.
QString AddBackSlash(const QString &folder);

// MD5 of the text's bytes (UTF-8) as 32 lower-case hex digits.
QString Md5Lower(const QString &text);

// Text between two stations (the station link's requests and replies, the online lines a
// client or a phone reads): UTF-8 both ways, so a name in any script reads the same at both
// ends. A byte that is not UTF-8 reads as U+FFFD, never as another character.
QByteArray LinkBytes(const QString &text);
QString LinkText(const QByteArray &bytes);
// A field of a link text laid out in characters: count characters of UTF-8 from byte
// position from (counted from 1, as Copy counts), fewer when the text ends first. next
// (when given) gets the position of the byte after the field; bytes (when given) the
// field's own bytes. For plain ASCII it is Copy(text, from, count) and next is from + count.
QString LinkField(const QByteArray &text, qsizetype from, int count, qsizetype *next = nullptr, QByteArray *bytes = nullptr);

// Names, tags and texts the station keeps are one line on every face (lists, files, the
// link, the phone): true when the text holds no line break (CR, LF, VT, FF, NEL, U+2028,
// U+2029) and no other control character. A tab is kept.
bool IsOneLineText(const QString &text);
// What an entry face says when it refuses such a value; shownValue as the face shows it.
QString NotOneLineMessage(const QString &shownValue);
