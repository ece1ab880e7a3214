#pragma once
// The communication side of the station put together: the wire driver CommDrv1 with its
// TCP link and extra bus ports, the poll engine, the main form's timer work and timers,
// and the transaction store the engine hands its records to. The main form owns one;
// tests build one without a window.

#include "comm/poll/CommEngine.h"
#include "comm/poll/NetworkController.h"

#include <QObject>
#include <functional>
#include <memory>

class StationDb;
class TOVRACommDrv;
class TTcpLink;
class TBusPorts;
class TTransSaver;
class TMainTimerWork;
class TCommTimers;
class TIORunList;
class TTransFanOut;
class TAlarmPoints;
class TAlarmSound;
class TActionExecutor;
class TNewInterface;
class TLineJobs;
class TStationLines;
class TOnlineLines;
struct TCommDriverSettings;

// The poll engine with its records going to the transaction store.
class TStationCommEngine : public TCommEngine {
public:
    TStationCommEngine(TWireProtocol &drv, TTransSaver &saver);
    bool SaveTrans(int unit, const QString &device, const QByteArray &record, int mode) override;
    bool SaveAcknowledged(int unit, const QString &device, const QByteArray &record, const QString &key) override;
    bool AlreadyStored(const QByteArray &record, const QString &key, const QString &device = {}) override;

private:
    TTransSaver &saver_;
};

class TCommStation : public QObject {
    Q_OBJECT
public:
    TCommStation(StationDb &db, TIORunList *ioList, QObject *owner = nullptr);
    ~TCommStation() override;

    TOVRACommDrv &CommDrv1() { return *drv_; }
    // The first line's engine: the one commands and the station-wide work run on.
    TCommEngine &Engine() { return *engine_; }
    // Every line of the station, the first included.
    TStationLines &Lines() { return *lines_; }
    TTransSaver &Saver() { return *saver_; }
    TMainTimerWork &TimerWork() { return *work_; }
    TCommTimers &Timers() { return *timers_; }
    TBusPorts &BusPorts() { return *busPorts_; }
    // Holds operator input that arrives inside the engine's tick until the tick ends.
    TLineJobs &LineJobs() { return *lineJobs_; }
    // What a saved transaction is handed to, the alarm points and sound, and the executor
    // of the action queue. The console and the later subsystems set their hooks.
    TTransFanOut &FanOut() { return *fanOut_; }
    TAlarmPoints &AlarmPoints() { return *points_; }
    TAlarmSound &AlarmSound() { return *sound_; }
    TActionExecutor &Actions() { return *actions_; }
    TNewInterface &NewInterface() { return *newUi_; }
    // The newest transactions as the online window shows them (fed by the fan-out on a
    // polling station, by the server's extract on a client).
    TOnlineLines &OnlineLines() { return *online_; }

    // The inputs of the station's network controller (PrepareOV9000DeviceList fills it).
    TOV9000PointTable OV9000Points;

    // The alarm point list the store updates and whose input events it stores.
    void AttachIORunList(TIORunList *ioList);
    // The settings loader's communication settings: the port is closed and the driver and
    // scan list take the new values.
    void ConfigureDriver(const TCommDriverSettings &s);
    // Opens the main serial port; the failure text, empty on success.
    QString OpenCommPort();
    // Builds the scan list from the reader table and restores the saved device marks.
    void BuildScanList();
    // Before polling: hands on what the journal holds of acknowledged records and replays
    // the set-aside files; then starts the timers (the action timer not on a networked
    // client).
    void Start();
    void Stop();
    // The orderly stop of the exit: scanning goes off, the comm timer runs on until the
    // engine is back at idle (so the batch in hand is acknowledged and handed on), then
    // ClosingFlag is set and every timer stops once its handler is done. Each wait is bounded
    // in milliseconds; true when the engine reached idle within its bound. step is told the
    // exit's step markers as they are passed.
    bool StopInOrder(int engineBoundMs = 15000, int handlerBoundMs = 1500,
                     const std::function<void(const QString &)> &step = {});

private:
    void wireTransactionWork();
    // At start: a damaged journal is copied aside under a dated name and the operator told.
    void keepDamagedJournalAside(const QString &path);
    StationDb &db_;
    TOVRACommDrv *drv_ = nullptr;
    TTcpLink *link_ = nullptr;
    TBusPorts *busPorts_ = nullptr;
    TIORunList *io_ = nullptr;
    std::unique_ptr<TTransSaver> saver_;
    std::unique_ptr<TOnlineLines> online_;
    std::unique_ptr<TTransFanOut> fanOut_;
    std::unique_ptr<TAlarmPoints> points_;
    std::unique_ptr<TAlarmSound> sound_;
    std::unique_ptr<TActionExecutor> actions_;
    std::unique_ptr<TNewInterface> newUi_;
    std::unique_ptr<TStationCommEngine> engine_;
    std::unique_ptr<TMainTimerWork> work_;
    TCommTimers *timers_ = nullptr;
    TLineJobs *lineJobs_ = nullptr;
    std::unique_ptr<TStationLines> lines_;
    // A step for the bytes of a network controller's reply waits for the event loop.
    bool rxStepQueued_ = false;
    // One step of the engine from the event loop soon, unless one is asked already or the
    // engine's ticks are off; taken only while due() still holds then.
    void stepSoon(bool &queued, const std::function<bool()> &due);
};
