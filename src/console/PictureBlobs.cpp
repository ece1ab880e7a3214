/*
 * Copies pictures between database rows and files. Saving looks up the table of the kind, reads
 * the row and replaces the target file; for plans it first compares the row's stamp with the one
 * remembered from the last write and skips the picture when nothing changed. Loading runs the
 * other way: the file is decoded and encoded again before the database is touched, then the old
 * row is exchanged for the new one in a transaction. Both directions report failure as false with
 * a log line, exceptions included.
 */
#include "console/PictureBlobs.h"

#include "core/DbTransaction.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/DurableFile.h"
#include "platform/Query.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace picture_blobs {
struct KindTable {
    QString Table, KeyColumn;
};

// The table and key column of a picture kind; empty for a kind that is none of the three.
KindTable tableOf(const QString &kind)
{
    // The match is exact, so "m" finds no table and SaveBlobToFile answers false before any SQL is
    // built.
    if (kind == QLatin1String("M")) return {QStringLiteral("ImgMap"), QStringLiteral("tag_name")};
    if (kind == QLatin1String("S")) return {QStringLiteral("ImgSysU"), QStringLiteral("userID")};
    if (kind == QLatin1String("C")) return {QStringLiteral("ImgCard"), QStringLiteral("staff_number")};
    return {};
}

// Only the last three characters count: "plan.Bmp" is a bitmap, while "plan.png" is treated as
// JPEG.
bool bitmapName(const QString &fileName) { return fileName.right(3).toUpper() == QLatin1String("BMP"); }
} // namespace picture_blobs

using namespace picture_blobs;

QByteArray ReencodePicture(const QString &fileName, const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > TPictureBlobs::MaxPictureBytes) return {};
    const QByteArray format = bitmapName(fileName) ? QByteArrayLiteral("BMP") : QByteArrayLiteral("JPEG");
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in, format);
    // The format derived from the name decides, not the content, so a PNG file named ".jpg" is
    // refused.
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    // The size comes from the picture's header, before the pixels are decoded, so a small file
    // claiming huge dimensions costs no memory. 8000 x 8000 passes, 8001 x 10 does not.
    if (!size.isValid() || size.width() > TPictureBlobs::MaxPictureSide || size.height() > TPictureBlobs::MaxPictureSide) return {};
    QImage image;
    if (!reader.read(&image) || image.isNull()) return {};
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) return {};
    return out;
}

TPictureBlobs::TPictureBlobs(StationDb &db) : db_(db) {}

bool TPictureBlobs::SaveBlobToFile(const QString &kind, const QString &key, const QString &fileName)
{
    try {
        const KindTable t = tableOf(kind);
        if (t.Table.isEmpty() || fileName.isEmpty()) return false;
        TQuery q(db_.Query1.DatabaseName);
        const QVariantMap p{{QStringLiteral("k"), key}};
        // Just the fixed names from tableOf enter the statement text; the key is bound as :k.
        const QString where = QStringLiteral(" from ") + t.Table + QStringLiteral(" where ") + t.KeyColumn + QStringLiteral("=:k");
        QString stamp;
        if (kind == QLatin1String("M")) {
            // The stamp is read before the picture. If the row changes in between, the older stamp
            // is remembered with the newer picture, and the next call simply writes again; the
            // reverse order could keep an outdated file.
            if (!db_.RunSQL(q, QStringLiteral("select dt_stamp") + where, p, true)) return false;
            stamp = q.FieldByName(QStringLiteral("dt_stamp")).AsString();
            // Each plan keeps its own stamp, and only a picture that reached its file counts.
            const auto it = mapStamps_.constFind(key);
            if (it != mapStamps_.constEnd() && it->Stamp == stamp && it->File == fileName && QFileInfo::exists(fileName)) return true;
        }
        if (!db_.RunSQL(q, QStringLiteral("select img") + where, p, true)) return false;
        const TField img = q.FieldByName(QStringLiteral("img"));
        const QByteArray bytes = img.IsNull() ? QByteArray() : img.AsBytes();
        q.Close();
        if (bytes.isEmpty()) {
            DText(20, QStringLiteral("<SaveBlob> no picture: ") + kind + QLatin1Char(' ') + key);
            return false;
        }
        if (bytes.size() > MaxPictureBytes) {
            DText(999, QStringLiteral("<SaveBlob> picture too large: ") + kind + QLatin1Char(' ') + key);
            return false;
        }
        QString error;
        if (!ReplaceDurably(fileName, bytes, &error)) {
            DText(999, QStringLiteral("<SaveBlob>") + error);
            return false;
        }
        // One entry per plan: saving the same plan to a second file replaces the first file's
        // entry, so going back to the first writes it again.
        if (kind == QLatin1String("M")) mapStamps_.insert(key, {stamp, fileName});
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SaveBlob>") + ExceptionText(e));
        return false;
    }
}

bool TPictureBlobs::LoadBlobFromFile(const QString &kind, const QString &key, const QString &fileName)
{
    try {
        const KindTable t = kind == QLatin1String("S") ? tableOf(QStringLiteral("S")) : tableOf(QStringLiteral("C"));
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly)) {
            DText(999, QStringLiteral("<Mgr.LoadBlob>") + fileName + QStringLiteral(" : ") + f.errorString());
            return false;
        }
        if (f.size() > MaxPictureBytes) {
            DText(999, QStringLiteral("<Mgr.LoadBlob> picture too large: ") + fileName);
            return false;
        }
        // The size was checked above, and the bounded read holds even if the file grows meanwhile.
        const QByteArray picture = ReencodePicture(fileName, f.read(MaxPictureBytes));
        if (picture.isEmpty()) {
            DText(999, QStringLiteral("<Mgr.LoadBlob> not a picture: ") + fileName);
            return false;
        }
        const QVariantMap p{{QStringLiteral("k"), key}, {QStringLiteral("img"), picture}};
        TQuery q(db_.Query1.DatabaseName);
        // Delete and insert stand or fall together: a failed insert keeps the old photo.
        TDbTransaction tx(db_);
        // Removing the key's rows first leaves a single photo per key after the insert.
        if (!db_.RunSQL(q, QStringLiteral("delete from ") + t.Table + QStringLiteral(" where ") + t.KeyColumn + QStringLiteral("=:k"), p, false))
            return false;
        if (!db_.RunSQL(q, QStringLiteral("insert into ") + t.Table + QLatin1Char('(') + t.KeyColumn + QStringLiteral(",Img) values (:k,:img)"), p, false))
            return false;
        // Success of both statements is not enough; the result is that of the commit.
        return tx.TryCommit(QStringLiteral("<Mgr.LoadBlob>"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Mgr.LoadBlob>") + ExceptionText(e));
        return false;
    }
}
