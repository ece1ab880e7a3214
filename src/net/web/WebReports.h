#pragma once
// The history pages of the browser: the online transactions page, the access report (one
// controller's transactions of one day) and the two attendance reports made from the records
// of the companion time-attendance program (the daily report and the monthly sheet), with
// their filter forms. The page text is made by plain functions from rows; TWebReports reads
// the tables with bound values.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringView>
#include <QStringList>
#include <QVariantMap>

class TWebServer;
class TWebPages;

// ---- text helpers ----

// "dd/mm/yyyy" of "yyyymmdd" (characters 7-8, 5-6 and 1-4; shorter texts give what is there).
QString SeparateDate(QStringView ymd);
// "hh:mm" of "hhmm"; empty when the text is blank.
QString AddColon(QStringView hhmm);
// The text between the first "[" and the first "]" after it; empty without such a pair.
QString ExtractBracketText(QStringView text);
// Every "+" made a blank.
QString RecoverSpaces(const QString &text);
// Minutes as hours, "%6.2f".
QString WebMinutesAsHours(double minutes);
// The month of "Jan" .. "Dec" (any letter case); 0 for anything else.
int WebMonthOfAbbreviation(const QString &text);
// A day posted "dd/mm/yyyy": day characters 1-2, month 4-5, year 7-10; invalid otherwise.
QDate WebPostedDate(const QString &text);
// The codes an access report writes in red.
bool WebRedTransCode(const QString &code);

// ---- the access report ----

struct TWebTranRow {
    QString Device, Date, Time, Staff, Card, Name, User1, User2, Text;
    bool Red = false;
};
QString WebTranTable(const QList<TWebTranRow> &rows);

// ---- the attendance reports ----

struct TWebAttendRow {
    QString Department, Date, Name, In, Out, OtIn, OtOut, Remark, Late, Early, Work, Ot, Staff, Card;
};
QString WebAttendTable(const QList<TWebAttendRow> &rows);
// The table's opening and headings, and one row (index: its place, which gives its colour).
QString WebAttendHead();
QString WebAttendRowHtml(const TWebAttendRow &row, qsizetype index);
// The same row written at the end of `out`.
void AppendWebAttendRow(QString &out, const TWebAttendRow &row, qsizetype index);

// One record's status letter and its cell colour (empty: the row's colour).
struct TWebAttendStatus {
    QChar Letter;
    QString Colour;
};
TWebAttendStatus WebAttendStatus(const QString &absent, const QString &offday, const QString &holiday, const QString &onLeave);

struct TWebSheetHolder {
    QString Department, Staff, Name;
    QList<QPair<int, TWebAttendStatus>> Days; // day of the month, status
};
// The monthly sheet's table: one row per holder, one column per day of the month; a record
// stands under its own day, a day without one stays blank.
QString WebSheetTable(const QList<TWebSheetHolder> &holders, int daysInMonth);
QString WebSheetHead(int daysInMonth);
QString WebSheetRowHtml(const TWebSheetHolder &holder, int daysInMonth, qsizetype index);
QString WebAttendLegend();

// ---- the pages from the tables ----

class TWebReports {
public:
    TWebReports(TWebServer &server, TWebPages &pages) : server_(server), pages_(pages) {}

    QString GetOnlineTranHTML();
    QString GetFilters(const QString &kind, const QString &variant);
    QString GetTranList(int list);
    QString GetAttendance();
    QString GetAttendSheet();
    // The department codes whose description lies in first..last.
    QStringList GetDpCodeList(const QString &first, const QString &last);
    // The description of a department code, or the code itself without one.
    QString GetOTPDesc(const QString &code);

private:
    QString message(const QString &text);
    QString field(const QString &name, bool upper = false);
    QString frameTop();
    QString frame(const QString &body);
    // The attendance statement for a filter; false when the attendance database cannot answer
    // or the filter leaves no department.
    bool attendanceStatement(const QDate &from, const QDate &to, const QString &order, bool filtered, QString &title, QString &sql,
                             QVariantMap &params);
    // The daily report or the monthly sheet, made as it is sent; the page itself when there
    // is nothing to read.
    QString attendancePage(bool sheet, const QDate &from, const QDate &to, int days, bool filtered, const QString &order);
    TWebServer &server_;
    TWebPages &pages_;
};

// Registers the online page, the report filters and the reports.
void InstallWebReports(TWebServer &server, TWebReports &reports);
