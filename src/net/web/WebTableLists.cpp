// The paged lists, their edit forms, the drop-downs and the photo wall, read from the tables.
#include "net/web/WebTables.h"

#include "net/web/WebPages.h"
#include "net/web/WebServer.h"
#include "net/web/WebText.h"

#include "cards/CardHolder.h"
#include "core/Conversions.h"
#include "core/DeptAccess.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/QueryFields.h"

#include <QDate>
#include <functional>

namespace webtablelists_detail {
QString LS(const char *text) { return QString::fromLatin1(text); }
QString listAttr(const QString &value) { return QLatin1Char('"') + WebHtmlEscape(value) + QLatin1Char('"'); }
QString rowText(const TQuery &q, const char *name) { return query_fields::trimmedField(q, QLatin1String(name)); }
// Drops all but the digits and formats the first four, so separators and seconds in the column do
// not matter: "08:30:00" becomes "083000", then "0830", which goes to FormatHhmmAsTime.
QString rowTime(const TQuery &q, const char *name)
{
    QString digits;
    for (const QChar c : query_fields::field(q, QLatin1String(name)))
        if (c.isDigit()) digits += c;
    return FormatHhmmAsTime(digits.left(4));
}
// A query without the column gives an empty cell, because FieldByName is reached only after
// HasField has found the name. StoredYmd runs first so that the formatter starts from the yyyymmdd
// form.
QString rowDate(const TQuery &q, const char *name)
{
    return q.HasField(QLatin1String(name)) ? FormatYmdAsDmy(StoredYmd(q.FieldByName(QLatin1String(name)).Value)) : QString();
}
// The kind comes from the column definition: 'T' is a time, 'D' a date, and anything else is shown
// as trimmed text. GetAList uses this for the list cells and for the edit form's values, so both
// show a value in the same form.
QString rowCell(const TQuery &q, const TWebColumnDef &c)
{
    if (c.Kind == 'T') return rowTime(q, c.Field);
    if (c.Kind == 'D') return rowDate(q, c.Field);
    return rowText(q, c.Field);
}
QString localised(int n, const char *text) { return InIntern(n, QLatin1String(text)); }
} // namespace webtablelists_detail

using webtablelists_detail::listAttr;
using webtablelists_detail::LS;
using webtablelists_detail::rowText;

// What differs between the three paged lists.
struct TWebTables::Pager {
    QString Table, Key, Reader; // Reader: the second key column of a paired table
    bool DateKey = false;       // holidays: the link key "yyyymmdd", bound in the table's value form
    // Used for the modes WebMenu and WebByDept alone. The other pages sort by the key, because
    // their boundary comparison is made on the key.
    QString FirstOrder;         // order of the first page (card list by name or department)
    QString Title;
    // The caller sets the headings, colours, search action and action column. pagedList then
    // writes the title with its count, the rows and the four navigation links over whatever stood
    // there.
    TWebListView View;
    QString NextCommand, PreviousCommand, FirstCommand, LastCommand;
    QString LinkSuffix; // the table number after every key of the generic list
    // Row and LinkKey are called while the query stands on the row to show. They must read it
    // without moving the query, because pagedList takes the boundary key and the cells from the
    // same position.
    std::function<TWebListRow(const TQuery &)> Row;
    std::function<QString(const TQuery &)> LinkKey; // the boundary's link argument (escaped)
    QString BelowList;                              // the edit form
    // The column that names a row's department or controller, and which of the two: the
    // operator sees only the rows of his own (none for a table without such a column).
    QString LimitColumn;
    bool LimitByController = false;
};

// Returns a bare condition without "where" or "and", and an empty string when nothing is to be
// restricted. The values the condition needs are put into params, so every statement that contains
// the text must also be run with that map. The callers name their own parameters k, r, s and t;
// keep new names apart from the "lim" prefix.
QString TWebTables::limitCondition(const QString &column, bool byController, QVariantMap &params)
{
    if (column.isEmpty()) return QString();
    const TOperatorLimits limits = server_.ServingLimits();
    if (byController ? limits.AllControllers : limits.AllDepartments) return QString();
    return LimitCondition(column, byController ? limits.Controllers : limits.Departments, params, QStringLiteral("lim"));
}

bool TWebTables::sql() const { return DBType == QLatin1String("S"); }

QString TWebTables::message(const QString &text) { return server_.HTML_Message(text, QLatin1Char('M')); }

// Puts the row argument between "_[" and "]_" in front of the command code, as in "_[Door1]_"
// followed by the code. The argument goes in as it stands, so callers escape it first with
// WebLinkArgument or WebPairedArgument.
QString TWebTables::keyLink(const QString &argument, const char *command) const
{
    return LS("_[") + argument + LS("]_") + server_.GetRNCode(QLatin1String(command));
}

QString TWebTables::field(const QString &name)
{
    QString value, extra;
    GetValue(server_.Params(), name, value, extra, false);
    return value;
}

