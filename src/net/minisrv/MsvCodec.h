#pragma once
// The mini-server wire: frames (STX, text, CR), the nine-step substitution of the text, the
// receiver of one line, the request texts the station sends and the TRN texts it gets back.

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>

using TMsvKey = std::array<int, 9>;

// The key shared with the mini servers ([MiniServer] Key in zw_ini: nine integers separated
// by commas or blanks). Until one is set every step is 0.
void SetMsvKey(const TMsvKey &key);
TMsvKey MsvKey();
// False (key untouched) unless the text holds exactly nine integers.
bool ParseMsvKey(const QString &text, TMsvKey &key);

// The character at 1-based position i moves up by K(i mod 9), modulo 256; decoding moves it
// back down.
QByteArray MsvEncode(const QByteArray &text, const TMsvKey &key);
QByteArray MsvDecode(const QByteArray &text, const TMsvKey &key);
QByteArray MsvEncode(const QByteArray &text);
QByteArray MsvDecode(const QByteArray &text);
// STX, the encoded text, CR.
QByteArray MsvFrame(const QByteArray &text, const TMsvKey &key);

// The receive side of one line. STX (at any time) starts a reply afresh, CR ends it (the
// rest of that read is dropped), 0x00 bytes are only counted, bytes outside a reply are
// ignored. A reply longer than MaxReply is dropped whole and counted in Overlong.
class TMsvReceiver {
public:
    static constexpr qsizetype MaxReply = 64 * 1024;
    // Handles one read; true when it completed a reply.
    bool Feed(const QByteArray &bytes);
    // Before a send: no reply, no zeros.
    void Reset();

    bool ReplyReady = false;
    QByteArray Reply; // the last complete reply, decoded
    int ZeroCount = 0;
    int Overlong = 0;
    // Bytes taken as part of a frame (STX and what follows it up to CR), ever.
    qint64 FrameBytes = 0;
    TMsvKey Key{}; // set from MsvKey() by the owner

private:
    bool receiving_ = false;
    bool discarding_ = false;
    QByteArray collected_;
};

// The names of the command codes in log lines and status texts; "unknown: " + the two
// character codes for any other.
QString MsvCommandName(const QString &code);

// Request texts (fields joined by "|").
namespace msv_request {
QByteArray UsCmd(const QString &address, const QString &point, const QString &command, const QString &data);
QByteArray UsCmdNoData(const QString &address, const QString &point, const QString &command);
QByteArray ChkRs(const QString &id);
QByteArray AllCd(const QString &address, const QString &point, const QByteArray &cards);
QByteArray AlOut(bool on);
// SYNCB with the key field and the 12 characters passed through (client's request).
QByteArray SyncB(const QString &id, const QString &port, const QString &stationAddress, int listenPort,
                 const QString &key, const QString &rest);
// SYNCB of the server settings window (no key field).
QByteArray SyncBShort(const QString &id, const QString &port, const QString &stationAddress, int listenPort);
struct TSyncReader {
    QString Tag, Spare3, Point, Type;
};
QByteArray SyncA(const QList<TSyncReader> &readers);
QByteArray GetTr();
QByteArray Version(int bus, int unit);
QByteArray CtrlA(const QString &tag, const QString &spare3, const QString &point, const QString &type);
QByteArray CtrlD(const QString &tag);
QByteArray UmzA(const QString &tag, const QString &ipAddr, const QString &point);
QByteArray UmzD(const QString &tag);
QByteArray OutA(const QString &tag, const QString &autoTz, const QString &spare1, const QString &pointNo, const QString &device);
QByteArray OutD(const QString &tag, const QString &device);
QByteArray InpA(const QString &tag, const QString &armingTz, const QString &spare1, const QString &mode, const QString &pointNo,
                const QString &device);
QByteArray InpD(const QString &tag, const QString &device);
QByteArray Ack();
} // namespace msv_request

// A reply's status (characters 7 and 8 of a CHKRS reply) and the text from a 1-based position.
QString MsvReplyStatus(const QByteArray &reply);
QString MsvReplyFrom(const QByteArray &reply, int position);

// One TRN text, the reply to GETTR.
struct TMsvTrn {
    enum Kind { NotTrn, ModuleStatus, StatusMessage, Transactions, Short };
    Kind Form = NotTrn;
    QString Tag;         // device or module tag (trimmed)
    int Number = 0;      // device or module number (0 when not digits)
    QString Status;      // the device's 6 or the module's 24 status characters
    QString Message;     // a status message for the client
    QList<QByteArray> Records; // whole 15-character transactions
    bool Acknowledge = false;
};
// Never throws; a text of any length and content gives one of the forms.
TMsvTrn ParseMsvTrn(const QByteArray &text);
