#pragma once
// The records query of a network controller ("QA" to the driver's current unit), in steps:
// Send puts the query on the line, and each later step of the poll engine reads what has
// arrived and returns at once, so the station keeps serving while the controller answers.
// The records of a reply go to the driver's poll file and the day raw file.

#include <QByteArray>
#include <QElapsedTimer>

class TWireProtocol;

class TNetworkQuery {
public:
    // The step's answer while the reply is still awaited.
    static constexpr int Waiting = -2;

    explicit TNetworkQuery(TWireProtocol &drv) : drv_(drv) {}

    // Sends the query to the driver's current unit; the reply is awaited from here.
    void Send();
    // Reads the bytes that have arrived: Waiting, else the number of records received (0
    // when the reply had none) or -1 when no reply came (silence for twenty reload
    // periods, or the driver's abort flag).
    int Step();

private:
    TWireProtocol &drv_;
    QByteArray reply_;
    bool inReply_ = false;
    int result_ = -1;
    qsizetype dropped_ = 0;
    QElapsedTimer clock_;
};