// Builds a whole list page. The page is found from a boundary, the key of the first row on the
// page the user came from, which the Next and Previous links carry. The statement reads a few rows
// on the right side of that boundary, WebPageStart picks where the new page begins among them, and
// the first row shown becomes the boundary for the new links. No row offset is kept between
// requests, so rows added or removed in the meantime do not shift the position.
QString TWebTables::pagedList(Pager &p, int mode, QString key, QString reader)
{
    StationDb &db = server_.Db();
    TQuery &q = server_.Query1;
    q.DatabaseName = db.Query1.DatabaseName;
    const bool paired = !p.Reader.isEmpty();
    // A holiday key travels as yyyymmdd text and must be turned into the form the date column is
    // compared in, which depends on the database type. Other keys are bound as plain text.
    const auto bound = [&p, this](const QString &k) -> QVariant { return p.DateKey ? HolderDateValue(k, sql()) : QVariant(k); };
    // The comparison with the boundary: by the key, or by the key and the reader for tables
    // that hold one row per level and controller, so that no row of a level is skipped.
    const auto compare = [&p, paired](const char *op, const char *tieOp) {
        // With a single key column the test is just "key op :k". The parameter r is still in the
        // map but the statement does not name it.
        if (!paired) return p.Key + QLatin1Char(' ') + QLatin1String(op) + LS(" :k");
        // For acclvl and ">" this gives (acc_tag > :k or (acc_tag = :k and reader_tag > :r)). With
        // the rows Day/R1, Day/R2 and Night/R1 and the boundary Day/R1 it finds Day/R2 and
        // Night/R1, where a test on the level alone would lose Day/R2. The outer brackets are
        // needed because where() may add the operator's limit with "and", which binds tighter than
        // "or".
        return LS("(") + p.Key + QLatin1Char(' ') + QLatin1String(op) + LS(" :k or (") + p.Key + LS(" = :k and ") + p.Reader + QLatin1Char(' ') +
               QLatin1String(tieOp) + LS(" :r))");
    };
    // The operator's departments or controllers, joined to every condition below.
    QVariantMap limitParams;
    const QString limit = limitCondition(p.LimitColumn, p.LimitByController, limitParams);
    // Covers the four cases of condition and limit, so that a statement never ends in a bare
    // "where" or "and". It holds limit by reference, which is fine as long as the lambda stays
    // inside this call.
    const auto where = [&limit](const QString &condition) {
        if (condition.isEmpty()) return limit.isEmpty() ? QString() : LS(" where ") + limit;
        return LS(" where ") + condition + (limit.isEmpty() ? QString() : LS(" and ") + limit);
    };
    // The sort has to follow the same columns as compare(). If a paired table were sorted by the
    // level alone, the rows of one level could come in any order and the "limit" could cut off the
    // wrong ones.
    const QString ascending = paired ? p.Key + LS(", ") + p.Reader : p.Key;
    const QString descending = paired ? p.Key + LS(" desc, ") + p.Reader + LS(" desc") : p.Key + LS(" desc");

    // Title with the row count.
    QString count = QStringLiteral("0");
    // Counts the rows the operator may see, not the whole table, because where() adds his limit
    // here too. If the query fails the title shows 0.
    if (db.RunSQL(q, LS("select count(*) from ") + p.Table + where(QString()), limitParams, true)) count = q.Fields(0).AsString();
    p.View.Title = p.Title + LS(" (") + count + LS(")");

    const bool hasKey = !key.isEmpty();
    QVariantMap params{{QStringLiteral("k"), bound(key)}, {QStringLiteral("r"), reader}};
    // The limit's values go in with k and r because the page statement contains the limit's text
    // as well.
    params.insert(limitParams);
    QString statement = LS("select * from ") + p.Table;
    bool reversed = false;
    if (mode == WebNext && hasKey) {
        statement += where(compare(">", ">")) + LS(" order by ") + ascending;
    } else if (mode == WebPrevious && hasKey) {
        // Reads downwards from the boundary so that the "limit" keeps the rows nearest to it; an
        // ascending read would return the start of the table instead. The boundary row itself is
        // included by "<=" and falls off the end of a full page.
        statement += where(compare("<=", "<=")) + LS(" order by ") + descending;
        reversed = true;
    } else if (mode == WebPrevious || mode == WebLast) {
        // Without a boundary the read starts at the end of the table, which gives the last page
        // its rows. They come in reverse and are turned round below.
        statement += where(QString()) + LS(" order by ") + descending;
        reversed = true;
    } else if (mode == WebEndingAt) {
        // The page that ends at the key (a search's result).
        statement += where(compare("<=", "<=")) + LS(" order by ") + descending;
        reversed = true;
    } else {
        // A first page may be sorted by name or department. The links built from it still carry
        // the key of its first row, and the pages they lead to are in key order.
        statement += where(QString()) + LS(" order by ") + (((mode == WebMenu || mode == WebByDept) && !p.FirstOrder.isEmpty()) ? p.FirstOrder : ascending);
    }
    // A page that ends at a key needs exactly one page of rows, up to and including that key. The
    // other modes may need extra rows around the boundary, which WebPageFetch works out.
    const int fetch = mode == WebEndingAt ? WebPageSize : WebPageFetch(mode);
    statement += LS(" limit ") + QString::number(fetch);
    if (!db.RunSQL(q, statement, params, true)) return message(InIntern(581, QStringLiteral("No Data")));

    // The rows in page order, the boundary the first shown.
    QList<int> order;
    // Maps page positions to record positions. A descending read of three rows gives 2, 1, 0, so
    // the page is shown in ascending order whichever way the rows were read.
    for (int i = 0; i < q.RecordCount(); ++i) order << (reversed ? q.RecordCount() - 1 - i : i);
    // The last page is passed as having no key, so a key that came with the request cannot move
    // its start. A page ending at a key was fetched at its exact size and starts at the first row.
    const int start = mode == WebEndingAt ? 0 : WebPageStart(mode, int(order.size()), hasKey && mode != WebLast);
    QString boundaryArg, boundaryKey, boundaryReader;
    p.View.Rows.clear();
    for (int i = start; i < order.size() && p.View.Rows.size() < WebPageSize; ++i) {
        // Steps to the wanted record from the first one each time, because order may run backwards
        // while the query is moved with First and Next. The repeated steps stay few, as the
        // statement returns less than two pages of rows.
        q.First();
        for (int j = 0; j < order.at(i); ++j) q.Next();
        // The first shown row is remembered in two forms: as the escaped argument for the links,
        // and as the plain key and reader to bind in the two count queries below.
        if (i == start) {
            boundaryArg = p.LinkKey(q);
            boundaryKey = p.DateKey ? StoredYmd(q.FieldByName(p.Key).Value) : q.FieldByName(p.Key).AsString().trimmed();
            if (paired) boundaryReader = q.FieldByName(p.Reader).AsString().trimmed();
        }
        p.View.Rows << p.Row(q);
    }
    // The same query object runs the counts that follow, so everything needed from the rows has
    // been copied by now.
    q.Close();

    // The navigation buttons from the boundary.
    QVariantMap at{{QStringLiteral("k"), bound(boundaryKey)}, {QStringLiteral("r"), boundaryReader}};
    at.insert(limitParams);
    // The "0" only fills the place of the key, so that the argument still has a key in front of
    // the table number. For table 3 it is "0" and "03", and the handlers of the first and last
    // page drop the key.
    p.View.FirstLink = keyLink(LS("0") + p.LinkSuffix, qPrintable(p.FirstCommand));
    p.View.LastLink = keyLink(LS("0") + p.LinkSuffix, qPrintable(p.LastCommand));
    // The controller and card lists have no table number to pass on, so their first and last links
    // are the plain command without an argument.
    if (p.LinkSuffix.isEmpty()) {
        p.View.FirstLink = server_.GetRNCode(p.FirstCommand);
        p.View.LastLink = server_.GetRNCode(p.LastCommand);
    }
    p.View.PreviousLink.clear();
    p.View.NextLink.clear();
    // One row before the boundary is enough for a Previous link. Without it the link stays empty
    // and WebListTable draws the inactive picture.
    if (db.RunSQL(q, LS("select count(*) from ") + p.Table + where(compare("<", "<")), at, true) && q.Fields(0).AsInteger() > 0)
        p.View.PreviousLink = keyLink(boundaryArg + p.LinkSuffix, qPrintable(p.PreviousCommand));
    // The boundary and the rows after it fill the page, so a next page exists only if at least a
    // full page of rows follows the boundary. If the page size were 10, a list of 12 rows would
    // have 11 after its first and get the link, and a list of 10 would have 9 and get none.
    if (db.RunSQL(q, LS("select count(*) from ") + p.Table + where(compare(">", ">")), at, true) &&
        q.Fields(0).AsInteger() >= WebPageSize)
        p.View.NextLink = keyLink(boundaryArg + p.LinkSuffix, qPrintable(p.NextCommand));
    q.Close();

    // The security check is an optional hook. Calling an unset std::function would throw, so an
    // empty string stands in for it.
    return WebPageTop(server_.EditionCaption(), server_.Hooks.GetSecurityCheck ? server_.Hooks.GetSecurityCheck(server_) : QString(),
                      LangIDs.LanguageID, server_.GetRNCode(QStringLiteral("main"))) +
           WebListTable(p.View) + p.BelowList + LS("</body></html>");
}

