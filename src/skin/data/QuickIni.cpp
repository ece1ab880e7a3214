/*
 * Turns the bytes of an INI text into a list of kept lines and two hash indexes, then answers
 * lookups from those. Loading decodes, splits and indexes in one pass; a lookup goes from section
 * name to header index to key line. The indexes hold positions in lines_, so the containers are
 * cleared and rebuilt together.
 */
#include "skin/data/QuickIni.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <optional>

namespace QuickIniUnit {

// Blanks and control characters, as a trim of the description's lines sees them.
bool IsTrimmed(QChar c) { return c.unicode() <= 0x20; }

QString TrimLine(QStringView line)
{
    qsizetype a = 0, b = line.size();
    while (a < b && IsTrimmed(line[a])) ++a;
    while (b > a && IsTrimmed(line[b - 1])) --b;
    return line.mid(a, b - a).toString();
}

bool IsHeader(const QString &line) { return line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')); }

// The key of a line: the trimmed text before its first "=", empty without one.
QString LineKey(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.left(eq).trimmed();
}

QString DecodeText(QByteArray text)
{
    if (text.size() > TQuickIni::MaxTextBytes) text.truncate(TQuickIni::MaxTextBytes);
    if (const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(text)) {
        if (*bom != QStringConverter::Utf8 || text.startsWith("\xEF\xBB\xBF")) {
            QStringDecoder decoder(*bom);
            return decoder.decode(text);
        }
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // further call. A text ending in the lone byte E9 thus fails here and is read as Latin-1,
    // where each byte is a character.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString asUtf8 = utf8.decode(text);
    if (!utf8.hasError()) return asUtf8;
    return QString::fromLatin1(text);
}

} // namespace QuickIniUnit

void TQuickIni::LoadFromText(const QByteArray &text)
{
    using namespace QuickIniUnit;
    lines_.clear();
    sections_.clear();
    headerIndex_.clear();
    keyIndex_.clear();
    QString all = DecodeText(text);
    // A mark left in front would keep a first line such as "[Colours]" from starting with its
    // bracket, and so from being a header.
    if (!all.isEmpty() && all.front() == QChar(0xFEFF)) all.remove(0, 1);
    const qsizetype zero = all.indexOf(QChar(0));
    if (zero >= 0) all.truncate(zero);
    qsizetype start = 0;
    const qsizetype end = all.size();
    // The last line needs no line break: the loop leaves at the end of the text, and a text that
    // ends in a break only yields one more empty line, which is dropped.
    while (start <= end) {
        qsizetype stop = start;
        while (stop < end && all[stop] != QLatin1Char('\r') && all[stop] != QLatin1Char('\n')) ++stop;
        const QString line = TrimLine(QStringView(all).mid(start, stop - start));
        if (!line.isEmpty() && !line.startsWith(QLatin1Char(';'))) {
            const int index = int(lines_.size());
            if (IsHeader(line)) {
                sections_.append({line, index});
                const QString header = line.toCaseFolded();
                if (!headerIndex_.contains(header)) headerIndex_.insert(header, index);
            } else if (!sections_.isEmpty()) {
                // Keys belong to the latest header by its index. A repeated section gets entries
                // of its own, which ReadString does not reach because SectionIndex gives the first
                // header. Lines before the first header are kept but not indexed.
                std::pair<int, QString> key(sections_.back().index, LineKey(line).toCaseFolded());
                if (!keyIndex_.contains(key)) keyIndex_.insert(std::move(key), index);
            }
            lines_.append(line);
        }
        if (stop >= end) break;
        // CR LF counts as one break, a lone CR or LF as well.
        start = stop + ((all[stop] == QLatin1Char('\r') && stop + 1 < end && all[stop + 1] == QLatin1Char('\n')) ? 2 : 1);
    }
}

void TQuickIni::LoadFromStream(QIODevice *stream)
{
    if (!stream) return;
    LoadFromText(stream->read(MaxTextBytes));
}

int TQuickIni::SectionIndex(const QString &name) const
{
    const QString header = QLatin1Char('[') + name + QLatin1Char(']');
    return headerIndex_.value(header.toCaseFolded(), -1);
}

QStringList TQuickIni::ReadSectionNames() const
{
    QStringList names;
    for (const TSectionHeader &s : sections_) names.append(s.line.mid(1, s.line.size() - 2).trimmed());
    return names;
}

QString TQuickIni::ReadString(const QString &section, const QString &key, const QString &def) const
{
    if (lines_.isEmpty()) return def;
    const int header = SectionIndex(section);
    if (header < 0) return def;
    const int at = keyIndex_.value(std::pair<int, QString>(header, key.toCaseFolded()), -1);
    if (at < 0) return def;
    const QString &line = lines_[at];
    const QString value = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    return value.isEmpty() ? def : value;
}

// Takes an optional sign, an optional "$", then digits up to the end of the text; value is written
// only on success.
bool ParseSkinInteger(const QString &text, qint32 &value)
{
    QStringView t(text);
    bool negative = false;
    if (!t.isEmpty() && (t.front() == QLatin1Char('-') || t.front() == QLatin1Char('+'))) {
        negative = t.front() == QLatin1Char('-');
        t = t.mid(1);
    }
    bool hex = false;
    if (t.startsWith(QLatin1Char('$'))) {
        hex = true;
        t = t.mid(1);
    }
    if (t.isEmpty()) return false;
    quint64 n = 0;
    // The negative limit is one higher, so "-2147483648" is accepted and "2147483648" is not.
    // Checking after each digit also keeps n far below the 64-bit range.
    const quint64 limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (QChar c : t) {
        int digit;
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9') digit = u - '0';
        else if (hex && u >= 'a' && u <= 'f') digit = u - 'a' + 10;
        else if (hex && u >= 'A' && u <= 'F') digit = u - 'A' + 10;
        else return false;
        n = n * (hex ? 16 : 10) + quint64(digit);
        if (n > limit) return false;
    }
    // Hexadecimal texts name the 32 bits directly, so "$FFFFFFFF" is -1.
    const qint64 v = hex ? qint64(qint32(quint32(n))) : qint64(n);
    value = qint32(negative ? -v : v);
    return true;
}

qint32 TQuickIni::ReadInteger(const QString &section, const QString &key, qint32 def) const
{
    // The empty default makes an absent key fail in the parser, which then gives def.
    QString text = ReadString(section, key, QString());
    if (text.size() > 2 && (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))))
        text = QLatin1Char('$') + text.mid(2);
    qint32 value = 0;
    return ParseSkinInteger(text, value) ? value : def;
}
