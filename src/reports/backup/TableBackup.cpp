/*
 * Backs up the station's tables, each as a table file, to a folder or onto a series of disks, and
 * restores them. TTableBackup first puts the table files into a work folder: stageTables writes
 * them there for a backup, gatherDisks or copyOne fetches them for a restore. Only then do
 * intoFolder, backupDiskByDisk or swapIn change the target. Cancelled, LastError, Copied and the
 * byte count done_ are shared by the methods; a -1 from Backup or Restore is a cancel when
 * Cancelled is set and otherwise a failure.
 */
#include "reports/backup/TableBackup.h"

#include "platform/PrivateFile.h"

#include "core/Schema.h"
#include "core/DbTransaction.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Database.h"
#include "platform/DurableFile.h"
#include "platform/GuardedPath.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Query.h"
#include "reports/access/TableFile.h"
#include "reports/access/TransMerge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStorageInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tablebackup {

QString slashed(const QString &folder)
{
    // An empty folder stays empty; a slash added to it would name the root.
    QString f = QDir::fromNativeSeparators(folder);
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    return f;
}

// The path of name in folder, matched without regard to letter case; empty for a name that
// is not a plain file name.
QString entryIn(const QString &folder, const QString &name)
{
    const QString joined = GuardedJoin(slashed(folder), name);
    return joined.isEmpty() ? QString() : FindFileNoCase(joined);
}

// True for names such as _1cards.db: an underscore, a digit and at least one character more.
// gatherDisks uses it to keep pieces out of the names to restore.
bool isPiece(const QString &name) { return name.size() > 2 && name.at(0) == QLatin1Char('_') && name.at(1).isDigit(); }

// The tables of the data file by their names in lower case, each with its own spelling.
using TTablesByName = QHash<QString, QString>;
TTablesByName tablesOf(StationDb &db)
{
    TTablesByName out;
    TQuery q(db.Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select name from sqlite_master where type = 'table'"));
    q.Open();
    for (; !q.Eof(); q.Next()) {
        const QString name = q.Fields(0).AsString();
        out.insert(name.toLower(), name);
    }
    return out;
}

// The station table a table file stands for (its spelling in the data file), or empty.
QString tableOf(const TTablesByName &tables, const QString &fileName)
{
    // CARDS.DB loses its ending and is looked up as cards. Only files named in BackupGroups count;
    // a group file whose table does not exist gives empty as well.
    if (!fileName.endsWith(QLatin1String(".db"), Qt::CaseInsensitive)) return {};
    bool known = false;
    for (const TBackupGroup &g : BackupGroups())
        for (const QString &f : g.Files + g.FolderExtra)
            if (f.compare(fileName, Qt::CaseInsensitive) == 0) known = true;
    return known ? tables.value(fileName.left(fileName.size() - 3).toLower()) : QString();
}
QString tableOf(StationDb &db, const QString &fileName) { return tableOf(tablesOf(db), fileName); }

void execOn(StationDb &db, const QString &sql)
{
    TQuery q(db.Database1.DatabaseName);
    q.SetSQL(sql);
    q.ExecSQL();
}

QString scratchOf(const QString &table) { return QStringLiteral("rst_") + table; }

// The file a restore reads the table files into before it replaces the tables: private, in
// the restore's work folder, attached to the station's connection while it lives. Its rows
// never reach the data file's journal, and none is written twice or zeroed when it goes.
class TScratchFile {
public:
    static constexpr const char *Name = "restore_scratch";
    TScratchFile(StationDb &db, const QString &path) : db_(db)
    {
        // Comes before the attach, so the file is private before the first row goes into it.
        const PrivateFileResult made = KeepFilePrivate(path, QString(), true);
        if (!made.ok) throw EDatabaseError(QStringLiteral("Cannot make a work file: ") + made.note);
        // Statements kept prepared on the connection would hold the schema.
        db_.Database1.ForgetStatements();
        QSqlQuery q(db_.Database1.Handle());
        q.prepare(QStringLiteral("attach database :p as ") + QLatin1String(Name));
        q.bindValue(QStringLiteral(":p"), path);
        if (!q.exec()) throw EDatabaseError(q.lastError().text());
        attached_ = true;
        // A work file: its rolled-back slices are undone in memory, and it is never synced.
        for (const char *pragma : {".journal_mode = memory", ".synchronous = off"})
            if (!q.exec(QStringLiteral("pragma ") + QLatin1String(Name) + QLatin1String(pragma))) throw EDatabaseError(q.lastError().text());
        q.finish();
    }
    ~TScratchFile()
    {
        if (!attached_) return;
        // SQLite refuses to detach a file that a statement still uses, so kept statements are let
        // go first.
        db_.Database1.ForgetStatements();
        QSqlQuery q(db_.Database1.Handle());
        q.exec(QStringLiteral("detach database ") + QLatin1String(Name));
    }
    TScratchFile(const TScratchFile &) = delete;
    TScratchFile &operator=(const TScratchFile &) = delete;

private:
    StationDb &db_;
    bool attached_ = false;
};

// Every question of a backup or restore comes under this title.
QString confirmTitle() { return QStringLiteral("Confirmation"); }

} // namespace tablebackup

