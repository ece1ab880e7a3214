#include "comm/poll/CommStation.h"

#include "comm/poll/ActionExecutor.h"
#include "comm/trans/AlarmPoints.h"
#include "comm/trans/AlarmSound.h"
#include "comm/trans/AttendanceLinks.h"
#include "comm/trans/NewInterface.h"
#include "comm/trans/OnlineLines.h"
#include "comm/trans/RawExport.h"
#include "comm/trans/UserStatus.h"
#include "comm/wire/BusPorts.h"
#include "comm/poll/CommTimers.h"
#include "comm/trans/IORunList.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/StationLines.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/poll/ReaderScanBuild.h"
#include "comm/wire/TcpLink.h"
#include "comm/trans/TransDbLookups.h"
#include "comm/trans/TransLookup.h"
#include "comm/trans/TransRecord.h"
#include "comm/trans/TransSaver.h"
#include "comm/trans/TransJournal.h"
#include "core/StartFiles.h"
#include "core/StationSleep.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"

#include "platform/GuardedPath.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

TStationCommEngine::TStationCommEngine(TWireProtocol &drv, TTransSaver &saver) : TCommEngine(drv), saver_(saver)
{
    NewRecordKey = [this] { return saver_.NewRecordKey(); };
}

bool TStationCommEngine::SaveAcknowledged(int unit, const QString &device, const QByteArray &record, const QString &key)
{
    // Failed: neither stored nor set aside (the set-aside file could not be written, or the
    // call broke off), so the journal keeps the record.
    return saver_.SaveTrans(unit, device, QString::fromLatin1(record), false, TransModePoll, key) != SaveOutcome::Failed;
}

bool TStationCommEngine::AlreadyStored(const QByteArray &record, const QString &key, const QString &device)
{
    return saver_.IsStored(device, QString::fromLatin1(record), key);
}

bool TStationCommEngine::SaveTrans(int unit, const QString &device, const QByteArray &record, int mode)
{
    const SaveOutcome r = saver_.SaveTrans(unit, device, QString::fromLatin1(record), false, quint8(mode));
    return r == SaveOutcome::Stored;
}

namespace {
TBaudRate baudRateOf(int value)
{
    static const std::pair<int, TBaudRate> rates[] = {
        {110, br110},     {300, br300},     {600, br600},     {1200, br1200},   {2400, br2400},
        {4800, br4800},   {9600, br9600},   {14400, br14400}, {19200, br19200}, {38400, br38400},
        {56000, br56000}, {57600, br57600}, {115200, br115200}};
    for (const auto &[v, r] : rates)
        if (v == value) return r;
    return br2400;
}
}

