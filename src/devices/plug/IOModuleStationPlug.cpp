/*
 * Ties the alarm I/O modules' driver to the station's start and exit. The install step publishes
 * the driver in the context and the later steps fetch it from there, so before the install they do
 * nothing, and the start answers false.
 */
#include "devices/plug/IOModuleStationPlug.h"

#include "core/HookNotes.h"
#include "devices/iomodule/IOModuleStation.h"
#include "host/PlugContext.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>

namespace {

// The modules' poll status on the server window, made once.
void addPollPanel(TIOModuleStation &station, QBoxLayout *layout)
{
    QWidget *panel = layout ? layout->parentWidget() : nullptr;
    // The object name marks the panel as made: a second call finds the label and leaves it and its
    // hook alone.
    if (!panel || panel->findChild<QLabel *>(QStringLiteral("UMZPoll_Panel"))) return;
    auto *status = new QLabel(panel);
    status->setObjectName(QStringLiteral("UMZPoll_Panel"));
    status->setFrameShape(QFrame::Panel);
    status->setStyleSheet(QStringLiteral("background: black; color: lime;"));
    layout->addWidget(status);
    // The hook is kept by the modules, while the label belongs to the panel; once the label is
    // deleted the pointer turns null and later texts are dropped.
    QPointer<QLabel> shown(status);
    station.Modules().Hooks.ShowPollStatus = [shown](const QString &text) {
        if (shown) shown->setText(text);
    };
}

} // namespace

void InstallIOModuleStation(TPlugContext &ctx)
{
    TIOModuleStation *station = InstallIOModules(ctx.Parent, ctx.Db, ctx.Comm, ctx.Commands, ctx.ClientPoll);
    ctx.SetPart(station);
}

void MakeIOModules(TPlugContext &ctx, bool serverStation)
{
    TIOModuleStation *station = ctx.Part<TIOModuleStation>();
    if (!station) return;
    station->Create();
    if (serverStation && ctx.Main.ServerPanelLayout) addPollPanel(*station, ctx.Main.ServerPanelLayout());
    NoteHooks(QStringLiteral("alarm I/O modules"), station->Modules().Hooks, station);
}

bool StartIOModules(TPlugContext &ctx, bool serverStation)
{
    TIOModuleStation *station = ctx.Part<TIOModuleStation>();
    return station && station->Start(serverStation);
}

void EndIOModules(TPlugContext &ctx)
{
    if (TIOModuleStation *station = ctx.Part<TIOModuleStation>()) station->End();
}
