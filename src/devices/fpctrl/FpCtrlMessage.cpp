/*
 * Builds the requests and template packets for the controllers and takes their replies apart. The
 * functions in the namespace keep no state; the reader at the end does, gathering bytes across
 * calls until CR completes a reply. Such a reply still starts with its address byte, and
 * ReplyResult and ReplyRecord count their offsets from there.
 */
#include "devices/fpctrl/FpCtrlMessage.h"

#include <cctype>

namespace fpctrl {

// Points 1 to 16 map to themselves and 17 starts again at unit 1: (16 mod 16) + 1.
int UnitOf(int logicalPoint)
{
    if (logicalPoint < 1) return 1;
    return ((logicalPoint - 1) % 16) + 1;
}

// Units outside 1 to 16 are clamped, so the byte stays within 0xE0 to 0xEF, above the printable
// range a valid record is limited to.
char AddressByte(int unit) { return char(quint8(223 + (unit < 1 ? 1 : unit > 16 ? 16 : unit))); }

// The data "12" sums 0x31 + 0x32 and gives "63"; a sum of 5 is padded to "05".
QByteArray HexSumCheck(const QByteArray &data)
{
    quint8 sum = 0;
    for (char c : data) sum = quint8(sum + quint8(c));
    return QByteArray::number(sum, 16).toUpper().rightJustified(2, '0');
}

QByteArray IdField(qint64 id)
{
    if (id < 0 || id > 999999999999LL) return QByteArray();
    return QByteArray::number(id).rightJustified(12, '0');
}

QByteArray Build(int unit, const QByteArray &command, const QByteArray &data)
{
    QByteArray m;
    m.reserve(1 + command.size() + data.size() + 3);
    m += AddressByte(unit);
    m += command;
    // A command without data carries no check at all, not even "00".
    if (!data.isEmpty()) m += data + HexSumCheck(data);
    m += CR;
    return m;
}

int RecordFingers(const QByteArray &record)
{
    if (record.size() < HeaderChars) return -1;
    const QByteArray n = record.mid(20, 2);
    // toInt alone would also take a sign or a blank, as in "+5", so both characters must be
    // digits.
    if (n.size() != 2 || !std::isdigit(quint8(n[0])) || !std::isdigit(quint8(n[1]))) return -1;
    return n.toInt();
}

bool RecordValid(const QByteArray &record, QString *why)
{
    auto fail = [why](const char *reason) {
        if (why) *why = QLatin1String(reason);
        return false;
    };
    if (record.size() < HeaderChars) return fail("short header");
    const int n = RecordFingers(record);
    if (n < 0 || n > MaxFingers) return fail("bad finger count");
    // Two fingers need 32 + 2 x 768 = 1568 characters. The count is bounded before it is used
    // here.
    if (record.size() != HeaderChars + n * FingerChars) return fail("length does not match the finger count");
    // This also keeps CR out of a record, which would end the message early.
    for (char c : record)
        if (quint8(c) < 0x20 || quint8(c) > 0x7E) return fail("not printable");
    return true;
}

QList<QByteArray> TemplatePackets(const QByteArray &record)
{
    if (!RecordValid(record)) return {};
    const int n = RecordFingers(record);
    // Six packets per finger plus the header packet: two fingers give 13, the last one starting at
    // 32 + 11 x 128 = 1440. Ten fingers give 61, so two digits are enough; no fingers leaves the
    // header packet alone.
    const int count = n * PacketsPerFinger + 1;
    const QByteArray cc = QByteArray::number(count).rightJustified(2, '0');
    QList<QByteArray> packets;
    packets << cc + "00" + record.left(HeaderChars);
    for (int c = 1; c < count; ++c)
        packets << cc + QByteArray::number(c).rightJustified(2, '0') + record.mid(HeaderChars + (c - 1) * PacketChars, PacketChars);
    return packets;
}

int ReplyResult(const QByteArray &reply, const QByteArray &command)
{
    if (reply.size() < 3) return -99;
    const QByteArray code = reply.mid(1, 2);
    if (code == "AK" || code == command) return 1;
    static const struct {
        const char *code;
        int result;
    } table[] = {{"UE", -1}, {"BZ", -2}, {"NO", -3}, {"TE", -4}, {"LR", -5}, {"UN", -6}, {"NK", -7}};
    for (const auto &row : table)
        if (code == row.code) return row.result;
    return -99;
}

QString ErrorCodeText(int result)
{
    switch (result) {
    case -1: return QStringLiteral("ID Exists");
    case -2: return QStringLiteral("Busy");
    case -3: return QStringLiteral("Device Failed");
    case -4: return QStringLiteral("Template Exists");
    case -5: return QStringLiteral("User DB Full");
    case -6: return QStringLiteral("No Such ID");
    default: return QStringLiteral("? Error");
    }
}

QByteArray ReplyRecord(const QByteArray &reply)
{
    if (reply.size() < 3 + HeaderChars + 2) return QByteArray();
    const QByteArray record = reply.mid(3, reply.size() - 5);
    // A request's check sums its data, and a controller most likely sums the record of its
    // reply the same way; one that counts the reply code in as well is taken too, as the
    // two cannot be told apart by anything else in the reply.
    const QByteArray check = reply.right(2);
    // Only the check is tested here; the finger count and the length are RecordValid's part.
    if (HexSumCheck(record) != check && HexSumCheck(reply.mid(1, 2) + record) != check) return QByteArray();
    return record;
}

QString DescribeUserMode(QChar mode)
{
    switch (mode.toLatin1()) {
    case '9': return QStringLiteral("ID only");
    case 'A': return QStringLiteral("Master");
    case 'B': return QStringLiteral("Power");
    case 'C': return QStringLiteral("ID + FG");
    case 'D': return QStringLiteral("FG Only");
    case 'E': return QStringLiteral("ID + PIN");
    case 'F': return QStringLiteral("Card + FG");
    default: return QStringLiteral("Undefined[") + mode + QLatin1Char(']');
    }
}

QString DescribeUserField(const QString &field)
{
    // The field starts at the header's character 13, so offset 8 is the finger count that
    // RecordFingers reads. "D012345602" is shown as "FG Only  123456 FG=2"; a count that is no
    // number is shown as it stands.
    if (field.size() < 10) return QString();
    bool ok = false;
    const int fingers = field.mid(8, 2).toInt(&ok);
    return DescribeUserMode(field[0]) + QStringLiteral("  ") + field.mid(2, 6) + QStringLiteral(" FG=") +
           (ok ? QString::number(fingers) : field.mid(8, 2));
}
} // namespace fpctrl

