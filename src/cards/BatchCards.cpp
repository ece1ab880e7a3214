/*
 * Adds and deletes card holders in bulk on one card table, chosen when the object is made. Both
 * operations first turn the typed texts into checked ranges and refuse bad ones before the table
 * is touched. Adding then walks the card numbers one by one, skips those already taken and inserts
 * the rest with one prepared statement text. Deleting asks the operator, collects the matching
 * holders and hands them to the card holder store in a single call. Progress goes out through
 * optional hooks, and both end in the same notification step, which depends on the shared
 * CardsChanged flag.
 */
#include "cards/BatchCards.h"

#include "cards/CardHolder.h"
#include "core/AttendanceUpkeep.h"
#include "core/CmsgLayout.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/SettingNames.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "platform/MessageBox.h"

#include <QDate>
#include <exception>
#include "platform/QueryFields.h"

namespace {

// An empty picker is stored as an empty text, never as a missing value.
using query_fields::text;

// Pads with leading zeros so that text order agrees with number order: 42 becomes 000042, or
// 0000000042 with ten-digit cards. The width is a minimum, so 1000000 keeps its seven digits.
QString cardText(quint64 value)
{
    if (TenDigitCard) return QStringLiteral("%1").arg(value, 10, 10, QLatin1Char('0'));
    // "%6d" with its blanks made zeros: six digits, or more for a larger number.
    return QStringLiteral("%1").arg(value, 6, 10, QLatin1Char('0'));
}

// A whole number of up to 32 bits, as the masked edits give it.
bool cardValue(const QString &text, quint64 &value)
{
    // An empty text or one with other characters fails the conversion and is refused. The largest
    // number accepted is 4294967295; 4294967296 is refused.
    bool ok = false;
    value = text.trimmed().toULongLong(&ok);
    return ok && value <= 4294967295ULL;
}

// "dd/mm/yyyy": day characters 1-2, month 4-5, year 7-10.
QDate dmy(const QString &text)
{
    // The parts are taken by position, so 05/03/2024 gives year 2024, month 3 and day 5, and the
    // separators themselves are not compared. Digits that form no real day, such as 31/02/2024,
    // give an invalid date, which callers must test with isValid.
    if (text.size() < 10) return {};
    bool d = false, m = false, y = false;
    const QDate date(text.mid(6, 4).toInt(&y), text.mid(3, 2).toInt(&m), text.left(2).toInt(&d));
    return d && m && y ? date : QDate();
}

} // namespace

// Goes through the number and back to text, so 000099 becomes 000100, and 999999 grows to 1000000.
// The exception is caught right here and serves only to share the logging path; cardNo is assigned
// after the check, which is why a bad text stays as it was.
bool IncrementCardNo(QString &cardNo)
{
    try {
        bool ok = false;
        const quint64 value = cardNo.trimmed().toULongLong(&ok);
        if (!ok) throw std::runtime_error("'" + cardNo.toStdString() + "' is not a valid integer value");
        cardNo = cardText(value + 1);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<IncCrd>") + QString::fromStdString(e.what()));
        return false;
    }
}

// Text order equals number order only for equal widths: 10 lies outside 9 to 20 here, while 000010
// lies inside 000009 to 000020.
bool InRange(const QString &value, const QString &low, const QString &high) { return low <= value && value <= high; }

QStringList BatchTagList(StationDb &db, const QString &table)
{
    QStringList tags;
    static const QStringList known{QStringLiteral("accmain"), QStringLiteral("faccmain"), QStringLiteral("user1"),
                                   QStringLiteral("user2"), QStringLiteral("user3")};
    // A table name cannot be bound as a parameter and is joined into the statement, so names
    // outside this list are turned away with an empty result. A failed query gives an empty list
    // too.
    if (!known.contains(table.toLower())) return tags;
    TQuery q(db.Database1.DatabaseName);
    if (db.RunSQL(q, QStringLiteral("select tag_name from ") + table.toLower() + QStringLiteral(" order by tag_name"), true))
        for (q.First(); !q.Eof(); q.Next()) tags << q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
    return tags;
}

bool AskAddToList(const QString &text)
{
    return MsgBox::Ask(QString(), text + QStringLiteral(" not exists. Add to list?"), MsgBox::AccelYesNoButtons(), MsgBox::YesByDefault,
                       MsgBox::Warning);
}

