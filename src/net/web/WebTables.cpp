/*
 * Describes the eight generic tables, builds the HTML for lists, forms, drop-downs and photos, and
 * connects the web commands to TWebTables. A request reaches a handler set up by InstallWebTables;
 * for a change, the handler checks the operator's right and then his department and controller
 * limits before it calls the table method. The list methods take their columns and commands from
 * WebTableDef, ask the paging functions how many rows to read and where the page starts, and give
 * the result to the page builders. The link arguments, form field names and table numbers used in
 * these steps have to agree with each other.
 */
#include "net/web/WebTables.h"

#include "net/web/WebControl.h"
#include "net/web/WebPages.h"
#include "net/web/WebServer.h"
#include "net/web/WebText.h"

#include "cards/CardHolder.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/QueryFields.h"

#include <QDate>

#include <optional>

namespace webtables_detail {
QString TS(const char *text) { return QString::fromLatin1(text); }
QString tableAttr(const QString &value) { return QLatin1Char('"') + WebHtmlEscape(value) + QLatin1Char('"'); }
QString cellText(const QString &text) { return text.isEmpty() ? TS("&nbsp;") : WebHtmlEscape(text); }

// The position in this list must match the table's number, because WebTableDef looks a table up by
// position. Kind 'T' marks a time and 'D' a date; 'A' is plain text. In the two paired tables the
// controller has to stay the second column, as its form field is read back as FLD2.
QList<TWebTableDef> makeDefs()
{
    QList<TWebTableDef> d;
    d << TWebTableDef{1, "acclvl", "acc_tag", 437, "List of Access Levels", "ACCLIST", "UPDAC", "SRHAC", 5, true,
                      {{"Acc_Tag", 164, "Access Tag", 'A'}, {"Reader_Tag", 84, "Controller Tag", 'A'}, {"Acc_TZ", 25, "Time Zone", 'A'}}};
    d << TWebTableDef{2, "tzones", "tag_name", 436, "List of Time Zones", "TZLIST", "UPDTZ", "SRHTZ", 4, false,
                      {{"Tag_Name", 164, "Tag Name", 'A'}, {"Sunday_Timer", 215, "Sunday", 'A'}, {"Monday_Timer", 216, "Monday", 'A'},
                       {"Tuesday_Timer", 217, "Tuesday", 'A'}, {"Wednesday_Timer", 218, "Wednesday", 'A'},
                       {"Thursday_Timer", 219, "Thursday", 'A'}, {"Friday_Timer", 220, "Friday", 'A'},
                       {"Saturday_Timer", 221, "Saturday", 'A'}, {"Holiday_Timer", 36, "Holiday", 'A'}}};
    d << TWebTableDef{3, "timers", "tag_name", 431, "List of Timers", "TMLIST", "UPDTM", "SRHTM", 3, false,
                      {{"Tag_Name", 164, "Tag Name", 'A'}, {"StartTimer1", 383, "Start #1", 'T'}, {"EndTimer1", 384, "End #1", 'T'},
                       {"StartTimer2", 385, "Start #2", 'T'}, {"EndTimer2", 386, "End #2", 'T'}}};
    d << TWebTableDef{4, "user1", "tag_name", 72, "List of Department", "DPTLIST", "UPDDP", "SRHDP", 6, false,
                      {{"tag_name", 72, "Department", 'A'}}};
    d << TWebTableDef{5, "user2", "tag_name", 73, "List of Position", "POSLIST", "UPDPS", "SRHPS", 7, false,
                      {{"tag_name", 73, "Position", 'A'}}};
    d << TWebTableDef{6, "holdate", "date", 714, "List of Holiday", "HOLLIST", "UPDHL", "SRHHL", 8, false,
                      {{"Date", 68, "Date", 'D'}, {"Description", 165, "Description", 'A'}}};
    d << TWebTableDef{7, "facclvl", "facc_tag", 438, "List of Floor Access", "FACCLIST", "UPDFA", "SRHFA", 18, true,
                      {{"Facc_Tag", 164, "Access Tag", 'A'}, {"Reader_Tag", 84, "Controller Tag", 'A'}, {"Flr_zone", 27, "Floor Zone", 'A'}}};
    TWebTableDef zones{8, "flrzone", "tag_name", 439, "List of Floor Zones", "FZLIST", "UPDFZ", "SRHFZ", 17, false,
                       {{"Tag_Name", 164, "Tag Name", 'A'}}};
    static const char *const ends[8] = {"From1", "To1", "From2", "To2", "From3", "To3", "From4", "To4"};
    // The text number 0 tells WebColumnHeading to build the heading from the column's index. This
    // works because From1 comes directly after the name, at index 1, and the From and To columns
    // alternate.
    for (const char *e : ends) zones.Columns << TWebColumnDef{e, 0, e, 'A'};
    d << zones;
    return d;
}

// An empty link gives the bare picture, so a button that leads nowhere keeps its place in the row
// but cannot be clicked.
QString navButton(const QString &image, const QString &link)
{
    return link.isEmpty() ? TS("<img src=") + image + TS(">") : TS("<a href=") + tableAttr(link) + TS("><img src=") + image + TS(" border=0></a>");
}
} // namespace webtables_detail

