#pragma once
// Splits what one connection of the station link receives into requests. The first byte of
// a request (after unscrambling) is its kind: kinds 0x02, 0x03 and 0x04 end with their CR and
// are collected over as many reads as they take, so a request split over two segments is one
// request and two requests in one segment are two; kind 0x01 has no terminator of its own,
// so the rest of the read is that request; a text of any other kind is taken as the rest of
// the read as well (the dispatcher refuses it).
//
// A mobile client's request comes as the prefix "_*$" and hexadecimal pairs; with the
// mobile framing on it is decoded here and marked so the reply goes back the same way.
// With the framing off such a text is taken whole and marked silent: it is processed but
// gets no reply.
//
// Nothing waits longer than MaxBytes: a longer unfinished request is dropped. A request
// dropped (too long, or a mobile request whose pairs are not hexadecimal) leaves a frame
// marked Refused in its place, so that its sender is told in its own framing.

#include <QByteArray>
#include <QList>

struct TStationFrame {
    QByteArray Scrambled; // the request as sent, still scrambled (hexadecimal framing removed)
    bool Android = false; // the reply is sent as hexadecimal pairs
    bool Silent = false;  // the mobile framing is off: no reply
    bool Refused = false; // a request dropped unread: answered with a refusal
};

class TStationFramer {
public:
    static constexpr qsizetype MaxBytes = 16 * 1024;
    enum class Result { Ok, Overflow, BadHex };

    explicit TStationFramer(bool androidOn = false) : android_(androidOn) {}
    // The bytes of one read. The complete requests wait in Take(); Overflow and BadHex say
    // that the unfinished text was dropped.
    Result Feed(const QByteArray &read);
    QList<TStationFrame> Take();
    qsizetype Pending() const { return buf_.size(); }

private:
    Result splitAndroid(QList<TStationFrame> &out);
    bool android_;
    QByteArray buf_;
    QByteArray decoded_;    // the mobile request at the head of buf_, as far as its pairs were decoded
    qsizetype scanned_ = 0; // bytes of buf_ already searched for the CR
    QList<TStationFrame> ready_;
};
