#include "cards/Photos.h"

#include "core/Logger.h"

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
        const QString target = QDir(photoFolder).filePath(photoName + QStringLiteral(".jpg"));
        // Write beside the target first so a failed encoding never leaves half a file.
        const QString part = target + QStringLiteral(".part");
        QFile::remove(part);
        if (!SnapShotCut(frame).save(part, "JPG", 90)) {
            QFile::remove(part);
            err_log(QStringLiteral("SnapShot : cannot write ") + target);
            return false;
        }
        QFile::remove(target);
        if (!QFile::rename(part, target)) {
            QFile::remove(part);
            err_log(QStringLiteral("SnapShot : cannot write ") + target);
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        err_log(QStringLiteral("SnapShot : ") + ExceptionText(e));
        return false;
    }
}

QString PickedSourcePath(const QString &folder, const QString &fileName)
{
    if (folder.endsWith(QLatin1Char('/'))) return folder + fileName;
    return folder + QLatin1Char('/') + fileName;
}

bool PutIntoDir(const QString &baseFolder, const QString &subFolder, const QString &folder, const QString &fileName,
                QString &pickedPath)
{
    pickedPath = baseFolder + subFolder + QLatin1Char('/') + fileName;
    try {
        const QString source = PickedSourcePath(folder, fileName);
        bool ok = QFileInfo(source).isFile() && QDir().mkpath(baseFolder + subFolder);
        if (ok && QFileInfo(source).absoluteFilePath() != QFileInfo(pickedPath).absoluteFilePath()) {
            // Copy beside the target, then replace, so a failed copy keeps the older picture.
            const QString part = pickedPath + QStringLiteral(".part");
            QFile::remove(part);
            ok = QFile::copy(source, part);
            if (ok) {
                QFile::remove(pickedPath);
                ok = QFile::rename(part, pickedPath);
            }
            if (!ok) QFile::remove(part);
        }
        if (!ok) DText(999, QStringLiteral("Failed to save map : ") + pickedPath);
        return ok;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("Failed to save map : ") + pickedPath);
        err_log(QStringLiteral("PutIntoDir : ") + ExceptionText(e));
        return false;
    }
}
