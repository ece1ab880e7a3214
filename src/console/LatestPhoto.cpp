/*
 * Works out the sizes and label texts of the latest-photo display and carries the two zoom frames
 * over a restart. The layout and text functions depend only on their arguments, while the
 * department lookup reads the cards table. LoadZoomState and SaveZoomState mirror each other: the
 * same keys and bitmap paths, with an empty file standing for a frame without a picture.
 */
#include "console/LatestPhoto.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/DurableFile.h"
#include "platform/Query.h"
#include "platform/QueryFields.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace latest_photo {
constexpr int NormalHeight = 250;
// Checked against the file size before the bitmap is opened, so an oversized file is never read
// into memory.
constexpr qint64 MaxBitmapBytes = 16 * 1024 * 1024;
} // namespace latest_photo

using namespace latest_photo;

// A z outside 2 to 4 gives the normal layout with the defaults of TPhotoLayout. For z = 3 with two
// frames the window is 730 x 531, a picture 300 x 360 and the frame distance 360.
TPhotoLayout LatestPhotoLayout(int z, int zoomFrame, int readerCount)
{
    TPhotoLayout l;
    l.Zoom = z >= 2 && z <= 4;
    if (!l.Zoom) {
        l.Window = QSize(readerCount == 1 ? 165 : readerCount == 2 ? 326 : readerCount == 3 ? 484 : 654, NormalHeight);
        l.Picture = QSize(100, 120);
        return l;
    }
    l.Factor = z;
    l.Picture = QSize(z * 100, z * 120);
    l.Frames = zoomFrame == 1 ? 1 : 2;
    l.Window = QSize(zoomFrame == 1 ? z * 100 + 65 : z * 200 + 130, z * 120 + 171);
    l.FrameWidth = 160 + z * 100 - 100;
    return l;
}

bool ExtendedFrame(int frame, int zoomFrame) { return (frame == 1 && zoomFrame >= 1) || (frame == 2 && zoomFrame == 2); }

TFrameTexts FrameTexts(int frame, int zoomFrame, const QString &name, const QString &posDepart, const QString &dateTime, const QString &text)
{
    if (ExtendedFrame(frame, zoomFrame)) return {name, posDepart, dateTime + QStringLiteral("  ") + text};
    return {name.left(14), dateTime, text};
}

QString GetPosDepart(StationDb &db, const QString &name)
{
    try {
        TQuery q(db.Query1.DatabaseName);
        if (!db.RunSQL(q, QStringLiteral("select * from cards where name=:n"), {{QStringLiteral("n"), name}}, true)) return {};
        return query_fields::field(q, QStringLiteral("User1")) + QStringLiteral("  ") + query_fields::field(q, QStringLiteral("User2"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<LatestPhoto.PosDepart>") + ExceptionText(e));
        return {};
    }
}

// Frames count from 1 here but from 0 in ZoomTextKey, hence the f + 1 in the callers.
QString ZoomPictureFile(int frame) { return ExeDir + (frame == 1 ? QStringLiteral("_PF1_.bmp") : QStringLiteral("_PF2_.bmp")); }

TZoomState LoadZoomState()
{
    TZoomState s;
    for (int f = 0; f < 2; ++f) {
        TZoomFrame &frame = s.Frames[size_t(f)];
        frame.Texts.Name = IniKeyText(ZoomTextKey(f, 0));
        frame.Texts.Line2 = IniKeyText(ZoomTextKey(f, 1));
        frame.Texts.Line3 = IniKeyText(ZoomTextKey(f, 2));
        const QString file = ZoomPictureFile(f + 1);
        // A frame without a name counts as unused, so its bitmap is not looked at even if one is
        // there.
        if (frame.Texts.Name.isEmpty() || !QFile::exists(file)) continue;
        QFile in(file);
        if (in.size() > MaxBitmapBytes || !in.open(QIODevice::ReadOnly)) {
            DText(999, QStringLiteral("<LatestPhoto.FCr> ") + file + QStringLiteral(" not read"));
            continue;
        }
        QImageReader reader(&in, "BMP");
        // The size comes from the bitmap's header, so excessive dimensions are refused before the
        // pixels are decoded.
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > 8000 || size.height() > 8000 || !reader.read(&frame.Picture)) {
            // Drops whatever a failed read may have left, so that callers need only test for a
            // null picture.
            frame.Picture = QImage();
            // An empty frame picture was saved as an empty file: nothing to say about it.
            if (in.size() > 0) DText(999, QStringLiteral("<LatestPhoto.FCr> ") + file + QStringLiteral(" is no bitmap"));
        }
    }
    s.Top = IniKeyNumber(IniKey::ZoomTop);
    s.Left = IniKeyNumber(IniKey::ZoomLeft);
    return s;
}

bool SaveZoomState(const TZoomState &s)
{
    bool ok = true;
    for (int f = 0; f < 2; ++f) {
        const TZoomFrame &frame = s.Frames[size_t(f)];
        QByteArray bytes;
        if (!frame.Picture.isNull()) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            ok &= frame.Picture.save(&buffer, "BMP");
        }
        QString error;
        // Runs for a null picture too: the empty bytes replace an earlier bitmap, which would
        // otherwise reappear at the next start.
        if (!ReplaceDurably(ZoomPictureFile(f + 1), bytes, &error)) {
            DText(999, QStringLiteral("<LatestPhoto.FDes>") + error);
            ok = false;
        }
        // The &= does not short-circuit, so the remaining keys are still written after one has
        // failed.
        ok &= SetIniKey(ZoomTextKey(f, 0), frame.Texts.Name);
        ok &= SetIniKey(ZoomTextKey(f, 1), frame.Texts.Line2);
        ok &= SetIniKey(ZoomTextKey(f, 2), frame.Texts.Line3);
    }
    ok &= SetIniKey(IniKey::ZoomTop, QString::number(s.Top));
    ok &= SetIniKey(IniKey::ZoomLeft, QString::number(s.Left));
    return ok;
}
