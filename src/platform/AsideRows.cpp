#include "platform/AsideRows.h"

#include "platform/Database.h"
#include "platform/LocalValues.h"
#include "platform/Query.h"
#include "platform/ServerCopy.h"
#include "platform/ServerCancel.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <pthread.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <mutex>
#include <vector>

namespace {
// The first rows after a start or a skip go over at once, so that a page waits for no more
// than its own rows; later ones in larger batches, so that the queue's lock is taken seldom.
constexpr size_t kAsideFirstHand = 64;
constexpr size_t kAsideLargestHand = 1024;
// The rows a server's cursor sends at a time: a first page's worth, then larger batches.
constexpr qint64 kAsideFirstFetch = 256;
constexpr qint64 kAsideFetch = 8192;
// The bytes of the server's COPY lines taken at a time.
constexpr qsizetype kAsideCopyBytes = qsizetype(1) << 18;
// A batch goes over once its values take this many characters, whatever its rows.
constexpr size_t kAsideBlockChars = size_t(1) << 20;
// The text of a value without characters: not null.
const QChar kAsideNoText[1] = {QChar()};
// What every reading calls before it opens its connection (SetBeforeReading).
std::mutex asideBeforeReadingLock;
std::function<void()> asideBeforeReading;

struct AsideStatementEnd {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
} // namespace

QStringView TAsideRows::Block::Value(size_t row, size_t column) const
{
    const size_t k = (at_ + row) * width_ + column;
    const size_t from = begin(k);
    return QStringView(text_.data() + from, qsizetype((ends_[k] & ~NullMark) - from));
}

QString TAsideRows::Block::Text(size_t row, size_t column) const
{
    const size_t k = (at_ + row) * width_ + column;
    if (ends_[k] & NullMark) return QString();
    const QStringView v = Value(row, column);
    return v.isEmpty() ? QString(kAsideNoText, 0) : v.toString();
}

void TAsideRows::Block::add(QStringView value)
{
    text_.insert(text_.end(), value.begin(), value.end());
    ends_.push_back(quint32(text_.size()));
}

void TAsideRows::Block::addNull() { ends_.push_back(quint32(text_.size()) | NullMark); }

void TAsideRows::Block::drop(size_t n) { at_ += std::min(n, Rows()); }

TAsideConnection::TAsideConnection(const QSqlDatabase &like)
    : driver_(like.driverName()), database_(like.databaseName()), host_(like.hostName()), user_(like.userName()), password_(like.password()),
      options_(like.connectOptions()), port_(like.port()), local_(like.driverName() == QLatin1String("QSQLITE"))
{
}

QSqlDatabase TAsideConnection::Open(const QString &name) const
{
    QSqlDatabase db = QSqlDatabase::addDatabase(driver_, name);
    db.setDatabaseName(database_);
    db.setHostName(host_);
    db.setUserName(user_);
    db.setPassword(password_);
    db.setConnectOptions(options_);
    db.setPort(port_);
    if (db.open() && local_) {
        // A sort keeps as much in memory as the station's own connection keeps pages, and
        // writes the rest to temporary files.
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA temp_store=FILE"));
        pragma.exec(QStringLiteral("PRAGMA cache_size=-16384"));
    }
    return db;
}

TAsideRows::TAsideRows(const QSqlDatabase &like, QString sql, QVariantMap params, const QStringList &wanted, bool firstRowsFirst)
    : connection_(like), statements_{Statement{std::move(sql), std::move(params)}}, named_(false), firstRowsFirst_(firstRowsFirst)
{
    for (const QString &w : wanted) wanted_ << w.trimmed().toLower();
    thread_ = std::thread([this] { run(); });
}

TAsideRows::TAsideRows(const QSqlDatabase &like, QList<Statement> statements, Shape shape)
    : connection_(like), statements_(std::move(statements)), named_(true), wanted_(shape.Columns), trimmed_(shape.Trimmed), oneRead_(shape.OneRead)
{
    thread_ = std::thread([this] { run(); });
    // Opening a local file and beginning its read takes a moment; a server's rows are those of
    // each statement and are not waited for here.
    if (!oneRead_ || !connection_.Local()) return;
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return begun_ || end_; });
}

