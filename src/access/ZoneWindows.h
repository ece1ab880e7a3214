#pragma once
// The windows of one time zone or floor zone, which the access level editors and the time
// zone list open and the reader windows own (published by their installer; see
// core/TypedServices.h).

#include <QString>

struct IZoneWindows {
    static constexpr const char *ServiceName = "IZoneWindows";
    virtual ~IZoneWindows() = default;
    // A time zone's details, modal; true when a day timer of it was changed there.
    virtual bool OpenZoneDetail(const QString &zone) = 0;
    // A floor zone's details, modal.
    virtual void OpenFloorZoneDetail(const QString &floorZone) = 0;
    // The time-zone finder started on a tag: the tag chosen, empty when it was cancelled.
    virtual QString LocateZone(const QString &fromTag) = 0;
};
