#include "access/ImportedCards.h"

#include "core/CardDates.h"
#include "core/DBIniSettings.h"
#include "core/DbTransaction.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/ReservedWords.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Query.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>
#include <algorithm>
#include <stdexcept>
#include "platform/QueryFields.h"

namespace {
QVariantMap one(const char *name, const QVariant &v) { return {{QLatin1String(name), v}}; }

using query_fields::field;
}

namespace CardJobs {
// The insert of a job unless the card has one of the kind, and its values (named with the
// prefix). The values inserted and the values looked for are bound apart: a value of the
// select list is taken as text, and compared as text the card would not be found by its
// index.
QString AddOnceStatement(const QString &prefix, const QString &card, const QString &code, QVariantMap &params)
{
    params.insert(prefix + QStringLiteral("nc"), card);
    params.insert(prefix + QStringLiteral("na"), code);
    params.insert(prefix + QStringLiteral("c"), card);
    params.insert(prefix + QStringLiteral("a"), code);
    return QStringLiteral("insert into cardmgmt(card_number, act, spare1, spare2) select :%1nc, :%1na, '', '' "
                          "where not exists (select 1 from cardmgmt where card_number=:%1c and act=:%1a and "
                          "coalesce(trim(spare2), '')='')")
        .arg(prefix);
}

void AddOnce(StationDb &db, const QString &card, const QString &code)
{
    // The look and the insert in one statement: one round trip a card on the server.
    TQuery q(db.Database1.DatabaseName);
    QVariantMap params;
    const QString sql = AddOnceStatement(QString(), card, code, params);
    db.RunSQL(q, sql, params, false);
}

void MarkRevoking(StationDb &db, const QString &card)
{
    TQuery q(db.Database1.DatabaseName);
    db.RunSQL(q, QStringLiteral("update cardmgmt set spare1='R' where card_number=:c and act='A'"), one("c", card), false);
}

namespace {
// The claim as stored: a row written by a station that knows no claims has none.
const char *const kClaimOf = "coalesce(trim(spare2), '')";

// The database's clock in whole seconds since the epoch: one clock for every station on the
// database, whatever each station's own clock says.
QString databaseSecs(StationDb &db)
{
    return db.Kind() == DbKind::Server ? QStringLiteral("cast(floor(extract(epoch from clock_timestamp())) as bigint)")
                                       : QStringLiteral("cast(strftime('%s', 'now') as integer)");
}

// A claim is "<seconds>:<mark>": when it was made by the database's clock, and the run's mark.
// When it was made; 0 for text that is no claim of ours.
qint64 claimMadeAt(const QString &claim)
{
    bool ok = false;
    const qint64 secs = claim.section(QLatin1Char(':'), 0, 0).toLongLong(&ok);
    return ok ? secs : 0;
}
QString claimMark(const QString &claim) { return claim.section(QLatin1Char(':'), 1); }
QString claimText(qint64 secs, const QString &mark) { return QString::number(secs) + QLatin1Char(':') + mark; }

// The mark says where the run is: "<computer>.<process>.<run>". A claim of a process of this
// computer that is no longer there was left by a station killed or stopped in the middle of
// the job: no station is carrying it out, and it need not wait out the bound. Marks of
// another form (older claims) say nothing of their process.
bool leftByAGoneProcess(const QString &claim)
{
    const QStringList where = claimMark(claim).split(QLatin1Char('.'));
    if (where.size() != 3 || where.at(0) != ThisComputerKey()) return false;
    bool ok = false;
    const qint64 pid = where.at(1).toLongLong(&ok);
    return ok && pid > 0 && pid != QCoreApplication::applicationPid() && !ProcessRunning(pid);
}
} // namespace

QString NewClaim(StationDb &db)
{
    TQuery q(db.Database1.DatabaseName);
    const qint64 secs = db.RunSQL(q, QStringLiteral("select ") + databaseSecs(db), true) ? q.Fields(0).Value.toLongLong() : 0;
    return claimText(secs, ThisComputerKey() + QLatin1Char('.') + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('.') +
                               QString::number(QRandomGenerator::global()->generate64(), 36));
}

namespace {
// A claim whose job was carried out and whose row could not be removed: "<claim>:done".
const QLatin1String kCarriedOutTail(":done");
bool saysCarriedOut(const QString &claim) { return claim.endsWith(kCarriedOutTail) && claimMadeAt(claim) != 0; }

// Where a row lies, to name it again within the transaction that read it.
QString placeOf(StationDb &db) { return db.Kind() == DbKind::Server ? QStringLiteral("ctid::text") : QStringLiteral("rowid"); }
QString atPlace(StationDb &db)
{
    return db.Kind() == DbKind::Server ? QStringLiteral("ctid=cast(:p as tid)") : QStringLiteral("rowid=cast(:p as integer)");
}
// The order the rows were stored in. A data file keeps a row's number for its life. The
// server's rows carry no such number, and their place (ctid) is no order at all: a row written
// again (a claim taken or given back) moves to wherever there is room, and a new row may fill
// room left by rows removed before it. What stays is the transaction that stored the row and
// the statement within it, which come in the order of storing; the place only parts two rows
// of one statement.
QString storedOrder(StationDb &db)
{
    return db.Kind() == DbKind::Server ? QStringLiteral("age(xmin) desc, cast(cast(cmin as text) as bigint), ctid") : QStringLiteral("rowid");
}

// One of the card's job rows as read with its place.
struct JobRow {
    QString place, act, claim;
    bool revoking = false;
};

bool knownCode(const QString &act) { return act == QLatin1String("A") || act == QLatin1String("D") || act == QLatin1String("S"); }

// The card's rows of a known code, in the order stored, their rows held for the transaction
// in hand (on a data file the transaction is made a writing one first: no other station writes
// between the read and what the caller writes from it).
bool readCardJobs(StationDb &db, const QString &card, QList<JobRow> &rows, qint64 &now)
{
    TQuery q(db.Database1.DatabaseName);
    const bool server = db.Kind() == DbKind::Server;
    if (!server && !db.RunSQL(q, QStringLiteral("delete from cardmgmt where 1=0"), false)) return false;
    const QString sql = QStringLiteral("select %1 as pos, act, spare1, %2 as claim, %3 as secs from cardmgmt where card_number=:c order by %4%5")
                            .arg(placeOf(db), QLatin1String(kClaimOf), databaseSecs(db), storedOrder(db),
                                 server ? QStringLiteral(" for update") : QString());
    rows.clear();
    now = 0;
    if (!db.RunSQL(q, sql, one("c", card), true)) return q.Active();
    now = q.FieldByName(QStringLiteral("secs")).Value.toLongLong();
    for (q.First(); !q.Eof(); q.Next()) {
        JobRow row{field(q, "pos"), field(q, "act").trimmed(), q.FieldByName(QStringLiteral("claim")).AsString().trimmed(),
                   field(q, "spare1").trimmed() == QLatin1String("R")};
        if (knownCode(row.act)) rows.append(row);
    }
    return true;
}

// Of a card's jobs in their order, the one that decides what the card ends with: the last
// decides whether the card ends on the controllers or off them; a removal that leaves the card
// off deletes its holder when a deletion came after the card's last install. Every job but that
// one is replaced by it.
qsizetype decidingJob(const QList<JobRow> &rows)
{
    qsizetype last = rows.size() - 1;
    if (last < 0 || rows[last].act == QLatin1String("A")) return last;
    for (qsizetype i = last; i >= 0 && rows[i].act != QLatin1String("A"); --i)
        if (rows[i].act == QLatin1String("D")) return i;
    return last;
}

// Keeps rows[keep] and removes the other rows: the jobs it replaced (a job not stored yet has
// no place).
bool removeReplaced(StationDb &db, const QList<JobRow> &rows, qsizetype keep)
{
    TQuery q(db.Database1.DatabaseName);
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (i != keep && !rows[i].place.isEmpty() &&
            !db.RunSQL(q, QStringLiteral("delete from cardmgmt where ") + atPlace(db), one("p", rows[i].place), false))
            return false;
    return true;
}

bool writeClaim(StationDb &db, const JobRow &row, const QString &claim)
{
    TQuery q(db.Database1.DatabaseName);
    return db.RunSQL(q, QStringLiteral("update cardmgmt set spare2=:claim where ") + atPlace(db), {{QStringLiteral("claim"), claim}, {QStringLiteral("p"), row.place}},
                     false);
}
} // namespace

TCardClaim ClaimCard(StationDb &db, const QString &card, const QString &claim, bool revocationsOnly, const QSet<QString> &carriedOut)
{
    TCardClaim out;
    out.Result = TCardClaim::Outcome::Failed;
    TDbTransaction step(db);
    QList<JobRow> rows;
    qint64 now = 0;
    if (!readCardJobs(db, card, rows, now)) return out;
    out.Result = TCardClaim::Outcome::None;
    if (rows.isEmpty()) return out;
    if (revocationsOnly && std::none_of(rows.cbegin(), rows.cend(), [](const JobRow &r) { return r.act != QLatin1String("A") || r.revoking; }))
        return out;
    const QString mark = claimMark(claim);
    // A job taken by a run stands before every free job of its card: the run took all of the
    // card's jobs at once, so a free one was stored after it (or given back after the later
    // ones were read with it, Release).
    QList<JobRow> taken, free;
    bool stale = false;
    for (const JobRow &row : std::as_const(rows)) {
        if (row.claim.isEmpty()) {
            free.append(row);
            continue;
        }
        // A claim made longer ago than the bound by the database's clock is a stopped station's.
        // One stamped further ahead of it than the bound was made by a station's own clock
        // running ahead (as stations did before they asked the database), and would otherwise
        // hold the job until that clock's time came.
        const qint64 made = claimMadeAt(row.claim);
        const bool done = saysCarriedOut(row.claim) || carriedOut.contains(row.claim);
        const bool own = made != 0 && claimMark(row.claim) == mark;
        const bool left = made == 0 || now - made > ClaimStaleSecs || made - now > ClaimStaleSecs || leftByAGoneProcess(row.claim);
        if (!done && !own && !left) {
            out.Result = TCardClaim::Outcome::HeldElsewhere;
            return out;
        }
        stale = stale || (left && !done);
        taken.append(row);
    }
    QList<JobRow> ordered = taken + free;
    const qsizetype keep = decidingJob(ordered);
    const JobRow &decides = ordered[keep];
    out.Act = decides.act;
    out.CarriedOut = saysCarriedOut(decides.claim) || carriedOut.contains(decides.claim);
    // Stamped now by the database's clock: the run's claim is as fresh as the job it takes. A
    // job carried out already keeps the claim that says so, and the run's own job its claim.
    const bool ownAlready = claimMadeAt(decides.claim) != 0 && claimMark(decides.claim) == mark;
    out.Claim = out.CarriedOut || ownAlready ? decides.claim : claimText(now, mark);
    for (qsizetype i = 0; i < ordered.size(); ++i)
        if (i != keep) out.Superseded << ordered[i].act;
    if (!removeReplaced(db, ordered, keep) || (out.Claim != decides.claim && !writeClaim(db, decides, out.Claim)) ||
        !step.TryCommit(QStringLiteral("<InsDelImportedCards>"))) {
        out = TCardClaim{};
        out.Result = TCardClaim::Outcome::Failed;
        return out;
    }
    if (stale) DText(10, QStringLiteral("<InsDelImportedCards> ") + card + QStringLiteral(": a job left by a station that stopped is taken over"));
    out.Result = TCardClaim::Outcome::Taken;
    return out;
}

void Release(StationDb &db, const QString &card, const QString &code, const QString &claim)
{
    TDbTransaction step(db);
    QList<JobRow> rows;
    qint64 now = 0;
    if (!readCardJobs(db, card, rows, now)) return;
    // The job given back first, then the card's jobs stored while it was out.
    QList<JobRow> ordered;
    for (const JobRow &row : std::as_const(rows))
        if (row.act == code && row.claim == claim) {
            ordered.append(row);
            break;
        }
    if (ordered.isEmpty()) return;
    for (const JobRow &row : std::as_const(rows))
        if (row.claim.isEmpty()) ordered.append(row);
    const qsizetype keep = decidingJob(ordered);
    if (!removeReplaced(db, ordered, keep) || (keep == 0 && !writeClaim(db, ordered[0], QString()))) return;
    step.TryCommit(QStringLiteral("<InsDelImportedCards>"));
}

void Queue(StationDb &db, const QString &card, const QString &code)
{
    TDbTransaction step(db);
    QList<JobRow> rows;
    qint64 now = 0;
    if (!readCardJobs(db, card, rows, now)) return;
    QList<JobRow> waiting;
    for (const JobRow &row : std::as_const(rows))
        if (row.claim.isEmpty()) waiting.append(row);
    waiting.append(JobRow{QString(), code, QString()});
    qsizetype keep = decidingJob(waiting);
    const qsizetype added = waiting.size() - 1;
    if (keep == added && added > 0 && waiting[added - 1].act == code) keep = added - 1;
    if (!removeReplaced(db, waiting, keep)) return;
    TQuery q(db.Database1.DatabaseName);
    if (keep == added &&
        !db.RunSQL(q, QStringLiteral("insert into cardmgmt(card_number, act, spare1, spare2) values(:c, :a, '', '')"),
                   {{QStringLiteral("c"), card}, {QStringLiteral("a"), code}}, false))
        return;
    step.TryCommit(QStringLiteral("<ImportCard>"));
}

bool MarkCarriedOut(StationDb &db, const QString &card, const QString &code, const QString &claim, QString &done)
{
    done = claim + kCarriedOutTail;
    TQuery q(db.Database1.DatabaseName);
    return db.RunSQL(q, QStringLiteral("update cardmgmt set spare2=:done where card_number=:c and act=:a and %1=:claim").arg(QLatin1String(kClaimOf)),
                     {{QStringLiteral("c"), card}, {QStringLiteral("a"), code}, {QStringLiteral("claim"), claim}, {QStringLiteral("done"), done}},
                     false);
}

bool DeleteClaimed(StationDb &db, const QString &card, const QString &code, const QString &claim)
{
    TQuery q(db.Database1.DatabaseName);
    return db.RunSQL(q, QStringLiteral("delete from cardmgmt where card_number=:c and act=:a and %1=:claim").arg(QLatin1String(kClaimOf)),
              {{QStringLiteral("c"), card}, {QStringLiteral("a"), code}, {QStringLiteral("claim"), claim}}, false);
}

}

