#pragma once
// Rows put into a server table by COPY ... FROM STDIN on the connection an open database
// holds, in the server's text form: one line a row, its fields apart by a tab, a missing
// value "\N", and a backslash, tab, line feed or carriage return inside a value escaped. Rows
// go in at the pace the server takes them, with no statement of their own a row.
//
// The connection must be idle (no statement of it still reading) when a copy begins, and
// nothing else may use it until the copy has ended.

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringView>

class TServerCopyIn {
public:
    // Nothing to copy into on a connection of another kind than the server's (Available false).
    explicit TServerCopyIn(const QSqlDatabase &db);
    ~TServerCopyIn();
    TServerCopyIn(const TServerCopyIn &) = delete;
    TServerCopyIn &operator=(const TServerCopyIn &) = delete;

    bool Available() const { return conn_ != nullptr; }
    // Starts "copy <table> (<columns>) from stdin"; names are quoted here. False with Error().
    bool Begin(const QString &table, const QStringList &columns);
    // Sends a block of whole lines. False with Error() (the copy is then ended, refused).
    bool Put(const QByteArray &lines);
    // Ends the copy: the rows the server took, -1 with Error() when it refused any (then it
    // took none).
    qint64 End();
    QString Error() const { return error_; }

private:
    // Ends an open copy refused, reading what the server answers.
    void abandon(const char *why);
    bool drain(qint64 *rows);
    void *conn_ = nullptr;
    bool open_ = false;
    QString error_;
};

// The rows of a statement read by COPY (...) TO STDOUT on the connection an open database
// holds, a line a row in the same text form, all of them before anything else uses the
// connection.
class TServerCopyOut {
public:
    explicit TServerCopyOut(const QSqlDatabase &db);
    ~TServerCopyOut();
    TServerCopyOut(const TServerCopyOut &) = delete;
    TServerCopyOut &operator=(const TServerCopyOut &) = delete;

    bool Available() const { return conn_ != nullptr; }
    // Starts "copy (<select>) to stdout". False with Error().
    bool Begin(const QString &select);
    // The next row's line (its line feed included); false at the end or on a failure
    // (Error() then says why).
    bool Next(QByteArray &line);
    // The next rows' lines appended to `lines` until it holds at least `bytes` or the rows
    // end; false when no row came (the end, or a failure: Error() then says why).
    bool NextRows(QByteArray &lines, qsizetype bytes);
    // The same, but waiting only for the first row: the rows after it are taken while they
    // are at hand, so rows the server sent before it stands (a lock, a slow step) are given
    // without waiting for more.
    bool NextRowsAtHand(QByteArray &lines, qsizetype bytes);
    QString Error() const { return error_; }

private:
    // The rows' lines up to `bytes`; with atHand, waiting only for the first.
    bool take(QByteArray &lines, qsizetype bytes, bool atHand);
    void finish();
    void *conn_ = nullptr;
    bool open_ = false;
    QString error_;
};

// Appends a value to a line of the text form: escaped, or "\N" for a missing value (data
// null). Appends no tab.
void AppendCopyField(QByteArray &line, const char *data, qsizetype size);
// A value of a COPY line as text: its backslash escapes (\\, \t, \n, \r, \b, \f, \v, an
// octal or hexadecimal character code) undone. "\N" is the caller's to tell.
QString UnescapedCopyField(QStringView field);