// Reads the distinct values of one column and makes a drop-down of them. The table and column
// names go into the statement as text, so they must be fixed names from the code, as they are in
// the calls here. It runs on Query2, the query the edit forms also read their row with, so a
// caller has to copy its values out before calling this.
QString TWebTables::GetTableDDBox(const QString &table, const QString &control, const QString &column, const QString &current)
{
    try {
        QStringList values;
        TQuery &q = server_.Query2;
        q.DatabaseName = server_.Db().Query1.DatabaseName;
        if (server_.Db().RunSQL(q, LS("select distinct ") + column + LS(" from ") + table + LS(" order by ") + column, true))
            for (q.First(); !q.Eof(); q.Next()) values << q.Fields(0).AsString().trimmed();
        q.Close();
        // Departments and controllers are offered within the serving operator's limits only.
        const TOperatorLimits limits = server_.ServingLimits();
        // Other tables, such as tzones, timers and user2, are offered in full. If the limits
        // remove every value, WebDropDown gets an empty list and handles it like an empty table.
        if (table.compare(QLatin1String("user1"), Qt::CaseInsensitive) == 0)
            values.removeIf([&limits](const QString &tag) { return !limits.Department(tag); });
        else if (table.compare(QLatin1String("rdrmain"), Qt::CaseInsensitive) == 0)
            values.removeIf([&limits](const QString &tag) { return !limits.Controller(tag); });
        // An empty level table still has to offer a choice that means no access, so WebDropDown is
        // told when the values are access or floor levels.
        const bool level = table.compare(QLatin1String("acclvl"), Qt::CaseInsensitive) == 0 ||
                           table.compare(QLatin1String("facclvl"), Qt::CaseInsensitive) == 0;
        return WebDropDown(control, values, current, level);
    } catch (const std::exception &e) {
        // After an error the caller gets an empty string. WebEditForm takes an empty Input as a
        // request for a plain text box, so there the field can still be filled in.
        DText(999, QStringLiteral("<GetDD>") + ExceptionText(e));
        return QString();
    }
}

