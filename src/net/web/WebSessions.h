#pragma once
// The web server's logged-in users: 25 session slots, each with its user, last activity,
// web rights and a random secret that its link token carries, and the login challenges of
// the login pages served.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

struct TWebSession {
    QString User;       // upper case; empty = free slot
    QDateTime LastActive;
    QString Rights;     // 19 characters "Y"/"N", or empty
    QString Secret;     // 14 random digits: the first part of the session's link text
    int Waiting = 0;    // its requests accepted into the line's queue and not yet run
};

// Whole seconds from then to now, fractions dropped.
qint64 SecLapsed(const QDateTime &now, const QDateTime &then);

class TWebSessions {
public:
    static constexpr int Capacity = 25;
    static constexpr int SecretChars = 14;
    static constexpr int MaxChallenges = 100;
    static constexpr int MaxChallengesPerAddress = 60;
    static constexpr int ChallengeLifeSec = 300;

    int Count() const { return count_; }
    // 1 opened, 2 the user already has a session, 0 no free slot.
    int ManageThisUser(const QString &user, const QString &rights);
    // Slot 1 to 25 of the user's session, 0 when none (an empty name matches nothing).
    int GetWebUserIdx(const QString &user) const;
    bool GetUserTimeStamp(const QString &user, QDateTime &time) const;
    void RefreshWebUserDT(const QString &user);
    // A request of the user's session waits in the line's queue: the session is not idle
    // meanwhile (it neither expires nor is swept). Released when the request's turn comes
    // (or the line goes down under it), which counts as the session's last activity.
    void HoldIdleClock(const QString &user);
    void ReleaseIdleClock(const QString &user);
    // True when a session was ended.
    bool DeleteFromWebUser(const QString &user);
    enum class State { Alive, Expired, None };
    // Alive while the idle time is at most expiredSec whole seconds, or a request of the
    // session waits in the line's queue.
    State Check(const QString &user, int expiredSec) const;
    // Ends every session idle longer than expiredSec (none with a request waiting in the
    // line's queue); the users ended.
    QStringList Sweep(int expiredSec);
    void CloseAll();
    QString GetWebAccessString(const QString &user) const;
    // The session's rights as its operator's level gives them now.
    void SetWebAccessString(const QString &user, const QString &rights);
    const TWebSession &Slot(int index) const { return slots_[size_t(index - 1)]; }

    // The session's link text: its secret followed by the user; empty without a session.
    QString LinkText(const QString &user) const;
    // The user a link text names when its secret is that session's; empty otherwise.
    QString UserOfLinkText(const QString &text) const;

    // A new six-digit challenge for a login page served to address, kept until used or
    // ChallengeLifeSec old. An address holds at most MaxChallengesPerAddress (its own oldest
    // makes room); when all MaxChallenges are held, the oldest of the address holding the
    // most gives way, so one client asking for pages cannot void another's login page.
    QString NewChallenge(const QString &address = QString());
    // True when the challenge was handed out and is still fresh; it cannot be used again.
    bool TakeChallenge(const QString &challenge);
    int ChallengeCount() const { return int(challenges_.size()); }

private:
    struct Challenge {
        QString Text;
        QDateTime Issued;
        QString Address;
    };
    void dropStaleChallenges();
    std::array<TWebSession, Capacity> slots_;
    int count_ = 0;
    QList<Challenge> challenges_;
};

// A rights text with position (from 1) "Y" gives text, otherwise empty.
QString CheckWebAcc(int position, const QString &rights, const QString &text);
