#pragma once
// The new interface drawn on the main window's status pictures, owned by the new interface's
// installer (published as a service; see core/TypedServices.h): the clock, the LED panel the
// polls draw on and the last-transaction panel, which shows firstLine as its first line.
// False when the main window has no status pictures to draw on.

#include <QString>

struct INewInterfaceStart {
    static constexpr const char *ServiceName = "INewInterfaceStart";
    virtual ~INewInterfaceStart() = default;
    virtual bool StartNewInterface(const QString &firstLine) = 0;
};