// Sets up the pager for the controllers and, in edit mode, puts the form for one controller under
// the list. The key arrives as plain text, already unescaped by the command handler. Without web
// control an edit request shows just the first page, with no action column and no form.
QString TWebTables::GetRdrList(int mode, const QString &key)
{
    try {
        const bool ctrl = IniCfg.WebServer.WebControl;
        QString editTag;
        QString k = key;
        // An edit request is the first page plus a form. The key is moved to editTag and cleared,
        // so that pagedList does not take it for a paging boundary.
        if (mode == WebEdit) {
            editTag = k;
            k.clear();
            mode = WebFirst;
        }
        Pager p;
        p.Table = QStringLiteral("rdrmain");
        p.Key = QStringLiteral("tag_name");
        // In rdrmain a row is itself a controller, so the operator's controller limit applies to
        // the table's own key.
        p.LimitColumn = QStringLiteral("tag_name");
        p.LimitByController = true;
        p.Title = InIntern(243, QStringLiteral("List of Controllers"));
        p.View.Headings = QStringList{InIntern(392, QStringLiteral("Device Name")), InIntern(165, QStringLiteral("Description")),
                                      InIntern(227, QStringLiteral("Type")), InIntern(226, QStringLiteral("Logical Point")),
                                      InIntern(299, QStringLiteral("Auto Lock Release Time Zone")), InIntern(300, QStringLiteral("PIN Disabled Time Zone"))};
        p.View.HeadColour = QStringLiteral("#3333FF");
        p.View.OddColour = QStringLiteral("#BBBBFF");
        p.View.EvenColour = QStringLiteral("#9999FF");
        p.View.BlankColour = QStringLiteral("#BBBBFF");
        p.View.ActionColumn = ctrl;
        p.View.SearchAction = server_.GetRNCode(QStringLiteral("SRHCTRL"));
        p.NextCommand = QStringLiteral("RNPAG");
        p.PreviousCommand = QStringLiteral("RPPAG");
        p.FirstCommand = QStringLiteral("RFPAG");
        p.LastCommand = QStringLiteral("RLPAG");
        p.LinkKey = [](const TQuery &q) { return WebLinkArgument(rowText(q, "tag_name")); };
        p.Row = [this, ctrl](const TQuery &q) {
            TWebListRow r;
            r.Cells = QStringList{rowText(q, "tag_name"),        rowText(q, "Description"), rowText(q, "Controller_Type"),
                                  rowText(q, "Logical_Point"),   rowText(q, "Auto_LR_TZ"),  rowText(q, "Auto_Pin_TZ")};
            if (ctrl)
                r.Actions = LS("<a href=") + listAttr(keyLink(WebLinkArgument(rowText(q, "tag_name")), "RX02")) + LS("><img src=edit1.jpg border=0></a>");
            return r;
        };
        if (ctrl && !editTag.isEmpty()) {
            TQuery &q = server_.Query2;
            q.DatabaseName = server_.Db().Query1.DatabaseName;
            QVariantMap params{{QStringLiteral("t"), editTag}};
            // The same limit as in the list applies here, so the stored values of a controller
            // outside the operator's limits do not reach the form.
            const QString limit = limitCondition(QStringLiteral("tag_name"), true, params);
            const bool found = server_.Db().RunSQL(
                q, QStringLiteral("select * from rdrmain where tag_name=:t") + (limit.isEmpty() ? QString() : LS(" and ") + limit), params, true);
            // Gives an empty text for every field when no row was found, instead of reading from a
            // query that stands on none.
            const auto value = [&q, found](const char *name) { return found ? rowText(q, name) : QString(); };
            const QString alr = value("Auto_LR_TZ"), pin = value("Auto_Pin_TZ");
            const QString shown = found ? WebHtmlEscape(editTag) : LS("&nbsp;");
            const QString description = WebHtmlEscape(value("Description")), type = WebHtmlEscape(value("Controller_Type")),
                          point = WebHtmlEscape(value("Logical_Point"));
            // All values have been copied by now. The two GetTableDDBox calls below run their own
            // statements on this same Query2 and would replace the row.
            q.Close();
            // Only the two time zones can be changed; the other values are shown as text. The
            // hidden field CTR names the controller to update, and changeWithinLimits reads it by
            // that name when the form comes back.
            p.BelowList = LS("<table bgcolor=#AA99FF><form method=\"post\" action=") + listAttr(server_.GetRNCode(QStringLiteral("updctrl"))) +
                          LS("><input type=\"hidden\" name=\"CTR\" value=") + listAttr(editTag) + LS("><tr><td>TagName: ") + shown +
                          LS("</td><td>Description: ") + description + LS("</td></tr><tr><td>Controller Type: ") + type +
                          LS("</td><td>Logical Point: ") + point + LS("</td></tr><tr><td>ALR Time Zone: ") +
                          GetTableDDBox(QStringLiteral("tzones"), QStringLiteral("ALR"), QStringLiteral("tag_name"), alr) +
                          LS("</td><td>PIN Disabled Time Zone: ") +
                          GetTableDDBox(QStringLiteral("tzones"), QStringLiteral("PIN"), QStringLiteral("tag_name"), pin) +
                          LS("</td></tr><tr><td><input type=\"submit\" value=\"Update\"></td><td><a href=") +
                          listAttr(server_.GetRNCode(QStringLiteral("main"))) + LS(">[Close]</a></td></tr></form></table>");
        }
        return pagedList(p, mode, k, QString());
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetRdr>") + ExceptionText(e));
        return QString();
    }
}

