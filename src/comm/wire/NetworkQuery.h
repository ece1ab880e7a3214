#pragma once
// The records query of a network controller ("QA" to the device's unit), in steps:
// Send puts the query on the line, and each later step of the poll engine reads what has
// arrived and returns at once, so the station keeps serving while the controller answers.
// The records of a reply go to the driver's poll file and the day raw file.
//
// The controller forgets its records as it sends them and takes no acknowledgement: every
// reply that comes is kept, the moment its CR arrives. A second reply inside one wait (a
// late answer to an earlier query, the controller answering twice) is kept beside the
// first, and a reply still in the line's bytes when the next query goes out is taken
// before the query leaves; only bytes that are no reply are passed over.

#include "comm/wire/AddressedDevice.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <functional>

class TWireProtocol;

class TNetworkQuery {
public:
    // The step's answer while the reply is still awaited.
    static constexpr int Waiting = -2;

    explicit TNetworkQuery(TWireProtocol &drv) : drv_(drv) {}

    // Called at the CR of each reply with records, with that reply's records in the
    // driver's PollRecords, to hand them on at once. Unset, PollRecords gathers the records
    // of every reply of the wait.
    std::function<void()> OnReply;

    // Takes what a reply that came after the last wait left in the line's bytes, then sends
    // the query to the device; the reply is awaited from here.
    void Send(const TAddressedDevice &to);
    // Reads the bytes that have arrived: Waiting, else the number of records received in
    // this wait (0 when the replies had none) or -1 when no reply came (silence for twenty
    // reload periods, or the driver's abort flag).
    int Step();
    // A reply has begun and its CR has not come yet.
    bool InReply() const { return inReply_; }

    // A reply's text (after its 0xD0, up to its CR) answers a records query; the unit it
    // names; its records, each also written to the day raw file.
    static bool IsRecordsReply(const QByteArray &reply);
    static int UnitOf(const QByteArray &reply);
    static QList<QByteArray> RecordsOf(TWireProtocol &drv, const QByteArray &reply);

private:
    int step();
    // One byte of the line; true when it ended a reply.
    bool take(quint8 b);
    void replyEnded();

    TWireProtocol &drv_;
    QByteArray reply_;
    bool inReply_ = false;
    // The first reply of this wait writes the poll file afresh, later ones add to it.
    bool firstReply_ = true;
    int result_ = -1;
    qsizetype dropped_ = 0;
    QElapsedTimer clock_;
};