using namespace tablebackup;

// Gives 'A' or 'B' when the folder lies on that drive's mount point and 0 when on neither; A is
// tried first. Both paths are cleaned and end in a slash before the comparison, so the mount
// /media/a matches /media/a/set but not /media/ab.
char RemovableDriveOf(const QString &folder, const TBackupDrives &drives)
{
    const QString f = slashed(QDir::cleanPath(QDir::fromNativeSeparators(folder)));
    const auto on = [&f](const QString &mount) {
        // An unset mount would become an empty prefix, which every path starts with.
        if (mount.trimmed().isEmpty()) return false;
        const QString m = slashed(QDir::cleanPath(QDir::fromNativeSeparators(mount)));
        return f.startsWith(m);
    };
    if (on(drives.A)) return 'A';
    if (on(drives.B)) return 'B';
    return 0;
}

// Puts the pieces together in order as name, in the same folder. The target takes its name only at
// the commit, so a missing, short or unreadable piece leaves an existing file of that name as it
// was. The pieces stay.
bool JoinBackupPieces(const QString &folder, const QString &name, int pieces, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error) *error = why;
        return false;
    };
    const QString target = GuardedJoin(slashed(folder), name);
    if (target.isEmpty() || pieces < 1) return fail(QStringLiteral("Bad piece list for ") + name);
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) return fail(out.errorString());
    KeepOpenFilePrivate(out.handle(), target);
    TWholeWrites whole(out);
    for (int k = 1; k <= pieces; ++k) {
        const QString piece = entryIn(folder, BackupPieceName(name, k));
        const qint64 size = QFileInfo(piece).size();
        if (piece.isEmpty() || !QFileInfo::exists(piece)) {
            out.cancelWriting();
            return fail(BackupPieceName(name, k) + QStringLiteral(" Not Found."));
        }
        // Every piece but the last is full; the last holds what is left.
        if ((k < pieces && size != BackupDiskBytes) || (k == pieces && (size < 1 || size > BackupDiskBytes))) {
            out.cancelWriting();
            return fail(BackupPieceName(name, k) + QStringLiteral(" has the wrong size."));
        }
        QFile in(piece);
        if (!in.open(QIODevice::ReadOnly)) {
            out.cancelWriting();
            return fail(in.errorString());
        }
        const QByteArray data = in.readAll();
        if (data.size() != size) {
            out.cancelWriting();
            return fail(QStringLiteral("Cannot join ") + name + QStringLiteral(": ") + in.errorString());
        }
        if (whole.write(data) != data.size()) {
            out.cancelWriting();
            return fail(QStringLiteral("Cannot join ") + name + QStringLiteral(": ") + whole.errorString());
        }
    }
    QString why;
    if (!CommitWhole(out, &why)) return fail(QStringLiteral("Cannot join ") + name + QStringLiteral(": ") + why);
    return true;
}

// Cuts name into _1name, _2name and so on in the same folder and returns their number, or -1 with
// a reason. The cut is at BackupDiskBytes, as in PlanBackupDisks, so the pieces match the names
// and sizes in the plan. An empty file gives 0.
int SplitBackupFile(const QString &folder, const QString &name, QString *error)
{
    QFile in(entryIn(folder, name));
    if (!in.open(QIODevice::ReadOnly)) {
        if (error) *error = in.errorString();
        return -1;
    }
    int k = 0;
    while (!in.atEnd()) {
        const QByteArray piece = in.read(BackupDiskBytes);
        if (piece.isEmpty()) break;
        ++k;
        QString why;
        if (!ReplaceDurably(GuardedJoin(slashed(folder), BackupPieceName(name, k)), piece, &why)) {
            if (error) *error = why;
            return -1;
        }
    }
    return k;
}

