#include "host/PlugContext.h"

#include "core/HookNotes.h"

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
