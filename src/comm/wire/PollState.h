#pragma once
// State of the poll engine that other parts of the station read or set: who owns the
// device link, the batch being handed on, the LAN socket's bookkeeping (set by the socket
// events, read by the poll start) and the modem line.

#include <QList>
#include <array>
#include <QString>

// 0 idle, 1 a poll cycle owns the device link, 2 a user command owns it.
inline int CommLinkOwner = 0;
// "Poll.Scan: Off" was logged; the change is logged once each way.
inline bool ScanOffLogged = false;
// Records of the current batch handed on so far.
inline int BatchPos = 0;
// A host-link poll request waits for its answer in the interchange view.
inline bool HostLinkBusy = false;

// LAN socket bookkeeping: failures (0 to 10), the host of the last connection opened and
// the flags its connect, disconnect and error events set.
inline int IPFailCount = 0;
inline QString PrevIPHost;
inline bool IPLinkConnected = false;
inline bool IPErrorSeen = false;
inline bool IPNoBufferSpace = false;
// Version text of the device being served (from the scan list).
inline QString CurrentDeviceVersion;
// One character per unit (1 to 128): "N" unknown, "U" answered, "D" failed.
inline QString UnitLedStates = QString(128, QLatin1Char('N'));

// The dialer holds a modem line; the readers reached through it, each with an activity
// counter (0 to 10: +1 after a poll with data, -1 after an empty poll).
inline bool ModemConnected = false;
struct TModemReader {
    QString Name;
    int Activity = 0;
};
inline QList<TModemReader> ModemReaderList;

// Modem sites dialled automatically (at most 16, entries 1..AutoDialCount used).
struct AutoDialEntry {
    QString Tag;             // String[12]
    QString TelNo;           // String[20]
    QString OnlineStay;      // "T": stay on line until the on-line time is over
    int IntervalCountdown = 0; // minutes until the next automatic dial
    int Interval = 0;        // minutes
    int OnlineCountdown = 0; // seconds of on-line time left
    int OnlineSeconds = 0;
};
inline std::array<AutoDialEntry, 17> AutoDialList{};
inline int AutoDialCount = 0;

// Bytes processed and null bytes met by the poll receiver since the poll was sent.
inline int RxDataCount = 0;
inline int RxNullCount = 0;
inline int ZeroDataTimeouts = 0;
// COM number of the port opened for the current bus; -1 after a failure.
inline int CurrentBusPort = 0;
// The last-transaction panel of the new interface shows a port alert.
inline bool NewTranAlert = false;

// Start-up: the comm and link counters and flags of a fresh run.
inline void ResetPollState()
{
    CommLinkOwner = 0;
    ScanOffLogged = false;
    BatchPos = 0;
    HostLinkBusy = false;
    IPFailCount = 0;
    PrevIPHost.clear();
    IPLinkConnected = false;
    IPErrorSeen = false;
    IPNoBufferSpace = false;
    CurrentDeviceVersion.clear();
    UnitLedStates = QString(128, QLatin1Char('N'));
    ModemConnected = false;
    RxDataCount = 0;
    RxNullCount = 0;
    ZeroDataTimeouts = 0;
    CurrentBusPort = 0;
    NewTranAlert = false;
}
