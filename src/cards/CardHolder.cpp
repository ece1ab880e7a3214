/*
 * Decides whether an entered card holder may be saved, converts its dates and marks to the form
 * the tables hold, and removes holders with their dependent rows. CheckHolderSave only reads the
 * database: it returns at the first rule that fails, and on success its verdict carries the
 * normalised card number and dates. Dates travel between these functions as "yyyymmdd" texts, so
 * comparing the texts compares the days. Removal has two phases: table rows go in one transaction,
 * and only after its commit come the steps that no rollback could undo.
 */
#include "cards/CardHolder.h"

#include "cards/Photos.h"
#include "core/AttendanceUpkeep.h"
#include "core/AuditTrail.h"
#include "core/Conversions.h"
#include "core/DbTransaction.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/SettingNames.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"

#include <QFile>
#include <exception>

namespace {

// Ok, Card, Start and Expiry keep their defaults here, so a refused entry hands back nothing to
// store. The rule number must not be 0, because CheckHolderSave recognises a refusal from its
// inner checks by that number.
THolderVerdict refuse(int rule, const QString &message, THolderField focus, MsgBox::Icon icon = MsgBox::Warning)
{
    THolderVerdict v;
    v.Rule = rule;
    v.Message = message;
    v.Focus = focus;
    v.Icon = icon;
    return v;
}

// On false, *value is left as it was. Values go in as bound parameters, so an apostrophe in a
// staff number cannot break the statement.
bool found(StationDb &db, const QString &sql, const QVariantMap &params, QString *value = nullptr)
{
    TQuery q(db.Database1.DatabaseName);
    if (!db.RunSQL(q, sql, params, true)) return false;
    if (value) *value = q.Fields(0).AsString().trimmed();
    return true;
}

// An empty text also counts as blank, since the loop then finds nothing to object to. HolderDate
// relies on this to take an untouched input mask as "no date".
bool blankMask(const QString &text)
{
    for (QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('/')) return false;
    return true;
}

} // namespace

QString HolderDateMask(bool yearFirst)
{
    // The character after the semicolon is what Qt shows in unfilled positions. It has to stay a
    // space, because blankMask accepts only spaces and slashes as an empty field.
    return yearFirst ? QStringLiteral("9999/99/99; ") : QStringLiteral("99/99/9999; ");
}

// An empty text passes as digits, so callers pair this with a length or emptiness test. The
// comparison is with "0" to "9" themselves, so digits of other scripts are rejected.
bool IsNotAllDigits(const QString &text)
{
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return true;
    return false;
}

QDate HolderDate(const QString &text, bool &ok)
{
    ok = true;
    if (blankMask(text)) return {};
    // A day that does not exist, such as 31/02/2024, parses to an invalid date and so clears ok,
    // unlike a blank field, which has already returned with ok true.
    const QDate d = QDate::fromString(text.trimmed(), QStringLiteral("dd/MM/yyyy"));
    ok = d.isValid();
    return d;
}

QString HolderYmd(const QString &text)
{
    bool ok = false;
    const QDate d = HolderDate(text, ok);
    // "05/03/2024" gives "20240305". A bad date gives the same empty text as a blank one, so code
    // that must tell them apart calls HolderDate and looks at ok.
    return ok && d.isValid() ? d.toString(QStringLiteral("yyyyMMdd")) : QString();
}

