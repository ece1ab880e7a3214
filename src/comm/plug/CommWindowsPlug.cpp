/*
 * Connects two windows to the host: a menu action opens the modem tester, and a published
 * ITextConsole service opens the text console. One set of console hooks is built at install; the
 * hooks maker and the service each hand out copies of it, so both lead to the same pulse command
 * and line queue.
 */
#include "comm/plug/CommWindowsPlug.h"

#include "comm/commands/UserCommands.h"
#include "comm/forms/ModemTestForm.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "core/HookNotes.h"
#include "core/ServiceConsole.h"
#include "core/StationServices.h"
#include "core/TextConsole.h"
#include "core/TypedServices.h"
#include "core/forms/RAZizoForm.h"
#include "host/PlugContext.h"
#include "platform/SerialPortNames.h"

#include <QWidget>
#include <memory>

namespace {

TRazizoHooks consoleHooks(TPlugContext &ctx)
{
    TRazizoHooks hooks;
    // Command 13 to that one reader.
    hooks.SendPulseOpen = [&commands = ctx.Commands](const QString &tag) {
        // The same tag at both ends keeps the command to a single reader.
        TReaderTarget target;
        target.FromReader = tag;
        target.ToReader = tag;
        TSendCommandArgs args;
        args.ReaderTable = QStringLiteral("rdrmain");
        args.CardTable = QStringLiteral("output");
        return commands.Send_Command(13, target, args);
    };
    hooks.OnLine = LineJobGiver(ctx.Comm.LineJobs());
    return hooks;
}

} // namespace

void InstallCommWindows(TPlugContext &ctx)
{
    const TRazizoHooks console = consoleHooks(ctx);
    NoteHooksMaker<TRazizoHooks>(QStringLiteral("text console"), [console] { return console; });
    QWidget *parent = ctx.Parent;
    StationDb &db = ctx.Db;
    // Port names are read at each click, so the list is current when the window opens.
    OnMenuAction(ctx, QStringLiteral("ModemTester1"), [parent] { ShowModemTestForm(parent, PresentComPortNames()); });
    struct TConsoleAnswer : ITextConsole {
        TConsoleAnswer(QWidget *p, StationDb &d, TRazizoHooks h) : parent(p), db(d), hooks(std::move(h)) {}
        void ShowConsole() override { ShowRAZizoForm(parent, db, hooks); }
        QWidget *parent;
        StationDb &db;
        TRazizoHooks hooks;
    };
    auto answer = std::make_shared<TConsoleAnswer>(parent, db, console);
    PublishService<ITextConsole>(answer.get(), QStringLiteral("communication windows"));
    // The service is published as a bare pointer; this capture keeps the object alive until it is
    // withdrawn.
    ctx.AtEnd([answer] { WithdrawService<ITextConsole>(answer.get()); });
}
