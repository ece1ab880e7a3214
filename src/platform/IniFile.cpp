#include "platform/IniFile.h"

#include "platform/CodePage.h"
#include "platform/Compat.h"
#include "platform/DurableFile.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

const QByteArray kEol("\r\n");

bool isBlank(char c) { return c == ' ' || c == '\t'; }

QString trimBlanks(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == QLatin1Char(' ') || s[b] == QLatin1Char('\t'))) ++b;
    while (e > b && (s[e - 1] == QLatin1Char(' ') || s[e - 1] == QLatin1Char('\t'))) --e;
    return s.mid(b, e - b);
}

QString unquote(const QString &v)
{
    if (v.size() >= 2) {
        const QChar q = v.front();
        if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && v.back() == q) return v.mid(1, v.size() - 2);
    }
    return v;
}

bool hasLineBreak(const QString &s)
{
    for (QChar c : s)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0) return true;
    return false;
}

} // namespace

IniFile::IniFile(const QString &fileName) : fileName_(fileName) {}

bool IniFile::isBlankLine(const QByteArray &b, const Line &l)
{
    for (qsizetype i = l.begin; i < l.end; ++i)
        if (!isBlank(b[i])) return false;
    return true;
}

bool IniFile::nameIs(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

IniFile::Parsed IniFile::parse(QByteArray bytes)
{
    Parsed p;
    p.bytes = std::move(bytes);
    const QByteArray &b = p.bytes;
    const qsizetype n = b.size();
    qsizetype pos = 0;
    // An editor may have saved the file with a UTF-8 mark; it is not part of the first name.
    if (b.startsWith("\xEF\xBB\xBF")) pos = 3;
    // A file an older station wrote holds code-page bytes; what is written into it keeps
    // that form where the text has one.
    p.legacy = !IsValidUtf8(b);
    int section = -1;
    while (pos < n) {
        Line line;
        line.begin = pos;
        qsizetype e = pos;
        while (e < n && b[e] != '\n' && b[e] != '\r') ++e;
        if (e < n && b[e] == '\r' && e + 1 < n && b[e + 1] == '\n') line.next = e + 2;
        else line.next = e < n ? e + 1 : n;
        // A NUL byte cuts the line: whatever follows it on a damaged line is junk.
        const qsizetype nul = b.indexOf('\0', pos);
        line.end = (nul >= 0 && nul < e) ? nul : e;

        qsizetype s = line.begin;
        while (s < line.end && isBlank(b[s])) ++s;
        if (s < line.end) {
            const QString text = DecodeSettingText(QByteArray::fromRawData(b.constData() + s, line.end - s));
            if (text.front() == QLatin1Char('[')) {
                const qsizetype close = text.indexOf(QLatin1Char(']'));
                if (close > 0) {
                    line.kind = Line::Section;
                    line.name = trimBlanks(text.mid(1, close - 1));
                    section = static_cast<int>(p.lines.size());
                }
            } else if (text.front() != QLatin1Char(';') && section >= 0) {
                const qsizetype eq = text.indexOf(QLatin1Char('='));
                if (eq > 0) {
                    const QString name = trimBlanks(text.left(eq));
                    if (!name.isEmpty()) {
                        line.kind = Line::Key;
                        line.name = name;
                        line.value = unquote(trimBlanks(text.mid(eq + 1)));
                        line.section = section;
                    }
                }
            }
        }
        p.lines.append(line);
        pos = line.next;
    }
    return p;
}

IniFile::Stamp IniFile::stampNow() const
{
    // Every write replaces the file by a new one, so the file's identity changes even when
    // its size and time stamp do not.
    Stamp st;
    struct stat sb {};
    if (::stat(QFile::encodeName(fileName_).constData(), &sb) == 0) {
        st.exists = true;
        st.size = sb.st_size;
        st.inode = sb.st_ino;
        st.device = sb.st_dev;
        st.modifiedNs = qint64(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec;
    }
    return st;
}

const IniFile::Parsed &IniFile::current() const
{
    const Stamp st = stampNow();
    if (cacheValid_ && st == cacheStamp_) return cache_;
    QByteArray bytes;
    if (st.exists) {
        QFile f(fileName_);
        // An unreadable file reads like a missing one: every key gives its default.
        if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
    }
    cache_ = parse(std::move(bytes));
    cacheStamp_ = st;
    cacheValid_ = true;
    return cache_;
}

const IniFile::Line *IniFile::findKey(const Parsed &p, const QString &section, const QString &key) const
{
    const QString wantKey = trimBlanks(key);
    const QString wantSection = trimBlanks(section);
    // Sections of the same name count as one, in file order.
    for (const Line &l : p.lines)
        if (l.kind == Line::Key && nameIs(l.name, wantKey) && nameIs(p.lines[l.section].name, wantSection)) return &l;
    return nullptr;
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const Line *l = findKey(current(), section, key);
    return l ? l->value : def;
}

int IniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    const Line *l = findKey(current(), section, key);
    return l ? StrToIntDef(l->value, def) : def;
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

QStringList IniFile::ReadSection(const QString &section) const
{
    const Parsed &p = current();
    const QString want = trimBlanks(section);
    QStringList keys;
    for (const Line &l : p.lines) {
        if (l.kind != Line::Key || !nameIs(p.lines[l.section].name, want)) continue;
        if (!keys.contains(l.name, Qt::CaseInsensitive)) keys.append(l.name);
    }
    return keys;
}

QStringList IniFile::ReadSections() const
{
    QStringList names;
    for (const Line &l : current().lines)
        if (l.kind == Line::Section && !names.contains(l.name, Qt::CaseInsensitive)) names.append(l.name);
    return names;
}

bool IniFile::SectionExists(const QString &section) const
{
    const QString want = trimBlanks(section);
    for (const Line &l : current().lines)
        if (l.kind == Line::Section && nameIs(l.name, want)) return true;
    return false;
}

bool IniFile::ValueExists(const QString &section, const QString &key) const
{
    return findKey(current(), section, key) != nullptr;
}

bool IniFile::fail(const QString &why)
{
    error_ = QStringLiteral("Unable to write to ") + fileName_ + QStringLiteral(": ") + why;
    return false;
}

bool IniFile::loadForWrite(Parsed &out)
{
    error_.clear();
    // Always the file as it is now, not the cached copy: another writer may have added keys.
    QByteArray bytes;
    QFile f(fileName_);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly)) return fail(f.errorString());
        bytes = f.readAll();
        if (f.error() != QFileDevice::NoError) return fail(f.errorString());
    }
    out = parse(std::move(bytes));
    return true;
}

