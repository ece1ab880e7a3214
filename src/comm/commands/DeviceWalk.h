#pragma once
// The readers (or points) one run of a sender goes to: the check and completion of a
// target, the first device of the run and the next one. The run's devices are read once,
// in tag order, when the run starts, so every sender walks the same list on both database
// kinds.

#include "core/StationRole.h"

#include <QString>
#include <QStringList>
#include <functional>

class StationDb;
struct TReaderTarget;

class TDeviceWalk {
public:
    // role: the station's, whose server logs a bad target where another station shows it.
    TDeviceWalk(StationDb &db, TStationRoleKind role);

    // The error box of a target that is not valid (default: the plain message box).
    std::function<void(const QString &)> ShowError;

    // Checks the range of a target in table ("rdrmain", "input" or "output") and
    // completes it: all or selected readers take the first and last tag of the table, a
    // single device becomes its own range.
    bool Verify_Devices(TReaderTarget &target, const QString &table);
    // Puts the first reader of the run into FromReader and prepares the walk.
    bool PointToFirstRdr(TReaderTarget &target);
    // The points of a point run (first in FromReader).
    bool PointToFirstPoint(TReaderTarget &target, const QString &table);
    // The next device of the run; empty when the run is over.
    QString GetNextDeviceforSend();

    const QStringList &Devices() const { return list_; }

private:
    bool fillRange(TReaderTarget &target, const QString &table);
    void error(const QString &text);
    StationDb &db_;
    QStringList list_;
    int index_ = 0;
    TStationRoleKind role_;
};
