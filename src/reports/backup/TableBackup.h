#pragma once
// Backup and restore of the local tables as table files: each table of the checked groups
// is written as its own single-table file ("cards.db" holds the card holders), copied to a
// folder or, when the folder lies on a removable drive, onto a set of disks of 1,400,000
// bytes each with the card holder table cut into pieces; the restore gathers a set into a
// staging folder, checks every file and then replaces the tables in one transaction, so a
// cancelled or failed restore changes nothing.

#include "core/LongWork.h"
#include "reports/backup/BackupPlan.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

class StationDb;

// The mount points that stand for the drives A: and B: (empty: no such drive).
struct TBackupDrives {
    QString A, B;
};
// 'A' or 'B' when the folder lies on that drive's mount point, else 0.
char RemovableDriveOf(const QString &folder, const TBackupDrives &drives);

struct TBackupHooks {
    // Free bytes of the medium a folder lies on (QStorageInfo unless set).
    std::function<qint64(const QString &)> FreeBytes;
    // The status line: text, and whether a file is being copied (shown red) or done.
    std::function<void(const QString &, bool)> Status;
    // The long-work pace: the window lets the station's events run here, at most about ten
    // times a second (the bytes or rows done so far), and a cancel is seen. A cancelled or
    // failed folder backup leaves the folder as it was (a disk of a set: its files finished
    // whole and none half-written); a cancelled restore changes nothing.
    std::function<void(qint64 done, qint64 total)> Progress;
    std::function<bool()> Cancelled;
};

class TTableBackup {
public:
    TTableBackup(StationDb &db, QString dataFolder, TBackupHooks hooks = {});

    QList<bool> Groups = QList<bool>(BackupGroupCount, true);
    TBackupDrives Drives;
    // How often the same disk is asked for before the run gives up.
    int MaxDiskPrompts = 20;

    // Copies the checked groups to folder: a set of disks when the folder lies on a
    // removable drive and needs more than one, else a folder copy, whose files take their
    // names only once all of them are whole. Answers the files copied, -1 when the run was
    // refused, cancelled or failed (the operator was told).
    int Backup(const QString &folder);
    // Restores the checked groups (a disk set: what the set holds) from folder.
    int Restore(const QString &folder);
    // The door transactions of a range as one table file (the merge of the day tables);
    // the count merged.
    int BackupTransactions(const QDate &from, const QDate &to, const QString &path);

    // The files copied by the last run, and what failed; Cancelled when the person stopped it.
    int Copied = 0;
    QString LastError;
    bool Cancelled = false;

    // The proposed name of the door-transaction file: "BT" + yymmdd + ".DB".
    static QString TransactionFileName(const QDate &day);

private:
    bool refuseDataFolder(const QString &folder);
    // Writes the table files of the checked groups into staging (shown: each named in the
    // status line as it is written).
    bool stageTables(const QString &staging, bool folderCopy, QList<TPlanFile> &files, bool shown = false);
    // The folder copy: the table files written into the folder's work folder (staging empty)
    // or copied there from staging, the extra files beside them, all taking their names once
    // every one is whole.
    int intoFolder(const QString &folder, const QString &staging, const QList<TPlanFile> &staged);
    QStringList extraNames() const;
    bool copyOne(const QString &fromFolder, const QString &toFolder, const QString &name, bool restoring);
    int backupDiskByDisk(const QString &folder, const QString &staging, const TBackupPlan &plan, char drive);
    bool gatherDisks(const QString &folder, const QString &staging, QStringList &tables);
    bool swapIn(const QString &staging, const QStringList &tables, const QStringList &extras);
    void status(const QString &text, bool busy);
    bool fail(const QString &text);
    // At the long-work pace; false (LastError "Cancelled.", Cancelled set) once the person
    // has cancelled.
    bool step();
    // The run stops as cancelled by the person (false).
    bool cancel();
    StationDb &db_;
    QString data_;
    TBackupHooks hooks_;
    TLongWork work_;
    qint64 done_ = 0;
};

// Joins pieces 1..n of name in folder into folder + name; each piece but the last must
// hold exactly BackupDiskBytes, the last at most that. False with a reason otherwise.
bool JoinBackupPieces(const QString &folder, const QString &name, int pieces, QString *error);
// Cuts folder + name into pieces of BackupDiskBytes beside it; the piece count, -1 on failure.
int SplitBackupFile(const QString &folder, const QString &name, QString *error);
