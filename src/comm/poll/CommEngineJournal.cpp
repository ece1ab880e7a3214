// The poll engine's journal: a batch is on disk before its acknowledgement goes out, each
// record is marked once the store is done with it, and what stayed unmarked is handed on
// again at the start and on retries.

#include "comm/poll/CommEngine.h"

#include "comm/wire/DeviceScanList.h"
#include "comm/wire/WireProtocol.h"
#include "core/Logger.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <exception>
#include <utility>

QString TCommEngine::newKey()
{
    // Each key made is past the one before, so a few tries pass over the journal's keys.
    QString key;
    for (int tries = 0; tries < 100000; ++tries) {
        key = NewRecordKey ? NewRecordKey()
                           : QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('.') + QString::number(++keyCounter_);
        if (!journalKeys_.contains(key)) return key;
    }
    return key;
}

// Writes the records about to be acknowledged (or handed on) to the journal with their
// keys. False when they may not be on disk: the batch must then not be acknowledged.
bool TCommEngine::journalBatch(const QList<QByteArray> &records, const QList<QByteArray> &whole)
{
    batch_.clear();
    batchId_.clear();
    if (journalUnreadable_ && !records.isEmpty()) {
        TryErrLog(QStringLiteral("Batch not acknowledged, journal not readable: ") + Device.Name);
        return false;
    }
    for (const QByteArray &r : records) {
        TJournalRecord j;
        j.unit = Device.Unit;
        j.device = Device.Name;
        j.record = r;
        j.key = newKey();
        batch_.append(j);
    }
    if (batch_.isEmpty()) return true;
    // The controller's batch as it came, so that after a restart the batch it sends again is
    // known whole, the records that were repeats in it included.
    TJournalBatch note;
    note.id = newKey();
    note.unit = Device.Unit;
    note.device = Device.Name;
    note.records = whole;
    if (Journal.Append(note, batch_)) {
        batchId_ = note.id;
        owedBatch_.remove(note.device);
        return true;
    }
    batch_.clear();
    TryErrLog(QStringLiteral("Batch not acknowledged, journal not written: ") + Device.Name);
    return false;
}

int TCommEngine::HandOnJournalled(int unit, const QString &device, const QList<QByteArray> &records, const QStringList &keys,
                                  bool *kept)
{
    if (kept) *kept = true;
    QList<TJournalRecord> batch;
    for (qsizetype i = 0; i < records.size(); ++i) {
        TJournalRecord j;
        j.unit = unit;
        j.device = device;
        j.record = records[i];
        j.key = keys.value(i);
        if (j.key.isEmpty()) j.key = newKey();
        batch.append(j);
    }
    if (batch.isEmpty()) return 0;
    const bool journalled = Journal.Append(batch);
    if (!journalled) TryErrLog(QStringLiteral("Records handed on without the journal: ") + device);
    for (const TJournalRecord &j : batch) {
        if (journalled) {
            markHandedOn(j.key, SaveAcknowledged(unit, device, j.record, j.key));
        } else if (!SaveAcknowledged(unit, device, j.record, j.key)) {
            if (kept) *kept = false;
        }
    }
    Journal.DropIfDone();
    return int(batch.size());
}

bool TCommEngine::SaveAcknowledged(int unit, const QString &device, const QByteArray &record, const QString &)
{
    SaveTrans(unit, device, record, 0);
    return true;
}

// A record the store is done with gets its mark; one it is in doubt about stays in the
// journal and is handed on again by the next retry.
void TCommEngine::markHandedOn(const QString &key, bool done)
{
    if (key.isEmpty()) return;
    if (done && Journal.MarkDone({key})) return;
    journalLeft_ = true;
    if (!done) TryErrLog(QStringLiteral("Trans kept in the journal: ") + key);
}

bool TCommEngine::handOnUnmarked(const QList<TJournalRecord> &all, int &handed)
{
    bool allDone = true;
    for (const TJournalRecord &r : all) {
        if (r.done) continue;
        bool stored = false;
        try {
            stored = AlreadyStored(r.record, r.key, r.device);
        } catch (const std::exception &e) {
            // The store cannot even be asked: the record waits, with its key, among the
            // set-aside records that are replayed once the store answers again.
            DText(999, QStringLiteral("<ReplayJournal>") + ExceptionText(e));
            if (!SetAsideRecords(r.device, {{r.record, r.key}}) || !Journal.MarkDone({r.key})) allDone = false;
            continue;
        }
        if (!stored) {
            DText(999, QStringLiteral("Journal replay: [") + r.device + QStringLiteral("][") + QString::fromLatin1(r.record) +
                           QLatin1Char(']'));
            ++handed;
            if (!SaveAcknowledged(r.unit, r.device, r.record, r.key)) {
                allDone = false;
                continue;
            }
        }
        if (!Journal.MarkDone({r.key})) allDone = false;
    }
    return allDone;
}