TTableBackup::TTableBackup(StationDb &db, QString dataFolder, TBackupHooks hooks) : db_(db), data_(slashed(dataFolder)), hooks_(std::move(hooks))
{
    if (!hooks_.FreeBytes) hooks_.FreeBytes = [](const QString &folder) { return QStorageInfo(folder).bytesAvailable(); };
    // The same hooks go to the table engine through work_, so writing or reading a table reports
    // progress and can be cancelled as a file copy can.
    work_.Progress = hooks_.Progress;
    work_.Cancelled = hooks_.Cancelled;
}

// Called between files and from the copy callback; false means stop. Once Cancelled is set it
// stays false without asking work_ again. done_ holds the bytes copied so far.
bool TTableBackup::step()
{
    if (Cancelled) return false;
    if (work_.Step(done_)) return true;
    return cancel();
}

// Returns false in every case, so that a bool method can end with return cancel(). It shows
// nothing: the status line is left to the caller.
bool TTableBackup::cancel()
{
    Cancelled = true;
    LastError = QStringLiteral("Cancelled.");
    return false;
}

QString TTableBackup::TransactionFileName(const QDate &day) { return QStringLiteral("BT") + day.toString(QStringLiteral("yyMMdd")) + QStringLiteral(".DB"); }

void TTableBackup::status(const QString &text, bool busy)
{
    if (hooks_.Status) hooks_.Status(text, busy);
}

// Logs the reason, shows it in an error box and returns false. Methods that return a count write
// fail(...), -1, where the comma drops the false. Call it once for a failure, or the person gets
// the box twice.
bool TTableBackup::fail(const QString &text)
{
    LastError = text;
    DText(999, QStringLiteral("<Backup> ") + text);
    MsgBox::Inform(QString(), text, MsgBox::Error);
    return false;
}

// True means refused, with the reason already shown. Both paths are made absolute, cleaned and
// upper-cased, so another spelling of the data folder is caught too.
bool TTableBackup::refuseDataFolder(const QString &folder)
{
    const QString a = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()).toUpper();
    const QString b = QDir::cleanPath(QFileInfo(data_).absoluteFilePath()).toUpper();
    if (a != b) return false;
    fail(InIntern(876, QStringLiteral("Please enter path other than ")) + QDir::toNativeSeparators(data_));
    return true;
}

// The further files to back up, one name a line in Backup.lst of the data folder. Without that
// file the list is empty; one that cannot be read or is too large is logged and gives an empty
// list, and a bad name drops only itself.
QStringList TTableBackup::extraNames() const
{
    QStringList out;
    QFile f(entryIn(data_, QStringLiteral("Backup.lst")));
    if (!f.exists()) return out;
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxBackupListBytes) {
        DText(999, QStringLiteral("<BackupList> cannot read ") + f.fileName());
        return out;
    }
    for (QByteArray line : f.readAll().split('\n')) {
        const QString name = QString::fromUtf8(line.trimmed());
        if (name.isEmpty()) continue;
        if (GuardedJoin(data_, name).isEmpty()) {
            DText(999, QStringLiteral("<BackupList> not a file name: ") + name);
            continue;
        }
        out << name;
    }
    return out;
}

// Writes the table files of the checked groups into staging and adds their names and sizes to
// files. A table the station lacks is shown and passed over. On false, either Cancelled is set or
// fail has shown the reason, so a caller must not show it again.
bool TTableBackup::stageTables(const QString &staging, bool folderCopy, QList<TPlanFile> &files, bool shown)
{
    const TTablesByName tables = tablesOf(db_);
    for (int g = 0; g < BackupGroups().size(); ++g) {
        if (!Groups.value(g)) continue;
        const TBackupGroup &group = BackupGroups().at(g);
        for (const QString &file : group.Files + (folderCopy ? group.FolderExtra : QStringList())) {
            if (!step()) return false;
            const QString table = tableOf(tables, file);
            if (table.isEmpty()) {
                status(data_ + file + QStringLiteral(" Not Found."), false);
                continue;
            }
            if (shown) status(QStringLiteral("Backuping ") + file, true);
            try {
                // Written at the run's pace; a cancel there leaves no file. The work folder is
                // the run's own: its files are synced together once all are whole.
                if (!WriteTableWorkFile(db_, table, staging + file, table, &work_)) return cancel();
            } catch (const std::exception &e) {
                return fail(QStringLiteral("Cannot write ") + file + QStringLiteral(": ") + ExceptionText(e));
            }
            files << TPlanFile{file, QFileInfo(staging + file).size(), group.Splits};
        }
    }
    return true;
}

