#pragma once
// The table files a backup copies, and the plan of a backup onto removable disks: the
// entries by size, the card holder files cut into pieces, the disks and the list file
// ZWBACKUP.LST that tells the restore how to put the set together again.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// What one disk holds, and the most disks a set may take.
inline constexpr qint64 BackupDiskBytes = 1400000;
inline constexpr int MaxBackupDisks = 20;

struct TBackupGroup {
    int TextNo = 0;
    QString Caption;
    QStringList Files;       // relative to the data folder
    QStringList FolderExtra; // copied as well by a folder copy (not on disks)
    bool Splits = false;     // the card holder files are cut into pieces on disks
};

// The twelve groups in the order of the dialog.
const QList<TBackupGroup> &BackupGroups();
inline constexpr int BackupGroupCount = 12;

// The files of the checked groups (a flag per group), in the order of the table.
QStringList BackupGroupFiles(const QList<bool> &checked, bool folderCopy);

// A file the plan takes: its name, size and whether it may be cut into pieces.
struct TPlanFile {
    QString Name;
    qint64 Size = 0;
    bool Splits = false;
};

// The name of piece k (from 1) of a file: "_" + k + name.
QString BackupPieceName(const QString &name, int piece);

struct TBackupPlan {
    QStringList Entries;              // "%8.8d" size + name, sorted as text
    QStringList Split;                // "%2.2d" piece count + name
    QList<QPair<int, int>> Disks;     // first and last entry (from 1) of each disk
    qint64 Total = 0;

    int DiskCount() const { return int(Disks.size()); }
    QString EntryName(int index) const { return Entries.value(index).mid(8); }
    // The names disk k (from 1) holds.
    QStringList DiskFiles(int disk) const;
    // The text of ZWBACKUP.LST.
    QByteArray ListText() const;
};

// The plan of the files: pieces in place of each splittable file larger than a disk, the
// entries sorted, a new disk whenever the next entry would take the disk past its room (an
// entry larger than a disk has one of its own).
TBackupPlan PlanBackupDisks(const QList<TPlanFile> &files);

// ZWBACKUP.LST as the restore reads it.
struct TBackupList {
    int DiskCount = 0;
    QList<QPair<int, int>> Disks;
    QList<QPair<int, QString>> Split; // piece count, file name
    QStringList Names;
};
// The largest list file read.
inline constexpr qint64 MaxBackupListBytes = 1 << 20;
// False with a reason for a list that is truncated, out of order, oversized or names a file
// that is not a plain file name.
bool ParseBackupList(const QByteArray &text, TBackupList &list, QString *error);
// The names of a disk list ("Disk" + k), each a plain file name; false for a bad list.
bool ParseDiskList(const QByteArray &text, QStringList &names, QString *error);
