/*
 * Takes a reading of free disk room, the local data file and the process's descriptors, and turns
 * it into operator text. A reading from Look or TakeState becomes a set of bits in faultsIn, which
 * both the wording and the comparison with the last look are built on. Check keeps that set in
 * standing_ between calls, so it can tell a new fault from one that goes on and a recovery from a
 * quiet state.
 */
#include "comm/poll/ResourceWatch.h"

#include "core/Globals.h"
#include "platform/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QUuid>

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Whether the write lock of the data file can be had at once: a connection of its own that
// takes it and gives it back, without waiting.
bool lockedByAnother(const QString &file)
{
    // A fresh name per probe keeps addDatabase from replacing a connection that is already
    // registered.
    const QString name = QStringLiteral("lockprobe_") + QUuid::createUuid().toString(QUuid::Id128);
    bool locked = false;
    {
        // The database and query objects must be gone before removeDatabase runs, hence the inner
        // block.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        if (db.open()) {
            QSqlQuery q(db);
            // BEGIN IMMEDIATE asks for SQLite's write lock without writing anything, and the zero
            // timeout makes a refusal come back at once. A failure for another reason, or a file
            // that does not open, does not count as locked.
            if (q.exec(QStringLiteral("BEGIN IMMEDIATE"))) q.exec(QStringLiteral("ROLLBACK"));
            else locked = q.lastError().text().contains(QLatin1String("locked"), Qt::CaseInsensitive)
                       || q.lastError().text().contains(QLatin1String("busy"), Qt::CaseInsensitive);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return locked;
}

enum Fault { DiskFull = 1, StoreReadOnly = 2, NoFiles = 4, StoreLocked = 8 };

int faultsIn(const TResourceState &s)
{
    int faults = 0;
    // An unknown reading of -1 raises no fault. 1048575 free bytes count as full, 1048576 do not.
    if (s.freeBytes >= 0 && s.freeBytes < TResourceWatch::MinFreeBytes) faults |= DiskFull;
    if (!s.storeWritable) faults |= StoreReadOnly;
    if (s.storeLocked) faults |= StoreLocked;
    // With a limit of 1024 the fault stands from 1016 descriptors on.
    if (s.openFiles >= 0 && s.fileLimit > 0 && s.openFiles >= s.fileLimit - TResourceWatch::SpareFiles) faults |= NoFiles;
    return faults;
}
} // namespace

QStringList TResourceWatch::FaultsOf(const TResourceState &s)
{
    const int faults = faultsIn(s);
    QStringList out;
    if (faults & DiskFull) out << QStringLiteral("the disk is full");
    if (faults & StoreReadOnly) out << QStringLiteral("the data file cannot be written");
    if (faults & StoreLocked) out << QStringLiteral("another program holds the data file locked");
    if (faults & NoFiles) out << QStringLiteral("no files or connections can be opened (%1 of %2 in use)").arg(s.openFiles).arg(s.fileLimit);
    return out;
}

QStringList TResourceWatch::Check()
{
    const TResourceState state = Look ? Look() : TakeState();
    const int faults = faultsIn(state);
    const QStringList words = FaultsOf(state);
    if (faults != 0) {
        const int waiting = RecordsWaiting ? RecordsWaiting() : 0;
        QString text = QStringLiteral("Records cannot be kept: ") + words.join(QStringLiteral("; ")) + QStringLiteral(". ");
        text += waiting > 0 ? QStringLiteral("%1 records wait in the station; new ones stay on the controllers until this is mended.").arg(waiting)
                            : QStringLiteral("New records stay on the controllers until this is mended.");
        if (Show) Show(text);
        // The sets are compared, not the texts: the counts in the text change from look to look
        // and would fill the log.
        if (faults != standing_ && Log) Log(text);
    } else if (standing_ != 0) {
        QStringList mended;
        // The words come from the set of the last look, since the present one is empty here.
        if (standing_ & DiskFull) mended << QStringLiteral("the disk has room again");
        if (standing_ & StoreReadOnly) mended << QStringLiteral("the data file can be written again");
        if (standing_ & StoreLocked) mended << QStringLiteral("the data file is free again");
        if (standing_ & NoFiles) mended << QStringLiteral("files and connections can be opened again");
        const QString text = QStringLiteral("Records are kept again: ") + mended.join(QStringLiteral("; ")) + QLatin1Char('.');
        if (Show) Show(text);
        if (Log) Log(text);
    }
    standing_ = faults;
    return words;
}

TResourceState TResourceWatch::TakeState()
{
    TResourceState s;
    qint64 least = -1;
    for (const QString &folder : {ExeDir, DataFolder()}) {
        if (folder.isEmpty()) continue;
        const QStorageInfo disk(folder);
        if (!disk.isValid()) continue;
        const qint64 free = disk.bytesAvailable();
        if (free >= 0) least = least < 0 ? free : std::min(least, free);
    }
    s.freeBytes = least;
    if (DBType == QLatin1String("P")) {
        const QString file = DataFolder() + QLatin1String(LocalDatabaseFile);
        // A file that does not exist yet counts as writable.
        s.storeWritable = !QFileInfo::exists(file) || ::access(QFile::encodeName(file).constData(), W_OK) == 0;
        // access() grants root writing whatever the mode bits say, so a file marked read-only is
        // found by its bits.
        if (s.storeWritable && QFileInfo::exists(file))
            s.storeWritable = QFile::permissions(file) & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther);
        // The file must exist before the probe, as SQLite would create a missing one on opening
        // it.
        if (s.storeWritable && QFileInfo::exists(file)) s.storeLocked = lockedByAnother(file);
    }
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Descriptors of sockets and pipes appear as links to no real file, which QDir lists only with
    // the System filter.
    if (fds.exists()) s.openFiles = int(fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    struct rlimit lim {};
    // An unlimited process keeps -1, which switches the descriptor check off; the cap keeps a huge
    // limit within an int.
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) s.fileLimit = int(std::min<rlim_t>(lim.rlim_cur, 1 << 30));
    return s;
}