// 1 copied, 0 not found (shown), -1 failed (LastError).
bool TTableBackup::copyOne(const QString &fromFolder, const QString &toFolder, const QString &name, bool restoring)
{
    // True only for a file copied whole. A missing file, a failure and a cancel give false and are
    // told apart by the callers: Cancelled is set for a cancel, and LastError ends in "Not Found."
    // for a missing file. No box is shown here.
    status((restoring ? QStringLiteral("Restoring ") : QStringLiteral("Backuping ")) + name, true);
    const QString from = entryIn(fromFolder, name);
    const QString to = GuardedJoin(slashed(toFolder), name);
    if (from.isEmpty() || to.isEmpty() || !QFileInfo(from).isFile()) {
        status(slashed(fromFolder) + name + QStringLiteral(" Not Found."), false);
        // intoFolder and Restore test for this ending, so the words must stay the same in all
        // three places.
        LastError = slashed(fromFolder) + name + QStringLiteral(" Not Found.");
        return false;
    }
    DText(0, QStringLiteral("BackupOneFile: TO,FROM=") + to + QLatin1Char(',') + from);
    QString why;
    // The callback adds the bytes to done_ and stops the copy when step says so. FindFileNoCase
    // looks for the target in any letter case, so an existing CARDS.DB is replaced and no cards.db
    // is put beside it.
    if (!CopyFileWhole(from, FindFileNoCase(to), why, [this](qint64 bytes) {
            done_ += bytes;
            return step();
        })) {
        if (Cancelled) return false;
        LastError = QStringLiteral("Cannot copy ") + name + QStringLiteral(": ") + why;
        DText(999, QStringLiteral("<BackupOneFile> ") + LastError);
        return false;
    }
    ++Copied;
    return true;
}

// Returns the number of files copied, or -1 after a cancel or failure. For a removable drive the
// tables are staged first, since the number of disks depends on the sizes of the written files.
int TTableBackup::Backup(const QString &folderIn)
{
    Copied = 0;
    LastError.clear();
    Cancelled = false;
    done_ = 0;
    const QString folder = slashed(folderIn);
    if (refuseDataFolder(folder)) return -1;
    const char drive = RemovableDriveOf(folder, Drives);
    // A folder off the removable drives takes the table files written straight into its work
    // folder.
    if (!drive) return intoFolder(folder, QString(), {});
    // Inside the data folder, and removed with its contents when stage goes out of scope, on each
    // way out.
    QTemporaryDir stage(data_ + QStringLiteral(".backup-XXXXXX"));
    if (!stage.isValid()) return fail(QStringLiteral("Cannot make a work folder: ") + stage.errorString()), -1;
    const QString staging = slashed(stage.path());
    QList<TPlanFile> all;
    // Staged with the folder companions, because a set that fits one disk goes to intoFolder,
    // which copies them too.
    if (!stageTables(staging, true, all)) {
        if (Cancelled) status(QStringLiteral("Backup cancelled; no file was copied."), false);
        return -1;
    }
    {
        // The disks take the tables without the split-name companions and every extra file.
        QList<TPlanFile> files;
        for (int g = 0; g < BackupGroups().size(); ++g)
            for (const TPlanFile &f : all)
                if (Groups.value(g) && BackupGroups().at(g).Files.contains(f.Name)) files << f;
        for (const QString &name : extraNames()) files << TPlanFile{name, QFileInfo(entryIn(data_, name)).size(), false};
        const TBackupPlan plan = PlanBackupDisks(files);
        DText(0, QStringLiteral("Disks needed=") + QString::number(plan.DiskCount()));
        if (plan.DiskCount() > MaxBackupDisks)
            return fail(QStringLiteral("The backup needs ") + QString::number(plan.DiskCount()) + QStringLiteral(" disks; at most ")
                        + QString::number(MaxBackupDisks) + QStringLiteral(" can be written. Please back up to a folder.")),
                   -1;
        // Two disks or more need the list and the prompts. A single disk is written like a folder,
        // without ZWBACKUP.LST, and Restore tells the two forms apart by that file.
        if (plan.DiskCount() >= 2) return backupDiskByDisk(folder, staging, plan, drive);
    }
    return intoFolder(folder, staging, all);
}

