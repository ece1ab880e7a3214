#pragma once
// State of the station's polling that is no one line's: the host link's poll in the
// interchange view, the units' LED letters, the modem line and its sites, the last-transaction
// panel's alert. What belongs to one line is its engine's (LineBook.h).

#include <QList>
#include <array>
#include <QString>

// A host-link poll request waits for its answer in the interchange view.
inline bool HostLinkBusy = false;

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

// The last-transaction panel of the new interface shows a port alert.
inline bool NewTranAlert = false;

// Start-up: the comm and link counters and flags of a fresh run.
inline void ResetPollState()
{
    HostLinkBusy = false;
    UnitLedStates = QString(128, QLatin1Char('N'));
    ModemConnected = false;
    NewTranAlert = false;
}
