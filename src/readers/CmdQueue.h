#pragma once
// The server's store-and-forward card queue: a client station's request to install or
// remove a card becomes one job per reader, kept in two rings (new jobs, and jobs to try
// again) that table CQueue mirrors, and worked off one job at a time between polls. Each
// executed job leaves a result entry for the client that asked.
//
// Jobs are never lost: a job stays in CQueue until it is done or written back to the retry
// ring, so a crash while it runs brings it back at the next LoadQ; a put into a full ring
// is kept as an overflow row and moves into the ring when room frees. The queue reads the
// table before its first use whether or not LoadQ was called, so a new job always takes a
// free slot after the stored ones and never writes over a stored job.
//
// A job waiting in the retry ring runs as soon as its reader answers again: the jobs of a
// reader marked down wait without being tried, and a reader whose job failed while it
// answered polls gets a short pause before its jobs are tried again.

#include "comm/commands/UserCommands.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <functional>

class StationDb;
class TLineJobs;
enum class TLineJobOutcome;
class TWireProtocol;

// Slots of each ring; head = tail means empty, so a ring holds one job less.
constexpr int CQSize = 5000;

// One job of the queue: code ("$2" install, "$3" remove, "$5" remove for a deletion), the
// reader, the card and the requesting client's address.
struct TSnFJob {
    QString Code, Tag, Card, Address;
};
// The job text: code + Format("%12s%6s%15s", tag, card, address) for cards of up to six
// digits. A longer card (the ten-digit mode) is written code + "%12s" + "#" + "%10s" +
// "%15s": position 15 never holds "#" in the six-digit layout, so both read back whole.
QString SnFCardJob(const QString &code, const QString &tag, const QString &card, const QString &address);
// False for a text too short to hold a job.
bool ParseSnFCardJob(const QString &text, TSnFJob &job);

// The address of a client as 12 digits; an IPv4 address mapped into IPv6 is read as IPv4.
// Empty when the address has no dotted form.
QString ClientDigits(const QString &address);

struct TCmdQueueHooks {
    // No card holder has a PIN other than "0000".
    std::function<bool()> AllPinsDefault;
    // The main window's card table ("cards" when empty).
    std::function<QString()> CardTableName;
    // A result entry for a client (default: the station link's Queue_PutDone).
    std::function<void(const QString &entry)> PutDone;
};

// One pending removal: the card and, for every reader of the request, its tag and a mark
// ("X" waiting, "*" removed).
struct TPendingRemoval {
    QString Card;
    QList<QPair<QString, QChar>> Readers;
    // The card, then per reader the tag left-aligned in 12 and its mark.
    QString Text() const;
    bool AllRemoved() const;
};

class TCmdQueue : public QObject {
    Q_OBJECT
public:
    explicit TCmdQueue(StationDb &db, int ringSize = CQSize, QObject *parent = nullptr);
    ~TCmdQueue() override;

    TCmdQueueHooks Hooks;
    // The station's command layer the jobs' card sends go out through; unset, every send
    // fails (the job is retried).
    TCommandSender *Commands = nullptr;
    // The station's wire, whose scan list marks a reader down: its jobs wait in the retry
    // ring meanwhile. Unset, no reader counts as down.
    TWireProtocol *Wire = nullptr;
    // The line's job queue: the next job's run is a job there, at once when the line is free,
    // else in its turn; a run the line went down under before it started is given again (the
    // jobs it would have run are still in the rings). Unset: at once.
    TLineJobs *Line = nullptr;

    // A client station's request; false for an unknown code or when a job could not be
    // stored (the client is then not told it was taken).
    bool QCommand(const QString &tag, const QString &code, const QString &data, QString &reply, const QString &client);
    // The station's own card send that did not reach every controller: the card goes to
    // every reader again until each reader has it right. An install becomes "$2" without a
    // client (removed, then installed as the database then holds it, which takes it off
    // where it may no longer open), a removal "$3". The jobs wait in the retry ring and
    // replace the station's jobs still waiting for the card: the latest send says what the
    // readers must hold. False when a job could not be stored.
    bool QueueResend(const QString &card, bool install);
    // The card reached every reader: the station's own jobs still waiting for it are void.
    void ForgetResend(const QString &card);
    // The comm engine's start step asks whether queue work is due now: every other call
    // while a job can run (a main ring job, or a retry job whose reader is not down and not
    // in its pause after a failure).
    bool CmdAvail();
    // The pause of a reader whose job failed while it was not marked down.
    int RetryPauseMs = 5000;
    // How long jobs may follow one another in one turn on the line before a poll.
    int BurstMs = 1000;
    // The one-shot 50 ms timer that runs one job; StartTimer arms it unless a job runs.
    QTimer Timer1;
    void StartTimer();
    void Timer1Timer();
    bool Executing() const { return executing_; }
    // Runs the next job.
    void Exec_SnF_QCommand();

