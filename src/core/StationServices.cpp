#include "core/StationServices.h"

#include "core/Logger.h"
#include "core/MainWindowStatus.h"
#include "core/TypedServices.h"

#include <QHash>

namespace {
QHash<QString, TServiceHandler> &handlers()
{
    static QHash<QString, TServiceHandler> h;
    return h;
}
QList<TServiceCall> &calls()
{
    static QList<TServiceCall> c;
    return c;
}
// Unattended runs never collect an unbounded record.
constexpr int MaxRecordedCalls = 1000;

QVariant call(const char *name, const QStringList &args = {}) { return CallService(QLatin1String(name), args); }
bool callBool(const char *name, const QStringList &args = {})
{
    const QVariant v = call(name, args);
    return v.isValid() && v.toBool();
}
} // namespace

void SetServiceHandler(const QString &name, TServiceHandler handler)
{
    if (handler) handlers().insert(name, std::move(handler));
    else handlers().remove(name);
}

QVariant CallService(const QString &name, const QStringList &args)
{
    try {
        const auto it = handlers().constFind(name);
        if (it != handlers().constEnd()) return (*it)(args);
        if (calls().size() >= MaxRecordedCalls) calls().removeFirst();
        calls().append({name, args});
        DText(10, QStringLiteral("<Service> not installed: ") + name + QStringLiteral(" [") + args.join(QLatin1Char(',')) + QLatin1Char(']'));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Service> ") + name + QStringLiteral(" : ") + QString::fromLocal8Bit(e.what()));
    }
    return {};
}

bool HasServiceHandler(const QString &name) { return handlers().contains(name); }

QList<TServiceCall> TakeServiceCalls()
{
    QList<TServiceCall> taken;
    taken.swap(calls());
    return taken;
}

void ClearServiceHandlers() { handlers().clear(); }

void ShowLatestPhoto() { call("ShowLatestPhoto"); }

void RefreshMainScreen() { call("RefreshMainScreen"); }
// The main window's; nothing where there is none (a tool, a unit of its own).
void ShowStatusMessage(const QString &text)
{
    if (IMainWindowStatus *main = ServiceIfPublished<IMainWindowStatus>()) main->ShowStatusMessage(text);
}
void RestoreStatusMessage()
{
    if (IMainWindowStatus *main = ServiceIfPublished<IMainWindowStatus>()) main->RestoreStatusMessage();
}
void ShowMainPanel(bool visible)
{
    if (IMainWindowStatus *main = ServiceIfPublished<IMainWindowStatus>()) main->ShowMainPanel(visible);
}
bool TransOnlineSnapped() { return callBool("TransOnlineSnapped"); }
void ShowTransOnline(bool visible) { call("ShowTransOnline", {visible ? QStringLiteral("Y") : QStringLiteral("N")}); }
bool SaveBlobToFile(const QString &kind, const QString &key, const QString &fileName)
{
    return callBool("SaveBlobToFile", {kind, key, fileName});
}
void LoadBlobFromFile(const QString &kind, const QString &key, const QString &fileName)
{
    call("LoadBlobFromFile", {kind, key, fileName});
}
