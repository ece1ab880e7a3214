/*
 * Changes one operator's password in sysopr, in steps that pass their results on through two
 * flags. CheckOld compares the typed old password with the stored one and sets oldChecked_;
 * CheckRule tests the new one and sets RuleFlag. Save looks at these flags and does not test the
 * rule again, so CheckRule has to run on the new password before it. What Save writes is read back
 * before success is told.
 */
#include "core/PasswordChange.h"

#include "core/AdminMessages.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/PasswordRule.h"
#include "core/StationDb.h"
#include "core/TextScramblers.h"
#include "platform/Query.h"

#include <exception>

TPasswordChange::TPasswordChange(StationDb &db, const QString &userId) : db_(db), userId_(userId) {}

bool TPasswordChange::RuleInForce() { return !PWRule.isEmpty(); }

QString TPasswordChange::BoxText(const QString &typed) { return RuleInForce() ? typed : typed.toUpper(); }

bool TPasswordChange::server() const { return DBType != QLatin1String("P"); }

// Keeps a failed read (answer false) apart from a missing user (answer true, found false). In both
// cases stored keeps what the caller put in it.
bool TPasswordChange::readStored(QString &stored, bool &found)
{
    found = false;
    TQuery q(db_.Query1.DatabaseName);
    q.SetSQL(QStringLiteral("select * from sysopr where userid=:u"));
    q.SetParam(QStringLiteral("u"), userId_);
    try {
        q.Open();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ChgPword>") + ExceptionText(e));
        return false;
    }
    found = !q.Eof();
    if (found) stored = q.FieldByName(QStringLiteral("Password")).AsString();
    return true;
}

bool TPasswordChange::CheckOld(const QString &typed)
{
    QString stored;
    bool found = false;
    bool ok = readStored(stored, found) && found;
    if (ok) {
        // Without a rule BoxText has upper-cased the typed text, so on the server the decoded
        // password is upper-cased as well: a stored "Abc" then matches the typed "ABC". With a
        // rule the case must match.
        if (!server()) ok = typed == stored.toUpper();
        else if (RuleInForce()) ok = typed == DecID(stored);
        else ok = typed == DecID(stored).toUpper();
    }
    oldChecked_ = ok;
    if (!ok) MsgBox::Inform(EditionName, InIntern(655, QStringLiteral("Invalid Password.")));
    return ok;
}

bool TPasswordChange::CheckRule(const QString &newPassword)
{
    if (!RuleInForce()) return true;
    // Cleared before the test, so that a complying password lifts the block which an earlier
    // refused one left for Save.
    RuleFlag = false;
    if (PWComply(newPassword)) return true;
    RuleFlag = true;
    MsgBox::Inform(EditionName, QStringLiteral("Password must have: ") + PWRuleDesc);
    return false;
}

TPasswordChange::SaveResult TPasswordChange::Save(const QString &newPassword, const QString &retyped)
{
    // The old password is the operator's proof: no store without it, however the focus moved.
    if (!oldChecked_) return SaveResult::NotChecked;
    if (server() && RuleInForce() && RuleFlag) return SaveResult::Blocked;
    if (newPassword.isEmpty()) {
        MsgBox::Inform(EditionName, QStringLiteral("Enter a New Password."));
        return SaveResult::Empty;
    }
    if (newPassword != retyped) {
        TellOperator(QStringLiteral("New Passwords Mismatch, Enter Again."), 685, QStringLiteral(" ."));
        return SaveResult::Mismatch;
    }
    // Put into the form the table holds, because the read-back after the update compares it with
    // the stored text as it is.
    const QString wanted = server() ? EncID(newPassword) : newPassword;
    QString stored;
    bool found = false;
    // A read that fails is not taken for a missing user: the update is still tried, and the
    // read-back decides the result.
    if (readStored(stored, found) && !found) {
        MsgBox::Inform(EditionName, InIntern(847, QStringLiteral("User Not Found !")));
        return SaveResult::UserNotFound;
    }
    TQuery q(db_.Query1.DatabaseName);
    db_.RunSQL(q, QStringLiteral("update sysopr set password=:p where UserID=:u"),
               {{QStringLiteral("p"), wanted}, {QStringLiteral("u"), userId_}}, false);
    // Only a password that is really stored is reported as changed.
    if (!readStored(stored, found) || !found || stored != wanted) {
        DText(999, QStringLiteral("<ChgPword> password of ") + userId_ + QStringLiteral(" not stored"));
        MsgBox::Inform(EditionName, QStringLiteral("Password Not Changed."), MsgBox::Error);
        return SaveResult::NotStored;
    }
    TellOperator(QStringLiteral("Password Changed."), 684, QStringLiteral(" !"));
    return SaveResult::Stored;
}
