#pragma once
// Frames of the bulk card downloads: the turbo list ("CZ" then "FL" blocks of packed
// records) and the card-by-card serial install ("DC" then one "AC" per card). Built here
// without any window or line so that the bytes can be checked on their own.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One card as it goes into a list block: card number, its level's slot text ("01".."10",
// "00" when the level's zone is in no slot) and its PIN.
struct TurboCard {
    QString card;
    QString slot;
    QString pin;
};

// Position 1..10 of zone among the reader's ten access slots (first match, trimmed);
// 0 when the zone is in none of them.
int TurboSlotOf(const QString &zone, const QStringList &readerSlots);

// The packed record of one card: 3 card bytes + slot byte (+ 2 PIN bytes with PINs).
QByteArray TurboRecord(const TurboCard &card, bool withPin);

// Records per list block: 50 for "CARDLIST", 33 for "CPINLIST".
int TurboBlockRecords(const QString &listName);

// The clear frame followed by the list blocks. An empty card list gives the clear frame
// alone, so the reader ends up with no card rather than keeping its old list.
// unit is the reader's logical point; hasAddress selects the 0xF0 clear terminator.
QList<QByteArray> BuildTurboFrames(const QString &listName, int unit, bool hasAddress,
                                   const QList<TurboCard> &cards);

// The packed records carry six-digit card numbers only; ten-digit cards go card by card.
bool TurboFitsCards(bool tenDigitCards);
// A record carries no floor zone: a lift ("0L" types) takes its cards card by card, each with
// the floor zone its floor level gives there.
bool TurboFitsReader(const QString &controllerType);

// The serial install's opening "DC" frame and one card's "AC" frame.
QByteArray SerialInstallStartFrame(int unit);
QByteArray SerialInstallCardFrame(int unit, const QString &card);

// Collects a reader's replies from received bytes: the reader's address byte starts a
// reply, CR ends it. Feed returns the replies completed by these bytes.
class TurboReplyReader {
public:
    explicit TurboReplyReader(char address) : address_(address) {}
    QList<QByteArray> Feed(const QByteArray &bytes);
    // A reply that acknowledges a turbo frame starts with "FL" or "CZ"; "FL" followed by
    // "F" (card table full) does not.
    static bool IsTurboAck(const QByteArray &reply);

private:
    char address_;
    bool collecting_ = false;
    QByteArray reply_;
};
