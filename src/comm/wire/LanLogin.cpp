/*
 * Logs in to the converter without blocking: Start sends the first request, and repeated calls of
 * Step gather the answer, send the computed response and judge the verdict. The phase, the partial
 * answer and the clock carry over between calls, so Start comes first and Step follows with the
 * same line and device until the result is no longer Pending. Both endings, finish and failOn,
 * return the exchange to Idle.
 */
#include "comm/wire/LanLogin.h"

#include "comm/wire/LanCipher.h"
#include "comm/wire/LinkLeds.h"
#include "comm/wire/WireProtocol.h"
#include "core/IniSettings.h"
#include "core/Logger.h"

namespace {
bool lanDevice(const TAddressedDevice &to) { return LanLoginMode == 1 && to.OnLink(); }

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

void sendLogin(TWireProtocol &drv, const TAddressedDevice &to, int n, const QByteArray &body)
{
    drv.SendFrame(to, QByteArray(1, char(0xE0 + n)) + body + '\r');
}
} // namespace

TLanLoginExchange::Result TLanLoginExchange::Start(TWireProtocol &drv, const TAddressedDevice &to, int n)
{
    phase_ = Idle;
    // The phase stays Idle here, so the caller must act on this result: a Step after it would
    // return Failed.
    if (!lanDevice(to)) return LoggedIn;
    try {
        // Four bits keep the start byte within 0xE0-0xEF, the range LanTransformApplies leaves
        // unciphered.
        n_ = n & 0x0F;
        // Bytes left from earlier traffic must go before the request is sent, or they could be
        // read as its answer.
        drv.ClearRx();
        DText(20, QStringLiteral("LAN.C1"));
        sendLogin(drv, to, n_, "C1");
        phase_ = AwaitC1;
        started_ = false;
        answer_.clear();
        clock_.start();
        return Pending;
    } catch (const std::exception &e) {
        return failOn(e);
    }
}

// Bytes before the start byte are dropped, and reading stops at the CR, leaving what follows for
// the next call. With n_ = 2, 0xE2 "C11A2B3C4D" CR leaves "C11A2B3C4D" in answer_. Past 250 bytes
// the text is cut, but the CR still ends it.
bool TLanLoginExchange::collect(TWireProtocol &drv)
{
    const quint8 start = quint8(0xE0 + n_);
    while (drv.RxAvailable()) {
        const quint8 b = drv.ReadRxByte();
        if (!started_) {
            started_ = b == start;
            continue;
        }
        if (b == '\r') return true;
        if (answer_.size() < 250) answer_.append(char(b));
    }
    return false;
}

TLanLoginExchange::Result TLanLoginExchange::Step(TWireProtocol &drv, const TAddressedDevice &to, bool overdue)
{
    if (phase_ == Idle) return Failed;
    try {
        // The converter echoes the letters it answers: a late answer to an earlier exchange
        // (the logout of a command just before this login) is passed over.
        const QByteArray awaited = phase_ == AwaitC1 ? QByteArrayLiteral("C1") : QByteArrayLiteral("C2");
        bool complete = collect(drv);
        while (complete && !answer_.startsWith(awaited)) {
            DText(20, QStringLiteral("LAN: an answer to another exchange passed over"));
            started_ = false;
            answer_.clear();
            complete = collect(drv);
        }
        // A complete answer counts even when overdue. Answers passed over above do not restart the
        // clock, so they cannot prolong the wait.
        if (!complete && !overdue && !clock_.hasExpired(AnswerWaitMs)) return Pending;
        // An answer cut short by the time-out is no answer.
        const QByteArray answer = complete ? answer_ : QByteArray();
        started_ = false;
        answer_.clear();
        if (phase_ == AwaitC1) {
            const QByteArray challenge = answer.mid(2, 8);
            DText(20, QStringLiteral("LAN.C1.End"));
            if (challenge.size() != 8) return finish(drv, to, QStringLiteral("IPC NoReply"), false);
            sendLogin(drv, to, n_, "C2" + LanLoginResponse(QString::fromLatin1(challenge), IPSecurityCode).toLatin1());
            phase_ = AwaitC2;
            // The second answer gets its own full AnswerWaitMs.
            clock_.start();
            return Pending;
        }
        // A missing or garbled answer is no permission: only two hex digits below 0x80 log in.
        if (answer.size() < 4) return finish(drv, to, QStringLiteral("IPC NoReply"), false);
        const QByteArray hex = answer.mid(2, 2);
        // toInt alone would also accept a sign or a space, hence the digit test. 0x100 lies above
        // every two-digit value and so lands in the error branch.
        const int value = isHex(hex[0]) && isHex(hex[1]) ? hex.toInt(nullptr, 16) : 0x100;
        if (value >= 0x80) return finish(drv, to, QStringLiteral("IPC Error"), false);
        // "C25A" makes 0x5A the key byte, while "C280" has already failed above. A failed login
        // leaves the previous key byte in place.
        drv.LanKeyByte = char(value);
        return finish(drv, to, QStringLiteral("IPC OK"), true);
    } catch (const std::exception &e) {
        return failOn(e);
    }
}

TLanLoginExchange::Result TLanLoginExchange::finish(TWireProtocol &drv, const TAddressedDevice &to, const QString &result, bool ok)
{
    phase_ = Idle;
    drv.LastLanLoginResult = result;
    DText(20, QStringLiteral("LAN.C2.End: ") + result);
    // The LED index wraps at 16, so unit 17 shares LED 1 with unit 1.
    SetLED(to.Unit % 16, ok ? 1 : 0, to.Name + QLatin1Char(':') + result);
    return ok ? LoggedIn : Failed;
}

// The exception ends here as a log entry and a Failed result, and a new attempt must begin with
// Start.
TLanLoginExchange::Result TLanLoginExchange::failOn(const std::exception &e)
{
    phase_ = Idle;
    DText(999, QStringLiteral("<IPLogin>") + QString::fromLocal8Bit(e.what()));
    return Failed;
}

void IPLogout(TWireProtocol &drv, const TAddressedDevice &to, int n)
{
    if (!lanDevice(to)) return;
    try {
        DText(20, QStringLiteral("LAN.End"));
        // No answer is awaited; should one arrive during the next login, Step skips it because it
        // does not begin with the awaited letters.
        sendLogin(drv, to, n & 0x0F, "C3");
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<IPLogout>") + QString::fromLocal8Bit(e.what()));
    }
}
