/*
 * Keeps one connection per object to either a local SQLite file or a PostgreSQL server and turns
 * the errors of both into readable messages. Objects enter themselves in a locked process-wide
 * list, where they are found by name, and open from their Params, for the server also from an
 * alias file. A local opening leaves the engine's handle in native_, whose presence decides
 * whether transactions run as kept SQLite statements or through the Qt driver. Statements cached
 * by text must go before their connection closes. Failures to open are thrown; failed transaction
 * steps come back as results.
 */
#include "platform/Database.h"

#include "platform/PrivateFile.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QHash>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>
#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {
// Built at first use, so a TDatabase constructed during static initialisation already finds the
// list. The pointers are not owned: the constructor adds them, the destructor takes them out, and
// each access holds registryLock().
std::vector<TDatabase *> &registry()
{
    static std::vector<TDatabase *> r;
    return r;
}

// A worker thread may open a connection of its own while the GUI thread looks its own up.
std::mutex &registryLock()
{
    static std::mutex m;
    return m;
}

// The local engine keeps, unless told otherwise before its first connection, counters of
// all the memory it holds, and every allocation takes one process-wide lock to update them.
// The station never reads them, and a statement that walks an index allocates once per
// distinct value (today's card count: a quarter of its time went there). Told once, before
// any local connection opens; refused harmlessly when the engine is already running.
void quietLocalEngine()
{
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// Qt's connection names are process-wide, and two connections under one name would replace each
// other. The atomic counter gives every object its own, "stationdb_1" first, even when threads
// construct at the same time.
QString newConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("stationdb_%1").arg(++counter);
}

// Tells a broken connection from a failed statement. The SQLSTATE decides first: class 08 is a
// connection exception, 57P01 to 57P03 a server shutting down or not yet accepting connections.
bool isLostLink(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    if (code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01") || code == QLatin1String("57P02")
        || code == QLatin1String("57P03"))
        return true;
    // When the client side notices the break there may be no SQLSTATE, so the wording is searched
    // as well. Both texts are joined because the phrase may stand in either.
    const QString text = error.databaseText() + QLatin1Char(' ') + error.driverText();
    static const char *const lost[] = {"server closed the connection", "no connection to the server",
                                       "terminating connection", "could not send data", "could not receive data",
                                       "connection to server", "Broken pipe"};
    for (const char *l : lost)
        if (text.contains(QLatin1String(l), Qt::CaseInsensitive)) return true;
    return false;
}

QString nativeText(const QSqlError &error)
{
    // The server adds the statement's text and a caret on further lines; only the first line
    // is the message (the statement may carry a password).
    QString t = error.databaseText().trimmed();
    // Errors raised by the driver itself may carry no engine text. Both texts are trimmed before
    // the cut, so a leading line break does not leave an empty first line.
    if (t.isEmpty()) t = error.driverText().trimmed();
    return t.section(QLatin1Char('\n'), 0, 0).trimmed();
}

// The spelling of a table name as the statement wrote it (the server folds names to lower case).
QString spellingInStatement(const QString &name, const QString &statement)
{
    // The words of the statement are compared one by one without regard to case: with name
    // "stationlog" and "select * from StationLog" the result is "StationLog". The first match
    // wins, wherever it stands; without one the name comes back as given.
    static const QRegularExpression word(QStringLiteral("[A-Za-z_][A-Za-z_0-9$#]*"));
    auto it = word.globalMatch(statement);
    while (it.hasNext()) {
        const QString w = it.next().captured();
        if (w.compare(name, Qt::CaseInsensitive) == 0) return w;
    }
    return name;
}
}

bool IsLostLinkError(const QSqlError &error) { return isLostLink(error); }

EDatabaseError::EDatabaseError(const QString &message, const QString &nativeCode)
    : std::runtime_error(message.toStdString()), message_(message), code_(nativeCode)
{
}

