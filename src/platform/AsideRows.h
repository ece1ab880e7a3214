#pragma once
// The rows of one statement read on a thread and a connection of their own, so that a
// statement that stands long before its first row (a sort of a whole table, a busy server)
// never holds the station's thread. The rows come a batch at a time into a queue of a few
// thousand; the station takes them as they come, asks whether rows are at hand before it
// takes them (Ready), and steps over rows without their values being made (Skip), which
// the reading thread then does on its own. A local database is read on a connection of its
// own (WAL), so the station's own connection writes on meanwhile.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class TServerCancel;

// The settings of the connection `like` is open on, taken on the station's thread, to open a
// connection of the same database on another thread (an aside read, an aside write).
class TAsideConnection {
public:
    explicit TAsideConnection(const QSqlDatabase &like);
    // Opens a connection named `name` on the calling thread; one that failed to open says why
    // in its lastError. A local database's connection sorts within a modest cache and
    // writes the rest of a sort to temporary files. The caller removes the connection.
    QSqlDatabase Open(const QString &name) const;
    bool Local() const { return local_; }

private:
    QString driver_, database_, host_, user_, password_, options_;
    int port_ = 0;
    bool local_ = false;
};

// The statement with each of its marks (":name") outside quotes replaced by its value as the
// driver of `db` writes a value into a statement; a mark without a value stays.
QString WithValuesWritten(const QSqlDatabase &db, const QString &sql, const QVariantMap &params);

class TAsideRows {
public:
    // Starts the reading of `sql` with its bound `params` on the database `like` is open on.
    // Only the columns named in `wanted` (any letter case) are read, the others come empty;
    // every column when it is empty.
    // With `firstRowsFirst`, a server's statement in an order is planned for its first rows
    // (they come in order from an index where one gives the order, rather than after a sort
    // of the whole result), which suits a first look at a page over a whole read.
    TAsideRows(const QSqlDatabase &like, QString sql, QVariantMap params, const QStringList &wanted = {}, bool firstRowsFirst = false);
    // Stops the reading: the engine is asked to stop the statement (its sort, its sending of
    // rows), so the station does not wait the statement out.
    ~TAsideRows();
    TAsideRows(const TAsideRows &) = delete;
    TAsideRows &operator=(const TAsideRows &) = delete;

    // The statement's column names in lower case, waited for; empty when it failed.
    QStringList Columns();
    // The next row's values (in the order of Columns), waited for; false at the end or once
    // the reading failed (Error then says why).
    bool Next(QStringList &values);
    // Steps over the next n rows without waiting: those at hand go now, the others are
    // stepped over by the reading thread as they come.
    void Skip(qint64 n);
    // True when the next n rows (or the end) are at hand, so that Next will not wait for
    // them; n is taken as at most the queue's size.
    bool Ready(qint64 n) const;
    // Waits up to ms while no row is at hand and the reading goes on.
    void Await(int ms);
    // Why the reading failed; empty while it has not.
    QString Error() const;

    // The rows the queue holds at most.
    static constexpr qint64 QueueRows = 8192;

private:
    void run();
    // Hands the rows made over to the queue, waiting while it is full; false once stopped.
    bool hand(std::deque<QStringList> &made);
    // Drops skipped rows from those made and not yet handed; the rows still to step over
    // among the unread ones.
    qint64 dropSkipped(std::deque<QStringList> &made);

    const TAsideConnection connection_;
    const QString sql_;
    const QVariantMap params_;
    const bool firstRowsFirst_;
    QStringList wanted_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<QStringList> rows_;
    QStringList columns_;
    qint64 skip_ = 0;
    bool begun_ = false, end_ = false, stop_ = false;
    QString error_;
    std::unique_ptr<TServerCancel> cancel_;
    std::thread thread_;
};