// The first/last-name setting is read once, here, and matters only for the local tables. Later
// code looks at table_ instead of the setting, so the columns it writes stay in step with the
// table it writes to.
TBatchCards::TBatchCards(StationDb &db, bool sqlKind)
    : db_(db), sql_(sqlKind), table_(!sqlKind && FirstLastNames ? QStringLiteral("IntCards") : QStringLiteral("cards"))
{
}

void TBatchCards::message(const QString &text)
{
    LastMessage = text;
    if (Hooks.Message) Hooks.Message(text);
}

// The plain text is used only outside international mode; the text number and suffix only within
// it. A caller therefore has to supply both forms.
void TBatchCards::refused(const QString &text, int textId, const QString &intlSuffix)
{
    if (IntlMode)
        CMessageDlg(GetIText(textId) + intlSuffix, CmsgOkOnly);
    else
        MsgBox::Inform(QString(), text, MsgBox::Error);
}

// The column name becomes part of the statement and must be a fixed name from the code; the card
// number is bound. The result of RunSQL is taken as the answer.
bool TBatchCards::exists(const QString &column, const QString &card)
{
    TQuery q(db_.Database1.DatabaseName);
    return db_.RunSQL(q, QStringLiteral("select ") + column + QStringLiteral(" from ") + table_ + QStringLiteral(" where ") + column +
                             QStringLiteral("=:c"),
                      {{QStringLiteral("c"), card}}, true);
}

void TBatchCards::changed()
{
    // This class does not clear the flag, so after one run that changed cards, later runs on the
    // same object notify as well.
    if (!CardsChanged) return;
    if (Hooks.RefreshEditor) Hooks.RefreshEditor();
    if (IAttendanceUpkeep *upkeep = TimeClockOn() ? Service<IAttendanceUpkeep>() : nullptr) upkeep->WriteFlagFile();
}

// True means the run was carried out, not that a row was added: if all numbers are taken it still
// returns true with Inserted at 0.
bool TBatchCards::Add(const TBatchAddRequest &r)
{
    try {
        quint64 start = 0, end = 0;
        // Equal bounds are allowed and mean one card. The order check must come before the count
        // below, because the unsigned subtraction would wrap to a huge number if the end were
        // smaller.
        if (!cardValue(r.StartCard, start) || !cardValue(r.EndCard, end) || end < start) {
            refused(QStringLiteral("Invalid card number range !"), 694, QString());
            return false;
        }
        const QDate from = dmy(r.StartDate), to = dmy(r.ExpiryDate);
        if (!from.isValid() || !to.isValid()) {
            refused(QStringLiteral("Invalid date range !"), 695, QString());
            return false;
        }
        if (from >= to) {
            refused(QStringLiteral("Expiry date must be later than starting date !"), 696, QString());
            return false;
        }
        // The dates are the same for the whole run, so they are converted once, in the form the
        // database kind needs.
        const QVariant startValue = HolderDateValue(from.toString(QStringLiteral("yyyyMMdd")), sql_);
        const QVariant expiryValue = HolderDateValue(to.toString(QStringLiteral("yyyyMMdd")), sql_);
        const bool firstLast = table_ == QLatin1String("IntCards");
        // Columns and values are extended under the same conditions and in the same order; a
        // column added to one list needs its value at the same place in the other. The parameter
        // :c appears twice because the card number also serves as the temporary holder's staff
        // number.
        QString insert = QStringLiteral("insert into ") + table_ +
                         QStringLiteral("(card_number,staff_number,name,access_level,floor_access,user1,user2,pin,starting_date,"
                                        "expiry_date");
        if (!sql_) insert += QStringLiteral(",user3,user4,\"last location\",last_transaction,spare1,spare2");
        if (firstLast) insert += QStringLiteral(",FirstName,LastName");
        insert += QStringLiteral(") values (:c,:c,:n,:a,:f,:u1,:u2,'0000',:b,:e");
        if (!sql_) insert += QStringLiteral(",'','','','','',''");
        if (firstLast) insert += QStringLiteral(",'TEMPORARY','CARD'");
        insert += QLatin1Char(')');

        // Both ends count: 100 to 104 gives 5 cards.
        const quint64 count = end - start + 1;
        Inserted = 0;
        QString card = r.StartCard.trimmed();
        TQuery q(db_.Database1.DatabaseName);
        for (quint64 i = 0; i < count; ++i) {
            // A start typed as 100 becomes 0000000100 before the look-ups and the insert see it.
            if (TenDigitCard) card = cardText(card.toULongLong());
            message(QStringLiteral("Inserting ") + card);
            // Both columns are checked because the new row uses the number in both. A number found
            // in either is reported and skipped, and the run continues.
            if (exists(QStringLiteral("card_number"), card)) {
                message(sql_ ? card + QStringLiteral(" exists!") : QStringLiteral("Card: ") + card + QStringLiteral(" exists!"));
            } else if (exists(QStringLiteral("staff_number"), card)) {
                message(sql_ ? card + QStringLiteral(" exists!") : QStringLiteral("Staff: ") + card + QStringLiteral(" exists!"));
            } else {
                const QVariantMap p{{QStringLiteral("c"), card},
                                    {QStringLiteral("n"), sql_ ? QStringLiteral("TMP") + card : QStringLiteral("TEMPORARY")},
                                    {QStringLiteral("a"), text(r.DoorLevel)},
                                    {QStringLiteral("f"), text(r.FloorLevel)},
                                    {QStringLiteral("u1"), text(r.Department)},
                                    {QStringLiteral("u2"), text(r.Position)},
                                    {QStringLiteral("b"), startValue},
                                    {QStringLiteral("e"), expiryValue}};
                // Only a row the database took counts; a refused one is named and the run goes on.
                if (db_.RunSQL(q, insert, p, false)) {
                    ++Inserted;
                    CardsChanged = true;
                } else {
                    MsgBox::Inform(QString(), QStringLiteral("Cannot insert ") + card + QStringLiteral("!"), MsgBox::Error);
                }
            }
            if (!IncrementCardNo(card)) break;
            // With 5 cards, the second pass reports 2 * 100 / 5 = 40, and the last one reports
            // 100. The product is formed in 64 bits, so even the full 32-bit card range does not
            // overflow it.
            if (Hooks.Gauge) Hooks.Gauge(int((i + 1) * 100 / count));
            if (Hooks.ProcessMessages) Hooks.ProcessMessages();
        }
        // Called after the loop so that the editor and the attendance flag file are updated once
        // for the run, not once per card.
        changed();
        message(QString::number(Inserted) + QStringLiteral(" Inserted"));
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<BAdd.Start>") + QString::fromStdString(e.what()));
        return false;
    }
}

