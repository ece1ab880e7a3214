/*
 * Ties the poll machine in TIOModules to its link, its 500 ms timer and the rest of the station.
 * The order is Create, which loads the modules, then Start, then End; Start creates if needed, and
 * the destructor ends what was created. InstallIOModules connects the hooks through which operator
 * commands and the client poll reach the modules.
 */
#include "devices/iomodule/IOModuleStation.h"

#include "devices/iomodule/IOModuleLink.h"

#include "comm/commands/ClientPoll.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/trans/AlarmPoints.h"
#include "comm/trans/OnlineLines.h"
#include "comm/trans/TransSaver.h"
#include "core/Logger.h"
#include "core/StationSleep.h"
#include "core/StopWaits.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

// modules_ keeps a reference to *link_, so link_ must be declared first: it is then built earlier
// and destroyed later.
TIOModuleStation::TIOModuleStation(StationDb &db, QObject *parent)
    : QObject(parent), link_(std::make_unique<TIOModuleQtLink>()), modules_(std::make_unique<TIOModules>(db, *link_))
{
    setObjectName(QStringLiteral("TUMZForm"));
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer1"));
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, [this] {
        // The machine never waits, so a tick cannot overlap the next one.
        modules_->Tick();
    });
    modules_->Hooks.WaitStep = [this] {
        // The modules' link is their own: the controllers' line serves the jobs waiting for it.
        if (LetOthersThrough) LetOthersThrough();
        // Each step takes its whole time, however many events end the turns before it.
        QElapsedTimer step;
        step.start();
        while (step.elapsed() < WaitStepMs && !DeviceWaitsAborted()) WaitForEvents(int(WaitStepMs - step.elapsed()));
    };
}

TIOModuleStation::~TIOModuleStation()
{
    if (created_ && !ended_) End();
}

void TIOModuleStation::Create()
{
    if (created_) return;
    created_ = true;
    modules_->LoadUMZFromDB();
}

bool TIOModuleStation::Start(bool serverStation)
{
    if (!created_) Create();
    modules_->ServerStation = serverStation;
    const bool ready = modules_->Start();
    // The timer starts even when the port did not open, since the ticks are what retry it.
    if (serverStation) timer_->start();
    return ready;
}

void TIOModuleStation::End()
{
    if (ended_ || !created_) return;
    ended_ = true;
    // Stopped first, so that no tick reopens the port after End has closed it.
    timer_->stop();
    modules_->End();
}

TIOModuleStation *InstallIOModules(QObject *owner, StationDb &db, TCommStation &comm, TUserCommands &commands, TClientPoll &clientPoll)
{
    auto *station = new TIOModuleStation(db, owner);
    // The hooks may outlive the station object. The QPointer then reads as null and they answer
    // false or empty.
    QPointer<TIOModuleStation> s(station);
    station->Modules().Points = &comm.AlarmPoints();
    station->Modules().Saver = &comm.Saver();
    station->Modules().Online = &comm.OnlineLines();
    station->Modules().Poll = &comm.Engine();
    // commands is held by reference and must outlive any wait of this station.
    station->LetOthersThrough = [&commands] { commands.LetWaitingJobsThrough(); };

    commands.Hooks.UMZSendCommand = [s](const QString &device, const QString &operation) {
        return s && s->Created() && s->Modules().UMZ_SendCommand(device, operation, QString());
    };
    clientPoll.Hooks.NextUMZ = [s] {
        QString text;
        return s && s->Created() && s->Modules().Client_GetNextUMZ(text) ? text : QString();
    };
    clientPoll.Hooks.PutUMZStatus = [s](int logicalPoint, const QString &status) {
        if (s && s->Created()) s->Modules().PutUMZStatus(logicalPoint, status);
    };
    return station;
}
