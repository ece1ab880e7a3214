#pragma once
// The faults of the machine that stop the station keeping records: the disk of the
// program or data folder full, the local data file read-only or locked by another program,
// the process out of file descriptors. The system timer looks every few seconds; the operator's status line tells a
// fault in plain words with the records waiting in the station, and tells it again when it
// clears. Each change is logged.

#include <QString>
#include <QStringList>

#include <functional>

// What one look found.
struct TResourceState {
    qint64 freeBytes = -1;   // the least room on the disks of the program and data folders; -1 unknown
    bool storeWritable = true;
    int openFiles = -1;      // descriptors in use; -1 unknown
    int fileLimit = -1;      // the process's limit; -1 unknown
    bool storeLocked = false; // another program holds the local data file's write lock
};

class TResourceWatch {
public:
    // Below this the disk counts as full: a journal batch and a page of the store no
    // longer surely fit.
    static constexpr qint64 MinFreeBytes = 1024 * 1024;
    // Descriptors kept free for a batch's files and a connection.
    static constexpr int SpareFiles = 8;

    // Looks at the machine (unset: TakeState); records waiting (unset: none known) is asked
    // only while a fault stands.
    std::function<TResourceState()> Look;
    std::function<int()> RecordsWaiting;
    // The status line and the log (unset: nothing shown, nothing logged).
    std::function<void(const QString &)> Show;
    std::function<void(const QString &)> Log;

    // One look; shows the standing faults (again, as other texts may have covered them), or
    // once that they cleared. Answers the faults found, in plain words.
    QStringList Check();
    // The faults of a state, in plain words (empty: none).
    static QStringList FaultsOf(const TResourceState &s);
    // The machine as it is now: the folders' disks, the local data file, the descriptors.
    static TResourceState TakeState();

private:
    int standing_ = 0; // the faults of the last look

};