TCommStation::TCommStation(StationDb &db, TIORunList *ioList, QObject *owner) : QObject(owner), db_(db)
{
    drv_ = new TOVRACommDrv(this);
    // The main form's driver waits one more pass for the bus switcher than the component's default.
    drv_->MaxSwitchBusWaitCount = 4;
    link_ = new TTcpLink(drv_, this);
    busPorts_ = new TBusPorts(drv_, this);
    saver_ = std::make_unique<TTransSaver>(db_, ioList);
    saver_->Hooks.setDoorStatus = [this](const QString &device, const QString &status) {
        drv_->ScanList().SetDoorStatus(device, status);
    };
    AttachIORunList(ioList);
    engine_ = std::make_unique<TStationCommEngine>(*drv_, *saver_);
    engine_->UseLink(link_);
    engine_->Hooks.PointStatus = [this](int unit, QChar lamp) { busPorts_->PointStatus(unit, lamp); };
    engine_->Hooks.ProcessNetworkRecords = [this] { ProcessOV9000Trans(*engine_, OV9000Points); };
    engine_->Hooks.ProcessStrayNetworkRecords = [this](int unit, const QString &device, const QList<QByteArray> &lines) {
        HandOnOV9000Lines(*engine_, OV9000Points, unit, device, lines);
    };
    saver_->Hooks.getOV9000Point = [this](const QString &code, const QString &device, QString &tag) {
        return OV9000Points.GetOV9000Point(code, device, tag);
    };
    work_ = std::make_unique<TMainTimerWork>(*engine_);
    saver_->CurrentTableDay = [this] { return work_->LastDayDone; };
    wireTransactionWork();
    work_->Hooks.SwitchTrans = [this] {
        // The day "Trans" held is the one last switched to, whatever the clock says now.
        if (DBType == QLatin1String("P") && !NetEdition) saver_->DayTables().SwitchTrans(work_->LastDayDone);
    };
    work_->Hooks.RecoverAllToSQLDB = [this] { saver_->RecoverAllToSQLDB(); };
    work_->Hooks.RetrySqlLink = [this] {
        // The reconnection at the first failure closed the connection when the server was
        // away: each retry opens it again (a fresh connection with its statements prepared
        // anew), then the link is back when a plain query on the station's tables runs.
        // A failure throws and is logged by the retry.
        if (!db_.Database1.Connected() || db_.Database1.LinkLost()) db_.Database1.Open();
        db_.Query3.Close();
        db_.Query3.SetSQL(QStringLiteral("select * from user1"));
        db_.Query3.Open();
        return true;
    };
    timers_ = new TCommTimers(*work_, this);
    lines_ = std::make_unique<TStationLines>(*engine_, *drv_, this, [this](TOVRACommDrv &drv) -> std::unique_ptr<TCommEngine> {
        return std::make_unique<TStationCommEngine>(drv, *saver_);
    });
    // The further lines step on the same ticks as the first.
    connect(timers_->CommTimer, &QTimer::timeout, this, [this] { lines_->StepOthers(); });
    sound_->Wake = [this] { timers_->WakeDelayTimer(); };
    // Jobs for the line that came during the engine's step go at its end.
    lineJobs_ = new TLineJobs(this);
    lineJobs_->LineFree = [this] { return !lines_->AnyInTick(); };
    lineJobs_->TurnOwed = [this] { return engine_->PollTurnOwed() && timers_->CommTimer->isActive(); };
    lines_->TickEnded = [this] { lineJobs_->Kick(); };
    engine_->TickEnded = [this] { lineJobs_->Kick(); };
    engine_->LineJobs = lineJobs_;
    // A network controller forgets its records as it sends them: the engine steps as soon
    // as bytes of its reply come, so the reply is journalled when its last byte is in, not
    // at the next tick. A command's reply is read as soon as it comes too, so a run of
    // commands (a card queue's backlog, a download) does not wait a tick for each reply. A
    // command placed still starts at the engine's tick: started in a step of its own, a
    // client's run of commands went before the poll cycles owed between them.
    drv_->RxArrived = [this] {
        if (!engine_->NetworkPoll.Replying() && engine_->State != TLineState::CmdReply) return;
        stepSoon(rxStepQueued_, [this] { return engine_->State == TLineState::NetworkWait || engine_->State == TLineState::CmdReply; });
    };
    SetTransLookupStores(&db_, &drv_->ScanList());
}

void TCommStation::stepSoon(bool &queued, const std::function<bool()> &due)
{
    if (queued || !timers_->CommTimer->isActive()) return;
    queued = true;
    QTimer::singleShot(0, this, [this, &queued, due] {
        queued = false;
        if (due() && timers_->CommTimer->isActive()) work_->CommTimerTimer();
    });
}

TCommStation::~TCommStation()
{
    drv_->RxArrived = nullptr;
    // The queue reads the engine: it goes first, telling the givers of waiting jobs.
    if (engine_) engine_->TickEnded = nullptr;
    delete lineJobs_;
    if (engine_) engine_->LineJobs = nullptr;
    lineJobs_ = nullptr;
    if (timers_) timers_->Stop();
    if (lines_) lines_->TickEnded = nullptr;
    lines_.reset();
    SetTransLookupStores(nullptr, nullptr);
    link_->UseLine(nullptr);
    if (IORunList) IORunList->SetSaveTrans(nullptr);
    actions_.reset();
    newUi_.reset();
    if (saver_) saver_->Receivers = nullptr;
    fanOut_.reset();
    sound_.reset();
    points_.reset();
    work_.reset();
    engine_.reset();
    saver_.reset();
    // The link and the bus ports talk to the driver until they go.
    delete timers_;
    delete busPorts_;
    delete link_;
    delete drv_;
}

