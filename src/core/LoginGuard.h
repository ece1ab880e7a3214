#pragma once
// Password guessing is held station-wide, on every face that takes an operator's login (the
// browser's login form and applet, the phone's login, the companion programs' interfacer).
// An operator named in FreeFailures wrong logins is held whatever address tries him next,
// and an address that made FreeFailures wrong logins is held whatever operator it names.
// A login tried while either is held is refused unchecked, answered as a wrong one, so the
// right password is no better than a wrong one then. Each wrong login once a hold has ended
// doubles the next hold, from FirstHoldMs up to MaxHoldMs; a key's failures are forgotten
// ForgetMs after its last one, and an operator's when he logs in.
// Each hold is logged once as it starts and once as it ends, naming operator and address.

#include <QHash>
#include <QString>

class TLoginGuard {
public:
    static constexpr int FreeFailures = 5;
    static constexpr qint64 FirstHoldMs = 1000;
    static constexpr qint64 MaxHoldMs = 5 * 60 * 1000;
    static constexpr qint64 ForgetMs = 15 * 60 * 1000;
    // Operators and addresses kept each; past it the ones longest without a failure go.
    static constexpr int MaxKeys = 4096;

    // Whether a login naming user (any case) from address must be refused unchecked now.
    bool Held(const QString &user, const QString &address);
    // The outcome of a login that was checked; face names the way in for the log ("web",
    // "phone", ...).
    void Failed(const QString &face, const QString &user, const QString &address);
    void Passed(const QString &user);
    // Logs the end of holds that are over (also done by every call above).
    void Sweep();
    // Every failure and hold forgotten.
    void Forget();

private:
    struct Key {
        int Count = 0;
        qint64 Last = 0, HeldUntil = 0;
        int Refused = 0;      // logins refused during the hold
        QString Other, Face;  // the address (or operator) and face of the last failure
    };
    void fail(QHash<QString, Key> &table, const QString &key, bool isUser, const QString &other, const QString &face, qint64 now);
    static QString describe(bool isUser, const QString &key);
    static QString userKey(const QString &user);

    QHash<QString, Key> users_, addresses_;
    int holds_ = 0;       // holds started and not yet logged as ended
    qint64 nextEnd_ = 0;  // the earliest end of those
};

// The station's one guard, shared by all its faces.
TLoginGuard &StationLoginGuard();
