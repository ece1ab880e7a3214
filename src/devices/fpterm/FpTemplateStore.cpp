/*
 * Keeps one scrambled record per user and the fingers' template files, and turns the records into
 * text for the user list. A record is put together by MakeRecord, scrambled by EncID and stored;
 * reading goes back through DecID and ParseRecord. The edition chooses the place on each call: the
 * networked one goes through rows_, the local one through the ini file F8.Dat. For a full local
 * read, BeginBatch loads the present entries, SavetoCardFile then changes them in memory, and
 * EndBatch writes the file once. Until EndBatch, reads still see the old file.
 */
#include "devices/fpterm/FpTemplateStore.h"

#include "core/Globals.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/TextScramblers.h"
#include "platform/DurableFile.h"
#include "platform/GuardedPath.h"
#include "platform/IniFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {
const QString kCards = QStringLiteral("Cards");

// Accepts plain '0' to '9' and refuses an empty text.
bool isDigits(const QString &s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return !s.isEmpty();
}
}

TFpTemplateStore::TFpTemplateStore(StationDb &db, const QString &folder) : folder_(folder), rows_(db, Family)
{
    // CardFile() appends the file name straight to folder_, so the slash must be there.
    if (!folder_.endsWith(QLatin1Char('/'))) folder_ += QLatin1Char('/');
}

bool TFpTemplateStore::networked() const { return NetEdition; }

// False covers both a missing file and one over the size limit; only the second is logged. A
// caller that must tell them apart, as RemoveFromF8CardList does, tests for the file first.
bool TFpTemplateStore::cardFileReadable() const
{
    const QFileInfo info(CardFile());
    if (!info.exists()) return false;
    if (info.size() > MaxCardFileBytes) {
        DText(999, QStringLiteral("<ReadCF8> ") + CardFile() + QStringLiteral(" too large, not read"));
        return false;
    }
    return true;
}

// cardNo must have ten characters, since ParseRecord finds the mode letter by its position and not
// by a separator. Card 0001234567, mode P and PIN " 42 " give "0001234567P42".
QString TFpTemplateStore::MakeRecord(const QString &cardNo, QChar mode, const QString &pin)
{
    QString p = pin.trimmed();
    if (p.isEmpty()) p = QString::number(QRandomGenerator::global()->bounded(1000, 100999));
    return cardNo + mode + p;
}

bool TFpTemplateStore::ParseRecord(const QString &record, TFpCardRecord &out)
{
    out = TFpCardRecord{};
    // The length test has to come first: record[10] is valid only from 11 characters on.
    if (record.size() < 11 || !isDigits(record.left(10)) || !FpModeValid(record[10])) return false;
    out.CardNo = record.left(10);
    out.Mode = record[10];
    // MakeRecord puts a number even into a card-only record, so for mode C that filler is dropped
    // here and doesn't pass for a real PIN.
    out.Pin = out.Mode == QLatin1Char('C') ? QString() : record.mid(11, 5);
    return true;
}

// The record goes to the table, to the open batch or straight into F8.Dat, tested in that order.
// Within a batch true means only that the record was collected; whether it reached the disk is
// what EndBatch reports.
bool TFpTemplateStore::SavetoCardFile(const QString &cardId, const QString &cardNo, const QString &pin, QChar mode)
{
    const QString data = EncID(MakeRecord(cardNo, mode, pin));
    // An empty value would read back as a missing entry, so it is refused here.
    if (data.isEmpty()) return false;
    if (networked()) return UpdateZKList(cardId, data);
    if (batch_) {
        batchEntries_[cardId] = data;
        return true;
    }
    if (!QDir().mkpath(folder_)) return false;
    IniFile ini(CardFile());
    if (!ini.WriteString(kCards, cardId, data)) {
        DText(999, QStringLiteral("<SaveCF8> ") + cardId + QStringLiteral(" ") + ini.ErrorString());
        return false;
    }
    return true;
}

