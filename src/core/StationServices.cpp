#include "core/StationServices.h"

#include "core/MainWindowStatus.h"
#include "core/TransOnlineWindow.h"
#include "core/TypedServices.h"

// The main window's; nothing where there is none (a tool, a unit of its own).
void RefreshMainScreen()
{
    if (IMainWindowStatus *main = ServiceIfPublished<IMainWindowStatus>()) main->RefreshMainScreen();
}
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
// The console's window; not snapped where there is none.
bool TransOnlineSnapped()
{
    ITransOnlineWindow *online = ServiceIfPublished<ITransOnlineWindow>();
    return online && online->TransOnlineSnapped();
}
void ShowTransOnline(bool visible)
{
    if (ITransOnlineWindow *online = Service<ITransOnlineWindow>()) online->ShowTransOnline(visible);
}