THolderVerdict CheckHolderSave(StationDb &db, const THolderEntry &e, bool sqlKind)
{
    // The focus goes to the name field whichever of the texts failed.
    for (const QString &text : e.Texts)
        if (!IsOneLineText(text)) return refuse(13, NotOneLineMessage(text), THolderField::Name);
    // Blanks around a staff number are never part of it: "S1 " is the holder "S1".
    const QString staff = e.StaffNumber.trimmed();
    QString card = e.CardNumber.trimmed();
    // The row a check compares against: the holder as it was when its edit began.
    const QString self = e.Adding ? staff : e.OldStaffNumber;
    const QString staffInUse = sqlKind ? QStringLiteral("Staff number ") + staff + QStringLiteral(" already in use.")
                                       : InIntern(71, QStringLiteral("Staff number")) + QLatin1Char(' ') + staff +
                                             QLatin1Char(' ') + InIntern(845, QStringLiteral("already in use")) +
                                             QLatin1Char('.');

    if (sqlKind) {
        if (MagicCardOn && card == QLatin1String("999999"))
            return refuse(1, QStringLiteral("Card 999999 is reserved."), THolderField::Card);
        if (VisitorListOn && e.Position == QLatin1String("_Trainee_"))
            return refuse(2, QStringLiteral("Access Denied !"), THolderField::Position);
        if (SecondCardOn && !SCAllowDupOn) {
            // A clash is sought in both directions: the second card against other holders' first
            // and second cards and this holder's own first card, then the first card against other
            // holders' second cards. An empty second card skips only the first half. inUse keeps
            // the number that clashed, for the message.
            const QString second = e.SecondCard.trimmed();
            QString inUse;
            if (!second.isEmpty()) {
                const QVariantMap p{{QStringLiteral("c"), second}, {QStringLiteral("s"), self}};
                if (found(db, QStringLiteral("select staff_number from cards where card_number=:c and staff_number<>:s"), p) ||
                    found(db, QStringLiteral("select staff_number from CardExt where cp_card=:c and staff_number<>:s"), p) ||
                    second == card)
                    inUse = second;
            }
            if (inUse.isEmpty() &&
                found(db, QStringLiteral("select staff_number from CardExt where cp_card=:c and staff_number<>:s"),
                      {{QStringLiteral("c"), card}, {QStringLiteral("s"), self}}))
                inUse = card;
            if (!inUse.isEmpty())
                return refuse(3, QStringLiteral("Card number ") + inUse + QStringLiteral(" already in use."), THolderField::SecondCard);
        }
    }
    // The column is right-trimmed so that a value stored with padding still matches the trimmed
    // staff number.
    const auto staffExists = [&](const QString &s) {
        return found(db, QStringLiteral("select staff_number from cards where rtrim(staff_number)=:s"), {{QStringLiteral("s"), s}});
    };
    if (e.Adding && staffExists(staff)) return refuse(4, staffInUse, THolderField::Staff);
    // An unchanged staff number must skip this lookup, as it would find the holder's own row.
    if (sqlKind && AmendStaffNumberOn && !e.Adding && staff != e.OldStaffNumber && staffExists(staff))
        return refuse(5, staffInUse, THolderField::Staff);

    const auto blankCheck = [&]() -> THolderVerdict {
        // The outer blanks are already gone, so only an inner one is refused: "S 1" fails, " S1 "
        // passes.
        if (IniCfg.Cards.NoSpaceForStaffNo && staff.trimmed().contains(QLatin1Char(' ')))
            return refuse(6,
                          sqlKind ? QStringLiteral("Embedded space is not allowed for staff number: ") + staff
                                  : InIntern(846, QStringLiteral("Embedded space is not allowed for staff number")) +
                                        QStringLiteral(" : ") + staff,
                          THolderField::Staff);
        return {};
    };
    const auto activeCheck = [&]() -> THolderVerdict {
        if (CardInactiveDays >= 1 && !e.AlwaysActiveMark) {
            TQuery q(db.Database1.DatabaseName);
            db.RunSQL(q, QStringLiteral("select staff_number from CDActive where status='E'"), true);
            // With three or more always-active cards, one can lose its mark and two remain. With
            // two or fewer, the holder the list stands on is refused if it is among them, since
            // saving without the mark would leave at most one.
            if (q.RecordCount() < 3) {
                int row = 0;
                for (q.First(); !q.Eof() && row < 2; q.Next(), ++row)
                    if (q.FieldByName(QStringLiteral("staff_number")).AsString().trimmed() == e.GridStaffNumber.trimmed())
                        return refuse(7, QStringLiteral("You must have at least 2 cards that Always Active !"),
                                      THolderField::None, MsgBox::Information);
            }
        }
        return {};
    };
    for (int i = 0; i < 2; ++i) {
        // The SQL editor checks the blank first, the local editor the always-active mark.
        const THolderVerdict v = (i == 0) == sqlKind ? blankCheck() : activeCheck();
        // Rule is tested, not Ok, because a check that passes returns a default verdict whose Ok
        // is still false.
        if (v.Rule) return v;
    }

    if (staff.isEmpty() || staff.size() > 12)
        return refuse(8, InIntern(615, QStringLiteral("Staff Number : 1..12 characters expected.")), THolderField::Staff);

    if (sqlKind && TenDigitCard) {
        const QString expected = InIntern(613, QStringLiteral("Card # : 10 digits expected."));
        if (card.isEmpty() || IsNotAllDigits(card) || card.size() > 10) return refuse(9, expected, THolderField::Card);
        // Ten digits reach 9999999999, beyond the largest unsigned 32-bit number, so the length
        // test alone is not enough. That test does keep the conversion itself from overflowing.
        if (card.toULongLong() > 4294967295ULL)
            return refuse(9, QStringLiteral("Largest card number supported: 4294967295"), THolderField::Card);
        // Padding comes before the owner lookup of rule 11, so that the stored form is compared:
        // 12345 is looked up and returned as 0000012345.
        card = card.rightJustified(10, QLatin1Char('0'));
    } else if (card.size() != 6 || IsNotAllDigits(card)) {
        // Nothing is padded in six-digit mode: 12345 is refused rather than turned into 012345.
        return refuse(9, InIntern(613, QStringLiteral("Card # : 6 digits expected.")), THolderField::Card);
    }
    // The PIN is not trimmed, so a blank in it counts as a wrong character.
    if (e.Pin.size() != 4 || IsNotAllDigits(e.Pin))
        return refuse(10, InIntern(614, QStringLiteral("PIN # : 4 digits expected.")), THolderField::Pin);

    // The holder's own row is excluded, so saving again with an unchanged card passes. The owner's
    // name is fetched for the message.
    QString owner;
    if (found(db, QStringLiteral("select name from cards where card_number=:c and staff_number<>:s"),
              {{QStringLiteral("c"), card}, {QStringLiteral("s"), self}}, &owner))
        return refuse(11,
                      IntlMode ? card + QLatin1Char(' ') + GetIText(628) + QLatin1Char(' ') + owner
                               : QStringLiteral("Card Number ") + card + QStringLiteral(" already assigned to ") + owner,
                      THolderField::Card);

    bool ok = false;
    const QDate start = HolderDate(e.StartText, ok);
    if (!ok)
        return refuse(12, QLatin1Char('\'') + e.StartText + QStringLiteral("' is not a valid date"), THolderField::StartDate,
                      MsgBox::Error);
    // The start date may be left empty but the expiry date may not. Equal dates are refused too:
    // an expiry of 05/03/2024 needs a start no later than 04/03/2024.
    const QDate expiry = HolderDate(e.ExpiryText, ok);
    if (!ok)
        return refuse(12, QLatin1Char('\'') + e.ExpiryText + QStringLiteral("' is not a valid date"), THolderField::ExpiryDate,
                      MsgBox::Error);
    // An empty date is day zero, so an empty expiry date is never later than the start.
    if (!expiry.isValid() || (start.isValid() && expiry <= start))
        return refuse(12, InIntern(629, QStringLiteral("Enpiry Date Must be Later Than Starting Date")),
                      THolderField::ExpiryDate, MsgBox::Error);

    THolderVerdict v;
    v.Ok = true;
    v.Card = card;
    v.Start = start.isValid() ? start.toString(QStringLiteral("yyyyMMdd")) : QString();
    v.Expiry = expiry.toString(QStringLiteral("yyyyMMdd"));
    return v;
}

