#pragma once
// The door settings of "Send Reader Control Signal" (stored in the reader rows, then sent
// as the door parameters), its anti-passback reset, "Erase Reader DB" and "Pulse Door Open".

#include "comm/poll/LineJobs.h"
#include "readers/ReaderCommand.h"

#include <QString>
#include <functional>

class StationDb;

// The four radio groups; AntiPB 0 Off, 1 Reader, 2 Timer, 3 4-Readers.
struct TDoorSettings {
    bool LockRelease = false;
    bool Inhibit = false;
    bool PinMode = false;
    int AntiPB = 0;
    bool operator==(const TDoorSettings &) const = default;
};

// The audit text CS of the settings.
QString ControlSignalText(const TDoorSettings &s, bool intl);

class TRdrControl {
public:
    explicit TRdrControl(StationDb &db);

    // The station's command layer the settings go out through (none: nothing is sent).
    TCommandSender *Commands = nullptr;
    // The version text of the device of the current poll cycle (empty when unknown).
    std::function<QString()> CurrentDeviceVersion;
    QList<quint8> Sent;
    // The LAN-cipher controller's rest between the two sends of the anti-passback reset.
    int RestMs = 1000;

    // The stored settings of a reader (all Off when it is not found).
    TDoorSettings Load(const QString &tag);
    // Writes the settings into the readers of the target. False (reported to the operator
    // and logged) when the rows could not be written.
    bool Save(const TDoorSettings &s, const TTargetChoice &choice);
    // Send: audit, save, 14, and 12 when PIN mode is on. True when everything was sent.
    bool Send(const TDoorSettings &s, const TTargetChoice &choice);
    // Reset Anti-Passback: "00" to every controller of the target, then the second mode.
    // True when both were sent. A LAN-cipher controller needs a second's rest between the
    // two sends: polling stays off for it, the second half goes on from a timer, and the
    // call returns the first send's result; keepLine (TLineJobs::KeepLine for a job on the
    // line) then gives the hold that hears the whole outcome and keeps the line till then.
    // When the line went down during the rest the second send is not made.
    bool ResetAntiPB(const TDoorSettings &s, const TTargetChoice &choice,
                     const std::function<TLineJobs::TKeptLine()> &keepLine = {});

private:
    bool storeAntiPB(const QString &mode, const TTargetChoice &choice);
    bool resetSecondHalf(const TDoorSettings &s, const TTargetChoice &choice, bool first);
    bool send(quint8 code, const TTargetChoice &choice);
    StationDb &db_;
};

// Erase: 18 when "Transactions Stored" is ticked (never to all readers); "Success !" when
// it succeeded or nothing was sent.
bool EraseReaderDB(StationDb &db, TCommandSender *commands, bool transactions, TTargetChoice choice);

// Pulse open: with the mini-server option and all readers the job "$7" goes to the server
// station and the Status window lists the readers that are down; otherwise audit and 13.
bool PulseDoorOpen(StationDb &db, TCommandSender *commands, const TTargetChoice &choice);