using webtables_detail::cellText;
using webtables_detail::tableAttr;
using webtables_detail::TS;

// ---- tables ----

const TWebTableDef *WebTableDef(int no)
{
    // Built once, on the first call, and never changed afterwards. Callers may therefore keep the
    // returned pointer, as the row functions of the lists and the command setup do.
    static const QList<TWebTableDef> defs = webtables_detail::makeDefs();
    // Numbers outside the list, including the 0 that stands for no table, give a null pointer,
    // which callers with a number from a request have to test for.
    return no >= 1 && no <= defs.size() ? &defs.at(no - 1) : nullptr;
}

// Compares the command with the list, update and search command of each table, in exact case, and
// returns 0 if none fits. Commands shared by all tables, such as AX01, are not found here; their
// table number is in the argument.
int WebTableOfCommand(const QString &command)
{
    for (int n = 1; n <= 8; ++n) {
        const TWebTableDef *d = WebTableDef(n);
        if (command == QLatin1String(d->ListCommand) || command == QLatin1String(d->UpdateCommand) || command == QLatin1String(d->SearchCommand))
            return n;
    }
    return 0;
}

QString WebColumnHeading(const TWebColumnDef &column, int index)
{
    if (column.Text != 0) return InIntern(column.Text, QLatin1String(column.Heading));
    // The floor zone columns: "From"/"To" and the range number.
    const int range = (index - 1) / 2;
    // Odd columns are "From" and even ones "To". Index 4 gives range (4 - 1) / 2 = 1 and the word
    // "To", followed by text 178 with "2" as its default, so it heads the column To2.
    const QString word = (index % 2 == 1) ? InIntern(175, QStringLiteral("From")) : InIntern(176, QStringLiteral("To"));
    return word + InIntern(177 + range, QString::number(range + 1));
}

// Names the built-in rows that the lists show without edit and delete links. The names are
// compared in exact case after trimming, and they differ by table: "No Acc" is reserved among the
// time zones but not among the timers.
bool WebReservedRow(int table, const QString &key)
{
    const QString k = key.trimmed();
    switch (table) {
    case 3: return k == QLatin1String("Free") || k == QLatin1String("No Entry");
    case 2:
    case 8: return k == QLatin1String("Free Acc") || k == QLatin1String("No Acc");
    case 1:
    case 7: return k == QLatin1String("Acc All") || k == QLatin1String("No Acc");
    default: return false;
    }
}

// Both parts are escaped on their own and the comma between them is added afterwards, so
// WebSplitPairedArgument has to split first and unescape second.
QString WebPairedArgument(const QString &tag, const QString &reader)
{
    return WebLinkArgument(tag) + QLatin1Char(',') + WebLinkArgument(reader);
}

// Splits at the first comma. Without one the whole argument is the tag and the reader comes back
// empty.
void WebSplitPairedArgument(const QString &argument, QString &tag, QString &reader)
{
    const qsizetype comma = argument.indexOf(QLatin1Char(','));
    tag = WebArgumentText(comma < 0 ? argument : argument.left(comma));
    reader = comma < 0 ? QString() : WebArgumentText(argument.mid(comma + 1));
}

