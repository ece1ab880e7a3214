/*
 * Packs cards into the byte frames of the two bulk downloads and picks a reader's replies out of
 * the received bytes. BuildTurboFrames puts the clear frame first, then cuts the cards into
 * blocks, each card packed by TurboRecord and each block wrapped by ListFrame. The serial
 * install's frames are built singly through FrameOf. TurboReplyReader is the receiving side and
 * the only part here that keeps state between calls.
 */
#include "access/TurboFrames.h"

#include "comm/wire/WireText.h"

namespace {
// Pairs of decimal digits, each pair one byte of value 0..99.
QByteArray DigitPairs(const QString &digits)
{
    // Gives one byte per pair: "001234" becomes 0, 12, 34. An unreadable pair becomes 0, so the
    // record keeps its length.
    QByteArray out;
    for (int i = 0; i + 1 < digits.size(); i += 2) {
        bool ok = false;
        const int v = digits.mid(i, 2).toInt(&ok);
        out.append(char(ok && v >= 0 ? v : 0));
    }
    return out;
}

QByteArray ListFrame(char address, const QString &listName, const QByteArray &payload)
{
    // The length is eight decimal digits, "00000200" for 50 four-byte records. The checksum covers
    // the body, not the address or "FL".
    QByteArray body = "PUT     " + listName.toLatin1() + QByteArray::number(payload.size()).rightJustified(8, '0');
    body += payload;
    QByteArray frame;
    frame.append(address);
    frame += "FL" + body + DataChecksum(body);
    frame.append(char(0xF0));
    return frame;
}
} // namespace

int TurboSlotOf(const QString &zone, const QStringList &readerSlots)
{
    const QString z = zone.trimmed();
    for (int i = 0; i < readerSlots.size() && i < 10; ++i)
        if (readerSlots.at(i).trimmed() == z) return i + 1;
    return 0;
}

QByteArray TurboRecord(const TurboCard &card, bool withPin)
{
    // left() cuts before the padding because rightJustified never shortens: "1234" becomes
    // "001234".
    QByteArray rec = DigitPairs(card.card.left(6).rightJustified(6, '0'));
    rec.append(char(HexToByte(card.slot.left(2).rightJustified(2, '0'))));
    if (withPin) rec += DigitPairs(card.pin.trimmed().left(4).rightJustified(4, '0'));
    return rec;
}

// Keeps a payload within 200 bytes: 50 x 4 = 200, or 33 x 6 = 198 with PINs.
int TurboBlockRecords(const QString &listName) { return listName == "CPINLIST" ? 33 : 50; }

QList<QByteArray> BuildTurboFrames(const QString &listName, int unit, bool hasAddress,
                                   const QList<TurboCard> &cards)
{
    const char address = AddressByte(unit);
    QList<QByteArray> frames;
    QByteArray clear;
    clear.append(address);
    clear += "CZ";
    clear.append(hasAddress ? char(0xF0) : WireCR);
    frames << clear;
    const bool withPin = listName == "CPINLIST";
    const int per = TurboBlockRecords(listName);
    // 120 cards without PINs make blocks of 50, 50 and 20.
    for (int i = 0; i < cards.size(); i += per) {
        QByteArray payload;
        for (int j = i; j < cards.size() && j < i + per; ++j) payload += TurboRecord(cards.at(j), withPin);
        frames << ListFrame(address, listName, payload);
    }
    return frames;
}

bool TurboFitsCards(bool tenDigitCards) { return !tenDigitCards; }

bool TurboFitsReader(const QString &controllerType) { return !controllerType.contains(QLatin1String("0L")); }

QByteArray SerialInstallStartFrame(int unit) { return FrameOf(unit, "DC"); }

QByteArray SerialInstallCardFrame(int unit, const QString &card)
{
    const QByteArray data = card.toLatin1() + QByteArray(12, ' ') + "01";
    return FrameOf(unit, BuildPayload("AC", data));
}

QList<QByteArray> TurboReplyReader::Feed(const QByteArray &bytes)
{
    QList<QByteArray> done;
    for (const char b : bytes) {
        // A reply may be split over several calls; a new address byte drops an unfinished one.
        if (b == address_) {
            collecting_ = true;
            reply_.clear();
        } else if (collecting_ && b == WireCR) {
            done << reply_;
            collecting_ = false;
            reply_.clear();
        } else if (collecting_) {
            reply_.append(b);
        }
    }
    return done;
}

bool TurboReplyReader::IsTurboAck(const QByteArray &reply)
{
    // "F" after "FL" is the controller's "card table full": the block was not stored.
    if (reply.startsWith("FL")) return reply.mid(2, 1) != "F";
    return reply.startsWith("CZ");
}
