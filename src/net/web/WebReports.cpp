/*
 * Turns transactions and attendance records into the HTML report pages of the web client, and
 * serves the filter forms that lead to them. The builders at the top work on plain data; the
 * TWebReports methods read the fields of the request being served, apply the operator's controller
 * and department limits, run the query and hand the rows to the builders. The transaction list is
 * built whole and returned as text. The attendance pages instead go through attendancePage, which
 * prepares texts and statement on the station's thread, gives the server an AttendPage that
 * streams the rows, and returns an empty string. InstallWebReports ties the methods to their GET
 * and POST commands.
 */
#include "net/web/WebReports.h"

#include "net/web/WebPages.h"
#include "net/web/WebParams.h"
#include "net/web/WebServer.h"
#include "net/web/WebText.h"

#include "cards/CardHolder.h"
#include "comm/trans/TransDayTables.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/AsideBytes.h"
#include "platform/AsideRows.h"
#include "platform/Clock.h"
#include "platform/QueryFields.h"

#include <QHash>
#include <QObject>
#include <QRegularExpression>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace webreports_detail {
QString RS(const char *text) { return QString::fromLatin1(text); }
// True when a text has a character to escape (nearly none has).
bool needsEscape(QStringView text)
{
    // A text that passes this test bypasses WebHtmlEscape altogether, so a character that needs
    // escaping has to be in this list or it reaches the page raw.
    for (const QChar c : text)
        if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('&') || c == QLatin1Char('"') || c == QLatin1Char('\'')) return true;
    return false;
}
// A cell's text escaped; a text with nothing to escape (nearly every one) is given as it is,
// without a copy.
QString reportCell(const QString &text)
{
    // The non-breaking space keeps an empty cell from being drawn without content.
    if (text.isEmpty()) return QStringLiteral("&nbsp;");
    return needsEscape(text) ? WebHtmlEscape(text) : text;
}
// A report row's cell: its opening with the colour, the text escaped, its end.
void appendCell(QString &out, QLatin1StringView open, const QString &text)
{
    // Writes straight into the page text, sparing a temporary string per cell. The opening has to
    // be a complete "<td ...>" tag, since just the closing tag is added here.
    out += open;
    if (text.isEmpty()) out += QLatin1StringView("&nbsp;");
    else if (needsEscape(text)) out += WebHtmlEscape(text);
    else out += text;
    out += QLatin1StringView("</td>");
}
QString headings(const QString &colour, const QStringList &texts)
{
    // The texts are escaped here, so callers pass them plain. The colour goes into the tag as it
    // is and has to be a constant of the code.
    QString out = RS("<tr>");
    for (const QString &t : texts) out += RS("<td bgcolor=") + colour + RS("><font color=#FFFFFF>") + WebHtmlEscape(t) + RS("</font></td>");
    return out + RS("</tr>");
}
QString rowColour(int index) { return index % 2 == 0 ? RS("#BBFFBB") : RS("#99FF99"); }
QLatin1StringView rowCellOpen(qsizetype index)
{
    // The two colours have to stay those of rowColour: a sheet row takes its first three cells
    // from here and its day cells from rowColour.
    return index % 2 == 0 ? QLatin1StringView("<td bgcolor=#BBFFBB>") : QLatin1StringView("<td bgcolor=#99FF99>");
}
QString digitsOf(const QString &text)
{
    // Drops whatever separators a stored time has: "08:30:15" becomes "083015", of which
    // GetTranList keeps "0830".
    QString d;
    for (const QChar c : text)
        if (c.isDigit()) d += c;
    return d;
}
// A stored number of minutes; anything else counts 0.
double minutesOf(QStringView text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}
} // namespace webreports_detail

using webreports_detail::reportCell;
using webreports_detail::RS;

// ---- text helpers ----

QString SeparateDate(QStringView ymd)
{
    // Cuts by position and checks nothing: "20240315" gives "15/03/2024", and a shorter text gives
    // the slashes with the missing parts empty.
    QString out;
    out.reserve(ymd.size() + 2);
    out += ymd.mid(6, 2);
    out += QLatin1Char('/');
    out += ymd.mid(4, 2);
    out += QLatin1Char('/');
    out += ymd.left(4);
    return out;
}

QString AddColon(QStringView hhmm)
{
    // A blank time stays empty, so its cell is filled by the "&nbsp;" of appendCell instead of a
    // lone colon. Only this test trims; the cuts below count from the text as given, so "0830"
    // gives "08:30" but a leading blank would shift the parts.
    if (hhmm.trimmed().isEmpty()) return QString();
    QString out;
    out.reserve(5);
    out += hhmm.left(2);
    out += QLatin1Char(':');
    out += hhmm.mid(2, 2);
    return out;
}

QString ExtractBracketText(QStringView text)
{
    // Takes the text between the first "[" and the first "]" after it: "x[Sick]y" gives "Sick".
    // Without a complete pair the result is empty.
    const qsizetype open = text.indexOf(QLatin1Char('['));
    if (open < 0) return QString();
    const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
    return close < 0 ? QString() : text.mid(open + 1, close - open - 1).toString();
}

QString RecoverSpaces(const QString &text)
{
    QString out = text;
    return out.replace(QLatin1Char('+'), QLatin1Char(' '));
}

// Gives decimal hours, not hours and minutes: 90 minutes become 1.50, padded on the left to six
// characters.
QString WebMinutesAsHours(double minutes) { return QString::asprintf("%6.2f", minutes / 60.0); }

int WebMonthOfAbbreviation(const QString &text)
{
    // The names are fixed English ones whatever the page language, so the month list of the form
    // has to post these abbreviations. Case and outer blanks do not matter. 0 means no month,
    // which GetAttendSheet turns into its invalid date message.
    static const char *const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i)
        if (text.trimmed().compare(QLatin1String(months[i]), Qt::CaseInsensitive) == 0) return i + 1;
    return 0;
}

QDate WebPostedDate(const QString &text)
{
    // Reads a part by position, so "15/03/2024" gives 15, 3 and 2024 while the separators
    // themselves are not looked at. A part that is too short or holds a non-digit gives -1, which
    // as a day or month fails QDate::isValid.
    const auto number = [&text](int from, int length) {
        const QString part = text.mid(from, length);
        if (part.size() != length) return -1;
        for (const QChar c : part)
            if (!c.isDigit()) return -1;
        return part.toInt();
    };
    const int d = number(0, 2), m = number(3, 2), y = number(6, 4);
    // isValid also turns down days the calendar lacks, such as 31/02, and the null date returned
    // then is what callers test for.
    return QDate::isValid(y, m, d) ? QDate(y, m, d) : QDate();
}

