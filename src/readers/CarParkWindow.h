#pragma once
// The car park controller's dialog, which the reader tables and the reader operation window
// open on a car park reader. Owned by the console's live windows (published as a service;
// see core/TypedServices.h).

#include <QString>

struct ICarParkWindow {
    static constexpr const char *ServiceName = "ICarParkWindow";
    virtual ~ICarParkWindow() = default;
    // The dialog on a reader, modal.
    virtual void OpenCarParkForm(const QString &readerTag) = 0;
};