bool TFpTemplateStore::ReadFromCardFile(const QString &cardId, TFpCardRecord &out)
{
    out = TFpCardRecord{};
    // The size test runs before IniFile is given the file, so an oversized one is reported as a
    // missing entry instead of being loaded.
    const QString data = networked()            ? GetZKList(cardId)
                         : cardFileReadable() ? IniFile(CardFile()).ReadString(kCards, cardId, QString())
                                              : QString();
    if (data.isEmpty()) return false;
    // A value that is no scrambled record (a damaged line) reads as a missing entry.
    const QString record = DecID(data);
    if (!ParseRecord(record, out)) {
        DText(999, QStringLiteral("<ReadCF8> bad entry for ") + cardId);
        out = TFpCardRecord{};
        return false;
    }
    return true;
}

// A missing file counts as success, since there is nothing to remove, while an oversized one gives
// false because the entry may still be in it. The removal doesn't touch batchEntries_, so call it
// outside a batch; otherwise EndBatch writes the collected copy back.
bool TFpTemplateStore::RemoveFromF8CardList(const QString &cardId)
{
    try {
        if (networked()) return rows_.RemoveCurrent(cardId, QStringLiteral("<RemCF8>"));
        if (!QFile::exists(CardFile())) return true;
        if (!cardFileReadable()) return false;
        IniFile ini(CardFile());
        if (!ini.DeleteKey(kCards, cardId)) {
            DText(999, QStringLiteral("<RemCF8>") + ini.ErrorString());
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RemCF8>") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool TFpTemplateStore::UpdateZKList(const QString &cardId, const QString &data)
{
    return rows_.Update(cardId, data, QStringLiteral("<UpdZKList>"));
}

QString TFpTemplateStore::GetZKList(const QString &cardId) { return rows_.Get(cardId); }

bool TFpTemplateStore::ClearZKList() { return rows_.Rotate(QStringLiteral("<ClrZKList>")); }

// Drops whatever an unfinished batch had collected. In the networked edition batch_ stays false,
// so callers can use the same Begin and End pair there and EndBatch just answers true.
void TFpTemplateStore::BeginBatch()
{
    batchEntries_.clear();
    batch_ = false;
    if (networked()) return;
    // Entries the read does not deliver stay as they were.
    batchEntries_ = CurrentEntries();
    // Set last, so an exception while the entries are read leaves the store in its normal
    // direct-write mode.
    batch_ = true;
}

bool TFpTemplateStore::EndBatch()
{
    if (!batch_) return true;
    // The batch is closed before the write. After a failure the collected entries are gone, and a
    // new BeginBatch and a new read are needed.
    batch_ = false;
    // The file is built anew from the map, in key order, with [Cards] as its one section; other
    // content of the old file is not carried over.
    QByteArray text = "[Cards]\r\n";
    for (auto i = batchEntries_.cbegin(); i != batchEntries_.cend(); ++i)
        text += i.key().toUtf8() + '=' + i.value().toUtf8() + "\r\n";
    batchEntries_.clear();
    QString why;
    if (!QDir().mkpath(folder_) || !ReplaceDurably(CardFile(), text, &why)) {
        DText(999, QStringLiteral("<SaveCF8> ") + why);
        return false;
    }
    return true;
}

bool TFpTemplateStore::SavetoTemplateFile(const QString &fileName, const QByteArray &tmpl)
{
    // An empty template would become a file of nothing but padding, and one over 2048 bytes would
    // make the padding length below negative.
    if (tmpl.isEmpty() || tmpl.size() > TemplateSize) {
        DText(999, QStringLiteral("<SaveTpl> ") + fileName + QStringLiteral(" bad length ") + QString::number(tmpl.size()));
        return false;
    }
    if (!QDir().mkpath(folder_)) return false;
    const QString path = GuardedJoin(folder_, fileName);
    if (path.isEmpty()) return false;
    QByteArray bytes = tmpl;
    bytes.append(TemplateSize - tmpl.size(), '\0');
    QString why;
    if (!ReplaceDurably(path, bytes, &why)) {
        DText(999, QStringLiteral("<SaveTpl> ") + fileName + QStringLiteral(" ") + why);
        return false;
    }
    return true;
}

bool TFpTemplateStore::ReadFromTemplateFile(const QString &fileName, QByteArray &tmpl)
{
    tmpl.clear();
    const QString path = GuardedJoin(folder_, fileName);
    if (path.isEmpty()) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // Asks for one byte more than allowed, so a longer file shows up as 2049 bytes and is refused
    // without being read whole. On success tmpl still has the zero padding that SavetoTemplateFile
    // added.
    const QByteArray bytes = f.read(TemplateSize + 1);
    if (bytes.size() != TemplateSize) {
        DText(999, QStringLiteral("<ReadTpl> ") + fileName + QStringLiteral(" bad length ") + QString::number(bytes.size()));
        return false;
    }
    tmpl = bytes;
    return true;
}

bool TFpTemplateStore::TemplateFileExists(const QString &fileName) const
{
    const QString path = GuardedJoin(folder_, fileName);
    return !path.isEmpty() && QFile::exists(path);
}

bool TFpTemplateStore::BackupCardFile(const QDateTime &now) { return BackupTemplateList(CardFile(), folder_, now); }

// A file that is already gone counts as deleted.
bool TFpTemplateStore::DeleteCardFile() { return !QFile::exists(CardFile()) || QFile::remove(CardFile()); }

// The values are still scrambled; callers pass them through DecID. In the local edition a missing
// or oversized file gives an empty map.
QMap<QString, QString> TFpTemplateStore::CurrentEntries()
{
    QMap<QString, QString> out;
    if (networked()) return rows_.Current();
    if (!cardFileReadable()) return out;
    IniFile ini(CardFile());
    for (const QString &key : ini.ReadSection(kCards)) out.insert(key, ini.ReadString(kCards, key, QString()));
    return out;
}

QString FpModeLabel(const TFpCardRecord &r, bool tableView)
{
    switch (r.Mode.toLatin1()) {
    // Mode F covers two cases, told apart by the card number: ten zeroes mean that no card is
    // known. The view changes only the wording for mode M.
    case 'F': return r.CardNo == QLatin1String("0000000000") ? QStringLiteral("(FP only)") : QStringLiteral("(Card+FP)");
    case 'M': return tableView ? QStringLiteral("(Card+FP)") : QStringLiteral("(FP+Card)");
    case 'C': return QStringLiteral("(Card only)");
    case 'P': return QStringLiteral("(Card+PW)");
    case 'R': return QStringLiteral("(FP+PW)");
    case 'W': return QStringLiteral("(PW Only)");
    default: return QString();
    }
}

QStringList FpUserListLines(TFpTemplateStore &store)
{
    const bool tableView = NetEdition;
    // The file view gives this answer only when F8.Dat is missing. A file without entries leads to
    // a total of 0, whereas an empty table gets the same text as a missing file.
    if (!tableView && !QFile::exists(store.CardFile())) return {QStringLiteral("No template found.")};
    const QMap<QString, QString> entries = store.CurrentEntries();
    if (entries.isEmpty() && tableView) return {QStringLiteral("No template found.")};
    QStringList lines;
    int n = 0;
    for (auto i = entries.cbegin(); i != entries.cend(); ++i) {
        TFpCardRecord r;
        if (!TFpTemplateStore::ParseRecord(DecID(i.value()), r)) {
            lines << QString::asprintf("%4d", ++n) + QStringLiteral(": ") + i.key() + QStringLiteral(" (damaged entry)");
            continue;
        }
        lines << QString::asprintf("%4d", ++n) + QStringLiteral(": ") + i.key() + QLatin1Char(' ') + r.CardNo + QLatin1Char(' ') +
                     FpModeLabel(r, tableView);
    }
    lines << QStringLiteral("> Total: ") + QString::number(n) + QStringLiteral(" Users.");
    return lines;
}