TAsideRows::~TAsideRows()
{
    std::unique_lock<std::mutex> lock(m_);
    stop_ = true;
    lock.unlock();
    cv_.notify_all();
    // The statement may stand in the engine for a long while (its sort before a first row, a
    // lock, rows still to send): the engine is asked to stop it, and asked again until the
    // reading has ended. The key is the reader's until its connection closes, and used
    // under the lock.
    lock.lock();
    while (!end_) {
        if (cancel_) cancel_->Send();
        cv_.wait_for(lock, std::chrono::milliseconds(100), [this] { return end_; });
    }
    lock.unlock();
    thread_.join();
}

QStringList TAsideRows::Columns()
{
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return begun_ || end_; });
    return columns_;
}

bool TAsideRows::Next(QStringList &values)
{
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return queued_ > 0 || end_; });
    if (queued_ == 0) return false;
    Block &b = rows_.front();
    values.clear();
    values.reserve(qsizetype(width_));
    for (size_t i = 0; i < width_; ++i) values << b.Text(0, i);
    b.drop(1);
    if (b.Rows() == 0) rows_.pop_front();
    --queued_;
    lock.unlock();
    cv_.notify_all();
    return true;
}

TAsideRows::Got TAsideRows::Take(std::vector<QString> &values, int waitMs)
{
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return queued_ > 0 || end_; });
    if (queued_ == 0) return end_ ? Got::End : Got::NotYet;
    std::deque<Block> taken;
    taken.swap(rows_);
    queued_ = 0;
    lock.unlock();
    cv_.notify_all();
    // The texts are made here, on the taker's thread, which also lets them go.
    for (const Block &b : taken) {
        values.reserve(values.size() + b.Rows() * b.width_);
        for (size_t r = 0; r < b.Rows(); ++r)
            for (size_t c = 0; c < b.width_; ++c) values.push_back(b.Text(r, c));
    }
    return Got::Rows;
}

TAsideRows::Got TAsideRows::TakeBlock(Block &block, int waitMs)
{
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return queued_ > 0 || end_; });
    if (queued_ == 0) return end_ ? Got::End : Got::NotYet;
    block = std::move(rows_.front());
    rows_.pop_front();
    queued_ -= qint64(block.Rows());
    lock.unlock();
    cv_.notify_all();
    return Got::Rows;
}

size_t TAsideRows::Width()
{
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return begun_ || end_; });
    return width_;
}

void TAsideRows::Skip(qint64 n)
{
    if (n <= 0) return;
    std::unique_lock<std::mutex> lock(m_);
    while (n > 0 && !rows_.empty()) {
        Block &b = rows_.front();
        const qint64 now = std::min<qint64>(n, qint64(b.Rows()));
        b.drop(size_t(now));
        queued_ -= now;
        n -= now;
        if (b.Rows() == 0) rows_.pop_front();
    }
    if (!end_) skip_ += n;
    lock.unlock();
    cv_.notify_all();
}

bool TAsideRows::Ready(qint64 n) const
{
    std::lock_guard<std::mutex> lock(m_);
    if (end_) return true;
    return skip_ == 0 && queued_ >= std::clamp<qint64>(n, 1, QueueRows);
}

void TAsideRows::Await(int ms)
{
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return (skip_ == 0 && queued_ > 0) || end_; });
}

QString TAsideRows::Error() const
{
    std::lock_guard<std::mutex> lock(m_);
    return error_;
}

qint64 TAsideRows::dropSkipped(Block &made)
{
    const qint64 now = std::min<qint64>(skip_, qint64(made.Rows()));
    made.drop(size_t(now));
    skip_ -= now;
    return skip_;
}

bool TAsideRows::hand(Block &made)
{
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return stop_ || skip_ > 0 || queued_ < QueueRows; });
    if (stop_) return false;
    // Rows the station stepped over meanwhile are dropped before they reach the queue.
    if (skip_ > 0) dropSkipped(made);
    const size_t width = made.width_;
    if (made.Rows() > 0) {
        queued_ += qint64(made.Rows());
        rows_.push_back(std::move(made));
    }
    made = Block{};
    made.width_ = width;
    lock.unlock();
    cv_.notify_all();
    return true;
}

void TAsideRows::markBegun(const QStringList &columns)
{
    {
        std::lock_guard<std::mutex> lock(m_);
        if (begun_) return;
        columns_ = columns;
        width_ = size_t(columns.size());
        begun_ = true;
    }
    cv_.notify_all();
}

