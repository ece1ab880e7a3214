#pragma once
// The camera image viewer as the online transaction window and the map open it. Owned by the
// image viewer's installer (published as a service; see core/TypedServices.h).

#include <QDate>
#include <QString>

struct IImageViewer {
    static constexpr const char *ServiceName = "IImageViewer";
    virtual ~IImageViewer() = default;
    // The frames a camera kept for one transaction (device, image reference), captioned with
    // the transaction's line.
    virtual void ShowTransaction(const QString &device, const QString &imageRef, const QString &caption) = 0;
    // The frames of one camera between two days.
    virtual void ShowDevice(const QString &device, const QDate &from, const QDate &to) = 0;
    // One picture file alone.
    virtual void ShowPicture(const QString &file) = 0;
};
