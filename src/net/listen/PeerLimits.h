#pragma once
// What a listener keeps of each peer connection so that no few peers can hold it: when the
// connection last got something done, and since when a request is half read. From these it
// decides which connection gives way when the listener is full and which ones have waited
// too long.

#include <QList>
#include <QString>

struct TPeerActivity {
    QString Address;
    qint64 Activity = 0;      // tick of the last progress either way: accept, a request answered, reply bytes taken
    qint64 Progress = 0;      // tick of the accept, the last request answered or the last whole reply taken
    qint64 PartialSince = -1; // tick of the first byte of a request still being read
    bool Served = false;      // a request of it was answered at least once

    void Accepted(const QString &address, qint64 now);
    // Bytes were read: whole requests came out of them (complete), and bytes of an unfinished
    // one are held (partial). Reading alone is no activity: a request counts once it is
    // answered, and bytes a framer dropped unread count for nothing, so a peer trickling
    // garbage is idle.
    void Read(qint64 now, bool complete, bool partial);
    // A request of it was answered.
    void Answered(qint64 now);
    // Reply bytes were taken by the peer; all of them (done) or not yet.
    void Written(qint64 now, bool done);
    // The server is not reading the connection (its requests wait, or its replies do): a
    // half-read request's time starts again, as the wait is not the peer's.
    void Held(qint64 now);

    enum class Timeout { None, SlowRequest, Idle };
    // A request half read for longer than requestMs (a half-read request has only that
    // bound), or nothing done either way for idleMs. While reply bytes wait for the peer
    // (replying), only the peer's taking them counts: the idle bound alone.
    Timeout TimedOut(qint64 now, int requestMs, int idleMs, bool replying = false) const;
};

// Which of peers gives way to a newcomer: never one marked spared (a request in service or
// waiting, or reply bytes the peer has not taken); of the others an idle or slow one that
// never had a request answered first, then the one that got least done the longest (wherever
// it comes from), and of those alike one of the address that holds the most. -1 when none
// may go.
int PeerToEvict(const QList<const TPeerActivity *> &peers, const QList<bool> &spared);
