#include "host/PlugContext.h"

#include "core/HookNotes.h"
#include "core/Logger.h"

#include <QAction>

TPlugContext::~TPlugContext()
{
    for (const QString &name : std::as_const(services_)) SetServiceHandler(name, nullptr);
}

void TPlugContext::SetService(const QString &name, TServiceHandler handler)
{
    if (!services_.contains(name)) services_ << name;
    const QString installer = NotingInstaller();
    if (installer.isEmpty() || !handler) return SetServiceHandler(name, std::move(handler));
    SetServiceHandler(name, [installer, handler = std::move(handler)](const QStringList &args) {
        const QString outer = NotingInstaller();
        SetNotingInstaller(installer);
        struct TRestore {
            QString Outer;
            ~TRestore() { SetNotingInstaller(Outer); }
        } restore{outer};
        return handler(args);
    });
}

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
