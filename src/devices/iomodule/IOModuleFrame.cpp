/*
 * Builds the frames sent to the modules and turns received bytes back into readable states.
 * Received bytes pass through TReplySplitter::Feed; the body it cuts out goes to StatusTextOf,
 * whose text InputLevels and RestartFlag can decode. The splitter keeps a half-received reply
 * between calls, while the free functions hold no state.
 */
#include "devices/iomodule/IOModuleFrame.h"

#include "comm/wire/WireText.h"

namespace iomodule {

namespace {
bool isHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}
// Text that is not hex reads as 0, the same as "00", so callers check the whole string first with
// IsDecodableStatus or IsBitmap.
int hexPair(const QString &s, int pair) // pair 1 based
{
    bool ok = false;
    const int v = s.mid(2 * (pair - 1), 2).toInt(&ok, 16);
    return ok ? v : 0;
}
} // namespace

char AddressByte(int logicalPoint)
{
    // A logical point below 1 would give a byte under 0xD0, which no module answers to.
    const int lp = logicalPoint < 1 ? 1 : logicalPoint;
    return char(0xD0 + (lp - 1) % 16);
}

int ReplyModuleNumber(quint8 addressByte) { return int(addressByte) - 207; }

QByteArray StatusFrame(int logicalPoint) { return QByteArray(1, AddressByte(logicalPoint)) + "RQ" + WireCR; }

QByteArray SetOutputsFrame(int logicalPoint, const QByteArray &bitmap)
{
    return QByteArray(1, AddressByte(logicalPoint)) + "SR" + bitmap + DataChecksum(bitmap) + WireCR;
}

QList<TModuleReply> TReplySplitter::Feed(const QByteArray &bytes)
{
    QList<TModuleReply> out;
    for (const char ch : bytes) {
        const quint8 b = quint8(ch);
        if (b >= 0xD0) {
            // An address byte directly followed by another leaves the buffer empty and is not
            // counted.
            if (receiving_ && !buffer_.isEmpty()) ++DroppedReplies; // a reply cut off by the next one
            module_ = ReplyModuleNumber(b);
            receiving_ = true;
            overflow_ = false;
            buffer_.clear();
        } else if (ch == WireCR) {
            if (receiving_ && !overflow_) out.append({module_, buffer_});
            else ++DroppedReplies;
            receiving_ = false;
            overflow_ = false;
            buffer_.clear();
        } else if (receiving_ && !overflow_) {
            if (buffer_.size() >= MaxReplyBody) {
                // The 65th body byte gets here. receiving_ stays set, so the CR still ends this
                // reply and counts it as dropped.
                overflow_ = true;
                buffer_.clear();
            } else {
                buffer_.append(ch);
            }
        } else {
            ++DroppedBytes;
        }
    }
    return out;
}

void TReplySplitter::Reset()
{
    buffer_.clear();
    module_ = 0;
    receiving_ = overflow_ = false;
}

QString StatusTextOf(const QByteArray &body)
{
    if (body.size() <= 4) return QString();
    return QString::fromLatin1(body.mid(2, body.size() - 4));
}

bool IsDecodableStatus(const QString &status)
{
    if (status.size() < 10) return false;
    for (int i = 0; i < 10; ++i)
        if (!isHex(status.at(i))) return false;
    return true;
}

bool RestartFlag(const QString &status) { return IsDecodableStatus(status) && (hexPair(status, 1) & 1); }

QString InputLevels(const QString &status)
{
    if (!IsDecodableStatus(status)) return QString();
    QString levels;
    for (int n = 1; n <= SensorCount; ++n) {
        const int v = hexPair(status, 2 + (n - 1) / 4);
        // Sensor 6 is in pair 2 + 5 / 4 = 3 at shift 2 * (5 % 4) = 2, so "04" there reads as 1.
        // The odd bits are skipped.
        levels += (v >> (2 * ((n - 1) % 4))) & 1 ? QLatin1Char('1') : QLatin1Char('0');
    }
    return levels;
}

bool IsBitmap(const QString &bitmap)
{
    if (bitmap.size() != 8) return false;
    for (const QChar c : bitmap)
        if (!isHex(c)) return false;
    return true;
}

bool OutputBit(const QString &bitmap, int output)
{
    if (!IsBitmap(bitmap) || output < 1 || output > OutputCount) return false;
    return (hexPair(bitmap, 1 + (output - 1) / 8) >> ((output - 1) % 8)) & 1;
}

QString WithOutputBit(const QString &bitmap, int output, bool on)
{
    // A malformed bitmap counts as all off, so the result then has at most the one bit set.
    QString b = IsBitmap(bitmap) ? bitmap.toUpper() : QStringLiteral("00000000");
    if (output < 1 || output > OutputCount) return b;
    const int pair = 1 + (output - 1) / 8;
    int v = hexPair(b, pair);
    const int mask = 1 << ((output - 1) % 8);
    v = on ? (v | mask) : (v & ~mask);
    // Zero filling to two digits keeps the length at 8. Output 10 switched on in "00000000" has
    // pair 2 and mask 2, giving "00020000".
    b.replace(2 * (pair - 1), 2, QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper());
    return b;
}

} // namespace iomodule
