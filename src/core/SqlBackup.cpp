#include "core/SqlBackup.h"

#include "platform/PrivateFile.h"

#include "core/DbTransaction.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Compat.h"
#include "platform/Database.h"
#include "platform/DurableFile.h"
#include "platform/Paths.h"
#include "platform/AsideRows.h"
#include "platform/LocalRows.h"
#include "platform/Query.h"
#include "platform/ServerCancel.h"
#include "platform/ServerCopy.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

const char *const kDatabaseHeader = "QVBACKUP";
const char *const kTransHeader = "QVTRAN";
// Events of one second, card, device and code differ only by their sequence number.
const QStringList kTransKey{QStringLiteral("Time"), QStringLiteral("Card_No"), QStringLiteral("Date"),
                            QStringLiteral("Device_Name"), QStringLiteral("Trans_Code"), QStringLiteral("SeqNo")};

const QHash<QString, QStringList> &keyTable()
{
    static const QHash<QString, QStringList> keys = [] {
        QHash<QString, QStringList> k;
        const QStringList tagName{QStringLiteral("Tag_name")};
        for (const char *t : {"ACCMAIN", "FACCMAIN", "FLRPLAN", "FLRZONE", "HSMAIN", "INPUT", "LOCATE", "MODMAIN", "OUTPUT",
                              "PRIORITY", "RDR_AREA", "RDREXT", "RDRMAIN", "TIMERS", "TZONES", "USER1", "USER2", "USER3", "USER4"})
            k.insert(QLatin1String(t), tagName);
        auto add = [&k](const char *t, std::initializer_list<const char *> fields) {
            QStringList l;
            for (const char *f : fields) l << QLatin1String(f);
            k.insert(QLatin1String(t), l);
        };
        add("ACCLVL", {"Acc_Tag", "Reader_Tag"});
        // Two audit rows of one second and action differ by their target or operator.
        add("AUDIT_TRAIL", {"ADate", "ATime", "ACode", "ADesc", "AUser"});
        add("CARDEXT", {"Staff_number"});
        add("CARDSEXT", {"Staff_number"});
        add("CARDMGMT", {"Card_number"});
        add("CARDPREF", {"User1"});
        add("CARDS", {"Staff_Number"});
        for (const char *t : {"COND_ACT", "COND_EPR", "COND_TRN", "CONDMAIN"}) add(t, {"cd_code"});
        add("COND_PCK", {"cd_device"});
        add("CPCOUNT", {"tag_name"});
        add("ZW_INI", {"I_User", "I_Group", "I_Entry"});
        add("FACCLVL", {"FAcc_Tag", "Reader_Tag"});
        add("FLRDET", {"Tag_Name", "Point_Tag"});
        add("HOLDATE", {"Date"});
        add("HSDEPT", {"holiday_tag", "department"});
        add("HSDET", {"tag_name", "h_date"});
        add("IMGFRAME", {"DeviceName", "I_Date", "I_Time", "I_Card_Number", "I_Trancode"});
        add("MOD_RDR", {"Modem_Tag", "Reader_Tag"});
        add("PROFILE", {"Company_name"});
        add("SYSOPR", {"UserID"});
        add("TEMPCARD", {"staff_number", "date_issue"});
        return k;
    }();
    return keys;
}

QString quoted(const QString &value) { return QLatin1Char('\'') + QString(value).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''); }

QString keyClause(const QStringList &fields, const TQuery &row)
{
    QStringList parts;
    // A missing key value is written NULL: it is not the same key as an empty text.
    for (const QString &f : fields) {
        const TField field = row.FieldByName(f);
        parts << f + QLatin1Char('=') + (field.IsNull() ? QStringLiteral("NULL") : quoted(field.AsString()));
    }
    return parts.join(QStringLiteral(" and "));
}

