#pragma once
// What the main window shows for the windows of every library, published by the main window
// (see core/TypedServices.h).

#include <QString>

struct IMainWindowStatus {
    static constexpr const char *ServiceName = "IMainWindowStatus";
    virtual ~IMainWindowStatus() = default;
    // A progress text on the operator label, and the label's text as it was before it.
    virtual void ShowStatusMessage(const QString &text) = 0;
    virtual void RestoreStatusMessage() = 0;
    // The bar of speed buttons gives way (false) to a configuration window and comes back
    // (true) after the last one open closes, as it was before the first.
    virtual void ShowMainPanel(bool visible) = 0;
    // The main screen arranged anew after a configuration or card window closed (the map
    // docked or apart, the panels as the settings have them).
    virtual void RefreshMainScreen() = 0;
};
