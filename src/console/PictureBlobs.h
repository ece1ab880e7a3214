#pragma once
// Pictures kept in the database instead of files: floor-plan pictures (ImgMap, kind "M"),
// operator photos (ImgSysU, kind "S") and card holder photos (ImgCard, kind "C").
// SaveBlobToFile writes a stored picture to a file for a picture component to load;
// LoadBlobFromFile stores a picture file as a photo, re-encoded in the format its name ends
// with.

#include "core/PictureBlobStore.h"

#include <QByteArray>
#include <QHash>
#include <QString>

class StationDb;

class TPictureBlobs final : public IPictureBlobs {
public:
    explicit TPictureBlobs(StationDb &db);

    // Largest picture file or stored picture taken, and the largest picture size decoded.
    static constexpr qint64 MaxPictureBytes = 16 * 1024 * 1024;
    static constexpr int MaxPictureSide = 8000;

    // True when fileName holds the stored picture: written now, or, for a plan, left as it
    // was because that plan's stored stamp is the one last written to that file. False for
    // a missing row, an empty picture, an unknown kind or a failed write.
    bool SaveBlobToFile(const QString &kind, const QString &key, const QString &fileName) override;
    // Replaces the photo of key (kind "S" operators, any other kind card holders) with the
    // picture of fileName in one database transaction; the old photo stays when the file
    // is no picture or the store fails. True when the new photo is stored.
    bool LoadBlobFromFile(const QString &kind, const QString &key, const QString &fileName) override;

    // The stamps of the plan pictures written so far are forgotten (a restore, a reconnect).
    void ForgetMapStamps() { mapStamps_.clear(); }

private:
    StationDb &db_;
    // Plan tag -> the stamp of its picture last written, and the file it went to.
    struct Written {
        QString Stamp, File;
    };
    QHash<QString, Written> mapStamps_;
};

// The picture in bytes decoded as a bitmap (a name ending in "BMP", any letter case) or a
// JPEG picture (anything else) and encoded again in that format; empty when the bytes are
// not such a picture or are too large.
QByteArray ReencodePicture(const QString &fileName, const QByteArray &bytes);
