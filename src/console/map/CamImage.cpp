/*
 * Turns what camera controllers and the CCTV program leave in files into stored pictures, and
 * records fetched frames in the database. A controller's reply file is checked for size, decoded
 * from hex and written twice, as the latest picture and as an archive copy. A frame reply is
 * parsed into counts and names, which FrameColumns lays out as the fixed columns that
 * RecordImageTrans inserts. Only TCctvExchange keeps state between calls: Request sets the
 * outstanding flag name, and Poll is then called until it reports something other than Waiting.
 */
#include "console/map/CamImage.h"

#include "core/DbTransaction.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/DurableFile.h"
#include "platform/GuardedPath.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace camimage {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A frame count of three digits; -1 when it is not a number.
int frameCount(const QString &text)
{
    bool ok = false;
    // Padding blanks are allowed, so " 12" gives 12, while "-01" converts but is turned down as
    // negative.
    const int n = text.trimmed().toInt(&ok);
    return ok && n >= 0 ? n : -1;
}

// The largest reply file read: the biggest picture with generous room for line ends.
constexpr qint64 MaxReplyFileBytes = 4 * qint64(MaxHexDigits);

} // namespace

THexPicture DecodeHexPicture(const QByteArray &reply)
{
    THexPicture out;
    int digits = 0;
    // The count covers the whole reply before anything is decoded, so it includes digits standing
    // after a character that would stop the decode.
    for (char c : reply)
        if (hexValue(c) >= 0) ++digits;
    if (digits > MaxHexDigits) {
        out.Refused = true;
        out.Problem = QStringLiteral("reply of %1 hex digits is over the %2 of the picture buffer").arg(digits).arg(MaxHexDigits);
        return out;
    }
    out.Bytes.reserve(digits / 2);
    // -1 means no first digit is waiting. The value survives line ends, so a pair split by a break
    // still joins: "F\r\nF" gives the one byte FF.
    int high = -1;
    for (qsizetype i = 0; i < reply.size(); ++i) {
        const char c = reply.at(i);
        if (c == '\r' || c == '\n') continue; // the reply's lines are one text
        const int v = hexValue(c);
        if (v < 0) {
            // Bytes decoded so far are kept: "FFD8 FF" stops at the blank, position 4, with two
            // bytes and a Problem but without Refused.
            out.Problem = QStringLiteral("character %1 at %2 is not a hex digit").arg(int(quint8(c))).arg(i);
            break;
        }
        if (high < 0) {
            high = v;
        } else {
            out.Bytes.append(char(high * 16 + v));
            high = -1;
        }
    }
    // Refused depends on the bytes alone; callers must test it and not Problem, which may be set
    // beside usable data.
    out.Refused = out.Bytes.isEmpty();
    if (out.Refused && out.Problem.isEmpty()) out.Problem = QStringLiteral("empty reply");
    return out;
}

QString ArchiveName(const QString &ref, const QString &tag, const QDateTime &now)
{
    // A manual request made at 14:07:09 ends its key in 14070999, so such pictures do not all land
    // on one name.
    const QString key = ref.left(4) != QLatin1String("0000") ? ref : now.toString(QStringLiteral("yyMMddHHmmss")) + QStringLiteral("99");
    return QStringLiteral("Images/") + key + QLatin1Char('_') + tag + QStringLiteral(".jpg");
}

QStringList TFrameReply::FetchOrder() const
{
    QStringList all = BeforeNames;
    if (!EventName.isEmpty()) all << EventName;
    return all + AfterNames;
}

TFrameReply ParseFrameReply(const QString &reply)
{
    TFrameReply f;
    if (reply.size() <= 6) {
        f.Problem = QStringLiteral("reply of %1 characters").arg(reply.size());
        return f;
    }
    const int before = frameCount(reply.mid(0, 3)), after = frameCount(reply.mid(3, 3));
    if (before < 0 || after < 0) {
        f.Problem = QStringLiteral("frame counts are not numbers: ") + reply.left(6);
        return f;
    }
    if (before > MaxSideFrames || after > MaxSideFrames)
        f.Problem = QStringLiteral("frame counts %1 and %2 cut to %3").arg(before).arg(after).arg(MaxSideFrames);
    f.Before = qMin(before, MaxSideFrames);
    f.After = qMin(after, MaxSideFrames);
    f.Head = reply.left(6);
    // Names are fixed-width slots after the six count characters. With "002001" the before-names
    // start at 6 and 20, the event's at 34 and the after-name at 48, 62 characters in all. A slot
    // cut short by the end gives an empty string, not a partial name.
    const auto name = [&reply](int k) -> QString {
        const qsizetype at = 6 + qsizetype(FrameNameLength) * k;
        return at + FrameNameLength <= reply.size() ? reply.mid(at, FrameNameLength) : QString();
    };
    // The names stand at the places the kept counts give them.
    for (int k = 0; k < f.Before; ++k) {
        const QString n = name(k);
        if (n.isEmpty()) break;
        f.BeforeNames << n;
    }
    f.EventName = name(f.Before);
    // The after-names lie behind the event's, so without that one none of them can be whole.
    if (!f.EventName.isEmpty())
        for (int k = 0; k < f.After; ++k) {
            const QString n = name(f.Before + 1 + k);
            if (n.isEmpty()) break;
            f.AfterNames << n;
        }
    if (f.BeforeNames.size() < f.Before || f.EventName.isEmpty() || f.AfterNames.size() < f.After)
        f.Problem = QStringLiteral("reply ends before its last frame name");
    // Valid can go with a Problem text: a reply with cut counts or missing names is still used for
    // what it holds.
    f.Valid = true;
    return f;
}