bool WebRedTransCode(const QString &code)
{
    // The length test comes first because at(0) may not be called on an empty text. The comparison
    // minds case, and "0" and "9", the codes kept by the in/out filter of GetTranList, are not in
    // the set.
    return code.size() == 1 && QStringLiteral("1234678ABCDEFGHIJKLMNOPQX").contains(code.at(0));
}

// ---- builders ----

QString WebTranTable(const QList<TWebTranRow> &rows)
{
    // The nine headings stand in the same order as the cells listed in the row loop below; a
    // column added or moved in one has to be changed in the other.
    QString out = RS("<table border=0 cellspacing=1>") +
                  webreports_detail::headings(RS("#33FF33"), {InIntern(392, QStringLiteral("Device Name")), InIntern(68, QStringLiteral("Date")),
                                                              InIntern(69, QStringLiteral("Time")), InIntern(71, QStringLiteral("Staff number")),
                                                              InIntern(70, QStringLiteral("Card_number")), InIntern(75, QStringLiteral("Staff Name")),
                                                              InIntern(72, QStringLiteral("Department")), InIntern(73, QStringLiteral("Position")),
                                                              InIntern(74, QStringLiteral("Transaction"))});
    // A rough 400 characters per row, reserved up front so that a long list does not make the text
    // grow and copy itself again and again.
    out.reserve(out.size() + rows.size() * 400);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TWebTranRow &r = rows.at(i);
        // The font tag opened for a red row is closed in the matching text below, so the two
        // conditions have to stay alike.
        const QString open = RS("<td bgcolor=") + webreports_detail::rowColour(int(i)) + (r.Red ? RS("><font color=#FF0000>") : RS(">"));
        const QString close = r.Red ? RS("</font></td>") : RS("</td>");
        out += RS("<tr>");
        for (const QString *c : {&r.Device, &r.Date, &r.Time, &r.Staff, &r.Card, &r.Name, &r.User1, &r.User2, &r.Text}) out += open + reportCell(*c) + close;
        out += RS("</tr>");
    }
    return out + RS("</table>");
}

QString WebAttendHead()
{
    // The fourteen headings have to keep the order of the fields in AppendWebAttendRow. The table
    // is left open here: WebAttendTable or the stream writer adds the rows and the closing tag.
    const auto t = [](int n, const char *text) { return InIntern(n, QLatin1String(text)); };
    return RS("<table border=0 cellspacing=1>") +
           webreports_detail::headings(RS("#009F00"), {t(72, "Department"), t(68, "Date"), t(75, "Staff Name"), t(801, "Time In"), t(802, "Time Out"),
                                                       t(803, "OT In"), t(804, "OT Out"), t(805, "Remark"), t(806, "Late (Min)"),
                                                       t(807, "Early (Min)"), t(808, "Work Hours"), t(809, "OT Hours"), t(71, "Staff number"),
                                                       t(70, "Card_number")});
}

void AppendWebAttendRow(QString &out, const TWebAttendRow &r, qsizetype index)
{
    // The index serves just the alternating row colour, so a caller counts its written rows from 0
    // and raises the index by one each time.
    const QLatin1StringView open = webreports_detail::rowCellOpen(index);
    out += QLatin1StringView("<tr>");
    for (const QString *c : {&r.Department, &r.Date, &r.Name, &r.In, &r.Out, &r.OtIn, &r.OtOut, &r.Remark, &r.Late, &r.Early, &r.Work, &r.Ot,
                             &r.Staff, &r.Card})
        webreports_detail::appendCell(out, open, *c);
    out += QLatin1StringView("</tr>");
}

QString WebAttendRowHtml(const TWebAttendRow &r, qsizetype index)
{
    QString out;
    // Room for fourteen cells of a 20-character opening plus 24 for text and closing tag, and 10
    // for the row tags: 14 * 44 + 10 = 626 characters. Longer texts still fit, as the string
    // grows.
    out.reserve(14 * (webreports_detail::rowCellOpen(index).size() + 24) + 10);
    AppendWebAttendRow(out, r, index);
    return out;
}

QString WebAttendTable(const QList<TWebAttendRow> &rows)
{
    // Builds the whole table in memory from the same head and row builders that the streamed page
    // uses, so both give the same markup.
    QString out = WebAttendHead();
    for (qsizetype i = 0; i < rows.size(); ++i) out += WebAttendRowHtml(rows.at(i), i);
    return out + RS("</table>");
}

TWebAttendStatus WebAttendStatus(const QString &absent, const QString &offday, const QString &holiday, const QString &onLeave)
{
    // The order of the tests is the precedence: a record marked both absent and holiday shows A. A
    // mark counts only when it is exactly "Y" after trimming.
    const auto yes = [](const QString &v) { return v.trimmed() == QLatin1String("Y"); };
    if (yes(absent)) return {QLatin1Char('A'), RS("#EE0000")};
    if (yes(offday)) return {QLatin1Char('O'), RS("#FFFFAA")};
    if (yes(holiday)) return {QLatin1Char('H'), RS("#BBFFFF")};
    // "****" is the mark for no leave; whatever else the field holds, an empty text included,
    // gives L once the three marks above are ruled out.
    if (onLeave.trimmed() != QLatin1String("****")) return {QLatin1Char('L'), RS("#FFFF33")};
    // The empty colour tells WebSheetRowHtml to paint the day in the colour of its row.
    return {QLatin1Char('P'), QString()};
}

QString WebAttendLegend()
{
    // The letters have to match those given by WebAttendStatus, which writes them into the day
    // cells.
    const QString gap = RS("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");
    return RS("A = Absent") + gap + RS("P = Present") + gap + RS("O = Off Day") + gap + RS("L = On Leave") + gap + RS("H = Holiday");
}

QString WebSheetHead(int daysInMonth)
{
    // Three holder columns and one per day, so a month of 31 days has 34 headings. The rows must
    // be built with the same daysInMonth or the columns no longer line up.
    QStringList heads{InIntern(72, QStringLiteral("Department")), InIntern(71, QStringLiteral("Staff number")), InIntern(75, QStringLiteral("Staff Name"))};
    for (int d = 1; d <= daysInMonth; ++d) heads << QString::number(d);
    return RS("<table border=0 cellspacing=1>") + webreports_detail::headings(RS("#009F00"), heads);
}