QString ImportCardTable() { return FirstLastNames ? QStringLiteral("IntCards") : QStringLiteral("cards"); }

QVariant CardDateValue(StationDb &db, const QDate &date)
{
    if (db.Kind() == DbKind::Server) return date.toString(QStringLiteral("yyyyMMdd"));
    return date;
}

namespace {
// A date field of an import: blank (the default is taken) or "yyyymmdd".
bool ymdValid(const QString &text, QDate &date)
{
    bool y = false, m = false, d = false;
    date = QDate(text.mid(0, 4).toInt(&y), text.mid(4, 2).toInt(&m), text.mid(6, 2).toInt(&d));
    return y && m && d && date.isValid();
}

QString notADate(const QString &text) { return QLatin1Char('\'') + ShownExcerpt(text, 20) + QStringLiteral("' is not a valid date"); }
}

QDate ReadYmd(const QString &text)
{
    QDate date;
    if (!ymdValid(text, date)) throw std::runtime_error(notADate(text).toStdString());
    return date;
}

QString ImportedCardDateFault(const TImportedCard &c)
{
    QDate date;
    for (const QString *text : {&c.StartDate, &c.ExpiryDate})
        if (!text->trimmed().isEmpty() && !ymdValid(*text, date)) return notADate(*text);
    return QString();
}

