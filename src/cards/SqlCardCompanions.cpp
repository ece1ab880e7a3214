/*
 * Gathers what the editor shows beside a holder's fields and keeps the grid layout on disk. The
 * area function runs its lookups one after another on a single query object and fills a plain
 * struct, whose flags tell the caller which parts were really read. The two layout functions are a
 * pair: the writer emits a header and tab-separated lines, and the reader takes a file whole or
 * returns no columns. The area and layout functions log an exception and return what they have,
 * while the second-card lookup lets it pass to its caller.
 */
#include "cards/SqlCardCompanions.h"

#include "cards/Photos.h"

#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/SettingNames.h"
#include "core/StationDb.h"
#include "core/PictureBlobStore.h"
#include "core/TypedServices.h"
#include "platform/Paths.h"
#include "platform/Query.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <exception>

TSqlRowColour SqlGridRowColour(const QString &expiryYmd, const QString &doorLevel, const QString &todayYmd)
{
    const QString expiry = expiryYmd.trimmed();
    // Text order equals date order for "yyyymmdd". With today "20240531" an expiry of "20240531"
    // is already Expired and "20240601" is not. This test comes before the level, so an expired
    // holder without access shows as Expired.
    if (!expiry.isEmpty() && !(expiry > todayYmd)) return TSqlRowColour::Expired;
    if (doorLevel.trimmed().toUpper() == QLatin1String("NO ACC")) return TSqlRowColour::NoAccess;
    return TSqlRowColour::Normal;
}