QStringList FrameColumns(const TFrameReply &frames)
{
    // value() gives an empty string past the end of a list, which keeps the result at 2 + 9 + 9 =
    // 20 entries. RecordImageTrans pairs them with column names by position, so the order must not
    // change.
    QStringList cols{QString::number(frames.Before), QString::number(frames.After)};
    for (int k = 0; k < MaxSideFrames; ++k) cols << frames.BeforeNames.value(k);
    for (int k = 0; k < MaxSideFrames; ++k) cols << frames.AfterNames.value(k);
    return cols;
}

QString FrameListText(const TFrameReply &frames)
{
    QStringList quoted;
    for (const QString &c : FrameColumns(frames)) quoted << QLatin1Char('\'') + c + QLatin1Char('\'');
    return quoted.join(QLatin1Char(','));
}

bool RecordImageTrans(StationDb &db, const TImageTrans &trans, const QString &transText, const TFrameReply *frames)
{
    try {
        TDbTransaction tx(db);
        // Hour and minute come from the record and the seconds are zero: a record starting
        // 05031407 gives 140700.
        const QString time = trans.Record.mid(4, 4) + QStringLiteral("00");
        // Only the server's transaction table keeps a text per row.
        if (DBType == QLatin1String("S")) {
            const QVariantMap p{{QStringLiteral("txt"), transText},
                                {QStringLiteral("d"), trans.Date.toString(QStringLiteral("yyyyMMdd"))},
                                {QStringLiteral("dev"), trans.Device},
                                {QStringLiteral("tm"), time},
                                {QStringLiteral("code"), trans.Code()},
                                {QStringLiteral("card"), trans.Card()}};
            if (!db.RunSQL(db.Query2,
                           QStringLiteral("update trans set Trans_Text=:txt where Date>=:d and Device_Name=:dev and Time=:tm "
                                          "and Trans_Code=:code and Card_No=:card"),
                           p, false))
                return false;
        }
        // The frame name is cut from behind the six count characters, so transText needs the
        // layout of TFrameReply::TransText even when frames is null.
        QVariantMap p{{QStringLiteral("dev"), trans.Device},
                      {QStringLiteral("d"), trans.Date.toString(QStringLiteral("yyyyMMdd"))},
                      {QStringLiteral("tm"), time},
                      {QStringLiteral("card"), trans.Card()},
                      {QStringLiteral("code"), trans.Code()},
                      {QStringLiteral("frame"), transText.mid(6, FrameNameLength)}};
        QString sql = QStringLiteral("insert into ImgFrame (Devicename, I_date, I_time, I_Card_number, I_Trancode, I_Frame");
        QString values = QStringLiteral(") values (:dev, :d, :tm, :card, :code, :frame");
        if (frames) {
            const QStringList cols = FrameColumns(*frames);
            static const QStringList names = [] {
                QStringList n{QStringLiteral("I_Before"), QStringLiteral("I_After")};
                for (int k = 1; k <= MaxSideFrames; ++k) n << QStringLiteral("Pre%1").arg(k);
                for (int k = 1; k <= MaxSideFrames; ++k) n << QStringLiteral("Post%1").arg(k);
                return n;
            }();
            // Column, placeholder and value are tied by the index alone: k = 2 gives Pre1, :f2 and
            // the first before-name.
            for (int k = 0; k < names.size(); ++k) {
                sql += QStringLiteral(", ") + names[k];
                values += QStringLiteral(", :f") + QString::number(k);
                p.insert(QStringLiteral("f") + QString::number(k), cols.value(k));
            }
        }
        if (!db.RunSQL(db.Query2, sql + values + QLatin1Char(')'), p, false)) return false;
        return tx.TryCommit(QStringLiteral("<UpdateImgTR>"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpdateImgTR> ") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

bool StoreControllerPicture(TControllerPicture &job)
{
    // Cleared first so that a job used again cannot keep an earlier path when this run fails.
    job.Stored.clear();
    QFile reply(job.ReplyFile);
    if (!reply.exists()) {
        DText(999, QStringLiteral("File no found: ") + job.ReplyFile);
        return false;
    }
    if (reply.size() > MaxReplyFileBytes) {
        DText(999, QStringLiteral("<MForm.RetrieveLatestCtrlImg> reply of %1 bytes refused").arg(reply.size()));
        return false;
    }
    if (!reply.open(QIODevice::ReadOnly)) {
        DText(999, QStringLiteral("<MForm.RetrieveLatestCtrlImg> ") + job.ReplyFile + QLatin1Char(' ') + reply.errorString());
        return false;
    }
    // The read is bounded as well, since the file may have grown after its size was taken.
    const THexPicture pic = DecodeHexPicture(reply.read(MaxReplyFileBytes));
    // A Problem alone is only logged; a picture that ended at a bad character is still stored.
    if (!pic.Problem.isEmpty()) DText(999, QStringLiteral("<MForm.RetrieveLatestCtrlImg> ") + pic.Problem);
    if (pic.Refused) return false;
    const QString last = GuardedJoin(job.ExeDir, job.Tag + QStringLiteral("_cam1.jpg"));
    // The seven characters of "Images/" are cut off because that folder is already part of the
    // base given to GuardedJoin.
    const QString archiveFile = ArchiveName(job.Ref, job.Tag, job.Now).mid(7);
    const QString archive = GuardedJoin(job.ExeDir + QStringLiteral("Images/"), archiveFile);
    if (last.isEmpty() || archive.isEmpty()) {
        DText(999, QStringLiteral("<MForm.RetrieveLatestCtrlImg> no file name for ") + job.Tag);
        return false;
    }
    QString why;
    // The steps run left to right and stop at the first failure. If the archive copy fails, the
    // "_cam1.jpg" file has already been replaced although the result is false.
    if (!ReplaceDurably(last, pic.Bytes, &why) || !QDir().mkpath(job.ExeDir + QStringLiteral("Images"))
        || !ReplaceDurably(archive, pic.Bytes, &why)) {
        DText(999, QStringLiteral("<MForm.RetrieveLatestCtrlImg> ") + why);
        return false;
    }
    job.Stored = archive;
    return true;
}

QString TCctvExchange::FlagName(int channel) { return QStringLiteral("_Cam%1").arg(channel, 2, 10, QLatin1Char('0')); }

bool TCctvExchange::Request(int channel)
{
    // One channel is followed at a time; a second request replaces the flag name that Poll looks
    // for.
    flag_ = FlagName(channel);
    const QString flagFile = folder_ + flag_ + QStringLiteral(".flg");
    if (QFile::exists(flagFile)) return true;
    QString why;
    if (!QDir().mkpath(folder_) || !ReplaceDurably(flagFile, QByteArrayLiteral("aaa\r\n"), &why)) {
        DText(999, QStringLiteral("<MForm.CCTVRequest> ") + flagFile + QLatin1Char(' ') + why);
        flag_.clear();
        return false;
    }
    return true;
}

TCctvExchange::Step TCctvExchange::Poll()
{
    if (flag_.isEmpty()) return Step::Idle;
    if (QFile::exists(folder_ + flag_ + QStringLiteral(".flg"))) return Step::Waiting;
    const QString bmp = folder_ + flag_ + QStringLiteral(".bmp");
    // The request ends before the bitmap is read, so a failure is not tried again and the next
    // Poll is Idle. Jpeg is emptied too, so a failed exchange cannot offer the previous picture.
    flag_.clear();
    Jpeg.clear();
    QImageReader reader(bmp);
    // A bitmap larger than any camera gives is not read.
    const QSize size = reader.size();
    // The limit is 67108864 pixels, so 8192 by 8192 still passes; the product is taken in 64 bits
    // because int could overflow. A missing file gives an invalid size and is caught by the null
    // image below.
    if (size.isValid() && qint64(size.width()) * size.height() > 64LL * 1024 * 1024) {
        DText(999, QStringLiteral("<MForm.CCTVTmr> ") + bmp + QStringLiteral(" is too large"));
        return Step::Failed;
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        DText(999, QStringLiteral("<MForm.CCTVTmr> ") + bmp + QLatin1Char(' ') + reader.errorString());
        return Step::Failed;
    }
    QBuffer out(&Jpeg);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "JPG", 90)) {
        DText(999, QStringLiteral("<MForm.CCTVTmr> ") + bmp + QStringLiteral(" not converted"));
        // The encoder writes straight into Jpeg, so a failed save may leave part of a picture
        // there.
        Jpeg.clear();
        return Step::Failed;
    }
    return Step::Arrived;
}

QString CctvFolder(const QString &configured, const QString &exeDir)
{
    QString f = configured.trimmed().isEmpty() ? exeDir + QStringLiteral("picture/") : configured.trimmed();
    // TCctvExchange joins folder and file name without a separator, so "D:/cams" must become
    // "D:/cams/".
    if (!f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    return f;
}

} // namespace camimage