// ---- paging ----

int WebPageStart(int mode, int count, bool hasKey)
{
    // Returns the index, within the fetched rows in page order, of the first row to show. It
    // relies on pagedList having read the number of rows that WebPageFetch gives for the same
    // mode. An empty result starts at 0.
    if (count <= 0) return 0;
    int at = 0;
    // For the last page the two steps add up to count minus the page size, but not below 0: if the
    // page size were 10, 10 rows would give 8 and then 8 - 8 = 0, so the whole page is shown.
    if (mode == WebPrevious || mode == WebLast) {
        at = qMax(0, count - 2);
        if (mode == WebLast) at = qMax(0, at - (WebPageSize - 2));
    }
    if (!hasKey) return at;
    // The rows begin just after the old page's first row, so the rest of the old page has to be
    // skipped. With a page size of 10 and 19 rows the new page starts at index 9 and takes the
    // last 10. With fewer than 10 rows the subtraction is negative and the start is 0.
    if (mode == WebNext) return count - 1 >= WebPageSize - 1 ? WebPageSize - 1 : qMax(0, count - 1 - WebPageSize);
    // With a page size of 10 a full read has 11 rows, the last of them the old page's first. Here
    // at is 9 and the start 9 - 9 = 0, so rows 0 to 9 are shown and the old first row is left out.
    if (mode == WebPrevious) return qMax(0, at - (WebPageSize - 1));
    return at;
}

int WebPageFetch(int mode)
{
    switch (mode) {
    // The page size less one for the rest of the old page, plus one full page of new rows.
    case WebNext: return 2 * WebPageSize - 1;
    // One full page and the boundary row itself, which the "<=" in the statement also returns.
    case WebPrevious: return WebPageSize + 1;
    default: return WebPageSize;
    }
}

// ---- page builders ----

QString WebListTable(const TWebListView &v)
{
    // Title, headings and cells are escaped here. The row actions, the extra search fields and the
    // colours are written as they are, so whoever fills the view must have escaped any data in the
    // actions and search fields.
    QString out = TS("<h3>") + WebHtmlEscape(v.Title) + TS("</h3><table border=0 cellspacing=1><tr>");
    for (const QString &h : v.Headings)
        out += TS("<td bgcolor=") + v.HeadColour + TS("><font color=#FFFFFF>") + WebHtmlEscape(h) + TS("</font></td>");
    // The heading cell over the actions is separate from the action column: the generic and
    // controller lists have the column but leave its heading out.
    if (v.ActionColumn && v.ActionHeading) out += TS("<td></td>");
    out += TS("</tr>");
    int shown = 0;
    for (const TWebListRow &row : v.Rows) {
        if (shown >= WebPageSize) break;
        const QString colour = (shown % 2 == 0) ? v.OddColour : v.EvenColour;
        out += TS("<tr>");
        for (const QString &cell : row.Cells) {
            out += TS("<td bgcolor=") + colour + TS(">");
            out += row.CellColour.isEmpty() ? cellText(cell) : TS("<font color=") + row.CellColour + TS(">") + cellText(cell) + TS("</font>");
            out += TS("</td>");
        }
        if (v.ActionColumn) out += TS("<td bgcolor=#FFFFFF>") + row.Actions + TS("</td>");
        out += TS("</tr>");
        ++shown;
    }
    // Fills the table up to a full page with blank rows, so that the buttons below stay in the
    // same place on a short page. The loop goes on from the number of rows already drawn.
    for (; shown < WebPageSize; ++shown) {
        out += TS("<tr>");
        for (qsizetype i = 0; i < v.Headings.size(); ++i) out += TS("<td bgcolor=") + v.BlankColour + TS(">&nbsp&nbsp</td>");
        if (v.ActionColumn) out += TS("<td bgcolor=#FFFFFF><img src=blank1.jpg></td>");
        out += TS("</tr>");
    }
    out += TS("</table><table><tr><td>") + webtables_detail::navButton(TS("first1.jpg"), v.FirstLink) +
           webtables_detail::navButton(v.PreviousLink.isEmpty() ? TS("left1_x.jpg") : TS("left1.jpg"), v.PreviousLink) +
           webtables_detail::navButton(v.NextLink.isEmpty() ? TS("right1_x.jpg") : TS("right1.jpg"), v.NextLink) +
           webtables_detail::navButton(TS("last1.jpg"), v.LastLink) + TS("</td><td><form method=\"post\" action=") +
           tableAttr(v.SearchAction) + TS("><input type=\"text\" name=\"srh\" size=50 maxlength=50>") + v.SearchExtra +
           TS("<input type=\"submit\" value=") + tableAttr(InIntern(134, QStringLiteral("Search"))) + TS("></form></td></tr></table>");
    return out;
}

