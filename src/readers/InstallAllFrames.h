#pragma once
// The install-all over a controller's own TCP port: one "AC" frame per card list entry and
// the reader of the echoed replies, kept apart from the window and the socket.

#include <QByteArray>
#include <QString>

// Port of the controller's direct install connection.
constexpr quint16 InstallAllPort = 4001;

// A card list entry: card (6) + slot "%2.2d" + floor zone (2, "99" off lifts) + PIN.
QString InstallAllEntry(const QString &card, int slot, const QString &floorZone, const QString &pin);

// 0xD0 + "AC" + card + 12 blanks + slot + SumHex(data) + CR for one entry.
QByteArray InstallAllFrame(const QString &entry);

// The result line of one entry: "%4.4d : " + card + " installed" or " XX".
QString InstallAllResultLine(int number, const QString &entry, bool replied);

// Replies start after a byte of 0xD0 or above and end at CR; each is read afresh, so a
// reply that is not an acknowledgement does not spoil the ones after it.
class InstallAllReplyReader {
public:
    // The number of "AC" acknowledgements completed by these bytes.
    int Feed(const QByteArray &bytes);

private:
    bool collecting_ = false;
    QByteArray reply_;
};
