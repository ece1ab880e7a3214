#pragma once
// The console's windows reached by name: the named calls it answers ("ShowTransOnline",
// "TransOnlineSnapped", "RefreshMainScreen") are installed here, in one place, by the main
// form; the online transaction window is made the first time it is shown.

#include <functional>

class QWidget;
class StationDb;
class TOnlineLines;
class TTransOnlineForm;

struct TConsoleContext {
    StationDb *Db = nullptr;
    TOnlineLines *Lines = nullptr;
    QWidget *MainWindow = nullptr;
    // The alternative main screen is on (known once the settings are read).
    std::function<bool()> NewInterfaceOn;
    // Re-arranges the main window after a configuration or card window closed.
    std::function<void()> RefreshMainScreen;
};

void InstallConsoleForms(const TConsoleContext &context);
// Removes the handlers and frees the window.
void RemoveConsoleForms();
// The online transaction window, made when missing (nullptr without an installed context).
TTransOnlineForm *TransOnlineForm();