TImportedCardWriter::TImportedCardWriter(StationDb &db, Source source)
    : Table(source == Source::File ? ImportCardTable() : QStringLiteral("cards")), db_(db), source_(source)
{
}

void TImportedCardWriter::memo(const QString &line) const
{
    if (Memo) Memo(line);
}

void TImportedCardWriter::audit(const QString &action, const QString &target) const
{
    if (Audit) Audit(action, target);
}

void TImportedCardWriter::DeleteCard(int n, const TImportedCard &c)
{
    TQuery q(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select * from ") + Table + QStringLiteral(" where card_number=:c"), one("c", c.Card), true)) {
        err_log(QStringLiteral("<ImportCard> Delete cancelled - Card not found: ") + c.Card);
        memo(QString::number(n) + QStringLiteral(" : Delete ") + c.Card + QStringLiteral(" - Card not found."));
        return;
    }
    QStringList target;
    for (const char *col : {"staff_number", "card_number", "access_level", "name", "user1"}) target << field(q, col).trimmed();
    audit(InIntern(826, QStringLiteral("Import.Delete")), target.join(QLatin1Char(',')));
    memo(QString::number(n) + QStringLiteral(" : Delete ") + c.Card);
    // The deletion replaces an install or suspension waiting for the card, so it is carried out
    // rather than dropped with them (a deletion takes the card off the controllers too).
    CardJobs::Queue(db_, c.Card, QStringLiteral("D"));
    queued_.insert(c.Card);
    err_log(QStringLiteral("<ImportCard> Delete ") + c.Card);
}

