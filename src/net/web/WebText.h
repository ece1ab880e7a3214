#pragma once
// The small text helpers every web page and action uses: date and time texts of the
// tables, the percent escapes of links and form fields, and the charset line of a page.

#include <QString>

// "dd/mm/yyyy" from an 8-character "yyyymmdd"; empty for any other length.
QString FormatYmdAsDmy(const QString &text);
// "hh:mm" from a 4-character "hhmm"; empty for any other length.
QString FormatHhmmAsTime(const QString &text);
// 16 x the first character's value + the second's, each read as an upper-case hex digit
// (-1 for any other character). A text shorter than two characters gives 0 and is logged.
int HexPairToByte(const QString &text);
QString SpacesToPercent20(const QString &text);
// Every "%" with two characters after it becomes the character of those two (modulo 256);
// a "%" among the last two characters is dropped.
QString DecodePercentHex(const QString &text);
// A time "hh?mm" made "hhmm"; false (text unchanged) when it is not a valid time of day.
bool ValidateTimeText(QString &text);
// A date "d/m/yyyy" (escapes decoded first) made "yyyymmdd"; false when it is no valid date.
bool ValidateDateText(QString &text);
inline QString ChooseText(bool flag, const QString &a, const QString &b) { return flag ? a : b; }
// The text a link argument or a form field names: percent escapes decoded and the bytes read
// as UTF-8, the encoding of every page and form the station sends; bytes that are not UTF-8
// (a page kept from an older station, in a single-byte code page) are read one per character.
QString WebArgumentText(const QString &argument);
// The charset meta line of a page: UTF-8, the encoding of every page the station writes.
QString CharsetMetaTag();
// A value made safe to stand in HTML text or an attribute.
QString WebHtmlEscape(const QString &text);
// A "key + table number" argument: the last two characters are the table (1 to 8), the rest
// the key; two characters or fewer give table 0 with the whole argument as the key. A number
// outside 1 to 8 gives 0.
int SplitTableKey(const QString &argument, QString &key);
