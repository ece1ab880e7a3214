/*
 * Keeps a text journal of records and their batches, where a change of state is appended as a
 * further line and old lines stay as they are. An R line holds a record and a D line marks its key
 * done; a B line notes a whole batch, and S, U and A lines follow its acknowledgement. read()
 * replays the lines from the top to rebuild that state, and the other readers go through it.
 * DropIfDone shortens the file once no record is pending. The remaining functions code names into
 * file names and back, and write and parse set-aside files.
 */
#include "comm/trans/TransJournal.h"

#include "core/Globals.h"
#include "core/LogEvery.h"
#include "core/Logger.h"
#include "platform/DurableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

namespace {
// The percent sign must stay out of this set: it starts a code, so a literal one is written as %25
// and decodedFileName can tell the two apart.
bool safeFileChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-' || u == ' ' || u == '$';
}
} // namespace

QString TTransJournal::Path() const { return path_.isEmpty() ? ExeDir + QStringLiteral("TRANS.JNL") : path_; }

namespace {
bool appendToJournal(const QString &path, const QByteArray &data)
{
    // Nothing to write counts as success without touching the file, so MarkDone with no keys
    // returns true.
    if (data.isEmpty()) return true;
    QString why;
    if (AppendLinesDurably(path, data, QByteArray(TornLineMark) + '\n', &why)) return true;
    DText(999, QStringLiteral("<TransJournal> ") + path + QStringLiteral(": ") + why);
    return false;
}
QByteArray recordLines(const QList<TJournalRecord> &batch)
{
    // Device and record go out as hexadecimal, so a tab or line end inside them cannot split the
    // line. The key is written as it is and must hold neither. Unit 3, device "D1", record "A1"
    // and key "k1" give the fields R, k1, 3, 4431 and 4131.
    QByteArray data;
    for (const TJournalRecord &r : batch)
        data += "R\t" + r.key.toLatin1() + '\t' + QByteArray::number(r.unit) + '\t' + r.device.toUtf8().toHex() + '\t' +
                r.record.toHex() + '\n';
    return data;
}
QByteArray noteLine(const TJournalBatch &whole)
{
    QByteArray note = "B\t" + whole.id.toLatin1() + '\t' + QByteArray::number(whole.unit) + '\t' + whole.device.toUtf8().toHex() + '\t';
    for (qsizetype i = 0; i < whole.records.size(); ++i) note += (i ? "," : "") + whole.records[i].toHex();
    return note + '\n';
}
QByteArray ackSentLine(const QString &batchId) { return "S\t" + batchId.toLatin1() + '\n'; }
} // namespace

bool TTransJournal::Append(const TJournalBatch &whole, const QList<TJournalRecord> &batch)
{
    // Note and records go in with one append, note first, because read() starts a new batch at the
    // first record after a note.
    return appendToJournal(Path(), noteLine(whole) + recordLines(batch));
}

// Order in the file counts for S and U lines: whichever comes later for a batch id decides whether
// its acknowledgement reads as sent. An A line is not taken back by either.
bool TTransJournal::MarkAckSent(const QString &batchId) { return appendToJournal(Path(), ackSentLine(batchId)); }
bool TTransJournal::MarkAcked(const QString &batchId) { return appendToJournal(Path(), "A\t" + batchId.toLatin1() + '\n'); }
bool TTransJournal::MarkAckNotSent(const QString &batchId) { return appendToJournal(Path(), "U\t" + batchId.toLatin1() + '\n'); }

bool TTransJournal::Append(const QList<TJournalRecord> &batch) { return appendToJournal(Path(), recordLines(batch)); }

bool TTransJournal::Writable() const
{
    QString why;
    // appendToJournal would not do here, as it returns true on empty data before it reaches the
    // file.
    if (AppendLinesDurably(Path(), QByteArray(), QByteArray(TornLineMark) + '\n', &why)) return true;
    DTextEvery(999, QStringLiteral("<TransJournal> not writable"), QStringLiteral("<TransJournal> ") + Path() + QStringLiteral(": ") + why);
    return false;
}

