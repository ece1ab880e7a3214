#pragma once
// Table files of the local kind: a table handed out or taken in as a file is a SQLite file
// holding that one table. Writing goes to a temporary file beside the target that is
// renamed over it; reading checks the file and copies its table into the station's data
// file under a name the caller chooses, so a file from elsewhere never replaces a table of
// the data folder.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class StationDb;
struct TLongWork;

// The largest table file taken in.
inline constexpr qint64 MaxTableFileBytes = qint64(1) << 31;

// The rows one slice of a long work takes: a slice takes well under a tenth of a second.
inline constexpr int RowsASlice = 20000;

// Calls `slice` for each stretch of at most `rows` rows of `table` (a quoted name, with its
// database where needed) in rowid order, with the condition that picks the stretch's rows
// and their count; stops, answering false, when `slice` answers false. Throws
// EDatabaseError (a table without rowids among others).
bool ForEachRowidSlice(QSqlDatabase h, const QString &table, int rows, const std::function<bool(const QString &condition, qint64 count)> &slice);

// Runs `statements` in one transaction on a thread and a connection of its own to the
// station's local data file, while this thread shows work's last count at its pace (when
// given) and the station's events run: for statements that take away the rows of tables the
// station fills again from rows it keeps elsewhere (a report's table, a work table, a copy of
// a table file). Their commit does not wait for the disk, and the pages they free are not
// overwritten first: the engine's secure deletion writes every freed page again (dropping a
// report of a million rows wrote some 30,000 pages and their checkpoint), while the rows they
// held stay in the tables they were copied from. Freeing every page of a table at once then
// takes a few hundredths of a second a million rows, and holds no event of the station's.
// A record the station saves meanwhile waits for that commit. Throws EDatabaseError.
void ChangeThrowAwayTablesAside(StationDb &db, const QStringList &statements, TLongWork *work);

// Removes every row of the main database's table `name` (none when it does not exist), as
// ChangeThrowAwayTablesAside removes them, in one step. The table itself stays. The person's
// cancel does not stop it. Throws EDatabaseError.
void EmptyThrowAwayTable(StationDb &db, const QString &name, TLongWork *work);

// The work copy of a table file being written beside `path` ("<path>.<id>.tmp"): it takes
// the file's name only once complete.
QString TableFileWorkName(const QString &path);
// Removes a work copy with what the engine keeps beside it (its journal), as a failed or
// cancelled write leaves them.
void RemoveTableFileWork(const QString &work);

// Copies a file, private, through a work copy renamed over the target once whole and synced;
// false with the reason ("No space left on device" for a full disk). more() is asked after
// each block with its size: false stops the copy and leaves no file at the target.
bool CopyFileWhole(const QString &from, const QString &to, QString &why, const std::function<bool(qint64 bytes)> &more);

// A table name in double quotes (quotes inside are doubled).
QString QuotedTableName(const QString &name);

// Writes `table` of the station's data file to `path` as the one table `nameInFile`.
// Throws EDatabaseError. With `work`, the rows go in slices, each in a transaction of its
// own, with the long work's step between two; a cancel seen there leaves no file (not even
// a partly written temporary) and answers false; the whole file is synced on a thread aside
// at the work's pace.
bool WriteTableFile(StationDb &db, const QString &table, const QString &path, const QString &nameInFile, TLongWork *work = nullptr);
// As WriteTableFile for a new file of a work folder the caller owns and throws away whole:
// the file is written at `file` itself (not there yet), neither synced nor renamed, for the
// caller to sync (SyncFilesTogether) before it takes a name outside that folder. A cancel
// or a failure removes what was written of it.
bool WriteTableWorkFile(StationDb &db, const QString &table, const QString &file, const QString &nameInFile, TLongWork *work = nullptr);
// Writes a table file of rows chosen by the caller: the one table `nameInFile`, with the
// columns of the station's table `like`, is made in a work copy beside `path`, and `fill`
// puts the rows in (the table's name in the statements it runs, in transactions of its
// own); false from it (a cancel) leaves no file and answers false. Throws EDatabaseError.
// With `work`, the whole copy is synced to the disk on a thread aside while the station's
// events run at the work's pace.
bool WriteTableFileBy(StationDb &db, const QString &like, const QString &path, const QString &nameInFile,
                      const std::function<bool(const QString &target)> &fill, TLongWork *work = nullptr);

// A table file written as WriteTableFileBy writes it, on a thread and a connection of its own
// to the station's data file, while the station goes on (its own connection writing and
// committing meanwhile): started by the constructor, waited for by Finish. `fill` runs on that
// thread; it is given the name of the connection for its statements (TQuery), the table's
// name, and a step to call with the rows written after each transaction of its own (false:
// the write was stopped, and fill answers false). It must touch nothing of the station's
// thread: no window, no connection of the station's.
class TTableFileAside {
public:
    using Fill = std::function<bool(const QString &connection, const QString &target, const std::function<bool(qint64 rows)> &step)>;
    TTableFileAside(StationDb &db, const QString &like, const QString &path, const QString &nameInFile, Fill fill);
    // Stops a write not waited for (as Stop).
    ~TTableFileAside();
    TTableFileAside(const TTableFileAside &) = delete;
    TTableFileAside &operator=(const TTableFileAside &) = delete;

    // The rows written so far.
    qint64 Rows() const { return rows_; }
    // Waits for the end of the write, showing work's count (the rows written) at its pace,
    // work's cancel stopping it. True once the file has its name (a cancel that comes while
    // the whole file is synced is too late); false once stopped (no file, no work copy); throws EDatabaseError with the reason the write failed (leaving
    // nothing of it either).
    bool Finish(TLongWork *work);
    // Stops the write and waits for its thread: nothing of the file is left, unless it had
    // its name already (true then).
    bool Stop();

private:
    void run(StationDb &db, const QString &like, const QString &nameInFile, const Fill &fill);
    const QString path_;
    std::atomic<qint64> rows_{0};
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::condition_variable ended_;
    bool done_ = false, whole_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

// Copies the one table of the file at `path` into the station's data file as `asName`
// (made afresh), with the columns `columns` (each must exist in the file's table). Throws
// EDatabaseError with a short reason for a file that is missing, too large, not a table
// file, holds more or less than one table, lacks a column or is damaged. With `work`, the
// rows go in slices as WriteTableFile writes them; a cancel drops the table `asName` again
// (nothing of the file is kept) and answers false. `madeEmpty`, when given, is called with
// `asName` once the table is made and before its rows go in (an index made there grows with
// the slices instead of being built over all the rows at once). A file from elsewhere is
// read from a copy made beside the data file (the engine may write to a file it reads, as
// when a journal lies beside it); a private copy the station made itself (OwnCopy) is read
// where it lies. The table is made in the database `schema` of the connection (the data file
// unless another file is attached there).
enum class TTableFileSource { Foreign, OwnCopy };
bool ImportTableFile(StationDb &db, const QString &path, const QString &asName, const QStringList &columns,
                     qint64 maxBytes = MaxTableFileBytes, TLongWork *work = nullptr,
                     const std::function<void(const QString &table)> &madeEmpty = {}, TTableFileSource source = TTableFileSource::Foreign,
                     const QString &schema = QStringLiteral("main"));