void TImportedCardWriter::SuspendCard(int n, const TImportedCard &c)
{
    const QString noAcc = !RSAccAll.isEmpty() ? RSNoAcc : QStringLiteral("No Acc");
    TQuery q(db_.Database1.DatabaseName);
    if (db_.RunSQL(q, QStringLiteral("select * from ") + Table + QStringLiteral(" where card_number=:c"), one("c", c.Card), true)) {
        QStringList target;
        for (const char *col : {"staff_number", "card_number", "access_level", "name", "user1"}) target << field(q, col).trimmed();
        if (!db_.RunSQL(q, QStringLiteral("update ") + Table + QStringLiteral(" set access_level=:n where card_number=:c"),
                        {{QStringLiteral("n"), noAcc}, {QStringLiteral("c"), c.Card}}, false))
            throw EDatabaseError(QStringLiteral("the suspended holder of ") + c.Card + QStringLiteral(" keeps its level"));
        audit(QStringLiteral("Import.Suspend"), target.join(QLatin1Char(',')));
    } else if (db_.RunSQL(q, QStringLiteral("select cp_card from cardext where cp_card=:c"), one("c", c.Card), true)) {
        if (!db_.RunSQL(q, QStringLiteral("update cardext set cp_access=:n where cp_card=:c"),
                        {{QStringLiteral("n"), noAcc}, {QStringLiteral("c"), c.Card}}, false))
            throw EDatabaseError(QStringLiteral("the suspended second card ") + c.Card + QStringLiteral(" keeps its level"));
        audit(QStringLiteral("Import.Suspend"), c.Card);
    } else {
        // A card no holder has may still be on a controller: it comes off all the same.
        err_log(QStringLiteral("<ImportCard> Suspend - Card not found: ") + c.Card);
    }
    memo(QString::number(n) + QStringLiteral(" : Suspend ") + c.Card);
    // An install waiting for the card would only put it back: the removal replaces it.
    CardJobs::Queue(db_, c.Card, QStringLiteral("S"));
    queued_.insert(c.Card);
}