// The order of the tests matters, since the first that fits gives the message. Codes are tried
// along with phrases, because an error can arrive without a native code, as those of runWork do.
QString DbErrorText(const QSqlError &error, DbKind kind, const QString &statement, bool connecting)
{
    const QString code = error.nativeErrorCode();
    const QString text = nativeText(error);
    if (kind == DbKind::Server) {
        if (code == QLatin1String("42P01")) {
            static const QRegularExpression rel(QStringLiteral("relation \"([^\"]+)\" does not exist"));
            const auto m = rel.match(text);
            const QString name = m.hasMatch() ? m.captured(1) : QString();
            // The section after the last dot drops a schema prefix: "public.stationlog" is looked
            // up in the statement as "stationlog".
            return QStringLiteral("Invalid object name '%1'.").arg(spellingInStatement(name.section(QLatin1Char('.'), -1), statement));
        }
        // Tested before the connecting case, so that a refused login during Open is reported as
        // such and not as an unreachable server.
        if (code == QLatin1String("28P01") || code == QLatin1String("28000")
            || text.contains(QLatin1String("password authentication failed"))
            || (text.contains(QLatin1String("role \"")) && text.contains(QLatin1String("does not exist"))))
            return QStringLiteral("Unknown user name or password. ") + text;
        // Must precede the lost-link test: a failed first connection can contain "connection to
        // server", which isLostLink also matches, and would then be shown as a read failure.
        if (connecting) return QStringLiteral("Unable to connect to the database server. ") + text;
        if (isLostLink(error)) return QStringLiteral("READ FAILURE: ") + text;
        return text;
    }
    // The optional group swallows a database prefix, so "no such table: main.calls" captures
    // "calls".
    static const QRegularExpression noTable(QStringLiteral("no such table: (?:[A-Za-z_0-9]+\\.)?([^ ]+)"));
    const auto m = noTable.match(text);
    if (m.hasMatch()) return QStringLiteral("Invalid object name '%1'.").arg(spellingInStatement(m.captured(1), statement));
    // 5 and 6 are SQLITE_BUSY and SQLITE_LOCKED. Open sets a waiting time of five seconds, so a
    // busy file is normally reported only after that wait.
    if (code == QLatin1String("5") || code == QLatin1String("6") || text.contains(QLatin1String("database is locked")))
        return QStringLiteral("Table is busy. ") + text;
    // The engine's "database or disk is full" names no cause the person can act on.
    if (code == QLatin1String("13") || text.contains(QLatin1String("database or disk is full")))
        return QString::fromLocal8Bit(std::strerror(ENOSPC)) + QStringLiteral(". ") + text;
    return text;
}

// Overwrites only the fields whose keys occur and leaves the rest of the address as it was;
// unknown keys are skipped. With "host=db1 port=5433" the database and user stay unchanged. A
// repeated key takes its last value, and host and hostaddr fill the same field.
void ApplyConnInfo(const QString &connInfo, ServerAddress &a)
{
    // A value is either a quoted text, which may hold blanks and backslash escapes, or a run of
    // non-blanks. The quoted form stands first, since the other would stop at the first blank
    // inside the quotes.
    static const QRegularExpression pair(QStringLiteral("(\\w+)\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'|\\S+)"));
    auto it = pair.globalMatch(connInfo);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString key = m.captured(1).toLower();
        QString value = m.captured(2);
        if (value.startsWith(QLatin1Char('\''))) value = value.mid(1, value.size() - 2).replace(QStringLiteral("\\'"), QStringLiteral("'"));
        if (key == QLatin1String("host") || key == QLatin1String("hostaddr")) a.host = value;
        else if (key == QLatin1String("port")) a.port = value.toInt();
        else if (key == QLatin1String("dbname")) a.database = value;
        else if (key == QLatin1String("user")) a.user = value;
        else if (key == QLatin1String("password")) a.password = value;
        else if (key == QLatin1String("connect_timeout")) a.connectTimeout = value.toInt();
    }
}

