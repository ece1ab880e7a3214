/*
 * Converts between the program's text forms and values: addresses, card numbers, dates and times,
 * hex, colours and link bytes. The functions keep no state and build on a few shared helpers, such
 * as StrToIntChecked for integers, HexDigitValue for hex and AddressHostPart for addresses. Bad
 * input is met in different ways, which a caller has to know: StrToIntChecked throws, and
 * IPToDigits and DigitsToIP let that through, while StripIPZ and Conv10to6 log it and return a
 * fallback.
 */
#include "core/Conversions.h"

#include "core/Logger.h"
#include "platform/Compat.h"

#include <QCryptographicHash>
#include <algorithm>

namespace {
QString msgOf(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Decimal text with leading blanks and an optional sign, nothing after the digits.
bool tryStrToInt64(const QString &s, qint64 &out)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == QLatin1Char(' ')) ++i;
    qsizetype start = i;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) ++i;
    const qsizetype digits = i;
    while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) ++i;
    // Refuses a lone sign and anything after the digits, even a blank, which toLongLong by itself
    // would accept.
    if (i == digits || i != s.size()) return false;
    bool ok = false;
    // Digits beyond the 64-bit range leave ok false, so overflow fails like bad text.
    out = s.mid(start).toLongLong(&ok);
    return ok;
}
}

int StrToIntChecked(const QString &text)
{
    int v = 0;
    if (!TryStrToInt(text, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
    return v;
}

QString IIfStr(bool flag, const QString &textIfTrue, const QString &textIfFalse)
{
    return flag ? textIfTrue : textIfFalse;
}

QString IPToDigits(const QString &dottedIP)
{
    QString out;
    for (const QString &part : dottedIP.split(QLatin1Char('.')))
        out += Format(QStringLiteral("%3.3d"), StrToIntChecked(part));
    return out;
}

QString DigitsToIP(const QString &digits)
{
    // Four groups of three need 12 characters; shorter text gives an empty string instead of an
    // exception.
    if (Trim(digits).size() <= 11) return QString();
    QStringList parts;
    // Groups start at 1, 4, 7 and 10, and going through a number drops their leading zeros:
    // 010000005020 gives 10.0.5.20.
    for (int i = 0; i < 4; ++i) parts << QString::number(StrToIntChecked(Copy(digits, 1 + 3 * i, 3)));
    return parts.join(QLatin1Char('.'));
}

QString AddressHostPart(const QString &address)
{
    const QString text = address.trimmed();
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    return (colon < 0 ? text : text.left(colon)).trimmed();
}

int AddressPortPart(const QString &address, int fallback)
{
    const QString text = address.trimmed();
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) return fallback;
    const QString digits = text.mid(colon + 1).trimmed();
    bool ok = false;
    const int port = digits.toInt(&ok);
    // toInt also takes a sign, so this check refuses "+80". It is true for an empty text, which ok
    // refuses instead.
    const bool plain = std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; });
    return ok && plain && port >= 1 && port <= 65535 ? port : fallback;
}

QString AddressShownIP(const QString &address)
{
    const QString host = AddressHostPart(address);
    const bool twelveDigits = host.size() == 12 && std::all_of(host.begin(), host.end(), [](QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; });
    if (!twelveDigits) return host;
    QStringList parts;
    for (int i = 0; i < 4; ++i) parts << QString::number(host.mid(3 * i, 3).toInt());
    return parts.join(QLatin1Char('.'));
}

QString AddressGridText(const QString &address)
{
    const QString text = address.trimmed();
    const QString host = AddressHostPart(text);
    // AddressShownIP changes nothing but a twelve-digit host, so an equal result means there is
    // nothing to group.
    if (host.size() != 12 || AddressShownIP(host) == host) return text;
    return host.mid(0, 3) + QLatin1Char('.') + host.mid(3, 3) + QLatin1Char('.') + host.mid(6, 3) + QLatin1Char('.') + host.mid(9, 3) +
           text.mid(text.indexOf(host) + 12);
}

