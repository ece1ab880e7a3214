#pragma once
// One card holder: the checks a save must pass (in their order, with their messages and the
// field that takes the focus), the validity of a holder's dates, the two mark characters
// of spare2, and the removal of a holder with its side rows.

#include "platform/MessageBox.h"

#include <QDate>
#include <QString>
#include <QStringList>

class StationDb;

// How the removal of the holder shown ended: kept (declined, handed to the server, or the
// database refused), deleted, or refused by a controller, the holder kept until the operator
// decides whether to delete it anyway.
enum class THolderDelete { Kept, Deleted, Refused };

// The whole delete of the holder an editor shows, its questions asked in place: for callers
// that hold no line job (a window asks with the line free and runs the steps as jobs).
template <class Holders>
bool DeleteHolderAskingInPlace(Holders &holders)
{
    if (!holders.AskDelete()) return false;
    switch (holders.DeleteAsked()) {
    case THolderDelete::Deleted: return true;
    case THolderDelete::Kept: return false;
    case THolderDelete::Refused: break;
    }
    if (holders.AskDeleteAnyway()) return holders.DeleteAnyway();
    holders.KeepRefused();
    return false;
}

// The field a failed check puts the focus on.
enum class THolderField { None, Staff, Card, Pin, Position, SecondCard, StartDate, ExpiryDate, Name };

// What the operator entered, as the save checks read it.
struct THolderEntry {
    bool Adding = false;        // a new holder since Add
    QString StaffNumber;        // as entered
    QString OldStaffNumber;     // the staff number the row had before the edit
    QString GridStaffNumber;    // the holder the list is positioned on
    QString CardNumber;
    QString Pin;
    QString Position;           // user2
    QString SecondCard;         // the second card field (SecondCardOn)
    QString StartText, ExpiryText; // "dd/mm/yyyy" as entered; empty (or a blank mask) for none
    bool AlwaysActiveMark = false;
    // The holder's texts (name, department, position, user fields): each must be one line.
    QStringList Texts;
};

struct THolderVerdict {
    bool Ok = false;
    int Rule = 0;               // the rule that failed (1 to 13), 0 when none
    QString Message;
    THolderField Focus = THolderField::None;
    MsgBox::Icon Icon = MsgBox::Warning;
    // On success: the card number as it is stored (padded in ten-digit mode) and the dates
    // as "yyyymmdd" (empty for none).
    QString Card, Start, Expiry;
};

// The save rules of a holder, first failing rule wins. Rule 13, before all others: every
// text is one line (IsOneLineText). sqlKind: the SQL database's editor
// (rules 1 to 12 in order); otherwise the local tables' editor (no rules 1, 2, 3 and 5, the
// always-active check before the blank check, six-digit cards only).
THolderVerdict CheckHolderSave(StationDb &db, const THolderEntry &entry, bool sqlKind);

// A date field's text: "dd/mm/yyyy" gives the day; an empty text or a blank mask gives an
// invalid date with ok true; anything else ok false.
QDate HolderDate(const QString &text, bool &ok);
// "yyyymmdd" of an entered "dd/mm/yyyy", empty for an empty field.
QString HolderYmd(const QString &text);
// The input mask of a date field in the day order given: an empty field reads "  /  /    "
// for day first, "    /  /  " for year first.
QString HolderDateMask(bool yearFirst);
// True when a character outside "0" to "9" occurs (false for an empty text).
bool IsNotAllDigits(const QString &text);

// The validity of entered dates against the stored ones: status "E" when the start date
// lies after today or the expiry date before today, else "V"; true when either date
// differs from the stored one. Dates are "yyyymmdd" texts, compared as texts.
bool ValidDateModified(const QString &storedStart, const QString &storedExpiry, const QString &start,
                       const QString &expiry, const QString &todayYmd, QString &status);
// The name a holder gets for a validity status: "E" marks it with one leading "*",
// "V" drops a leading "*".
QString NameForValidity(const QString &name, const QString &status);

// spare2 of a new holder: " 1" with card-based bits and anti-passback ticked, else " ".
QString NewHolderSpare2(bool cardBasedBits, bool antiPassback);
// spare2 of an edited holder with card-based bits: its first character, "1" or "0", then
// the old text from its third character on.
QString EditedSpare2(const QString &old, bool antiPassback);

// A holder's date column value as the kind stores it: "yyyymmdd" text on the SQL database,
// a date (null when empty) with local tables.
QVariant HolderDateValue(const QString &ymd, bool sqlKind);
// A stored date column as "yyyymmdd" (empty for none).
QString StoredYmd(const QVariant &value);

// One holder to remove: staff number, card number and its photo file name (spare1).
struct THolderKey {
    QString Staff, Card, Photo;
};

// Removes holders and what hangs off them. The table rows go in one transaction: the cards
// row, the picture row, the second card, the enrolment-list rows and the extra user
// fields (each under its option); the card activity row stays. Only once that is committed
// come the audit row, the attendance rows and the photo file; a failure changes nothing
// in the database, touches no file and writes no audit row. Failures are logged with
// "<Q_C.D1C>" and kept in LastError.
class TCardHolderStore {
public:
    explicit TCardHolderStore(StationDb &db) : db_(db) {}

    // One holder, with its audit row "DB.Card: Del". True when it was removed.
    bool DB_DelThisCard(const QString &staff, const QString &card, const QString &photoFile);
    // Several holders at once ("cards" or "IntCards"); audit: one "DB.Card: Del" row each.
    bool DeleteHolders(const QList<THolderKey> &holders, bool audit, const QString &table = QStringLiteral("cards"));
    // The removals the last call made, in order.
    QStringList Removed;
    QString LastError;

private:
    StationDb &db_;
};
