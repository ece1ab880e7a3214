/*
 * Cuts camera frames down to small photos, stores them as JPEG files, and copies or removes
 * pictures in a photo folder. File names are joined to their folder through GuardedJoin, whose
 * empty answer means a refused name, so the code that writes or removes tests for it before it
 * touches a file. SaveSnapShot and PutIntoDir hold the whole picture in memory and hand it to
 * ReplaceDurably. Failures are logged and come back as false.
 */
#include "cards/Photos.h"

#include "core/IniSettings.h"
#include "core/Logger.h"
#include "platform/DurableFile.h"
#include "platform/GuardedPath.h"
#include "platform/MessageBox.h"

#include <QBuffer>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

QImage SnapShotCut(const QImage &frame)
{
    if (frame.isNull()) return {};
    // Copy through a painter so a frame narrower or lower than the cut leaves black, not
    // undefined, pixels.
    QImage cut(200, 240, QImage::Format_RGB32);
    cut.fill(Qt::black);
    {
        QPainter p(&cut);
        p.drawImage(QPoint(0, 0), frame.convertToFormat(QImage::Format_RGB32), QRect(60, 0, 200, 240));
    }
    // Example: photo pixel (99, 119) is cut pixel (198, 238), which is column 258, row 238 of the
    // frame.
    QImage half(100, 120, QImage::Format_RGB32);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 100; ++x) half.setPixel(x, y, cut.pixel(2 * x, 2 * y));
    return half;
}

bool SaveSnapShot(const QImage &frame, const QString &photoFolder, const QString &photoName)
{
    try {
        if (frame.isNull()) {
            DText(0, QStringLiteral("SnapShot : no camera frame, nothing stored"));
            return false;
        }
        QDir().mkpath(photoFolder);
        const QString target = GuardedJoin(photoFolder, photoName + QStringLiteral(".jpg"));
        if (target.isEmpty()) {
            err_log(QStringLiteral("SnapShot : refused photo name ") + photoName);
            return false;
        }
        QByteArray jpeg;
        // The JPEG is encoded into memory first, so an encoder failure ends the condition below
        // before the old file is touched; why is then still empty and the log names the path
        // alone.
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QString why;
        // The older picture is replaced in one step: a failed write keeps it.
        if (!SnapShotCut(frame).save(&buffer, "JPG", 90) || !ReplaceDurably(target, jpeg, &why)) {
            err_log(QStringLiteral("SnapShot : cannot write ") + target + (why.isEmpty() ? QString() : QStringLiteral(" : ") + why));
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        err_log(QStringLiteral("SnapShot : ") + ExceptionText(e));
        return false;
    }
}

QString HolderPhotoPath(const QString &photoName) { return GuardedJoin(HolderPhotoFolder(), photoName.trimmed()); }

bool PhotoNameAccepted(const QString &photoName)
{
    // An empty name has no path either and is refused here, while RemoveHolderPhoto takes it as
    // nothing to do.
    if (!HolderPhotoPath(photoName).isEmpty()) return true;
    DText(999, QStringLiteral("<Photo> refused photo name ") + photoName);
    MsgBox::Inform(QString(), QStringLiteral("Invalid photo file name: ") + photoName, MsgBox::Error);
    return false;
}

bool RemoveHolderPhoto(const QString &photoName)
{
    const QString name = photoName.trimmed();
    if (name.isEmpty()) return true;
    const QString path = HolderPhotoPath(name);
    if (path.isEmpty()) {
        DText(999, QStringLiteral("<Photo> refused photo name ") + name);
        return false;
    }
    // exists() follows links, so a link whose target is gone counts as missing; the second test
    // sends such a link on to be removed.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return true;
    if (QFile::remove(path)) return true;
    DText(999, QStringLiteral("<Photo> cannot remove ") + path);
    return false;
}

QString PickedSourcePath(const QString &folder, const QString &fileName)
{
    if (folder.endsWith(QLatin1Char('/'))) return folder + fileName;
    return folder + QLatin1Char('/') + fileName;
}

bool PutIntoDir(const QString &baseFolder, const QString &subFolder, const QString &folder, const QString &fileName,
                QString &pickedPath)
{
    const QString targetFolder = baseFolder + subFolder;
    pickedPath = PickedSourcePath(targetFolder, fileName);
    try {
        const QString target = GuardedJoin(targetFolder, fileName);
        const QString source = PickedSourcePath(folder, fileName);
        // The order matters: a refused name or a missing source ends the chain before mkpath
        // creates the folder.
        bool ok = !target.isEmpty() && QFileInfo(source).isFile() && QDir().mkpath(targetFolder);
        // A file picked from the target folder itself succeeds without a copy. The canonical path
        // of a target that does not exist yet is empty, so it differs from the source's and the
        // copy runs.
        if (ok && QFileInfo(source).canonicalFilePath() != QFileInfo(target).canonicalFilePath()) {
            QFile in(source);
            QString why;
            // A picture is small; a file far beyond any photo is not read into memory.
            ok = in.size() <= kMaxPictureBytes && in.open(QIODevice::ReadOnly);
            // The older picture is replaced in one step: a failed copy keeps it.
            if (ok) ok = ReplaceDurably(target, in.readAll(), &why);
            if (!why.isEmpty()) err_log(QStringLiteral("PutIntoDir : ") + why);
        }
        if (!ok) DText(999, QStringLiteral("Failed to save map : ") + pickedPath);
        return ok;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("Failed to save map : ") + pickedPath);
        err_log(QStringLiteral("PutIntoDir : ") + ExceptionText(e));
        return false;
    }
}
