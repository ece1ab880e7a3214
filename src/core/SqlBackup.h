#pragma once
// Backup and restore of the SQL database's configuration tables and of its transactions.
//
// A backup file is text, one scrambled line per item (SQLBakScramble): a header
// ("QVBACKUP" or "QVTRAN"), then per row a key clause ("Tag_name='x' and ...") and a value
// list ("'v1','v2',..."). Quotes inside a value are doubled and a missing value is written
// as NULL (in the key clause too), so every value comes back exactly and an empty text
// stays apart from a missing one; files of the older form, whose values carry
// no quote, read the same. A restore parses both lines and binds what it read: it never
// runs text from a file, inserts only rows whose key is not yet in the table, and never
// overwrites or deletes.

#include "core/LongWork.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>

class QFile;
class QSqlQuery;
class StationDb;
class TQuery;

// Two hex digits of a random number from 5 to 204, then per byte of the UTF-8 text the
// complement of the byte as two upper-case hex digits.
QByteArray SQLBakScramble(const QString &text);
// Inverse of SQLBakScramble (the first pair is skipped); trailing CR/LF are ignored.
QString SQLBakUnscramble(const QByteArray &line);

// The tables of a database backup, in file order.
const QStringList &SQLBackupTables();
// The key fields of a table's rows (by the table name in any case); empty for a table
// without key.
QStringList SQLBackupKeyFields(const QString &table);

using TKeyClause = QList<QPair<QString, QString>>; // field, value
// The key clause text of the current row: "Field='value' and ..." (quotes doubled);
// empty when the table has no key or a key field is missing (logged "<Q.GetF>").
QString GetQFields(const QString &table, const TQuery &row);
// The key clause of a transaction row (it begins with a blank).
QString TransKeyClause(const TQuery &row);
QString ValueList(const TQuery &row);
// Parsers of the two row lines. False for text that is not such a clause or list; field
// names must be plain identifiers.
bool ParseKeyClause(const QString &text, TKeyClause &key);
bool ParseValueList(const QString &text, QList<QVariant> &values);

struct TRestoreResult {
    bool HeaderOk = false;
    int FileCount = 0;   // rows the file holds (transactions: the count of its second line)
    int Inserted = 0;
    int Skipped = 0;     // already in the table
    int Failed = 0;      // unreadable lines or refused inserts (each logged)
    QString Error;       // why the restore stopped early, empty when it read the whole file
    bool Cancelled = false; // stopped by the person (Error says after which row)
    // "<n> records restored." with the skipped and failed rows when there were any.
    QString Summary() const;
};

struct TSqlBackupHooks {
    std::function<void(const QString &, const QString &)> WriteToAuditTrail;
    // 0 to 100, at most about ten times a second; the window shows it and lets the station's
    // events run.
    std::function<void(int)> Progress;
    // Asked with each progress: true once the person has cancelled. A backup then leaves no
    // file and purges nothing; a restore stops after the slice of rows it was at, and its
    // result says what went in.
    std::function<bool()> Cancelled;
};

class TSqlBackup {
public:
    // The rows a restore takes in one slice (one transaction) between two looks at the pace.
    static constexpr int RestoreSliceRows = 5000;
    // A slice of fewer rows goes in by statements alone, even on the server: a work table
    // made and dropped for it would cost more than its rows.
    static constexpr int FewRows = 100;
    // The longest line a backup file may hold; a longer one stops the restore.
    static constexpr qsizetype MaxLineBytes = 16 << 20;

    explicit TSqlBackup(StationDb &db, TSqlBackupHooks hooks = {});
    ~TSqlBackup();
    TSqlBackup(const TSqlBackup &) = delete;
    TSqlBackup &operator=(const TSqlBackup &) = delete;

    // Default file names in the program folder.
    static QString DatabaseFileName(const QDate &today);
    static QString TransFileName(const QString &from, const QString &to);

    // True when the last backup stopped because the person cancelled (no file was written).
    bool BackupCancelled() const { return cancelled_; }