QString TAsideRows::beginOneRead(QSqlDatabase &db)
{
    if (!db.transaction()) return db.lastError().text();
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select count(*) from sqlite_master"))) return q.lastError().text();
    q.finish();
    return {};
}

std::vector<int> TAsideRows::beginColumns(const QStringList &statementColumns)
{
    QStringList names;
    std::vector<int> pick;
    if (named_) {
        for (const QString &c : wanted_) {
            names << c.toLower();
            qsizetype at = -1;
            if (!c.isEmpty())
                for (qsizetype i = 0; i < statementColumns.size() && at < 0; ++i)
                    if (statementColumns[i].compare(c, Qt::CaseInsensitive) == 0) at = i;
            pick.push_back(int(at));
        }
    } else {
        for (qsizetype i = 0; i < statementColumns.size(); ++i) {
            names << statementColumns[i].toLower();
            pick.push_back(wanted_.isEmpty() || wanted_.contains(names.last()) ? int(i) : -1);
        }
    }
    markBegun(names);
    return pick;
}

template <typename NextRow, typename AddRow> bool TAsideRows::pump(size_t width, const NextRow &nextRow, const AddRow &addRow)
{
    Block made;
    made.width_ = width;
    size_t handAt = kAsideFirstHand;
    made.ends_.reserve(handAt * width);
    for (;;) {
        qint64 skip = 0;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (stop_) return false;
            if (skip_ > 0) skip = dropSkipped(made);
        }
        if (skip > 0) {
            // The rows stepped over are read without their values being made.
            qint64 done = 0;
            bool more = true;
            while (done < skip && (more = nextRow())) ++done;
            {
                std::lock_guard<std::mutex> lock(m_);
                skip_ -= done;
            }
            if (!more) break;
            handAt = kAsideFirstHand;
            continue;
        }
        if (!nextRow()) break;
        addRow(made);
        ++made.rows_;
        if (made.Rows() >= handAt || made.text_.size() >= kAsideBlockChars) {
            if (!hand(made)) return false;
            handAt = std::min(handAt * 4, kAsideLargestHand);
            made.ends_.reserve(handAt * width);
        }
    }
    return made.Rows() == 0 || hand(made);
}

bool TAsideRows::read(QSqlDatabase &db, const Statement &statement, QString &error)
{
    if (connection_.Local()) return readLocal(db, statement, error);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A statement in an order whose first rows come first is read on the server through a
    // cursor: the server then plans for the first rows, taking them in order from an index
    // that gives the order rather than sorting the whole result before its first row (which,
    // for the whole read, is the faster way), and sends them a batch at a time.
    const bool cursor = firstRowsFirst_ && statement.Sql.contains(QLatin1String("order by"), Qt::CaseInsensitive);
    qint64 asked = kAsideFirstFetch, fetched = 0;
    const auto fetch = [&q, &asked, &fetched](qint64 n) {
        asked = n;
        fetched = 0;
        return q.exec(QStringLiteral("fetch forward %1 from aside_rows").arg(n));
    };
    // The next row of the statement, the cursor's next batch fetched as it runs out.
    const auto nextRow = [&] {
        for (;;) {
            if (q.next()) {
                ++fetched;
                return true;
            }
            if (!cursor || fetched < asked || (q.lastError().isValid() && q.lastError().type() != QSqlError::NoError)) return false;
            if (!fetch(kAsideFetch)) return false;
        }
    };
    // The server sends a plain statement's rows as its plan makes them, where the driver
    // would take a prepared statement's whole result before its first row. The values are
    // written in by the driver's own quoting, as it writes them for a prepared statement.
    const QString written = WithValuesWritten(db, statement.Sql, statement.Params);
    if (cursor) {
        QSqlQuery declare(db);
        if (!declare.exec(QStringLiteral("begin")) || !declare.exec(QStringLiteral("declare aside_rows no scroll cursor for ") + written)) {
            error = declare.lastError().text();
            return false;
        }
        if (!fetch(kAsideFirstFetch)) {
            error = q.lastError().text();
            return false;
        }
    } else {
        // A statement whose values all read the same as the server writes them (texts and
        // whole numbers) comes by COPY, the server's own stream of rows, taken a stretch of
        // lines at a time without a value object of the driver's made for each value.
        QStringList copyColumns;
        if (copyableColumns(db, written, copyColumns)) return readCopy(db, written, copyColumns, error);
        if (!q.exec(written)) {
            error = q.lastError().text();
            return false;
        }
    }
    const QSqlRecord rec = q.record();
    QStringList columns;
    for (int i = 0; i < rec.count(); ++i) columns << rec.fieldName(i);
    const std::vector<int> pick = beginColumns(columns);
    const bool trimmed = trimmed_;
    const auto addRow = [&q, &pick, trimmed](Block &made) {
        for (const int p : pick) {
            if (p < 0) {
                made.addNull();
                continue;
            }
            const QVariant v = q.value(p);
            const QString text = v.toString();
            if (text.isNull()) made.addNull();
            else made.add(trimmed ? QStringView(text).trimmed() : QStringView(text));
        }
    };
    if (!pump(pick.size(), nextRow, addRow)) return false;
    if (q.lastError().isValid() && q.lastError().type() != QSqlError::NoError) {
        error = q.lastError().text();
        return false;
    }
    return true;
}

