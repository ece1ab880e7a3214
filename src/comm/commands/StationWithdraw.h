#pragma once
// A client station withdraws the device command it is waiting for: on the connection that
// carries the command, right behind it, it sends
//     0x02 + "00" + "WD" + device "%12s" + command code (2) + CR
// (a device command request with the service code "WD" and no data). The server answers at
// once, ahead of the command:
//     0x06 + device field + "WD" + CR   withdrawn: the command was still waiting, it never runs
//     0x06 + device field + "WR" + CR   it runs already: it finishes, and its own answer follows
//     0x06 + device field + "WN" + CR   nothing of that connection waits (its answer went already)
// Client and server read and build it here.

#include <QByteArray>
#include <QString>

struct TWithdrawRequest {
    QString Device; // trimmed
    QString Code; // the command's two letters
};

// The request for the command of device with the wire command code (two letters).
QByteArray StationWithdrawRequest(const QString &device, const QByteArray &code);
// An unscrambled request (CR at its end or not) read as a withdrawal; false for anything
// else: another kind or service code, a request longer than MaxWithdrawBytes, a field cut
// short or holding a control character.
bool ParseStationWithdraw(const QByteArray &request, TWithdrawRequest &out);
constexpr qsizetype MaxWithdrawBytes = 5 + 12 * 4 + 2 + 1;

// The server's answers.
enum class TWithdrawAnswer { None, Withdrawn, Running, NothingWaits };
QByteArray StationWithdrawReply(const QByteArray &deviceField, TWithdrawAnswer answer);
// The answer a status of a reply (two letters after the device field) names; None for any
// other status.
TWithdrawAnswer StationWithdrawAnswer(const QByteArray &status);
