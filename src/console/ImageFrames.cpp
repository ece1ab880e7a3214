/*
 * Builds the viewer's texts and its lists of frame files. ListFrames takes one of two routes: an
 * ImgFrame row names the frames directly, or a file pattern is set and FramesInRange searches the
 * folder with it. Names from the row are not checked against the disk. An exception is logged, and
 * the listing is returned as far as it was filled.
 */
#include "console/ImageFrames.h"

#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/QueryFields.h"

#include <QDir>

namespace image_frames {
constexpr int MaxSideFrames = 999;

// Frame keys and tags are names inside one folder: anything that could leave it is dropped.
bool plainName(const QString &s)
{
    // Wildcards pass, because ListFrames sends its search patterns through this test too.
    return !s.isEmpty() && !s.contains(QLatin1Char('/')) && !s.contains(QLatin1Char('\\')) && !s.contains(QLatin1String(".."));
}
} // namespace image_frames

QString ImageViewerCaption(const QString &deviceTag)
{
    QString caption = QStringLiteral("Zarv.Win Image Viewer");
    if (!deviceTag.isEmpty()) caption += QStringLiteral(" - [") + deviceTag + QLatin1Char(']');
    return caption;
}

QString FrameDisplayText(const QString &name)
{
    // "24030512153007" becomes "2024/03/05 12:15:30  #07"; the last two digits need the full 14.
    if (name.size() < 14) return name;
    return QStringLiteral("20") + name.mid(0, 2) + QLatin1Char('/') + name.mid(2, 2) + QLatin1Char('/') + name.mid(4, 2) + QLatin1Char(' ') +
           name.mid(6, 2) + QLatin1Char(':') + name.mid(8, 2) + QLatin1Char(':') + name.mid(10, 2) + QStringLiteral("  #") + name.mid(12, 2);
}

QString FrameStatusText(int index, const QString &name)
{
    // The index counts from 0 and the text from 1. Twelve characters are enough here, as the two
    // extra digits are not shown.
    QString text = QStringLiteral("Frame ") + QString::number(index + 1) + QStringLiteral(": ");
    if (name.size() < 12) return text + name;
    return text + name.mid(4, 2) + QLatin1Char('/') + name.mid(2, 2) + QLatin1Char('/') + name.mid(0, 2) + QStringLiteral("  ") + name.mid(6, 2) +
           QLatin1Char(':') + name.mid(8, 2) + QLatin1Char(':') + name.mid(10, 2);
}

QStringList FramesInRange(const QString &folder, const QString &pattern, const QDate &from, const QDate &to)
{
    // With a fixed width and the year first, comparing texts compares dates; both end days are
    // included. Two-digit years keep this order only within one century.
    const QString lo = from.toString(QStringLiteral("yyMMdd")), hi = to.toString(QStringLiteral("yyMMdd"));
    QStringList kept;
    const QStringList all = QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : all) {
        const QString day = name.left(6);
        if (day >= lo && day <= hi) kept << name;
    }
    kept.sort();
    return kept;
}

TFrameListing ListFrames(StationDb &db, const QString &folder, const TFrameRequest &req)
{
    using namespace image_frames;
    TFrameListing out;
    out.Caption = ImageViewerCaption(req.DeviceTag);
    try {
        if (req.DeviceTag.isEmpty()) {
            out.Pattern = QStringLiteral("*.jpg");
        } else if (req.ImageRef.isEmpty()) {
            out.Pattern = QStringLiteral("*_") + req.DeviceTag + QStringLiteral(".jpg");
        } else {
            QString camera = req.DeviceTag;
            TQuery q(db.Database1.DatabaseName);
            // The attached camera's tag replaces the device's only in the file name; the ImgFrame
            // lookup still uses the device tag. Without a match the device tag serves for both.
            if (req.CCTVCam &&
                db.RunSQL(q, QStringLiteral("select * from MDevice where AttachDevice=:dev"), {{QStringLiteral("dev"), req.DeviceTag}}, true)) {
                const QString tag = query_fields::trimmedField(q, QStringLiteral("tag_name"));
                if (!tag.isEmpty()) camera = tag;
            }
            const QString key = req.ImageRef.mid(6);
            const QString suffix = QLatin1Char('_') + camera + QStringLiteral(".jpg");
            if (db.RunSQL(q, QStringLiteral("select * from ImgFrame where I_Frame=:key and DeviceName=:dev"),
                          {{QStringLiteral("key"), key}, {QStringLiteral("dev"), req.DeviceTag}}, true)) {
                // A reference starting "002003" asks for two frames before and three after. A part
                // that is no number counts as 0, and a negative one is raised to 0.
                const int before = qBound(0, req.ImageRef.left(3).toInt(), MaxSideFrames);
                const int after = qBound(0, req.ImageRef.mid(3, 3).toInt(), MaxSideFrames);
                const QString own = query_fields::trimmedField(q, QStringLiteral("I_Frame"));
                if (plainName(own + suffix)) out.Frames << own + suffix;
                const auto add = [&](const QString &column) {
                    const QString k = query_fields::trimmedField(q, column);
                    // Blank columns are skipped, so a transaction with fewer stored neighbours
                    // gives a shorter list.
                    if (!k.isEmpty() && plainName(k + suffix)) out.Frames << k + suffix;
                };
                for (int k = 1; k <= before; ++k) add(QStringLiteral("Pre") + QString::number(k));
                for (int k = 1; k <= after; ++k) add(QStringLiteral("Post") + QString::number(k));
                // Names start with their time, so sorting puts the earlier frames, the own frame
                // and the later ones in order.
                out.Frames.sort();
            } else {
                // Without a row the key itself is searched for, and the date range of the request
                // then applies to it as well.
                out.Pattern = key + suffix;
            }
        }
        DText(0, QStringLiteral("RefImg: Dev=") + req.DeviceTag + QStringLiteral(" Ref=") + req.ImageRef + QStringLiteral(" Fn=") + out.Pattern);
        // An empty pattern means the row has named the frames; searching now would overwrite them.
        if (!out.Pattern.isEmpty()) {
            if (!plainName(out.Pattern)) return out;
            out.Frames = FramesInRange(folder, out.Pattern, req.From, req.To);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ImgV.Ref>") + ExceptionText(e));
    }
    return out;
}