bool ValidDateModified(const QString &storedStart, const QString &storedExpiry, const QString &start,
                       const QString &expiry, const QString &todayYmd, QString &status)
{
    try {
        // Both end days count as valid: with today 20240310, an expiry of 20240310 gives "V" and a
        // start of 20240311 gives "E". An empty start sets no limit, while an empty expiry sorts
        // before any day and gives "E".
        status = (!start.isEmpty() && start > todayYmd) || expiry < todayYmd ? QStringLiteral("E") : QStringLiteral("V");
        // The status is set whether or not a date changed, so a caller can use it even when the
        // result is false.
        return start != storedStart.trimmed() || expiry != storedExpiry.trimmed();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QCrd.VDate>") + ExceptionText(e));
        return false;
    }
}

QString NameForValidity(const QString &name, const QString &status)
{
    // Repeating the call with the same status "E" adds no second star: "Lee" becomes "*Lee" and
    // stays so. Any other status takes off one star.
    if (status == QLatin1String("E")) return name.startsWith(QLatin1Char('*')) ? name : QLatin1Char('*') + name;
    return name.startsWith(QLatin1Char('*')) ? name.mid(1) : name;
}

QString NewHolderSpare2(bool cardBasedBits, bool antiPassback)
{
    return cardBasedBits && antiPassback ? QStringLiteral(" 1") : QStringLiteral(" ");
}

QString EditedSpare2(const QString &old, bool antiPassback)
{
    // Only the second character carries the anti-passback mark; the rest is preserved. "X0AB" with
    // the mark on becomes "X1AB", and an empty old value with it off becomes " 0".
    const QChar first = old.isEmpty() ? QLatin1Char(' ') : old.at(0);
    return first + (antiPassback ? QStringLiteral("1") : QStringLiteral("0")) + old.mid(2);
}

