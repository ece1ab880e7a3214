#pragma once
// An operator changes his own password: the old one is checked against the operator table,
// the new one against the password rule when one is in force, the retyped one against the
// new one, and the new one is stored (scrambled on the SQL server, as typed in local tables).
// The refusals are told to the operator in the dialog's words.

#include <QString>

class StationDb;

class TPasswordChange {
public:
    TPasswordChange(StationDb &db, const QString &userId);

    // A password rule is in force: the boxes keep the typed case (else they upper-case it).
    static bool RuleInForce();
    // What a box shows of the typed text.
    static QString BoxText(const QString &typed);

    // The old password matches the stored one; else "Invalid Password." is told. Only a
    // passed check lets Save store; OldChanged() (the old box edited) asks for it again.
    bool CheckOld(const QString &typed);
    void OldChanged() { oldChecked_ = false; }
    bool OldChecked() const { return oldChecked_; }
    // With a rule in force: the new password complies; else the rule's description is told
    // and RuleFlag is set. True without a rule.
    bool CheckRule(const QString &newPassword);
    bool RuleFlag = false;

    enum class SaveResult {
        NotChecked,   // the old password has not passed its check: nothing stored
        Empty,        // the new password is empty: told, nothing stored
        Blocked,      // the new password broke the rule (SQL server): nothing happens
        Mismatch,     // the retyped password differs: told, nothing stored
        Stored,       // stored and read back: "Password Changed." told, the dialog closes
        UserNotFound, // told, the dialog closes
        NotStored,    // the store failed or did not take: told, the dialog stays open
    };
    SaveResult Save(const QString &newPassword, const QString &retyped);

private:
    bool server() const;
    bool readStored(QString &stored, bool &found);
    StationDb &db_;
    QString userId_;
    bool oldChecked_ = false;
};