// The saved transaction's receivers, the alarm points and sound, and the action queue.
void TCommStation::wireTransactionWork()
{
    points_ = std::make_unique<TAlarmPoints>(db_, io_);
    sound_ = std::make_unique<TAlarmSound>(work_->DelayCount1);
    online_ = std::make_unique<TOnlineLines>();
    fanOut_ = std::make_unique<TTransFanOut>(db_);
    fanOut_->Online = online_.get();
    actions_ = std::make_unique<TActionExecutor>(*work_, db_, *points_);
    points_->Hooks.offAlarmBuzzer = [this] { sound_->OffAlarmBuzzer(); };
    saver_->Hooks.pointInAlarm = [this](const QString &tag, const QString &type) { points_->PointInAlarm(tag, type); };
    saver_->Receivers = fanOut_.get();
    saver_->Hooks.storeInterfaceExport = [this](const TSavedTrans &t) {
        ZantrelTr(TStoreTrans{t.device, t.card, t.shownName, t.staff, t.user1, t.user2Value, t.code, t.transDate, t.transTime,
                              drv_->ScanList().GetUnitNo(t.device)});
    };
    saver_->Hooks.showUserStatus = ShowUserStatus;
    TransFanOutHooks &f = fanOut_->Hooks;
    // "Printer is not ready" goes to the user label alone.
    f.showUserStatus = [](const QString &text) {
        if (UserLabelHook) UserLabelHook(text);
    };
    f.unitOf = [this](const QString &device) { return drv_->ScanList().GetUnitNo(device); };
    f.setAlarmMark = [this](const QString &device, QChar mark) { drv_->ScanList().SetAlarmMark(device, mark); };
    f.pointInAlarm = saver_->Hooks.pointInAlarm;
    f.onAlarmBuzzer = [this] { sound_->OnAlarmBuzzer(); };
    engine_->Hooks.DumpToPeskarDir = [this](const QByteArray &record, const QString &device) {
        fanOut_->Attendance().DumpToPeskarDir(QString::fromLatin1(record), device);
    };
    newUi_ = std::make_unique<TNewInterface>();
    f.showNewTranPanel = [this](const QString &text, QChar code, const QString &photo) { newUi_->ShowNewTranPanel(text, code, photo); };
    engine_->Hooks.ShowNewTranPanel = [this](const QString &photo, const QString &text, const QString &code) {
        newUi_->ShowNewTranPanel(text, code.isEmpty() ? QChar() : code.at(0), photo);
    };
    work_->Hooks.ShowNewClock = [this] { newUi_->ShowNewClock(); };
    work_->Hooks.InitTranChart = [this](const QList<int> &history) { newUi_->InitTranChart(history); };
    work_->Hooks.ExecuteActions = [this] { actions_->ExecuteActions(); };
    // A condition's action that uses the line is a job on the line's queue like an operator's.
    // It waits for its device on a stack of its own: a window the operator opens meanwhile
    // never holds it.
    actions_->Hooks.onLine = [this](const QString &what, std::function<bool()> job, std::function<void(bool)> done) {
        TLineJobs::TJob j{what, std::move(job), [done = std::move(done)](TLineJobOutcome o) {
                              if (done) done(o == TLineJobOutcome::Done);
                          }};
        j.OwnStack = true;
        lineJobs_->Submit(std::move(j));
    };
    work_->Hooks.AlarmSoundStep = [this] {
        sound_->Tick();
        return sound_->Sounding();
    };
    work_->Hooks.OffAlarmBuzzer = [this] { sound_->OffAlarmBuzzer(); };
}

void TCommStation::AttachIORunList(TIORunList *ioList)
{
    io_ = ioList;
    saver_->SetIORunList(ioList);
    if (ioList)
        ioList->SetSaveTrans([this](int unit, const QString &device, const QString &record, bool reserved, quint8 mode) {
            saver_->SaveTrans(unit, device, record, reserved, mode);
        });
}

void TCommStation::ConfigureDriver(const TCommDriverSettings &s)
{
    // The port closes under whatever waits for it: each job hears it will not run, and a job
    // resting with the line kept ends there rather than go on with the new port.
    if (lineJobs_) lineJobs_->LineDown();
    try {
        drv_->Close();
        drv_->SetPort(s.Port - 1); // the component counts ports from 0 (COM1)
        drv_->SetBaudRate(baudRateOf(s.BaudRate));
        drv_->Communicator_Type = s.Communicator_Type;
        for (int bus = 0; bus < int(s.BusRange.size()); ++bus) drv_->SetBusRange(s.BusRange[bus].first, s.BusRange[bus].second, bus + 1);
        drv_->TmpPath = s.TmpPath;
        drv_->ScanList().MaxDeviceDownCount = s.MaxDeviceDownCount;
        drv_->QAPollOn = s.OV4500QA;
        drv_->LogCommIn = s.LogCommIn;
        drv_->LogGoOut = s.LogGoOut;
        drv_->TimeOutReload = s.ReplyTimeout10ms;
        drv_->PerBusPortOn = s.IndiComm;
        drv_->SpeedTransOn = s.SpeedTrans;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ConfigDriver>") + ExceptionText(e));
    }
}

QString TCommStation::OpenCommPort()
{
    try {
        drv_->Open();
        if (IndiCommOn) busPorts_->InitIndiComms();
        return QString();
    } catch (const std::exception &e) {
        return ExceptionText(e);
    }
}