QString StripIPZ(const QString &zeroPaddedIP)
{
    try {
        QStringList parts;
        for (int i = 0; i < 4; ++i) parts << QString::number(StrToIntChecked(Copy(zeroPaddedIP, 1 + 4 * i, 3)));
        return parts.join(QLatin1Char('.'));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<StripIPZ>") + msgOf(e));
        return QString();
    }
}

// Appends to the list without clearing it, so the returned count includes items that were there
// before.
int GTK(const QString &text, QStringList *list, QChar separator)
{
    if (!list) return 0;
    try {
        QString piece;
        for (const QChar c : text) {
            if (c == separator) {
                list->append(piece);
                piece.clear();
            } else {
                piece += c;
            }
        }
        // An empty piece is kept between separators but not at the end: "a||b|" gives "a", "" and
        // "b".
        if (!piece.isEmpty()) list->append(piece);
        return static_cast<int>(list->size());
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GTK>") + msgOf(e));
        return static_cast<int>(list->size());
    }
}

QString Conv6to10(const QString &card)
{
    try {
        // A first character below 0x70 cannot come from Conv10to6, so such text is returned
        // unchanged.
        if (card.size() < 6 || card[0].unicode() < 0x70) return card;
        // The first character carries the top 2 bits and the next five carry 6 each, 32 in all:
        // "p@@@A@" gives 0000000064.
        quint32 v = (card[0].unicode() & 0x03u) << 30;
        for (int i = 1; i <= 5; ++i) v |= static_cast<quint32>(card[i].unicode() & 0x3Fu) << (6 * (5 - i));
        return QStringLiteral("%1").arg(v, 10, 10, QLatin1Char('0'));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Conv6to10>") + msgOf(e));
        return card;
    }
}

QString TimerHhMm(const QString &stored)
{
    const QString text = stored.trimmed();
    // Hours and minutes are padded separately, so 7:5 gives 0705, and seconds after a second colon
    // are dropped. Without a colon the whole text is padded, 730 to 0730, or cut to four
    // characters.
    if (const qsizetype colon = text.indexOf(QLatin1Char(':')); colon >= 0)
        return text.left(colon).rightJustified(2, QLatin1Char('0')) + text.mid(colon + 1, 2).rightJustified(2, QLatin1Char('0'));
    return text.size() < 4 ? text.rightJustified(4, QLatin1Char('0')) : text.left(4);
}

QString Conv10to6(const QString &card)
{
    if (card.size() < 10) return card;
    qint64 n = 0;
    if (!tryStrToInt64(card, n)) {
        DText(999, QStringLiteral("<Conv10to6>") + QStringLiteral("'%1' is not a valid integer value").arg(card));
        return card;
    }
    // Keeps the low 32 bits, which is all that six characters can hold.
    const quint32 v = static_cast<quint32>(n);
    QString out;
    out += QChar(0x70 + (v >> 30));
    for (int shift = 24; shift >= 0; shift -= 6) out += QChar(0x40 + ((v >> shift) & 0x3F));
    return out;
}

bool YMWeek(int year, int month, int n, int weekday, QDate &date)
{
    // Dates are kept in the years 1 to 9999 only.
    const QDate first = (year >= 1 && year <= 9999) ? QDate(year, month, 1) : QDate();
    // A bad year or month leaves date untouched, unlike the false at the end, where date is
    // already set.
    if (!first.isValid()) {
        DText(999, QStringLiteral("<YMWeek..>") + QStringLiteral("Invalid argument to date encode"));
        return false;
    }
    // Qt counts Monday as 1 and Sunday as 7; the remainder turns Sunday into 1 and Saturday into
    // 7.
    const int firstWeekday = first.dayOfWeek() % 7 + 1; // 1 Sunday .. 7 Saturday
    int offset = weekday - firstWeekday;
    if (firstWeekday > weekday) offset += 7;
    // June 2024 starts on a Saturday (7), so for Monday (2) the offset is -5 + 7 = 2 and n = 1
    // gives 3 June. With n = 5 the date is 1 July, and the month test answers false.
    date = first.addDays(offset + (static_cast<qint64>(n) - 1) * 7);
    return date.year() == year && date.month() == month;
}