bool TTransJournal::MarkDone(const QStringList &keys)
{
    QByteArray data;
    for (const QString &key : keys) data += "D\t" + key.toLatin1() + '\n';
    return appendToJournal(Path(), data);
}

// A journal that cannot be read also gives an empty list; a caller that has to tell the two apart
// needs the result of ReadRecords.
QList<TJournalRecord> TTransJournal::Pending() const
{
    QList<TJournalRecord> pending;
    for (const TJournalRecord &r : Records())
        if (!r.done) pending.append(r);
    return pending;
}

QList<TJournalRecord> TTransJournal::Records() const
{
    QList<TJournalRecord> records;
    ReadRecords(records);
    return records;
}

bool TTransJournal::ReadRecords(QList<TJournalRecord> &records, QList<TJournalBatch> *batches) const
{
    return read(records, batches, nullptr);
}

int TTransJournal::ForeignLines() const
{
    QList<TJournalRecord> records;
    int foreign = 0;
    return read(records, nullptr, &foreign) ? foreign : 0;
}

bool TTransJournal::read(QList<TJournalRecord> &records, QList<TJournalBatch> *batches, int *foreign) const
{
    records.clear();
    if (batches) batches->clear();
    QFile f(Path());
    if (!f.exists()) return true;
    if (f.size() > MaxBytes) {
        DText(999, QStringLiteral("<TransJournal> ") + Path() + QStringLiteral(": too large to read (%1 bytes)").arg(f.size()));
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        DText(999, QStringLiteral("<TransJournal> ") + Path() + QStringLiteral(": ") + f.errorString());
        return false;
    }
    const QByteArray data = f.readAll();
    // readAll reports no failure itself and may return only part of the data. Going on with that
    // could lose D lines and make finished records look pending.
    if (f.error() != QFileDevice::NoError) {
        DText(999, QStringLiteral("<TransJournal> ") + Path() + QStringLiteral(": ") + f.errorString());
        return false;
    }
    QSet<QString> done, seen, ackSent, acked;
    QList<TJournalBatch> notes;
    QList<QByteArray> lines = data.split('\n');
    // The last line of a file cut by a crash has no end: it was never complete. (After
    // the last end of a whole file the text is empty.)
    lines.removeLast();
    bool lastWasMark = false;
    int bad = 0;
    const auto badLine = [&](qsizetype lineNo, const QByteArray &line) {
        // A line a crash cut short was closed off as such; any other is damage.
        if (foreign && !IsTornLine(line)) ++*foreign;
        // A few are told; a damaged file must not flood the log.
        if (++bad <= 10)
            DText(999, QStringLiteral("<TransJournal> line %1 passed over: ").arg(lineNo + 1) + QString::fromLatin1(line.left(80).toHex()));
    };
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QByteArray &line = lines[n];
        if (line.size() > MaxLine || IsTornLine(line)) {
            badLine(n, line);
            continue;
        }
        const QList<QByteArray> parts = line.split('\t');
        const bool mark = parts.value(0) == "D" || parts.value(0) == "S" || parts.value(0) == "A" || parts.value(0) == "U";
        if (mark && parts.size() == 2 && !parts[1].isEmpty()) {
            const QString key = QString::fromLatin1(parts[1]);
            // "U" takes back an earlier "S": the line took none of that acknowledgement.
            if (parts[0] == "U") ackSent.remove(key);
            else (parts[0] == "D" ? done : parts[0] == "S" ? ackSent : acked).insert(key);
        } else if (parts.value(0) == "B" && parts.size() == 5 && !parts[1].isEmpty()) {
            bool ok = false;
            TJournalBatch b;
            b.id = QString::fromLatin1(parts[1]);
            b.unit = parts[2].toInt(&ok);
            b.device = QString::fromUtf8(QByteArray::fromHex(parts[3]));
            for (const QByteArray &hex : parts[4].split(',')) {
                const QByteArray r = QByteArray::fromHex(hex);
                // fromHex skips characters that are not hexadecimal digits, so the length is
                // compared: "41xx" gives one byte, and 2 is not 4.
                if (r.size() * 2 != hex.size()) ok = false;
                b.records.append(r);
            }
            if (!ok || QByteArray::fromHex(parts[3]).size() * 2 != parts[3].size()) {
                badLine(n, line);
                continue;
            }
            notes.append(b);
            // The records written after the note are a batch of their own.
            lastWasMark = true;
            // Going on to the end of the loop would clear lastWasMark again, because a B line does
            // not count as a mark there.
            continue;
        } else if (parts.value(0) == "R" && parts.size() == 5) {
            bool ok = false;
            TJournalRecord r;
            r.key = QString::fromLatin1(parts[1]);
            r.unit = parts[2].toInt(&ok);
            r.device = QString::fromUtf8(QByteArray::fromHex(parts[3]));
            r.record = QByteArray::fromHex(parts[4]);
            if (!ok || r.key.isEmpty() || r.record.isEmpty() || r.record.size() * 2 != parts[4].size()
                || QByteArray::fromHex(parts[3]).size() * 2 != parts[3].size()) {
                badLine(n, line);
                continue;
            }
            // A record written twice is one record.
            if (seen.contains(r.key)) continue;
            seen.insert(r.key);
            // The batch number rises when the device changes or when a note or mark stood before
            // the record. Two records of D1, a D line and a third record of D1 get 0, 0 and 1. A
            // line passed over leaves lastWasMark as it was.
            r.batch = records.isEmpty() ? 0 : records.last().batch + (records.last().device != r.device || lastWasMark);
            records.append(r);
        } else {
            if (!line.isEmpty()) badLine(n, line);
            continue;
        }
        lastWasMark = mark;
    }
    if (bad > 10) DText(999, QStringLiteral("<TransJournal> %1 lines passed over in all").arg(bad));
    // Set only after the last line, since a record's D line is written after the record itself.
    for (TJournalRecord &r : records) r.done = done.contains(r.key);
    if (batches) {
        for (TJournalBatch &b : notes) {
            b.ackSent = ackSent.contains(b.id);
            b.acked = acked.contains(b.id);
        }
        *batches = notes;
    }
    return true;
}

