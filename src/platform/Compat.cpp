/*
 * Formats values, dates and times from pattern strings, and supplies string helpers that count
 * positions from 1. FormatList and FormatDateTime each scan their pattern once from left to right,
 * appending to the result as they go. DateText and ClockText skip patterns and write digits into a
 * string of known length, while ReadStoredDate reads both date forms back through DigitsAt. No
 * state is kept between calls.
 */
#include "platform/Compat.h"

#include <cmath>

namespace {

// Accepts integer types and Bool only. Text and floating-point values return false with out
// untouched, so each caller chooses its own fallback.
bool toInt64(const QVariant &v, qint64 &out)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::Long: case QMetaType::LongLong: case QMetaType::Short:
    case QMetaType::Char: case QMetaType::SChar:
        out = v.toLongLong();
        return true;
    case QMetaType::UInt: case QMetaType::ULong: case QMetaType::ULongLong: case QMetaType::UShort:
    case QMetaType::UChar:
        out = static_cast<qint64>(v.toULongLong());
        return true;
    case QMetaType::Bool:
        out = v.toBool() ? 1 : 0;
        return true;
    default:
        return false;
    }
}

// Width is a minimum: a longer body is not cut, and -1, meaning no width was given, returns it
// unchanged. "42" at width 5 gets three blanks in front, or behind when left is set.
QString applyWidth(const QString &body, int width, bool left)
{
    if (width <= body.size())
        return body;
    const QString pad(width - body.size(), QLatin1Char(' '));
    return left ? body + pad : pad + body;
}

// Byte arrays are read as Latin-1, so each byte becomes exactly one character.
QString argText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::QByteArray: return QString::fromLatin1(v.toByteArray());
    case QMetaType::QChar: return QString(v.toChar());
    case QMetaType::Char: return QString(QLatin1Char(v.value<char>()));
    default: return v.toString();
    }
}

} // namespace

