#pragma once
// One transaction on the station's database for the life of the object: rolled back unless
// committed. Nested inside another TDbTransaction it does nothing of its own and the outer
// one decides (a caller may wrap several compile calls in one).

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

class StationDb;
struct sqlite3;

class TDbTransaction {
public:
    explicit TDbTransaction(StationDb &db);
    ~TDbTransaction();
    TDbTransaction(const TDbTransaction &) = delete;
    TDbTransaction &operator=(const TDbTransaction &) = delete;

    // Throws EDatabaseError when the commit fails (everything is then rolled back).
    void Commit();
    // Commit() for callers that answer with a result: a failure is logged with the caller's
    // tag (everything is then rolled back) and gives false.
    bool TryCommit(const QString &tag);
    bool Began() const { return began_; }

private:
    StationDb &db_;
    bool began_ = false;
    bool done_ = false;
    static inline int open_ = 0; // transactions begun and not yet ended
};

// One commit on a local connection that does not wait for the disk, for rows the station can
// make again (the live table's window on the last rows, a report's table, a work table): a
// power cut may take back such a commit, never one before it. Held around one transaction
// only, never while the station's events run, where a record saved meanwhile must wait for
// the disk as always. Does nothing on a connection of another kind (nullptr).
class TUnsyncedCommit {
public:
    TUnsyncedCommit(sqlite3 *db, const QString &tag);
    ~TUnsyncedCommit();
    TUnsyncedCommit(const TUnsyncedCommit &) = delete;
    TUnsyncedCommit &operator=(const TUnsyncedCommit &) = delete;

private:
    sqlite3 *db_;
    QString tag_;
    int level_;
};

// While it lives, the commits of the station's local connection leave the engine's
// checkpoints (the copy of the write-ahead log into the data file, with its syncs) to a thread
// and a connection of their own, which checkpoints a few times a second without holding the
// station's writes: for long work that commits many slices of rows, where a checkpoint every
// few slices held the station for its copy and its waits for the disk. The connection's own
// checkpoints come back at the end. Does nothing on a connection of another kind, or one
// whose checkpoints are off.
class TCheckpointsAside {
public:
    explicit TCheckpointsAside(StationDb &db);
    ~TCheckpointsAside();
    TCheckpointsAside(const TCheckpointsAside &) = delete;
    TCheckpointsAside &operator=(const TCheckpointsAside &) = delete;

private:
    sqlite3 *native_ = nullptr;
    int pages_ = 0; // the connection's own checkpoint threshold, given back at the end
    std::mutex m_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};
