#pragma once
// Pictures of the camera controllers and of the CCTV program, without a window: the decoding
// of a controller's hexadecimal reply, the frame reply of a camera event, the archive names,
// the recording of fetched pictures against the transaction that caused them, and the flag
// and bitmap exchange with the CCTV program.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class StationDb;

namespace camimage {

// The picture buffer of one controller reply; a longer reply is refused whole.
constexpr int MaxPictureBytes = 50000;
constexpr int MaxHexDigits = 2 * MaxPictureBytes;
// The most frames kept on either side of an event.
constexpr int MaxSideFrames = 9;
// The length of one frame name in a frame reply.
constexpr int FrameNameLength = 14;
// The reference of a manual request on a camera controller.
inline const QString ManualRef = QStringLiteral("00000000000000");

struct THexPicture {
    QByteArray Bytes;
    // Empty when the whole reply was decoded; otherwise why it stopped or was refused.
    QString Problem;
    bool Refused = false; // nothing to store
};

// The reply's lines joined and read as pairs of hexadecimal digits; an odd last digit is
// dropped. Any other character ends the decode there; a reply of more than MaxHexDigits
// digits is refused.
THexPicture DecodeHexPicture(const QByteArray &reply);

// "Images/" + ref + "_" + tag + ".jpg", or with a reference starting "0000" (a manual
// request) the time "yymmddhhmmss99" in place of the reference.
QString ArchiveName(const QString &ref, const QString &tag, const QDateTime &now);

struct TFrameReply {
    bool Valid = false;
    QString Problem;
    int Before = 0, After = 0;          // capped at MaxSideFrames
    QStringList BeforeNames, AfterNames; // in the order of the reply
    QString EventName;
    QString Head;                        // the reply's first six characters
    // Every frame to fetch: the ones before, the event's, the ones after.
    QStringList FetchOrder() const;
    // The transaction text: the first six characters and the event frame's name.
    QString TransText() const { return Head + EventName; }
};

// Characters 1-3 and 4-6 count the frames before and after the event, then 14-character
// names follow: before, the event's own, after. A reply shorter than seven characters or
// with counts that are not numbers gives Valid false; counts over nine are cut to nine; a
// reply that ends before its last name keeps the names it holds whole.
TFrameReply ParseFrameReply(const QString &reply);

// The frame columns of an ImgFrame row: the two counts, then nine before-slots and nine
// after-slots, empty where there are fewer frames.
QStringList FrameColumns(const TFrameReply &frames);
// The same as the quoted list the companion programs read: "'3','9','a',...,''".
QString FrameListText(const TFrameReply &frames);

// The last saved transaction: its device, its date and its 15-character record
// (day 2, month 2, hour 2, minute 2, card 6, code 1).
struct TImageTrans {
    QString Device;
    QDate Date;
    QString Record;
    QString TimeText() const { return Record.mid(4, 2) + QLatin1Char(':') + Record.mid(6, 2); }
    QString Card() const { return Record.mid(8, 6); }
    QString Code() const { return Record.mid(14, 1); }
};

// The ImgFrame row of pictures fetched for the transaction, and on the server database the
// transaction's text; one database transaction. frames null: the row without frame columns.
// False (logged "<UpdateImgTR>") when nothing was recorded.
bool RecordImageTrans(StationDb &db, const TImageTrans &trans, const QString &transText, const TFrameReply *frames);

// Reads the user-command reply file and stores its picture: tag + "_cam1.jpg" in exeDir and
// the archive copy under exeDir. False (logged) when there was no reply or nothing to store.
struct TControllerPicture {
    QString ReplyFile;  // the user-command reply ("user.tmp")
    QString ExeDir;     // the program folder, with a trailing separator
    QString Tag;
    QString Ref;
    QDateTime Now;
    QString Stored;     // set on success: the archive file written
};
bool StoreControllerPicture(TControllerPicture &job);

// The exchange with the CCTV program: a flag file "_CamNN.flg" holding "aaa" asks for the
// picture of channel NN; the program deletes the flag and leaves "_CamNN.bmp" beside it.
class TCctvExchange {
public:
    explicit TCctvExchange(QString folder) : folder_(std::move(folder)) {}
    QString Folder() const { return folder_; }
    static QString FlagName(int channel);
    // Starts a request; a flag still there is left as it is. False (logged) when the flag
    // cannot be written.
    bool Request(int channel);
    bool Outstanding() const { return !flag_.isEmpty(); }
    QString CurrentFlag() const { return flag_; }
    enum class Step { Idle, Waiting, Arrived, Failed };
    // One look at the flag: Waiting while it is there; once gone, the bitmap is read into
    // Jpeg (quality 90) and the request ends (Arrived, or Failed with a log line when there
    // is no picture).
    Step Poll();
    QByteArray Jpeg;

private:
    QString folder_;
    QString flag_;
};

// The picture folder of the CCTV program: [CamReader] CCTVFolder, else exeDir + "picture/".
QString CctvFolder(const QString &configured, const QString &exeDir);

} // namespace camimage
