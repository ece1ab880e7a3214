#pragma once
// The login to a LAN converter around each exchange in LAN mode: "C1" asks for a challenge,
// "C2" answers it with the site's security code and brings the key byte of the character
// transform, "C3" logs out.

#include "comm/wire/AddressedDevice.h"

#include <QByteArray>
#include <QChar>
#include <QElapsedTimer>
#include <QString>
#include <functional>

class TWireProtocol;

// One login, stepped: Start sends "C1" and returns; each Step reads what has come and goes
// on ("C2" once the challenge is there), so the caller returns to the event loop between
// steps. Each answer is awaited at most AnswerWaitMs. The outcome sets the line's
// LastLanLoginResult, its LAN key byte and the unit's LED, as the whole login always did;
// a failure leaves the cycle to the caller.
class TLanLoginExchange {
public:
    enum Result { Pending, LoggedIn, Failed };
    static constexpr int AnswerWaitMs = 5000;

    // The login of the device to, converter frame number n (0 to 15). LoggedIn at once
    // unless LAN mode is on and the device has an address.
    Result Start(TWireProtocol &drv, const TAddressedDevice &to, int n);
    // overdue: the answer's time is up whatever the clock says (a caller counting its waits).
    Result Step(TWireProtocol &drv, const TAddressedDevice &to, bool overdue = false);
    bool Running() const { return phase_ != Idle; }
    // Which answer is awaited: 1 the challenge, 2 the login's verdict, 0 none.
    int Awaiting() const { return int(phase_); }
    void Abandon() { phase_ = Idle; }

private:
    enum Phase { Idle, AwaitC1, AwaitC2 };
    // True once the answer after the start byte is complete (in answer_); false while it is
    // still coming.
    bool collect(TWireProtocol &drv);
    Result finish(TWireProtocol &drv, const TAddressedDevice &to, const QString &result, bool ok);
    Result failOn(const std::exception &e);
    Phase phase_ = Idle;
    int n_ = 0;
    bool started_ = false;
    QByteArray answer_;
    QElapsedTimer clock_;
};

// Logs the device to out of converter frame number n (0 to 15) ("C3"). Does nothing unless
// LAN mode is on and the device has an address.
void IPLogout(TWireProtocol &drv, const TAddressedDevice &to, int n);
