/*
 * Supplies a wall of card holder photos with its data: department pages, name ranges, tile counts,
 * the holders to show and the changes made to them. A caption built by DeptCaption is turned back
 * into a department by DeptOfCaption, and that department selects the rows in HolderNames and
 * Holders. CardPageNames cuts the sorted names into a first and last name, which Holders takes as
 * its range. The department list, its count and the current page are kept between calls, so
 * LoadDepartments has to run before paging. Everything else is read afresh from the database on
 * each call.
 */
#include "console/PhotoWall.h"

#include "cards/CardHolder.h"
#include "core/DbTransaction.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Query.h"
#include "platform/QueryFields.h"

namespace photo_wall {

bool wallServerKind(StationDb &db) { return db.Kind() == DbKind::Server; }

// The query must stand on a row and carry all six columns, which is why the callers select *.
TWallHolder wallHolderOf(const TQuery &q)
{
    using query_fields::trimmedField;
    TWallHolder h;
    h.Staff = trimmedField(q, QStringLiteral("staff_number"));
    h.Card = trimmedField(q, QStringLiteral("card_number"));
    h.Name = trimmedField(q, QStringLiteral("name"));
    h.Department = trimmedField(q, QStringLiteral("user1"));
    h.AccessLevel = trimmedField(q, QStringLiteral("access_level"));
    h.Photo = trimmedField(q, QStringLiteral("spare1"));
    return h;
}

} // namespace photo_wall

using namespace photo_wall;

QString DeptCaption(const QString &name, int count) { return name + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')'); }

// Cuts at the first " (", so "Sales (12)" gives "Sales"; a text without that mark comes back
// whole. "Everyone (120)" gives "Everyone", which Holders and HolderNames take as no filter.
QString DeptOfCaption(const QString &caption)
{
    const int p = caption.indexOf(QStringLiteral(" ("));
    return p < 0 ? caption : caption.left(p);
}

// Moves page first and then reads the names at its ends. Page counts from 1 and must be at least 1
// when going back, as the first index would otherwise be negative. Any direction other than "N"
// goes back, and on page 1 that simply reads the page again.
TNamePage CardPageNames(const QStringList &names, const QString &direction, int &page, int pageSize)
{
    TNamePage r;
    if (pageSize < 1 || names.isEmpty()) return r;
    if (direction == QLatin1String("N")) {
        // The limit may lie one page too far: 20 names at 10 a page allow page 3, whose first
        // index 20 is past the end, and the check below returns to page 2.
        if (page < names.size() / pageSize + 1) ++page;
    } else if (page > 1) {
        --page;
    }
    int first = pageSize * (page - 1);
    if (first >= names.size()) {
        // A page past the last name (the count divides evenly) stays on the last page.
        page = qMax(1, page - 1);
        first = pageSize * (page - 1);
    }
    r.First = names.at(first);
    // This is the name at first + pageSize, capped at the last one. With 25 names at 10 a page,
    // page 2 runs from index 10 to 20 and page 3 from 20 to 24, so neighbouring pages share a
    // name.
    r.Last = names.at(qMin(first + pageSize, int(names.size()) - 1));
    return r;
}

int TPhotoGrid::Tiles() const { return qMin(Columns * Rows, TPhotoWall::MaxTiles); }

// Takes 220 off the width and 100 off the height, then counts whole tiles of 110 x 175. A window
// of 1100 x 800 gives 8 columns and 4 rows; one smaller than the margins gives 0 rather than a
// negative count.
TPhotoGrid PhotoGridFor(int windowWidth, int windowHeight)
{
    TPhotoGrid g;
    g.Columns = qMax(0, (windowWidth - 220) / 110);
    g.Rows = qMax(0, (windowHeight - 100) / 175);
    return g;
}

QString BackdropFile(int index) { return QStringLiteral("QVMain") + QString::number(index) + QStringLiteral(".jpg"); }

// Walks through the numbered files until one is absent and then starts again at 1: after 3,
// without a QVMain4.jpg, comes 1. File 1 itself is not checked, and an empty exists function also
// gives 1.
int NextBackdrop(int index, const std::function<bool(const QString &file)> &exists)
{
    const int next = index + 1;
    return exists && exists(BackdropFile(next)) ? next : 1;
}