// A plain name: a letter or "_" first, then letters, digits and "_" (ASCII only).
bool isIdentifier(const QString &name)
{
    const auto letter = [](QChar c) { return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_'); };
    if (name.isEmpty() || !letter(name[0])) return false;
    for (const QChar c : name)
        if (!letter(c) && !(c >= QLatin1Char('0') && c <= QLatin1Char('9'))) return false;
    return true;
}

// A quoted text at pos (quotes doubled inside); pos moves past it.
bool readQuoted(const QString &text, qsizetype &pos, QString &value)
{
    if (pos >= text.size() || text[pos] != QLatin1Char('\'')) return false;
    // An empty, not a missing, text: '' stays '' when it is bound.
    value = QStringLiteral("");
    for (++pos; pos < text.size(); ++pos) {
        if (text[pos] != QLatin1Char('\'')) {
            value += text[pos];
            continue;
        }
        if (pos + 1 < text.size() && text[pos + 1] == QLatin1Char('\'')) {
            value += QLatin1Char('\'');
            ++pos;
            continue;
        }
        ++pos;
        return true;
    }
    return false;
}

// A column name as the engine reported it, quoted: local names may hold blanks, and server
// names like "time" and "date" are words of the language.
QString quotedName(const QString &name) { return QLatin1Char('"') + QString(name).remove(QLatin1Char('"')) + QLatin1Char('"'); }

void skipBlanks(const QString &text, qsizetype &pos)
{
    while (pos < text.size() && text[pos] == QLatin1Char(' ')) ++pos;
}

// Reads one line of a backup file as it is written; false at the end of the file. A line
// longer than a backup writes stops the restore.
bool readRawLine(QFile &f, QByteArray &line)
{
    if (f.atEnd()) return false;
    // Read a piece at a time: a buffer as large as the longest line, asked for every line,
    // would cost more than the line.
    line.clear();
    char piece[4096];
    for (;;) {
        const qint64 n = f.readLine(piece, qint64(sizeof piece));
        if (n < 0) throw std::runtime_error(f.errorString().toStdString());
        line.append(piece, qsizetype(n));
        if (line.size() > TSqlBackup::MaxLineBytes) throw std::runtime_error("a line of the backup file is too long");
        if (n == 0 || line.endsWith('\n') || f.atEnd()) return true;
    }
}

// Reads one line of a backup file, unscrambled; false at the end of the file.
bool readLine(QFile &f, QString &line)
{
    QByteArray raw;
    if (!readRawLine(f, raw)) return false;
    line = SQLBakUnscramble(raw);
    return true;
}

// The bytes of a scrambled line (what SQLBakUnscramble decodes as UTF-8).
void bakUnscrambleBytes(const QByteArray &line, QByteArray &bytes)
{
    static const auto nibbles = [] {
        std::array<qint8, 256> n{};
        n.fill(-1);
        for (int c = '0'; c <= '9'; ++c) n[size_t(c)] = qint8(c - '0');
        for (int c = 'A'; c <= 'F'; ++c) n[size_t(c)] = qint8(c - 'A' + 10);
        for (int c = 'a'; c <= 'f'; ++c) n[size_t(c)] = qint8(c - 'a' + 10);
        return n;
    }();
    qsizetype end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
    bytes.resize(end > 2 ? (end - 2) / 2 : 0);
    const auto *in = reinterpret_cast<const uchar *>(line.constData());
    char *out = bytes.data();
    for (qsizetype i = 2; i + 1 < end; i += 2) {
        const int hi = nibbles[in[i]], lo = nibbles[in[i + 1]];
        *out++ = char(255 - (hi < 0 || lo < 0 ? 0 : hi * 16 + lo));
    }
}

// One value of a line read in bytes: where its text lies in the line's value text, or none.
struct TBakField {
    qsizetype At = 0, Size = 0;
    bool Missing = false;
};

bool bakWord(const QByteArray &text, qsizetype pos, const char *word)
{
    const qsizetype n = qsizetype(std::strlen(word));
    if (pos + n > text.size()) return false;
    for (qsizetype i = 0; i < n; ++i)
        if (std::tolower(uchar(text[pos + i])) != word[i]) return false;
    return true;
}

void bakSkipBlanks(const QByteArray &text, qsizetype &pos)
{
    while (pos < text.size() && text[pos] == ' ') ++pos;
}

// A quoted text at pos, its quotes undoubled, appended to out; pos moves past it.
bool bakReadQuoted(const QByteArray &text, qsizetype &pos, QByteArray &out, TBakField &field)
{
    if (pos >= text.size() || text[pos] != '\'') return false;
    field = TBakField{out.size(), 0, false};
    for (++pos; pos < text.size();) {
        const qsizetype quote = text.indexOf('\'', pos);
        if (quote < 0) return false;
        out.append(text.constData() + pos, quote - pos);
        if (quote + 1 < text.size() && text[quote + 1] == '\'') {
            out += '\'';
            pos = quote + 2;
            continue;
        }
        pos = quote + 1;
        field.Size = out.size() - field.At;
        return true;
    }
    return false;
}

// NULL (a missing value) or a quoted text at pos.
bool bakReadValue(const QByteArray &text, qsizetype &pos, QByteArray &out, TBakField &field)
{
    if (!bakWord(text, pos, "null")) return bakReadQuoted(text, pos, out, field);
    field = TBakField{out.size(), 0, true};
    pos += 4;
    return true;
}

// ParseValueList over the bytes of a line.
bool bakParseValues(const QByteArray &text, QByteArray &out, QList<TBakField> &fields)
{
    out.clear();
    fields.clear();
    qsizetype pos = 0;
    while (true) {
        bakSkipBlanks(text, pos);
        TBakField f;
        if (!bakReadValue(text, pos, out, f)) return false;
        fields << f;
        bakSkipBlanks(text, pos);
        if (pos >= text.size()) return true;
        if (text[pos] != ',') return false;
        ++pos;
    }
}

bool bakIsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// ParseKeyClause over the bytes of a line: the field names and values in order.
bool bakParseKey(const QByteArray &text, QByteArray &out, QList<QByteArray> &names, QList<TBakField> &values)
{
    out.clear();
    names.clear();
    values.clear();
    qsizetype pos = 0;
    bakSkipBlanks(text, pos);
    while (pos < text.size()) {
        const qsizetype eq = text.indexOf('=', pos);
        if (eq < 0) return false;
        qsizetype from = pos, to = eq;
        while (from < to && bakIsSpace(text[from])) ++from;
        while (to > from && bakIsSpace(text[to - 1])) --to;
        const QByteArray name = text.mid(from, to - from);
        if (!isIdentifier(QString::fromLatin1(name))) return false;
        pos = eq + 1;
        TBakField f;
        if (!bakReadValue(text, pos, out, f)) return false;
        names << name;
        values << f;
        bakSkipBlanks(text, pos);
        if (pos >= text.size()) break;
        if (!bakWord(text, pos, "and ")) return false;
        pos += 4;
        bakSkipBlanks(text, pos);
    }
    return !names.isEmpty();
}

// The first column of the name, in any letter case; -1 when none has it.
qsizetype columnIndex(const QStringList &cols, const QString &name)
{
    for (qsizetype i = 0; i < cols.size(); ++i)
        if (cols[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void tally(TRestoreResult &r, int outcome)
{
    if (outcome > 0) ++r.Inserted;
    else if (outcome == 0) ++r.Skipped;
    else ++r.Failed;
}

} // namespace

namespace {
// Each byte's scrambled form: its complement as two upper-case hex digits.
using TBakPairs = std::array<std::array<char, 2>, 256>;
const TBakPairs &bakPairs()
{
    static const TBakPairs pairs = [] {
        static const char digits[] = "0123456789ABCDEF";
        TBakPairs p{};
        for (int b = 0; b < 256; ++b) p[size_t(b)] = {digits[(255 - b) >> 4], digits[(255 - b) & 15]};
        return p;
    }();
    return pairs;
}
// The scrambled form of one byte written at o; answers the end.
char *bakScrambledByte(char *o, char c, const TBakPairs &pairs)
{
    std::memcpy(o, pairs[uchar(c)].data(), 2);
    return o + 2;
}
// A line's leading pair, drawn from `leads`, written at o; answers the end.
char *bakScrambledLead(char *o, QRandomGenerator &leads, const TBakPairs &pairs)
{
    // The leading number from 5 to 204 as it is (the pair of its complement's complement).
    return bakScrambledByte(o, char(255 - (5 + int(leads.bounded(200)))), pairs);
}
// The scrambled form of a line's bytes, with its line end, written at o (room for 2 x size + 4
// bytes); the leading pair drawn from `leads`. Answers the end of what it wrote.
char *bakScramblePut(char *o, const char *bytes, qsizetype size, QRandomGenerator &leads)
{
    const TBakPairs &pairs = bakPairs();
    o = bakScrambledLead(o, leads, pairs);
    for (qsizetype i = 0; i < size; ++i) o = bakScrambledByte(o, bytes[i], pairs);
    *o++ = '\r';
    *o++ = '\n';
    return o;
}
// The same appended to out.
void bakScrambleInto(QByteArray &out, const char *bytes, qsizetype size, QRandomGenerator &leads)
{
    const qsizetype at = out.size();
    out.resize(at + 2 + 2 * size + 2);
    bakScramblePut(out.data() + at, bytes, size, leads);
}
void bakScrambleInto(QByteArray &out, const char *bytes, qsizetype size) { bakScrambleInto(out, bytes, size, *QRandomGenerator::global()); }

} // namespace

QByteArray SQLBakScramble(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    bakScrambleInto(out, bytes.constData(), bytes.size());
    out.chop(2);
    return out;
}

QString SQLBakUnscramble(const QByteArray &line)
{
    qsizetype end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
    // A pair that is not two hex digits stands for the byte 255, as a zero value would.
    const auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    QByteArray bytes;
    bytes.reserve(end / 2);
    for (qsizetype i = 2; i + 1 < end; i += 2) {
        const int hi = nibble(line[i]), lo = nibble(line[i + 1]);
        bytes += char(255 - (hi < 0 || lo < 0 ? 0 : hi * 16 + lo));
    }
    return QString::fromUtf8(bytes);
}

const QStringList &SQLBackupTables()
{
    static const QStringList tables{
        QStringLiteral("Acclvl"), QStringLiteral("Accmain"), QStringLiteral("Audit_Trail"), QStringLiteral("CardExt"),
        QStringLiteral("CardMgmt"), QStringLiteral("CardPref"), QStringLiteral("Cards"), QStringLiteral("CardsExt"),
        QStringLiteral("Cond_act"), QStringLiteral("Cond_epr"), QStringLiteral("Cond_pck"), QStringLiteral("Cond_trn"),
        QStringLiteral("CondMain"), QStringLiteral("CPCount"), QStringLiteral("ZW_Ini"), QStringLiteral("FAcclvl"),
        QStringLiteral("FAccMain"), QStringLiteral("FlrDet"), QStringLiteral("FlrPlan"), QStringLiteral("FlrZone"),
        QStringLiteral("HolDate"), QStringLiteral("HSDept"), QStringLiteral("HSDet"), QStringLiteral("HSMain"),
        QStringLiteral("ImgFrame"), QStringLiteral("Input"), QStringLiteral("Locate"), QStringLiteral("ModMain"),
        QStringLiteral("Mod_Rdr"), QStringLiteral("Output"), QStringLiteral("Priority"), QStringLiteral("Profile"),
        QStringLiteral("Rdr_Area"), QStringLiteral("RdrExt"), QStringLiteral("RdrMain"), QStringLiteral("SysOpr"),
        QStringLiteral("TempCard"), QStringLiteral("Timers"), QStringLiteral("TZones"), QStringLiteral("User1"),
        QStringLiteral("User2"), QStringLiteral("User3"), QStringLiteral("User4")};
    return tables;
}

QStringList SQLBackupKeyFields(const QString &table) { return keyTable().value(table.toUpper()); }

QString GetQFields(const QString &table, const TQuery &row)
{
    try {
        return keyClause(SQLBackupKeyFields(table), row);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Q.GetF>") + ExceptionText(e));
        return {};
    }
}

QString TransKeyClause(const TQuery &row) { return QLatin1Char(' ') + keyClause(kTransKey, row); }

namespace {
// A value as a line of a backup file carries it: NULL for a missing one, else between quotes
// with the quotes inside doubled.
void appendValue(QString &line, const QString &value)
{
    if (value.isNull()) {
        line += QLatin1String("NULL");
        return;
    }
    line += QLatin1Char('\'');
    if (value.contains(QLatin1Char('\''))) line += QString(value).replace(QLatin1Char('\''), QStringLiteral("''"));
    else line += value;
    line += QLatin1Char('\'');
}
} // namespace

QString TSqlBackup::transKeyClause(const QStringList &key)
{
    QString line;
    line.reserve(128);
    for (int i = 0; i < kTransKey.size(); ++i) {
        line += i == 0 ? QStringLiteral(" ") : QStringLiteral(" and ");
        line += kTransKey[i];
        line += QLatin1Char('=');
        appendValue(line, key[i]);
    }
    return line;
}

QString TSqlBackup::valueList(const QStringList &values)
{
    QString line;
    line.reserve(256);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0) line += QLatin1Char(',');
        appendValue(line, values[i]);
    }
    return line;
}

QString ValueList(const TQuery &row)
{
    QStringList values;
    for (int i = 0; i < row.FieldCount(); ++i) {
        const TField f = row.Fields(i);
        values << (f.IsNull() ? QStringLiteral("NULL") : quoted(f.AsString()));
    }
    return values.join(QLatin1Char(','));
}

bool ParseKeyClause(const QString &text, TKeyClause &key)
{
    key.clear();
    qsizetype pos = 0;
    skipBlanks(text, pos);
    while (pos < text.size()) {
        const qsizetype eq = text.indexOf(QLatin1Char('='), pos);
        if (eq < 0) return false;
        const QString field = text.mid(pos, eq - pos).trimmed();
        if (!isIdentifier(field)) return false;
        pos = eq + 1;
        QString value;
        if (text.mid(pos, 4).compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) {
            pos += 4; // value stays a null text: the key's value is missing
        } else if (!readQuoted(text, pos, value)) {
            return false;
        }
        key << qMakePair(field, value);
        skipBlanks(text, pos);
        if (pos >= text.size()) break;
        if (text.mid(pos, 4).compare(QLatin1String("and "), Qt::CaseInsensitive) != 0) return false;
        pos += 4;
        skipBlanks(text, pos);
    }
    return !key.isEmpty();
}

bool ParseValueList(const QString &text, QList<QVariant> &values)
{
    values.clear();
    qsizetype pos = 0;
    while (true) {
        skipBlanks(text, pos);
        if (text.mid(pos, 4).compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) {
            values << QVariant();
            pos += 4;
        } else {
            QString v;
            if (!readQuoted(text, pos, v)) return false;
            values << v;
        }
        skipBlanks(text, pos);
        if (pos >= text.size()) return true;
        if (text[pos] != QLatin1Char(',')) return false;
        ++pos;
    }
}

QString TRestoreResult::Summary() const
{
    QString s = QString::number(Inserted) + QStringLiteral(" records restored.");
    if (Skipped > 0 || Failed > 0)
        s += QLatin1Char('\n') + QString::number(Skipped) + QStringLiteral(" already present, ") + QString::number(Failed) +
             QStringLiteral(" failed.");
    return s;
}

TSqlBackup::TSqlBackup(StationDb &db, TSqlBackupHooks hooks) : db_(db), hooks_(std::move(hooks))
{
    if (hooks_.Progress) work_.Progress = [this](qint64 done, qint64 total) { hooks_.Progress(total > 0 ? int(done * 100 / total) : 0); };
    work_.Cancelled = hooks_.Cancelled;
}

TSqlBackup::~TSqlBackup() = default;

namespace {
// Thrown out of a backup's loop when the person cancelled: the work file is dropped.
struct StopBackup {};
}

QString TSqlBackup::DatabaseFileName(const QDate &today)
{
    return ExeDir + QStringLiteral("QVB") + FormatDateTime(QStringLiteral("yyyymmdd"), today) + QStringLiteral(".dat");
}

QString TSqlBackup::TransFileName(const QString &from, const QString &to)
{
    return ExeDir + QStringLiteral("QVT_") + from + QLatin1Char('_') + to + QStringLiteral(".dat");
}

bool TSqlBackup::progress(qint64 done, qint64 total) { return work_.Step(done, total); }

namespace {
// The most bytes of lines a table read by COPY is held in before it is written; a larger
// table is read by the row routines.
constexpr qsizetype kCopiedTableBytes = qsizetype(64) << 20;

// A value of a backup line from a field of the server's text form, scrambled as it is
// written at o (room for 4 x size + 8 bytes): NULL, or the text between quotes with the
// quotes inside doubled. Answers the end of what it wrote.
char *bakScrambledCopied(char *o, const char *field, qsizetype size, const TBakPairs &pairs)
{
    if (size == 2 && field[0] == '\\' && field[1] == 'N') {
        for (const char c : {'N', 'U', 'L', 'L'}) o = bakScrambledByte(o, c, pairs);
        return o;
    }
    o = bakScrambledByte(o, '\'', pairs);
    for (qsizetype i = 0; i < size; ++i) {
        char c = field[i];
        if (c == '\\' && i + 1 < size) {
            switch (field[++i]) {
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'v': c = '\v'; break;
            default: c = field[i]; break;
            }
        }
        if (c == '\'') o = bakScrambledByte(o, '\'', pairs);
        o = bakScrambledByte(o, c, pairs);
    }
    return bakScrambledByte(o, '\'', pairs);
}
} // namespace

namespace {
// The bytes of rows handed from a reader to a writer at once.
constexpr qsizetype kCopiedBlockBytes = qsizetype(1) << 20;

// The backup lines of rows in the server's text form: per row its key clause (each key
// field's name as given, with its prefix, and its value) and its value list, each line
// scrambled. One writer serves a whole table; its buffers grow to the largest row and stay.
class TBakRowLines {
public:
    TBakRowLines(QList<QByteArray> keyNames, QList<qsizetype> keyAt, qsizetype columns, QRandomGenerator &leads)
        : keyNames_(std::move(keyNames)), keyAt_(std::move(keyAt)), columns_(columns), leads_(leads)
    {
        for (const QByteArray &n : std::as_const(keyNames_)) keyNamesBytes_ += n.size();
    }
    // Writes the lines of every row of [p, end) (rows ended by a line end, the last one's
    // optional) into lines from `used` on, growing lines as needed; answers the count of rows.
    // Throws when a row comes with another count of values than the table's columns.
    qint64 Put(const char *p, const char *const end, QByteArray &lines, qsizetype &used, const QString &table)
    {
        qint64 rows = 0;
        while (p < end) {
            const char *eol = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            if (!eol) eol = end;
            at_.clear();
            for (const char *field = p;;) {
                const char *tab = static_cast<const char *>(std::memchr(field, '\t', size_t(eol - field)));
                at_.emplace_back(field, (tab ? tab : eol) - field);
                if (!tab) break;
                field = tab + 1;
            }
            if (qsizetype(at_.size()) != columns_) throw EDatabaseError(QStringLiteral("A row of ") + table + QStringLiteral(" came with another count of values."));
            // Room for the row's two lines however its values come out (each at most `line`
            // bytes before it is scrambled): each line is written at its place in one go,
            // scrambled as it goes.
            const qsizetype line = 2 * (eol - p) + 6 * columns_ + keyNamesBytes_ + 8, room = 2 * (2 * line + 4);
            if (lines.size() - used < room) lines.resize(std::max(lines.size() * 2, used + room));
            char *const l0 = lines.data();
            char *o = bakScrambledLead(l0 + used, leads_, pairs_);
            for (qsizetype k = 0; k < keyAt_.size(); ++k) {
                for (const char c : std::as_const(keyNames_[k])) o = bakScrambledByte(o, c, pairs_);
                o = bakScrambledCopied(o, at_[size_t(keyAt_[k])].first, at_[size_t(keyAt_[k])].second, pairs_);
            }
            *o++ = '\r';
            *o++ = '\n';
            o = bakScrambledLead(o, leads_, pairs_);
            for (size_t c = 0; c < at_.size(); ++c) {
                if (c > 0) o = bakScrambledByte(o, ',', pairs_);
                o = bakScrambledCopied(o, at_[c].first, at_[c].second, pairs_);
            }
            *o++ = '\r';
            *o++ = '\n';
            used = o - l0;
            ++rows;
            p = eol + 1;
        }
        return rows;
    }

private:
    QList<QByteArray> keyNames_;
    QList<qsizetype> keyAt_;
    qsizetype columns_;
    QRandomGenerator &leads_;
    qsizetype keyNamesBytes_ = 0;
    const TBakPairs &pairs_ = bakPairs();
    std::vector<std::pair<const char *, qsizetype>> at_; // each field of the row
};

// The bytes of rows read from the server at once while the last block is scrambled aside.
constexpr qsizetype kScrambledBlockBytes = qsizetype(256) << 10;
// Jobs handed and not yet done: the handing thread waits for the thread aside beyond them.
constexpr size_t kBakJobsAhead = 8;

// A thread that does the jobs handed to it one after another, in the order they were handed,
// while the handing thread goes on. A job's failure is thrown on the handing thread by the
// next Hand or by Finish, and the jobs after it are dropped. Jobs still waiting when the
// object goes without Finish are dropped too (a failed or cancelled backup).
class TBakAside {
public:
    TBakAside() : thread_([this] { run(); }) {}
    ~TBakAside() { stop(true); }
    TBakAside(const TBakAside &) = delete;
    TBakAside &operator=(const TBakAside &) = delete;

    void Hand(std::function<void()> job)
    {
        {
            std::unique_lock<std::mutex> held(lock_);
            changed_.wait(held, [this] { return jobs_.size() < kBakJobsAhead || failure_; });
            if (failure_) std::rethrow_exception(failure_);
            jobs_.push_back(std::move(job));
        }
        changed_.notify_all();
    }
    // Waits until every job handed is done; throws the failure of one.
    void Finish()
    {
        stop(false);
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> held(lock_);
                changed_.wait(held, [this] { return !jobs_.empty() || closed_; });
                if (jobs_.empty() || failure_ || dropped_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            changed_.notify_all();
            try {
                job();
            } catch (...) {
                {
                    const std::lock_guard<std::mutex> held(lock_);
                    failure_ = std::current_exception();
                }
                changed_.notify_all();
                return;
            }
        }
    }
    void stop(bool drop)
    {
        {
            const std::lock_guard<std::mutex> held(lock_);
            closed_ = true;
            dropped_ = drop;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool closed_ = false, dropped_ = false;
    std::exception_ptr failure_;
    std::thread thread_; // last: it starts once the rest stands
};
} // namespace

bool TSqlBackup::copiedTable(const QString &table, const QStringList &cols, QByteArray &lines, qint64 &rows)
{
    // The key clause names the key fields as the list spells them, with the values of the
    // columns of those names.
    const QStringList fields = SQLBackupKeyFields(table);
    QList<qsizetype> keyAt;
    QList<QByteArray> keyNames;
    for (const QString &f : fields) {
        keyAt << indexIn(cols, f);
        if (keyAt.last() < 0) return false;
        keyNames << (keyNames.isEmpty() ? QByteArray() : QByteArray(" and ")) + f.toUtf8() + '=';
    }
    TServerCopyOut copy(db_.Database1.Handle());
    if (!copy.Begin(QStringLiteral("select * from ") + table)) throw EDatabaseError(copy.Error());
    QRandomGenerator leads(QRandomGenerator::global()->generate());
    TBakRowLines put(keyNames, keyAt, cols.size(), leads);
    lines.clear();
    rows = 0;
    qsizetype used = 0;
    // Whole rows come a block at a time and are scrambled on a thread aside while the next
    // block comes; the lines go in one buffer, cut to what was written.
    const auto cut = qScopeGuard([&lines, &used] { lines.resize(used); });
    const auto scramble = [&](const QByteArray &block) { rows += put.Put(block.constData(), block.constData() + block.size(), lines, used, table); };
    // A table of one block is scrambled here; a larger one from its second block on aside.
    std::optional<TBakAside> aside;
    // Each byte read becomes at least two in the file.
    qsizetype read = 0;
    QByteArray first;
    while (true) {
        QByteArray block;
        if (!copy.NextRows(block, kScrambledBlockBytes)) break;
        read += block.size();
        if (2 * read > kCopiedTableBytes) return false; // the rest is read to its end as the copy goes
        if (first.isEmpty() && !aside) {
            first = std::move(block);
            continue;
        }
        if (!aside) {
            aside.emplace();
            aside->Hand([&scramble, f = std::move(first)] { scramble(f); });
        }
        aside->Hand([&scramble, b = std::move(block)] { scramble(b); });
    }
    if (aside) aside->Finish();
    else if (!first.isEmpty()) scramble(first);
    if (!copy.Error().isEmpty()) throw EDatabaseError(copy.Error());
    return true;
}

QMap<QString, QStringList> TSqlBackup::plainTables()
{
    // The tables whose every column is text or a whole number: their rows read by COPY come
    // as the row routines write them. Other kinds (times, fractions, bytes) read as the
    // driver gives them.
    QMap<QString, QStringList> plain;
    if (!TServerCopyOut(db_.Database1.Handle()).Available()) return plain;
    QSqlQuery q(db_.Database1.Handle());
    if (!q.exec(QStringLiteral("select c.relname, a.attname, t.typname from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                               "join pg_attribute a on a.attrelid = c.oid join pg_type t on t.oid = a.atttypid "
                               "where n.nspname = current_schema() and c.relkind = 'r' and a.attnum > 0 and not a.attisdropped order by c.relname, a.attnum")))
        return plain;
    QSet<QString> mixed;
    while (q.next()) {
        const QString table = q.value(0).toString(), type = q.value(2).toString();
        plain[table] << q.value(1).toString();
        if (!QStringList{QStringLiteral("bpchar"), QStringLiteral("varchar"), QStringLiteral("text"), QStringLiteral("int2"), QStringLiteral("int4"),
                         QStringLiteral("int8")}
                 .contains(type))
            mixed.insert(table);
    }
    for (const QString &t : std::as_const(mixed)) plain.remove(t);
    return plain;
}

namespace {
// Writes all of bytes or throws the reason.
void bakWriteWhole(QIODevice &out, const QByteArray &bytes)
{
    if (out.write(bytes) != bytes.size()) throw std::runtime_error(out.errorString().toStdString());
}
} // namespace

namespace {
// The stop of a backup whose statements run on threads aside: asked on the station's thread,
// heard by those threads at their next row, and each connection's running statement is
// stopped with it.
struct TBakStop {
    std::atomic<bool> stop{false};
    std::mutex cancelLock;
    std::vector<const TServerCancel *> cancels;

    // Asks the engine to stop the statements that run.
    void StopStatements()
    {
        const std::lock_guard<std::mutex> hold(cancelLock);
        for (const TServerCancel *c : cancels) c->Send();
    }
};

// A connection's statements made stoppable by TBakStop::StopStatements while it lives.
class TBakCancel {
public:
    TBakCancel(TBakStop &st, const QSqlDatabase &db) : st_(st), cancel_(db)
    {
        const std::lock_guard<std::mutex> hold(st_.cancelLock);
        st_.cancels.push_back(&cancel_);
    }
    ~TBakCancel()
    {
        const std::lock_guard<std::mutex> hold(st_.cancelLock);
        st_.cancels.erase(std::find(st_.cancels.begin(), st_.cancels.end(), &cancel_));
    }
    TBakCancel(const TBakCancel &) = delete;
    TBakCancel &operator=(const TBakCancel &) = delete;

private:
    TBakStop &st_;
    TServerCancel cancel_;
};

// A connection of a backup's own, opened on the calling thread by the name given and removed
// when it goes; throws when it could not be opened.
class TBakConnection {
public:
    TBakConnection(const TAsideConnection &like, QString name) : name_(std::move(name)), db_(like.Open(name_))
    {
        if (db_.isOpen()) return;
        const QString why = db_.lastError().text();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw EDatabaseError(why);
    }
    ~TBakConnection()
    {
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    TBakConnection(const TBakConnection &) = delete;
    TBakConnection &operator=(const TBakConnection &) = delete;
    QSqlDatabase &Db() { return db_; }

private:
    QString name_;
    QSqlDatabase db_;
};

// A value of a backup line scrambled as it is written at o (room for 4 x size + 8 bytes):
// NULL for a null text, else the text between quotes with the quotes inside doubled.
// Answers the end of what it wrote.
char *bakScrambledValue(char *o, QByteArrayView text, const TBakPairs &pairs)
{
    if (text.isNull()) {
        for (const char c : {'N', 'U', 'L', 'L'}) o = bakScrambledByte(o, c, pairs);
        return o;
    }
    o = bakScrambledByte(o, '\'', pairs);
    for (const char c : text) {
        if (c == '\'') o = bakScrambledByte(o, c, pairs);
        o = bakScrambledByte(o, c, pairs);
    }
    return bakScrambledByte(o, '\'', pairs);
}

// The steps of the bar each table of a local database backup takes.
constexpr qint64 kLocalTableSteps = 1000;

// A database backup of the local kind: the thread that reads and scrambles the tables on a
// connection of its own, the thread that writes the file, and the station's thread that
// shows their progress and may stop them.
struct TLocalBak : TBakStop {
    // The bar: kLocalTableSteps for each table done and the share read of the one at hand.
    std::atomic<qint64> done{0};
    // What the station's thread logs at the end: the tables written empty for want of a
    // statement that reads them, and those whose rows have no key clause for want of a key
    // column.
    QStringList notes;
};

// Reads every table of the list in one view of the database, so that what the station
// stores meanwhile goes into none of them, and hands the scrambled lines to `write` a large
// piece at a time: the header, then per table its name, its count of rows and each row's key
// clause and value list, as the row routines write them. Runs on a thread aside; throws
// StopBackup once stopped, and the reason of a read that failed.
void readLocalTables(TLocalBak &st, const TAsideConnection &like, const QStringList &tables, const std::function<void(QByteArray)> &write)
{
    TBakConnection connection(like, QStringLiteral("db-backup-") + QString::number(quintptr(&st), 16));
    QSqlDatabase &db = connection.Db();
    const TBakCancel stoppable(st, db);
    if (!db.transaction()) throw EDatabaseError(db.lastError().text());
    struct Read {
        QSqlDatabase &db;
        ~Read() { db.rollback(); }
    } read{db};

    QRandomGenerator leads(QRandomGenerator::global()->generate());
    const TBakPairs &pairs = bakPairs();
    // The lines scrambled so far are the first `used` bytes of `lines`.
    QByteArray lines;
    qsizetype used = 0;
    const auto room = [&lines, &used](qsizetype n) {
        if (lines.size() - used < n) lines.resize(std::max(std::max(lines.size() * 2, used + n), kScrambledBlockBytes + (qsizetype(64) << 10)));
        return lines.data() + used;
    };
    const auto lineOf = [&](QByteArrayView bytes) { used = bakScramblePut(room(2 * bytes.size() + 4), bytes.data(), bytes.size(), leads) - lines.constData(); };
    const auto lead = [&] { used = bakScrambledLead(room(2), leads, pairs) - lines.constData(); };
    const auto end = [&] {
        char *o = room(2);
        *o++ = '\r';
        *o++ = '\n';
        used += 2;
    };
    // A value with the text before it (a key field's name, a comma).
    const auto value = [&](QByteArrayView before, QByteArrayView text) {
        char *o = room(2 * before.size() + 4 * text.size() + 8);
        for (const char c : before) o = bakScrambledByte(o, c, pairs);
        used = bakScrambledValue(o, text, pairs) - lines.constData();
    };
    const auto hand = [&] {
        lines.resize(used);
        write(std::move(lines));
        lines = QByteArray();
        used = 0;
    };

    lineOf(kDatabaseHeader);
    for (qsizetype i = 0; i < tables.size(); ++i) {
        const QString &table = tables[i];
        if (st.stop) throw StopBackup();
        st.done = i * kLocalTableSteps;
        lineOf(table.toUtf8());
        const QString sql = QStringLiteral("select * from ") + table;
        TLocalRows rows(db, sql);
        if (!rows.Ready()) {
            if (st.stop) throw StopBackup();
            // A table the database lacks is written empty, its failure logged.
            st.notes << QStringLiteral("<Q.Bak>") + DbErrorText(rows.Error(), DbKind::Local, sql) + QStringLiteral(" [") + sql + QLatin1Char(']');
            lineOf("0");
            continue;
        }
        // Counted in the same view as its rows are read.
        TLocalRows counted(db, QStringLiteral("select count(*) from ") + table);
        const qint64 total = counted.Next() ? counted.Text(0).toLongLong() : -1;
        if (total < 0) {
            if (st.stop) throw StopBackup();
            throw EDatabaseError(DbErrorText(counted.Error(), DbKind::Local, sql));
        }
        lineOf(QByteArray::number(total));
        // The key clause names the key fields as the list spells them, with the values of
        // the first columns of those names; a table lacking one writes an empty clause.
        const QStringList columns = rows.Columns();
        std::vector<int> keyAt;
        QList<QByteArray> keyNames;
        for (const QString &f : SQLBackupKeyFields(table)) {
            const qsizetype at = columnIndex(columns, f);
            if (at < 0) {
                st.notes << QStringLiteral("<Q.GetF>") + ExceptionText(EDatabaseError(QStringLiteral("Field '%1' not found").arg(f)));
                keyAt.clear();
                break;
            }
            keyAt.push_back(int(at));
            keyNames << (keyNames.isEmpty() ? QByteArray() : QByteArray(" and ")) + f.toUtf8() + '=';
        }
        const int width = rows.ColumnCount();
        qint64 n = 0;
        while (rows.Next()) {
            lead();
            for (size_t k = 0; k < keyAt.size(); ++k) value(keyNames[qsizetype(k)], rows.Text(keyAt[k]));
            end();
            lead();
            for (int c = 0; c < width; ++c) value(c > 0 ? QByteArrayView(",") : QByteArrayView(), rows.Text(c));
            end();
            if ((++n & 255) == 0) {
                if (st.stop) throw StopBackup();
                st.done = i * kLocalTableSteps + std::min(n, total) * kLocalTableSteps / std::max<qint64>(total, 1);
            }
            if (used >= kScrambledBlockBytes) hand();
        }
        if (st.stop) throw StopBackup();
        if (rows.Error().isValid()) throw EDatabaseError(DbErrorText(rows.Error(), DbKind::Local, sql));
        if (n != total) throw EDatabaseError(QStringLiteral("The rows of %1 changed while they were read.").arg(table));
    }
    st.done = tables.size() * kLocalTableSteps;
    hand();
}
} // namespace

bool TSqlBackup::BackupDatabase(const QString &fileName, QString &error)
{
    cancelled_ = false;
    try {
        if (hooks_.WriteToAuditTrail) hooks_.WriteToAuditTrail(QStringLiteral("Backup"), QStringLiteral("Database"));
        QSaveFile f(fileName);
        if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error(f.errorString().toStdString());
        KeepOpenFilePrivate(f.handle(), fileName);
        // A line the disk takes only in part fails the backup: a short file is no backup.
        TWholeWrites out(f);
        // The file is written on a thread aside while the next tables are read; lines go to
        // it in large pieces.
        TBakAside writes;
        QByteArray pending;
        const auto write = [&writes, &out, &pending](QByteArray more) {
            if (!pending.isEmpty()) {
                writes.Hand([&out, bytes = std::move(pending)] { bakWriteWhole(out, bytes); });
                pending = QByteArray();
            }
            if (!more.isEmpty()) writes.Hand([&out, bytes = std::move(more)] { bakWriteWhole(out, bytes); });
        };
        auto put = [&pending, &write](const QString &line) {
            const QByteArray bytes = line.toUtf8();
            bakScrambleInto(pending, bytes.constData(), bytes.size());
            if (pending.size() >= kScrambledBlockBytes) write({});
        };
        const QStringList &tables = SQLBackupTables();
        if (db_.Database1.Kind() == DbKind::Local) {
            // The tables are read and scrambled on a thread aside in one view of the
            // database, while the file is written on another; the station's events run
            // meanwhile at the long work's pace.
            const qint64 steps = tables.size() * kLocalTableSteps;
            if (!progress(0, steps)) throw StopBackup();
            TLocalBak st;
            const TAsideConnection like(db_.Database1.Handle());
            const auto logged = qScopeGuard([&st] {
                for (const QString &note : std::as_const(st.notes)) DText(999, note);
            });
            RunAside(
                [&] {
                    readLocalTables(st, like, tables, [&writes, &out](QByteArray bytes) { writes.Hand([&out, b = std::move(bytes)] { bakWriteWhole(out, b); }); });
                },
                [this, &st, steps] {
                    // Already at the long work's pace: each look shows the bar and lets the
                    // station's events run.
                    if (!st.stop && !work_.Report(st.done, steps)) {
                        st.stop = true;
                        st.StopStatements();
                    }
                });
            // A stop asked as the last rows were read still drops the file.
            if (st.stop) throw StopBackup();
        } else {
            put(QLatin1String(kDatabaseHeader));
            const QMap<QString, QStringList> plain = plainTables();
            TQuery q(db_.Query1.DatabaseName);
            QByteArray copied;
            for (int i = 0; i < tables.size(); ++i) {
                if (!progress(i, tables.size())) throw StopBackup();
                put(tables[i]);
                // A table of plain columns is read by COPY, at once: the connection is not
                // shared while the rows come.
                const auto shape = plain.find(tables[i].toLower());
                qint64 rows = 0;
                q.Close();
                if (shape != plain.end() && copiedTable(tables[i], shape.value(), copied, rows)) {
                    put(QString::number(rows));
                    write(std::move(copied));
                    copied = QByteArray();
                    continue;
                }
                copied = QByteArray();
                if (!db_.RunSQL(q, QStringLiteral("select * from ") + tables[i], true)) {
                    put(QStringLiteral("0"));
                    continue;
                }
                put(QString::number(q.RecordCount()));
                for (q.First(); !q.Eof(); q.Next()) {
                    put(GetQFields(tables[i], q));
                    put(ValueList(q));
                    if (!progress(i, tables.size())) throw StopBackup();
                }
            }
            write({});
        }
        // The rest of the file is written and synced on a thread aside: a large file's sync
        // takes its time.
        bool committed = false;
        QString why;
        RunAside(
            [&] {
                writes.Finish();
                committed = CommitWhole(f, &why);
            },
            [this, &tables] { work_.Report(tables.size(), tables.size()); });
        if (!committed) throw std::runtime_error(why.toStdString());
        work_.Report(tables.size(), tables.size());
        return true;
    } catch (const StopBackup &) {
        // The work copy goes with its QSaveFile: nothing is left under the chosen name.
        cancelled_ = true;
        error = QStringLiteral("Backup cancelled; no file was written.");
        return false;
    } catch (const std::exception &e) {
        error = ExceptionText(e);
        DText(999, QStringLiteral("<Q.Bak>") + error);
        return false;
    }
}

namespace {
// A transaction backup read by COPY: the thread that reads the rows on a connection of its
// own, the thread that counts them on another in the same view of the table, the thread that
// writes the file, and the station's thread that shows their progress and may stop them.
struct TCopiedTrans : TBakStop {
    std::atomic<qint64> total{0}, written{0};
    std::mutex m;
    std::condition_variable cv;
    // Blocks of whole rows in the server's text form, from the reader to the writer.
    std::deque<QByteArray> blocks;
    bool ended = false, writerFailed = false;
    // The count of the rows (-1 until it came) or why it did not come.
    qint64 counted = -1;
    QString countFailure;

    void Stop()
    {
        stop = true;
        StopStatements();
        const std::lock_guard<std::mutex> hold(m);
        cv.notify_all();
    }
};

// The blocks of rows that may wait between the reader and the writer.
constexpr size_t kCopiedBlocksWaiting = 8;

// A thread of a copied backup, stopped and joined on every way out of its starter.
class TCopiedThread {
public:
    TCopiedThread(TCopiedTrans &st, std::function<void()> run) : st_(st), thread_(std::move(run)) {}
    ~TCopiedThread()
    {
        if (!thread_.joinable()) return;
        st_.Stop();
        thread_.join();
    }
    TCopiedThread(const TCopiedThread &) = delete;
    TCopiedThread &operator=(const TCopiedThread &) = delete;
    void Join() { thread_.join(); }

private:
    TCopiedTrans &st_;
    std::thread thread_;
};

// Counts the rows of the range in the view of the table the reader exported (`snapshot`).
void countCopiedTrans(TCopiedTrans &st, const TAsideConnection &like, const QString &name, const QString &snapshot, const QString &range)
{
    qint64 n = -1;
    QString why;
    {
        QSqlDatabase db = like.Open(name);
        const TBakCancel stoppable(st, db);
        QSqlQuery q(db);
        if (!db.isOpen()) why = db.lastError().text();
        else if (!db.transaction()) why = db.lastError().text();
        else if (!q.exec(QStringLiteral("set transaction isolation level repeatable read")) ||
                 !q.exec(QStringLiteral("set transaction snapshot ") + snapshot) ||
                 !q.exec(QStringLiteral("select count(*) from trans where ") + range) || !q.next())
            why = q.lastError().text();
        else n = q.value(0).toLongLong();
        q.finish();
        if (db.isOpen()) db.rollback();
    }
    QSqlDatabase::removeDatabase(name);
    if (n >= 0) st.total = n;
    const std::lock_guard<std::mutex> hold(st.m);
    st.counted = n;
    st.countFailure = n < 0 && why.isEmpty() ? QStringLiteral("The rows of the range could not be counted.") : why;
    st.cv.notify_all();
}

// Writes the backup file from the rows the reader hands over: the header lines once the
// count came, then per row its key clause and its value list, each line scrambled. Throws
// when a write fails; returns at once on a stop or a failed count.
void writeCopiedTrans(TCopiedTrans &st, const QString &work, const QString &fileName, const QString &from, const QString &to, qsizetype columns,
                      const QList<qsizetype> &keyAt)
{
    QFile f(work);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error(f.errorString().toStdString());
    KeepOpenFilePrivate(f.handle(), fileName);
    TWholeWrites out(f);
    QRandomGenerator leads(QRandomGenerator::global()->generate());
    QList<QByteArray> keyNames;
    for (qsizetype k = 0; k < kTransKey.size(); ++k) keyNames << (k == 0 ? QByteArray(" ") : QByteArray(" and ")) + kTransKey[k].toUtf8() + '=';
    TBakRowLines rowLines(keyNames, keyAt, columns, leads);
    // The lines written so far are the first `used` bytes of `lines`.
    QByteArray lines(kCopiedBlockBytes * 5, Qt::Uninitialized);
    qsizetype used = 0;
    bool headed = false;
    // False on a stop or a failed count.
    const auto put = [&] {
        if (!headed) {
            qint64 count = -1;
            {
                std::unique_lock<std::mutex> hold(st.m);
                st.cv.wait(hold, [&st] { return st.counted >= 0 || !st.countFailure.isEmpty() || st.stop; });
                if (st.stop || st.counted < 0) return false;
                count = st.counted;
            }
            QByteArray header;
            for (const QString &line : {QString::fromLatin1(kTransHeader), QString::number(count), from + QLatin1Char(',') + to}) {
                const QByteArray bytes = line.toUtf8();
                bakScrambleInto(header, bytes.constData(), bytes.size(), leads);
            }
            if (out.write(header) != header.size()) throw std::runtime_error(out.errorString().toStdString());
            headed = true;
        }
        if (out.write(lines.constData(), used) != used) throw std::runtime_error(out.errorString().toStdString());
        used = 0;
        return true;
    };
    qint64 rows = 0;
    for (;;) {
        QByteArray block;
        {
            std::unique_lock<std::mutex> hold(st.m);
            st.cv.wait(hold, [&st] { return !st.blocks.empty() || st.ended || st.stop; });
            if (st.stop) return;
            if (st.blocks.empty()) break;
            block = std::move(st.blocks.front());
            st.blocks.pop_front();
            st.cv.notify_all();
        }
        rows += rowLines.Put(block.constData(), block.constData() + block.size(), lines, used, QStringLiteral("trans"));
        st.written = rows;
        if (used >= kCopiedBlockBytes * 4 && !put()) return;
    }
    if (!put()) return;
    if (!f.flush()) throw std::runtime_error(FileFailureText(f, EIO).toStdString());
    f.close();
}

enum class TCopiedEnd { NoRows, Written, Cancelled };
struct TCopiedOutcome {
    TCopiedEnd end = TCopiedEnd::NoRows;
    qint64 rows = 0;
    QString purgeFailure; // the file is whole, the rows stayed
};

// The rows of the range read by COPY in one view of the table, which also counts them and
// purges them: a row stored meanwhile is neither in the file nor purged, and the purge is
// committed only once the file has its name (a failed or stopped step leaves no file and
// purges nothing). Runs on a thread aside; throws on a failure.
TCopiedOutcome copyTransAside(TCopiedTrans &st, const TAsideConnection &like, const QString &range, const QString &from, const QString &to,
                              bool purge, const QString &work, const QString &fileName, qsizetype columns, const QList<qsizetype> &keyAt)
{
    TCopiedOutcome outcome;
    const QString name = QStringLiteral("trans-backup-") + QString::number(quintptr(&st), 16);
    TBakConnection connection(like, name);
    QSqlDatabase &db = connection.Db();
    const TBakCancel stoppable(st, db);
    if (!db.transaction()) throw EDatabaseError(db.lastError().text());
    struct Open {
        QSqlDatabase &db;
        bool ended = false;
        ~Open()
        {
            if (!ended) db.rollback();
        }
    } open{db};
    const auto cancelled = [&outcome] {
        outcome.end = TCopiedEnd::Cancelled;
        return outcome;
    };
    // The view of the table is fixed by the first statement; the count is taken in it beside
    // the rows.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("set transaction isolation level repeatable read")) || !q.exec(QStringLiteral("select pg_export_snapshot()")) || !q.next()) {
        if (st.stop) return cancelled();
        throw EDatabaseError(q.lastError().text());
    }
    const QString snapshot = WithValuesWritten(db, QStringLiteral(":s"), {{QStringLiteral("s"), q.value(0).toString()}});
    q.finish();
    TCopiedThread counter(st, [&st, &like, name, snapshot, range] { countCopiedTrans(st, like, name + QStringLiteral("-count"), snapshot, range); });
    std::exception_ptr writeFailure;
    TCopiedThread writer(st, [&] {
        try {
            writeCopiedTrans(st, work, fileName, from, to, columns, keyAt);
        } catch (...) {
            writeFailure = std::current_exception();
            const std::lock_guard<std::mutex> hold(st.m);
            st.writerFailed = true;
        }
        st.cv.notify_all();
    });
    QString readFailure;
    {
        TServerCopyOut copy(db);
        if (!copy.Begin(QStringLiteral("select * from trans where ") + range)) readFailure = copy.Error();
        QByteArray block;
        while (readFailure.isEmpty() && !st.stop) {
            block.reserve(kCopiedBlockBytes + (qsizetype(64) << 10));
            if (!copy.NextRows(block, kCopiedBlockBytes)) break;
            std::unique_lock<std::mutex> hold(st.m);
            st.cv.wait(hold, [&st] { return st.blocks.size() < kCopiedBlocksWaiting || st.stop || st.writerFailed || !st.countFailure.isEmpty(); });
            if (st.stop || st.writerFailed || !st.countFailure.isEmpty()) break;
            st.blocks.push_back(std::move(block));
            block = QByteArray();
            st.cv.notify_all();
        }
        if (readFailure.isEmpty()) readFailure = copy.Error();
        bool writing = false;
        {
            const std::lock_guard<std::mutex> hold(st.m);
            writing = !st.writerFailed && st.countFailure.isEmpty();
            st.ended = true;
        }
        st.cv.notify_all();
        // Rows no longer wanted stop coming before the copy's end reads what is left, and a
        // count no longer wanted stops too.
        if (st.stop || !writing || !readFailure.isEmpty()) st.StopStatements();
    }
    counter.Join();
    writer.Join();
    if (st.stop) return cancelled();
    if (writeFailure) std::rethrow_exception(writeFailure);
    if (!readFailure.isEmpty()) throw EDatabaseError(readFailure);
    if (!st.countFailure.isEmpty()) throw EDatabaseError(st.countFailure);
    outcome.rows = st.written;
    if (outcome.rows != st.counted) throw EDatabaseError(QStringLiteral("The transactions of the range changed while they were read."));
    if (outcome.rows == 0) return outcome;
    if (purge) {
        if (!q.exec(QStringLiteral("delete from trans where ") + range)) {
            if (st.stop) return cancelled();
            // A row of the range changed since it was read: its new form is in no file.
            outcome.purgeFailure = q.lastError().nativeErrorCode() == QLatin1String("40001")
                                       ? QStringLiteral("transactions of the range were changed while they were backed up; "
                                                        "the backup holds them as they were read, and a backup run again purges them.")
                                       : q.lastError().text();
        } else if (q.numRowsAffected() != outcome.rows) {
            outcome.purgeFailure = QStringLiteral("%1 of the %2 rows could be removed.").arg(q.numRowsAffected()).arg(outcome.rows);
        }
    }
    // The last moment a stop is heard: past it the file takes its name.
    if (st.stop) return cancelled();
    QString why;
    if (!CommitWorkCopy(work, fileName, &why)) throw std::runtime_error(why.toStdString());
    outcome.end = TCopiedEnd::Written;
    if (purge && outcome.purgeFailure.isEmpty()) {
        open.ended = true;
        if (!db.commit()) {
            outcome.purgeFailure = db.lastError().text();
            db.rollback();
        }
    }
    return outcome;
}
} // namespace

bool TSqlBackup::backupTransCopied(const QString &fileName, const QString &from, const QString &to, bool purge, const QStringList &cols,
                                   int &count, QString &error)
{
    QList<qsizetype> keyAt;
    for (const QString &k : kTransKey) {
        keyAt << indexIn(cols, k);
        if (keyAt.last() < 0) throw std::runtime_error(("trans has no column " + k).toStdString());
    }
    const QSqlDatabase station = db_.Database1.Handle();
    const TAsideConnection like(station);
    const QString range = WithValuesWritten(station, QStringLiteral("date >= :f and date <= :t"), {{QStringLiteral("f"), from}, {QStringLiteral("t"), to}});
    const QString work = StartWorkCopy(fileName);
    // Gone once it has the file's name; left over on any other way out.
    struct Leftover {
        QString work;
        ~Leftover() { RemoveWorkCopy(work); }
    } leftover{work};
    // The first look at the pace lets the station's events run (the window's Cancel among
    // them) even when the rows are all written before the next.
    if (!progress(0, 0)) throw StopBackup();
    TCopiedTrans st;
    TCopiedOutcome outcome;
    RunAside([&] { outcome = copyTransAside(st, like, range, from, to, purge, work, fileName, cols.size(), keyAt); },
             [this, &st] {
                 if (!st.stop && !progress(st.written, st.total)) st.Stop();
             });
    switch (outcome.end) {
    case TCopiedEnd::NoRows: return true;
    case TCopiedEnd::Cancelled: throw StopBackup();
    case TCopiedEnd::Written: break;
    }
    if (outcome.rows > std::numeric_limits<int>::max()) throw std::runtime_error("too many rows for one backup");
    count = int(outcome.rows);
    work_.Report(count, count);
    return endTransBackup(from, to, count, purge, outcome.purgeFailure, error);
}

bool TSqlBackup::endTransBackup(const QString &from, const QString &to, int count, bool purge, const QString &purgeFailure, QString &error)
{
    const bool purged = purge && purgeFailure.isEmpty();
    if (hooks_.WriteToAuditTrail)
        hooks_.WriteToAuditTrail(QStringLiteral("Backup"), QStringLiteral("Trans:") + from + QStringLiteral(" to ") + to + QStringLiteral(" [") +
                                                             QString::number(count) + QStringLiteral("] ") + (purged ? QStringLiteral("(Purged)") : QString()));
    if (!purge || purged) return true;
    // The file is complete; the table kept every row of the range.
    error = QString::number(count) + QStringLiteral(" records backuped. The purge failed and removed nothing: ") + purgeFailure;
    DText(999, QStringLiteral("<Q.Tran.Bak>") + error);
    return false;
}

namespace {
// The count line of a transaction backup is written before its rows have all been read: it
// holds the count read beside them, and the count of the rows written takes its place at the
// end, with leading zeros when it has fewer digits.
QString countText(qint64 n, int width) { return QString::number(n).rightJustified(width, QLatin1Char('0')); }

// The keys of the backed-up rows, kept compactly for the purge: the fields of a row end with
// a unit mark, a missing value is a record mark alone.
constexpr char kKeyEnd = '\x1f', kKeyMissing = '\x1e';
} // namespace

bool TSqlBackup::BackupTransactions(const QString &fileName, const QString &from, const QString &to, bool purge, int &count,
                                    QString &error)
{
    count = 0;
    cancelled_ = false;
    try {
        // Transactions of plain columns are read by COPY, their text as the driver gives it.
        const QStringList plain = plainTables().value(QStringLiteral("trans"));
        if (!plain.isEmpty()) return backupTransCopied(fileName, from, to, purge, plain, count, error);
        const QVariantMap range{{QStringLiteral("f"), from}, {QStringLiteral("t"), to}};
        const QSqlDatabase station = db_.Database1.Handle();
        TAsideRows rows(station, QStringLiteral("select * from trans where date >= :f and date <= :t"), range);
        // The count, for the bar only, comes on a connection of its own meanwhile.
        TAsideRows counted(station, QStringLiteral("select count(*) from trans where date >= :f and date <= :t"), range);
        qint64 total = 0;
        const auto totalSoFar = [&counted, &total] {
            if (total == 0 && counted.Ready(1)) {
                QStringList v;
                if (counted.Next(v)) total = v.value(0).toLongLong();
            }
            return total;
        };
        // The rows come a batch at a time, all those at hand; meanwhile the station's events
        // run at the long work's pace.
        std::vector<QString> batch;
        size_t at = 0;
        qint64 n = 0;
        const auto next = [&](QStringList &values) {
            while (at >= batch.size()) {
                batch.clear();
                at = 0;
                const TAsideRows::Got got = rows.Take(batch, 20);
                if (got == TAsideRows::Got::End) return false;
                if (got == TAsideRows::Got::NotYet && !progress(n, totalSoFar())) throw StopBackup();
            }
            const size_t width = rows.Width();
            values.clear();
            for (size_t i = 0; i < width; ++i) values << std::move(batch[at + i]);
            at += width;
            return true;
        };
        QStringList values;
        if (!next(values)) {
            if (!rows.Error().isEmpty()) throw std::runtime_error(rows.Error().toStdString());
            return true; // no rows: "No Data", no file
        }
        const QStringList cols = rows.Columns();
        QList<qsizetype> keyAt;
        for (const QString &k : kTransKey) {
            keyAt << indexIn(cols, k);
            if (keyAt.last() < 0) throw std::runtime_error(("trans has no column " + k).toStdString());
        }
        // The work copy beside the file, and the one a longer count line needs; neither stays
        // when the backup does not end whole.
        const QString work = StartWorkCopy(fileName), body = work + QStringLiteral(".body");
        struct Leftovers {
            QStringList files;
            ~Leftovers()
            {
                for (const QString &f : files) RemoveWorkCopy(f);
            }
        } leftovers{{work, body}};
        QFile f(work);
        if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error(f.errorString().toStdString());
        KeepOpenFilePrivate(f.handle(), fileName);
        // A line the disk takes only in part fails the backup: a short file is no backup.
        TWholeWrites out(f);
        auto put = [&out](const QString &line) {
            const QByteArray bytes = SQLBakScramble(line) + "\r\n";
            if (out.write(bytes) != bytes.size()) throw std::runtime_error(out.errorString().toStdString());
        };
        put(QLatin1String(kTransHeader));
        const qint64 countAt = out.pos();
        while (!counted.Ready(1)) {
            if (!progress(0, 0)) throw StopBackup();
            counted.Await(20);
        }
        const int width = int(QString::number(totalSoFar()).size());
        put(countText(total, width));
        put(from + QLatin1Char(',') + to);
        QByteArray keys;
        for (bool more = true; more;) {
            QStringList key;
            for (const qsizetype k : keyAt) key << values[k];
            put(transKeyClause(key));
            put(valueList(values));
            if (purge) {
                for (const QString &v : std::as_const(key)) {
                    if (v.isNull()) keys += kKeyMissing;
                    else keys += v.toUtf8();
                    keys += kKeyEnd;
                }
            }
            ++n;
            if (!progress(n, totalSoFar())) throw StopBackup();
            more = next(values);
        }
        if (!rows.Error().isEmpty()) throw std::runtime_error(rows.Error().toStdString());
        if (n > std::numeric_limits<int>::max()) throw std::runtime_error("too many rows for one backup");
        count = int(n);
        if (QString::number(n).size() <= width) {
            if (!out.seek(countAt)) throw std::runtime_error(FileFailureText(f, EIO).toStdString());
            put(countText(n, width));
        } else {
            // Rows came into the range while it was read, past the count's digits: the rows
            // are copied once more behind the longer count line.
            const qint64 rowsAt = countAt + SQLBakScramble(countText(total, width)).size() + 2;
            f.close();
            if (std::rename(QFile::encodeName(work).constData(), QFile::encodeName(body).constData()) != 0)
                throw std::runtime_error(std::strerror(errno));
            QFile again(work), from(body);
            if (!again.open(QIODevice::WriteOnly) || !from.open(QIODevice::ReadOnly) || !from.seek(rowsAt))
                throw std::runtime_error((again.isOpen() ? from.errorString() : again.errorString()).toStdString());
            KeepOpenFilePrivate(again.handle(), fileName);
            TWholeWrites copy(again);
            for (const QString &line : {QString::fromLatin1(kTransHeader), QString::number(n)}) {
                const QByteArray bytes = SQLBakScramble(line) + "\r\n";
                if (copy.write(bytes) != bytes.size()) throw std::runtime_error(copy.errorString().toStdString());
            }
            while (!from.atEnd()) {
                const QByteArray block = from.read(1 << 20);
                if (block.isEmpty() || copy.write(block) != block.size())
                    throw std::runtime_error((block.isEmpty() ? from.errorString() : copy.errorString()).toStdString());
            }
            if (!again.flush()) throw std::runtime_error(FileFailureText(again, EIO).toStdString());
        }
        if (f.isOpen() && !f.flush()) throw std::runtime_error(FileFailureText(f, EIO).toStdString());
        f.close();
        // Only a complete file allows the purge.
        // The file is synced on a thread aside: a large file's sync takes its time.
        bool committed = false;
        QString why;
        RunAside([&] { committed = CommitWorkCopy(work, fileName, &why); }, [this, &count] { work_.Report(count, count); });
        if (!committed) throw std::runtime_error(why.toStdString());
        work_.Report(count, count);
        why.clear();
        if (purge && !purgeRows(keys, why) && why.isEmpty()) why = QStringLiteral("a key could not be removed");
        return endTransBackup(from, to, count, purge, purge ? why : QString(), error);
    } catch (const StopBackup &) {
        cancelled_ = true;
        count = 0;
        error = QStringLiteral("Backup cancelled; no file was written and nothing was purged.");
        return false;
    } catch (const std::exception &e) {
        count = 0;
        error = ExceptionText(e);
        DText(999, QStringLiteral("<Q.Tran.Bak>") + error);
        return false;
    }
}

bool TSqlBackup::purgeRows(const QByteArray &keys, QString &why)
{
    // Each row goes by its own key, so a transaction saved for the range while the file was
    // being written is not in the file and stays. All rows go, or none: the rows go on a
    // connection of their own in one transaction, a stretch of keys a statement, while the
    // station's events run here.
    const TAsideConnection like(db_.Database1.Handle());
    QString failure;
    QStringList kinds;
    try {
        QStringList keyCols;
        for (const QString &k : kTransKey) keyCols << k.toLower();
        kinds = columnKinds(QStringLiteral("trans"), keyCols);
    } catch (const std::exception &e) {
        why = ExceptionText(e);
        return false;
    }
    const auto purgeAside = [&like, &keys, &failure, &kinds] {
        const QString name = QStringLiteral("purge-") + QString::number(quintptr(&keys), 16);
        {
            QSqlDatabase db = like.Open(name);
            const auto stop = [&failure, &db](const QString &text) {
                failure = text;
                db.rollback();
            };
            if (!db.isOpen()) {
                failure = db.lastError().text();
            } else if (!db.transaction()) {
                failure = db.lastError().text();
            } else {
                QStringList cols;
                for (const QString &k : kTransKey) cols << quotedName(k.toLower());
                const int keyCount = int(kTransKey.size());
                constexpr int kRowsAStatement = 500;
                QList<QVariant> batch;
                const auto run = [&](const QList<QVariant> &values, bool single) {
                    QSqlQuery q(db);
                    QString sql;
                    if (single) {
                        QStringList where;
                        for (int i = 0; i < keyCount; ++i)
                            where << cols[i] + (values[i].isNull() ? QStringLiteral(" is null") : QStringLiteral(" = ?"));
                        sql = QStringLiteral("delete from trans where ") + where.join(QStringLiteral(" and "));
                    } else {
                        QStringList rowsText, match;
                        const QString marks = QLatin1Char('(') + QStringList(keyCount, QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
                        for (qsizetype r = 0; r < values.size() / keyCount; ++r) rowsText << marks;
                        // Each key compared as its column's kind: the index of the keys then
                        // finds the rows, where a comparison as text reads the whole table
                        // for every statement.
                        for (int i = 0; i < keyCount; ++i)
                            match << QStringLiteral("t.") + cols[i] + QStringLiteral(" = ")
                                         + (kinds.value(i).isEmpty() ? QStringLiteral("v.k") + QString::number(i)
                                                                     : QStringLiteral("cast(v.k") + QString::number(i) + QStringLiteral(" as ") + kinds[i] + QLatin1Char(')'));
                        QStringList names;
                        for (int i = 0; i < keyCount; ++i) names << QStringLiteral("k") + QString::number(i);
                        sql = QStringLiteral("delete from trans t using (values ") + rowsText.join(QLatin1Char(',')) + QStringLiteral(") as v(") +
                              names.join(QLatin1Char(',')) + QStringLiteral(") where ") + match.join(QStringLiteral(" and "));
                    }
                    if (!q.prepare(sql)) return false;
                    for (const QVariant &v : values)
                        if (!single || !v.isNull()) q.addBindValue(v);
                    return q.exec() || (failure = q.lastError().text(), false);
                };
                bool ok = true;
                QList<QVariant> row;
                for (qsizetype at = 0; ok && at < keys.size();) {
                    const qsizetype end = keys.indexOf(kKeyEnd, at);
                    if (end < 0) break;
                    const QByteArray field = keys.mid(at, end - at);
                    at = end + 1;
                    row << (field == QByteArray(1, kKeyMissing) ? QVariant() : QVariant(QString::fromUtf8(field)));
                    if (row.size() < keyCount) continue;
                    if (std::any_of(row.cbegin(), row.cend(), [](const QVariant &v) { return v.isNull(); })) ok = run(row, true);
                    else batch << row;
                    row.clear();
                    if (ok && batch.size() >= kRowsAStatement * keyCount) {
                        ok = run(batch, false);
                        batch.clear();
                    }
                }
                if (ok && !batch.isEmpty()) ok = run(batch, false);
                if (!ok) stop(failure.isEmpty() ? QStringLiteral("a key could not be removed") : failure);
                else if (!db.commit()) stop(db.lastError().text());
            }
        }
        QSqlDatabase::removeDatabase(name);
    };
    try {
        RunAside(purgeAside, [this] { work_.Report(0, 0); });
    } catch (const std::exception &e) {
        failure = ExceptionText(e);
    }
    why = failure;
    return failure.isEmpty();
}

QStringList TSqlBackup::columnsOf(const QString &table)
{
    const QString t = table.toLower();
    if (!columns_.contains(t)) {
        TQuery q(db_.Query1.DatabaseName);
        q.SetSQL(QStringLiteral("select * from ") + table + QStringLiteral(" where 1=0"));
        q.Open(); // throws for a missing table
        columns_.insert(t, q.FieldNames());
    }
    return columns_.value(t);
}

int TSqlBackup::restoreRow(const QString &table, const QString &keyLine, const QString &valueLine)
{
    try {
        const QStringList cols = columnsOf(table);
        QList<QVariant> values;
        if (!ParseValueList(valueLine, values)) throw std::runtime_error("unreadable value line");
        if (values.size() != cols.size())
            throw std::runtime_error(QStringLiteral("%1 values for %2 columns of %3").arg(values.size()).arg(cols.size()).arg(table).toStdString());
        QStringList where;
        QVariantMap keyParams;
        if (!keyLine.trimmed().isEmpty()) {
            TKeyClause key;
            if (!ParseKeyClause(keyLine, key)) throw std::runtime_error("unreadable key line");
            for (int i = 0; i < key.size(); ++i) {
                const auto col = std::find_if(cols.begin(), cols.end(), [&](const QString &c) { return c.compare(key[i].first, Qt::CaseInsensitive) == 0; });
                if (col == cols.end()) throw std::runtime_error(("unknown key field " + key[i].first).toStdString());
                // A missing key value names the rows without one, as "= NULL" never would.
                if (key[i].second.isNull()) {
                    where << quotedName(*col) + QStringLiteral(" is null");
                    continue;
                }
                where << quotedName(*col) + QStringLiteral("=:k") + QString::number(i);
                keyParams.insert(QStringLiteral("k") + QString::number(i), key[i].second);
            }
        } else {
            // A row written without key clause is the same row when every value matches,
            // so a second restore adds nothing here either.
            for (int i = 0; i < cols.size(); ++i) {
                if (values[i].isNull()) {
                    where << quotedName(cols[i]) + QStringLiteral(" is null");
                } else {
                    where << quotedName(cols[i]) + QStringLiteral("=:k") + QString::number(i);
                    keyParams.insert(QStringLiteral("k") + QString::number(i), values[i]);
                }
            }
        }
        if (!where.isEmpty()) {
            TQuery q(db_.Query1.DatabaseName);
            q.SetSQL(QStringLiteral("select * from ") + table + QStringLiteral(" where ") + where.join(QStringLiteral(" and ")));
            q.SetParams(keyParams);
            q.Open();
            if (!q.IsEmpty()) return 0;
        }
        QStringList marks, names;
        for (const QString &c : cols) names << quotedName(c);
        QVariantMap params;
        for (int i = 0; i < values.size(); ++i) {
            marks << QStringLiteral(":v") + QString::number(i);
            params.insert(QStringLiteral("v") + QString::number(i), values[i]);
        }
        TQuery ins(db_.Query1.DatabaseName);
        if (!db_.RunSQL(ins, QStringLiteral("insert into ") + table + QStringLiteral(" (") + names.join(QLatin1Char(',')) +
                                 QStringLiteral(") values (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                        params, false))
            return -1;
        return 1;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Q.Res>") + table + QStringLiteral(": ") + ExceptionText(e));
        return -1;
    }
}

namespace {
// The rows of one statement putting a slice into the work table: the engine's bound values
// stay well below its limit of 65,535.
int rowsAStatement(int columns) { return std::max(1, std::min(500, 30000 / std::max(1, columns))); }
} // namespace

bool TSqlBackup::keyedRow(const QString &table, const QString &keyLine, const QList<QVariant> &values, QString &keyText)
{
    // Only a row whose key names the table's own key fields, each with a value, and whose
    // value line carries the same values goes with the slice; any other row is restored on
    // its own, exactly as the file says.
    const QStringList fields = keyFieldsOf(table);
    const QStringList cols = columnsOf(table);
    TKeyClause key;
    if (fields.isEmpty() || values.size() != cols.size() || !ParseKeyClause(keyLine, key) || key.size() != fields.size()) return false;
    keyText.clear();
    for (int i = 0; i < key.size(); ++i) {
        if (key[i].first.compare(fields[i], Qt::CaseInsensitive) != 0 || key[i].second.isNull()) return false;
        const qsizetype col = indexIn(cols, key[i].first);
        if (col < 0 || values[col].isNull() || values[col].toString() != key[i].second) return false;
        keyText += key[i].second;
        keyText += QChar(0x1f);
    }
    return true;
}

QStringList TSqlBackup::keyFieldsOf(const QString &table)
{
    return table.compare(QLatin1String("trans"), Qt::CaseInsensitive) == 0 ? kTransKey : SQLBackupKeyFields(table);
}

qsizetype TSqlBackup::indexIn(const QStringList &cols, const QString &name) { return columnIndex(cols, name); }

void TSqlBackup::restoreSlice(const QString &table, const QList<QPair<QByteArray, QByteArray>> &lines, TRestoreResult &r)
{
    if (lines.isEmpty()) return;
    const auto asText = [&lines](const QList<int> &only) {
        QList<QPair<QString, QString>> text;
        if (only.isEmpty())
            for (const auto &[key, values] : lines) text << qMakePair(SQLBakUnscramble(key), SQLBakUnscramble(values));
        else
            for (const int i : only) text << qMakePair(SQLBakUnscramble(lines[i].first), SQLBakUnscramble(lines[i].second));
        return text;
    };
    if (lines.size() >= FewRows && TServerCopyIn(db_.Database1.Handle()).Available()) {
        QStringList cols;
        try {
            cols = columnsOf(table);
        } catch (const std::exception &) {
            // A table the database lacks: each row is refused and logged on its own.
            for (const auto &[key, values] : asText({})) tally(r, restoreRow(table, key, values));
            return;
        }
        QList<int> alone;
        if (!copySlice(table, cols, lines, r, alone)) {
            for (const auto &[key, values] : asText({})) tally(r, restoreRow(table, key, values));
            return;
        }
        if (!alone.isEmpty())
            for (const auto &[key, values] : asText(alone)) tally(r, restoreRow(table, key, values));
        return;
    }
    restoreSliceByStatements(table, asText({}), r);
}

QString TSqlBackup::workTable(const QString &table)
{
    const QString name = QStringLiteral("restore_") + table.toLower();
    if (!workTables_.contains(name)) {
        // Made outside the slices' transactions, so a slice rolled back keeps it.
        QSqlQuery q(db_.Database1.Handle());
        if (!q.exec(QStringLiteral("create temporary table if not exists ") + name + QStringLiteral(" (like ") + table
                    + QStringLiteral(", restore_ord bigserial) on commit delete rows")))
            throw EDatabaseError(q.lastError().text());
        workTables_ << name;
    }
    return QStringLiteral("pg_temp.") + name;
}

namespace {
// A slice's keyed rows copied straight into their table as they are read, the server taking
// each block while the next is read: in one transaction, all of them or none.
class TStraightCopy {
public:
    TStraightCopy(StationDb &db, const QString &table, const QStringList &cols)
    {
        try {
            tx_.emplace(db);
            copy_.emplace(db.Database1.Handle());
            ok_ = copy_->Begin(table, cols);
        } catch (const std::exception &) {
            ok_ = false;
        }
    }
    // Sends what the text gained since the last time once that is a block's worth, or all of
    // it with `last`.
    void Feed(const QByteArray &text, bool last)
    {
        if (!ok_ || (!last && text.size() - sent_ < kBlock)) return;
        ok_ = copy_->Put(QByteArray::fromRawData(text.constData() + sent_, text.size() - sent_));
        sent_ = text.size();
    }
    // True, committed, when the table took all `rows` rows.
    bool End(qint64 rows)
    {
        if (!ok_) return false;
        try {
            if (copy_->End() != rows) return false;
            tx_->Commit();
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }

private:
    // Small enough that the server takes the first rows of a slice while the rest are read.
    static constexpr qsizetype kBlock = 32 * 1024;
    // The copy ends before the transaction does (a copy not ended is given up first).
    std::optional<TDbTransaction> tx_;
    std::optional<TServerCopyIn> copy_;
    qsizetype sent_ = 0;
    bool ok_ = false;
};
} // namespace

bool TSqlBackup::copySlice(const QString &table, const QStringList &cols, const QList<QPair<QByteArray, QByteArray>> &lines, TRestoreResult &r,
                           QList<int> &alone)
{
    const QStringList fields = keyFieldsOf(table);
    QList<qsizetype> keyCols;
    for (const QString &f : fields) keyCols << indexIn(cols, f);
    const bool keyed = !fields.isEmpty() && !keyCols.contains(-1);
    // The rows in the server's copy form, those whose key names the table's key fields with
    // the values their value line carries; any other row is restored on its own.
    QByteArray copyText, valueBytes, keyBytes, values, keyValues;
    QList<TBakField> parsed, keyParsed;
    QList<QByteArray> keyNames;
    copyText.reserve(lines.size() * 256);
    // Where the table's unique key refuses any row it holds and the table was empty at its
    // first slice, the rows go straight in as they are read (a slice the table refuses in
    // part, a key the file repeats, then goes the longer way, and so do the table's later
    // slices).
    std::unique_ptr<TStraightCopy> straight;
    if (keyed && straightTable(table)) straight = std::make_unique<TStraightCopy>(db_, table, cols);
    qint64 rows = 0;
    for (int i = 0; i < lines.size(); ++i) {
        bool ok = keyed;
        if (ok) {
            bakUnscrambleBytes(lines[i].second, valueBytes);
            ok = bakParseValues(valueBytes, values, parsed) && parsed.size() == cols.size();
        }
        if (ok) {
            bakUnscrambleBytes(lines[i].first, keyBytes);
            ok = bakParseKey(keyBytes, keyValues, keyNames, keyParsed) && keyNames.size() == fields.size();
        }
        for (qsizetype k = 0; ok && k < keyNames.size(); ++k) {
            const TBakField &kv = keyParsed[k];
            const TBakField &v = parsed[keyCols[k]];
            ok = QString::fromLatin1(keyNames[k]).compare(fields[k], Qt::CaseInsensitive) == 0 && !kv.Missing && !v.Missing && kv.Size == v.Size
                 && std::memcmp(keyValues.constData() + kv.At, values.constData() + v.At, size_t(v.Size)) == 0;
        }
        if (!ok) {
            alone << i;
            continue;
        }
        for (qsizetype c = 0; c < parsed.size(); ++c) {
            if (c > 0) copyText += '\t';
            AppendCopyField(copyText, parsed[c].Missing ? nullptr : values.constData() + parsed[c].At, parsed[c].Size);
        }
        copyText += '\n';
        ++rows;
        if (straight) straight->Feed(copyText, false);
    }
    if (straight) {
        straight->Feed(copyText, true);
        const bool in = straight->End(rows);
        straight.reset();
        if (in) {
            r.Inserted += int(rows);
            return true;
        }
        straight_.insert(table.toLower(), false);
    }
    if (rows == 0) return true;
    try {
        const QString work = workTable(table);
        QStringList names, distinct, match;
        for (const QString &c : cols) names << quotedName(c);
        for (const qsizetype k : keyCols) {
            distinct << quotedName(cols[k]);
            match << QStringLiteral("t.") + quotedName(cols[k]) + QStringLiteral(" = s.") + quotedName(cols[k]);
        }
        TDbTransaction tx(db_);
        TServerCopyIn copy(db_.Database1.Handle());
        if (!copy.Begin(work, cols) || !copy.Put(copyText)) throw EDatabaseError(copy.Error());
        const qint64 copied = copy.End();
        if (copied < 0) throw EDatabaseError(copy.Error());
        // A key met earlier in the file went in already or was there: the first row of a key
        // goes in, unless the table has the key.
        QSqlQuery put(db_.Database1.Handle());
        const QString list = names.join(QLatin1Char(','));
        if (!put.exec(QStringLiteral("insert into ") + table + QStringLiteral(" (") + list + QStringLiteral(") select ") + list + QStringLiteral(" from (select distinct on (")
                      + distinct.join(QLatin1Char(',')) + QStringLiteral(") ") + list + QStringLiteral(" from ") + work + QStringLiteral(" order by ")
                      + distinct.join(QLatin1Char(',')) + QStringLiteral(", restore_ord) s where not exists (select 1 from ") + table
                      + QStringLiteral(" t where ") + match.join(QStringLiteral(" and ")) + QLatin1Char(')')))
            throw EDatabaseError(put.lastError().text());
        const int inserted = put.numRowsAffected();
        tx.Commit();
        r.Inserted += inserted;
        r.Skipped += int(copied) - inserted;
        return true;
    } catch (const std::exception &e) {
        // A row the table refuses fails the slice: it is rolled back and its rows go one by
        // one, so each refused row is counted and logged.
        DText(999, QStringLiteral("<Q.Res>") + table + QStringLiteral(": slice restored row by row: ") + ExceptionText(e));
        alone.clear();
        return false;
    }
}

bool TSqlBackup::straightTable(const QString &table)
{
    const QString name = table.toLower();
    const auto known = straight_.constFind(name);
    if (known != straight_.constEnd()) return known.value();
    // A unique index over some of the key fields refuses any row whose key the table has or
    // the copy brings twice. Only one the server checks at each row counts (no partial one,
    // none over expressions, none checked only at the commit).
    bool held = false;
    QSqlQuery q(db_.Database1.Handle());
    if (q.prepare(QStringLiteral("select i.indexrelid, a.attname from pg_index i join pg_attribute a on a.attrelid = i.indrelid and a.attnum = any(i.indkey) "
                                 "where i.indrelid = cast(? as regclass) and i.indisunique and i.indimmediate and i.indisvalid and i.indisready "
                                 "and i.indpred is null and i.indexprs is null order by i.indexrelid"))) {
        q.addBindValue(name);
        if (q.exec()) {
            const QStringList fields = keyFieldsOf(table);
            QMap<qint64, bool> within; // per index: every column of it a key field
            while (q.next()) {
                const bool field = indexIn(fields, q.value(1).toString()) >= 0;
                const qint64 index = q.value(0).toLongLong();
                within[index] = within.value(index, true) && field;
            }
            held = !fields.isEmpty() && std::any_of(within.cbegin(), within.cend(), [](bool b) { return b; });
        }
    }
    // Only an empty table takes the rows straight: one that holds rows (a configuration table
    // the restore finds as it was backed up) would refuse the copy at a row it has, after the
    // whole slice was sent, and the slice would then go the longer way all the same.
    if (held) {
        QSqlQuery any(db_.Database1.Handle());
        held = any.exec(QStringLiteral("select 1 from ") + name + QStringLiteral(" limit 1")) && !any.next();
    }
    straight_.insert(name, held);
    return held;
}

void TSqlBackup::restoreSliceByStatements(const QString &table, const QList<QPair<QString, QString>> &lines, TRestoreResult &r)
{
    if (lines.isEmpty()) return;
    QStringList cols;
    try {
        cols = columnsOf(table);
    } catch (const std::exception &) {
        // A table the database lacks: each row is refused and logged on its own.
        for (const auto &[key, values] : lines) tally(r, restoreRow(table, key, values));
        return;
    }
    QList<QList<QVariant>> batch;
    QList<int> alone; // lines restored on their own
    QSet<QString> keys;
    int repeated = 0;
    for (int i = 0; i < lines.size(); ++i) {
        QList<QVariant> values;
        QString keyText;
        if (!ParseValueList(lines[i].second, values) || !keyedRow(table, lines[i].first, values, keyText)) {
            alone << i;
            continue;
        }
        // A key met earlier in the slice: that row went in or was there already.
        if (keys.contains(keyText)) {
            ++repeated;
            continue;
        }
        keys.insert(keyText);
        batch << values;
    }
    bool batched = batch.isEmpty();
    int inserted = 0;
    if (!batched) {
        try {
            TDbTransaction tx(db_);
            const int step = rowsAStatement(int(cols.size()));
            for (qsizetype first = 0; first < batch.size(); first += step) {
                const int rows = int(std::min<qsizetype>(batch.size() - first, step));
                QSqlQuery &put = sliceInsert(table, cols, rows);
                int at = 0;
                for (qsizetype i = first; i < first + rows; ++i)
                    for (const QVariant &v : std::as_const(batch[i])) put.bindValue(at++, v);
                if (!put.exec()) throw EDatabaseError(put.lastError().text());
                inserted += put.numRowsAffected();
            }
            tx.Commit();
            batched = true;
        } catch (const std::exception &e) {
            // A row the table refuses fails the slice's statement: the slice is rolled back and
            // its rows go one by one, so each refused row is counted and logged.
            DText(999, QStringLiteral("<Q.Res>") + table + QStringLiteral(": slice restored row by row: ") + ExceptionText(e));
        }
    }
    if (!batched) {
        for (const auto &[key, values] : lines) tally(r, restoreRow(table, key, values));
        return;
    }
    r.Inserted += inserted;
    r.Skipped += int(batch.size()) - inserted + repeated;
    for (const int i : alone) tally(r, restoreRow(table, lines[i].first, lines[i].second));
}

QSqlQuery &TSqlBackup::sliceInsert(const QString &table, const QStringList &cols, int rows)
{
    // Prepared once for a table and a count of rows, and run for slice after slice: the rows
    // of the statement whose key the table lacks go in.
    const QString key = table.toLower() + QLatin1Char('/') + QString::number(rows);
    auto it = sliceInserts_.find(key);
    if (it != sliceInserts_.end()) return *it->second;
    QStringList names, marks, match;
    // On the server each value is read as its column's kind (without a length, so that a value
    // too long is refused as a row by row restore refuses it, never cut).
    const QStringList kinds = columnKinds(table, cols);
    for (qsizetype c = 0; c < cols.size(); ++c) {
        names << quotedName(cols[c]);
        marks << (kinds.value(c).isEmpty() ? QStringLiteral("?") : QStringLiteral("cast(? as ") + kinds[c] + QLatin1Char(')'));
    }
    for (const QString &f : keyFieldsOf(table)) {
        const QString col = quotedName(cols[indexIn(cols, f)]);
        match << QStringLiteral("t.") + col + QStringLiteral(" = s.") + col;
    }
    QStringList picked;
    for (const QString &n : std::as_const(names)) picked << QStringLiteral("s.") + n;
    const QString row = QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    auto q = std::make_unique<QSqlQuery>(db_.Database1.Handle());
    if (!q->prepare(QStringLiteral("insert into ") + table + QStringLiteral(" (") + names.join(QLatin1Char(',')) + QStringLiteral(") select ")
                    + picked.join(QLatin1Char(',')) + QStringLiteral(" from (values ") + QStringList(rows, row).join(QLatin1Char(',')) + QStringLiteral(") as s(")
                    + names.join(QLatin1Char(',')) + QStringLiteral(") where not exists (select 1 from ") + table + QStringLiteral(" t where ")
                    + match.join(QStringLiteral(" and ")) + QLatin1Char(')')))
        throw EDatabaseError(q->lastError().text());
    return *sliceInserts_.emplace(key, std::move(q)).first->second;
}

QStringList TSqlBackup::columnKinds(const QString &table, const QStringList &cols)
{
    if (db_.Database1.Handle().driverName() != QLatin1String("QPSQL")) return {};
    QSqlQuery q(db_.Database1.Handle());
    // The kind by its own name, never with a length: "character" alone would be one character.
    if (!q.prepare(QStringLiteral("select a.attname, format('%I.%I', n.nspname, t.typname) from pg_attribute a join pg_type t on t.oid = a.atttypid "
                                  "join pg_namespace n on n.oid = t.typnamespace where a.attrelid = cast(? as regclass) and a.attnum > 0 and not a.attisdropped")))
        throw EDatabaseError(q.lastError().text());
    q.addBindValue(table.toLower());
    if (!q.exec()) throw EDatabaseError(q.lastError().text());
    QMap<QString, QString> kinds;
    while (q.next()) kinds.insert(q.value(0).toString().toLower(), q.value(1).toString());
    QStringList out;
    for (const QString &c : cols) out << kinds.value(c.toLower());
    return out;
}

void TSqlBackup::dropWorkTables()
{
    for (const QString &t : std::as_const(workTables_)) {
        QSqlQuery q(db_.Database1.Handle());
        q.exec(QStringLiteral("drop table if exists pg_temp.") + t);
    }
    workTables_.clear();
}

void TSqlBackup::dropStatements()
{
    sliceInserts_.clear();
    dropWorkTables();
    straight_.clear();
}

int TSqlBackup::execSql(const QString &sql, const QVariantMap &params)
{
    TQuery q(db_.Query1.DatabaseName);
    q.SetSQL(sql);
    q.SetParams(params);
    q.ExecSQL();
    return q.RowsAffected();
}


bool TSqlBackup::restoreRows(QFile &f, const QString &table, int count, TRestoreResult &r, const std::function<bool(int)> &paced)
{
    // A restore that stops keeps what went in; it says where it stopped, so that running it
    // again (which skips the rows already there) finishes it.
    const auto stopped = [&](int rowsDone, const QString &why) {
        r.Error = QStringLiteral("The restore stopped in table %1 after %2 of its %3 rows: %4").arg(table).arg(rowsDone).arg(count).arg(why);
        DText(999, QStringLiteral("<Q.Res>") + r.Error);
        return false;
    };
    QList<QPair<QByteArray, QByteArray>> slice;
    int restored = 0;
    for (int i = 0; i < count;) {
        QByteArray key, values;
        bool more = false;
        QString why = QStringLiteral("the backup file ends there.");
        try {
            more = readRawLine(f, key) && readRawLine(f, values);
        } catch (const std::exception &e) {
            why = ExceptionText(e);
        }
        if (more) {
            slice << qMakePair(key, values);
            ++i;
        }
        if (more && i < count && slice.size() < RestoreSliceRows) continue;
        try {
            restoreSlice(table, slice, r);
        } catch (const std::exception &e) {
            return stopped(restored, ExceptionText(e));
        }
        restored += int(slice.size());
        slice.clear();
        if (!more) return stopped(restored, why);
        if (!paced(i)) return false;
    }
    return true;
}

TRestoreResult TSqlBackup::RestoreDatabase(const QString &fileName)
{
    TRestoreResult r;
    try {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
        QString line;
        if (!readLine(f, line) || line != QLatin1String(kDatabaseHeader)) return r;
        r.HeaderOk = true;
        if (hooks_.WriteToAuditTrail) hooks_.WriteToAuditTrail(QStringLiteral("Restore"), QStringLiteral("Database"));
        const QStringList &tables = SQLBackupTables();
        int done = 0;
        QString table, countText;
        while (readLine(f, table)) {
            if (!tables.contains(table, Qt::CaseInsensitive)) {
                r.Error = QStringLiteral("Unknown table in backup file: ") + table.left(40);
                break;
            }
            bool ok = false;
            const int count = readLine(f, countText) ? countText.toInt(&ok) : 0;
            if (!ok || count < 0) {
                r.Error = QStringLiteral("Damaged row count for ") + table;
                break;
            }
            ++done;
            r.FileCount += count;
            const bool whole = restoreRows(f, table, count, r, [&](int i) {
                if (progress(done - 1, tables.size())) return true;
                r.Cancelled = true;
                r.Error = QStringLiteral("Restore cancelled in table %1 after %2 of its %3 rows; the rows after it were not restored.")
                              .arg(table)
                              .arg(i)
                              .arg(count);
                return false;
            });
            // Every commit empties each work table the connection holds: one is kept at a
            // time, so the commits of the tables after it do not grow dearer.
            dropWorkTables();
            if (!whole) break;
        }
        if (r.Error.isEmpty()) work_.Report(tables.size(), tables.size());
    } catch (const std::exception &e) {
        r.Error = ExceptionText(e);
        DText(999, QStringLiteral("<Q.Res>") + r.Error);
    }
    dropStatements();
    return r;
}

TRestoreResult TSqlBackup::RestoreTransactions(const QString &fileName)
{
    TRestoreResult r;
    try {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
        QString line, countText, range;
        if (!readLine(f, line) || line != QLatin1String(kTransHeader)) return r;
        bool ok = false;
        const int count = readLine(f, countText) ? countText.toInt(&ok) : 0;
        if (!ok || count < 0 || !readLine(f, range)) return r;
        r.HeaderOk = true;
        r.FileCount = count;
        if (hooks_.WriteToAuditTrail)
            hooks_.WriteToAuditTrail(QStringLiteral("Restore"), QStringLiteral("Trans:") + Copy(range, 1, 8) + QStringLiteral(" to ") +
                                                                  Copy(range, 10, 8) + QStringLiteral(" [") + QString::number(count) +
                                                                  QLatin1Char(']'));
        restoreRows(f, QStringLiteral("trans"), count, r, [&](int i) {
            if (progress(i, count) || i >= count) return true;
            r.Cancelled = true;
            r.Error = QStringLiteral("Restore cancelled after %1 of %2 rows; the rows after it were not restored.").arg(i).arg(count);
            return false;
        });
        if (r.Error.isEmpty()) work_.Report(count, count);
    } catch (const std::exception &e) {
        r.Error = ExceptionText(e);
        DText(999, QStringLiteral("<Q.Tran.res>") + r.Error);
    }
    dropStatements();
    return r;
}
