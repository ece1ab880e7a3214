#pragma once
// Brings one card holder's card onto the controllers or takes it off them: the card is
// removed from every reader of the target and, for an install, installed again with the
// holder's current access and PIN; a second card follows the same way. The SQL card holder
// editor, the local tables' editor and the main form each send this way; their
// differences are the options of a call.

#include "comm/commands/CommandReport.h"
#include "comm/commands/UserCommands.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

class StationDb;

enum class TOneCardCopy {
    SqlEditor,     // expiry by stored text, hand-over to the server, related readers, networked steps
    ParadoxEditor, // expiry by date, command 0 for PIN "0000", desk-reader port lending
    MainForm,      // one reader or all, pure-card-only installs, the second card read from CardExt
};

// What the routine reads of the holder.
struct TOneCardHolder {
    QString CardNumber;   // the card to send (the editor's card field)
    QString StoredCard;   // the holder's stored card number (the server's job)
    QString AccessLevel;  // the stored door level
    QString ExpiryDate;   // stored "yyyymmdd" (empty: none)
    QString Spare2;
    QString Pin;
    QString SecondCard;   // the second card field; empty: none
};

// Reads a holder by its card number (cards table); false when there is none.
bool LoadOneCardHolder(StationDb &db, const QString &card, TOneCardHolder &holder);

// Before a card holder's command on a networked client station: the client's poll of its
// server is switched on, pending events run once, and 50 ms pass. Nothing elsewhere.
void ClientPollBeforeCardCommand(TUserCommands &cmds);

struct TOneCardHooks {
    // A master unit of the fingerprint controllers.
    std::function<bool(const QString &reader)> IsMaster8KS;
    // A card whose send did not reach every reader is sent again later until it does (the
    // card queue's retry; install or removal as the send was); unset, the failure is only
    // shown. A send that reached every reader voids the retries still waiting for the card.
    std::function<void(const QString &card, bool install)> ResendLater;
    std::function<void(const QString &card)> SentEverywhere;
};

class TOneCardSender {
public:
    TOneCardSender(TUserCommands &commands, StationDb &db);

    TOneCardHooks Hooks;
    // The main form's next install goes out without the removal (then the flag clears).
    bool PureCardOnlyFlag = false;

    // The editors' copies. removalKind is 'D' when the removal is the first step of
    // deleting the holder, '*' otherwise. The result is that of the last command sent,
    // true when the job was handed to the server, false when nothing was sent. Their
    // commands tell the operator.
    bool DeleteSendOneCard(TOneCardCopy copy, bool install, QChar removalKind, const TOneCardHolder &holder);
    // The main form's copy: an empty reader tag means every reader; report: whom its
    // commands tell the outcome.
    bool DeleteSendOneCard(bool install, const QString &card, const QString &readerTag,
                           TCommandReport report = TCommandReport::Operator);
    void SetPureCardOnly(bool on) { PureCardOnlyFlag = on; }
    // A holder whose removal failed is kept after all: the retry waiting for its cards brings
    // the controllers back to what the database holds of them instead of removing them.
    void ResendAsStored(const QStringList &cards) { afterSend(cards, true, false, true); }
    // Marks the readers of a door level as the selected ones.
    void SetSelectiveCtrl(const QString &level);
    // On a client station: the last send failed in a way its server may never have had it
    // (no server, no answer, or a job the server did not take).
    bool LastSendMissedServer() const { return lastMissedServer_; }

private:
    bool send(quint8 code, const TReaderTarget &target, const QString &card);
    // The send of these cards ended: failed ones go to the retry, ones that reached every
    // reader void what waits there for them.
    void afterSend(const QStringList &cards, bool install, bool ok, bool everywhere);
    bool stopped() const;
    // The trace line of one reader's turn in a one-by-one send.
    static void readerOutcome(const QString &reader, const QString &card, bool installed, bool ok);
    bool handOver(bool install, QChar removalKind, const QString &card);
    // Every reader in tag order with its type; with express install, whether the holder's level
    // gives access there (elsewhere the card is only taken off).
    struct TReaderTurn {
        QString Tag, Type;
        bool Install = true;
    };
    QList<TReaderTurn> readersOneByOne(const QString &card, const QString &level, bool express);
    bool sqlCopy(bool install, QChar removalKind, const TOneCardHolder &holder);
    bool paradoxCopy(bool install, const TOneCardHolder &holder);
    void scanOn();

    TUserCommands &cmds_;
    StationDb &db_;
    // Whom the commands of the send in hand tell (each send names its own; a send nested in
    // another's wait gives the outer one its own back as it ends).
    TCommandReport report_ = TCommandReport::Operator;
    // The run handed its job to the server instead of sending.
    bool handedOver_ = false;
    bool lastMissedServer_ = false;
    void noteServerMissed(bool result);
};

// The job of the server's card queue for one card: "$2" install on all controllers, "$3"
// remove from all, "$5" remove before the holder is deleted. True when the station link
// took it.
bool HandCardJobToServer(const QString &code, const QString &card);