QVariant HolderDateValue(const QString &ymd, bool sqlKind)
{
    if (sqlKind) return ymd;
    const QDate d = QDate::fromString(ymd, QStringLiteral("yyyyMMdd"));
    // The empty case is a null that still has the date type, so the column receives no date rather
    // than an invalid one.
    return d.isValid() ? QVariant(d) : QVariant(QMetaType(QMetaType::QDate));
}

QString StoredYmd(const QVariant &value)
{
    if (!value.isValid() || value.isNull()) return {};
    if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime)
        return value.toDate().toString(QStringLiteral("yyyyMMdd"));
    QString t = value.toString().trimmed();
    // A database may return a date as text with dashes: "2024-03-05 00:00:00" becomes "20240305".
    // Other texts come back only trimmed.
    if (t.size() >= 10 && t.at(4) == QLatin1Char('-')) t = t.left(10).remove(QLatin1Char('-'));
    return t;
}

bool TCardHolderStore::DB_DelThisCard(const QString &staff, const QString &card, const QString &photoFile)
{
    return DeleteHolders({THolderKey{staff.trimmed(), card.trimmed(), photoFile}}, true);
}

// Staff and card are matched exactly as given; DB_DelThisCard trims them first, and other callers
// pass keys that fit the stored values.
bool TCardHolderStore::DeleteHolders(const QList<THolderKey> &holders, bool audit, const QString &table)
{
    Removed.clear();
    LastError.clear();
    if (holders.isEmpty()) return true;
    const auto run = [this](const QString &sql, const QVariantMap &params) {
        TQuery q(db_.Database1.DatabaseName);
        q.SetSQL(sql);
        q.SetParams(params);
        q.ExecSQL(); // throws: the transaction is rolled back and nothing stays changed
    };
    try {
        // Only the two known card tables can be named.
        const QString cards = table.compare(QLatin1String("IntCards"), Qt::CaseInsensitive) == 0 ? QStringLiteral("IntCards")
                                                                                               : QStringLiteral("cards");
        // One transaction covers the whole list, so a failure on the third holder also brings back
        // the first two.
        TDbTransaction tx(db_);
        for (const THolderKey &h : holders) {
            const QVariantMap byStaff{{QStringLiteral("s"), h.Staff}};
            run(QStringLiteral("delete from ") + cards + QStringLiteral(" where staff_number=:s"), byStaff);
            // An entry records that the delete ran, not that it matched a row.
            Removed << QStringLiteral("cards");
            if (MapsInDB()) {
                run(QStringLiteral("delete from imgcard where staff_number=:s"), byStaff);
                Removed << QStringLiteral("ImgCard");
            }
            if (SecondCardOn) {
                run(QStringLiteral("delete from cardext where staff_number=:s"), byStaff);
                Removed << QStringLiteral("CardExt");
            }
            if (IniCfg.QJ804.Enable) {
                // These rows are found by card number; the other tables go by staff number.
                run(QStringLiteral("delete from QJList where E_Card=:c"), {{QStringLiteral("c"), h.Card}});
                Removed << QStringLiteral("QJList");
            }
            if (CardUserFieldsOn == 4) {
                run(QStringLiteral("delete from cardsext where staff_number=:s"), byStaff);
                Removed << QStringLiteral("CardsExt");
            }
        }
        tx.Commit();
    } catch (const std::exception &e) {
        LastError = ExceptionText(e);
        DText(999, QStringLiteral("<Q_C.D1C>") + LastError);
        // The rollback undid the deletes noted so far, so the list must not report them.
        Removed.clear();
        return false;
    }
    // The holders are gone from the database: now what lies outside it.
    for (const THolderKey &h : holders) {
        // Each holder has its own try, so a failure for one does not keep the next from being
        // handled. It is logged and the result stays true, because the rows are already gone.
        try {
            if (audit) {
                WriteToAuditTrail(db_, QStringLiteral("DB.Card: Del"), QStringLiteral("Staff=") + h.Staff + QStringLiteral(" Card=") + h.Card);
                Removed << QStringLiteral("audit");
            }
            if (IniCfg.Options.Sulcrin_Link || IniCfg.Options.Zolun_Link) {
                // The attendance program's database is reached through the attendance link.
                if (IAttendanceUpkeep *upkeep = Service<IAttendanceUpkeep>()) upkeep->DeleteHolder(h.Staff);
                Removed << QStringLiteral("attendance");
            }
            if (!h.Photo.trimmed().isEmpty() && RemoveHolderPhoto(h.Photo)) Removed << QStringLiteral("photo");
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<Q_C.D1C>") + ExceptionText(e));
        }
    }
    return true;
}
