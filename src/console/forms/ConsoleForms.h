#pragma once
// The console's windows the other libraries reach: the on-line transaction window, published
// as ITransOnlineWindow (core/TransOnlineWindow.h) by the main form, in one place, and made the
// first time it is shown.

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
};

void InstallConsoleForms(const TConsoleContext &context);
// Withdraws the service and frees the window.
void RemoveConsoleForms();
// The online transaction window, made when missing (nullptr without an installed context).
TTransOnlineForm *TransOnlineForm();
