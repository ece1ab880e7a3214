/*
 * Builds the fixed-position texts of the direct card install and counts the acknowledgements
 * coming back. An entry made here is cut up again by position for the frame and the result line,
 * so the layout and those cuts must change together.
 */
#include "readers/InstallAllFrames.h"

#include "core/Conversions.h"

QString InstallAllEntry(const QString &card, int slot, const QString &floorZone, const QString &pin)
{
    return card + QString::asprintf("%2.2d", slot) + floorZone + pin;
}

QByteArray InstallAllFrame(const QString &entry)
{
    // Only card and slot are sent; the floor zone and PIN behind them stay out.
    const QByteArray data = entry.left(6).toLatin1() + QByteArray(12, ' ') + entry.mid(6, 2).toLatin1();
    QByteArray frame;
    frame.append(char(0xD0));
    frame += "AC" + data + SumHex(data).toLatin1();
    frame.append('\r');
    return frame;
}

QString InstallAllResultLine(int number, const QString &entry, bool replied)
{
    return QString::asprintf("%4.4d : ", number) + entry.left(6) + (replied ? " installed" : " XX");
}

int InstallAllReplyReader::Feed(const QByteArray &bytes)
{
    int acks = 0;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // The state outlives the call, so a reply split over two reads still counts once.
        if (collecting_) {
            if (c == '\r') {
                if (reply_.startsWith("AC")) ++acks;
                collecting_ = false;
                reply_.clear();
            } else {
                reply_.append(c);
            }
        } else if (b >= 0xD0) {
            collecting_ = true;
            reply_.clear();
        }
    }
    return acks;
}
