#include "platform/AsideRows.h"

#include "platform/ServerCancel.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <vector>

namespace {
// The first rows after a start or a skip go over at once, so that a page waits for no more
// than its own rows; later ones in larger batches, so that the queue's lock is taken seldom.
constexpr size_t kAsideFirstHand = 64;
constexpr size_t kAsideLargestHand = 1024;
// The rows a server's cursor sends at a time: a first page's worth, then larger batches.
constexpr qint64 kAsideFirstFetch = 256;
constexpr qint64 kAsideFetch = 8192;
} // namespace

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

QString WithValuesWritten(const QSqlDatabase &db, const QString &sql, const QVariantMap &params)
{
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    QChar quote; // within a quoted text or name: its quote
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            out += c;
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
            continue;
        }
        // A mark is ':' and a name, not a cast ("::text").
        const bool mark = c == QLatin1Char(':') && i + 1 < n && (sql.at(i + 1).isLetter() || sql.at(i + 1) == QLatin1Char('_')) &&
                          (i == 0 || sql.at(i - 1) != QLatin1Char(':'));
        if (!mark) {
            out += c;
            continue;
        }
        qsizetype end = i + 1;
        while (end < n && (sql.at(end).isLetterOrNumber() || sql.at(end) == QLatin1Char('_'))) ++end;
        const QString name = sql.mid(i + 1, end - i - 1);
        auto it = params.constFind(name);
        if (it == params.constEnd()) it = params.constFind(QLatin1Char(':') + name);
        if (it == params.constEnd()) {
            // Not one of the values: the statement keeps it (and the server says so).
            out += sql.mid(i, end - i);
        } else {
            QSqlField field(QString(), it->metaType());
            if (!it->isNull()) field.setValue(*it);
            out += db.driver()->formatValue(field);
        }
        i = end - 1;
    }
    return out;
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
    for (size_t i = 0; i < width_; ++i) values << std::move(b.values[b.at * width_ + i]);
    if (++b.at == b.rows) rows_.pop_front();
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
    for (Block &b : rows_) {
        // A whole block goes over as it is; the rest of one begun by Next value by value.
        if (values.empty() && b.at == 0) {
            values = std::move(b.values);
            continue;
        }
        values.reserve(values.size() + (b.rows - b.at) * width_);
        std::move(b.values.begin() + qsizetype(b.at * width_), b.values.begin() + qsizetype(b.rows * width_), std::back_inserter(values));
    }
    rows_.clear();
    queued_ = 0;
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
        const qint64 now = std::min<qint64>(n, qint64(b.rows - b.at));
        b.at += size_t(now);
        queued_ -= now;
        n -= now;
        if (b.at == b.rows) rows_.pop_front();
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
    const qint64 now = std::min<qint64>(skip_, qint64(made.rows));
    made.values.erase(made.values.begin(), made.values.begin() + qsizetype(size_t(now) * width_));
    made.rows -= size_t(now);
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
    if (made.rows > 0) {
        queued_ += qint64(made.rows);
        rows_.push_back(std::move(made));
    }
    made = Block{};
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

bool TAsideRows::read(QSqlDatabase &db, const Statement &statement, QString &error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A statement in an order whose first rows come first is read on the server through a
    // cursor: the server then plans for the first rows, taking them in order from an index
    // that gives the order rather than sorting the whole result before its first row (which,
    // for the whole read, is the faster way), and sends them a batch at a time.
    const bool cursor = firstRowsFirst_ && !connection_.Local() && statement.Sql.contains(QLatin1String("order by"), Qt::CaseInsensitive);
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
    if (!connection_.Local()) {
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
        } else if (!q.exec(written)) {
            error = q.lastError().text();
            return false;
        }
    } else {
        if (!q.prepare(statement.Sql)) {
            error = q.lastError().text();
            return false;
        }
        for (auto it = statement.Params.cbegin(); it != statement.Params.cend(); ++it)
            q.bindValue(it.key().startsWith(QLatin1Char(':')) ? it.key() : QLatin1Char(':') + it.key(), it.value());
        if (!q.exec()) {
            error = q.lastError().text();
            return false;
        }
    }
    const QSqlRecord rec = q.record();
    // Where each value given comes from in the statement's row (-1: it comes empty).
    QStringList names;
    std::vector<int> pick;
    if (named_) {
        for (const QString &c : wanted_) {
            names << c.toLower();
            pick.push_back(c.isEmpty() ? -1 : rec.indexOf(c));
        }
    } else {
        for (int i = 0; i < rec.count(); ++i) {
            names << rec.fieldName(i).toLower();
            pick.push_back(wanted_.isEmpty() || wanted_.contains(names.last()) ? i : -1);
        }
    }
    markBegun(names);
    Block made;
    size_t handAt = kAsideFirstHand;
    made.values.reserve(handAt * pick.size());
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
        for (const int p : pick) {
            if (p < 0) made.values.emplace_back();
            else if (trimmed_) made.values.push_back(q.value(p).toString().trimmed());
            else made.values.push_back(q.value(p).toString());
        }
        if (++made.rows >= handAt) {
            if (!hand(made)) return false;
            handAt = std::min(handAt * 4, kAsideLargestHand);
            made.values.reserve(handAt * pick.size());
        }
    }
    if (q.lastError().isValid() && q.lastError().type() != QSqlError::NoError) {
        error = q.lastError().text();
        return false;
    }
    return made.rows == 0 || hand(made);
}

void TAsideRows::run()
{
    pthread_setname_np(pthread_self(), "aside rows");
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