// Escapes the field names, the values and the links, but writes Label and Input as they are,
// because they may contain markup. Callers must therefore pass labels already escaped.
QString WebEditForm(const QString &action, const QList<QPair<QString, QString>> &hidden, const QList<TWebFormField> &fields,
                    const QString &closeLink)
{
    QString out = TS("<table bgcolor=#AA99FF><form method=\"post\" action=") + tableAttr(action) + TS(">");
    for (const auto &h : hidden)
        out += TS("<input type=\"hidden\" name=") + tableAttr(h.first) + TS(" value=") + tableAttr(h.second) + TS(">");
    out += TS("<tr>");
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const TWebFormField &f = fields.at(i);
        // Starts a new table row after every fourth field. The nine fields of a card holder make
        // rows of four, four and one.
        if (i > 0 && i % 4 == 0) out += TS("</tr><tr>");
        out += f.Colour.isEmpty() ? TS("<td>") : TS("<td bgcolor=") + f.Colour + TS(">");
        out += f.Label + TS("</td><td>");
        // A ready-made control, such as a drop-down, takes the place of the text box. It must
        // carry the field's name itself, because Name, Value and MaxLength are not used in that
        // case.
        out += f.Input.isEmpty() ? TS("<input type=\"text\" name=") + tableAttr(f.Name) + TS(" maxlength=") + QString::number(f.MaxLength) +
                                       TS(" value=") + tableAttr(f.Value) + TS(">")
                                 : f.Input;
        out += TS("</td>");
    }
    out += TS("</tr><tr><td colspan=4><input type=\"submit\" value=") + tableAttr(InIntern(132, QStringLiteral("Update"))) +
           TS("></td></tr><tr><td colspan=4><a href=") + tableAttr(closeLink) + TS(">[") + WebHtmlEscape(InIntern(41, QStringLiteral("Close"))) +
           TS("]</a></td></tr></form></table>");
    return out;
}

// Marks the option that equals current exactly, including its case. With no values there is
// nothing to choose from: a level table then offers "No Acc" alone, and other tables get a text
// box with the current value, so the form still posts a field of the same name.
QString WebDropDown(const QString &control, const QStringList &values, const QString &current, bool levelTable)
{
    if (values.isEmpty()) {
        if (levelTable) return TS("<div><select name=") + tableAttr(control) + TS("><option selected value=\"No Acc\">No Acc</option></select></div>");
        return TS("<input type=\"text\" name=") + tableAttr(control) + TS(" maxlength=25 value=") + tableAttr(current) + TS(">");
    }
    QString out = TS("<div><select name=") + tableAttr(control) + TS(">");
    for (const QString &v : values)
        out += TS("<option") + (v == current ? TS(" selected") : QString()) + TS(" value=") + tableAttr(v) + TS(">") + WebHtmlEscape(v) + TS("</option>");
    return out + TS("</select></div>");
}