// Clears the list and returns to page 1 before the query, so a failure leaves no departments of an
// earlier load behind.
bool TPhotoWall::LoadDepartments()
{
    departments_.clear();
    deptCount_ = 0;
    DeptPage = 1;
    TQuery q(db_.Query1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select tag_name from user1 order by tag_name"), true)) return false;
    for (q.First(); !q.Eof() && deptCount_ < MaxDepartments; q.Next()) {
        // At the limit the list holds one name fewer than deptCount_ says; PageNames reads with
        // value(), which gives an empty string for an index without an entry.
        if (departments_.size() < MaxDepartments - 1) departments_ << query_fields::trimmedField(q, QStringLiteral("tag_name"));
        ++deptCount_;
    }
    return true;
}

// The result tells whether the page changed, so a caller need redraw only on true. Ten departments
// give 10 / 4 + 1 = 3 pages.
bool TPhotoWall::PageDepartments(const QString &direction)
{
    if (direction == QLatin1String("N") && DeptPage < deptCount_ / 4 + 1) {
        ++DeptPage;
        return true;
    }
    if (direction == QLatin1String("P") && DeptPage > 1) {
        --DeptPage;
        return true;
    }
    return false;
}

// Returns four entries on every page, padded with empty strings, so fixed buttons can be filled by
// position. Page 2 covers departments 5 to 8.
QStringList TPhotoWall::PageNames() const
{
    QStringList names;
    for (int k = 1; k <= 4; ++k) {
        const int n = k + 4 * (DeptPage - 1);
        names << (n <= deptCount_ ? departments_.value(n - 1) : QString());
    }
    return names;
}

// A failed query gives -1, which keeps it apart from an empty table; EveryoneCaption shows it as
// 0.
int TPhotoWall::CountAll()
{
    TQuery q(db_.Query1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select count(*) from cards"), true)) return -1;
    return q.Fields(0).AsString().trimmed().toInt();
}

int TPhotoWall::CountDepartment(const QString &department)
{
    TQuery q(db_.Query1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select count(*) from cards where user1=:d"), {{QStringLiteral("d"), department}}, true)) return -1;
    return q.Fields(0).AsString().trimmed().toInt();
}

QString TPhotoWall::EveryoneCaption() { return DeptCaption(QStringLiteral("Everyone"), qMax(0, CountAll())); }

QStringList TPhotoWall::AccessLevels()
{
    QStringList levels;
    TQuery q(db_.Query1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select tag_name from accmain order by tag_name"), true)) return levels;
    for (q.First(); !q.Eof(); q.Next()) levels << query_fields::trimmedField(q, QStringLiteral("tag_name"));
    return levels;
}

// The condition 1=1 lets each filter be appended with "and" whichever others are present.
// Department and names are bound as parameters, so quotes in them do no harm to the statement.
QList<TWallHolder> TPhotoWall::Holders(const QString &department, const QString &first, const QString &last)
{
    QList<TWallHolder> holders;
    QString sql = QStringLiteral("select * from cards where 1=1");
    QVariantMap p;
    if (!department.isEmpty() && department != QLatin1String("Everyone")) {
        sql += QStringLiteral(" and user1=:d");
        p.insert(QStringLiteral("d"), department);
    }
    // Both ends are included, and one given end is enough to apply both comparisons, so the two
    // should be passed together as CardPageNames returns them.
    if (!first.isEmpty() || !last.isEmpty()) {
        sql += QStringLiteral(" and name>=:f and name<=:l");
        p.insert(QStringLiteral("f"), first);
        p.insert(QStringLiteral("l"), last);
    }
    sql += QStringLiteral(" order by name");
    TQuery q(db_.Query1.DatabaseName);
    if (!db_.RunSQL(q, sql, p, true)) return holders;
    // Stops at MaxTiles even when the range holds more, for instance when many holders share a
    // name.
    for (q.First(); !q.Eof() && holders.size() < MaxTiles; q.Next()) holders << wallHolderOf(q);
    return holders;
}

// Sorts by name and filters by department just as Holders does; the ranges cut from this list fit
// only as long as the two agree.
QStringList TPhotoWall::HolderNames(const QString &department)
{
    QStringList names;
    TQuery q(db_.Query1.DatabaseName);
    const bool all = department.isEmpty() || department == QLatin1String("Everyone");
    if (!db_.RunSQL(q, all ? QStringLiteral("select name from cards order by name") : QStringLiteral("select name from cards where user1=:d order by name"),
                    all ? QVariantMap{} : QVariantMap{{QStringLiteral("d"), department}}, true))
        return names;
    for (q.First(); !q.Eof(); q.Next()) names << query_fields::trimmedField(q, QStringLiteral("name"));
    return names;
}

// Leaves holder unchanged when it returns false, and does not query at all for an empty card
// number.
bool TPhotoWall::FindHolder(const QString &card, TWallHolder &holder)
{
    TQuery q(db_.Query1.DatabaseName);
    if (card.isEmpty() || !db_.RunSQL(q, QStringLiteral("select * from cards where card_number=:c"), {{QStringLiteral("c"), card}}, true)) return false;
    holder = wallHolderOf(q);
    return true;
}

bool TPhotoWall::MoveToDepartment(const QString &card, const QString &department)
{
    TQuery q(db_.Query1.DatabaseName);
    return db_.RunSQL(q, QStringLiteral("update cards set user1=:d where card_number=:c"),
                      {{QStringLiteral("d"), department}, {QStringLiteral("c"), card}}, false);
}

bool TPhotoWall::DeleteHolder(const QString &card)
{
    TQuery q(db_.Query1.DatabaseName);
    return db_.RunSQL(q, QStringLiteral("delete from cards where card_number=:c"), {{QStringLiteral("c"), card}}, false);
}

bool TPhotoWall::ChangeAccess(const QString &card, const QString &level)
{
    TQuery q(db_.Query1.DatabaseName);
    return db_.RunSQL(q, QStringLiteral("update cards set access_level=:l where card_number=:c"),
                      {{QStringLiteral("l"), level}, {QStringLiteral("c"), card}}, false);
}

// Records only the file name, card number plus ".jpg"; the picture itself is not written here.
bool TPhotoWall::SetPhotoName(const QString &card)
{
    TQuery q(db_.Query1.DatabaseName);
    return db_.RunSQL(q, QStringLiteral("update cards set spare1=:p where card_number=:c"),
                      {{QStringLiteral("p"), card + QStringLiteral(".jpg")}, {QStringLiteral("c"), card}}, false);
}

// Creates holders for cards that appear in the day's transactions but not in the cards table.
// Returns the number added, 0 when there is nothing to add or the transactions could not be read,
// and -1 when an insert, the commit or an exception stopped it.
int TPhotoWall::AddNewCards(const QString &department, const QDate &today)
{
    try {
        const bool server = wallServerKind(db_);
        TQuery q(db_.Query1.DatabaseName);
        // The local kind keeps today's transactions in "Trans" with its own column names.
        const QString sql = server ? QStringLiteral("select distinct(card_no) as card from trans where card_no not in (select card_number from cards) "
                                                    "and trans_code in ('0','1','7','9') and date=:d")
                                   : QStringLiteral("select distinct(\"Card No\") as card from Trans where \"Card No\" not in (select card_number from cards) "
                                                    "and \"Trans Code\" in ('0','1','7','9') and date=:d");
        // The server kind compares the date as text such as 20240305, the local kind as a date
        // value.
        const QVariant day = server ? QVariant(today.toString(QStringLiteral("yyyyMMdd"))) : QVariant(today);
        if (!db_.RunSQL(q, sql, {{QStringLiteral("d"), day}}, true)) return 0;
        QStringList found;
        for (q.First(); !q.Eof(); q.Next()) {
            const QString card = query_fields::trimmedField(q, QStringLiteral("card"));
            // The distinct in the query works on untrimmed values, so two of them may become equal
            // after trimming; a second insert of the same card is avoided here.
            if (!card.isEmpty() && !found.contains(card)) found << card;
        }
        if (found.isEmpty()) return 0;
        // The first position in alphabetical order serves as the default, or an empty one without
        // rows. The query object can be reused because the cards are already in found.
        QString position;
        if (db_.RunSQL(q, QStringLiteral("select tag_name from user2 order by tag_name"), true))
            position = query_fields::trimmedField(q, QStringLiteral("tag_name"));
        // 7300 days are 20 times 365, a little under twenty calendar years.
        const QString from = today.toString(QStringLiteral("yyyyMMdd")), to = today.addDays(7300).toString(QStringLiteral("yyyyMMdd"));
        // Opened only after all the reading, so the transaction spans just the inserts. A failed
        // insert returns before TryCommit, so none of the batch is committed here.
        TDbTransaction tx(db_);
        for (const QString &card : found) {
            // The card number also serves as staff number, and card 1234 is named "Card1234". Both
            // access fields start as "No Acc", so access has to be assigned afterwards, for the
            // access level through ChangeAccess.
            const QVariantMap p{{QStringLiteral("s"), card},
                                {QStringLiteral("c"), card},
                                {QStringLiteral("n"), QStringLiteral("Card") + card},
                                {QStringLiteral("u1"), department},
                                {QStringLiteral("u2"), position},
                                {QStringLiteral("b"), HolderDateValue(from, server)},
                                {QStringLiteral("e"), HolderDateValue(to, server)},
                                {QStringLiteral("al"), QStringLiteral("No Acc")},
                                {QStringLiteral("fa"), QStringLiteral("No Acc")},
                                {QStringLiteral("p"), QStringLiteral("0000")}};
            if (!db_.RunSQL(q,
                            QStringLiteral("insert into cards(staff_number,card_number,name,user1,user2,starting_date,expiry_date,access_level,"
                                           "floor_access,pin) values(:s,:c,:n,:u1,:u2,:b,:e,:al,:fa,:p)"),
                            p, false))
                return -1;
        }
        return tx.TryCommit(QStringLiteral("<NewCImg>")) ? int(found.size()) : -1;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<NewCImg>") + ExceptionText(e));
        return -1;
    }
}