bool TAsideRows::copyableColumns(QSqlDatabase &db, const QString &written, QStringList &columns)
{
    // The statement's columns and their kinds, without a row of it read.
    QSqlQuery shape(db);
    if (!shape.exec(QStringLiteral("select * from (") + written + QStringLiteral(") aside_shape limit 0"))) return false;
    const QSqlRecord rec = shape.record();
    for (int i = 0; i < rec.count(); ++i) {
        switch (rec.field(i).metaType().id()) {
        case QMetaType::QString:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: columns << rec.fieldName(i); break;
        default: return false;
        }
    }
    return !columns.isEmpty();
}

bool TAsideRows::readCopy(QSqlDatabase &db, const QString &written, const QStringList &columns, QString &error)
{
    TServerCopyOut copy(db);
    if (!copy.Begin(written)) {
        error = copy.Error();
        return false;
    }
    const std::vector<int> pick = beginColumns(columns);
    // The lines taken and the one being read: each value a stretch of the text between tabs.
    QByteArray raw;
    QString text;
    qsizetype at = 0;
    std::vector<QStringView> fields(size_t(columns.size()));
    bool shortLine = false;
    const auto nextRow = [&] {
        if (at >= text.size()) {
            raw.clear();
            if (!copy.NextRowsAtHand(raw, kAsideCopyBytes)) return false;
            text = QString::fromUtf8(raw);
            at = 0;
        }
        qsizetype end = text.indexOf(QLatin1Char('\n'), at);
        if (end < 0) end = text.size();
        size_t f = 0;
        qsizetype from = at;
        for (qsizetype i = at; i <= end; ++i) {
            if (i < end && text.at(i) != QLatin1Char('\t')) continue;
            if (f < fields.size()) fields[f] = QStringView(text.constData() + from, i - from);
            ++f;
            from = i + 1;
        }
        shortLine = f != fields.size();
        at = end + 1;
        return true;
    };
    const bool trimmed = trimmed_;
    QString plain;
    const auto addRow = [&](Block &made) {
        for (const int p : pick) {
            if (p < 0 || shortLine) {
                made.addNull();
                continue;
            }
            QStringView v = fields[size_t(p)];
            if (v == QLatin1String("\\N")) {
                made.addNull();
                continue;
            }
            if (v.contains(QLatin1Char('\\'))) {
                plain = UnescapedCopyField(v);
                v = plain;
            }
            made.add(trimmed ? v.trimmed() : v);
        }
    };
    if (!pump(pick.size(), nextRow, addRow)) return false;
    if (!copy.Error().isEmpty()) {
        error = copy.Error();
        return false;
    }
    if (shortLine) {
        error = QStringLiteral("The server sent a row of another width than its statement's");
        return false;
    }
    return true;
}