// The request is taken by value because the references below rewrite its bounds in place; the
// caller's copy keeps what was typed.
bool TBatchCards::Delete(TBatchDelRequest r)
{
    try {
        QString &cs = r.StartCard, &ce = r.EndCard;
        cs = cs.trimmed();
        ce = ce.trimmed();
        bool numbersOk = true;
        // The query compares card numbers as texts, so padding matters: 42 would sort after
        // 000100, but 000042 sorts before it. Empty bounds are left alone here, since two empty
        // ones mean all cards.
        if (!(sql_ && TenDigitCard))
            for (QString *bound : {&cs, &ce}) {
                if (bound->isEmpty()) continue;
                quint64 v = 0;
                if (cardValue(*bound, v))
                    *bound = QStringLiteral("%1").arg(v, 6, 10, QLatin1Char('0'));
                else
                    numbersOk = false;
            }
        const bool fullCards = cs.isEmpty() && ce.isEmpty();
        // These bounds only carry the request through the checks below. The query leaves out the
        // card condition when fullCards is set.
        if (fullCards) {
            cs = TenDigitCard ? QStringLiteral("0000000000") : QStringLiteral("000000");
            ce = TenDigitCard ? QStringLiteral("4294967295") : QStringLiteral("999999");
        }
        // One bound without the other is refused instead of being read as an open range.
        if (!numbersOk || cs.isEmpty() != ce.isEmpty()) {
            refused(QStringLiteral("Invalid card number range !"), 694, QStringLiteral(" !"));
            return false;
        }
        quint64 a = 0, b = 0;
        // The order is checked on the numbers, not the texts. Where the padding step was skipped,
        // this is also the first test that the bounds are numbers.
        if (!cardValue(cs, a) || !cardValue(ce, b) || a > b) {
            refused(QStringLiteral("Invalid card number range!!"), 694, QStringLiteral(" !"));
            return false;
        }
        QString &ss = r.StartStaff, &se = r.EndStaff;
        if (ss.isEmpty() != se.isEmpty()) {
            refused(QStringLiteral("Invalid Staff Code range!"), 697, QStringLiteral(" !"));
            return false;
        }
        const bool allStaff = ss.isEmpty();
        if (allStaff) {
            // An empty, not a missing, lower bound: a missing value would compare with nothing.
            ss = QStringLiteral("");
            se = QStringLiteral("z");
        }
        // Staff codes are compared as texts, so 9 to 10 is refused, because 10 sorts before 9.
        if (se < ss) {
            refused(QStringLiteral("Invalid staff number range!!"), 698, QStringLiteral(" !"));
            return false;
        }
        bool go = false;
        if (IntlMode) {
            go = CMessageDlg(GetIText(496) + QStringLiteral(" : ") + ss + QStringLiteral(" - ") + se + QStringLiteral(" ?"), CmsgOkCancel) == 1;
        } else {
            QString question = QStringLiteral("Delete ALL records ?");
            if (allStaff && !fullCards)
                question = QStringLiteral("Delete records by card number range: ") + cs + QStringLiteral(" to ") + ce + QStringLiteral(" ?");
            else if (!allStaff)
                question = QStringLiteral("Delete records by staff number range: ") + ss + QStringLiteral(" to ") + se + QStringLiteral(" ?");
            go = MsgBox::Ask(QString(), question, MsgBox::AccelYesNoButtons(), MsgBox::YesByDefault, MsgBox::Warning);
        }
        // The card table has not been read or changed up to here, so declining leaves it
        // untouched.
        if (!go) return false;
        message(InIntern(134, QStringLiteral("Searching")) + QStringLiteral(" .."));
        if (Hooks.ProcessMessages) Hooks.ProcessMessages();

        // The same conditions on both kinds: the ranges compare as texts, every value bound.
        // An empty range is no condition at all, so "all" means every holder, whatever its
        // staff or card number looks like.
        QStringList where;
        QVariantMap p;
        if (!allStaff) {
            where << QStringLiteral("staff_number >= :ss and staff_number <= :se");
            p.insert(QStringLiteral("ss"), ss);
            p.insert(QStringLiteral("se"), se);
        }
        if (!fullCards) {
            where << QStringLiteral("card_number >= :cs and card_number <= :ce");
            p.insert(QStringLiteral("cs"), cs);
            p.insert(QStringLiteral("ce"), ce);
        }
        const std::pair<const char *, const QString *> filters[] = {
            {"access_level", &r.DoorLevel}, {"floor_access", &r.FloorLevel}, {"user1", &r.Department}, {"user2", &r.Position}};
        // Column names come from the fixed list above and values are bound. A staff range with
        // only a department given yields: staff_number >= :ss and staff_number <= :se and
        // user1=:user1.
        for (const auto &[column, value] : filters) {
            if (value->isEmpty()) continue;
            where << QLatin1String(column) + QStringLiteral("=:") + QLatin1String(column);
            p.insert(QLatin1String(column), *value);
        }
        // The rows are read by position below, so this column order must match the order of the
        // fields in THolderKey.
        QString sql = QStringLiteral("select staff_number, card_number, spare1 from ") + table_;
        if (!where.isEmpty()) sql += QStringLiteral(" where ") + where.join(QStringLiteral(" and "));
        Deleted = 0;
        QList<THolderKey> holders;
        TQuery q(db_.Database1.DatabaseName);
        q.SetSQL(sql);
        q.SetParams(p);
        q.Open(); // a failed look-up deletes nothing
        for (q.First(); !q.Eof(); q.Next())
            holders << THolderKey{q.Fields(0).AsString().trimmed(), q.Fields(1).AsString().trimmed(), q.Fields(2).AsString().trimmed()};
        // Each holder goes with its side rows and photo, as when one holder is deleted; all
        // of them or none.
        TCardHolderStore store(db_);
        // The table name is passed along so that the store deletes from the table the holders were
        // read from.
        if (!store.DeleteHolders(holders, false, table_)) {
            MsgBox::Inform(QString(), store.LastError, MsgBox::Error);
            message(InIntern(99, QStringLiteral("Ready")) + QStringLiteral(" .."));
            return false;
        }
        Deleted = int(holders.size());
        // On the SQL database the flag is set even when no holder matched; on the local tables at
        // least one must have been deleted.
        CardsChanged = CardsChanged || sql_ || Deleted > 0;
        changed();
        message(InIntern(99, QStringLiteral("Ready")) + QStringLiteral(" .."));
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<BDel.Start>") + ExceptionText(e));
        // Unlike Add, which only logs an exception, a failed deletion is also shown to the
        // operator.
        MsgBox::Inform(QString(), ExceptionText(e), MsgBox::Error);
        return false;
    }
}
