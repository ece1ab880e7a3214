#pragma once
// What one controller line keeps between the steps of its engine: who holds the line, the
// bookkeeping of its LAN socket (set by the socket's events, read by the poll cycle's and an
// operator command's states), the version text of the device it serves, the batch being
// handed on, the receiver's counters and the serial port of its current bus. The line's
// engine owns one; the line's TCP link writes its socket's part.

#include <QString>

// Who holds the line: nobody, a poll cycle, an operator's command.
enum class TLineOwner { None, Poll, Command };

struct TLinkBook {
    // Failures in a row (0 to 10): at 10 the socket is replaced.
    int FailCount = 0;
    // Host and port of the last connection opened.
    QString PrevHost;
    int PrevPort = 0;
    // Set by the socket's connect, disconnect and error events.
    bool Connected = false;
    bool ErrorSeen = false;
    bool NoBufferSpace = false;
};

struct TLineBook {
    TLineOwner Owner = TLineOwner::None;
    TLinkBook Link;
    // Version text of the device being served (from the scan list): its LAN cipher follows it.
    QString DeviceVersion;
    // Records of the current batch handed on so far.
    int BatchPos = 0;
    // Bytes processed and null bytes met by the poll receiver since the poll was sent, and
    // the time-outs in a row that brought nulls only.
    int RxDataCount = 0;
    int RxNullCount = 0;
    int ZeroDataTimeouts = 0;
    // COM number of the port opened for the current bus; -1 after a failure.
    int BusPort = 0;
    // The serial port of the cycle's bus could not be opened: the cycle ends at its status
    // step. Cleared as each cycle's status step begins.
    bool PortFailed = false;
};
