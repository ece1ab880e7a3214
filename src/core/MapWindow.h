#pragma once
// The floor-plan map window as other windows and parts reach it: its card list refreshed,
// the panels of its status bar, its help button, its buttons by the operator's rights, the
// newest picture of the camera it stands on. Owned by
// the map's installer (published as a service; see core/TypedServices.h); nothing happens
// while the map window is not made.

#include <QString>

struct IMapWindow {
    static constexpr const char *ServiceName = "IMapWindow";
    virtual ~IMapWindow() = default;
    // The holders' list and tree read anew (cards were imported or changed).
    virtual void RefreshCards() = 0;
    // The modem panel's text (the port settings a modem is on).
    virtual void SetModemPanel(const QString &text) = 0;
    // Panel n (0 to 7) of its status bar.
    virtual void SetStatusPanel(int panel, const QString &text) = 0;
    // Its Help button offered only where a help file is installed.
    virtual void OfferHelp(bool installed) = 0;
    // Its buttons enabled and shown by the logged-in operator's rights (treeViewShown: the
    // system tree is ticked in the View menu).
    virtual void ApplyOperatorRights(bool treeViewShown) = 0;
    // The newest picture asked of the camera the map stands on; false without a map window.
    virtual bool RequestLatestPicture() = 0;
};