    // Ring operations with their table copy. A put answers whether the job is stored (in
    // the ring, or as an overflow row when the ring is full).
    bool PutCmd(const QString &job);
    bool PutRetryCmd(const QString &job);
    // Takes the next job (main ring first) and deletes its row; empty when none.
    QString GetCmd();
    // A retry job can run now: its reader is neither down nor in its pause.
    bool RetryJobReady() const;
    int GetQCount() const;
    int MainCount() const;
    int RetryCount() const;
    // The jobs waiting in a ring, head first ('F' main, 'R' retry), overflow rows last.
    QStringList Jobs(QChar ring) const;
    // Some job for the reader is stored in CQueue (read from the table, so a station that
    // shares the server's database sees the server's queue too). An unreadable table counts
    // as a job waiting.
    bool StoredJobsFor(const QString &reader) const;

    bool InsDelOneCard(bool install, const QString &card, const QString &reader);
    QString GetStaffNo(const QString &card);
    // The table copy: operation 'P' writes the row (scrambled), 'G' deletes it.
    bool DBKeep(const QString &index, const QString &type, const QString &text, QChar operation);
    // Restores both rings (and the overflow rows and pending removals) from CQueue.
    void LoadQ();

    const QList<TPendingRemoval> &PendingRemovals() const { return pending_; }
    int Counter() const { return counter_; }
    int RingSize() const { return size_; }

private:
    // The shot's run on the line has ended, or the line went down while it waited.
    void runEnded(TLineJobOutcome outcome);
    bool isDown(const QString &reader) const;
    struct Ring {
        QChar type;                  // 'F' or 'R'
        QChar overflowType;          // 'O' or 'Q'
        const char *overflowTag;     // log tag of a put into the full ring
        QVector<QString> slot;       // 1..size
        int head = 1, tail = 1;
        QList<QPair<int, QString>> overflow; // (row number, job), oldest first
    };
    bool put(Ring &ring, const QString &job);
    int next(int i) const { return i >= size_ ? 1 : i + 1; }
    int prev(int i) const { return i <= 1 ? size_ : i - 1; }
    int count(const Ring &r) const { return (r.tail - r.head + size_) % size_; }
    bool full(const Ring &r) const { return next(r.tail) == r.head; }
    int held(const Ring &r) const;
    bool inRange(const Ring &r, int s) const { return (s - r.head + size_) % size_ < count(r); }
    // Takes the next job from memory; its row stays until doneCmd. From the retry ring the
    // first job whose reader can take it now.
    QString takeCmd();
    // The table is read once before the first use of the rings.
    bool ensureLoaded();
    bool readerReady(const QString &job) const;
    // The taken job is finished (done, or written back to the retry ring): its row goes.
    bool doneCmd();
    void refill(Ring &ring);
    // The taken job goes to the retry ring and leaves the main one in one transaction.
    void moveTakenToRetry(const QString &job);
    bool coversAll(const Ring &ring) const;
    void placeFromRows(Ring &ring);
    bool writeIndex();
    void putDone(const QString &entry);
    void addPending(const QString &card, const QStringList &readers);
    // Marks the reader's removal of the card; true when that completes the entry.
    bool markRemoved(const QString &card, const QString &reader);
    void rebuildPending();

    StationDb &db_;
    int size_;
    Ring main_, retry_;
    int counter_ = 2;
    bool executing_ = false;
    // The job taken and not finished yet.
    Ring *takenRing_ = nullptr;
    int takenSlot_ = 0;
    quint64 generation_ = 0;     // bumped by "$4": a job taken before is not put back
    int overflowSeq_ = 0;
    QList<TPendingRemoval> pending_;
    bool loaded_ = false;
    bool loading_ = false;
    // Readers whose last job failed while they were not down: when (monotonic ms).
    QHash<QString, qint64> failedAt_;
};
