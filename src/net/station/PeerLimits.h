#pragma once
// What a listener keeps of each peer connection so that no few peers can hold it: when the
// connection last moved bytes, when it last got something done, and since when a request
// is half read. From these it decides which connection gives way when the listener is full
// and which ones have waited too long.

#include <QList>
#include <QString>
#include <functional>
#include <memory>

struct TPeerActivity {
    QString Address;
    qint64 Activity = 0;      // tick of the last byte either way
    qint64 Progress = 0;      // tick of the accept, the last whole request or the last reply sent
    qint64 PartialSince = -1; // tick of the first byte of a request still being read
    bool Served = false;      // a whole request came from it at least once

    void Accepted(const QString &address, qint64 now);
    // Bytes were read: whole requests came out (complete), and bytes of an unfinished one
    // are held (partial). Bytes that made no progress (dropped unreadable) leave the
    // activity clock as it was: a peer trickling garbage is idle.
    void Read(qint64 now, bool complete, bool partial, bool progressed = true);
    // Reply bytes were taken by the peer; all of them (done) or not yet.
    void Written(qint64 now, bool done);

    enum class Timeout { None, SlowRequest, Idle };
    // A request half read for longer than requestMs, or no byte either way for idleMs.
    Timeout TimedOut(qint64 now, int requestMs, int idleMs) const;
};

// Which of peers gives way to a newcomer: never one marked spared (a request in service or
// waiting, or reply bytes the peer has not taken); of the others one that never brought a
// whole request first, then the one that got least done the longest (an idle or slow
// connection before one just served, wherever it comes from), and of those alike one of
// the address that holds the most. -1 when none may go.
int PeerToEvict(const QList<const TPeerActivity *> &peers, const QList<bool> &spared);

// The same over a listener's table of connections (key -> shared pointer to a connection
// with its Peer); spared(key, connection) marks the ones that may not go. Null when none may.
template <typename Table, typename Spared>
typename Table::key_type ConnectionToEvict(const Table &connections, Spared spared)
{
    QList<typename Table::key_type> keys;
    QList<const TPeerActivity *> peers;
    QList<bool> kept;
    for (auto it = connections.cbegin(); it != connections.cend(); ++it) {
        keys << it.key();
        peers << &it.value()->Peer;
        kept << spared(it.key(), *it.value());
    }
    const int victim = PeerToEvict(peers, kept);
    return victim < 0 ? typename Table::key_type{} : keys.at(victim);
}
