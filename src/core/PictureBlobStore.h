#pragma once
// Pictures kept in the database instead of files, as the card holder windows and the photo
// wall use them: kinds "M" (floor plans), "S" (operators) and "C" (card holders). Owned by
// the map windows' installer (published as a service; see core/TypedServices.h).

#include <QString>

struct IPictureBlobs {
    static constexpr const char *ServiceName = "IPictureBlobs";
    virtual ~IPictureBlobs() = default;
    // True when fileName holds the stored picture of key; false for a missing row, an empty
    // picture, an unknown kind or a failed write.
    virtual bool SaveBlobToFile(const QString &kind, const QString &key, const QString &fileName) = 0;
    // Stores the picture of fileName as key's photo; true when it is stored (the old photo
    // stays otherwise).
    virtual bool LoadBlobFromFile(const QString &kind, const QString &key, const QString &fileName) = 0;
};
