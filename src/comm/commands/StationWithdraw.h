#pragma once
// A client station withdraws the device command it is waiting for: on the connection that
// carries the command, right behind it, it sends
//     0x02 + "00" + "WD" + device "%12s" + command code (2) + CR
// (a device command request with the service code "WD" and no data). The server answers at
// once, ahead of the command:
//     0x06 + device field + "WD" + CR   withdrawn: the command was still waiting, it never runs
//     0x06 + device field + "WR" + CR   it runs already: it finishes, and its own answer follows
//     0x06 + device field + "WN" + CR   nothing of that connection waits (its answer went already)
// A job a client queued on its server (a queued record) is withdrawn the same way, on the
// connection the client polls on, its record's key after the code: the origin address (12
// digits) and the request id (11 digits). The server drops the record when it still waits in
// its queue ("WD"), says "WR" when it runs or has run already and its result follows, and
// "WN" when it holds no such record.
// Client and server read and build it here.

#include <QByteArray>
#include <QString>

struct TWithdrawRequest {
    QString Device; // trimmed
    QString Code; // the command's two letters
    // A queued job's key: its origin (12 digits) and request id (11 digits); empty for a
    // device command.
    QString Origin, Id;
    bool QueuedJob() const { return !Id.isEmpty(); }
};

// The request for the command of device with the wire command code (two letters).
QByteArray StationWithdrawRequest(const QString &device, const QByteArray &code);
// The request for the queued job of device with its job code, origin and request id.
QByteArray StationWithdrawJobRequest(const QString &device, const QByteArray &code, const QString &origin, const QString &id);
// An unscrambled request (CR at its end or not) read as a withdrawal; false for anything
// else: another kind or service code, a request longer than MaxWithdrawBytes, a field cut
// short or holding a control character.
bool ParseStationWithdraw(const QByteArray &request, TWithdrawRequest &out);
constexpr qsizetype MaxWithdrawBytes = 5 + 12 * 4 + 2 + 12 + 11 + 1;

// While a client's queued job waits on its server for its turn on the line, or runs there,
// the server's answer to the client's online poll that has nothing else for it is the
// progress line "_&" + this code + "W" (it waits) or "R" (it runs): the client goes on
// waiting for the job's result instead of taking it as lost.
inline constexpr char QueuedJobStateCode[] = "_Q";

// The server's answers.
enum class TWithdrawAnswer { None, Withdrawn, Running, NothingWaits };
QByteArray StationWithdrawReply(const QByteArray &deviceField, TWithdrawAnswer answer);
// The answer a status of a reply (two letters after the device field) names; None for any
// other status.
TWithdrawAnswer StationWithdrawAnswer(const QByteArray &status);
