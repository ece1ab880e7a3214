/*
 * Counts wrong logins in two tables, one keyed by operator and one by address, and turns repeated
 * failures into timed holds. A caller asks Held before checking a password and reports the outcome
 * through Failed or Passed. Held and Failed run Sweep first, so holds that are over are closed and
 * logged before new ones are judged. The members holds_ and nextEnd_ summarise both tables and
 * must change with each entry's HeldUntil, since Sweep relies on them to skip its scan.
 */
#include "core/LoginGuard.h"

#include "core/Logger.h"
#include "platform/Clock.h"

#include <QList>
#include <QtGlobal>
#include <algorithm>
#include <utility>

TLoginGuard &StationLoginGuard()
{
    static TLoginGuard guard;
    return guard;
}

// Spellings that differ in case or outer blanks share one entry, so they add up to one count.
QString TLoginGuard::userKey(const QString &user) { return user.trimmed().toUpper(); }

QString TLoginGuard::describe(bool isUser, const QString &key)
{
    return isUser ? QStringLiteral("operator ") + ShownExcerpt(key, 20) : QStringLiteral("address ") + ShownExcerpt(key, 48);
}

void TLoginGuard::Sweep()
{
    const qint64 now = TickCount();
    if (holds_ == 0 || now < nextEnd_) return;
    // Rebuilt during the scan as the earliest end among the holds still running; 0 stands for
    // none.
    nextEnd_ = 0;
    for (bool isUser : {true, false}) {
        QHash<QString, Key> &table = isUser ? users_ : addresses_;
        for (auto it = table.begin(); it != table.end(); ++it) {
            Key &k = it.value();
            if (k.HeldUntil == 0) continue;
            if (k.HeldUntil > now) {
                nextEnd_ = nextEnd_ == 0 ? k.HeldUntil : qMin(nextEnd_, k.HeldUntil);
                continue;
            }
            k.HeldUntil = 0;
            --holds_;
            DText(10, QStringLiteral("Login: hold of ") + describe(isUser, it.key()) + QStringLiteral(" ended (") +
                          QString::number(k.Refused) + QStringLiteral(" logins refused meanwhile; the last wrong one ") +
                          (isUser ? QStringLiteral("from ") + ShownExcerpt(k.Other, 48) : QStringLiteral("for ") + ShownExcerpt(k.Other, 20)) +
                          QStringLiteral(" on ") + k.Face + QLatin1Char(')'));
            k.Refused = 0;
        }
    }
}

bool TLoginGuard::Held(const QString &user, const QString &address)
{
    Sweep();
    const qint64 now = TickCount();
    bool held = false;
    // Both tables are looked at even when the first already holds, so the refusal is counted on
    // each held key.
    for (auto [table, key] : {std::pair{&users_, userKey(user)}, std::pair{&addresses_, address.trimmed()}}) {
        const auto it = table->find(key);
        if (key.isEmpty() || it == table->end() || it->HeldUntil <= now) continue;
        ++it->Refused;
        held = true;
    }
    return held;
}

void TLoginGuard::fail(QHash<QString, Key> &table, const QString &key, bool isUser, const QString &other, const QString &face, qint64 now)
{
    // A login without a user name or address is not counted under that part; otherwise all such
    // logins would share one hold.
    if (key.isEmpty()) return;
    if (table.size() >= MaxKeys && !table.contains(key)) {
        // Room for newcomers: the failures already forgotten, else the eighth longest without
        // a failure of those not held (a hold in force is kept while anything else can go).
        table.removeIf([now](const auto &it) { return it.value().HeldUntil == 0 && now - it.value().Last > ForgetMs; });
        if (table.size() >= MaxKeys) {
            QList<std::pair<qint64, QString>> loose;
            for (auto it = table.cbegin(); it != table.cend(); ++it)
                if (it->HeldUntil == 0) loose.append({it->Last, it.key()});
            const qsizetype drop = qMin<qsizetype>(loose.size(), MaxKeys / 8);
            // Only the oldest 512 need to be separated from the rest, not sorted; the key settles
            // equal times.
            std::nth_element(loose.begin(), loose.begin() + drop, loose.end());
            for (qsizetype i = 0; i < drop; ++i) table.remove(loose.at(i).second);
            // Nothing loose means that the whole table is held, so the entry erased here carries a
            // hold and holds_ must drop with it.
            if (drop == 0) {
                --holds_;
                table.erase(table.begin());
            }
        }
    }
    Key &k = table[key];
    if (now - k.Last > ForgetMs) k.Count = 0;
    ++k.Count;
    k.Last = now;
    k.Other = other;
    k.Face = face;
    if (k.Count < FreeFailures) return;
    // The fifth failure gives 1 s, the sixth 2 s, the ninth 16 s, and the fourteenth would give
    // 512 s but is cut to 300 s. Limiting the shift to 20 keeps the product within 64 bits however
    // high the count climbs.
    const int shift = qMin(k.Count - FreeFailures, 20);
    const qint64 hold = qMin<qint64>(FirstHoldMs << shift, MaxHoldMs);
    // A key that is already held only gets a new end; counting it again would leave holds_ above
    // zero for good.
    if (k.HeldUntil == 0) ++holds_;
    k.HeldUntil = now + hold;
    nextEnd_ = holds_ == 1 || nextEnd_ == 0 ? k.HeldUntil : qMin(nextEnd_, k.HeldUntil);
    k.Refused = 0;
    DText(10, QStringLiteral("Login: ") + describe(isUser, key) + QStringLiteral(" held ") + QString::number((hold + 999) / 1000) + QStringLiteral(" s") + QStringLiteral(" after ") +
                  QString::number(k.Count) + QStringLiteral(" wrong logins, the last ") +
                  (isUser ? QStringLiteral("from ") + ShownExcerpt(other, 48) : QStringLiteral("for ") + ShownExcerpt(other, 20)) +
                  QStringLiteral(" on ") + face);
}

void TLoginGuard::Failed(const QString &face, const QString &user, const QString &address)
{
    Sweep();
    const qint64 now = TickCount();
    const QString u = userKey(user), a = address.trimmed();
    fail(users_, u, true, a, face, now);
    fail(addresses_, a, false, u, face, now);
}

void TLoginGuard::Passed(const QString &user)
{
    // The address keeps its failures: only the operator's own entry is dropped, along with its
    // hold if it has one.
    const auto it = users_.find(userKey(user));
    if (it == users_.end()) return;
    if (it->HeldUntil != 0) --holds_;
    users_.erase(it);
}

void TLoginGuard::Forget()
{
    users_.clear();
    addresses_.clear();
    holds_ = 0;
    nextEnd_ = 0;
}
