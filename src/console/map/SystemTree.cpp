/*
 * Turns controller rows from the database into a tree of text nodes, and builds and runs the
 * statements behind a list of card holders. For the tree, ReadTreeControllers fetches readers or
 * modules, TreeRowText makes a fixed-width key for each, and BuildSystemTree sorts by that key and
 * cuts the node texts back out of it, so the two must agree on the column widths. NodeReaderTag
 * later recovers the tag from a node's text. For the list, a query function supplies the SQL and
 * its values, WithDepartments may narrow it, ReadStaff runs it and StaffMemoLines words the
 * totals.
 */
#include "console/map/SystemTree.h"

#include "cards/SqlCardHolders.h"

#include "core/Conversions.h"
#include "platform/Compat.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Query.h"

#include <algorithm>

namespace systree {

namespace {

// Cuts first and pads on the left second, so the result has exactly the asked width whether the
// text is too long, too short or empty.
QString fitRight(const QString &s, int width) { return s.left(width).rightJustified(width, QLatin1Char(' ')); }

// Keeps the whole controller beside its key, because the key holds only the first 12 characters of
// the address.
struct TSortedController {
    QString Key;
    TTreeController Row;
};

} // namespace

// The point is held to 0..9999 and zero-filled so that text order equals number order: 2 gives
// "0002" and sorts before 17 as "0017". The fields then start at 4, 44, 56 and 68, and
// BuildSystemTree cuts at the first three of these, so a changed width must be changed there too.
QString TreeRowText(const TTreeController &c)
{
    return QStringLiteral("%1").arg(qBound(0, c.LogicalPoint, 9999), 4, 10, QLatin1Char('0')) + fitRight(c.Description, 40)
           + fitRight(c.Tag, 12) + fitRight(c.Type, 12) + fitRight(c.Address.left(12), 12);
}

TTreeNode BuildSystemTree(const QList<TTreeController> &readers, const QList<TTreeController> &modules, const TTreeTexts &texts)
{
    TTreeNode root{texts.Root, {}};
    // BusPort may be unset; the port is then shown as 0.
    const auto port = [&texts](int bus) { return texts.BusPort ? texts.BusPort(bus) : 0; };
    // The first bus node is made before any controller is seen, so an empty installation still
    // shows it; lastBus 1 and busNode 0 below refer to it.
    root.Children << TTreeNode{texts.Bus + QStringLiteral(" 1 (COM") + QString::number(port(1)) + QLatin1Char(')'), {}};
    int lastBus = 1;
    int busNode = 0;
    // Readers and modules are sorted apart but share lastBus. If the readers end on bus 2 and the
    // modules begin on bus 1, one more node for bus 1 is added after that of bus 2.
    for (const QList<TTreeController> *group : {&readers, &modules}) {
        QList<TSortedController> sorted;
        for (const TTreeController &c : *group) sorted << TSortedController{TreeRowText(c), c};
        // A stable sort leaves controllers with equal keys in the order in which they were read.
        std::stable_sort(sorted.begin(), sorted.end(), [](const TSortedController &a, const TSortedController &b) { return a.Key < b.Key; });
        for (const TSortedController &s : sorted) {
            // The fields as the sorted text holds them.
            const int point = s.Key.left(4).toInt();
            // The texts come from the key, not from Row, so a description longer than 40
            // characters is shown cut; trimmed() takes off the padding.
            const QString description = s.Key.mid(4, 40).trimmed(), tag = s.Key.mid(44, 12).trimmed(), type = s.Key.mid(56, 12).trimmed();
            // The address as written in the row, twelve digits or dotted, with or without a port;
            // a shorter run of digits is no address.
            const QString host = AddressHostPart(s.Row.Address);
            // An empty host counts as digits only, since all_of holds for an empty range, and its
            // size 0 is below 12, so it yields no IP node.
            const bool digitsOnly = std::all_of(host.begin(), host.end(), [](QChar c) { return c.isDigit(); });
            const QString ip = digitsOnly && host.size() < 12 ? QString() : AddressShownIP(host);
            // Sixteen points make a bus: point 16 gives (16 - 1) / 16 + 1 = 1 and point 17 gives
            // 2. Point 0 has no place of its own and goes to bus 1.
            const int bus = point >= 1 ? (point - 1) / 16 + 1 : 1;
            if (bus != lastBus) {
                root.Children << TTreeNode{texts.Bus + QLatin1Char(' ') + QString::number(bus) + QStringLiteral(" (COM") + QString::number(port(bus)) + QLatin1Char(')'), {}};
                // An index is kept rather than a reference, because appending to Children can move
                // the nodes in memory.
                busNode = int(root.Children.size()) - 1;
                lastBus = bus;
            }
            // The place within the bus runs from 1 to 16: point 17 gives 16 % 16 + 1 = 1, point 32
            // gives 16. Unit 0 marks a controller without a valid point.
            const int unit = point >= 1 ? (point - 1) % 16 + 1 : 0;
            // NodeReaderTag reads the tag back from behind the bracket, so this form and that
            // function belong together.
            TTreeNode node{QStringLiteral("[%1] ").arg(unit, 2, 10, QLatin1Char('0')) + tag, {}};
            node.Children << TTreeNode{description, {}} << TTreeNode{type, {}}
                          << TTreeNode{texts.LogicalPoint + QStringLiteral(": ") + QString::number(point), {}};
            if (!ip.isEmpty()) node.Children << TTreeNode{QStringLiteral("IP Address: ") + ip, {}};
            root.Children[busNode].Children << node;
        }
    }
    return root;
}

// An exception part way through is logged, and the rows gathered up to then are still returned.
QList<TTreeController> ReadTreeControllers(StationDb &db, bool modules)
{
    QList<TTreeController> out;
    try {
        TQuery q(db.Query1.DatabaseName);
        const QString sql = modules ? QStringLiteral("select logical_point, Description, Tag_name, IPAddr from UMZmain")
                                    : QStringLiteral("select logical_point, Description, Tag_name, Controller_Type, Spare3 from rdrmain");
        if (!db.RunSQL(q, sql, {}, true)) return out;
        for (; !q.Eof(); q.Next()) {
            TTreeController c;
            // A point that is not a number becomes 0, which the tree shows as unit 00 on bus 1.
            c.LogicalPoint = StrToIntDef(q.Fields(0).AsString().trimmed(), 0);
            c.Description = q.Fields(1).AsString().trimmed();
            c.Tag = q.Fields(2).AsString().trimmed();
            c.Type = modules ? QStringLiteral("UMZ30") : q.Fields(3).AsString().trimmed();
            // The module statement has no type column, so its address is field 3 rather than 4.
            c.Address = q.Fields(modules ? 3 : 4).AsString().trimmed();
            out << c;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RefTView> ") + QString::fromLocal8Bit(e.what()));
    }
    return out;
}

QString NodeReaderTag(const QString &nodeText)
{
    // The first bracket closes the unit number, so a tag that itself contains one comes back
    // whole.
    const qsizetype at = nodeText.indexOf(QLatin1Char(']'));
    return at < 0 ? QString() : nodeText.mid(at + 1).trimmed();
}

TStaffQuery AllCardsQuery() { return {QStringLiteral("select * from cards order by name"), {}}; }

// The comparison is strict, so a card that expires today is already left out. WithDepartments
// finds its place by the words " where " and " order " in this text, so keep the spaces around
// them.
TStaffQuery ReaderCardsQuery(const QString &readerTag, const QString &noAccessWord, const QDate &today)
{
    return {QStringLiteral("select * from cards where access_level in (select acc_tag from acclvl where reader_tag=:rdr "
                           "and acc_tag<>:noacc) and expiry_date >:today order by name"),
            {{QStringLiteral("rdr"), readerTag}, {QStringLiteral("noacc"), noAccessWord}, {QStringLiteral("today"), today}}};
}

// Each value becomes a named parameter instead of SQL text. Two departments on AllCardsQuery give
// "where user1 in (:dept0,:dept1)" in front of "order by name"; on ReaderCardsQuery the condition
// is joined with "and".
TStaffQuery WithDepartments(TStaffQuery query, const QString &departmentList)
{
    if (departmentList == QLatin1String("_ALL_")) return query;
    const QStringList values = QuotedListValues(departmentList);
    QStringList names;
    for (int i = 0; i < values.size(); ++i) {
        names << QStringLiteral(":dept%1").arg(i);
        query.Params.insert(QStringLiteral("dept%1").arg(i), values[i]);
    }
    // SQL does not accept "in ()", so an empty list still gets one placeholder.
    if (names.isEmpty()) {
        names << QStringLiteral(":dept0");
        query.Params.insert(QStringLiteral("dept0"), QString());
    }
    const qsizetype order = query.Sql.indexOf(QLatin1String(" order "), 0, Qt::CaseInsensitive);
    const QString head = order < 0 ? query.Sql : query.Sql.left(order);
    const QString tail = order < 0 ? QString() : query.Sql.mid(order);
    const bool hasWhere = head.contains(QLatin1String(" where "), Qt::CaseInsensitive);
    query.Sql = head + (hasWhere ? QStringLiteral(" and user1 in (") : QStringLiteral(" where user1 in (")) + names.join(QLatin1Char(',')) + QStringLiteral(") ") + tail;
    return query;
}

TStaffList ReadStaff(StationDb &db, const TStaffQuery &query, bool countSecondCards)
{
    TStaffList out;
    try {
        TQuery q(db.Query1.DatabaseName);
        const bool rows = db.RunSQL(q, query.Sql, query.Params, true);
        // False from RunSQL is a failure only when the query is not active either; an active query
        // without rows goes on and ends as Ok with an empty list.
        if (!rows && !q.Active()) return out;
        for (; rows && !q.Eof(); q.Next())
            out.Rows << TStaffRow{q.FieldByName(QStringLiteral("Name")).AsString().trimmed(),
                                  q.FieldByName(QStringLiteral("Card_number")).AsString().trimmed(),
                                  q.FieldByName(QStringLiteral("Staff_Number")).AsString().trimmed(),
                                  q.FieldByName(QStringLiteral("spare1")).AsString().trimmed()};
        // The same query object is used again, so this must come after the loop has read the card
        // rows. If the count fails, SecondCards stays -1 while the list itself is still Ok.
        if (countSecondCards && db.RunSQL(q, QStringLiteral("select count(*) from CardExt"), {}, true)) out.SecondCards = q.Fields(0).AsInteger();
        out.Ok = true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpdateCardDisp> ") + QString::fromLocal8Bit(e.what()));
        // Drops the rows read before the exception, so that a partial list is not taken for a full
        // one.
        out = TStaffList{};
    }
    return out;
}

QStringList StaffMemoLines(const QString &title, const TStaffList &list)
{
    const QString count = QString::number(list.Rows.size());
    QString line = IntlMode ? QStringLiteral("[ ") + title + QStringLiteral(" ] ") + GetIText(905) + QLatin1Char(' ') + count + QLatin1Char(' ') + GetIText(906) + QLatin1Char('.')
                            : QStringLiteral("[ ") + title + QStringLiteral(" ] has ") + count + QStringLiteral("  cards installed.");
    QStringList lines{line};
    // A count of 0 still gets its line; only the -1 of a count not taken leaves it out.
    if (list.SecondCards >= 0) lines << QStringLiteral(" and ") + QString::number(list.SecondCards) + QStringLiteral(" Second Cards.");
    return lines;
}

} // namespace systree