bool TImportedCardWriter::AddCard(int n, const TImportedCard &c, QString *refusal)
{
    // One look-up finds both the holder the card belongs to, when another one has it, and the
    // line's own holder with the card he has now: a line costs one round trip less.
    TQuery q(db_.Database1.DatabaseName);
    QString otherHolder, oldCard;
    bool clash = false, known = false;
    struct {
        QString Level, Floor;
        QDate Start, Expiry;
    } stored;
    if (db_.RunSQL(q,
                   QStringLiteral("select staff_number, card_number, access_level, floor_access, starting_date, expiry_date, case when card_number=:c2 and staff_number<>:s2 then 1 else 0 end as clash, "
                                  "case when staff_number=:s3 then 1 else 0 end as mine from ") +
                       Table + QStringLiteral(" where card_number=:c or staff_number=:s"),
                   {{QStringLiteral("c"), c.Card}, {QStringLiteral("s"), c.Staff}, {QStringLiteral("c2"), c.Card}, {QStringLiteral("s2"), c.Staff},
                    {QStringLiteral("s3"), c.Staff}},
                   true)) {
        for (q.First(); !q.Eof(); q.Next()) {
            if (!clash && q.FieldByName(QStringLiteral("clash")).AsInteger() == 1) {
                clash = true;
                otherHolder = field(q, "staff_number");
            }
            if (!known && q.FieldByName(QStringLiteral("mine")).AsInteger() == 1) {
                known = true;
                oldCard = field(q, "card_number").trimmed();
                stored = {field(q, "access_level").trimmed(), field(q, "floor_access").trimmed(),
                          CardDateOf(q.FieldByName(QStringLiteral("starting_date"))), CardDateOf(q.FieldByName(QStringLiteral("expiry_date")))};
            }
        }
    }
    if (clash) {
        memo(QString::number(n) + QStringLiteral(" : Add ") + c.Card + QStringLiteral(" - Card exists."));
        const QString why = QStringLiteral("Card ") + c.Card + QStringLiteral(" Exists, attached to ") + otherHolder;
        if (refusal) *refusal = why;
        else err_log(QStringLiteral("<ImportCard> line ") + QString::number(n) + QStringLiteral(": ") + why);
        return false;
    }
    const bool translated = !RSAccAll.isEmpty();
    QVariantMap v;
    v[QStringLiteral("staff")] = c.Staff;
    v[QStringLiteral("card")] = c.Card;
    v[QStringLiteral("pin")] = c.Pin.trimmed().isEmpty() ? QStringLiteral("0000") : c.Pin;
    v[QStringLiteral("acc")] = c.AccessLevel.trimmed().isEmpty() ? (translated ? RSAccAll : QStringLiteral("Acc All")) : c.AccessLevel.trimmed();
    const QDate today = Now().date();
    const QDate startDate = c.StartDate.trimmed().isEmpty() ? today : ReadYmd(c.StartDate);
    const QDate expiryDate = c.ExpiryDate.trimmed().isEmpty() ? today.addDays(18250) : ReadYmd(c.ExpiryDate);
    v[QStringLiteral("start")] = CardDateValue(db_, startDate);
    v[QStringLiteral("expiry")] = CardDateValue(db_, expiryDate);
    v[QStringLiteral("floor")] = c.FloorAccess.trimmed().isEmpty() ? (translated ? RSNoAcc : QStringLiteral("No Acc")) : c.FloorAccess.trimmed();
    v[QStringLiteral("user1")] = c.Dept;
    v[QStringLiteral("user2")] = c.Position;
    v[QStringLiteral("user4")] = c.User4;
    v[QStringLiteral("photo")] = c.Photo;
    const bool firstLast = source_ == Source::File && FirstLastNames;
    if (firstLast) {
        v[QStringLiteral("first")] = c.Name;
        v[QStringLiteral("last")] = c.LastName;
        v[QStringLiteral("name")] = c.Name + QLatin1Char(' ') + c.LastName;
    } else {
        v[QStringLiteral("name")] = c.Name;
    }

    // On the server a file's line queues its card's install in the statement that writes the
    // holder (a round trip less a line); the import table first drops the card's jobs, as a
    // second install from it replaces the first.
    const bool queueWithHolder = db_.Kind() == DbKind::Server && source_ == Source::File;
    // What the controllers hold of the holder may no longer be allowed: its card, levels or
    // dates change.
    const bool revoking = known && (oldCard != c.Card || stored.Level != v.value(QStringLiteral("acc")).toString() ||
                                    (source_ == Source::File && stored.Floor != v.value(QStringLiteral("floor")).toString()) ||
                                    stored.Start != startDate || stored.Expiry != expiryDate);
    if (known) {
        if (oldCard != c.Card) {
            audit(InIntern(827, QStringLiteral("Import.Update")), InIntern(828, QStringLiteral("Card change from")) + QLatin1Char(' ') + oldCard +
                                                                      QLatin1Char(' ') + InIntern(78, QStringLiteral("to")) + QLatin1Char(' ') + c.Card);
            CardJobs::Queue(db_, oldCard, QStringLiteral("D"));
            queued_.insert(oldCard);
        }
        update(n, c, v, queueWithHolder);
    } else {
        insert(n, c, v, queueWithHolder);
    }
    keepListEntry(QStringLiteral("user1"), c.Dept);
    keepListEntry(QStringLiteral("user2"), c.Position);
    if (!queueWithHolder) {
        if (source_ == Source::Table) CardJobs::Queue(db_, c.Card, QStringLiteral("A"));
        else CardJobs::AddOnce(db_, c.Card, QStringLiteral("A"));
    }
    queued_.insert(c.Card);
    if (revoking) CardJobs::MarkRevoking(db_, c.Card);
    return true;
}