// Sets up the pager for the card holders, keyed by staff number and limited by user1, the
// department column. With web control there is always a form under the list: filled from the
// holder in edit mode, otherwise with the defaults for a new one.
QString TWebTables::GetCardList(int mode, const QString &key)
{
    using webtablelists_detail::localised;
    try {
        const bool ctrl = IniCfg.WebServer.WebControl;
        QString editStaff;
        QString k = key;
        if (mode == WebEdit) {
            editStaff = k;
            k.clear();
            mode = WebFirst;
        }
        Pager p;
        p.Table = QStringLiteral("cards");
        p.Key = QStringLiteral("staff_number");
        p.LimitColumn = QStringLiteral("user1");
        // Applies to the menu's list and the list by department. After an edit request the mode is
        // WebFirst, so that list comes in staff number order.
        p.FirstOrder = mode == WebByDept ? QStringLiteral("user1, name") : QStringLiteral("name");
        p.Title = InIntern(429, QStringLiteral("List of Card holders"));
        p.View.Headings = QStringList{localised(102, "Staff number"), localised(103, "Card_number"), localised(75, "Staff Name"),
                                      localised(72, "Department"),   localised(73, "Position"),     localised(26, "Access_level"),
                                      localised(28, "Floor_access"), localised(136, "Starting Date"), localised(137, "Expiry Date")};
        p.View.HeadColour = QStringLiteral("#AA33FF");
        p.View.OddColour = QStringLiteral("#AACCFF");
        p.View.EvenColour = QStringLiteral("#AADDFF");
        p.View.BlankColour = QStringLiteral("#AADDFF");
        p.View.ActionColumn = ctrl;
        p.View.ActionHeading = ctrl;
        p.View.SearchAction = server_.GetRNCode(QStringLiteral("SRHCARD"));
        p.View.SearchExtra = LS("<input type=\"radio\" name=\"opt\" value=\"S\" checked>") + WebHtmlEscape(localised(102, "Staff No.")) +
                             LS("<input type=\"radio\" name=\"opt\" value=\"C\">") + WebHtmlEscape(localised(70, "Card No.")) +
                             LS("<input type=\"radio\" name=\"opt\" value=\"N\">") + WebHtmlEscape(localised(75, "Name"));
        p.NextCommand = QStringLiteral("CNPAG");
        p.PreviousCommand = QStringLiteral("CPPAG");
        p.FirstCommand = QStringLiteral("CFPAG");
        p.LastCommand = QStringLiteral("CLPAG");
        p.LinkKey = [](const TQuery &q) { return WebLinkArgument(rowText(q, "staff_number")); };
        p.Row = [this, ctrl](const TQuery &q) {
            using webtablelists_detail::rowDate;
            TWebListRow r;
            const QString staff = rowText(q, "staff_number"), card = rowText(q, "card_number");
            r.Cells = QStringList{staff, card, rowText(q, "name"), rowText(q, "user1"), rowText(q, "user2"), rowText(q, "access_level"),
                                  rowText(q, "floor_access"), rowDate(q, "starting_date"), rowDate(q, "expiry_date")};
            // The first two links carry the card number, the edit and delete links the staff
            // number. Deleting goes through the script function confirmation, which gets the link
            // and the staff number to show, each passed through WebJsString because they stand
            // inside quoted script strings.
            if (ctrl) {
                const QString staffArg = WebLinkArgument(staff);
                r.Actions = LS("<a href=") + listAttr(keyLink(WebLinkArgument(card), "WX011")) + LS("><img src=remove1.jpg border=0></a>") +
                            LS("<a href=") + listAttr(keyLink(WebLinkArgument(card), "WX010")) + LS("><img src=install1.jpg border=0></a>") +
                            LS("<a href=") + listAttr(keyLink(staffArg, "CX02")) + LS("><img src=edit1.jpg border=0></a>") +
                            LS("<img src=trash1.jpg style=\"cursor:pointer\" onclick=\"confirmation('") + WebJsString(keyLink(staffArg, "CX01")) +
                            LS("','") + WebJsString(staff) + LS("')\">");
            }
            return r;
        };
        if (ctrl) {
            // The holder's values, or a new holder's defaults.
            QString staff, card, name, dept = QStringLiteral("Marketing"), pos = QStringLiteral("Executive"), acc = QStringLiteral("Acc All"),
                                        fac = QStringLiteral("No Acc");
            const QDate today = Now().date();
            // The default expiry is 30 times 365 days ahead, so leap days make it fall about a
            // week short of 30 calendar years: from 01/01/2001 it gives 25/12/2030.
            QString start = today.toString(QStringLiteral("dd/MM/yyyy")), expiry = today.addDays(10950).toString(QStringLiteral("dd/MM/yyyy"));
            if (!editStaff.isEmpty()) {
                TQuery &q = server_.Query2;
                q.DatabaseName = server_.Db().Query1.DatabaseName;
                QVariantMap params{{QStringLiteral("s"), editStaff}};
                const QString limit = limitCondition(QStringLiteral("user1"), false, params);
                // If no row comes back, because the staff number is unknown or its department is
                // outside the operator's limits, the new holder's defaults set above stay in the
                // form.
                if (server_.Db().RunSQL(q, QStringLiteral("select * from cards where staff_number=:s") + (limit.isEmpty() ? QString() : LS(" and ") + limit),
                                        params, true)) {
                    using webtablelists_detail::rowDate;
                    staff = rowText(q, "staff_number");
                    card = rowText(q, "card_number");
                    name = rowText(q, "name");
                    dept = rowText(q, "user1");
                    pos = rowText(q, "user2");
                    acc = rowText(q, "access_level");
                    fac = rowText(q, "floor_access");
                    start = rowDate(q, "starting_date");
                    expiry = rowDate(q, "expiry_date");
                }
                // Query2 is closed here because the drop-downs below run their own statements on
                // it. The holder's values are already in local strings.
                q.Close();
            }
            // The text is escaped but the suffix is not, since it carries a line break tag.
            // WebEditForm writes labels out as they are, so escaping has to happen here.
            const auto label = [](int n, const char *text, const char *suffix = "") {
                return WebHtmlEscape(InIntern(n, QLatin1String(text))) + QLatin1String(suffix);
            };
            QList<TWebFormField> fields;
            // The field names are what the update reads back. changeWithinLimits looks for "stf"
            // and "dpt" by name, so a change here has to be made there as well.
            fields << TWebFormField{label(71, "Staff#"), QStringLiteral("stf"), staff, 12, QString(), QStringLiteral("#FFFF66")};
            fields << TWebFormField{label(70, "Card#"), QStringLiteral("crd"), card, 6, QString(), QString()};
            fields << TWebFormField{label(75, "Name"), QStringLiteral("nam"), name, 50, QString(), QString()};
            // The drop-down has the same control name as the field. The department is therefore
            // posted as "dpt" whether it was chosen from the list or typed into the text box shown
            // when the list is empty.
            fields << TWebFormField{label(72, "Department"), QStringLiteral("dpt"), dept, 25,
                                    GetTableDDBox(QStringLiteral("user1"), QStringLiteral("dpt"), QStringLiteral("tag_name"), dept), QString()};
            fields << TWebFormField{label(73, "Position"), QStringLiteral("pos"), pos, 25,
                                    GetTableDDBox(QStringLiteral("user2"), QStringLiteral("pos"), QStringLiteral("tag_name"), pos), QString()};
            fields << TWebFormField{label(26, "Accessibility"), QStringLiteral("acc"), acc, 25,
                                    GetTableDDBox(QStringLiteral("acclvl"), QStringLiteral("acc"), QStringLiteral("acc_tag"), acc), QString()};
            fields << TWebFormField{label(28, "Floor Access"), QStringLiteral("fac"), fac, 25,
                                    GetTableDDBox(QStringLiteral("facclvl"), QStringLiteral("fac"), QStringLiteral("facc_tag"), fac), QString()};
            fields << TWebFormField{label(136, "Starting Date", ":<br>(dd/mm/yyyy)"), QStringLiteral("sdt"), start, 10, QString(), QString()};
            fields << TWebFormField{label(137, "Expiry Date", ":<br>(dd/mm/yyyy)"), QStringLiteral("edt"), expiry, 10, QString(), QString()};
            p.BelowList = WebEditForm(server_.GetRNCode(QStringLiteral("updcard")), {}, fields, server_.GetRNCode(QStringLiteral("main")));
        }
        return pagedList(p, mode, k, QString());
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetCard>") + ExceptionText(e));
        return QString();
    }
}

