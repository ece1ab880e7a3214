#pragma once
// The card sender of Send_Command: install, delete, install PIN, remove wrong cards,
// install with PIN, update time zone and install duplicate card, for every card of a card
// range on every reader of a reader range. Each card's time-zone slot (and floor zone on
// lift controllers) at the reader decides whether it goes; start and expiry dates are
// checked; the progress window's lines and counters report every card, and the run's
// result is false when any card or PIN of it failed.

#include "comm/commands/CardProgress.h"
#include "comm/wire/AddressedDevice.h"

#include <QString>
#include <QStringList>
#include <functional>

class StationDb;
class TCommandData;
class TDeviceWalk;
class TUserCommands;
struct TReaderTarget;

// The device families that take cards through their own windows. A hook left empty means
// the family is not available here: the card fails for that reader and says so. The two
// terminal families get the reader's device as its row gives it.
struct TCardSenderHooks {
    std::function<bool(const TAddressedDevice &device, const QString &tz, const QString &card, const QString &op)> ZKF7Send,
        JWSend;
    std::function<bool(const QString &reader, const QString &card, const QString &op)> OV8KSTemplate, QJ804Template;
    std::function<bool()> QJ804Busy;
    std::function<bool(const QString &reader)> IsMaster8KS;
    std::function<bool(const QString &card)> IsDupCard;
    // Panel 1 of the server status bar (CardDirect progress).
    std::function<void(const QString &)> ServerStatusPanel;
};

class TCardSender {
public:
    TCardSender(TUserCommands &commands, TCommandData &data, StationDb &db);

    TCardProgress Progress;
    TCardSenderHooks Hooks;
    // The progress window is shown during a run (the card forms switch it off for quiet runs).
    bool CardProgressOn = true;
    // CardDirect mode: the cards of the run, per reader.
    QStringList CardDirectList;
    int CardDirectIndex = 0;

    bool Send_Card_Command(quint8 code, TReaderTarget target, QString fromCard, QString toCard, bool allCards,
                           const QString &cardTable = {});
    bool Verify_Cards(QString &fromCard, QString &toCard, bool allCards);
    // The next card of the run, or "END".
    QString IncCard(const QString &card);
    int GetCardTZinRdr(const QString &reader, const QString &card);
    void ModTZ(const QString &reader, QString &tzText);
    void ModTZB(const QString &reader, bool visitor, bool antiPassback, QString &tzText);
    // Models that take no programmable PIN.
    static bool NoPinModel(const QString &model);

private:
    struct CardRun;
    void oneCard(CardRun &run, const QString &card);
    // Takes a card that may not open the run's reader off it; a failure counts and is listed.
    bool removeFromReader(CardRun &run, const QString &card);
    // A send of the run that did not succeed was not carried out on a client's side (its
    // operator withdrew it, or its server was away): listed, and the reader's run ends.
    // False for a failure, which the caller counts.
    bool notCarriedOut(CardRun &run, const QString &card);
    bool sendCard(quint8 code, const TAddressedDevice &device, const QString &card, const QString &tz, const QString &pin);
    void buildCardDirectList(quint8 code, const QString &reader, const QString &model, bool range, const QString &card);
    void status(const QString &text);
    // Between two cards: the commands waiting for the line go now (a single card send among
    // them runs this sender too), and the run takes its cards and its progress back after.
    void letOthersThrough();
    bool notAvailable(const QString &family, const QString &reader);

    TUserCommands &cmds_;
    TCommandData &data_;
    StationDb &db_;
    QString cardTable_ = QStringLiteral("cards");
    bool cardDirectRun_ = false; // this reader's cards come from CardDirectList
};