// An empty staging means the tables are still to be written, and stageTables puts them straight
// into the work folder; otherwise the staged files are copied there. Then come the extra files,
// the sync, and last the renames to their final names.
int TTableBackup::intoFolder(const QString &folder, const QString &staging, const QList<TPlanFile> &staged)
{
    const bool parameters = Groups.value(BackupGroupCount - 1);
    // The files go into a work folder inside the target and take their names there only once
    // every one of them is whole: a backup that fails or is cancelled leaves the folder as it
    // was (an older backup there stays whole, never mixed with a part of this one).
    QTemporaryDir work(folder + QStringLiteral(".backup-XXXXXX"));
    if (!work.isValid()) return fail(QStringLiteral("Cannot write to ") + QDir::toNativeSeparators(folder) + QStringLiteral(": ") + work.errorString()), -1;
    const QString into = slashed(work.path());
    QStringList copied;
    // A file that is not found still gives true: it is left out of copied and the backup goes on.
    // Only a cancel or a real copy failure gives false.
    const auto copyInto = [&](const QString &from, const QString &name) {
        if (copyOne(from, into, name, false)) {
            copied << name;
            return true;
        }
        return !Cancelled && LastError.endsWith(QLatin1String(" Not Found."));
    };
    bool whole = true;
    QStringList written;
    if (staging.isEmpty()) {
        // Written there by the engine, each file whole once its table is.
        QList<TPlanFile> tables;
        whole = stageTables(into, true, tables, true);
        for (const TPlanFile &f : std::as_const(tables)) written << f.Name;
        copied = written;
        Copied = int(copied.size());
        if (!whole && !Cancelled) {
            // The reason was shown as the file failed.
            Copied = 0;
            status(QStringLiteral("Backup failed; no file was copied."), false);
            return -1;
        }
    }
    for (const TPlanFile &f : staged)
        if (whole) whole = copyInto(staging, f.Name);
    if (parameters)
        for (const QString &name : extraNames())
            if (whole) whole = copyInto(data_, name);
    // Asked before whole, because a cancel makes whole false too and must not end in an error box.
    if (Cancelled) {
        status(QStringLiteral("Backup cancelled; no file was copied."), false);
        return -1;
    }
    if (!whole) {
        Copied = 0;
        status(QStringLiteral("Backup failed; no file was copied."), false);
        return fail(LastError), -1;
    }
    // The table files were written without a sync: each is on the disk before it takes its
    // name, all of them in one go.
    QStringList unsynced;
    for (const QString &name : std::as_const(written)) unsynced << into + name;
    QString failedPath, why;
    if (!SyncFilesTogether(unsynced, &failedPath, &why)) {
        Copied = 0;
        status(QStringLiteral("Backup failed; no file was copied."), false);
        return fail(QStringLiteral("Cannot write ") + QFileInfo(failedPath).fileName() + QStringLiteral(": ") + why), -1;
    }
    for (const QString &name : copied) {
        const QString target = FindFileNoCase(GuardedJoin(folder, name));
        // Within one file system a rename swaps the file in as a whole; the work folder lies
        // inside the target so that this holds.
        if (std::rename(QFile::encodeName(into + name).constData(), QFile::encodeName(target).constData()) != 0)
            return fail(QStringLiteral("Cannot copy ") + name + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno))), -1;
    }
    SyncFolderOf(folder + QStringLiteral("."));
    status(QString::number(Copied) + QStringLiteral(" Files Copied."), false);
    return Copied;
}

