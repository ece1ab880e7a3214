#pragma once
// The attendance programs as the station link's windows and the mobile requests reach them:
// a holder's day re-processed, the attendance program closed. Owned by the companion links'
// installer (published as a service; see core/TypedServices.h).

#include <QString>

struct IAttendanceLinks {
    static constexpr const char *ServiceName = "IAttendanceLinks";
    virtual ~IAttendanceLinks() = default;
    // A holder's transactions of a day handed to the attendance program again; false when
    // they could not be.
    virtual bool Reprocess(const QString &staffNumber, const QString &date) = 0;
    // The attendance program closed (the network status window's Terminate), where the
    // settings link the station to it.
    virtual void CloseAttendanceProgram() = 0;
};
