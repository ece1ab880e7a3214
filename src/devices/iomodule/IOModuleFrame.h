#pragma once
// The wire of the alarm I/O modules. A frame to a module is one address byte
// (0xD0 + ((logical point - 1) mod 16)), a two-letter command, for a command with data the
// data and its checksum, and CR. A module answers with a byte of 0xD0 or more, the reply body
// and CR. A status reply's body is "RQ", ten characters of status text and two more; the
// status text is one flag byte and four bytes of sensor inputs, all in hex pairs.

#include <QByteArray>
#include <QList>
#include <QString>

namespace iomodule {

constexpr int MaxModules = 16;
constexpr int SensorCount = 16;
constexpr int OutputCount = 32;
// A reply body longer than this is no reply of a module: the splitter drops it.
constexpr int MaxReplyBody = 64;

// The address byte of a logical point (logical point 17 shares 0xD0 with 1).
char AddressByte(int logicalPoint);
// The module number a reply's address byte names (byte - 207): 1 for 0xD0.
int ReplyModuleNumber(quint8 addressByte);
// "RQ" + CR after the address byte.
QByteArray StatusFrame(int logicalPoint);
// "SR" + the 8 hex characters of the bitmap + their checksum + CR after the address byte.
QByteArray SetOutputsFrame(int logicalPoint, const QByteArray &bitmap);

// One complete reply: the number its address byte gives (0 when it had none) and its body.
struct TModuleReply {
    int module = 0;
    QByteArray body;
};

// Cuts the received bytes into replies. A byte of 0xD0 or more starts a reply, CR ends it;
// bytes outside a reply are dropped, and a reply that outgrows MaxReplyBody is dropped as a
// whole (until the next start byte). Every drop is counted so the caller can log it.
class TReplySplitter {
public:
    QList<TModuleReply> Feed(const QByteArray &bytes);
    void Reset();
    int DroppedBytes = 0;   // outside a reply
    int DroppedReplies = 0; // too long, or ended without a start byte

private:
    QByteArray buffer_;
    int module_ = 0;
    bool receiving_ = false;
    bool overflow_ = false;
};

// The status text of a status reply body: from its third character up to the third-last.
// Empty for a body of four characters or fewer.
QString StatusTextOf(const QByteArray &body);
// Whether a status text carries ten hex characters (only those are decoded).
bool IsDecodableStatus(const QString &status);
// The restart flag: bit 0 of hex pair 1.
bool RestartFlag(const QString &status);
// The 16 input levels ("0"/"1") of hex pairs 2 to 5: sensor n in pair 2 + (n-1) div 4 at bit
// 2 x ((n-1) mod 4). Empty when the status cannot be decoded.
QString InputLevels(const QString &status);

// Output k (1..32) of an 8-hex bitmap: byte (k-1) div 8 in characters 2b+1, 2b+2, bit
// (k-1) mod 8. A bitmap that is not 8 hex characters reads as all off.
bool OutputBit(const QString &bitmap, int output);
QString WithOutputBit(const QString &bitmap, int output, bool on);
bool IsBitmap(const QString &bitmap);

} // namespace iomodule
