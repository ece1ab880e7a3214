#pragma once
// The local back end keeps its transactions in one table per day, all in the station's one
// data file: the current day's table is always called "Trans", every other day's table
// "TR" + yymmdd. New day tables are made from the template table "tran_tpl". A day table
// carries three indexes named after it: the unique row key (SeqNo, Time, "Card No"), the
// date and the device name; renaming a table renames its indexes with it. "Trans" carries
// two more, on the card number and on the code, which today's statistics read.
// Every day table also carries its time key, an index on ("Date", "Time"): read through it a
// day's rows come in date, time and row order with no sort of the whole day, which is how its
// reports and exports read it. The key is made with the table (while it is empty) and goes
// with the table when it is renamed, so closing a day never builds it; it is found by its
// columns, not by its name.

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

class StationDb;

class TTransDayTables {
public:
    explicit TTransDayTables(StationDb &db);

    static QString CurrentName() { return QStringLiteral("Trans"); }
    static QString TemplateName() { return QStringLiteral("tran_tpl"); }
    // "TR" + yymmdd of day.
    static QString DatedName(const QDate &day);
    // The table that holds the transactions of day when today is `today`.
    static QString TableFor(const QDate &day, const QDate &today);

    bool TableExists(const QString &name);
    // True when every index a table of that name carries exists.
    bool IndexesComplete(const QString &name);
    // True when the table carries its time key.
    bool HasTimeKey(const QString &name);
    // These throw EDatabaseError. DropIndexes leaves the time key; AddIndexes also makes the
    // time key when the table has none (one statement over the table's rows).
    void DropIndexes(const QString &name);
    void AddIndexes(const QString &name);
    void AddTimeKey(const QString &name);
    void DropTimeKey(const QString &name);
    void RebuildIndexes(const QString &name);
    // Makes an empty table of the template's columns with its indexes and its time key.
    void CreateFromTemplate(const QString &name);
    // The look-up indexes go with the rows only with `withLookUps` (made again under the new
    // name); the time key always goes with them.
    void RenameTable(const QString &from, const QString &to, bool withLookUps = true);

    // The table of another day, made from the template when missing. False (logged) when it
    // could not be made.
    bool EnsureDayTable(const QString &name);

    // Makes sure the current day's table exists under the name "Trans" (not in the
    // networked edition).
    void MakeTranFile();
    // Gives the rows of "Trans" their dated tables: each row goes to the table of its own
    // date (merged into it when it exists, "Trans" renamed when it holds one day only), a row
    // without a date to day's. An empty "Trans" is dropped: no table is named for a day
    // without rows.
    void DateTransFile(const QDate &day);
    // The change of day: the rows of "Trans" not dated today go to their own days' tables
    // (heldDay's for a row without a date; unset: yesterday), whatever way the clock went;
    // then "Trans" is today's table: the one kept with today's rows, today's dated table
    // renamed back, or a new one.
    void SwitchTrans(const QDate &heldDay = QDate());
    // A table reported busy: its rows are copied into a fresh "Trans" made from the
    // template; the old table goes only after every row was copied and counted.
    void GetNewTranTablenCopy(const QString &tableName);
    // Start-up: MakeTranFile and a test read of "Trans"; a table that cannot be read gets its
    // indexes rebuilt and is made again. Throws EDatabaseError when it still cannot be read
    // (the caller then sets it aside with SetAsideTransTable).
    void PrepareTransTable();
    // Sets a damaged "Trans" aside under the first free name "X" + yymmdd + one hexadecimal
    // digit; answers that name, empty when none was free or the rename failed.
    QString SetAsideTransTable(const QString &yymmdd);
    // Copies the files named in ExeDir + "mirror.lst" from the data folder to ExeDir +
    // "mirror/" when the mirror copy is missing or older.
    void MirrorFiles(const std::function<void(const QString &)> &showStatus = {});

private:
    void exec(const QString &sql);
    bool probe(const QString &name);
    QStringList columnsOf(const QString &name);
    // The names of the table's time keys.
    QStringList timeKeysOf(const QString &name);
    int countRows(const QString &name);
    struct FiledRows {
        int moved = 0; // rows that went to another table
        int left = 0;  // rows "Trans" still holds (0 as well when it was renamed)
    };
    // Moves the rows of "Trans" not dated keep into their own day's tables (undated's for a
    // row without a readable date); a table of one day whose dated table does not exist is
    // renamed instead.
    FiledRows fileRowsByDate(const QDate &keep, const QDate &undated);
    // Today's table made from the dated one, or from the template.
    void takeBackOrCreate(const QDate &today);
    void dropCurrentTable();
    // The rows of a dated table join "Trans", and the dated table goes.
    void mergeIntoCurrent(const QString &dated);
    template <typename F> void inTransaction(F &&body);

    StationDb &db_;
};
