#pragma once
// The rows of one or more statements read on a thread and a connection of their own, so
// that a statement that stands long before its first row (a sort of a whole table, a busy
// server) never holds the station's thread. The rows come a batch at a time into a queue of
// a few thousand; the station takes them as they come, one (Next) or all at hand (Take), asks
// whether rows are at hand before it takes them (Ready), and steps over rows without their
// values being made (Skip), which the reading thread then does on its own. A local database
// is read on a connection of its own (WAL), so the station's own connection writes on
// meanwhile.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantMap>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

class TAsideRows {
public:
    struct Statement {
        QString Sql;
        QVariantMap Params;
    };
    // How the rows of a statement list are given.
    struct Shape {
        // The columns given, in this order and by name (any letter case); a column a statement
        // lacks, or an empty name, comes empty.
        QStringList Columns;
        // Values with the blanks around them cut.
        bool Trimmed = false;
        // The statements read the database as it was when the reading began, whatever the
        // station stores, changes or removes meanwhile (the local kind's read is held over
        // every statement, and begun before the constructor returns).
        bool OneRead = false;
    };

    // Starts the reading of `sql` with its bound `params` on the database `like` is open on.
    // The row's values come in the statement's column order; only the columns named in
    // `wanted` (any letter case) are read, the others come empty; every column when it is
    // empty. With `firstRowsFirst`, a server's statement in an order is planned for its first
    // rows (they come in order from an index where one gives the order, rather than after a
    // sort of the whole result), which suits a first look at a page over a whole read.
    TAsideRows(const QSqlDatabase &like, QString sql, QVariantMap params, const QStringList &wanted = {}, bool firstRowsFirst = false);
    // Starts the reading of the statements one after the other, their rows given as `shape`
    // says.
    TAsideRows(const QSqlDatabase &like, QList<Statement> statements, Shape shape);
    // Stops the reading: the engine is asked to stop the statement (its sort, its sending of
    // rows), so the station does not wait the statement out.
    ~TAsideRows();
    TAsideRows(const TAsideRows &) = delete;
    TAsideRows &operator=(const TAsideRows &) = delete;

    // The column names of the rows given, in lower case, waited for; empty when the reading
    // failed.
    QStringList Columns();
    // The next row's values (in the order of Columns), waited for; false at the end or once
    // the reading failed (Error then says why).
    bool Next(QStringList &values);
    // The values of every row at hand, appended to `values` row after row, Width values a
    // row (Rows); NotYet when none came within waitMs; End after the last row or once the
    // reading failed (Error then says why). The rows go over as they were made, without a
    // list a row.
    enum class Got { Rows, NotYet, End };
    Got Take(std::vector<QString> &values, int waitMs);

    // Rows made together: their values one after the other in one text, without a text or a
    // list of their own, so that neither side makes or frees anything per value.
    class Block {
    public:
        // The rows it holds.
        size_t Rows() const { return rows_ - at_; }
        // A column's value of a row (0 the first); empty for a NULL and a column not read.
        QStringView Value(size_t row, size_t column) const;
        // The same as a text of its own, null for a NULL and a column not read.
        QString Text(size_t row, size_t column) const;
        // True for a NULL and a column not read.
        bool IsNull(size_t row, size_t column) const { return ends_[(at_ + row) * width_ + column] & NullMark; }

    private:
        friend class TAsideRows;
        static constexpr quint32 NullMark = 0x80000000u;
        void add(QStringView value);
        void addNull();
        // Drops the first n rows (at most those held).
        void drop(size_t n);
        // The start and the end of a value in the text, and whether it is NULL.
        size_t begin(size_t k) const { return k == 0 ? 0 : ends_[k - 1] & ~NullMark; }
        std::vector<QChar> text_;
        std::vector<quint32> ends_; // each value's end in the text, NullMark set for a NULL
        size_t width_ = 0, rows_ = 0, at_ = 0;
    };
    // The rows of the next block at hand, given whole in place of `block`'s; NotYet and End
    // as Take. The cheapest way to take many rows.
    Got TakeBlock(Block &block, int waitMs);
    // The values a row has (the count of Columns), waited for.
    size_t Width();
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

    // Called on every reading's own thread before it opens its connection; an empty function
    // clears it. A test holds the rows back there to see what the station does before any
    // has come, however quick the database is (a one-read constructor waits there as well).
    static void SetBeforeReading(std::function<void()> hook);

private:
    void run();
    // Runs one statement and hands its rows over; false once stopped, with `error` set when
    // the statement failed.
    bool read(QSqlDatabase &db, const Statement &statement, QString &error);
    // True when every column of the statement reads as the server writes it in its COPY
    // lines (texts and whole numbers), with their names in `columns`.
    static bool copyableColumns(QSqlDatabase &db, const QString &written, QStringList &columns);
    // Reads such a statement's rows by COPY.
    bool readCopy(QSqlDatabase &db, const QString &written, const QStringList &columns, QString &error);
    // The same on the local engine's own interface: the driver layer's record of values made
    // for each row costs more than the engine's reading.
    bool readLocal(QSqlDatabase &db, const Statement &statement, QString &error);
    // Where each value given comes from among a statement's columns (-1: it comes empty);
    // marks the reading begun with the names given.
    std::vector<int> beginColumns(const QStringList &statementColumns);
    // Reads the rows (`nextRow`), making the values of those not stepped over (`addRow`)
    // and handing them over a batch at a time; false once stopped.
    template <typename NextRow, typename AddRow> bool pump(size_t width, const NextRow &nextRow, const AddRow &addRow);
    // The local engine's read held over every statement: begun with its first page.
    static QString beginOneRead(QSqlDatabase &db);
    void markBegun(const QStringList &columns);
    // Hands the rows made over to the queue, waiting while it is full; false once stopped.
    bool hand(Block &made);
    // Drops skipped rows from those made and not yet handed; the rows still to step over
    // among the unread ones.
    qint64 dropSkipped(Block &made);

    const TAsideConnection connection_;
    const QList<Statement> statements_;
    // By name and in order (Shape), or the statement's own columns with only `wanted_` read.
    const bool named_;
    QStringList wanted_;
    const bool trimmed_ = false, oneRead_ = false, firstRowsFirst_ = false;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<Block> rows_;
    qint64 queued_ = 0; // rows in the queue not yet taken
    QStringList columns_;
    size_t width_ = 0;
    qint64 skip_ = 0;
    bool begun_ = false, end_ = false, stop_ = false;
    QString error_;
    std::unique_ptr<TServerCancel> cancel_;
    std::thread thread_;
};
