#pragma once
// What the card holder windows and the web pages ask of the links to the attendance
// programs when holders change: the time clock's flag file, the attendance databases brought
// in step, a holder taken out of the attendance program. Owned by the companion links'
// installer (published as a service; see core/TypedServices.h).

#include <QString>

struct IAttendanceUpkeep {
    static constexpr const char *ServiceName = "IAttendanceUpkeep";
    virtual ~IAttendanceUpkeep() = default;
    // The flag file that tells the time clock program the holders changed; false when it
    // could not be written.
    virtual bool WriteFlagFile() = 0;
    // The attendance database brought in step with the holders (sqlLink: the SQL link's way;
    // a staff number: that holder only), or the other attendance program's.
    virtual void UpdateSulcrin(bool sqlLink, const QString &staffNumber) = 0;
    virtual void UpdateZolun() = 0;
    // A deleted holder taken out of the attendance program.
    virtual void DeleteHolder(const QString &staffNumber) = 0;
};
