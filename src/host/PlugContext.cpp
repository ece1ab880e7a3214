#include "host/PlugContext.h"

#include "core/HookNotes.h"
#include "core/Logger.h"

#include <QAction>

bool OnMenuAction(TPlugContext &context, const QString &name, std::function<void()> run)
{
    QAction *act = context.Menus.Find ? context.Menus.Find(name) : nullptr;
    if (!act) {
        DText(999, QStringLiteral("<Main.Actions> no action ") + name);
        return false;
    }
    // The action is the main window's: the connection goes with it.
    QObject::connect(act, &QAction::triggered, act, [run = std::move(run)] { run(); });
    return true;
}
