/*
 * Drives a serial port for trying out modem commands by hand. The constructor sets the line up
 * once, ChoosePort opens a port, Send writes to it, and received bytes go as lines of text to
 * OnLines. Port exceptions are caught here and become log entries or error texts.
 */
#include "comm/wire/ModemTester.h"

#include "core/Logger.h"
#include "core/ServiceConsole.h"

TModemTester::TModemTester()
{
    MTCom.SetBaudRate(br2400);
    MTCom.SetDataBits(dbEight);
    MTCom.SetParity(TParity{});
    MTCom.SetStopBits(sbOneStopBit);
    MTCom.SetFlowControl(TFlowControl{});
    TComTimeouts t;
    t.WriteTotalMultiplier = 100;
    t.WriteTotalConstant = 1000;
    MTCom.SetTimeouts(t);
    MTCom.OnRxChar = [this](TComPort *port, int count) {
        QByteArray bytes;
        try {
            // Everything waiting, not only what this event announced.
            port->ReadStr(bytes, qMax(count, port->InputCount()));
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<MTCom.RxChar>") + ExceptionText(e));
            return;
        }
        // Bytes that yield no lines are not passed on.
        const QStringList lines = ModemReplyLines(bytes);
        if (!lines.isEmpty() && OnLines) OnLines(lines);
    };
}

TModemTester::~TModemTester() { MTCom.Close(); }

bool TModemTester::ChoosePort(const QString &portName, QString &error)
{
    // The old port is closed first, so a failed choice leaves none open.
    MTCom.Close();
    // SetPort counts from zero: "COM3" becomes 2.
    MTCom.SetPort(ModemPortNumber(portName) - 1);
    try {
        MTCom.Open();
        return true;
    } catch (const std::exception &e) {
        error = ExceptionText(e);
        return false;
    }
}

bool TModemTester::Send(const QString &command, bool upperCaseOnly, QString &error)
{
    try {
        // Thrown so that a closed port takes the same path as a failed write: error text, log
        // entry, false.
        if (!MTCom.Connected()) throw EComPort(QStringLiteral("The port is not open."));
        MTCom.WriteStr(ModemCommandBytes(command, upperCaseOnly), true);
        return true;
    } catch (const std::exception &e) {
        error = ExceptionText(e);
        DText(999, QStringLiteral("<MTCom.Send>") + error);
        return false;
    }
}