void TFpCtrlReplyReader::Start(char address)
{
    Clear();
    address_ = address;
}

void TFpCtrlReplyReader::Clear()
{
    inReply_ = false;
    overflow_ = false;
    current_.clear();
    done_.clear();
    garbled_ = 0;
}

// The state outlives the call, so a reply may arrive in pieces of any size. An address byte inside
// a reply is kept as data and does not start a new one.
void TFpCtrlReplyReader::Feed(const QByteArray &bytes)
{
    for (char c : bytes) {
        if (!inReply_) {
            if (c == address_) {
                inReply_ = true;
                overflow_ = false;
                current_.clear();
                current_ += c;
            }
            continue;
        }
        if (c == fpctrl::CR) {
            if (overflow_) ++garbled_;
            else done_ << current_;
            current_.clear();
            inReply_ = false;
            continue;
        }
        // The rest of an overlong reply is swallowed up to its CR, so that no byte in its tail is
        // taken for the start of another reply.
        if (overflow_) continue;
        if (current_.size() >= fpctrl::MaxReply) {
            overflow_ = true;
            current_.clear();
            continue;
        }
        current_ += c;
    }
}

// Garbled replies are reported first, one per call, even when whole replies came in before them.
int TFpCtrlReplyReader::Next(QByteArray &reply)
{
    reply.clear();
    if (garbled_ > 0) {
        --garbled_;
        return -1;
    }
    if (done_.isEmpty()) return 0;
    reply = done_.takeFirst();
    return 1;
}