// Asks for the disks in turn and fills each with its own list and files; returns the files copied
// or -1. Disks already written keep their files after a cancel or failure.
int TTableBackup::backupDiskByDisk(const QString &folder, const QString &staging, const TBackupPlan &plan, char)
{
    const int n = plan.DiskCount();
    // A cancel, at a question or by the window, is the person's choice: the status line says
    // what was done, no error is shown.
    const auto cancelledOn = [this](int k) {
        cancel();
        status(k == 0 ? QStringLiteral("Backup cancelled; no file was copied.")
                      : QStringLiteral("Backup cancelled on disk ") + QString::number(k) + QStringLiteral(" after ") + QString::number(Copied)
                            + QStringLiteral(" files copied whole; the set is incomplete."),
               false);
        return -1;
    };
    if (!MsgBox::AskYesNo(confirmTitle(),
                          QStringLiteral("You will need ") + QString::number(n) + QStringLiteral(" blank disk(s), continue ?")))
        return cancelledOn(0);
    // The pieces of the split files are cut from the staged table files.
    for (const QString &s : plan.Split) {
        QString why;
        // The entry 03cards.db loses its two-digit count to give cards.db. Cutting comes before
        // the first disk is asked for, so a failure here leaves the disks untouched.
        if (SplitBackupFile(staging, s.mid(2), &why) < 0) return fail(QStringLiteral("Cannot split ") + s.mid(2) + QStringLiteral(": ") + why), -1;
    }
    for (int k = 1; k <= n; ++k) {
        int prompts = 0;
        for (;;) {
            // Counted afresh for each disk, so confirming again and again without a fitting disk
            // comes to an end.
            if (++prompts > MaxDiskPrompts) return fail(QStringLiteral("No blank disk ") + QString::number(k) + QStringLiteral(" was inserted.")), -1;
            if (!MsgBox::Ask(confirmTitle(), QStringLiteral("Please Insert Blank Disk ") + QString::number(k) + QLatin1Char(':'),
                             MsgBox::OkCancelButtons()))
                return cancelledOn(k);
            if (hooks_.FreeBytes(folder) < BackupDiskBytes) {
                MsgBox::Inform(QString(), QStringLiteral("A blank disk is required."));
                continue;
            }
            break;
        }
        QString why;
        // The list of the set goes onto the first disk.
        if (k == 1 && !ReplaceDurably(folder + QStringLiteral("ZWBACKUP.LST"), plan.ListText(), &why))
            return fail(QStringLiteral("Cannot write ZWBACKUP.LST: ") + why), -1;
        const QStringList names = plan.DiskFiles(k);
        // gatherDisks compares this list with ZWBACKUP.LST to know that the right disk is in.
        if (!ReplaceDurably(folder + QStringLiteral("Disk") + QString::number(k), (names.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(), &why))
            return fail(QStringLiteral("Cannot write the disk list: ") + why), -1;
        for (const QString &name : names) {
            const bool staged = !entryIn(staging, name).isEmpty() && QFileInfo::exists(entryIn(staging, name));
            if (Cancelled) break;
            // Unlike in intoFolder a missing file is a failure, since the lists already name it
            // and a restore asks for each name.
            if (!copyOne(staged ? staging : data_, folder, name, false) && !Cancelled)
                return fail(QStringLiteral("Disk ") + QString::number(k) + QStringLiteral(" is incomplete: ") + LastError), -1;
        }
        if (Cancelled) return cancelledOn(k);
    }
    status(QString::number(Copied) + QStringLiteral(" Files Copied."), false);
    return Copied;
}

// Fetches a disk set into staging and gives in names the whole files to restore. The station's own
// tables and files are not touched, so each failure can say that nothing was restored.
bool TTableBackup::gatherDisks(const QString &folder, const QString &staging, QStringList &names)
{
    QFile lst(entryIn(folder, QStringLiteral("ZWBackup.lst")));
    if (!lst.open(QIODevice::ReadOnly)) return fail(QStringLiteral("Cannot read ZWBACKUP.LST: ") + lst.errorString());
    if (lst.size() > MaxBackupListBytes) return fail(QStringLiteral("The backup list is too large."));
    TBackupList list;
    QString why;
    // One byte past the limit is asked for, so a file that has grown since the size check is still
    // turned down by ParseBackupList.
    if (!ParseBackupList(lst.read(MaxBackupListBytes + 1), list, &why)) return fail(why + QStringLiteral(" Nothing was restored."));
    for (int k = 1; k <= list.DiskCount; ++k) {
        const auto [first, last] = list.Disks.at(k - 1);
        // The range counts from 1: entries 4 to 6 give mid(3, 3).
        const QStringList wanted = list.Names.mid(first - 1, last - first + 1);
        int prompts = 0;
        for (;;) {
            if (++prompts > MaxDiskPrompts) return fail(QStringLiteral("Disk ") + QString::number(k) + QStringLiteral(" was not inserted. Nothing was restored."));
            if (!MsgBox::Ask(confirmTitle(), QStringLiteral("Please Insert Disk ") + QString::number(k) + QLatin1Char(':'),
                             MsgBox::OkCancelButtons()))
                return cancel();
            QFile disk(entryIn(folder, QStringLiteral("Disk") + QString::number(k)));
            if (!disk.open(QIODevice::ReadOnly)) continue;
            QStringList listed;
            if (!ParseDiskList(disk.read(MaxBackupListBytes + 1), listed, &why) || listed.size() != wanted.size()) continue;
            bool same = true;
            for (int i = 0; i < listed.size(); ++i) same = same && listed.at(i).compare(wanted.at(i), Qt::CaseInsensitive) == 0;
            if (same) break;
        }
        for (const QString &name : wanted)
            if (!copyOne(folder, staging, name, true) && !Cancelled)
                return fail(QStringLiteral("Disk ") + QString::number(k) + QStringLiteral(": ") + LastError + QStringLiteral(" Nothing was restored."));
        if (Cancelled) return false;
    }
    for (const auto &[pieces, name] : list.Split) {
        // The pieces may have come from different disks, so joining waits until the last disk is
        // read.
        if (!JoinBackupPieces(staging, name, pieces, &why)) return fail(why + QStringLiteral(" Nothing was restored."));
        names << name;
    }
    for (const QString &n : list.Names)
        if (!isPiece(n)) names << n;
    return true;
}

// Each name in tables must stand for a station table, as Restore has sorted them; extras are plain
// files. False is a cancel or a failure that has already been shown.
bool TTableBackup::swapIn(const QString &staging, const QStringList &tables, const QStringList &extras)
{
    // Each table file is read into a scratch table first; only when every one was read are
    // the tables replaced, all in one transaction. The scratch tables go with their file.
    std::unique_ptr<TScratchFile> scratch;
    try {
        scratch = std::make_unique<TScratchFile>(db_, staging + QStringLiteral("restore.scratch"));
    } catch (const std::exception &e) {
        return fail(QStringLiteral("Cannot make a work file: ") + ExceptionText(e) + QStringLiteral(" Nothing was restored."));
    }
    // Run before fail, so the scratch file is detached before the error box waits for an answer.
    const auto dropScratch = [&scratch] { scratch.reset(); };
    const QString scratchSchema = QLatin1String(TScratchFile::Name);
    QList<QPair<QString, QStringList>> replace;
    for (const QString &file : tables) {
        const QString table = tableOf(db_, file);
        // The same column list reads the file and names both sides of the insert, so values go by
        // column name and not by position.
        const QStringList cols = LocalColumnNames(db_, table);
        if (!step()) {
            dropScratch();
            return false;
        }
        try {
            // The work folder's copy is the station's own: read where it lies.
            if (!ImportTableFile(db_, entryIn(staging, file), scratchOf(table), cols, MaxTableFileBytes, &work_, {}, TTableFileSource::OwnCopy, scratchSchema)) {
                dropScratch();
                return cancel();
            }
        } catch (const std::exception &e) {
            dropScratch();
            return fail(file + QStringLiteral(": ") + ExceptionText(e) + QStringLiteral(" Nothing was restored."));
        }
        replace << qMakePair(table, cols);
    }
    try {
        // Declared inside the try block, so the transaction object is gone before either
        // dropScratch below detaches the file.
        TDbTransaction tx(db_);
        for (const auto &[table, cols] : replace) {
            QStringList quoted;
            for (const QString &c : cols) quoted << QuotedTableName(c);
            // Emptied and refilled, not dropped, so the station's own table definition and indexes
            // stay. For cards the insert then reads from rst_cards in restore_scratch.
            execOn(db_, QStringLiteral("delete from ") + QuotedTableName(table));
            execOn(db_, QStringLiteral("insert into ") + QuotedTableName(table) + QStringLiteral(" (") + quoted.join(QLatin1Char(',')) + QStringLiteral(") select ")
                            + quoted.join(QLatin1Char(',')) + QStringLiteral(" from ") + scratchSchema + QLatin1Char('.') + QuotedTableName(scratchOf(table)));
        }
        tx.Commit();
    } catch (const std::exception &e) {
        dropScratch();
        return fail(QStringLiteral("The tables could not be replaced: ") + ExceptionText(e) + QStringLiteral(" Nothing was restored."));
    }
    dropScratch();
    Copied = int(replace.size());
    // Plain files move only after the commit, so a failed transaction leaves them alone too. From
    // here on the tables stay replaced, hence the different message.
    for (const QString &name : extras) {
        const QString from = entryIn(staging, name), to = GuardedJoin(data_, name);
        if (to.isEmpty() || std::rename(QFile::encodeName(from).constData(), QFile::encodeName(FindFileNoCase(to)).constData()) != 0)
            return fail(QStringLiteral("The tables were restored, but ") + name + QStringLiteral(" could not be replaced."));
        ++Copied;
    }
    return true;
}

// Returns the number of tables and files restored, or -1. It first fetches into the work folder,
// from a disk set or from the folder's files, and then calls swapIn; until then the station's data
// are unchanged.
int TTableBackup::Restore(const QString &folderIn)
{
    Copied = 0;
    LastError.clear();
    Cancelled = false;
    done_ = 0;
    const auto cancelled = [this] {
        cancel();
        status(QStringLiteral("Restore cancelled; nothing was restored."), false);
        return -1;
    };
    const QString folder = slashed(folderIn);
    if (refuseDataFolder(folder)) return -1;
    QTemporaryDir stage(data_ + QStringLiteral(".restore-XXXXXX"));
    if (!stage.isValid()) return fail(QStringLiteral("Cannot make a work folder: ") + stage.errorString()), -1;
    const QString staging = slashed(stage.path());
    QStringList names;
    // A disk set is restored as its list names it; the checked groups choose only in the folder
    // case below.
    if (QFileInfo::exists(entryIn(folder, QStringLiteral("ZWBackup.lst")))) {
        if (!gatherDisks(folder, staging, names)) return Cancelled ? cancelled() : -1;
    } else {
        const auto laterDisk = [&folder] {
            for (int k = 2; k <= 10; ++k)
                if (QFileInfo::exists(entryIn(folder, QStringLiteral("Disk") + QString::number(k)))) return true;
            return false;
        };
        int prompts = 0;
        while (laterDisk()) {
            if (++prompts > MaxDiskPrompts) return fail(QStringLiteral("Disk 1 was not inserted. Nothing was restored.")), -1;
            if (!MsgBox::Ask(confirmTitle(), QStringLiteral("Please Insert Disk 1"), MsgBox::OkCancelButtons())) return cancelled();
        }
        QStringList wanted = BackupGroupFiles(Groups, true);
        if (Groups.value(BackupGroupCount - 1)) wanted << extraNames();
        for (const QString &name : wanted) {
            // A file that is not there is passed over, as the backup may have left it out; another
            // failure ends the run before a table is changed.
            if (copyOne(folder, staging, name, true)) {
                names << name;
            } else if (Cancelled) {
                return cancelled();
            } else if (!LastError.endsWith(QLatin1String(" Not Found."))) {
                return fail(LastError + QStringLiteral(" Nothing was restored.")), -1;
            }
        }
    }
    QStringList tables, extras;
    const TTablesByName known = tablesOf(db_);
    // Names with a station table go through swapIn's transaction, the others are moved as plain
    // files.
    for (const QString &n : names) (tableOf(known, n).isEmpty() ? extras : tables) << n;
    // copyOne has counted the copies into the work folder; only what reaches the station's data is
    // to count.
    Copied = 0;
    if (!swapIn(staging, tables, extras)) return Cancelled ? cancelled() : -1;
    status(QString::number(Copied) + QStringLiteral(" Files Copied."), false);
    return Copied;
}

// Leaves the merging to TTransMerge, which gets the path, the status line and the same progress
// and cancel hooks; its result is returned as it is.
int TTableBackup::BackupTransactions(const QDate &from, const QDate &to, const QString &path)
{
    TTransMerge merge(db_);
    merge.SaveFn = path;
    merge.BkStatus = [this](const QString &t) { status(t, true); };
    merge.Work.Progress = hooks_.Progress;
    merge.Work.Cancelled = hooks_.Cancelled;
    const int n = merge.BkTransToFile(from, to);
    if (merge.Cancelled) cancel();
    return n;
}