QDateTime YmdHmToDateTime(const QString &ymd, const QString &hhmm)
{
    auto allDigits = [](const QString &s) {
        for (const QChar c : s)
            if (c.unicode() < '0' || c.unicode() > '9') return false;
        return true;
    };
    // Seconds in an "hhmmss" text are cut off here and count as zero.
    const QString t = hhmm.left(4);
    if (ymd.size() != 8 || t.size() != 4 || !allDigits(ymd) || !allDigits(t)) return QDateTime();
    const QDate d(ymd.left(4).toInt(), ymd.mid(4, 2).toInt(), ymd.mid(6, 2).toInt());
    const QTime tm(t.left(2).toInt(), t.mid(2, 2).toInt(), 0);
    // Digits alone do not make a date: 30 February or the time 2400 gives a null QDateTime.
    if (!d.isValid() || !tm.isValid()) return QDateTime();
    return QDateTime(d, tm);
}

// Knows upper case only. HexPairValue and ColorFromName raise their text first, but Hex2Byte does
// not, so its callers must pass upper-case digits.
int HexDigitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

quint8 Hex2Byte(const QString &text)
{
    if (text.size() < 2) return 0;
    return static_cast<quint8>((16 * HexDigitValue(text[0]) + HexDigitValue(text[1])) & 0xFF);
}

quint8 Hex2Byte(const QByteArray &text)
{
    if (text.size() < 2) return 0;
    return static_cast<quint8>(
        (16 * HexDigitValue(QChar::fromLatin1(text[0])) + HexDigitValue(QChar::fromLatin1(text[1]))) & 0xFF);
}

QString Byte2Hex(quint8 value)
{
    static const char digits[] = "0123456789ABCDEF";
    QString s(2, QLatin1Char('0'));
    s[0] = QLatin1Char(digits[value >> 4]);
    s[1] = QLatin1Char(digits[value & 0x0F]);
    return s;
}

// Adds UTF-16 units, while the other overload adds bytes. "AB" gives 83 in both, but "é" gives E9
// here and 6C as UTF-8 bytes.
QString SumHex(const QString &text)
{
    uint sum = 0;
    for (const QChar c : text) sum += c.unicode();
    return Byte2Hex(static_cast<quint8>(sum & 0xFF));
}

QString SumHex(const QByteArray &bytes)
{
    uint sum = 0;
    for (const char c : bytes) sum += static_cast<quint8>(c);
    return Byte2Hex(static_cast<quint8>(sum & 0xFF));
}

int HexPairValue(const QString &text)
{
    if (text.size() < 2) return 0;
    const QString u = text.left(2).toUpper();
    return (16 * HexDigitValue(u[0]) + HexDigitValue(u[1])) & 0xFF;
}

bool HexRGB(const QString &text, int &red, int &green, int &blue)
{
    if (text.size() != 6) return false;
    red = HexPairValue(text.mid(0, 2));
    green = HexPairValue(text.mid(2, 2));
    blue = HexPairValue(text.mid(4, 2));
    return true;
}

quint32 ColorFromName(const QString &name, quint32 defaultColor)
{
    struct Named {
        const char *name;
        quint32 rgb; // 0xRRGGBB
    };
    static const Named palette[] = {
        {"BLACK", 0x000000}, {"MAROON", 0x800000}, {"GREEN", 0x008000}, {"OLIVE", 0x808000},
        {"NAVY", 0x000080},  {"PURPLE", 0x800080}, {"TEAL", 0x008080},  {"GRAY", 0x808080},
        {"SILVER", 0xC0C0C0}, {"RED", 0xFF0000},   {"LIME", 0x00FF00},  {"YELLOW", 0xFFFF00},
        {"BLUE", 0x0000FF},  {"FUCHSIA", 0xFF00FF}, {"AQUA", 0x00FFFF}, {"WHITE", 0xFFFFFF},
    };
    // The stored colour value keeps red in the low byte.
    auto value = [](int r, int g, int b) {
        return static_cast<quint32>(r & 0xFF) | (static_cast<quint32>(g & 0xFF) << 8) | (static_cast<quint32>(b & 0xFF) << 16);
    };
    const QString u = name.toUpper();
    // Names are tried before hex digits. The shifted values still hold higher channels, which the
    // masks in value() remove, so RED, 0xFF0000, becomes 0x0000FF.
    for (const Named &n : palette)
        if (u == QLatin1String(n.name)) return value(n.rgb >> 16, n.rgb >> 8, n.rgb);
    int r = 0, g = 0, b = 0;
    if (u.size() == 6) {
        // The digits are tested first because HexRGB checks only the length and would not report a
        // bad one.
        for (const QChar c : u)
            if (HexDigitValue(c) < 0) return defaultColor;
        HexRGB(u, r, g, b);
        return value(r, g, b);
    }
    return defaultColor;
}