void TImportedCardWriter::update(int n, const TImportedCard &c, const QVariantMap &values, bool queueInstall)
{
    const bool server = db_.Kind() == DbKind::Server;
    const bool fromFile = source_ == Source::File;
    QVariantMap v = values;
    QString set = QStringLiteral("card_number=:card");
    if (v.contains(QStringLiteral("first"))) set += QStringLiteral(", FirstName=:first, LastName=:last");
    set += QStringLiteral(", name=:name, user1=:user1, user2=:user2, pin=:pin, access_level=:acc");
    if (fromFile) set += QStringLiteral(", floor_access=:floor");
    else v.remove(QStringLiteral("floor"));
    set += QStringLiteral(", starting_date=:start, expiry_date=:expiry, user4=:user4");
    // The local tables take the photo name of the line; the server keeps the one it has.
    if (fromFile && !server) set += QStringLiteral(", spare1=:photo");
    else v.remove(QStringLiteral("photo"));
    if (server) {
        QStringList target{c.Staff.trimmed(), c.Card.trimmed()};
        if (fromFile) target << v.value(QStringLiteral("acc")).toString().trimmed();
        target << c.Name.trimmed() << c.Dept.trimmed();
        audit(InIntern(827, QStringLiteral("Import.Update")), target.join(QLatin1Char(',')));
        memo(QString::number(n) + QStringLiteral(" : ") + InIntern(132, QStringLiteral("Update")) + QLatin1Char(' ') + c.Staff);
    }
    TQuery q(db_.Database1.DatabaseName);
    QString sql = QStringLiteral("update ") + Table + QStringLiteral(" set ") + set + QStringLiteral(" where staff_number=:staff");
    if (queueInstall)
        sql = QStringLiteral("with held as (") + sql + QStringLiteral(" returning 1) ") + CardJobs::AddOnceStatement(QStringLiteral("j"), c.Card, QStringLiteral("A"), v);
    db_.RunSQL(q, sql, v, false);
    if (fromFile && CardUserFieldsOn == 4) {
        const QVariantMap uf{{QStringLiteral("staff"), c.Staff}, {QStringLiteral("u1"), c.UF1}, {QStringLiteral("u2"), c.UF2},
                             {QStringLiteral("u3"), c.UF3}, {QStringLiteral("u4"), c.UF4}};
        db_.RunSQL(q, QStringLiteral("update cardsext set UF1=:u1, UF2=:u2, UF3=:u3, UF4=:u4 where staff_number=:staff"), uf, false);
        // A holder without extra fields yet gets them, so the line's values are not lost.
        if (q.RowsAffected() == 0)
            db_.RunSQL(q, QStringLiteral("insert into cardsext(staff_number, UF1, UF2, UF3, UF4) values(:staff, :u1, :u2, :u3, :u4)"), uf, false);
    }
}

