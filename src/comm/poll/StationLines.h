#pragma once
// The station's controller lines. The first line is the station's own engine: it polls
// every device no other line takes and does the station-wide work of the start state. Each
// further LAN converter whose devices are all plainly polled controllers gets a line of its
// own (a driver, a TCP link, an engine and a journal named after the converter's address),
// polling only that converter's devices from the first driver's scan list, stepped by the
// same comm timer. Fingerprint and other device families, network controllers, UX8400
// terminals, modem devices and serial devices stay on the first line.
//
// Operator commands and line jobs run on the first line with every line at rest: polling
// off, no cycle under way and no connection kept on any.

#include "comm/poll/CommEngine.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QObject;
class TOVRACommDrv;
class TTcpLink;

// Whether a controller of this type is polled by the plain poll cycle alone (no device
// family, no network controller, no companion program).
bool PlainlyPolledType(const QString &controllerType);

class TStationLines {
public:
    // makeEngine builds a further line's engine over its driver.
    TStationLines(TCommEngine &first, TOVRACommDrv &firstDrv, QObject *owner,
                  std::function<std::unique_ptr<TCommEngine>(TOVRACommDrv &)> makeEngine);
    ~TStationLines();
    TStationLines(const TStationLines &) = delete;
    TStationLines &operator=(const TStationLines &) = delete;

    // Lays the lines out for the scan list as it now stands: a converter that keeps its
    // line keeps it; a line whose converter no longer qualifies ends once its cycle under
    // way has ended; a converter the first line is polling right now gets its line at a
    // later arrangement. None where the station polls nothing itself.
    void Arrange();
    // Every line, the first included, and the converter address of each further one.
    int Count() const { return 1 + int(others_.size()); }
    TCommEngine &Engine(int i);
    QStringList Addresses() const;
    // The journals of the lines, the first's first.
    QStringList JournalPaths() const;
    // Before polling: each further line hands on what its journal holds; a line journal
    // whose converter has no line now is handed on by the first line.
    void ReplayJournals();
    // One step of every further line (the first is stepped by the station's timer work).
    void StepOthers();
    // Every further line rests with polling off.
    bool OthersAtRest() const;
    // Some line is inside its step.
    bool AnyInTick() const;
    // The steps all lines have made.
    quint64 Steps() const;
    void SetAbortFlag(bool on);
    // Called after each further line's step.
    std::function<void()> TickEnded;

private:
    struct TLine;
    bool qualifies(const QString &address) const;
    bool held(const QString &address) const;
    TLine *find(const QString &address);
    void dropRested();
    TCommEngine &first_;
    TOVRACommDrv &firstDrv_;
    QObject *owner_;
    std::function<std::unique_ptr<TCommEngine>(TOVRACommDrv &)> makeEngine_;
    std::vector<std::unique_ptr<TLine>> others_;
    bool stepping_ = false;
};
