#pragma once
// The modem tester's line: its own serial port at 2400 baud 8N1 without flow control, AT
// commands written with CR, and the replies turned into memo lines.

#include "comm/wire/ComPort.h"

#include <QString>
#include <QStringList>
#include <functional>

class TModemTester {
public:
    TModemTester();
    ~TModemTester();
    TModemTester(const TModemTester &) = delete;
    TModemTester &operator=(const TModemTester &) = delete;

    TComPort MTCom;
    // Memo lines made from received bytes.
    std::function<void(const QStringList &)> OnLines;

    // Closes the port and opens the one named ("COMn"; a number outside 1 to 32 opens
    // COM1). False with the port's message when it cannot be opened.
    bool ChoosePort(const QString &portName, QString &error);
    // Writes the command and CR (upper-cased when asked) and waits until it is written.
    bool Send(const QString &command, bool upperCaseOnly, QString &error);
    void Close() { MTCom.Close(); }
};