bool TAsideRows::readLocal(QSqlDatabase &db, const Statement &statement, QString &error)
{
    const QVariant h = db.driver()->handle();
    sqlite3 *handle = h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(h.constData()) : nullptr;
    if (!handle) {
        error = QStringLiteral("The database engine gave no connection handle");
        return false;
    }
    sqlite3_stmt *made = nullptr;
    const QString &sql = statement.Sql;
    int rc = sqlite3_prepare16_v2(handle, sql.utf16(), int((sql.size() + 1) * sizeof(QChar)), &made, nullptr);
    const std::unique_ptr<sqlite3_stmt, AsideStatementEnd> st(made);
    if (rc != SQLITE_OK || !made) {
        error = LocalEngineError(handle, "Unable to execute statement", QSqlError::StatementError, rc != SQLITE_OK ? rc : SQLITE_MISUSE).text();
        return false;
    }
    // Each mark takes its value by its name, given with or without its colon.
    const int marks = sqlite3_bind_parameter_count(made);
    for (int i = 1; i <= marks; ++i) {
        const char *mark = sqlite3_bind_parameter_name(made, i);
        const QString name = mark ? QString::fromUtf8(mark) : QString();
        auto it = statement.Params.constFind(name);
        if (it == statement.Params.cend() && name.size() > 1) it = statement.Params.constFind(name.mid(1));
        if (it == statement.Params.cend()) {
            error = QStringLiteral("Parameter count mismatch");
            return false;
        }
        rc = BindLocalValue(made, i, *it);
        if (rc != SQLITE_OK) {
            error = LocalEngineError(handle, "Unable to bind parameters", QSqlError::StatementError, rc).text();
            return false;
        }
    }
    QStringList columns;
    for (int i = 0; i < sqlite3_column_count(made); ++i)
        columns << QString::fromUtf16(static_cast<const char16_t *>(sqlite3_column_name16(made, i))).remove(QLatin1Char('"'));
    const std::vector<int> pick = beginColumns(columns);
    rc = SQLITE_OK;
    const auto nextRow = [&rc, made] { return (rc = sqlite3_step(made)) == SQLITE_ROW; };
    const bool trimmed = trimmed_;
    const auto addRow = [&pick, made, trimmed](Block &block) {
        for (const int p : pick) {
            if (p < 0) {
                block.addNull();
                continue;
            }
            switch (sqlite3_column_type(made, p)) {
            case SQLITE_NULL:
                block.addNull();
                break;
            case SQLITE_TEXT: {
                const QStringView text(static_cast<const QChar *>(sqlite3_column_text16(made, p)), sqlite3_column_bytes16(made, p) / qsizetype(sizeof(QChar)));
                block.add(trimmed ? text.trimmed() : text);
                break;
            }
            default: {
                // Numbers and bytes written as the driver layer's values write themselves.
                const QString text = LocalColumnValue(made, p).toString();
                if (text.isNull()) block.addNull();
                else block.add(trimmed ? QStringView(text).trimmed() : QStringView(text));
                break;
            }
            }
        }
    };
    if (!pump(pick.size(), nextRow, addRow)) return false;
    if (rc != SQLITE_DONE) {
        error = LocalEngineError(handle, "Unable to fetch row", QSqlError::ConnectionError, rc).text();
        return false;
    }
    return true;
}

void TAsideRows::SetBeforeReading(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(asideBeforeReadingLock);
    asideBeforeReading = std::move(hook);
}

void TAsideRows::run()
{
    pthread_setname_np(pthread_self(), "aside rows");
    std::function<void()> before;
    {
        std::lock_guard<std::mutex> lock(asideBeforeReadingLock);
        before = asideBeforeReading;
    }
    if (before) before();
    const QString name = QStringLiteral("aside-") + QUuid::createUuid().toString(QUuid::Id128);
    QString error;
    {
        QSqlDatabase db = connection_.Open(name);
        if (!db.isOpen()) {
            error = db.lastError().text();
        } else {
            const bool held = oneRead_ && connection_.Local();
            if (held) error = beginOneRead(db);
            auto key = std::make_unique<TServerCancel>(db);
            bool go = false;
            {
                std::lock_guard<std::mutex> lock(m_);
                cancel_ = std::move(key);
                go = !stop_;
            }
            if (held) {
                // The read has begun: the rows are those stored until now.
                QStringList names;
                for (const QString &c : wanted_) names << c.toLower();
                markBegun(names);
            }
            for (const Statement &statement : statements_) {
                if (!go || !error.isEmpty() || !read(db, statement, error)) break;
            }
            {
                // The local engine's key is the connection itself: it goes before the
                // connection closes.
                std::lock_guard<std::mutex> lock(m_);
                cancel_.reset();
            }
            if (held) db.rollback();
        }
    }
    QSqlDatabase::removeDatabase(name);
    {
        std::lock_guard<std::mutex> lock(m_);
        // A statement stopped on purpose ends with the engine's error: it is no failure.
        if (!stop_) error_ = error;
        skip_ = 0;
        end_ = true;
    }
    cv_.notify_all();
}