bool IniFile::store(const QByteArray &bytes)
{
    const QFileInfo fi(fileName_);
    // Renaming over a write-protected file would succeed here; the file's protection is
    // meant to keep it as it is, also for a privileged user (who may write any file).
    const bool noWriteBit = !(fi.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
    if (fi.exists() && (!fi.isWritable() || noWriteBit)) return fail(QStringLiteral("the file is write-protected"));
    // The new content is written, flushed and synced beside the file before it takes the
    // file's place: a full disk leaves the old file whole.
    QString why;
    if (!ReplaceDurably(fileName_, bytes, &why)) return fail(why);
    cacheValid_ = false;
    return true;
}

bool IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    error_.clear();
    const QString sec = trimBlanks(section);
    const QString k = trimBlanks(key);
    if (sec.isEmpty() || hasLineBreak(sec) || sec.contains(QLatin1Char(']')))
        return fail(QStringLiteral("invalid section name \"") + section + QStringLiteral("\""));
    if (k.isEmpty() || hasLineBreak(k) || k.contains(QLatin1Char('=')) || k.front() == QLatin1Char('[') ||
        k.front() == QLatin1Char(';'))
        return fail(QStringLiteral("invalid key name \"") + key + QStringLiteral("\""));
    if (hasLineBreak(value)) return fail(QStringLiteral("the value of ") + k + QStringLiteral(" holds a line break"));

    Parsed p;
    if (!loadForWrite(p)) return false;
    QByteArray b = p.bytes;
    // A value that reads back differently once trimmed or unquoted keeps its form by quoting.
    QString stored = value;
    if (trimBlanks(value) != value || unquote(value) != value) stored = QLatin1Char('"') + value + QLatin1Char('"');

    if (const Line *l = findKey(p, sec, k)) {
        // Keep the key as it is spelled in the file; only the value changes.
        const QByteArray line = EncodeLikeFile(l->name, p.legacy) + '=' + EncodeLikeFile(stored, p.legacy);
        b.replace(l->begin, l->end - l->begin, line);
        return store(b);
    }

    const QByteArray newLine = EncodeLikeFile(k, p.legacy) + '=' + EncodeLikeFile(stored, p.legacy) + kEol;
    // The new key goes after the last non-blank line of the first section of that name.
    int sectionLine = -1;
    for (int i = 0; i < p.lines.size(); ++i)
        if (p.lines[i].kind == Line::Section && nameIs(p.lines[i].name, sec)) { sectionLine = i; break; }
    if (sectionLine >= 0) {
        int last = sectionLine;
        for (int i = sectionLine + 1; i < p.lines.size() && p.lines[i].kind != Line::Section; ++i)
            if (!isBlankLine(b, p.lines[i])) last = i;
        const Line &after = p.lines[last];
        QByteArray insert = newLine;
        // The last line of a truncated file has no line end of its own.
        if (after.next == after.end) insert.prepend(kEol);
        b.insert(after.next, insert);
        return store(b);
    }

    // A new section goes at the end, after a blank line.
    if (!p.lines.isEmpty()) {
        const Line &lastLine = p.lines.back();
        if (lastLine.next == lastLine.end) b += kEol;
        if (!isBlankLine(b, lastLine)) b += kEol;
    }
    b += '[' + EncodeLikeFile(sec, p.legacy) + ']' + kEol + newLine;
    return store(b);
}

bool IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    return WriteString(section, key, QString::number(value));
}

bool IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::EraseSection(const QString &section)
{
    Parsed p;
    if (!loadForWrite(p)) return false;
    const QString want = trimBlanks(section);
    QByteArray b;
    b.reserve(p.bytes.size());
    bool dropping = false;
    bool changed = false;
    qsizetype copied = 0;
    for (const Line &l : p.lines) {
        if (l.kind == Line::Section) dropping = nameIs(l.name, want);
        if (dropping) {
            b += p.bytes.mid(copied, l.begin - copied);
            copied = l.next;
            changed = true;
        }
    }
    if (!changed) return true;
    b += p.bytes.mid(copied);
    return store(b);
}

bool IniFile::DeleteKey(const QString &section, const QString &key)
{
    Parsed p;
    if (!loadForWrite(p)) return false;
    const QString wantSection = trimBlanks(section);
    const QString wantKey = trimBlanks(key);
    QByteArray b;
    b.reserve(p.bytes.size());
    qsizetype copied = 0;
    bool changed = false;
    for (const Line &l : p.lines) {
        if (l.kind == Line::Key && nameIs(l.name, wantKey) && nameIs(p.lines[l.section].name, wantSection)) {
            b += p.bytes.mid(copied, l.begin - copied);
            copied = l.next;
            changed = true;
        }
    }
    if (!changed) return true;
    b += p.bytes.mid(copied);
    return store(b);
}
