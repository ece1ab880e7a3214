#pragma once
// A controller forgets a batch as soon as it is told "received", so from then on the
// station alone holds those records. Before the acknowledgement goes out the batch is
// written to the journal ExeDir + "TRANS.JNL" and synced to disk; once the store has a
// record (stored, refused by its own checks or set aside) a mark for it is appended and
// synced too. At the next start the records without their mark are handed on again before
// polling begins.
//
// A batch from a controller is noted whole (as received, repeats included) with the
// records, and gets two marks of its own: one synced just before its acknowledgement may go
// out, one once the controller echoed it. At the next start the last batch of a device tells
// what the controller may send again: a batch without the second mark was never taken for
// sure, so a first reply equal to it is that batch again (with only the first mark the
// acknowledgement may have reached the controller; the log says so when the batch comes
// again); a batch with the second mark was forgotten, and one like it is new. The first
// mark is taken back when the line took none of the acknowledgement (the port dropped it
// unsent): the controller surely still holds that batch.
//
// Every record carries a key that becomes its row's key (the sequence key on the SQL
// server, the row stamp in the local day tables). A record whose row was written just
// before a crash, but whose mark was not, is found by its key and not stored twice, while
// two genuine events that look alike have keys of their own and are both stored.
//
// The set-aside files ExeDir + "_SQL" + device + ".$R$" keep, one per line, the records
// the store could not take: the 15-character record, then a TAB and its key. Lines of an
// older file without a key are still read.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct TJournalRecord {
    int unit = 0;
    QString device;
    QByteArray record;
    QString key;
    bool done = false; // its mark is in the journal
    int batch = 0;     // records of one device written one after another form a batch
};

// A controller's batch as received, with what became of its acknowledgement.
struct TJournalBatch {
    QString id;
    int unit = 0;
    QString device;
    QList<QByteArray> records;
    bool ackSent = false; // the acknowledgement may have gone out
    bool acked = false;   // the controller echoed it: it forgot the batch
};

class TTransJournal {
public:
    // path empty: ExeDir + "TRANS.JNL" at the time of each call.
    explicit TTransJournal(const QString &path = QString()) : path_(path) {}
    QString Path() const;

    // Appends the batch and syncs it. False (logged) when it may not be on disk: the batch
    // must then not be acknowledged.
    bool Append(const QList<TJournalRecord> &batch);
    // The same, after the note of the controller's whole batch (one sync for both).
    bool Append(const TJournalBatch &whole, const QList<TJournalRecord> &batch);
    // The batch's marks: its acknowledgement may go out now / was echoed. Synced.
    bool MarkAckSent(const QString &batchId);
    bool MarkAcked(const QString &batchId);
    // Takes back the mark that the acknowledgement may have gone out: the line took none of
    // it (the port dropped it unsent, or the send failed). Synced. A later MarkAckSent
    // counts again; the last of the two written holds.
    bool MarkAckNotSent(const QString &batchId);
    // Marks records as handed on and syncs the marks.
    bool MarkDone(const QStringList &keys);
    // Whether a batch can be written now: the journal is opened for appending (made when
    // missing) and synced, nothing added. False (logged) when it cannot: records a device
    // forgets as soon as it reports them are then better left on the device.
    bool Writable() const;
    // Every record of the journal with its mark, in the order they were written.
    QList<TJournalRecord> Records() const;
    // The same; false (logged) when the journal exists but cannot be read (or is beyond
    // MaxBytes): its records are then unknown. Lines that are cut, overlong or not of the
    // journal's form are logged and passed over; a record written twice counts once.
    // batches: when given, the notes of whole batches in the order written, with their marks.
    bool ReadRecords(QList<TJournalRecord> &records, QList<TJournalBatch> *batches = nullptr) const;
    // The lines of the journal that are neither of its form nor closed off after a crash:
    // a damaged journal. 0 as well when it cannot be read.
    int ForeignLines() const;
    static constexpr qint64 MaxBytes = 64 * 1024 * 1024;
    static constexpr qsizetype MaxLine = 1024;
    // The records without their mark, in the order they were written. A line cut short by
    // a crash is passed over.
    QList<TJournalRecord> Pending() const;
    // Removes the journal once every record in it is marked and it has grown to keepBytes;
    // a small journal stays, so the next batch is appended to a file that exists (a new
    // file costs a sync of its folder as well). The note of a device's last batch whose
    // acknowledgement was never echoed stays: the journal is then replaced (a synced work
    // copy renamed over it) by those notes alone.
    void DropIfDone(qint64 keepBytes = 64 * 1024);

private:
    bool read(QList<TJournalRecord> &records, QList<TJournalBatch> *batches, int *foreign) const;
    QString path_;
};

// "_SQL" + device + ".$R$", with every character that a file name cannot carry as it is
// (".", "/", "\\", "%", control characters...) written as "%" and two hexadecimal digits.
QString SetAsideFileName(const QString &device);
// The device of a set-aside file name (without folder); empty when the name is not one.
QString DeviceOfSetAsideFile(const QString &fileName);
// The journal of the station's line to the converter at address: "TRANS_" + the address
// coded as a set-aside file's device + ".JNL"; empty for an empty address.
QString LineJournalName(const QString &address);
// The address of a line's journal name (without folder); empty when the name is not one.
QString AddressOfLineJournal(const QString &fileName);
// Appends records (15 characters each, with their keys) to the device's set-aside file and
// syncs it. False (logged) when they may not be on disk.
bool SetAsideRecords(const QString &device, const QList<QPair<QByteArray, QString>> &records);
// One line of a set-aside file: the record and its key (empty for an older line).
void ParseSetAsideLine(const QByteArray &line, QByteArray &record, QString &key);
// What closes off a line of these files that a crash left without its end, before the next
// line is appended: the line then reads as a torn one and is passed over.
inline constexpr char TornLineMark[] = "\t#torn";
bool IsTornLine(const QByteArray &line);