void TCommStation::BuildScanList()
{
    BuildReaderScanList(db_, drv_->ScanList());
    work_->LoadCSState(db_);
    lines_->Arrange();
}

void TCommStation::Start()
{
    work_->ReadSettings();
    // What was acknowledged before the last stop is stored before anything new is polled.
    if (!(NetEdition && StationRole == QLatin1String("C"))) {
        // Every journal is looked at: the first line's and each converter's, a converter's
        // that has no line now included.
        QStringList journals = lines_->JournalPaths();
        for (const QString &name : QDir(ExeDir).entryList({QStringLiteral("TRANS_*.JNL")}, QDir::Files)) {
            const QString path = GuardedJoin(ExeDir, name);
            if (!path.isEmpty() && !journals.contains(path)) journals << path;
        }
        for (const QString &path : std::as_const(journals)) keepDamagedJournalAside(path);
        lines_->ReplayJournals();
        engine_->ReplayJournal();
        drv_->AskAgainForLastBatches();
        // A network controller's records that only the held file kept.
        engine_->NetworkPoll.LoadHeld();
        if (TTransSaver::SetAsideWaiting()) saver_->RecoverAllToSQLDB();
    }
    sound_->AlarmWaveFile = IniCfg.System.AlarmWavFile;
    timers_->Start(!(NetEdition && StationRole == QLatin1String("C")));
}

void TCommStation::keepDamagedJournalAside(const QString &path)
{
    // Lines that are not the journal's own are passed over by its readers, and a journal
    // whose records are all handed on is made smaller: a copy of a damaged one is kept
    // first, and the operator told.
    const int foreign = TTransJournal(path).ForeignLines();
    if (foreign == 0) return;
    const QString kept = KeepFileAside(path);
    const QString text = QStringLiteral("The journal %1 is damaged: %2 of its lines are not records of the station and are passed over; "
                                        "the records it holds are stored as usual. ")
                             .arg(QDir::toNativeSeparators(path))
                             .arg(foreign)
        + (kept.isEmpty() ? QStringLiteral("No copy of it could be kept.")
                          : QStringLiteral("A copy of it was kept as %1: keep it for your supplier, who may recover what the damaged lines held.")
                                .arg(QDir::toNativeSeparators(kept)));
    TryErrLog(text);
    MsgBox::Inform(QCoreApplication::applicationName(), text, MsgBox::Warning);
}

void TCommStation::Stop() { timers_->Stop(); }

bool TCommStation::StopInOrder(int engineBoundMs, int handlerBoundMs, const std::function<void(const QString &)> &step)
{
    const auto mark = [&step](const char *marker) {
        if (step) step(QLatin1String(marker));
    };
    QElapsedTimer clock;
    clock.start();
    // Events are waited for, not spun over: the comm timer's ticks are what moves the engine.
    const auto waitWhile = [&clock](const std::function<bool()> &busy, int boundMs) {
        while (busy() && clock.elapsed() < boundMs) WaitForEvents(20);
        return !busy();
    };
    mark("Exit.003");
    work_->PauseScanning();
    lines_->SetAbortFlag(true);
    timers_->SystemTimer->stop();
    const auto linesBusy = [this] { return engine_->State != TLineState::Idle || !lines_->OthersAtRest(); };
    if (!timers_->CommTimer->isActive() && linesBusy()) timers_->CommTimer->start();
    const bool idle = waitWhile(linesBusy, engineBoundMs);
    if (!idle) DText(999, QStringLiteral("Exit: the comm engine did not reach idle, state ") + QString::number(StateNumber(engine_->State)));
    // A network controller's records that only memory holds: a last try, else each is logged.
    if (idle) engine_->NetworkPoll.HandOnHeldAtStop();
    mark("Exit.004");
    ClosingFlag = true;
    timers_->CommTimer->stop();
    // Nothing moves the line from here: the jobs still waiting for it are answered now, while
    // their peers' connections are still open, not when the station is taken apart.
    lineJobs_->LineDown();
    // Long work still waiting on a stack of its own (the exit waits for it to end; a station
    // taken apart without the exit does not) ends where it stands, sending nothing more.
    lineJobs_->EndWorkOnItsOwnStack();
    clock.restart();
    waitWhile([this] { return lines_->AnyInTick(); }, handlerBoundMs);
    mark("Exit.005");
    timers_->Timer1->stop();
    clock.restart();
    waitWhile([this] { return work_->ActionBusy; }, handlerBoundMs);
    mark("Exit.006");
    clock.restart();
    waitWhile([this] { return work_->SystemBusy; }, handlerBoundMs);
    timers_->Stop();
    return idle;
}
