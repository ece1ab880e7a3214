#pragma once
// The station's database connection component. A connection has a name that queries and
// tables refer to (as the older engine's components did), and parameters:
// - the local kind: "PATH=<folder>"; the folder holds one SQLite file, "station.db", kept
//   with its companions (-wal, -shm) to this user alone, or with "GROUP=<name>" to this user
//   and that group;
// - the server kind: an alias, resolved through "<alias>.dbc" beside the program into a
//   PostgreSQL connection, and "User Name=" / "Password=" parameters.

#include "platform/SqlDialect.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

class QSqlDriver;

class QSqlQuery;
struct sqlite3;
struct sqlite3_stmt;

// Failure of a database operation; the message is in the form the station logs and tests for.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString &message, const QString &nativeCode = {});
    QString Message() const { return message_; }
    QString NativeCode() const { return code_; }

private:
    QString message_;
    QString code_;
};

// Name of the SQLite file in a local data folder.
inline const char *const LocalDatabaseFile = "station.db";

// Turns an engine error into the station's message: a missing table reads
// "Invalid object name '<name>'.", a lost server link contains "READ FAILURE", refused
// credentials contain "Unknown user". statement (may be empty) is used to give a missing
// table the spelling the statement used. A failure to connect is never a lost link (a
// lost link starts a reconnection, which must not start another).
QString DbErrorText(const QSqlError &error, DbKind kind, const QString &statement = {}, bool connecting = false);

// True when the engine error says the server link is gone.
bool IsLostLinkError(const QSqlError &error);

// `text` of a failure on the connection of `driver` with the system's reason added when the
// local engine's last failure there was a write or an open the system refused ("disk I/O
// error (File too large)"); unchanged for another failure or kind of database.
QString WithLocalWriteReason(const QString &text, const QSqlDriver *driver);

// The local engine's last error on a connection in the driver layer's form: what failed,
// the engine's message and, when given, its code (a transaction's failure carries none).
QSqlError LocalEngineError(sqlite3 *handle, const char *what, QSqlError::ErrorType type, std::optional<int> code = std::nullopt);

// A parsed connection description ("<alias>.dbc": INI-like lines Host=, Port=, Database=,
// User=, Password=, ConnInfo=<libpq key=value text>, ConnectTimeout=). A login file's user
// and password, when there is one, take the place of User= and Password=.
struct ServerAddress {
    QString host = QStringLiteral("127.0.0.1");
    int port = 5432;
    QString database;
    QString user;
    QString password;
    int connectTimeout = 5;
};
// Reads key=value pairs of a libpq connection text ("host=... port=... dbname=...").
void ApplyConnInfo(const QString &connInfo, ServerAddress &address);
// text with every "password=<value>" and every appearance of secret masked, so that a
// connection failure can be logged without the password.
QString HideSecrets(const QString &text, const QString &secret = {});
// Reads the description file of an alias; throws EDatabaseError when it is missing.
ServerAddress ReadAliasFile(const QString &alias);

// Local kind: the engine's connection behind a driver's handle (nullptr for another kind,
// or one not open).
sqlite3 *LocalNativeHandle(const QSqlDatabase &db);
// Local kind, outside a transaction: how the commits that follow wait for the file to reach
// the disk, as the engine numbers it (2: each commit waits; 1: only checkpoints wait, so a
// power cut may take back the last commits, never an earlier one). -1, or false, when it
// cannot be read or changed (no connection, inside a transaction).
int LocalCommitSyncLevel(sqlite3 *db);
bool SetLocalCommitSyncLevel(sqlite3 *db, int level);

class TDatabase {
public:
    explicit TDatabase(const QString &databaseName = {});
    ~TDatabase();
    TDatabase(const TDatabase &) = delete;
    TDatabase &operator=(const TDatabase &) = delete;

    QString DatabaseName;
    QString AliasName;   // empty: the local kind
    QStringList Params;  // "PATH=...", "User Name=...", "Password=..."
    bool LoginPrompt = false;

    void Open();         // throws EDatabaseError
    void Close();
    bool Connected() const;
    void SetConnected(bool on);

    DbKind Kind() const { return AliasName.isEmpty() ? DbKind::Local : DbKind::Server; }
    QString ParamValue(const QString &name) const;
    // The engine connection (invalid when not connected).
    QSqlDatabase Handle() const;
    // The local data file (local kind).
    QString LocalFile() const;
    // What the last Open changed or could not change of the local files' access, for the log.
    QStringList AccessNotes;
    // Marks the link as lost; the next Open starts afresh.
    void MarkLinkLost() { linkLost_ = true; }
    bool LinkLost() const { return linkLost_; }

    // The connection of the given name (case-insensitive), or nullptr.
    static TDatabase *Find(const QString &databaseName);

    // A statement text prepared on this connection, with its translation for the engine.
    // Each text is translated and prepared once and then reused while the connection
    // lasts; the least used of more than StatementCacheSize texts is let go.
    // The local kind runs its statements on the engine's own interface: the driver layer
    // above it (its parameter names made per value, its result records) cost a stored
    // record more than the engine's work itself.
    struct NativeFinalizer {
        void operator()(sqlite3_stmt *statement) const;
    };
    struct Statement {
        TranslatedSql sql;
        std::unique_ptr<QSqlQuery> query;                       // server kind
        std::unique_ptr<sqlite3_stmt, NativeFinalizer> native;  // local kind
        bool prepared = false;
        // A select that takes its columns by "*": a change of its tables may change them.
        bool columnsByStar = false;
        quint64 lastUse = 0;
    };
    static constexpr int StatementCacheSize = 128;
    Statement &CachedStatement(const QString &text);
    // The cached statement of this text, or nullptr; does not make one.
    Statement *FindStatement(const QString &text);
    // Local kind: the engine's connection (nullptr when not connected).
    sqlite3 *NativeHandle() const { return native_; }
    // One transaction on the connection. The local kind keeps its three statements prepared
    // (a stored record begins and commits one); the server kind goes through the driver
    // layer. A failure is given as the driver layer words it.
    bool BeginWork();
    bool CommitWork(QSqlError &error);
    void RollbackWork();
    // Local kind, outside a transaction: how the commits that follow wait for the file to
    // reach the disk, as the engine numbers it (2, the default here: each commit waits; 1:
    // only checkpoints wait, so a power cut may take back the last commits, never an earlier
    // one). -1, or false, when it cannot be read or changed (the server kind, inside a
    // transaction).
    int CommitSyncLevel();
    bool SetCommitSyncLevel(int level);
    // Lets go of one statement (a stale plan), or of all (a change of the tables).
    void ForgetStatement(const QString &text);
    void ForgetStatements();
    int CachedStatementCount() const;
    // Local kind: true when the tables changed since the prepared statements were made
    // (another program may change them): the statements are let go. The local engine's
    // driver cannot take a prepared select whose columns changed under it.
    bool LocalSchemaChanged();

private:
    struct StatementCache;
    std::unique_ptr<StatementCache> statements_;
    QString connectionName_;
    sqlite3 *native_ = nullptr;
    bool open_ = false;
    bool linkLost_ = false;
};
