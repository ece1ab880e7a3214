#pragma once
// The "Status" window and its log of command lines, which the command layer, the card sends
// and the station's jobs write to. Owned by the station message channel's installer
// (published as a service; see core/TypedServices.h).

#include <QString>

struct IStatusWindow {
    static constexpr const char *ServiceName = "IStatusWindow";
    virtual ~IStatusWindow() = default;
    // The window shown above the others.
    virtual void Show() = 0;
    // A line added to its log.
    virtual void AddLine(const QString &text) = 0;
    virtual void Hide() = 0;
};