TSqlAreaPanel SqlUpdateArea(StationDb &db, const TSqlAreaInput &in)
{
    // Declared outside the try so that an exception still returns the parts filled before it.
    TSqlAreaPanel p;
    try {
        TQuery q(db.Database1.DatabaseName);
        const QString location = in.LastLocation.trimmed();
        if (!location.isEmpty()) {
            p.AreaSet = true;
            if (db.RunSQL(q, QStringLiteral("select * from rdrmain where location=:l"), {{QStringLiteral("l"), location}}, true)) {
                // Only "0" selects InArea; any other transaction text, an empty one included,
                // reads OutArea.
                p.Area = q.FieldByName(in.LastTransaction == QLatin1String("0") ? QStringLiteral("InArea") : QStringLiteral("OutArea"))
                             .AsString()
                             .trimmed();
                // Only the first character is translated, and at(0) needs a text that is not
                // empty.
                if (!in.LastTransaction.isEmpty()) p.Transaction = GetTranStr(in.LastTransaction.at(0));
            } else {
                p.Area = InIntern(211, QStringLiteral("Not Found"));
            }
        }
        const QString name = in.PhotoFileName.trimmed();
        // The name comes from the record: it may only name a file inside the photo folder.
        const QString photoFile = HolderPhotoPath(name);
        const bool safeName = !photoFile.isEmpty();
        QString file;
        if (safeName && MapsInDB()) {
            // right(4) keeps the extension with its dot, so "1234.jpg" is written to "_PC$$$.jpg".
            // Holders with the same extension share that one file.
            file = ExeDir + QStringLiteral("_PC$$$") + name.right(4);
            // The picture stored in the database is written out first; a failed write names
            // no file.
            IPictureBlobs *blobs = Service<IPictureBlobs>();
            // Without clearing the name, a failed write could show the previous holder's picture,
            // which may still lie in the shared file.
            if (!blobs || !blobs->SaveBlobToFile(QStringLiteral("C"), in.Staff, file)) file.clear();
        } else if (safeName) {
            file = photoFile;
        }
        if (!file.isEmpty() && QFile::exists(file)) p.PhotoFile = file;
        // A mark the operator has flipped but not saved must not be replaced by the stored one, so
        // the read is skipped and AlwaysActiveRead stays false.
        if (CardInactiveDays > 0 && !in.MarkTouched) {
            p.AlwaysActiveRead = true;
            p.AlwaysActive = db.RunSQL(q, QStringLiteral("select status from cdactive where staff_number=:s and status='E'"),
                                       {{QStringLiteral("s"), in.Staff}}, true);
        }
        if (SecondCardOn) {
            p.SecondCardRead = true;
            // This level stands when the holder has no cardext row.
            p.SecondLevel = QStringLiteral("No Acc");
            if (db.RunSQL(q, QStringLiteral("select * from cardext where staff_number=:s"), {{QStringLiteral("s"), in.Staff}}, true)) {
                p.SecondCard = q.FieldByName(QStringLiteral("cp_card")).AsString().trimmed();
                p.SecondLevel = q.FieldByName(QStringLiteral("cp_access")).AsString().trimmed();
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<C.UpdArea> : ") + ExceptionText(e));
    }
    return p;
}

QString SecondCardHolderCard(StationDb &db, const QString &secondCard)
{
    TQuery q(db.Database1.DatabaseName);
    // A blank number is refused before the query, because holders without a second card can have a
    // row with a blank cp_card and would match.
    if (secondCard.trimmed().isEmpty() ||
        !db.RunSQL(q, QStringLiteral("select staff_number from cardext where cp_card=:c"), {{QStringLiteral("c"), secondCard.trimmed()}}, true))
        return {};
    // The staff number is copied out before the same query object is reused for the next
    // statement.
    const QString staff = q.Fields(0).AsString().trimmed();
    if (!db.RunSQL(q, QStringLiteral("select card_number from cards where staff_number=:s"), {{QStringLiteral("s"), staff}}, true)) return {};
    return q.Fields(0).AsString().trimmed();
}

namespace {
const QByteArray kLayoutHeader("CardCol 1");
}

bool SaveGridColumns(const QString &path, const QVector<TGridColumn> &columns)
{
    try {
        QByteArray text = kLayoutHeader + '\n';
        for (const TGridColumn &c : columns) {
            // A tab or a line break in a title would break the line apart.
            QString title = c.Title;
            title.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
            // A negative width is stored as 0 because the loader refuses a whole file over one
            // negative width.
            text += (c.Field + QLatin1Char('\t') + QString::number(qMax(0, c.Width)) + QLatin1Char('\t') +
                     (c.Visible ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char('\t') + title)
                        .toUtf8() +
                    '\n';
        }
        // QSaveFile writes to a temporary file and replaces the old layout in commit(), so a
        // failed write leaves the previous file as it was.
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
            DText(999, QStringLiteral("<Card.ColSave> : ") + path + QStringLiteral(" ") + f.errorString());
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Card.ColSave> : ") + ExceptionText(e));
        return false;
    }
}

QVector<TGridColumn> LoadGridColumns(const QString &path, const QStringList &knownFields)
{
    QFile f(path);
    if (!f.exists()) return {};
    // A layout file is a few hundred bytes; anything far larger is not ours.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 64 * 1024) {
        DText(999, QStringLiteral("<Card.ColLoad> : ") + path + QStringLiteral(" not readable"));
        return {};
    }
    const QList<QByteArray> lines = f.readAll().split('\n');
    QVector<TGridColumn> columns;
    QStringList seen;
    // One bad line rejects the whole file: the reason is logged and an empty list goes back, never
    // the columns read so far.
    const auto bad = [&](const QString &why) {
        DText(999, QStringLiteral("<Card.ColLoad> : ") + path + QStringLiteral(" ") + why);
        return QVector<TGridColumn>{};
    };
    if (lines.isEmpty() || lines[0].trimmed() != kLayoutHeader) return bad(QStringLiteral("has no layout header"));
    for (int i = 1; i < lines.size(); ++i) {
        // One trailing carriage return is dropped, so a file saved with Windows line ends still
        // compares and parses.
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        // The writer ends its last line with a line feed, which makes split return an empty last
        // piece.
        if (line.trimmed().isEmpty()) continue;
        const QStringList parts = QString::fromUtf8(line).split(QLatin1Char('\t'));
        bool widthOk = false;
        const int width = parts.value(1).toInt(&widthOk);
        // The size test has to come before parts[2], which would be out of range on a short line.
        // value(1) above gives an empty text in that case, and the conversion fails. A width of
        // 5000 passes, 5001 does not.
        if (parts.size() != 4 || !widthOk || width < 0 || width > 5000 ||
            (parts[2] != QLatin1String("1") && parts[2] != QLatin1String("0")))
            return bad(QStringLiteral("line %1 is not a column").arg(i + 1));
        const QString field = parts[0];
        const bool known = std::any_of(knownFields.begin(), knownFields.end(),
                                       [&](const QString &k) { return k.compare(field, Qt::CaseInsensitive) == 0; });
        // Names are compared without regard to case, so "name" after "NAME" counts as a duplicate.
        if (!known || seen.contains(field, Qt::CaseInsensitive)) return bad(QStringLiteral("names column ") + field);
        seen << field;
        columns.append({field, parts[3], width, parts[2] == QLatin1String("1")});
    }
    return columns;
}
