#include "comm/wire/LanLogin.h"

#include "comm/wire/LanCipher.h"
#include "comm/wire/LinkLeds.h"
#include "comm/wire/WireProtocol.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationSleep.h"

namespace {
bool lanDevice(const TWireProtocol &drv) { return LanLoginMode == 1 && !drv.DeviceAddress.trimmed().isEmpty(); }

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Collects the converter's answer that follows the byte `start`, up to the CR, in at most
// 100 sleeps of 50 ms. Empty when no complete answer came.
QByteArray awaitAnswer(TWireProtocol &drv, quint8 start)
{
    QByteArray text;
    bool started = false;
    for (int i = 0; i < 100; ++i) {
        while (drv.RxAvailable()) {
            const quint8 b = drv.ReadRxByte();
            if (!started) {
                started = b == start;
                continue;
            }
            if (b == '\r') return text;
            if (text.size() < 250) text.append(char(b));
        }
        ZW_Sleep(50);
    }
    return {};
}

void sendLogin(TWireProtocol &drv, int n, const QByteArray &body)
{
    drv.SendFrame(QByteArray(1, char(0xE0 + n)) + body + '\r');
}
} // namespace

bool IPLogin(TWireProtocol &drv, int n, QChar kind)
{
    if (!lanDevice(drv)) return true;
    bool ok = false;
    try {
        n &= 0x0F;
        const quint8 start = quint8(0xE0 + n);
        drv.ClearRx();
        DText(20, QStringLiteral("LAN.C1"));
        sendLogin(drv, n, "C1");
        const QByteArray c1 = awaitAnswer(drv, start);
        const QByteArray challenge = c1.mid(2, 8);
        DText(20, QStringLiteral("LAN.C1.End"));
        QString result = QStringLiteral("IPC NoReply");
        if (challenge.size() == 8) {
            sendLogin(drv, n, "C2" + LanLoginResponse(QString::fromLatin1(challenge), IPSecurityCode).toLatin1());
            const QByteArray c2 = awaitAnswer(drv, start);
            // A missing or garbled answer is no permission: only two hex digits below 0x80 log in.
            if (c2.size() >= 4) {
                const QByteArray hex = c2.mid(2, 2);
                const int value = isHex(hex[0]) && isHex(hex[1]) ? hex.toInt(nullptr, 16) : 0x100;
                if (value < 0x80) {
                    LanKeyByte = char(value);
                    result = QStringLiteral("IPC OK");
                    ok = true;
                } else {
                    result = QStringLiteral("IPC Error");
                }
            }
        }
        LastLanLoginResult = result;
        DText(20, QStringLiteral("LAN.C2.End: ") + result);
        SetLED(drv.CurrentUnit % 16, ok ? 1 : 0, drv.DeviceName + QLatin1Char(':') + result);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<IPLogin>") + QString::fromLocal8Bit(e.what()));
        ok = false;
    }
    if (ok) return true;
    if (kind == QLatin1Char('U')) {
        drv.TimedOut = true;
        drv.CloseUserFile();
        drv.State = 109;
        if (ReleaseCommLinkHook) ReleaseCommLinkHook();
        drv.UserCmdPending = false;
        drv.UserCmdRunning = false;
        drv.UserCmdDone = true;
        drv.UserCmdFailed = true;
    } else {
        if (AppPollFinishHook) AppPollFinishHook(drv);
        drv.State = 100;
    }
    return false;
}

void IPLogout(TWireProtocol &drv, int n)
{
    if (!lanDevice(drv)) return;
    try {
        DText(20, QStringLiteral("LAN.End"));
        sendLogin(drv, n & 0x0F, "C3");
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<IPLogout>") + QString::fromLocal8Bit(e.what()));
    }
}
