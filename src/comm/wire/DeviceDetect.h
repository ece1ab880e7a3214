#pragma once
// What the driver learns from a controller outside the poll: its kind ("VN" detection into
// device classes) and its door, lock, sensor and output state ("RI"/"RS" status queries).
// Results go into the driver's scan list. (The records query of a network controller is
// TNetworkQuery.)
//
// Detection runs in steps for the poll engine (TDetectExchange); the blocking detection
// waits for its reply, pumping events meanwhile (so the port, socket and time-out tick
// keep running); the driver's abort flag ends the wait.

#include "comm/wire/AddressedDevice.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <exception>

class TWireProtocol;

// Device classes of the scan list: "A" not yet detected, the three codes below it after
// unanswered attempts (">" ends detection), "1" status by "RI" (long form), "2" status by
// "RS", "3" status by "RI" (short form).
constexpr char DeviceClassNew = 'A';
constexpr char DeviceClassGaveUp = '>';

// Detection of the device in scan-list slot `slot`, reached as the device to, stepped: Start
// sends the bus switch (on the switcher interfaces) or the "VN" question and returns; each
// Step reads what has come and goes on, so the caller returns to the event loop between
// steps. Done when the slot's class and version are learnt or the device gave no answer in
// time (its class then counts down towards giving up). Each answer is awaited for the
// driver's reload period of silence, cut after 30 s of talk; the driver's abort flag ends
// the wait.
class TDetectExchange {
public:
    enum Result { Pending, Done };
    Result Start(TWireProtocol &drv, const TAddressedDevice &to, int slot);
    Result Step(TWireProtocol &drv, const TAddressedDevice &to);

private:
    enum Phase { Idle, AwaitSwitch, SwitchSettle, AwaitVersion };
    Result askVersion(TWireProtocol &drv, const TAddressedDevice &to);
    bool overrun(const char *tag);
    void learn(TWireProtocol &drv);
    Result failOn(const std::exception &e);
    Phase phase_ = Idle;
    int slot_ = 0;
    int unit_ = 0;
    bool switchSeen_ = false;
    bool replyStarted_ = false;
    QElapsedTimer clock_;
};

// Detection of the device in scan-list slot `slot`, reached as the device to, waiting for its
// answers.
void DetectDevice(TWireProtocol &drv, const TAddressedDevice &to, int slot);
// The scan-list slot of the device (its unit and address) whose class is still to be learnt
// before its status query, else 0.
int SlotToDetect(TWireProtocol &drv, const TAddressedDevice &device);
// The class a "VN" reply names (reply text after the address byte), or a null QChar.
QChar ClassOfVersionReply(const QByteArray &reply);

// Sends the status query to the device (the scan list's device of its unit and address);
// false when no device matches or its class has no query. portIndex and unused are kept for
// the callers' form. A device whose class is not known yet is detected first, waiting for
// its answer.
bool SendStatusQuery(TWireProtocol &drv, int portIndex, const TAddressedDevice &to, QString &unused);
// The same without detection, for a caller that detected the device in steps before.
bool SendDetectedStatusQuery(TWireProtocol &drv, const TAddressedDevice &to);
// One tick of the status reply: 1 accepted (after "RI" status holds the six hex digits),
// 0 waiting (or aborted), -1 time-out.
int ReceiveStatus(TWireProtocol &drv, QString &status);
// The six-hex-digit status of an "RI" reply (text after the address byte); statusByte is
// the poll-header byte to merge.
QString DecodeRIStatus(const QByteArray &reply, bool shortForm, quint8 statusByte);
