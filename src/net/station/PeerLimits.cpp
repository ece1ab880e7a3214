/*
 * Keeps each connection's clocks from ticks the caller passes in, and judges from them who waited
 * too long or gives way. Accepted starts the clocks, Read and Written advance them, TimedOut only
 * compares. Eviction ranks by Progress, so trickled bytes earn no protection.
 */
#include "net/station/PeerLimits.h"

#include <QHash>

void TPeerActivity::Accepted(const QString &address, qint64 now)
{
    Address = address;
    Activity = Progress = now;
    PartialSince = -1;
}

void TPeerActivity::Read(qint64 now, bool complete, bool partial)
{
    Activity = now;
    if (complete) Progress = now;
    // A new partial request starts its own clock once a whole one came out before it.
    if (!partial) PartialSince = -1;
    else if (PartialSince < 0 || complete) PartialSince = now;
}

void TPeerActivity::Written(qint64 now, bool done)
{
    Activity = now;
    if (done) Progress = now;
}

TPeerActivity::Timeout TPeerActivity::TimedOut(qint64 now, int requestMs, int idleMs) const
{
    // Tested apart from Activity, which every trickled byte renews; a wait of exactly requestMs
    // still passes.
    if (PartialSince >= 0 && now - PartialSince > requestMs) return Timeout::SlowRequest;
    if (now - Activity > idleMs) return Timeout::Idle;
    return Timeout::None;
}

int PeerToEvict(const QList<const TPeerActivity *> &peers, const QList<bool> &spared, const QString &address)
{
    QHash<QString, int> held;
    for (const TPeerActivity *p : peers) ++held[p->Address];
    // Wins ties, as only a larger count displaces it: 3 against 3 stays, 3 against 4 changes.
    QString most = address;
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        if (it.value() > held.value(most)) most = it.key();
    const auto leastActive = [&](bool ofMost) {
        int victim = -1;
        for (int i = 0; i < peers.size(); ++i) {
            // An index past the end of spared counts as not spared.
            if (spared.value(i) || (ofMost && peers.at(i)->Address != most)) continue;
            if (victim < 0 || peers.at(i)->Progress < peers.at(victim)->Progress) victim = i;
        }
        return victim;
    };
    // When that address has nothing that may go, the least active of all.
    const int victim = leastActive(true);
    return victim >= 0 ? victim : leastActive(false);
}
