#pragma once
// The station's database: the two connections, the shared queries, the shared query
// routine RunSQL, the settings table zw_ini and the small upkeep routines run at start-up.
// The main form owns one of these and forwards its routines to it.

#include "core/DBIniSettings.h"
#include "platform/Query.h"

#include <QStringList>
#include <QVariantMap>
#include <functional>

// A statement with its values, built apart from the query that runs it.
struct TBoundStatement {
    QString Sql;
    QVariantMap Params;
};

class StationDb {
public:
    StationDb();
    ~StationDb();
    StationDb(const StationDb &) = delete;
    StationDb &operator=(const StationDb &) = delete;

    // Database1: the station's tables; Database2: the attendance program's database.
    TDatabase Database1{QStringLiteral("KamuWinTable")};
    TDatabase Database2{QStringLiteral("ZW_PZP")};
    TQuery Query1, Query2, Query3, CondQuery, ExpiryQuery, FloordetailQuery;
    TQuery PZPQuery, PZPQuery2;

    // Settings of the INI file and the launch that the connection routines read.
    QString LaunchIniName;        // INI name carried by a launch token
    bool PZPSQL_Link = false;     // [Options] PZPSQL_Link
    bool Zolun_Link = false;      // [Options] Zolun_Link
    bool Sulcrin_Link = false;    // [Options] Sulcrin_Link
    QString ZWTMSDBPath;          // [Options] ZWTMSDBPath

    // What the window side does for the connection routines (message boxes go through
    // the message-box layer).
    std::function<bool(const QString &, const QString &)> RunThis; // start a companion program
    std::function<void()> CloseFormTables;  // tables of other windows, closed by TempOffAllDB
    std::function<void()> ReopenFormTables; // and reopened by TempOnAllDB (may throw)
    std::function<void()> MiniServerEnabled; // LoadDBIni found [MiniServer] Enable on

    // Runs a statement on the query: open true runs it as a query and answers whether it
    // returned a row; open false executes it and answers whether it ran. Never raises;
    // every failure is logged. Values in params are bound to ":name" marks of the text.
    bool RunSQL(TQuery &query, const QString &statement, bool open);
    bool RunSQL(TQuery &query, const QString &statement, const QVariantMap &params, bool open);
    // How many statements RunSQL has seen fail: a run of many statements compares it before
    // and after a step to learn that the step was not stored whole.
    quint64 FailedStatements() const { return failedStatements_; }

    // Local kind: Database1 on the data folder (DBFolder, else the program folder).
    // Throws EDatabaseError when the folder or file cannot be opened.
    void ConnectLocal();
    // (Re)connects Database1 to the SQL database. False when the program must end (a
    // failure with showErrors true, after the message has been shown).
    bool SQLDB_Connect(bool showErrors);
    // (Re)connects Database2. False when the program must end.
    bool TMSSQL_Connect(bool showErrors);
    void ReconnectDB1Click() { SQLDB_Connect(false); }

    void TempOffAllDB();
    void TempOnAllDB();

    void CreateIfNotThere(const QString &name);
    void CreateTableIfNone(const QString &name);
    QString GetCompanyName();
    // Start-up upkeep of the fingerprint texts of trcode; enabled: single-station edition
    // with [QJ804] Enable on.
    void QJ804_ReworkTRCODE(bool enabled);
    void GetTranCodeFromTable();
    // SQL kind: makes the default operator when there is none.
    void CheckIfIDExists();
    // Local kind: the start-up reindex of the station's tables. False when it failed.
    bool AutoExecPreindex();

    void DBIni_Read(const QString &user, const QString &group, const QString &entry, const QString &def, QString &value);
    QString DBIni_Read(const QString &user, const QString &group, const QString &entry, const QString &def);
    // False when the row could not be written (the statement's failure is logged).
    bool DBIni_Write(const QString &user, const QString &group, const QString &entry, const QString &value);
    // One installation setting of zw_ini (core/DBIniSettings.h): its text (its default when the
    // table has none), read as a switch the way the load reads it, and written; false when the
    // row could not be written.
    QString DbIniText(DbIniKey key);
    bool DbIniFlag(DbIniKey key);
    bool SetDbIni(DbIniKey key, const QString &value);
    // Loads the installation-wide entries into the globals of DBIniSettings.h. The master
    // unit lists of the INI file switch the master-reader modes on.
    void LoadDBIni(const QStringList &masterF8List = {}, const QStringList &master8KSList = {});

    // The engine kind of the station's database.
    DbKind Kind() const { return Database1.Kind(); }

private:
    void bindQueries(const QString &databaseName);
    void bindTmsQueries(const QString &databaseName);
    void setLogin(TDatabase &db, const QString &loginFile);
    TQuery createQuery_;
    bool savedScanningOn_ = false;
    quint64 failedStatements_ = 0;
};

// How to give the station its database credentials: the alias's ".dbc" file or the login file.
QString CredentialsHint(const QString &alias, const QString &loginFile);

// The default operator of a fresh database: user ID and name "OVRA", priority "All".
inline const char *const DefaultOperatorID = "OVRA";
inline const char *const DefaultOperatorPassword = "qebw";
