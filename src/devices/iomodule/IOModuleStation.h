#pragma once
// The station's I/O module driver as the main form sees it: made at start-up when the
// settings table enables the modules ([UMZ] Enable), started on a server station (its 500 ms
// Timer1 steps the poll machine), ended in the exit sequence (the cache file is written).
// InstallIOModules is the devices library's wiring call for the modules: it sets the comm
// side's module hooks (the operator's point commands, the client station's module-state
// poll) and hands the module events to the transaction fan-out.

#include "devices/iomodule/IOModules.h"

#include <QObject>
#include <functional>
#include <memory>

class QTimer;
class StationDb;
class TCommStation;
class TClientPoll;
class TIOModuleQtLink;
class TUserCommands;

class TIOModuleStation : public QObject {
    Q_OBJECT
public:
    TIOModuleStation(StationDb &db, QObject *parent = nullptr);
    ~TIOModuleStation() override;

    // The start-up step: reads the module table and the cache (FormCreate of the driver).
    void Create();
    bool Created() const { return created_; }
    // Opens the link and, on a server station, starts Timer1. False when the serial port
    // could not be opened (it is retried at each minute change).
    bool Start(bool serverStation);
    // Stops Timer1, closes the link, writes the cache.
    void End();

    // Called at each step of an output command's wait for its module: the jobs waiting for
    // the controllers' line run meanwhile. Unset: none is let through.
    std::function<void()> LetOthersThrough;
    // One step of that wait.
    static constexpr int WaitStepMs = 20;

    TIOModules &Modules() { return *modules_; }
    TIOModuleQtLink &Link() { return *link_; }
    QTimer *Timer1() const { return timer_; }

private:
    std::unique_ptr<TIOModuleQtLink> link_;
    std::unique_ptr<TIOModules> modules_;
    QTimer *timer_ = nullptr;
    bool created_ = false;
    bool ended_ = false;
};

// Wires the modules into the station; the object lives as long as owner.
TIOModuleStation *InstallIOModules(QObject *owner, StationDb &db, TCommStation &comm, TUserCommands &commands, TClientPoll &clientPoll);