QString WebPhotoTable(const QList<TWebPhoto> &photos, const QString &session)
{
    const qsizetype count = qMin<qsizetype>(photos.size(), 100);
    QString out = TS("<table border=0>");
    // Each group of up to eight holders becomes three table rows, for pictures, names and
    // departments, built side by side so that their columns line up. A full 100 photos make 13
    // groups, the last with four.
    for (qsizetype from = 0; from < count; from += 8) {
        const qsizetype to = qMin<qsizetype>(from + 8, count);
        QString pics, names, depts;
        for (qsizetype i = from; i < to; ++i) {
            const TWebPhoto &p = photos.at(i);
            // A holder without a photo gets words, not a picture that cannot load.
            if (p.Photo.trimmed().isEmpty()) pics += TS("<td align=center bgcolor=#999977>No photo</td>");
            else pics += TS("<td align=center bgcolor=#999977><img src=") + tableAttr(TS("photo/") + WebLinkArgument(p.Photo) + session) + TS("></td>");
            names += TS("<td align=center bgcolor=#999977>") + cellText(p.Name) + TS("</td>");
            depts += TS("<td align=center bgcolor=#999977>") + cellText(p.Department) + TS("</td>");
        }
        out += TS("<tr>") + pics + TS("</tr><tr>") + names + TS("</tr><tr>") + depts + TS("</tr>");
    }
    return out + TS("</table>");
}

// Accepts one to ten digits with a value of at most 4294967295, the largest 32-bit number, and
// writes the number back in one form: "42" and "0000000042" both become "000042", while "1234567"
// keeps its seven digits. On failure card is left as it was.
bool WebCardNumber(const QString &text, QString &card)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 10) return false;
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    // The length and digit checks come first, so this cannot overflow: ten digits always fit into
    // 64 bits.
    const qulonglong value = t.toULongLong();
    if (value > 4294967295ULL) return false;
    card = QString::number(value).rightJustified(6, QLatin1Char('0'));
    return true;
}

// ---- registration ----

namespace webtables_detail {
// Trims the posted value so that blanks around a department or controller name do not make it
// differ from the names in the operator's limits.
QString formField(TWebServer &server, const QString &name)
{
    QString value, extra;
    GetValue(server.Params(), name, value, extra, false);
    return value.trimmed();
}

// Whether a change to a table row stays within the served operator's departments and
// controllers: the row as it is and as the form would leave it.
bool changeWithinLimits(TWebServer &server, const QString &command, const QString &argument)
{
    const TOperatorLimits limits = server.ServingLimits();
    if (limits.AllDepartments && limits.AllControllers) return true;
    // Looks up the department a holder has now. It uses a query of its own, so the server's shared
    // queries are not disturbed. An empty optional means that no holder was found, which differs
    // from a holder whose department is blank. Both returns name the type because a lambda can
    // have only one.
    const auto cardDepartment = [&server](const QString &staff) {
        TQuery q(server.Db().Query1.DatabaseName);
        if (!server.Db().RunSQL(q, QStringLiteral("select user1 from cards where staff_number=:s"), {{QStringLiteral("s"), staff}}, true)) return std::optional<QString>();
        return std::optional<QString>(q.Fields(0).AsString().trimmed());
    };
    if (command == QLatin1String("CX01")) {
        const auto dept = cardDepartment(WebArgumentText(argument));
        return !dept || limits.Department(*dept);
    }
    if (command == QLatin1String("UPDCARD")) {
        // The holder's present department and the one in the form must both be allowed: an
        // operator for Sales can neither move a Marketing holder into Sales nor send a Sales
        // holder to Marketing. For a staff number not on file the form's department alone decides.
        const auto dept = cardDepartment(formField(server, QStringLiteral("stf")));
        return (!dept || limits.Department(*dept)) && limits.Department(formField(server, QStringLiteral("dpt")));
    }
    if (command == QLatin1String("UPDCTRL")) return limits.Controller(formField(server, QStringLiteral("CTR")));
    QString key;
    // AX01 carries its table number at the end of the argument. For an update the command itself
    // tells the table.
    const int table = command == QLatin1String("AX01") ? SplitTableKey(argument, key) : WebTableOfCommand(command);
    const TWebTableDef *def = WebTableDef(table);
    // Commands that belong to no table, such as RX02 and CX02, end here. They open a form, and the
    // query that fills the form applies the limits itself.
    if (!def) return true;
    if (command == QLatin1String("AX01")) {
        if (def->Paired) {
            QString tag, reader;
            WebSplitPairedArgument(key, tag, reader);
            return limits.Controller(reader);
        }
        // Among the tables without a controller column only the department list, table 4, is
        // limited; the others are shared by all operators.
        return table != 4 || limits.Department(WebArgumentText(key));
    }
    // An update form: the level's controller (its second field), or the department's name.
    if (def->Paired) return limits.Controller(formField(server, QStringLiteral("FLD2")));
    // Both the new name and the old one have to be within the limits, so a rename cannot start
    // from or lead to another department. An empty HIDTAG means a new row, which has no old name
    // to check.
    if (table == 4)
        return limits.Department(formField(server, QStringLiteral("FLD1"))) &&
               (formField(server, QStringLiteral("HIDTAG")).isEmpty() || limits.Department(formField(server, QStringLiteral("HIDTAG"))));
    return true;
}
} // namespace webtables_detail