QString HideSecrets(const QString &text, const QString &secret)
{
    // The first group keeps the key and its spacing: "Password = abc host=x" becomes "Password =
    // ***** host=x".
    static const QRegularExpression assigned(QStringLiteral("(password\\s*=\\s*)('[^']*'|\\S+)"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(assigned, QStringLiteral("\\1*****"));
    // Catches the password where it stands without its key. The length test also keeps out an
    // empty secret, which Qt would match at every position of the text.
    if (secret.size() >= 3) out.replace(secret, QStringLiteral("*****"));
    return out;
}

ServerAddress ReadAliasFile(const QString &alias)
{
    const QString path = FindFileNoCase(ExeDir + alias + QStringLiteral(".dbc"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw EDatabaseError(QStringLiteral("Unknown database. Alias: %1 (no file %2)").arg(alias, path));
    ServerAddress a;
    // The alias in lower case serves as database name unless a later line gives another.
    a.database = alias.toLower();
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        // Section headings are passed over like comments, so a key counts whichever section it
        // stands in. Lines act in file order: a conninfo line overrides what came before it and is
        // overridden by what follows.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('['))) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Only the first "=" separates, so a conninfo value or a password may contain more of
        // them. A line without "=" or without a key before it is ignored.
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("host")) a.host = value;
        else if (key == QLatin1String("port")) a.port = value.toInt();
        else if (key == QLatin1String("database")) a.database = value;
        else if (key == QLatin1String("user")) a.user = value;
        else if (key == QLatin1String("password")) a.password = value;
        else if (key == QLatin1String("connecttimeout")) a.connectTimeout = value.toInt();
        else if (key == QLatin1String("conninfo")) ApplyConnInfo(value, a);
    }
    return a;
}

// The map keeps its entries in place when others are added, so a Statement reference stays good
// until that entry itself is erased or the map is cleared. clock numbers the uses for choosing the
// oldest, and a schemaVersion of -1 means none has been read yet.
struct TDatabase::StatementCache {
    struct Hash {
        size_t operator()(const QString &s) const { return qHash(s); }
    };
    std::unordered_map<QString, Statement, Hash> byText;
    quint64 clock = 0;
    std::unique_ptr<QSqlQuery> schemaProbe;
    qint64 schemaVersion = -1;
    // Local kind: begin, commit, rollback.
    std::unique_ptr<sqlite3_stmt, TDatabase::NativeFinalizer> work[3];
};

namespace {
// The engine's "disk I/O error" does not say what the system refused: the system's own
// reason ("File too large", "Input/output error") for the connection's last failure, or
// empty.
QString engineWriteReason(sqlite3 *handle)
{
    if (!handle) return {};
    // The low byte is the primary code: a failed write reports 778, and 778 & 0xff is 10,
    // SQLITE_IOERR.
    const int primary = sqlite3_errcode(handle) & 0xff;
    const int system = sqlite3_system_errno(handle);
    // The system's error number belongs to the last I/O or opening failure. For other kinds of
    // error it could be left from an earlier one, so it is not used.
    if (system == 0 || (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN)) return {};
    return QString::fromLocal8Bit(std::strerror(system));
}
} // namespace

QString WithLocalWriteReason(const QString &text, const QSqlDriver *driver)
{
    const QVariant h = driver ? driver->handle() : QVariant();
    // The type name is checked before the cast, since another driver's handle holds a different
    // pointer. The variant stores the pointer itself, hence the extra level of indirection.
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return text;
    const QString why = engineWriteReason(*static_cast<sqlite3 *const *>(h.constData()));
    // A text from LocalEngineError may already name the reason; the contains test keeps it from
    // being added twice.
    return why.isEmpty() || text.contains(why) ? text : text + QStringLiteral(" (") + why + QLatin1Char(')');
}

// Call it right after the failure: the engine keeps only the message of the latest call on the
// handle. Without a code the error carries no native code, and DbErrorText then goes by the
// wording.
QSqlError LocalEngineError(sqlite3 *handle, const char *what, QSqlError::ErrorType type, std::optional<int> code)
{
    QString text = QString::fromUtf16(static_cast<const char16_t *>(sqlite3_errmsg16(handle)));
    if (const QString why = engineWriteReason(handle); !why.isEmpty()) text += QStringLiteral(" (") + why + QLatin1Char(')');
    return code ? QSqlError(QString::fromLatin1(what), text, type, QString::number(*code)) : QSqlError(QString::fromLatin1(what), text, type);
}

namespace {
// The values index texts and failures in runWork and the work array of StatementCache, so the
// order must be the same in all of them.
enum Work { BeginStep, CommitStep, RollbackStep };

// Runs one of the transaction statements, kept prepared after its first run.
bool runWork(sqlite3 *handle, std::unique_ptr<sqlite3_stmt, TDatabase::NativeFinalizer> &kept, Work which, QSqlError *error)
{
    static const char *const texts[] = {"BEGIN", "COMMIT", "ROLLBACK"};
    static const char *const failures[] = {"Unable to begin transaction", "Unable to commit transaction", "Unable to rollback transaction"};
    // A failed prepare leaves kept empty, so the next call tries again; the step is then skipped
    // and the failure reported from the handle.
    if (!kept) {
        sqlite3_stmt *made = nullptr;
        if (sqlite3_prepare_v2(handle, texts[which], -1, &made, nullptr) == SQLITE_OK) kept.reset(made);
        else sqlite3_finalize(made);
    }
    const int rc = kept ? sqlite3_step(kept.get()) : SQLITE_ERROR;
    // The message is fetched before the reset, while the step is still the handle's latest call.
    if (rc != SQLITE_DONE && error) *error = LocalEngineError(handle, failures[which], QSqlError::TransactionError);
    // Without the reset the statement could remain in progress and would not be ready for its next
    // run. The result comes from the step, not from here.
    if (kept) sqlite3_reset(kept.get());
    return rc == SQLITE_DONE;
}
} // namespace

bool TDatabase::BeginWork()
{
    if (!open_) return false;
    if (!native_) return Handle().transaction();
    return runWork(native_, statements_->work[BeginStep], BeginStep, nullptr);
}

// error is written only on failure. A local COMMIT refused because the file is busy leaves the
// transaction open, so the caller can try again or call RollbackWork.
bool TDatabase::CommitWork(QSqlError &error)
{
    if (!open_) {
        error = QSqlError(QStringLiteral("Unable to commit transaction"), QStringLiteral("The database is not connected"), QSqlError::TransactionError);
        return false;
    }
    if (!native_) {
        QSqlDatabase h = Handle();
        if (h.commit()) return true;
        error = h.lastError();
        return false;
    }
    return runWork(native_, statements_->work[CommitStep], CommitStep, &error);
}

// A failure is not reported; the engine refuses a ROLLBACK when no transaction is open, for
// instance because it already rolled back by itself.
void TDatabase::RollbackWork()
{
    if (!open_) return;
    if (!native_) {
        Handle().rollback();
        return;
    }
    runWork(native_, statements_->work[RollbackStep], RollbackStep, nullptr);
}

// Gives null for a closed connection or one of another driver. The handle stays the property of
// the Qt connection and must not be used after that closes.
sqlite3 *LocalNativeHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    const char *type = handle.isValid() ? handle.typeName() : nullptr;
    return type && qstrcmp(type, "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(handle.constData()) : nullptr;
}

// Returns 0 to 3 (OFF, NORMAL, FULL, EXTRA), or -1 for a null handle, within a transaction or when
// the query fails. After a writable Open it is 2.
int LocalCommitSyncLevel(sqlite3 *db)
{
    if (!db || !sqlite3_get_autocommit(db)) return -1;
    int level = -1;
    const auto take = [](void *out, int columns, char **values, char **) {
        if (columns == 1 && values[0]) *static_cast<int *>(out) = std::atoi(values[0]);
        return 0;
    };
    return sqlite3_exec(db, "PRAGMA synchronous", take, &level, nullptr) == SQLITE_OK ? level : -1;
}

bool SetLocalCommitSyncLevel(sqlite3 *db, int level)
{
    // The engine takes the level when the statement is prepared, and not within a transaction.
    if (!db || !sqlite3_get_autocommit(db) || level < 0 || level > 3) return false;
    const QByteArray sql = "PRAGMA synchronous=" + QByteArray::number(level);
    return sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

int TDatabase::CommitSyncLevel() { return open_ ? LocalCommitSyncLevel(native_) : -1; }

bool TDatabase::SetCommitSyncLevel(int level) { return open_ && SetLocalCommitSyncLevel(native_, level); }

// Compares the engine's schema counter, which also rises when another connection alters a table.
// If it reads 7, 7, 8, the first call only records 7, the second finds no change, and the third
// returns true and empties the cache.
bool TDatabase::LocalSchemaChanged()
{
    StatementCache &c = *statements_;
    if (Kind() != DbKind::Local || !open_) return false;
    if (!c.schemaProbe) {
        c.schemaProbe = std::make_unique<QSqlQuery>(Handle());
        c.schemaProbe->setForwardOnly(true);
        if (!c.schemaProbe->prepare(QStringLiteral("PRAGMA schema_version"))) {
            c.schemaProbe.reset();
            return false;
        }
    }
    qint64 version = -1;
    // A failed read leaves -1. After a known version that counts as a change and drops the cached
    // statements, and the next good read is recorded as a first one.
    if (c.schemaProbe->exec() && c.schemaProbe->next()) version = c.schemaProbe->value(0).toLongLong();
    // Ends the read, so that the kept probe does not hold the file's read lock between calls.
    c.schemaProbe->finish();
    if (version == c.schemaVersion) return false;
    const bool changed = c.schemaVersion >= 0;
    c.schemaVersion = version;
    if (changed) {
        // Statement references obtained before this call are dead once it returns true.
        c.byText.clear();
        // The engine reloads its picture of the tables only when a statement finds it old;
        // a statement prepared before that would still see the old columns.
        QSqlQuery reload(Handle());
        reload.exec(QStringLiteral("select 1 from sqlite_master limit 1"));
    }
    return changed;
}

TDatabase::TDatabase(const QString &databaseName)
    : DatabaseName(databaseName), statements_(std::make_unique<StatementCache>()), connectionName_(newConnectionName())
{
    const std::lock_guard<std::mutex> lock(registryLock());
    registry().push_back(this);
}

// Finds or makes the entry for the text as the caller wrote it; the translated SQL is stored
// inside and is not the key. The reference holds until the entry is evicted or forgotten, so do
// not keep it across a call with another text.
TDatabase::Statement &TDatabase::CachedStatement(const QString &text)
{
    StatementCache &c = *statements_;
    auto it = c.byText.find(text);
    if (it == c.byText.end()) {
        if (c.byText.size() >= size_t(StatementCacheSize)) {
            // The entry with the smallest use number goes: of 4, 9 and 6 the one with 4. Searching
            // them all costs time only when a new text meets a full cache.
            auto oldest = c.byText.begin();
            for (auto i = c.byText.begin(); i != c.byText.end(); ++i)
                if (i->second.lastUse < oldest->second.lastUse) oldest = i;
            c.byText.erase(oldest);
        }
        Statement st;
        st.sql = TranslateSql(text, Kind());
        // Only the server kind gets a Qt query here, and it is not yet prepared. Forward-only
        // spares it the buffering needed for moving backwards.
        if (Kind() == DbKind::Server) {
            st.query = std::make_unique<QSqlQuery>(Handle());
            st.query->setForwardOnly(true);
        }
        it = c.byText.emplace(text, std::move(st)).first;
    }
    it->second.lastUse = ++c.clock;
    return it->second;
}

// Never adds an entry, but a hit counts as a use and protects it from eviction.
TDatabase::Statement *TDatabase::FindStatement(const QString &text)
{
    StatementCache &c = *statements_;
    const auto it = c.byText.find(text);
    if (it == c.byText.end()) return nullptr;
    it->second.lastUse = ++c.clock;
    return &it->second;
}

void TDatabase::NativeFinalizer::operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }

void TDatabase::ForgetStatement(const QString &text) { statements_->byText.erase(text); }
// Drops everything prepared on the connection, including the transaction steps and the schema
// probe. Setting the version back to -1 keeps the first check after reopening from reporting a
// change.
void TDatabase::ForgetStatements()
{
    statements_->byText.clear();
    for (auto &w : statements_->work) w.reset();
    statements_->schemaProbe.reset();
    statements_->schemaVersion = -1;
}
int TDatabase::CachedStatementCount() const { return int(statements_->byText.size()); }

TDatabase::~TDatabase()
{
    Close();
    const std::lock_guard<std::mutex> lock(registryLock());
    auto &r = registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

// Ignores case, and the earliest constructed object wins when two share a name. The lock covers
// only the search, so the object must outlive the caller's use of the pointer.
TDatabase *TDatabase::Find(const QString &databaseName)
{
    const std::lock_guard<std::mutex> lock(registryLock());
    for (TDatabase *d : registry())
        if (d->DatabaseName.compare(databaseName, Qt::CaseInsensitive) == 0) return d;
    return nullptr;
}

// The first entry with that name wins, and an absent one looks the same as an empty value. Blanks
// around the name are ignored but the value is kept exactly: "PATH=/data/a=b" gives "/data/a=b".
QString TDatabase::ParamValue(const QString &name) const
{
    for (const QString &p : Params) {
        const qsizetype eq = p.indexOf(QLatin1Char('='));
        if (eq > 0 && p.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0) return p.mid(eq + 1);
    }
    return {};
}

QString TDatabase::LocalFile() const
{
    return IncludeTrailingSlash(ParamValue(QStringLiteral("PATH"))) + QLatin1String(LocalDatabaseFile);
}

bool TDatabase::Connected() const { return open_; }

void TDatabase::SetConnected(bool on)
{
    if (on) Open();
    else Close();
}

QSqlDatabase TDatabase::Handle() const
{
    // The false keeps Qt from opening the connection on its own. The result shares the connection,
    // so a copy must not be held beyond Close.
    return open_ ? QSqlDatabase::database(connectionName_, false) : QSqlDatabase();
}

void TDatabase::Close()
{
    // Prepared statements belong to the engine connection and go before it.
    ForgetStatements();
    native_ = nullptr;
    // May be called again without harm. Asking Qt as well as open_ also clears away a connection
    // still registered under the name.
    if (!open_ && !QSqlDatabase::contains(connectionName_)) return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        if (db.isValid()) db.close();
    }
    // The block above ends the local copy first, because Qt warns that a connection is still in
    // use when one is alive at removal.
    QSqlDatabase::removeDatabase(connectionName_);
    open_ = false;
}

void TDatabase::Open()
{
    // An open connection is kept unless its link was marked lost; that one is closed completely
    // and built anew.
    if (open_ && !linkLost_) return;
    Close();
    linkLost_ = false;
    if (Kind() == DbKind::Local) {
        const QString folder = ParamValue(QStringLiteral("PATH"));
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            throw EDatabaseError(QStringLiteral("Invalid path: %1 (the data folder does not exist)").arg(folder));
        const QString file = LocalFile();
        // A data file marked read-only is opened read-only, also for a privileged user.
        const bool readOnly = QFileInfo::exists(file)
            && !(QFile::permissions(file) & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
        // The file keeps the operators' passwords: no other account reads it or its
        // companions, which the engine makes with the data file's own mode.
        AccessNotes.clear();
        const QString group = ParamValue(QStringLiteral("GROUP"));
        // Done before the engine opens the file, as companions take the data file's mode when they
        // are made. A note does not stop the opening; it is collected in AccessNotes, which
        // describes the latest opening only.
        for (const char *suffix : {"", "-wal", "-shm"}) {
            const PrivateFileResult r = KeepFilePrivate(file + QLatin1String(suffix), group, !*suffix && !readOnly);
            if (!r.note.isEmpty()) AccessNotes << r.note;
        }
        // The error is carried out of the block so that the connection copy and its queries are
        // gone before the connection is removed and the exception thrown.
        QString error;
        quietLocalEngine();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
            db.setDatabaseName(file);
            db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                                          : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            if (!db.open()) {
                error = DbErrorText(db.lastError(), DbKind::Local, {}, true);
            } else {
                // Room for a busy day's table and its indexes (some 15 MB at 100,000 rows),
                // so that today's statistics, counted again and again, find their pages in
                // memory instead of reading them anew from the file each time (the engine's
                // own 2 MB holds hardly one of today's indexes). Pages are taken only as they
                // are read.
                QSqlQuery(db).exec(QStringLiteral("PRAGMA cache_size=-16384"));
            }
            // Switching to WAL is recorded in the file itself, so a read-only opening leaves it
            // out; the page cache above belongs to the connection and is set for both.
            if (error.isEmpty() && !readOnly) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
                // Every commit is synced before it returns: a record's journal mark is
                // written only after its row is stored, and a power cut must not roll back
                // a row whose mark survives it. (Only the live table's, a window on the last
                // rows stored, is not waited for: SetCommitSyncLevel.)
                q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
            }
        }
        if (!error.isEmpty()) {
            QSqlDatabase::removeDatabase(connectionName_);
            throw EDatabaseError(error);
        }
        const QVariant handle = QSqlDatabase::database(connectionName_, false).driver()->handle();
        native_ = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(handle.constData()) : nullptr;
        // The local transactions and sync levels work through this handle, so an opening without
        // it counts as failed. open_ is set last, which leaves the object closed after any
        // exception.
        if (!native_) {
            QSqlDatabase::removeDatabase(connectionName_);
            throw EDatabaseError(QStringLiteral("The database engine gave no connection handle"));
        }
        open_ = true;
        return;
    }
    ServerAddress a = ReadAliasFile(AliasName);
    const QString user = ParamValue(QStringLiteral("User Name"));
    // User and password are replaced together, so the password from the alias file is never paired
    // with another user's name.
    if (!user.isEmpty()) {
        a.user = user;
        a.password = ParamValue(QStringLiteral("Password"));
    }
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName_);
        db.setHostName(a.host);
        db.setPort(a.port);
        db.setDatabaseName(a.database);
        db.setUserName(a.user);
        db.setPassword(a.password);
        // A zero would make the client library wait without limit, so zero, negative or unreadable
        // values become 5 seconds.
        db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(a.connectTimeout > 0 ? a.connectTimeout : 5));
        if (!db.open()) error = DbErrorText(db.lastError(), DbKind::Server, {}, true);
        if (error.isEmpty()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SET client_min_messages TO warning"));
        }
    }
    if (!error.isEmpty()) {
        QSqlDatabase::removeDatabase(connectionName_);
        // The server's or driver's text may repeat the connection settings, so the password is
        // masked before the message leaves this method.
        throw EDatabaseError(HideSecrets(error, a.password));
    }
    // native_ stays null for the server, which sends the transaction calls through the Qt driver.
    open_ = true;
}