bool TCommEngine::RetryJournal()
{
    // Not inside a retry, and never over the batch in hand, whose records are not marked yet.
    if (retrying_ || !batch_.isEmpty()) return false;
    retrying_ = true;
    // A network controller's records that only memory holds go first, into the journal or
    // the store as soon as either takes them.
    const bool heldDone = NetworkPoll.RetryHeld();
    if (journalUnreadable_) {
        // Readable again: as at the start, with the resend marks of the batches in doubt.
        const bool done = ReplayJournal();
        retrying_ = false;
        return done && heldDone;
    }
    bool allDone = false;
    try {
        QList<TJournalRecord> all;
        if (Journal.ReadRecords(all)) {
            int handed = 0;
            allDone = handOnUnmarked(all, handed);
            if (handed > 0) DText(999, QStringLiteral("Journal replayed: ") + QString::number(handed) + QStringLiteral(" trans."));
            if (allDone) Journal.DropIfDone();
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ReplayJournal>") + ExceptionText(e));
    }
    journalLeft_ = !allDone;
    retrying_ = false;
    return allDone && heldDone;
}

void TCommEngine::settleRestoredMark(const QString &device, int repeated)
{
    if (!restoredMark_.contains(device)) return;
    restoredMark_.remove(device);
    // The batch again, its acknowledgement never gone out: the same batch, left out. (One
    // whose acknowledgement may have gone out was stored as a new one: repeatedRecords.)
    if (repeated > 0) return;
    // Not the batch again: the controller no longer holds it, and a later batch like it is new.
    Drv.ScanList().SetLastBatchRecords(device, {});
    owedBatch_.remove(device);
}

bool TCommEngine::AlreadyStored(const QByteArray &, const QString &, const QString &) { return false; }

bool TCommEngine::ReplayJournal()
{
    try {
        QList<TJournalRecord> all;
        QList<TJournalBatch> notes;
        journalUnreadable_ = !Journal.ReadRecords(all, &notes);
        if (journalUnreadable_) {
            // Records of the journal would be lost by going on: the controllers keep theirs
            // until it can be read again.
            TryErrLog(QStringLiteral("Journal cannot be read, nothing is acknowledged: ") + Journal.Path());
            journalLeft_ = true;
            return false;
        }
        if (all.isEmpty() && notes.isEmpty()) return true;
        for (const TJournalRecord &r : std::as_const(all)) journalKeys_.insert(r.key);
        for (const TJournalBatch &b : std::as_const(notes)) journalKeys_.insert(b.id);
        // What each controller may send again: its last batch as noted.
        QMap<QString, TJournalBatch> lastNote;
        for (const TJournalBatch &b : notes) lastNote[b.device] = b;
        for (const TJournalBatch &b : std::as_const(lastNote)) {
            if (b.acked || b.records.isEmpty()) continue;
            // Its acknowledgement was never echoed: the controller still holds the batch and
            // sends it again, unless the acknowledgement went out and reached it. Either way
            // the batch is compared with the device's first reply, as after an acknowledgement
            // left unanswered while running: that batch again is the same batch.
            if (b.ackSent) {
                // A model with a form that sends the last batch again is asked with it first
                // (its answer tells); the others cannot tell that batch from a new one like it.
                const bool askable = !doubtPollOf(Drv.ScanList().GetControllerType(b.device)).isEmpty();
                DText(999, QStringLiteral("Journal replay: acknowledgement of the last batch of ") + b.device + QStringLiteral(" in doubt") +
                               (askable ? QStringLiteral(", the controller is asked for it again") : QString()));
            }
            Drv.ScanList().SetLastBatchRecords(b.device, b.records);
            Drv.SetResendFlag(Drv.ScanList().GetAddress(b.device), b.unit, true);
            owedBatch_[b.device] = b.id;
            restoredMark_[b.device] = b.ackSent;
        }
        // A journal without notes (written before they were kept): the last batch of each
        // device with records left, from its records.
        QMap<QString, int> lastBatch;
        for (const TJournalRecord &r : all)
            if (!lastNote.contains(r.device)) lastBatch[r.device] = r.batch;
        QMap<QString, QList<QByteArray>> marks;
        QMap<QString, int> units;
        for (const TJournalRecord &r : all) {
            if (!lastBatch.contains(r.device) || r.batch != lastBatch.value(r.device)) continue;
            marks[r.device].append(r.record);
            units[r.device] = r.unit;
        }
        QSet<QString> pendingDevices;
        for (const TJournalRecord &r : all)
            if (!r.done && lastBatch.contains(r.device) && r.batch == lastBatch.value(r.device)) pendingDevices.insert(r.device);
        for (const QString &device : pendingDevices) {
            Drv.ScanList().SetLastBatchRecords(device, marks.value(device));
            Drv.SetResendFlag(Drv.ScanList().GetAddress(device), units.value(device), true);
        }
        int handed = 0;
        const bool allDone = handOnUnmarked(all, handed);
        DText(999, QStringLiteral("Journal replayed: ") + QString::number(handed) + QStringLiteral(" trans."));
        journalLeft_ = !allDone;
        if (allDone) Journal.DropIfDone();
        return allDone;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ReplayJournal>") + ExceptionText(e));
        return false;
    }
}