QString WebSheetRowHtml(const TWebSheetHolder &h, int daysInMonth, qsizetype index)
{
    const QString colour = webreports_detail::rowColour(int(index));
    QString out;
    // An estimate of 50 characters per holder cell and 40 per day cell: 150 + 1240 + 10 = 1400 for
    // a month of 31 days.
    out.reserve(3 * 50 + daysInMonth * 40 + 10);
    out += QLatin1StringView("<tr>");
    for (const QString *c : {&h.Department, &h.Staff, &h.Name}) webreports_detail::appendCell(out, webreports_detail::rowCellOpen(index), *c);
    // One slot per day, indexed by the day number itself, so slot 0 stays unused. The slots point
    // into h.Days, which does not change while the row is built.
    QList<const TWebAttendStatus *> byDay(daysInMonth + 1, nullptr);
    // Days outside the month are skipped, which also keeps the index in range. When a day occurs
    // twice the first entry wins, since a filled slot is not overwritten.
    for (const auto &d : h.Days)
        if (d.first >= 1 && d.first <= daysInMonth && !byDay.at(d.first)) byDay[d.first] = &d.second;
    for (int d = 1; d <= daysInMonth; ++d) {
        const TWebAttendStatus *st = byDay.at(d);
        // A day without a record and a day with an empty status colour both take the row's colour;
        // the first shows a blank cell, the second its letter.
        const QString cellColour = st && !st->Colour.isEmpty() ? st->Colour : colour;
        out += QLatin1StringView("<td align=center bgcolor=");
        out += cellColour;
        out += QLatin1Char('>');
        if (st) out += st->Letter;
        else out += QLatin1StringView("&nbsp;");
        out += QLatin1StringView("</td>");
    }
    return out + RS("</tr>");
}

QString WebSheetTable(const QList<TWebSheetHolder> &holders, int daysInMonth)
{
    QString out = WebSheetHead(daysInMonth);
    for (qsizetype i = 0; i < holders.size(); ++i) out += WebSheetRowHtml(holders.at(i), daysInMonth, i);
    return out + RS("</table>");
}

// ---- TWebReports ----

QString TWebReports::message(const QString &text) { return server_.HTML_Message(text, QLatin1Char('M')); }

QString TWebReports::field(const QString &name, bool upper)
{
    // GetValue leaves its outputs alone when the field is missing, so an absent field reads as an
    // empty string and callers cannot tell it from one posted empty.
    QString value, extra;
    GetValue(server_.Params(), name, value, extra, upper);
    return value;
}

QString TWebReports::frameTop()
{
    // The security script comes from a hook that may be unset; the page then has no script. The
    // body is left open, so whoever uses this has to add the rows and the closing tags, as frame
    // and the stream writer do.
    return WebPageTop(server_.EditionCaption(), server_.Hooks.GetSecurityCheck ? server_.Hooks.GetSecurityCheck(server_) : QString(), LangIDs.LanguageID,
                      server_.GetRNCode(QStringLiteral("main")));
}

QString TWebReports::frame(const QString &body) { return frameTop() + body + RS("</body></html>"); }

QString TWebReports::GetOnlineTranHTML()
{
    try {
        // The page holds just an empty "tran" block; its script asks for data.xml once a second
        // and puts the answer there. An empty answer or a status other than 200 leaves the last
        // list standing. One request object is reused, so a call still running when the next
        // second comes is dropped by the new open.
        return RS("<html><Title>") + server_.EditionCaption() + RS(" Web Client</title><head>") + CharsetMetaTag() +
               RS("<script type=\"text/javascript\">var http=null;function sendRequest(act){if(!http){http=new XMLHttpRequest();}"
                  "try{http.open('get','") +
               WebJsString(QLatin1Char('/') + server_.GetRNCode(QStringLiteral("data.xml"))) +
               RS("',true);http.onreadystatechange=function(){if(http.readyState==4&&http.status==200&&"
                  "http.responseText.length>0){var e=document.getElementById('tran');if(e){e.innerHTML=http.responseText;}}};"
                  "http.send(null);}catch(e){}}"
                  "function startTime(){var t=document.getElementById('txt');if(t){t.innerHTML=new Date().toLocaleString();}"
                  "sendRequest('null');setTimeout(startTime,1000);}</script></head><body onload=\"startTime()\">"
                  "<Img src=title2.jpg><a href=\"javascript:history.back()\"><Img src=") +
               WebBackImage(LangIDs.LanguageID) + RS("></a><table width=100%><tr><td bgcolor=#33337F><font color=#FFFFFF>") +
               WebHtmlEscape(InIntern(1, QStringLiteral("Access Control Management System"))) +
               RS("</font></td><td bgcolor=#33337F><font color=#FFFFFF><span id=\"txt\"></span></font></td></tr></table><h3>") +
               WebHtmlEscape(InIntern(274, QStringLiteral("Online Transaction Monitor"))) + RS("</h3><hr><div id=\"tran\"></div></body></html>");
    } catch (const std::exception &e) {
        // As in the other page methods, an exception is logged and gives an empty text, so it does
        // not reach the server's command handler.
        DText(999, QStringLiteral("<GetOnline>") + ExceptionText(e));
        return QString();
    }
}