    // Writes every table of the list. False with error when the file could not be written
    // or the person cancelled. The local kind's tables are read in one view of the database
    // on a connection and threads of their own, and a table whose rows cannot all be read
    // fails the backup.
    bool BackupDatabase(const QString &fileName, QString &error);
    // Writes the transactions of the dates from..to (yyyymmdd) and, with purge, deletes
    // them once the file is complete, all or none. count is 0 when there were none ("No
    // Data"; no file). The audit row says "(Purged)" only when the purge was done; a failed
    // purge answers false with the reason.
    bool BackupTransactions(const QString &fileName, const QString &from, const QString &to, bool purge, int &count,
                            QString &error);
    TRestoreResult RestoreDatabase(const QString &fileName);
    TRestoreResult RestoreTransactions(const QString &fileName);

private:
    // The transaction backup of a table of plain columns: its rows read by COPY in one view
    // of the table, on a connection and threads of their own, counted and (with purge)
    // removed in that view. The file takes its name only when whole, before the purge is
    // committed. Throws StopBackup when the person cancelled, else on a failure.
    bool backupTransCopied(const QString &fileName, const QString &from, const QString &to, bool purge, const QStringList &cols, int &count,
                           QString &error);
    // The audit row and the answer of a complete transaction backup; purgeFailure is empty
    // when the purge (if asked) was done.
    bool endTransBackup(const QString &from, const QString &to, int count, bool purge, const QString &purgeFailure, QString &error);
    // Deletes the backed-up transactions by their keys in one transaction; false with the
    // reason when any row could not be deleted (then none is).
    bool purgeRows(const QByteArray &keys, QString &why);
    // The key clause and value list of a row read aside (a missing value is a null text).
    static QString transKeyClause(const QStringList &key);
    static QString valueList(const QStringList &values);
    // Inserts one row unless its key is present. Answers +1 inserted, 0 skipped, -1 failed.
    int restoreRow(const QString &table, const QString &keyLine, const QString &valueLine);
    // Restores the count rows of a table that follow in the file, slice after slice, with
    // paced(rows read) between two (false: stop; it sets the reason). False with r.Error
    // saying where it stopped when the file or the table failed.
    bool restoreRows(QFile &f, const QString &table, int count, TRestoreResult &r, const std::function<bool(int)> &paced);
    // Restores a slice of a table's rows (key line, value line, as the file holds them) in one
    // transaction: those whose key the table lacks go in, a slice of many rows on the server
    // copied (into a work table first unless the table takes them straight), else by a few
    // statements. A slice the table refuses in part is restored
    // row by row instead, so the counts are those of a row-by-row restore.
    void restoreSlice(const QString &table, const QList<QPair<QByteArray, QByteArray>> &lines, TRestoreResult &r);
    void restoreSliceByStatements(const QString &table, const QList<QPair<QString, QString>> &lines, TRestoreResult &r);
    // The server's way: the slice's keyed rows are copied into the table's work table and
    // put in by one statement. False when the slice must go row by row (nothing of it went
    // in); the rows that are not keyed are left in `alone`.
    bool copySlice(const QString &table, const QStringList &cols, const QList<QPair<QByteArray, QByteArray>> &lines, TRestoreResult &r,
                   QList<int> &alone);
    // True for a table whose rows the server's unique index refuses by their key (asked once
    // a restore; false from the table's first slice that did not go in straight).
    bool straightTable(const QString &table);
    // The work table of a table on the server, made at its first use in a restore (its rows
    // go at each commit); dropped with the statements.
    QString workTable(const QString &table);
    // True (with the key's values as one text) for a row whose key clause names the table's
    // key fields with the values its value line carries.
    bool keyedRow(const QString &table, const QString &keyLine, const QList<QVariant> &values, QString &keyText);
    static qsizetype indexIn(const QStringList &cols, const QString &name);
    // The key fields of a table's rows in a backup file (the transactions' among them).
    static QStringList keyFieldsOf(const QString &table);
    // The prepared statement putting `rows` rows of a slice into a table, those whose key the
    // table lacks; dropped at the end of a restore.
    QSqlQuery &sliceInsert(const QString &table, const QStringList &cols, int rows);
    void dropStatements();
    void dropWorkTables();
    // The server's kinds of the columns (empty on the local kind).
    QStringList columnKinds(const QString &table, const QStringList &cols);
    // Runs a statement on the station's connection; the rows it changed. Throws.
    int execSql(const QString &sql, const QVariantMap &params);
    QStringList columnsOf(const QString &table);
    // The columns of the tables whose every column is text or a whole number, by lower-case
    // name (none off the server).
    QMap<QString, QStringList> plainTables();
    // A table's lines as the row routines write them, read by COPY: false (nothing to write
    // yet) when its rows need the row routines, a key field missing or too many rows. Throws.
    bool copiedTable(const QString &table, const QStringList &cols, QByteArray &lines, qint64 &rows);
    // Shows the percentage at the long-work pace; false once the person has cancelled.
    bool progress(qint64 done, qint64 total);

    StationDb &db_;
    TSqlBackupHooks hooks_;
    QMap<QString, QStringList> columns_;
    std::map<QString, std::unique_ptr<QSqlQuery>> sliceInserts_;
    QStringList workTables_;
    QHash<QString, bool> straight_;
    TLongWork work_;
    bool cancelled_ = false;
};
