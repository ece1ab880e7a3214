#include "net/listen/PeerLimits.h"

#include <QHash>
#include <tuple>

void TPeerActivity::Accepted(const QString &address, qint64 now)
{
    Address = address;
    Activity = Progress = now;
    PartialSince = -1;
    Served = false;
}

void TPeerActivity::Read(qint64 now, bool complete, bool partial)
{
    // A new partial request starts its own clock once a whole one came out before it.
    if (!partial) PartialSince = -1;
    else if (PartialSince < 0 || complete) PartialSince = now;
}

void TPeerActivity::Answered(qint64 now)
{
    Activity = Progress = now;
    Served = true;
}

void TPeerActivity::Written(qint64 now, bool done)
{
    Activity = now;
    if (done) Progress = now;
}

void TPeerActivity::Held(qint64 now)
{
    if (PartialSince >= 0) PartialSince = now;
}

TPeerActivity::Timeout TPeerActivity::TimedOut(qint64 now, int requestMs, int idleMs, bool replying) const
{
    if (PartialSince >= 0 && !replying) return now - PartialSince > requestMs ? Timeout::SlowRequest : Timeout::None;
    if (now - Activity > idleMs) return Timeout::Idle;
    return Timeout::None;
}

int PeerToEvict(const QList<const TPeerActivity *> &peers, const QList<bool> &spared)
{
    // A browser's several connections, each served a moment ago, are worth more than one
    // idle connection each of many addresses: what a connection got done decides, not how
    // many its address holds.
    QHash<QString, int> held;
    for (const TPeerActivity *p : peers) ++held[p->Address];
    const auto rank = [&held](const TPeerActivity *a) { return std::tuple(a->Served, a->Progress, -held.value(a->Address)); };
    int victim = -1;
    for (int i = 0; i < peers.size(); ++i) {
        if (spared.value(i)) continue;
        if (victim < 0 || rank(peers.at(i)) < rank(peers.at(victim))) victim = i;
    }
    return victim;
}
