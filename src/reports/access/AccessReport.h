#pragma once
// The access report's selection without its window: the transaction codes chosen in
// TransSelect, the sort clause, the statement on the server's transaction table, the
// viewer's cell texts and the traffic counts. The local tables' half (the report table,
// history tables and the merge decision) is TAccessReportTables.

#include "core/StationDb.h"

#include <QColor>
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTime>
#include <array>
#include <optional>
#include <functional>

struct TLongWork;

// Position i (1..30) of TransSelect stands for the letter at position i; position 30 for a
// group of codes.
inline const QString TransCodeLetters = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQYXh");

// The code letters of a TransSelect text.
QString SelectedTransCodes(const QString &transSelect);

// The sort keys in the order the three key lists offer them.
enum class TReportSortKey { Reader = 0, DateTime, Employee, Card, Name, TransCode, User1, User2 };
inline constexpr int ReportSortKeyCount = 8;

// "ORDER BY" and the fields of the three keys, each key once; empty when no key is valid.
// Field names come only from the fixed list of keys.
QString ReportSortOrder(const std::array<int, 3> &keys, bool server, bool extended);
// The local report table's columns of that order, in its sequence (unquoted).
QStringList ReportSortColumns(const std::array<int, 3> &keys, bool extended);

// The six ranges in the order the selection lists them.
enum class TAccessRangeKind { Reader = 0, Employee, Card, Name, User1, User2 };
inline constexpr int AccessRangeCount = 6;

struct TAccessRange {
    bool Ticked = false; // the server's check box; the local tables use every range
    QString Low, High;
};

struct TAccessCriteria {
    QDate From, To;
    QTime Time1{0, 0}, Time2{23, 59};
    bool IgnoreDateTime = false; // local tables only
    QString TransSelect = QString(30, QLatin1Char('1'));
    std::array<TAccessRange, AccessRangeCount> Ranges;
    std::array<int, 3> SortKeys{0, 1, 0};
    QString ReaderPreset; // the reader a reader's window limits the report to
    // The departments and the controllers the operator may see; none set: no limit.
    std::optional<QStringList> Departments, Controllers;
};

// The names of an operator's rights list ("'A','B'", as the departmental access lists give
// them) as plain texts.
QStringList RightsListNames(const QString &list);

// The select on the server's transaction table: the date and the time windows apply to each
// day apart; every value is bound.
TBoundStatement AccessReportStatement(const TAccessCriteria &c, bool deptFilter);

// The statement's text without its sort clause, for counting and grouping.
QString UnorderedSql(const QString &sql);

// "<To Date> may not be earlier than <From Date>." when the dates are in the wrong order,
// else empty.
QString AccessReportDateError(const QDate &from, const QDate &to);

// A date of the short date format ("dd/mm/yyyy", or "yyyy/mm/dd" with year-first dates).
QString ShortDateFormat();
QDate ParseShortDate(const QString &text);
QString ShowShortDate(const QDate &d);

// One row of the viewer: the column values by lower-case name.
struct TAccessViewRow {
    QStringList Names;  // lower case
    QStringList Values;
    QString Value(const QString &name) const;
};
// Where a report row's value of a name is among its column names: the first that matches in
// any case, -1 for none.
int AccessViewColumn(const QStringList &names, const QString &name);

// The code letter of a local report row: the report table keeps the code's text only (the
// text the code table gives it), so the letter is found by that text. A text no code gives
// answers a null character.
class TTransTextCodes {
public:
    TTransTextCodes();
    QChar CodeOf(const QString &transText) const;

private:
    QHash<QString, QChar> codes_;
};

// The viewer's nine columns and the text and colour of a cell.
QStringList AccessViewColumns(bool server);
QStringList AccessViewTitles();
QString AccessViewCellText(const TAccessViewRow &row, int column, bool server);
// The Date cell of a stored date (either kind's form): the short date, or the stored text
// when it is no date.
QString AccessViewDateText(const QString &stored);
QColor AccessViewRowColour(const TAccessViewRow &row, bool server);

// The counts of valid entries ("0"), valid exits ("9") and pulse openings ("5") per reader,
// written into Traffic in one transaction.
struct TTrafficWindow {
    QDate From, To;
    QTime FromTime, ToTime;
};
// The networked edition counts the transaction table in the window, a row for every
// reader; the others count the report's own rows (`report`, the viewer's statement), a row
// for each reader that has some. Answers the number of Traffic rows written, -1 on failure
// (logged), TrafficCancelled when `work` was cancelled (Traffic then stays as it was). The
// counting statement runs on a connection and thread aside: with `work` given, the station's
// events run at its pace meanwhile and its cancel stops the statement.
int CountTraffic(StationDb &db, bool netEdition, const TTrafficWindow &w, const TBoundStatement &report, bool server, TLongWork *work = nullptr);
inline constexpr int TrafficCancelled = -2;
// The one statement that counts: reader, code, count(*) for each reader and code counted.
TBoundStatement TrafficCountStatement(bool netEdition, const TTrafficWindow &w, const TBoundStatement &report, bool server);
