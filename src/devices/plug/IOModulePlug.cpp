/*
 * Sets up the alarm I/O module station as a part and registers named services that create, start
 * and end it; creating it with "S" also adds a label fed by the modules' poll hook.
 */
#include "devices/plug/IOModulePlug.h"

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
    // A label already there ends the call, so a repeated create adds no second one.
    if (!panel || panel->findChild<QLabel *>(QStringLiteral("UMZPoll_Panel"))) return;
    auto *status = new QLabel(panel);
    status->setObjectName(QStringLiteral("UMZPoll_Panel"));
    status->setFrameShape(QFrame::Panel);
    status->setStyleSheet(QStringLiteral("background: black; color: lime;"));
    layout->addWidget(status);
    // The hook may outlive the label, which its panel owns; the guarded pointer then reads null
    // and the text is dropped.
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
    // The layout getter is copied here but called only at creation.
    ctx.SetService(QStringLiteral("CreateIOModules"), [station, layout = ctx.Main.ServerPanelLayout](const QStringList &args) {
        station->Create();
        if (args.value(0) == QLatin1String("S") && layout) addPollPanel(*station, layout());
        NoteHooks(QStringLiteral("alarm I/O modules"), station->Modules().Hooks, station);
        return QVariant(true);
    });
    ctx.SetService(QStringLiteral("StartIOModules"), [station](const QStringList &args) {
        // With no argument, value(0) is empty and Start gets false.
        return QVariant(station->Start(args.value(0) == QLatin1String("S")));
    });
    ctx.SetService(QStringLiteral("EndIOModules"), [station](const QStringList &) {
        station->End();
        return QVariant(true);
    });
}
