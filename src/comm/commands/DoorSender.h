#pragma once
// The door and data sender of Send_Command (numbers 3 to 9, 11 to 26, 39, 41, 42, 44 to
// 47, 50 to 52) and the output and sensor sender (30 to 37, whose targets are point tags),
// and the panic button that sets or clears the permanent lock release of every door.
// Each reader is reported as sent, failed or not applicable; the failed readers are
// named together at the end.

#include "comm/trans/ActionQueue.h" // SendErrorPopups
#include "comm/wire/AddressedDevice.h"

#include <QString>
#include <functional>

class TLineJobs;
class StationDb;
class TCommandData;
class TDeviceWalk;
class TUserCommands;
struct TReaderTarget;

// The fingerprint terminals, whose windows send their own frames, and the main window's
// parts the sender touches. Empty hooks: the family is not available, the panel stays.
struct TDoorSenderHooks {
    // The reader's device as its row gives it, the operation and its value.
    std::function<bool(const TAddressedDevice &device, const QString &op, const QString &value)> ZKF7Send;
    std::function<bool(const TAddressedDevice &device, const QString &op)> JWSend;
    std::function<bool(const QString &reader, const QString &op)> QJ804Template;
    // The main window's communication panel (hidden during a door run, shown after it).
    std::function<void(bool)> ShowCommPanel;
};


class TDoorSender {
public:
    TDoorSender(TUserCommands &commands, TCommandData &data, StationDb &db);

    TDoorSenderHooks Hooks;
    // The line's queue the panic button's send goes to as a job, run in its turn; its outcome
    // is told once it has run (as not carried out when the line went down first). Unset: sent
    // at once.
    TLineJobs *Line = nullptr;

    bool Send_Door_Command(quint8 code, TReaderTarget target);
    bool Send_Output_Command(quint8 code, TReaderTarget target, const QString &pointTable);
    // "Unlock" or "Lock": asks (polling goes on meanwhile), writes the audit row, sets the
    // flag of every reader, then sends the door parameters to all readers as a job on the
    // line; its outcome is shown once it has run.
    void PermanentAllDoors(const QString &mode);
    // The lock-release value of a fingerprint terminal: "-1" when permanently released, else "150".
    bool F8GetPLR(const QString &reader, QString &value);
    // The rule that makes a command not applicable to a reader model (0: applicable); client:
    // the command goes to a client station's server, which sends it on as it may.
    static int NotApplicableRule(int code, const QString &model, bool client = false);

private:
    void status(const QString &text);
    bool sendOne(quint8 code, const TAddressedDevice &device);

    TUserCommands &cmds_;
    TCommandData &data_;
    StationDb &db_;
};
