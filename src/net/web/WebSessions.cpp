/*
 * Keeps the web logins in a fixed array of slots and the login challenges in a list ordered by
 * age. A session method first turns the user name into a slot number counted from 1, where 0 means
 * no session, and then works on that slot. Idle time is measured from LastActive against a limit
 * the caller passes, and a session with waiting requests is exempt from it. Challenges are cleared
 * of stale entries whenever one is issued or taken.
 */
#include "net/web/WebSessions.h"

#include "platform/Clock.h"

#include <QHash>
#include <QRandomGenerator>

qint64 SecLapsed(const QDateTime &now, const QDateTime &then) { return then.msecsTo(now) / 1000; }

int TWebSessions::ManageThisUser(const QString &user, const QString &rights)
{
    // The name is stored in upper case and the lookup compares exactly, so the other methods find
    // a session only when given the upper-case form.
    const QString name = user.toUpper();
    if (GetWebUserIdx(name) > 0) return 2;
    for (TWebSession &s : slots_) {
        if (!s.User.isEmpty()) continue;
        ++count_;
        s.User = name;
        s.LastActive = Now();
        s.Rights = rights;
        QString secret;
        for (int i = 0; i < SecretChars; ++i) secret += QChar(ushort('0' + QRandomGenerator::system()->bounded(10)));
        s.Secret = secret;
        return 1;
    }
    return 0;
}

int TWebSessions::GetWebUserIdx(const QString &user) const
{
    if (user.isEmpty()) return 0;
    for (int i = 0; i < Capacity; ++i)
        if (slots_[size_t(i)].User == user) return i + 1;
    return 0;
}

bool TWebSessions::GetUserTimeStamp(const QString &user, QDateTime &time) const
{
    const int i = GetWebUserIdx(user);
    if (i == 0) return false;
    time = Slot(i).LastActive;
    return true;
}

void TWebSessions::RefreshWebUserDT(const QString &user)
{
    if (const int i = GetWebUserIdx(user)) slots_[size_t(i - 1)].LastActive = Now();
}

void TWebSessions::HoldIdleClock(const QString &user)
{
    // A count and not a flag, since one session may have several requests queued; each hold needs
    // its own release.
    if (const int i = GetWebUserIdx(user)) ++slots_[size_t(i - 1)].Waiting;
}

void TWebSessions::ReleaseIdleClock(const QString &user)
{
    const int i = GetWebUserIdx(user);
    if (i == 0) return;
    TWebSession &s = slots_[size_t(i - 1)];
    // The session may have ended and been opened again since the hold, which resets Waiting to 0;
    // the test keeps the count from going negative.
    if (s.Waiting > 0) --s.Waiting;
    s.LastActive = Now();
}

bool TWebSessions::DeleteFromWebUser(const QString &user)
{
    const int i = GetWebUserIdx(user);
    if (i == 0) return false;
    // Overwriting the whole slot also clears Waiting and the secret, so the next user of the slot
    // inherits nothing and old link texts stop matching.
    slots_[size_t(i - 1)] = TWebSession{};
    if (count_ > 0) --count_;
    return true;
}

TWebSessions::State TWebSessions::Check(const QString &user, int expiredSec) const
{
    const int i = GetWebUserIdx(user);
    if (i == 0) return State::None;
    if (Slot(i).Waiting > 0) return State::Alive;
    // Fractions are dropped, so with a limit of 900 an idle time of 900.9 s is still Alive and 901
    // s is Expired.
    return SecLapsed(Now(), Slot(i).LastActive) > expiredSec ? State::Expired : State::Alive;
}

QStringList TWebSessions::Sweep(int expiredSec)
{
    QStringList ended;
    const QDateTime now = Now();
    for (const TWebSession &s : slots_)
        if (!s.User.isEmpty() && s.Waiting == 0 && SecLapsed(now, s.LastActive) > expiredSec) ended << s.User;
    for (const QString &u : ended) DeleteFromWebUser(u);
    return ended;
}

void TWebSessions::CloseAll()
{
    for (TWebSession &s : slots_) s = TWebSession{};
    count_ = 0;
}

void TWebSessions::SetWebAccessString(const QString &user, const QString &rights)
{
    if (const int i = GetWebUserIdx(user)) slots_[size_t(i - 1)].Rights = rights;
}

QString TWebSessions::GetWebAccessString(const QString &user) const
{
    const int i = GetWebUserIdx(user);
    return i ? Slot(i).Rights : QString();
}

QString TWebSessions::LinkText(const QString &user) const
{
    const int i = GetWebUserIdx(user);
    return i ? Slot(i).Secret + Slot(i).User : QString();
}

QString TWebSessions::UserOfLinkText(const QString &text) const
{
    if (text.size() <= SecretChars) return QString();
    const QString user = text.mid(SecretChars);
    const int i = GetWebUserIdx(user);
    // The secret's fixed length marks the split without a separator: 14 digits followed by "ANNA"
    // give the user "ANNA".
    if (i == 0 || Slot(i).Secret.size() != SecretChars || text.left(SecretChars) != Slot(i).Secret) return QString();
    return user;
}

void TWebSessions::dropStaleChallenges()
{
    const QDateTime now = Now();
    // A challenge issued later than now means the clock was set back; it is dropped, as it would
    // otherwise outlive its term.
    challenges_.removeIf([&](const Challenge &c) { return SecLapsed(now, c.Issued) > ChallengeLifeSec || c.Issued > now; });
}

QString TWebSessions::NewChallenge(const QString &address)
{
    dropStaleChallenges();
    // The number runs from 597 to 999596, padded with zeros to six digits, as in "000597".
    const QString text = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(999000) + 597, 6, 10, QLatin1Char('0'));
    QHash<QString, int> held;
    for (const Challenge &c : challenges_) ++held[c.Address];
    // The list is oldest first, so the first match is the oldest of that address.
    const auto dropOldestOf = [this, &held](const QString &who) {
        for (qsizetype i = 0; i < challenges_.size(); ++i)
            if (challenges_.at(i).Address == who) {
                challenges_.removeAt(i);
                // Keeps the tally in step with the list, because the check on the total below
                // reads it again.
                --held[who];
                return;
            }
    };
    if (held.value(address) >= MaxChallengesPerAddress) dropOldestOf(address);
    if (challenges_.size() >= MaxChallenges) {
        QString most = address;
        for (auto it = held.cbegin(); it != held.cend(); ++it)
            if (it.value() > held.value(most)) most = it.key();
        dropOldestOf(most);
    }
    challenges_.append({text, Now(), address});
    return text;
}

bool TWebSessions::TakeChallenge(const QString &challenge)
{
    dropStaleChallenges();
    for (qsizetype i = 0; i < challenges_.size(); ++i)
        if (challenges_.at(i).Text == challenge) {
            challenges_.removeAt(i);
            return true;
        }
    return false;
}

QString CheckWebAcc(int position, const QString &rights, const QString &text)
{
    // Position 3 of "YNY" reads index 2 and gives text; a position outside the rights, or empty
    // rights, gives an empty string.
    return position >= 1 && position <= rights.size() && rights.at(position - 1) == QLatin1Char('Y') ? text : QString();
}