// A directive is read in the order index, minus sign, width, precision, type letter. "%-5s|%.3d"
// with "ab" and 7 gives "ab   |007". The argument position argi moves on with each value used,
// including those taken by '*'.
QString FormatList(const QString &fmt, const QList<QVariant> &args)
{
    QString out;
    out.reserve(fmt.size() + 16);
    qsizetype argi = 0;
    const qsizetype n = fmt.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = fmt[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (i + 1 < n && fmt[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        // Optional explicit index "n:".
        qsizetype k = j;
        while (k < n && fmt[k].isDigit()) ++k;
        // Digits are an index only if a colon follows; otherwise j stays put and they are read
        // again as the width. The index counts from 0 and later directives go on from it: "%1:s
        // %s" uses args[1], then args[2].
        if (k < n && k > j && fmt[k] == QLatin1Char(':')) {
            argi = fmt.mid(j, k - j).toInt();
            j = k + 1;
        }
        bool left = false;
        if (j < n && fmt[j] == QLatin1Char('-')) { left = true; ++j; }
        int width = -1;
        if (j < n && fmt[j] == QLatin1Char('*')) {
            qint64 w = 0;
            // The width argument comes before the value it applies to. One that is not an integer
            // gives no width but is still used up.
            if (argi < args.size() && toInt64(args[argi], w)) width = static_cast<int>(w);
            ++argi; ++j;
        } else {
            qsizetype s = j;
            while (j < n && fmt[j].isDigit()) ++j;
            if (j > s) width = fmt.mid(s, j - s).toInt();
        }
        int prec = -1;
        if (j < n && fmt[j] == QLatin1Char('.')) {
            ++j;
            if (j < n && fmt[j] == QLatin1Char('*')) {
                qint64 p = 0;
                if (argi < args.size() && toInt64(args[argi], p)) prec = static_cast<int>(p);
                ++argi; ++j;
            } else {
                qsizetype s = j;
                while (j < n && fmt[j].isDigit()) ++j;
                // A point with no digits after it means precision 0, which differs from the -1 of
                // no precision at all.
                prec = j > s ? fmt.mid(s, j - s).toInt() : 0;
            }
        }
        if (j >= n) { // dangling directive: keep it as written
            out += fmt.mid(i);
            break;
        }
        const QChar type = fmt[j].toLower();
        const bool upperHex = fmt[j] == QLatin1Char('X');
        // Leaves i on the type letter, so the loop's own increment steps past the whole directive.
        i = j;
        // A directive without an argument writes nothing, not even its padding, and the rest of
        // the pattern is still processed.
        if (argi >= args.size()) { ++argi; continue; }
        const QVariant arg = args[argi];
        ++argi;
        QString body;
        qint64 iv = 0;
        switch (type.toLatin1()) {
        case 'd': case 'u': {
            // Arguments that are not integers are read through their text, so "12" works as 12;
            // text that is no whole number prints as 0.
            if (!toInt64(arg, iv)) { bool ok = false; iv = argText(arg).toLongLong(&ok); if (!ok) iv = 0; }
            // Negative values are shown as their low 32 bits: -1 becomes 4294967295.
            if (type == QLatin1Char('u') && iv < 0) iv = static_cast<qint64>(static_cast<quint32>(iv));
            QString digits = QString::number(iv < 0 ? -iv : iv);
            // For integers the precision is a minimum number of digits. The sign is added
            // afterwards and does not count: -7 with "%.3d" gives "-007".
            if (prec > digits.size()) digits = QString(prec - digits.size(), QLatin1Char('0')) + digits;
            body = iv < 0 ? QLatin1Char('-') + digits : digits;
            break;
        }
        case 'x': {
            if (!toInt64(arg, iv)) iv = 0;
            // Negative values are cut to 32 bits first, so -1 prints as FFFFFFFF and not as
            // sixteen digits.
            QString digits = QString::number(static_cast<quint64>(iv < 0 ? static_cast<quint32>(iv) : iv), 16);
            if (upperHex) digits = digits.toUpper();
            else digits = digits.toUpper(); // the runtime writes hex digits in capitals either way
            if (prec > digits.size()) digits = QString(prec - digits.size(), QLatin1Char('0')) + digits;
            body = digits;
            break;
        }
        case 'f': case 'n': case 'm': case 'e': case 'g': {
            double d = arg.toDouble();
            // Two decimals are the default for 'f', 'n' and 'm'; 'e' and 'g' test prec themselves
            // and fall back to 15.
            const int p = prec < 0 ? 2 : prec;
            if (type == QLatin1Char('f') || type == QLatin1Char('m'))
                body = QString::number(d, 'f', p);
            else if (type == QLatin1Char('n')) {
                body = QString::number(std::fabs(d), 'f', p);
                qsizetype dot = body.indexOf(QLatin1Char('.'));
                // Without decimals there is no point, and grouping starts from the end of the
                // text. Commas go in from right to left so that the positions still to come stay
                // valid: 1234567.50 becomes 1234,567.50, then 1,234,567.50.
                if (dot < 0) dot = body.size();
                for (qsizetype g = dot - 3; g > 0; g -= 3) body.insert(g, QLatin1Char(','));
                // The sign is added after grouping; were it there before, -123 would come out as
                // "-,123".
                if (d < 0) body.prepend(QLatin1Char('-'));
            } else if (type == QLatin1Char('e'))
                body = QString::number(d, 'E', prec < 0 ? 15 : prec);
            else
                body = QString::number(d, 'g', prec < 0 ? 15 : prec);
            break;
        }
        case 's': case 'c': {
            body = argText(arg);
            // For 's' the precision is a maximum length: "%.3s" of "abcdef" gives "abc". 'c'
            // ignores it.
            if (type == QLatin1Char('s') && prec >= 0 && body.size() > prec) body.truncate(prec);
            break;
        }
        case 'p': {
            if (!toInt64(arg, iv)) iv = 0;
            body = QString::number(static_cast<quint64>(iv), 16).toUpper().rightJustified(8, QLatin1Char('0'));
            break;
        }
        default:
            // An unknown type letter is written back after a percent sign, without its index or
            // precision. Its argument has been used up by then.
            body = QLatin1Char('%') + fmt.mid(i, 1);
            break;
        }
        out += applyWidth(body, width, left);
    }
    return out;
}

// Returns -1 unless all n characters lie inside the text and are ASCII digits; signs, blanks and
// digits of other scripts are refused. Since a parsed value cannot be negative, -1 is unambiguous.
// Keep n at 9 or less so that the value fits an int.
int DigitsAt(QStringView text, qsizetype at, int n)
{
    if (at < 0 || at + n > text.size()) return -1;
    int v = 0;
    for (qsizetype i = at; i < at + n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9') return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

namespace {
// Fills the n places from the right, with leading zeros, then moves out past them so that calls
// can follow one another. The value must not be negative or have more than n digits, as higher
// digits would be lost.
void putDigits(QChar *&out, int value, int n)
{
    for (int i = n - 1; i >= 0; --i, value /= 10) out[i] = QLatin1Char(char('0' + value % 10));
    out += n;
}
// A field of firstWidth digits and two of two, with the separator between them when given.
QString threeFields(int first, int firstWidth, int second, int third, char separator)
{
    // The string starts uninitialized, so the writes below must fill it exactly: a four-digit
    // first field needs 8 characters, or 10 with separators.
    QString s(firstWidth + 4 + (separator ? 2 : 0), Qt::Uninitialized);
    QChar *out = s.data();
    putDigits(out, first, firstWidth);
    if (separator) *out++ = QLatin1Char(separator);
    putDigits(out, second, 2);
    if (separator) *out++ = QLatin1Char(separator);
    putDigits(out, third, 2);
    return s;
}
} // namespace

QString DateText(const QDate &d, bool dashes)
{
    if (!d.isValid()) return {};
    // putDigits has four places for the year and cannot write a sign, so other years go through
    // Qt's formatter.
    if (d.year() < 0 || d.year() > 9999) return d.toString(dashes ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyyMMdd"));
    return threeFields(d.year(), 4, d.month(), d.day(), dashes ? '-' : 0);
}

QString ClockText(const QTime &t, bool colons)
{
    if (!t.isValid()) return {};
    return threeFields(t.hour(), 2, t.minute(), t.second(), colons ? ':' : 0);
}

QDate ReadStoredDate(QStringView text)
{
    // Both "2024-03-05 10:00" and "20240305" give 5 March 2024, since whatever follows the day is
    // ignored. The length test comes first and keeps the reads at 4 and 7 inside the text. A date
    // that does not exist, such as 20240231, comes back as an invalid QDate.
    const QStringView t = text.trimmed();
    const bool dashed = t.size() >= 10 && t.at(4) == QLatin1Char('-');
    if (dashed && t.at(7) != QLatin1Char('-')) return {};
    const int y = DigitsAt(t, 0, 4), m = DigitsAt(t, dashed ? 5 : 4, 2), d = DigitsAt(t, dashed ? 8 : 6, 2);
    return y < 0 || m < 0 || d < 0 ? QDate() : QDate(y, m, d);
}

// Token letters count in either case, and the length of their run picks the form. At 14:05, "hh:mm
// am/pm" gives "02:05 pm".
QString FormatDateTime(const QString &fmt, const QDateTime &dt)
{
    static const char *shortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *longDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char *shortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char *longMonths[] = {"January", "February", "March", "April", "May", "June", "July", "August",
                                       "September", "October", "November", "December"};
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString out;
    const qsizetype n = fmt.size();
    // Decides what 'm' means: minutes if the last token was an hour, else the month. Separators
    // and quoted text leave it set, which is why the "mm" in "hh:mm" is minutes.
    bool afterHour = false;
    // Whether an AM/PM token appears: hours then run 1..12.
    const QString upper = fmt.toUpper();
    // The whole pattern is searched beforehand because the marker usually stands after the hour it
    // affects.
    const bool twelve = upper.contains(QLatin1String("AM/PM")) || upper.contains(QLatin1String("A/P"));
    auto run = [&](qsizetype i, QChar ch) {
        qsizetype k = i;
        while (k < n && fmt[k].toLower() == ch) ++k;
        return k - i;
    };
    auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    for (qsizetype i = 0; i < n;) {
        const QChar c = fmt[i];
        const QChar lc = c.toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // The quotes themselves are not written. A quote that is not closed takes the rest of
            // the pattern as literal text.
            qsizetype e = fmt.indexOf(c, i + 1);
            if (e < 0) e = n;
            out += fmt.mid(i + 1, e - i - 1);
            i = e + 1;
            continue;
        }
        // An 'a' that starts neither marker falls through to the default case and is copied as it
        // is.
        if (lc == QLatin1Char('a')) {
            if (fmt.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
                const bool pm = t.hour() >= 12;
                QString s = pm ? QStringLiteral("pm") : QStringLiteral("am");
                if (fmt[i].isUpper()) s = s.toUpper();
                out += s;
                i += 5;
                continue;
            }
            if (fmt.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
                QString s = t.hour() >= 12 ? QStringLiteral("p") : QStringLiteral("a");
                if (fmt[i].isUpper()) s = s.toUpper();
                out += s;
                i += 3;
                continue;
            }
        }
        const qsizetype len = (lc == QLatin1Char('y') || lc == QLatin1Char('m') || lc == QLatin1Char('d') ||
                               lc == QLatin1Char('h') || lc == QLatin1Char('n') || lc == QLatin1Char('s') ||
                               lc == QLatin1Char('z')) ? run(i, lc) : 0;
        switch (lc.toLatin1()) {
        case 'y':
            out += len <= 2 ? two(d.year() % 100) : QString::number(d.year()).rightJustified(4, QLatin1Char('0'));
            afterHour = false;
            break;
        case 'm':
            // One or two letters after an hour are minutes; three or more are a month name even
            // there.
            if (afterHour && len <= 2) {
                out += len == 1 ? QString::number(t.minute()) : two(t.minute());
            } else if (len == 1) out += QString::number(d.month());
            else if (len == 2) out += two(d.month());
            else if (len == 3) out += QLatin1String(shortMonths[(d.month() + 11) % 12]);
            else out += QLatin1String(longMonths[(d.month() + 11) % 12]);
            afterHour = false;
            break;
        case 'd':
            // Qt numbers Monday 1 to Sunday 7, so the remainder by 7 puts Sunday at 0, where the
            // name tables start. Runs of five or more call this function again with patterns of at
            // most four d's, so the recursion ends after one level.
            if (len == 1) out += QString::number(d.day());
            else if (len == 2) out += two(d.day());
            else if (len == 3) out += QLatin1String(shortDays[d.dayOfWeek() % 7]);
            else if (len == 4) out += QLatin1String(longDays[d.dayOfWeek() % 7]);
            else if (len == 5) out += FormatDateTime(QStringLiteral("dd/mm/yyyy"), dt);
            else out += FormatDateTime(QStringLiteral("dddd, mmmm d, yyyy"), dt);
            afterHour = false;
            break;
        case 'h': {
            int h = t.hour();
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            if (twelve) { h %= 12; if (h == 0) h = 12; }
            out += len == 1 ? QString::number(h) : two(h);
            afterHour = true;
            break;
        }
        case 'n':
            out += len == 1 ? QString::number(t.minute()) : two(t.minute());
            afterHour = false;
            break;
        case 's':
            out += len == 1 ? QString::number(t.second()) : two(t.second());
            afterHour = false;
            break;
        case 'z':
            // Three or more letters pad with zeros, so 7 ms is "007"; shorter runs write "7".
            out += len >= 3 ? QString::number(t.msec()).rightJustified(3, QLatin1Char('0')) : QString::number(t.msec());
            afterHour = false;
            break;
        default:
            out += c;
            // Steps over one character here, because len is 0 for anything that is not a token and
            // the shared step below would not advance.
            i += 1;
            continue;
        }
        i += len;
    }
    return out;
}

// Positions start at 1. An index below 1 is moved to 1 without shortening count, so Copy("abcdef",
// 0, 2) gives "ab". A count that runs past the end takes what is left.
QString Copy(const QString &s, qsizetype index, qsizetype count)
{
    if (index < 1) index = 1;
    if (count <= 0 || index > s.size()) return QString();
    return s.mid(index - 1, count);
}

QByteArray Copy(const QByteArray &s, qsizetype index, qsizetype count)
{
    if (index < 1) index = 1;
    if (count <= 0 || index > s.size()) return QByteArray();
    return s.mid(index - 1, count);
}

// Adding 1 turns indexOf's -1 into 0 for "not found" and makes the first position 1. An empty sub
// is tested apart, since indexOf would find it at the start.
qsizetype Pos(const QString &sub, const QString &s) { return sub.isEmpty() ? 0 : s.indexOf(sub) + 1; }
qsizetype Pos(const QByteArray &sub, const QByteArray &s) { return sub.isEmpty() ? 0 : s.indexOf(sub) + 1; }

// A negative n is caught here because QString::left would return the whole string for it.
QString ShortString(const QString &s, qsizetype n) { return n < 0 ? QString() : s.left(n); }

// Reads an optional sign, then decimal digits or hex marked by "$" or "0x": "-$10" gives -16. On
// failure out is left untouched.
bool TryStrToInt(const QString &text, int &out)
{
    const QString &s = text;
    qsizetype i = 0;
    // Leading blanks are skipped; trailing ones make the text invalid.
    while (i < s.size() && s[i] == QLatin1Char(' ')) ++i;
    if (i >= s.size() || s.back().isSpace()) return false;
    bool neg = false;
    if (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')) { neg = s[i] == QLatin1Char('-'); ++i; }
    int base = 10;
    if (i < s.size() && s[i] == QLatin1Char('$')) { base = 16; ++i; }
    else if (i + 1 < s.size() && s[i] == QLatin1Char('0') && (s[i + 1] == QLatin1Char('x') || s[i + 1] == QLatin1Char('X'))) { base = 16; i += 2; }
    // Stops a second sign or a blank after the prefix, which toLongLong would otherwise accept, as
    // in "+-5".
    if (i >= s.size() || !s[i].isLetterOrNumber()) return false;
    bool ok = false;
    const qlonglong v = s.mid(i).toLongLong(&ok, base);
    if (!ok) return false;
    // Hex texts may spell a full 32-bit pattern; decimal ones must fit.
    if (base == 16) {
        // "$FFFFFFFF" is accepted and becomes -1, while "$100000000" is refused.
        if (v > 0xFFFFFFFFLL) return false;
        out = static_cast<int>(static_cast<quint32>(v));
        if (neg) out = -out;
        return true;
    }
    // The sign is applied in 64 bits before the range test, so -2147483648 is accepted although
    // its positive form would not fit.
    const qlonglong sv = neg ? -v : v;
    if (sv < INT_MIN || sv > INT_MAX) return false;
    out = static_cast<int>(sv);
    return true;
}

int StrToIntDef(const QString &s, int def)
{
    int v = 0;
    return TryStrToInt(s, v) ? v : def;
}

QString IntToStr(qint64 v) { return QString::number(v); }

// The last argument makes leftJustified cut longer text, which PadLeft does not do: at n = 3,
// "abcdef" becomes "abc" here and stays whole there.
QString PadRight(const QString &s, qsizetype n) { return s.leftJustified(n, QLatin1Char(' '), true); }
QString PadLeft(const QString &s, qsizetype n) { return s.rightJustified(n, QLatin1Char(' ')); }
QString UpperCase(const QString &s) { return s.toUpper(); }
// Unlike QString::trimmed, this keeps Unicode spaces above 32, such as the no-break space.
QString Trim(const QString &s)
{
    // Trims control characters and blanks (everything up to and including the blank).
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32) ++b;
    while (e > b && s[e - 1].unicode() <= 32) --e;
    return s.mid(b, e - b);
}