void TImportedCardWriter::insert(int n, const TImportedCard &c, const QVariantMap &values, bool queueInstall)
{
    const bool fromFile = source_ == Source::File;
    QVariantMap v = values;
    if (!fromFile) v[QStringLiteral("photo")] = QString();
    QStringList target{c.Staff.trimmed(), c.Card.trimmed()};
    if (fromFile) target << v.value(QStringLiteral("acc")).toString().trimmed();
    target << c.Name.trimmed() << c.Dept.trimmed();
    audit(InIntern(829, QStringLiteral("Import.Add")), target.join(QLatin1Char(',')));
    memo(QString::number(n) + QStringLiteral(" : Add ") + c.Staff);
    QString cols = QStringLiteral("staff_number, card_number, name, pin, starting_date, expiry_date, access_level, floor_access, user1, user2, user4, spare1");
    QString vals = QStringLiteral(":staff, :card, :name, :pin, :start, :expiry, :acc, :floor, :user1, :user2, :user4, :photo");
    if (v.contains(QStringLiteral("first"))) {
        cols += QStringLiteral(", FirstName, LastName");
        vals += QStringLiteral(", :first, :last");
    }
    TQuery q(db_.Database1.DatabaseName);
    QString sql = QStringLiteral("insert into ") + Table + QStringLiteral("(") + cols + QStringLiteral(") values(") + vals + QStringLiteral(")");
    if (queueInstall)
        sql = QStringLiteral("with held as (") + sql + QStringLiteral(" returning 1) ") + CardJobs::AddOnceStatement(QStringLiteral("j"), c.Card, QStringLiteral("A"), v);
    db_.RunSQL(q, sql, v, false);
    if (fromFile && CardUserFieldsOn == 4)
        db_.RunSQL(q, QStringLiteral("insert into cardsext(staff_number, UF1, UF2, UF3, UF4) values(:staff, :u1, :u2, :u3, :u4)"),
                   {{QStringLiteral("staff"), c.Staff}, {QStringLiteral("u1"), c.UF1}, {QStringLiteral("u2"), c.UF2},
                    {QStringLiteral("u3"), c.UF3}, {QStringLiteral("u4"), c.UF4}},
                   false);
}

void TImportedCardWriter::keepListEntry(const QString &table, const QString &value)
{
    // A blank department or position is no entry of the list.
    if (value.trimmed().isEmpty()) return;
    // A file names the same few departments on thousands of lines: each is looked for once.
    const QString key = table + QLatin1Char('\n') + value;
    if (listed_.contains(key)) return;
    TQuery q(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select * from ") + table + QStringLiteral(" where tag_name=:t"), one("t", value), true))
        db_.RunSQL(q, QStringLiteral("insert into ") + table + QStringLiteral("(tag_name, description) values(:t, '')"), one("t", value), false);
    listed_.insert(key);
}