QString TWebReports::GetFilters(const QString &kind, const QString &variant)
{
    try {
        // Escapes the localised text, so a translation with "&" or "<" cannot break the form's
        // markup.
        const auto text = [](int n, const char *def) { return WebHtmlEscape(InIntern(n, QLatin1String(def))); };
        const QString attrOpen = RS("\"");
        // Kind "T" hands over to the attendance forms: variant "2" gives form 3, the monthly one,
        // and any other variant form 2, the daily one. Any other kind falls through to the access
        // report form below.
        if (kind == QLatin1String("T")) return frame(pages_.PrepareTMSFilter(variant == QLatin1String("2") ? 3 : 2));
        const QString today = Now().toString(QStringLiteral("dd/MM/yyyy"));
        const QString controllers = pages_.GetControllerList();
        // Ctrl_opt has to stay the first field of the form: browsers post fields in form order,
        // and GetTranList takes the controller from entry 2 by position, not by name. Both dates
        // start as today, and the option texts are themselves the posted values, so GetTranList
        // recognises the in/out choice by its wording.
        return frame(RS("<h3>") + text(20, "Access Report") + RS("</h3><hr><form method=\"post\" action=") + attrOpen +
                     WebHtmlEscape(server_.GetRNCode(QStringLiteral("Tranlist1"))) + attrOpen + RS(">") + text(84, "Controller") + RS(" ") +
                     text(91, "From") + RS(" <select name=\"Ctrl_opt\">") + controllers + RS("</select> ") + text(78, "To") +
                     RS(" <select name=\"Ctrl_opt2\">") + controllers + RS("</select><br>") + text(68, "Date") + RS(" ") + text(91, "From") +
                     RS(" <input type=\"text\" name=\"d_date1\" size=10 value=\"") + today + RS("\"> ") + text(78, "To") +
                     RS(" <input type=\"text\" name=\"d_date2\" size=10 value=\"") + today + RS("\"><br>") + text(9, "Transaction") +
                     RS(" <select name=\"Tran_opt\"><option selected>") + text(198, "All Transactions") + RS("</option><option>") +
                     text(960, "In/Out Only") + RS("</option></select><br><input type=\"submit\" value=\"") + text(631, "View Report") +
                     RS("\"></form>"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<PrepareTMS..>") + ExceptionText(e));
        return QString();
    }
}

QString TWebReports::GetTranList(int)
{
    try {
        const TWebParamTable &params = server_.Params();
        // Entry 1 is the request line, so a count above 2 means at least two posted fields, which
        // is taken as a filled-in form. Otherwise the list is not narrowed by controller, date or
        // option.
        const bool filtered = params.Count > 2;
        // "S" selects the server database, where one table "trans" holds the transactions under
        // underscored column names. Otherwise each day has a table of its own, with blanks in the
        // column names that must be quoted.
        const bool sql = DBType == QLatin1String("S");
        StationDb &db = server_.Db();
        QString statement;
        QVariantMap bound;
        QString table = sql ? QStringLiteral("trans") : TTransDayTables::CurrentName();
        // The operator's controllers and departments, as exact lists.
        const TOperatorLimits limits = server_.ServingLimits();
        // Each limit adds a condition that starts with " and ", so the text can only follow an
        // existing where clause. The prefixes "ctl" and "dpt" keep the bound names of the two
        // lists apart from each other and from "c" and "d".
        QString limit;
        if (!limits.AllControllers)
            limit += RS(" and ") + LimitCondition(sql ? RS("device_name") : RS("\"Device Name\""), limits.Controllers, bound, RS("ctl"));
        if (!limits.AllDepartments) limit += RS(" and ") + LimitCondition(RS("user1"), limits.Departments, bound, RS("dpt"));
        if (filtered) {
            const QString controller = params.At(2).Value;
            QString ymd = field(QStringLiteral("D_DATE1"), true);
            const QString option = field(QStringLiteral("TRAN_OPT"), true);
            // The date names a day table: only a real date may.
            if (!ValidateDateText(ymd)) return message(InIntern(581, QStringLiteral("No Data")));
            // From here on the date is used as yyyyMMdd: bound as it is for the server table, or
            // as a QDate to find the day table.
            const QDate day = QDate::fromString(ymd, QStringLiteral("yyyyMMdd"));
            // The option was read in upper case, so "In/Out Only" starts with "IN" and "All
            // Transactions" does not. In international mode on the server database the posted text
            // is a translation, so the whole of it is compared with text 960, upper-cased as well.
            bool inOut = option.left(2) == QLatin1String("IN");
            if (sql && IntlMode) inOut = option == GetIText(960).toUpper();
            bound.insert(QStringLiteral("c"), controller);
            if (sql) {
                bound.insert(QStringLiteral("d"), ymd);
                statement = RS("select * from trans where date=:d and device_name=:c") +
                            (inOut ? RS(" and trans_code in ('0','9')") : QString()) + limit + RS(" order by date, time");
            } else {
                table = TTransDayTables::TableFor(day, Now().date());
                // A day whose table was never made is answered with the message page instead of a
                // statement on a missing table.
                if (!TTransDayTables(db).TableExists(table)) return message(InIntern(581, QStringLiteral("No Data")));
                statement = RS("select * from ") + table + RS(" where \"Device Name\"=:c") +
                            (inOut ? RS(" and \"Trans Code\" in ('0','9')") : QString()) + limit + RS(" order by \"Date\", \"Time\"");
            }
        } else {
            // "where 1=1" gives the limit conditions something to follow, for instance " where 1=1
            // and ..." for an operator limited to some departments. Without limits the where
            // clause is left out.
            const QString where = limit.isEmpty() ? QString() : RS(" where 1=1") + limit;
            statement = sql ? RS("select * from trans") + where + RS(" order by date, time")
                            : RS("select * from ") + table + where + RS(" order by \"Date\", \"Time\"");
        }
        TQuery q(db.Query1.DatabaseName);
        if (!db.RunSQL(q, statement, bound, true)) return message(InIntern(581, QStringLiteral("No Data")));
        // One description per code, not one look-up per row.
        QHash<QString, QString> texts;
        QList<TWebTranRow> rows;
        rows.reserve(q.RecordCount());
        const QString dateFormat = YmdDates ? QStringLiteral("yyyy/MM/dd") : QStringLiteral("dd/MM/yyyy");
        // The columns are found once, not by name on every row.
        const QStringList names = q.FieldNames();
        // The name is escaped and anchored at both ends, so the match ignores case but not length:
        // "Date" finds "DATE" but not "Update". A missing column gives -1, which col below turns
        // into an empty text.
        const auto position = [&names, sql](const char *local, const char *server) {
            return int(names.indexOf(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(QLatin1String(sql ? server : local)) + QStringLiteral("$"),
                                                        QRegularExpression::CaseInsensitiveOption)));
        };
        const int device = position("Device Name", "Device_Name"), date = position("Date", "Date"), time = position("Time", "Time"),
                  staff = position("Staff No", "Staff_No"), card = position("Card No", "Card_No"), name = position("Name", "Name"),
                  user1 = position("user1", "user1"), user2 = position("user2", "user2"), codeAt = position("Trans Code", "Trans_Code");
        const auto col = [&q](int at) { return at < 0 ? QString() : q.Fields(at).AsString().trimmed(); };
        for (q.First(); !q.Eof(); q.Next()) {
            TWebTranRow r;
            r.Device = col(device);
            const QString code = col(codeAt);
            // Reduces the stored time to its first four digits, hours and minutes, before it is
            // formatted: "08:30:15" passes "0830".
            r.Time = FormatHhmmAsTime(webreports_detail::digitsOf(col(time)).left(4));
            if (sql) {
                r.Date = FormatYmdAsDmy(col(date));
                // Only rows from the server table are coloured by their transaction code; the
                // branch for day tables does not set Red.
                r.Red = WebRedTransCode(code);
            } else {
                // Goes through the stored value and not its display text, so the result follows
                // dateFormat. A missing column or an unreadable date gives an empty cell.
                const QDate d = date < 0 ? QDate() : QDate::fromString(StoredYmd(q.Fields(date).Value), QStringLiteral("yyyyMMdd"));
                r.Date = d.isValid() ? d.toString(dateFormat) : QString();
            }
            r.Staff = col(staff);
            r.Card = col(card);
            r.Name = col(name);
            r.User1 = col(user1);
            r.User2 = col(user2);
            auto it = texts.find(code);
            // The description is fetched on the first row with a code and reused for later rows
            // with the same code.
            if (it == texts.end()) it = texts.insert(code, server_.GetTranText(code));
            r.Text = it.value();
            rows << r;
        }
        q.Close();
        return frame(RS("<h3>") + WebHtmlEscape(InIntern(66, QStringLiteral("List of Transactions"))) + RS("</h3>") + WebTranTable(rows));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetTran>") + ExceptionText(e));
        return QString();
    }
}

QStringList TWebReports::GetDpCodeList(const QString &first, const QString &last)
{
    // Stays empty when the attendance database is not connected or the query fails, which
    // attendanceStatement treats as no data.
    QStringList codes;
    try {
        StationDb &db = server_.Db();
        if (!db.Database2.Connected()) return codes;
        TQuery q(db.Database2.DatabaseName);
        // The range is over descriptions, both ends included and in the database's own sort order,
        // while the result is codes. With the first description behind the last, nothing matches.
        if (db.RunSQL(q, QStringLiteral("select depart_code from department where depart_desc between :a and :b"),
                      {{QStringLiteral("a"), first}, {QStringLiteral("b"), last}}, true))
            for (q.First(); !q.Eof(); q.Next()) codes << q.Fields(0).AsString().trimmed();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetDPCode>") + ExceptionText(e));
    }
    return codes;
}

QString TWebReports::GetOTPDesc(const QString &code)
{
    // Falls back to the code itself when the database is not connected, no description can be read
    // or an exception is caught, so the caller has something to show.
    try {
        StationDb &db = server_.Db();
        TQuery q(db.Database2.DatabaseName);
        if (db.Database2.Connected() &&
            db.RunSQL(q, QStringLiteral("select depart_desc from department where depart_code=:c"), {{QStringLiteral("c"), code}}, true))
            return q.Fields(0).AsString().trimmed();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetOTP>") + ExceptionText(e));
    }
    return code;
}

namespace webreports_detail {
// The attendance statement of a filter: every value bound, the department codes as marks.
struct AttendQuery {
    QString Sql;
    QVariantMap Params;
};
// The list of codes must not be empty, because "in ()" is not valid SQL; attendanceStatement
// checks this first. The order text is spliced in as it is and has to come from constants in the
// code.
AttendQuery attendStatement(const QStringList &codes, const QDate &from, const QDate &to, const QString &stf1, const QString &stf2,
                            const QString &order)
{
    AttendQuery a;
    QString marks;
    for (qsizetype i = 0; i < codes.size(); ++i) {
        // Two codes give the marks ":dp0,:dp1", with their values bound under dp0 and dp1.
        marks += (i ? RS(",") : QString()) + RS(":dp%1").arg(i);
        a.Params.insert(RS("dp%1").arg(i), codes.at(i));
    }
    // Leaves out staff whose card has expired by today. Both null tests matter: a record without a
    // staff number would fail "not in" and vanish, and a single null in the inner list would make
    // "not in" fail for all records.
    a.Sql = RS("select * from pz_attnd where at_date between :d1 and :d2 and at_name between :s1 and :s2 and dp_code in (") + marks +
            RS(") and (staff_number is null or staff_number not in (select staff_number from cards where expiry_date <= :today"
               " and staff_number is not null)) order by ") +
            order;
    // Dates are bound as yyyyMMdd texts, whose alphabetical order is also the order of the days.
    a.Params.insert(RS("d1"), from.toString(RS("yyyyMMdd")));
    a.Params.insert(RS("d2"), to.toString(RS("yyyyMMdd")));
    a.Params.insert(RS("s1"), stf1);
    a.Params.insert(RS("s2"), stf2);
    a.Params.insert(RS("today"), Now().date().toString(RS("yyyyMMdd")));
    return a;
}

// An attendance page made as it is sent: its records are read aside (a thread and a
// connection of their own) and written into the page on a thread of the page's own as they
// come, so neither the records nor the page are held whole, and the station's thread only
// hands the bytes on. The daily report writes a row per record; the monthly sheet a row per
// holder, written once the holder's last record was read (the records come in holder order).
class AttendPage : public TWebStreamReply {
public:
    enum class Kind { Daily, Sheet };
    // What the page's thread needs from the station is gathered here beforehand on the station's
    // thread, so the writer has no call to make back to the server, the language texts or the
    // station's database.
    struct Setup {
        Kind Of = Kind::Daily;
        QString Top;    // the page up to the table
        QString NoData; // the whole page when there is no record
        QHash<QString, QString> Departments;
        int Days = 31;
        // From and To hold a valid range only when this is true; the writer tests a date against
        // them just in that case.
        bool Filtered = false;
        QDate From, To;
    };
    // The columns the pages read, in the order they are given.
    enum Column { AtDate, AtName, InTime, OutTime, PzIn, PzOut, AtRemark, LateMin, EarlyMin, TotalWmin, PzMin, StaffNumber, CardNumber, DpCode,
                  Absent, Offday, Holiday, OnLeave, Columns };
    // The reading of a statement's records for a page of that kind: the columns the sheet
    // does not show come empty.
    static std::unique_ptr<TAsideRows> Reader(const QSqlDatabase &like, const QString &sql, const QVariantMap &params, Kind of)
    {
        // The names stand in the order of the Column enumeration, because a column's number is
        // used as its index here and again when a value is read from a block. A new column goes
        // into both, before Columns, which is the count.
        static const char *const names[Columns] = {"at_date", "at_name", "in_time", "out_time", "pz_in", "pz_out", "at_remark", "late_min", "early_min",
                                                   "total_wmin", "pz_min", "staff_number", "card_number", "dp_code", "absent", "offday", "holiday", "on_leave"};
        static const Column onSheet[] = {AtDate, AtName, StaffNumber, DpCode, Absent, Offday, Holiday, OnLeave};
        TAsideRows::Shape shape;
        // A column the sheet does not need is passed as an empty name and not dropped; dropping it
        // would move the later columns and break the match with the enumeration.
        for (int c = 0; c < Columns; ++c)
            shape.Columns << (of == Kind::Daily || std::find(std::begin(onSheet), std::end(onSheet), Column(c)) != std::end(onSheet) ? QLatin1String(names[c])
                                                                                                                                     : QLatin1String(""));
        return std::make_unique<TAsideRows>(like, QList<TAsideRows::Statement>{{sql, params}}, shape);
    }
    AttendPage(Setup setup, std::unique_ptr<TAsideRows> rows)
        : bytes_([writer = std::make_shared<Writer>(std::move(setup), std::move(rows))](TAsideBytes::Sink &sink, QString &note) {
              return writer->Run(sink, note);
          })
    {
    }
    void SetWaker(std::function<void()> wake) override { bytes_.SetWaker(std::move(wake)); }
    // Bytes are at hand, the page was cut short, or it has ended.
    bool Ready() const override { return bytes_.Ready(); }
    QByteArray Next(qint64 max, bool &ok) override
    {
        QByteArray out = bytes_.Take(max);
        // Bytes already made are given out first. Only when none is left and the making has failed
        // does ok become false, telling the caller that the page was cut short and did not end
        // normally.
        if (out.isEmpty() && bytes_.Failed()) {
            noteOnce();
            ok = false;
            return out;
        }
        ok = true;
        if (out.isEmpty()) noteOnce();
        return out;
    }
    bool ReadAll(QByteArray &out) override
    {
        // Blocks the caller until the page has ended, taking pieces and waiting between them. On
        // failure it returns false, with what had been made up to then already in out.
        for (;;) {
            out += bytes_.Take(PieceBytes);
            if (bytes_.Over()) {
                noteOnce();
                return !bytes_.Failed();
            }
            bytes_.Await(100);
        }
    }

private:
    // Used as a byte count when taking, but compared with a character count in the writer, so a
    // piece with many non-ASCII letters is larger than 65536 bytes in UTF-8.
    static constexpr qint64 PieceBytes = 64 * 1024;
    // What the reading met is logged here, on the station's thread, once.
    void noteOnce()
    {
        if (noted_) return;
        noted_ = true;
        const QString note = bytes_.Note();
        if (!note.isEmpty()) DText(999, QStringLiteral("<GetAttend>") + note);
    }

    // Writes the page from the records as they come, on the page's own thread.
    class Writer {
    public:
        Writer(Setup setup, std::unique_ptr<TAsideRows> rows) : setup_(std::move(setup)), rows_(std::move(rows)) {}
        bool Run(TAsideBytes::Sink &sink, QString &note)
        {
            // The page is written as text a piece at a time and handed over in UTF-8.
            QString text;
            // A quarter more than the piece size, 81920 characters, leaves room for the row that
            // crosses the limit before the text is handed over.
            text.reserve(PieceBytes + PieceBytes / 4);
            // Hands over the text made so far and empties it. resize(0) keeps the reserved room
            // for the next piece. False means the receiver wants no more, and each caller then
            // ends the run.
            const auto handOver = [&sink, &text] {
                if (text.isEmpty()) return true;
                QByteArray piece = text.toUtf8();
                text.resize(0);
                return sink.Put(std::move(piece));
            };
            for (;;) {
                // Tested on every turn, also while no records arrive, so the thread ends soon
                // after the page is no longer wanted.
                if (sink.Stopped()) return false;
                const TAsideRows::Got got = rows_->TakeBlock(block_, 20);
                if (got == TAsideRows::Got::NotYet) {
                    // What is made goes on while the next records are read.
                    if (!handOver()) return false;
                    continue;
                }
                if (got == TAsideRows::Got::End) break;
                for (row_ = 0; row_ < block_.Rows(); ++row_) {
                    // The page top waits for the first record: as long as nothing has been
                    // written, the reply can still become the complete NoData page.
                    if (!begun_) {
                        begun_ = true;
                        text += setup_.Top;
                    }
                    if (setup_.Of == Kind::Daily) daily(text);
                    else sheet(text);
                    // The limit is tested after each whole row, so a piece always ends between
                    // rows and goes slightly over the limit.
                    if (text.size() >= PieceBytes && !handOver()) return false;
                }
            }
            // The error is read once the records have ended. If it struck before the first record,
            // the NoData page goes out and the note is still passed on for the log.
            note = rows_->Error();
            // Once the page has begun, a page cut short is told by the close.
            if (!note.isEmpty() && begun_) return false;
            if (!begun_) {
                text += setup_.NoData;
            } else {
                // A holder's row is otherwise written when the next holder appears, so the last
                // one has to be written here or it would be missing from the sheet.
                if (holder_) text += WebSheetRowHtml(*holder_, setup_.Days, index_++);
                text += RS("</table></body></html>");
            }
            return handOver();
        }

    private:
        // Gives a view and no copy, for the record at row_. Whatever is kept beyond the record in
        // hand, such as a holder's texts, is therefore turned into a QString first.
        QStringView raw(Column c) const { return block_.Value(row_, size_t(c)); }
        QStringView t(Column c) const { return raw(c).trimmed(); }
        // The records come in department order: the last description found serves the next.
        const QString &department(QStringView code)
        {
            // departmentKnown_ is needed for the first record: an empty code would equal the still
            // empty departmentCode_ and skip the look-up. A code without a description is shown as
            // the code. The reference returned is good until the next call.
            if (!departmentKnown_ || code != departmentCode_) {
                departmentCode_ = code.toString();
                departmentText_ = setup_.Departments.value(departmentCode_, departmentCode_);
                departmentKnown_ = true;
            }
            return departmentText_;
        }
        void daily(QString &out)
        {
            // The same record object is filled again for each row, so every field has to be set
            // here, or it would show the value of the row before.
            TWebAttendRow &r = record_;
            r.Department = department(t(DpCode));
            r.Date = SeparateDate(t(AtDate));
            r.Name = t(AtName).toString();
            // Times and remark are passed untrimmed, since AddColon counts positions from the
            // start of the stored text and ExtractBracketText looks just for brackets.
            r.In = AddColon(raw(InTime));
            r.Out = AddColon(raw(OutTime));
            r.OtIn = AddColon(raw(PzIn));
            r.OtOut = AddColon(raw(PzOut));
            r.Remark = ExtractBracketText(raw(AtRemark));
            r.Late = t(LateMin).toString();
            r.Early = t(EarlyMin).toString();
            // The database holds minutes: 510 is shown as 8.50 hours, and a blank as 0.00.
            r.Work = WebMinutesAsHours(minutesOf(t(TotalWmin)));
            r.Ot = WebMinutesAsHours(minutesOf(t(PzMin)));
            r.Staff = t(StaffNumber).toString();
            r.Card = t(CardNumber).toString();
            AppendWebAttendRow(out, r, index_++);
        }
        void sheet(QString &out)
        {
            const QString staff = t(StaffNumber).toString();
            // A change of staff number ends a holder's row, so the records of one holder have to
            // follow each other. Records that came back to an earlier number would start a second
            // row for it.
            if (!holder_ || holder_->Staff != staff) {
                if (holder_) out += WebSheetRowHtml(*holder_, setup_.Days, index_++);
                // Department and name are taken from the holder's first record; later records add
                // just their days.
                holder_ = TWebSheetHolder{department(t(DpCode)), staff, t(AtName).toString(), {}};
            }
            // A record stands under its own day; a date that is no date of the month is left out.
            const QDate d = QDate::fromString(t(AtDate).toString(), QStringLiteral("yyyyMMdd"));
            // The test comes after the holder is set up, so someone whose dates are all left out
            // still gets a row with blank days. Without a filter there is no range to test, and
            // records of different months share the day columns, where WebSheetRowHtml shows the
            // first one of each day.
            if (!d.isValid() || (setup_.Filtered && (d < setup_.From || d > setup_.To))) return;
            // Stored by day of the month, so a record of 15 March lands in column 15.
            holder_->Days << qMakePair(d.day(), WebAttendStatus(t(Absent).toString(), t(Offday).toString(), t(Holiday).toString(), raw(OnLeave).toString()));
        }

        const Setup setup_;
        std::unique_ptr<TAsideRows> rows_;
        TAsideRows::Block block_; // the records in hand
        size_t row_ = 0;          // the record in hand among them
        TWebAttendRow record_;    // the texts of the record in hand, kept for their room
        QString departmentCode_, departmentText_;
        bool departmentKnown_ = false;
        // Empty until the first record of a sheet, which is how sheet knows that there is no
        // earlier row to write.
        std::optional<TWebSheetHolder> holder_;
        // Counts the rows written, records on the daily page and holders on the sheet, and so
        // drives the alternating colours across pieces.
        qsizetype index_ = 0;
        bool begun_ = false;
    };

    TAsideBytes bytes_;
    bool noted_ = false;
};
} // namespace webreports_detail

bool TWebReports::attendanceStatement(const QDate &from, const QDate &to, const QString &order, bool filtered, QString &title, QString &sql,
                                      QVariantMap &params)
{
    StationDb &db = server_.Db();
    // False stands for no data: attendancePage then answers with the message page and ignores the
    // other outputs.
    if (!db.Database2.Connected()) return false;
    // An operator limited to some departments sees the attendance of their codes only (the
    // attendance program names a department by its description, the station's tag).
    const TOperatorLimits limits = server_.ServingLimits();
    // Stays empty when the operator has no department or the query gives nothing; the filtered
    // branch then keeps no code and ends in no data.
    QStringList allowedCodes;
    if (!limits.AllDepartments) {
        TQuery codes(db.Database2.DatabaseName);
        QVariantMap p;
        if (!limits.Departments.isEmpty() &&
            db.RunSQL(codes, RS("select depart_code from department where ") + LimitCondition(RS("depart_desc"), limits.Departments, p, RS("dpt")), p, true))
            for (codes.First(); !codes.Eof(); codes.Next()) allowedCodes << codes.Fields(0).AsString().trimmed();
    }
    if (!filtered) {
        // Without a filter the limit is the whole where clause, so LimitCondition binds its values
        // directly into the caller's params.
        const QString where = limits.AllDepartments ? QString() : RS(" where ") + LimitCondition(RS("dp_code"), allowedCodes, params, RS("dpc"));
        sql = RS("select * from pz_attnd") + where + RS(" order by ") + order;
        return true;
    }
    const QString dept1 = field(QStringLiteral("DEPT1")), dept2 = field(QStringLiteral("DEPT2"));
    const QString stf1 = field(QStringLiteral("STF1")), stf2 = field(QStringLiteral("STF2"));
    DText(0, QStringLiteral("Web.dt1=") + from.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("  dt2=") + to.toString(QStringLiteral("yyyyMMdd")) +
                 dept1 + QLatin1Char(',') + dept2);
    // The posted values are escaped here because attendancePage puts the title into the page as it
    // is.
    title += RS(" <br>[") + WebHtmlEscape(dept1) + RS("..") + WebHtmlEscape(dept2) + RS("][") + WebHtmlEscape(field(QStringLiteral("D_DATE1"))) +
             RS("..") + WebHtmlEscape(field(QStringLiteral("D_DATE2"))) + RS("]<br>[") + WebHtmlEscape(stf1) + RS("..") + WebHtmlEscape(stf2) + RS("]");
    QStringList codes = GetDpCodeList(dept1, dept2);
    // Keeps the codes that are both in the posted range and allowed: a range of A, B and C for an
    // operator limited to B leaves B alone.
    if (!limits.AllDepartments) codes.removeIf([&allowedCodes](const QString &c) { return !allowedCodes.contains(c); });
    // Also guards attendStatement, which cannot make a statement from an empty list.
    if (codes.isEmpty()) return false;
    const webreports_detail::AttendQuery a = webreports_detail::attendStatement(codes, from, to, stf1, stf2, order);
    sql = a.Sql;
    params = a.Params;
    return true;
}

QString TWebReports::attendancePage(bool sheet, const QDate &from, const QDate &to, int days, bool filtered, const QString &order)
{
    // Made up front, since it serves two cases: returned here when there is no statement, or
    // stored in the setup for the writer when the statement yields no record.
    const QString noData = message(InIntern(581, QStringLiteral("No Data")));
    QString title = WebHtmlEscape(InIntern(741, QStringLiteral("Attendance Records For:")));
    QString sql;
    QVariantMap params;
    if (!attendanceStatement(from, to, order, filtered, title, sql, params)) return noData;
    StationDb &db = server_.Db();
    webreports_detail::AttendPage::Setup setup;
    setup.Of = sheet ? webreports_detail::AttendPage::Kind::Sheet : webreports_detail::AttendPage::Kind::Daily;
    // Ends with the opened table and its headings, to which the writer adds rows. The head gets
    // the same number of days as setup.Days, which the sheet rows are built with.
    setup.Top = frameTop() + RS("<h3>") + title + RS("</h3>") + (sheet ? WebAttendLegend() + WebSheetHead(days) : WebAttendHead());
    setup.NoData = noData;
    setup.Days = days;
    setup.Filtered = filtered;
    setup.From = from;
    setup.To = to;
    // Every description at once (a short table), not one look-up per record; a code without
    // one is shown as it is.
    TQuery q(db.Database2.DatabaseName);
    if (db.RunSQL(q, RS("select depart_code, depart_desc from department"), true))
        for (q.First(); !q.Eof(); q.Next()) setup.Departments.insert(q.Fields(0).AsString().trimmed(), q.Fields(1).AsString().trimmed());
    q.Close();
    // The station's connection serves as the model for the reader's own, and the kind decides
    // which columns are really read.
    auto reader = webreports_detail::AttendPage::Reader(db.Database2.Handle(), sql, params, setup.Of);
    // The server takes over the page object, and with it the writer and the reader.
    server_.ReplyWithStream(std::make_unique<webreports_detail::AttendPage>(std::move(setup), std::move(reader)));
    // The empty text is not an error here: the reply already set with ReplyWithStream carries the
    // page.
    return QString();
}

QString TWebReports::GetAttendance()
{
    try {
        // As in GetTranList, more than one posted field means a filled-in form. Otherwise the
        // dates stay null and all records the operator may see are listed.
        const bool filtered = server_.Params().Count > 2;
        QDate from, to;
        if (filtered) {
            const QString first = field(QStringLiteral("D_DATE1")), second = field(QStringLiteral("D_DATE2"));
            from = WebPostedDate(first);
            to = WebPostedDate(second);
            if (!from.isValid() || !to.isValid())
                return message(WebHtmlEscape(InIntern(850, QStringLiteral("Error: Invalid date format:")) + QLatin1Char(' ') + first + QLatin1Char(',') + second));
        }
        // The 31 days have no effect on the daily page, whose head and rows do not use them.
        // Ordering by dp_code first lets the writer reuse the last department description over a
        // run of records.
        return attendancePage(false, from, to, 31, filtered, filtered ? QStringLiteral("dp_code, at_name, at_date") : QStringLiteral("staff_number"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetAttend>") + ExceptionText(e));
        return QString();
    }
}

QString TWebReports::GetAttendSheet()
{
    try {
        const bool filtered = server_.Params().Count > 2;
        QDate from, to;
        int days = 31;
        if (filtered) {
            // This form uses the two date fields differently: D_DATE1 carries an English month
            // abbreviation and D_DATE2 the year.
            const QString monthText = field(QStringLiteral("D_DATE1")), yearText = field(QStringLiteral("D_DATE2"));
            bool ok = false;
            const int year = yearText.trimmed().toInt(&ok);
            const int month = WebMonthOfAbbreviation(monthText);
            // A year that is no number or an unknown month leaves the date null, so both kinds of
            // mistake end in the one message below.
            from = ok && month > 0 ? QDate(year, month, 1) : QDate();
            if (!from.isValid())
                return message(WebHtmlEscape(InIntern(850, QStringLiteral("Error: Invalid date format:")) + QLatin1Char(' ') + monthText + QLatin1Char(',') +
                                             yearText));
            // The last day is found by going one month on and one day back: "Feb" and "2024" give
            // 1 to 29 February and 29 day columns.
            to = from.addMonths(1).addDays(-1);
            days = from.daysInMonth();
        }
        // With or without a filter the order has to keep a holder's records together, because the
        // writer closes a row as soon as the staff number changes.
        return attendancePage(true, from, to, days, filtered,
                              filtered ? QStringLiteral("dp_code, at_name, at_date") : QStringLiteral("staff_number, at_date"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetAttend>") + ExceptionText(e));
        return QString();
    }
}

void InstallWebReports(TWebServer &server, TWebReports &reports)
{
    // The handlers hold the reports object by reference, so it has to live as long as the server
    // may run these commands. They ignore the request context they are given; the methods read the
    // server's current parameters instead, and their text goes out as UTF-8.
    const auto get = [&server](const char *command, std::function<QString()> make) {
        server.SetGetCommand(QLatin1String(command), [make](TWebRequestContext &, QString &) { return make().toUtf8(); });
    };
    const auto post = [&server](const char *command, std::function<QString()> make) {
        server.SetPostCommand(QLatin1String(command), [make](TWebRequestContext &, QString &) { return make().toUtf8(); });
    };
    get("OLTRAN1", [&reports] { return reports.GetOnlineTranHTML(); });
    get("ACCREP", [&reports] { return reports.GetFilters(QStringLiteral("A"), QStringLiteral("0")); });
    get("TMSREP", [&reports] { return reports.GetFilters(QStringLiteral("T"), QStringLiteral("1")); });
    get("TMSRP2", [&reports] { return reports.GetFilters(QStringLiteral("T"), QStringLiteral("2")); });
    // TRANLIST1 answers the access report form made by GetFilters. These three are registered for
    // POST because they read their filter from the fields of the request body.
    post("TRANLIST1", [&reports] { return reports.GetTranList(1); });
    post("ATTEND", [&reports] { return reports.GetAttendance(); });
    post("ATTND2", [&reports] { return reports.GetAttendSheet(); });
}
