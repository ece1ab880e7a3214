#pragma once
// The fingerprint controllers' message: one address byte (223 + unit), two command
// letters, optional data, a two-digit sum check when there is data, CR. The builders make
// requests and template packets; TFpCtrlReplyReader takes the received bytes and hands out
// whole replies, capped in length; FpCtrlReplyResult turns a reply into the result codes.
// Qt Core only.

#include <QByteArray>
#include <QList>
#include <QString>

namespace fpctrl {
inline constexpr int HeaderChars = 32;
inline constexpr int FingerChars = 768;
inline constexpr int PacketChars = 128;
inline constexpr int PacketsPerFinger = FingerChars / PacketChars;
inline constexpr int MaxFingers = 10;
// The longest user record and the longest reply that can carry one (address, code,
// record, check).
inline constexpr int MaxRecord = HeaderChars + MaxFingers * FingerChars;
inline constexpr int MaxReply = 1 + 2 + MaxRecord + 2;
inline constexpr char CR = '\r';

// ((logical point - 1) mod 16) + 1; logical points below 1 give unit 1.
int UnitOf(int logicalPoint);
// 223 + unit: unit 1 is 0xE0, unit 16 is 0xEF.
char AddressByte(int unit);
// Sum of the bytes, low eight bits, as two upper-case hex digits.
QByteArray HexSumCheck(const QByteArray &data);
// A user ID as twelve digits; empty for a negative or longer ID.
QByteArray IdField(qint64 id);
// address + command + data + (check when data is not empty) + CR.
QByteArray Build(int unit, const QByteArray &command, const QByteArray &data = QByteArray());

// The finger count of a record's header (characters 21-22); -1 when the header is short or
// the count is no number.
int RecordFingers(const QByteArray &record);
// Whether a record can be stored or written: a full header, its finger count within ten,
// exactly 768 characters per finger after it and printable ASCII throughout.
bool RecordValid(const QByteArray &record, QString *why = nullptr);
// The WU packets of a record: packet 0 = "%2.2d" count + "00" + header; packet c = "%2.2d%2.2d"
// count and c + the 128 characters from 33 + (c - 1) x 128. Empty for an invalid record.
QList<QByteArray> TemplatePackets(const QByteArray &record);

// The result of a reply to a command: 1 for "AK" or the command's echo, -1 "UE", -2 "BZ",
// -3 "NO", -4 "TE", -5 "LR", -6 "UN", -7 "NK", -99 any other code or a reply too short
// to carry one; 0 stands for no reply.
int ReplyResult(const QByteArray &reply, const QByteArray &command);
// "ID Exists", "Busy", ... "? Error" for the result codes.
QString ErrorCodeText(int result);

// The user record of an RU or DU reply: characters 4 to length - 2 (the address, the code
// and the two check characters taken off). Empty when the reply is too short for a header
// or its check matches neither the sum of the record nor that of the code and the record.
QByteArray ReplyRecord(const QByteArray &reply);

// User modes of the header's character 13, and the text shown for a user field (record
// characters 13-22).
QString DescribeUserMode(QChar mode);
QString DescribeUserField(const QString &field);
} // namespace fpctrl

// Collects replies from the received bytes. Outside a reply every byte but the expected
// address byte is skipped; inside, bytes up to CR make the reply (CR not kept). A reply
// that grows past MaxReply is dropped and counted as garbled.
class TFpCtrlReplyReader {
public:
    void Start(char address);
    void Feed(const QByteArray &bytes);
    // The next whole reply (address byte first, no CR): 1 a reply, 0 none yet, -1 a
    // garbled one dropped.
    int Next(QByteArray &reply);
    void Clear();

private:
    char address_ = 0;
    bool inReply_ = false;
    bool overflow_ = false;
    QByteArray current_;
    QList<QByteArray> done_;
    int garbled_ = 0;
};