// Registers the handlers for the lists, forms, searches and changes. They hold references to
// server and tables, so both objects must live as long as commands are served.
void InstallWebTables(TWebServer &server, TWebTables &tables)
{
    const auto get = [&server](const char *command, std::function<QString(TWebRequestContext &)> make) {
        server.SetGetCommand(QLatin1String(command), [make](TWebRequestContext &c, QString &) { return make(c).toUtf8(); });
    };
    // A command that changes a table, or opens its edit form, needs web control and the right.
    const auto gated = [&server](int right, std::function<QString(TWebRequestContext &)> make) {
        // The right is checked first and the limits second, and the action runs only after both.
        // The inner function copies right and make, because it is called long after this setup has
        // returned.
        return [&server, right, make](TWebRequestContext &c, QString &) {
            if (!WebCommandAllowed(server, c.User, right)) return WebRefusal(server);
            if (!webtables_detail::changeWithinLimits(server, c.Command, c.Argument)) return WebRefusal(server);
            return make(c).toUtf8();
        };
    };
    // The right of the table an argument names (key + table number); -1 for no table.
    const auto tableRight = [](const QString &argument) {
        QString key;
        const TWebTableDef *def = WebTableDef(SplitTableKey(argument, key));
        return def ? def->Right : -1;
    };
    get("RDRLIST", [&tables](TWebRequestContext &) { return tables.GetRdrList(WebMenu, QString()); });
    get("RNPAG", [&tables](TWebRequestContext &c) { return tables.GetRdrList(WebNext, WebArgumentText(c.Argument)); });
    get("RPPAG", [&tables](TWebRequestContext &c) { return tables.GetRdrList(WebPrevious, WebArgumentText(c.Argument)); });
    get("RFPAG", [&tables](TWebRequestContext &) { return tables.GetRdrList(WebFirst, QString()); });
    get("RLPAG", [&tables](TWebRequestContext &) { return tables.GetRdrList(WebLast, QString()); });
    // The edit form asks for right 2, the same as UPDCTRL below, so an operator who can open the
    // form can also send it. CX02 and UPDCARD share right 1 in the same way.
    server.SetGetCommand(QStringLiteral("RX02"), gated(2, [&tables](TWebRequestContext &c) { return tables.GetRdrList(WebEdit, WebArgumentText(c.Argument)); }));
    get("CARDLIST1", [&tables](TWebRequestContext &) { return tables.GetCardList(WebMenu, QString()); });
    get("CARDLIST2", [&tables](TWebRequestContext &) { return tables.GetCardList(WebFirst, QString()); });
    get("CARDLIST3", [&tables](TWebRequestContext &) { return tables.GetCardList(WebByDept, QString()); });
    get("CNPAG", [&tables](TWebRequestContext &c) { return tables.GetCardList(WebNext, WebArgumentText(c.Argument)); });
    get("CPPAG", [&tables](TWebRequestContext &c) { return tables.GetCardList(WebPrevious, WebArgumentText(c.Argument)); });
    get("CFPAG", [&tables](TWebRequestContext &) { return tables.GetCardList(WebFirst, QString()); });
    get("CLPAG", [&tables](TWebRequestContext &) { return tables.GetCardList(WebLast, QString()); });
    server.SetGetCommand(QStringLiteral("CX02"), gated(1, [&tables](TWebRequestContext &c) { return tables.GetCardList(WebEdit, WebArgumentText(c.Argument)); }));
    server.SetGetCommand(QStringLiteral("CX01"), gated(1, [&tables](TWebRequestContext &c) { return tables.W_DelCard(WebArgumentText(c.Argument)); }));
    get("PHOTOLIST", [&tables](TWebRequestContext &) { return tables.GetPhotoList(QStringLiteral("All")); });
    // The four paging commands of the generic lists differ only in their mode. The key is passed
    // on for Next and Previous; for the first and last page it is just the "0" that fills its
    // place in the link and is dropped. It stays escaped, as GetAList expects.
    const auto paging = [&tables](int mode) {
        return [&tables, mode](TWebRequestContext &c) {
            QString key;
            const int table = SplitTableKey(c.Argument, key);
            if (mode == WebNext) DText(0, QStringLiteral("Next Page Start"));
            const QString page = tables.GetAList(mode, mode == WebNext || mode == WebPrevious ? key : QString(), table);
            if (mode == WebNext) DText(0, QStringLiteral("Next Page end"));
            return page;
        };
    };
    get("NXPAG", paging(WebNext));
    get("PRPAG", paging(WebPrevious));
    get("FRPAG", paging(WebFirst));
    get("LSPAG", paging(WebLast));
    for (const char *command : {"AX01", "AX02"}) {
        const bool edit = command[3] == '2';
        // These two commands serve all tables, so the right cannot be fixed at setup as gated()
        // does. It is looked up on each request from the table number in the argument, and an
        // argument without a valid table gets the "No Data" message.
        server.SetGetCommand(QLatin1String(command), [&server, &tables, tableRight, edit](TWebRequestContext &c, QString &) {
            const int right = tableRight(c.Argument);
            if (right < 0) return server.HTML_Message(InIntern(581, QStringLiteral("No Data")), QLatin1Char('M')).toUtf8();
            if (!WebCommandAllowed(server, c.User, right)) return WebRefusal(server);
            // The limits are checked here for the deletion only. GetAList applies them in its own
            // query when it reads the row to edit.
            if (!edit && !webtables_detail::changeWithinLimits(server, c.Command, c.Argument)) return WebRefusal(server);
            if (!edit) return tables.W_DelTable(c.Argument).toUtf8();
            QString key;
            const int table = SplitTableKey(c.Argument, key);
            return tables.GetAList(WebEdit, key, table).toUtf8();
        });
    }
    for (int n = 1; n <= 8; ++n) {
        const TWebTableDef *def = WebTableDef(n);
        get(def->ListCommand, [&tables, n](TWebRequestContext &) { return tables.GetAList(WebMenu, QString(), n); });
        // An update passes through gated() with the table's own right. The list and search
        // commands are registered without that check; the rows of a list are still narrowed to the
        // operator's limits in pagedList.
        server.SetPostCommand(QLatin1String(def->UpdateCommand), gated(def->Right, [&tables, n](TWebRequestContext &) { return tables.W_UpdateTable(n); }));
        server.SetPostCommand(QLatin1String(def->SearchCommand), [&tables, n](TWebRequestContext &, QString &) { return tables.W_SearchTable(n).toUtf8(); });
    }
    // The edits that reach the controllers (a level, zone, timer or floor row, a holder's
    // card, a removal) are served as jobs on the line, in their turn, as a door command is.
    for (int n : {1, 2, 3, 7, 8}) server.SetLineCommand(QLatin1String(WebTableDef(n)->UpdateCommand));
    // AX01 is one command for all tables, so a removal from the department, position or holiday
    // list also waits its turn on the line, although the updates of those three tables do not.
    for (const char *command : {"AX01", "CX01", "UPDCARD"}) server.SetLineCommand(QLatin1String(command));
    server.SetPostCommand(QStringLiteral("UPDCARD"), gated(1, [&tables](TWebRequestContext &) { return tables.W_UpdateCard(); }));
    server.SetPostCommand(QStringLiteral("UPDCTRL"), gated(2, [&tables](TWebRequestContext &) { return tables.W_UpdateCtrl(); }));
    server.SetPostCommand(QStringLiteral("SRHCARD"), [&tables](TWebRequestContext &, QString &) { return tables.W_SearchCard().toUtf8(); });
    server.SetPostCommand(QStringLiteral("SRHCTRL"), [&tables](TWebRequestContext &, QString &) { return tables.W_SearchCtrl().toUtf8(); });
}