void TTransJournal::DropIfDone(qint64 keepBytes)
{
    const QFileInfo info(Path());
    if (!info.exists() || info.size() < keepBytes) return;
    QList<TJournalRecord> records;
    QList<TJournalBatch> notes;
    if (!ReadRecords(records, &notes)) return;
    for (const TJournalRecord &r : records)
        if (!r.done) return;
    // A device's last batch whose acknowledgement was never echoed is what its controller
    // may send again after a restart: its note stays, in a journal of only such notes.
    QMap<QString, TJournalBatch> last;
    // Notes come in file order, so a later one replaces an earlier one of the same device: b1 and
    // then b2 for D1 leave b2.
    for (const TJournalBatch &b : std::as_const(notes)) last[b.device] = b;
    QByteArray kept;
    for (const TJournalBatch &b : std::as_const(last)) {
        if (b.acked || b.records.isEmpty()) continue;
        kept += noteLine(b);
        // The S line is written anew, or the sent state would be lost with the old content.
        if (b.ackSent) kept += ackSentLine(b.id);
    }
    if (kept.isEmpty()) {
        QFile::remove(Path());
        return;
    }
    QString why;
    if (!ReplaceDurably(Path(), kept, &why))
        DText(999, QStringLiteral("<TransJournal> ") + Path() + QStringLiteral(" not made smaller: ") + why);
}