bool IsYesText(const QString &text)
{
    // Only the first character counts: "Yes" and "10" are yes, a lower-case "y" is not.
    return !text.isEmpty() && (text[0] == QLatin1Char('1') || text[0] == QLatin1Char('Y'));
}

QString ExtrNoExt(const QString &fileName)
{
    try {
        // Cuts at the first dot, not the last, so "report.2024.txt" gives "report".
        const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
        return dot < 0 ? fileName : fileName.left(dot);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ExtrNoExt>") + msgOf(e));
        return fileName;
    }
}

QString BoolToTrueFalse(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
QString BoolToYN(bool b) { return b ? QStringLiteral("Y") : QStringLiteral("N"); }
QString BoolToDigit(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

QString AddBackSlash(const QString &folder)
{
    // An empty folder stays empty; a slash added here would turn a relative path into one from the
    // root.
    if (folder.isEmpty()) return folder;
    // Folders from settings written on the old platform may still end in a backslash.
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))) return folder;
    return folder + QLatin1Char('/');
}

QString Md5Lower(const QString &text)
{
    try {
        return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<M5>") + msgOf(e));
        return QString();
    }
}

QTime WindowStartTime(const QTime &from) { return QTime(from.hour(), from.minute(), 0); }

// Reaches the last millisecond of the minute, so a window ending at 18:00 still takes in 18:00:59.
QTime WindowEndTime(const QTime &to) { return QTime(to.hour(), to.minute(), 59, 999); }

QByteArray LinkBytes(const QString &text) { return text.toUtf8(); }

QString LinkText(const QByteArray &bytes) { return QString::fromUtf8(bytes); }

// Tabs are allowed and an empty text passes; other control characters, 0x7F to 0x9F and the
// Unicode line and paragraph separators are refused.
bool IsOneLineText(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\t') continue;
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029) return false;
    }
    return true;
}

QString NotOneLineMessage(const QString &shownValue)
{
    return QStringLiteral("A line break or control character is not allowed : [") + shownValue + QLatin1Char(']');
}

// Here from and *next are byte positions counted from 1, while count is in UTF-8 characters. For
// the bytes of "é1A", from 1 and count 2 take three bytes and set *next to 4, ready to be passed
// as the next from.
QString LinkField(const QByteArray &text, qsizetype from, int count, qsizetype *next, QByteArray *bytes)
{
    const qsizetype start = std::max<qsizetype>(from, 1) - 1;
    qsizetype i = start;
    for (int k = 0; k < count && i < text.size(); ++k) {
        const auto lead = static_cast<unsigned char>(text.at(i));
        // The length of the character that starts here; a byte that starts none is one.
        qsizetype len = lead < 0xC2 || lead > 0xF4 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // A character cut off by the end of the text counts as a single byte, so the scan never
        // runs past the end.
        if (i + len > text.size()) len = 1;
        // A byte that does not continue the character makes its lead count alone; setting len to 1
        // also ends this loop.
        for (qsizetype j = 1; j < len; ++j)
            if ((static_cast<unsigned char>(text.at(i + j)) & 0xC0) != 0x80) len = 1;
        i += len;
    }
    const QByteArray field = text.mid(start, i - start);
    if (next) *next = i + 1;
    if (bytes) *bytes = field;
    return LinkText(field);
}