// One method serves the tables 1 to 8; what differs comes from WebTableDef and a few tests on the
// table number. The key arrives still escaped because a paired one has to be split at its comma
// before its parts are unescaped. From there on k and reader are plain text, as pagedList expects
// them.
QString TWebTables::GetAList(int mode, const QString &key, int table)
{
    try {
        const TWebTableDef *def = WebTableDef(table);
        if (!def) return message(InIntern(581, QStringLiteral("No Data")));
        const bool ctrl = IniCfg.WebServer.WebControl;
        // The key arrives as a link argument (still escaped).
        QString k, reader;
        if (def->Paired) WebSplitPairedArgument(key, k, reader);
        else k = WebArgumentText(key);
        QString editKey, editReader;
        // Both key parts move to the edit variables and are cleared, so the list below the request
        // shows its first page and not the page after the edited row.
        if (mode == WebEdit) {
            editKey = k;
            editReader = reader;
            k.clear();
            reader.clear();
            mode = WebFirst;
        }
        // Two digits with a leading zero, so table 3 gives "03". The fixed width lets the number
        // follow a key of any length without a separator.
        const QString suffix = QStringLiteral("%1").arg(table, 2, 10, QLatin1Char('0'));
        Pager p;
        p.Table = QLatin1String(def->Table);
        p.Key = QLatin1String(def->Key);
        p.Reader = def->Paired ? QStringLiteral("reader_tag") : QString();
        // Table 6 holds the holidays, and its key column is a date.
        p.DateKey = table == 6;
        // Access levels are kept per controller; the department list is the departments.
        if (def->Paired) {
            p.LimitColumn = QStringLiteral("reader_tag");
            p.LimitByController = true;
        } else if (table == 4) {
            p.LimitColumn = QStringLiteral("tag_name");
        }
        p.Title = InIntern(def->TitleText, QLatin1String(def->Title));
        for (int i = 0; i < def->Columns.size(); ++i) p.View.Headings << WebColumnHeading(def->Columns.at(i), i);
        p.View.HeadColour = QStringLiteral("#3333FF");
        p.View.OddColour = QStringLiteral("#BBBBFF");
        p.View.EvenColour = QStringLiteral("#9999FF");
        p.View.BlankColour = QStringLiteral("#BBBBFF");
        p.View.ActionColumn = ctrl;
        p.View.SearchAction = server_.GetRNCode(QLatin1String(def->SearchCommand));
        p.NextCommand = QStringLiteral("NXPAG");
        p.PreviousCommand = QStringLiteral("PRPAG");
        p.FirstCommand = QStringLiteral("FRPAG");
        p.LastCommand = QStringLiteral("LSPAG");
        p.LinkSuffix = suffix;
        // Builds the argument of one row for the paging links and, with the suffix added, for the
        // edit and delete links. A holiday on 15 March 2024 gives "20240315", and "2024031506"
        // with its table number. The lambda keeps the pointer def, which stays valid because the
        // definitions are static.
        const auto linkKey = [def, table](const TQuery &q) {
            if (def->Paired) return WebPairedArgument(rowText(q, def->Key), rowText(q, "reader_tag"));
            if (table == 6) return WebLinkArgument(StoredYmd(q.FieldByName(QLatin1String(def->Key)).Value));
            return WebLinkArgument(rowText(q, def->Key));
        };
        p.LinkKey = linkKey;
        p.Row = [this, def, table, ctrl, linkKey, suffix](const TQuery &q) {
            TWebListRow r;
            for (const TWebColumnDef &c : def->Columns) r.Cells << webtablelists_detail::rowCell(q, c);
            const QString k = rowText(q, def->Key);
            // The built-in rows of a table, such as "Acc All" or "Free", get no edit and delete
            // links; their action cell stays empty.
            if (ctrl && !WebReservedRow(table, k)) {
                const QString arg = linkKey(q) + suffix;
                // This is the text for the delete question. A paired row is shown with its
                // controller, since the level name alone fits several rows, and a holiday in the
                // yyyymmdd form.
                QString shownKey = k;
                if (def->Paired) shownKey += QLatin1Char(',') + rowText(q, "reader_tag");
                if (table == 6) shownKey = StoredYmd(q.FieldByName(QLatin1String(def->Key)).Value);
                r.Actions = LS("<a href=") + listAttr(keyLink(arg, "AX02")) + LS("><img src=edit1.jpg border=0></a>") +
                            LS("<img src=trash1.jpg style=\"cursor:pointer\" onclick=\"confirmation('") + WebJsString(keyLink(arg, "AX01")) +
                            LS("','") + WebJsString(shownKey) + LS("')\">");
            }
            return r;
        };
        if (ctrl) {
            // One empty value per column is the form for a new row. An edit request replaces them
            // only if its row is found within the operator's limits.
            QStringList values(def->Columns.size());
            if (!editKey.isEmpty()) {
                TQuery &q = server_.Query2;
                q.DatabaseName = server_.Db().Query1.DatabaseName;
                // A holiday key goes through the same conversion as in pagedList, so the date from
                // the link is compared in the form the column uses.
                QVariantMap params{{QStringLiteral("k"), p.DateKey ? HolderDateValue(editKey, sql()) : QVariant(editKey)}};
                QString where = p.Key + LS("=:k");
                if (def->Paired) {
                    where += LS(" and reader_tag=:r");
                    params.insert(QStringLiteral("r"), editReader);
                }
                if (const QString limit = limitCondition(p.LimitColumn, p.LimitByController, params); !limit.isEmpty()) where += LS(" and ") + limit;
                if (server_.Db().RunSQL(q, LS("select * from ") + p.Table + LS(" where ") + where, params, true))
                    for (int i = 0; i < def->Columns.size(); ++i) values[i] = webtablelists_detail::rowCell(q, def->Columns.at(i));
                q.Close();
            }
            QList<TWebFormField> fields;
            for (int i = 0; i < def->Columns.size(); ++i) {
                // Fields are named by column position, FLD1 for the first. For both paired tables
                // the controller is therefore FLD2, the name changeWithinLimits reads, so the
                // order of the columns in the definitions matters.
                const QString name = QStringLiteral("FLD%1").arg(i + 1);
                TWebFormField f{WebHtmlEscape(p.View.Headings.at(i)) + LS(": "), name, values.at(i), 25, QString(), QString()};
                if (table == 6 && i == 0) f.Label = WebHtmlEscape(InIntern(68, QStringLiteral("Date"))) + LS(":<br>(dd/mm/yyyy)");
                if (table == 1 && i == 1)
                    f.Input = GetTableDDBox(QStringLiteral("rdrmain"), name, QStringLiteral("tag_name"), values.at(i));
                if (table == 1 && i == 2) f.Input = GetTableDDBox(QStringLiteral("tzones"), name, QStringLiteral("tag_name"), values.at(i));
                // In the time zone table the first column is the name and stays a text box; the
                // seven weekdays and the holiday column each take a timer from the list.
                if (table == 2 && i > 0) f.Input = GetTableDDBox(QStringLiteral("timers"), name, QStringLiteral("tag_name"), values.at(i));
                fields << f;
            }
            // HIDTAG carries the key the row had when the form was opened, so the update can tell
            // a renamed row from a new one. It is empty when a row is being added.
            p.BelowList = WebEditForm(server_.GetRNCode(QLatin1String(def->UpdateCommand)), {{QStringLiteral("HIDTAG"), editKey}}, fields,
                                      server_.GetRNCode(QStringLiteral("main")));
        }
        return pagedList(p, mode, k, reader);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetAList>") + ExceptionText(e));
        return QString();
    }
}

