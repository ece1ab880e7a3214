#pragma once
// What the driver learns from a controller outside the poll: its kind ("VN" detection into
// device classes) and its door, lock, sensor and output state ("RI"/"RS" status queries).
// Results go into the driver's scan list. (The records query of a network controller is
// TNetworkQuery.)
//
// Detection waits for its reply, pumping events meanwhile (so the port, socket and
// time-out tick keep running); the driver's abort flag ends the wait.

#include <QByteArray>
#include <QString>

class TWireProtocol;

// Device classes of the scan list: "A" not yet detected, the three codes below it after
// unanswered attempts (">" ends detection), "1" status by "RI" (long form), "2" status by
// "RS", "3" status by "RI" (short form).
constexpr char DeviceClassNew = 'A';
constexpr char DeviceClassGaveUp = '>';

// Detection of the device in scan-list slot `slot`.
void DetectDevice(TWireProtocol &drv, int slot);
// True when a reply from the unit (1 to 16 within its bus) whose first two characters are
// cmd arrived before the time-out; the whole reply must arrive within one reload period.
bool WaitVersionReply(TWireProtocol &drv, int unitInBus, const QByteArray &cmd);
// The class a "VN" reply names (reply text after the address byte), or a null QChar.
QChar ClassOfVersionReply(const QByteArray &reply);

// Sends the status query to the device with this unit and address; false when no device
// matches or its class has no query. portIndex and unused are kept for the callers' form.
bool SendStatusQuery(TWireProtocol &drv, int portIndex, int unit, const QString &address, QString &unused);
// One tick of the status reply: 1 accepted (after "RI" status holds the six hex digits),
// 0 waiting (or aborted), -1 time-out.
int ReceiveStatus(TWireProtocol &drv, QString &status);
// The six-hex-digit status of an "RI" reply (text after the address byte); statusByte is
// the poll-header byte to merge.
QString DecodeRIStatus(const QByteArray &reply, bool shortForm, quint8 statusByte);