namespace {
// text with every character a file name cannot carry as it is written as "%" and two
// hexadecimal digits of each of its UTF-8 bytes.
QString codedForFileName(const QString &text)
{
    QString name;
    for (const QChar c : text) {
        if (safeFileChar(c)) {
            name += c;
            continue;
        }
        // One character may need several codes: "A.1" becomes "A%2E1", and "é" becomes "%C3%A9".
        for (const char b : QString(c).toUtf8())
            name += QLatin1Char('%') + QStringLiteral("%1").arg(quint8(b), 2, 16, QLatin1Char('0')).toUpper();
    }
    return name;
}

QString decodedFileName(const QString &coded)
{
    // Bytes are collected first and read as UTF-8 at the end, because a character may be spread
    // over several codes. A percent sign without a valid number after it stays as it is.
    QByteArray bytes;
    for (qsizetype i = 0; i < coded.size(); ++i) {
        bool ok = false;
        if (coded.at(i) == QLatin1Char('%') && i + 2 < coded.size()) {
            const int v = coded.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                bytes.append(char(v));
                i += 2;
                continue;
            }
        }
        bytes += QString(coded.at(i)).toUtf8();
    }
    return QString::fromUtf8(bytes);
}

// The inside of prefix + coded + suffix; empty when the name is not of that form.
QString codedPart(const QString &fileName, QLatin1String prefix, QLatin1String suffix)
{
    // The length test asks for at least one character between the two ends, so prefix and suffix
    // cannot overlap.
    if (fileName.size() <= prefix.size() + suffix.size() || !fileName.startsWith(prefix, Qt::CaseInsensitive) ||
        !fileName.endsWith(suffix, Qt::CaseInsensitive))
        return {};
    return fileName.mid(prefix.size(), fileName.size() - prefix.size() - suffix.size());
}

const QLatin1String kLineJournalPrefix("TRANS_");
const QLatin1String kLineJournalSuffix(".JNL");
} // namespace

QString SetAsideFileName(const QString &device) { return QStringLiteral("_SQL") + codedForFileName(device) + QStringLiteral(".$R$"); }

QString DeviceOfSetAsideFile(const QString &fileName)
{
    if (!fileName.startsWith(QLatin1String("_SQL"), Qt::CaseInsensitive) || !fileName.endsWith(QLatin1String(".$R$"), Qt::CaseInsensitive))
        return {};
    return decodedFileName(fileName.mid(4, fileName.size() - 8));
}

QString LineJournalName(const QString &address)
{
    // Trimmed first, so an address of spaces only gives no name, and spaces at the ends do not
    // come back from AddressOfLineJournal.
    const QString a = address.trimmed();
    return a.isEmpty() ? QString() : kLineJournalPrefix + codedForFileName(a) + kLineJournalSuffix;
}

QString AddressOfLineJournal(const QString &fileName)
{
    const QString coded = codedPart(fileName, kLineJournalPrefix, kLineJournalSuffix);
    return coded.isEmpty() ? QString() : decodedFileName(coded);
}

bool SetAsideRecords(const QString &device, const QList<QPair<QByteArray, QString>> &records)
{
    QByteArray data;
    for (const auto &[record, key] : records) {
        data += record;
        if (!key.isEmpty()) data += '\t' + key.toLatin1();
        data += "\r\n";
    }
    const QString path = ExeDir + SetAsideFileName(device);
    QString why;
    if (AppendLinesDurably(path, data, QByteArray(TornLineMark) + "\r\n", &why)) return true;
    TryErrLog(QStringLiteral("<SQLSetAside> ") + path + QStringLiteral(": ") + why);
    return false;
}

void ParseSetAsideLine(const QByteArray &line, QByteArray &record, QString &key)
{
    QByteArray l = line;
    while (l.endsWith('\r') || l.endsWith('\n')) l.chop(1);
    // The last tab divides, so a record may contain tabs itself if a key follows, while the key
    // must not.
    const qsizetype tab = l.lastIndexOf('\t');
    // A tab at the start, or with nothing behind it, belongs to the record: "abc", tab, "k1" is
    // split, while "abc" and a tab stay whole and leave the key empty.
    if (tab > 0 && l.size() - tab > 1) {
        record = l.left(tab);
        key = QString::fromLatin1(l.mid(tab + 1));
    } else {
        record = l;
        key.clear();
    }
}

bool IsTornLine(const QByteArray &line)
{
    // Line ends are cut first, so the test serves both the journal's "\n" and the "\r\n" of
    // set-aside files.
    QByteArray l = line;
    while (l.endsWith('\r') || l.endsWith('\n')) l.chop(1);
    return l.endsWith(TornLineMark);
}