// Shows the holders of the operator's departments, sorted by department and name. The argument is
// not used. This page has no paging and does not go through pagedList.
QString TWebTables::GetPhotoList(const QString &)
{
    try {
        TQuery &q = server_.Query1;
        q.DatabaseName = server_.Db().Query1.DatabaseName;
        QVariantMap params;
        const QString limit = limitCondition(QStringLiteral("user1"), false, params);
        if (!server_.Db().RunSQL(q, QStringLiteral("select * from cards") + (limit.isEmpty() ? QString() : LS(" where ") + limit) + LS(" order by user1, name"),
                                 params, true))
            return message(InIntern(581, QStringLiteral("No Data")));
        QList<TWebPhoto> photos;
        // Stops after 100 holders, the same number WebPhotoTable draws, so no photo file is looked
        // up for a holder who would not be shown.
        for (q.First(); !q.Eof() && photos.size() < 100; q.Next()) {
            // A photo named but not in the photo folder is shown as no photo, not as a
            // picture the browser cannot load.
            QString photo = rowText(q, "spare1").trimmed();
            if (ResolveWebFile(HolderPhotoFolder(), photo).isEmpty()) photo.clear();
            photos << TWebPhoto{photo, rowText(q, "name"), rowText(q, "user1")};
        }
        q.Close();
        // GetRNCode with an empty command gives the text that WebPhotoTable adds to the address of
        // each picture.
        return LS("<html><Title>") + server_.EditionCaption() + LS(" Web Client</title><head>") + CharsetMetaTag() +
               LS("</head><body><Img src=title2.jpg><a href=\"javascript:history.back()\"><Img src=") + WebBackImage(LangIDs.LanguageID) +
               LS("></a><h3>") + WebHtmlEscape(InIntern(800, QStringLiteral("Card holder Photos"))) + LS("</h3>") + WebPhotoTable(photos, server_.GetRNCode(QString())) +
               LS("</body></html>");
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetPhoto>") + ExceptionText(e));
        return QString();
    }
}
