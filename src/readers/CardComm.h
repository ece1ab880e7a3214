#pragma once
// The work behind the card holder control dialog: installing all cards or one card on a
// reader or a list of readers, deleting one card, all cards or the expired ones, removing
// the cards that have no access at a reader, and uploading a reader's cards for the
// comparison. The dialog holds only the screen; what belongs to other windows (the turbo
// download, the verify view, the install-all window, the card detail view, the
// fingerprint enrolment units) is reached through hooks the main form sets. A hook left
// empty is logged and counts as not done.

#include "comm/commands/UserCommands.h"
#include "readers/CardInstallPlan.h"

#include <QString>
#include <QStringList>
#include <functional>

class StationDb;
class TCardProgress;
class TCommEngine;
class TTurboDownload;
class TWireProtocol;

// What the dialog's controls say when a button is pressed.
struct TCardCommChoice {
    QString Reader;            // the reader label
    bool AllReaders = false;   // "All Readers"
    bool SelectedOnly = false; // "Selective Readers"
    bool InstallCard = true;   // "Install Card"
    bool UpdatePin = true;     // "Update Pin"
    bool IncludeSecond = false; // "Include Second Card"
    bool ExpiredOnly = false;  // "Expired Cards Only"
    QString Card;              // the card of the page
};

struct TCardCommHooks {
    std::function<bool(const QString &reader)> IsMaster8KS;
    // The upload-and-verify view of a reader after a comparison of recordCount records.
    std::function<void(const QString &readerTag, int recordCount)> OpenVerifyView;
    // The card detail view of a card.
    std::function<void(const QString &card)> OpenCardDetail;
    // Hands an install-all to the install-all window (which the comm engine then opens).
    std::function<void(const QString &readerTag)> OptInsAllSetDevice;
    // The fingerprint enrolment units: keep templates on card removals, and a template
    // operation ("R" removes a reader's templates).
    std::function<void(bool keep)> QJ804KeepTemplates;
    std::function<bool(const QString &operation, const QString &reader, const QString &card)> QJ804Template;
    // The main window's user-command label and its second status panel.
    std::function<void(const QString &)> SetUserLabel;
    std::function<void(const QString &)> StatusPanel2;
    // The departments an operator is limited to; empty or "_ALL_" means every one.
    std::function<QStringList()> OperatorDepartments;
    // Enables or disables the dialog while commands go out.
    std::function<void(bool on)> EnableDialog;
    std::function<void()> ProcessMessages;
    std::function<void(int ms)> Sleep;
};

class TCardComm {
public:
    explicit TCardComm(StationDb &db);

    TCardCommHooks Hooks;
    // The station's command layer every install and removal goes out through; unset, none
    // is sent and each is told as failed.
    TCommandSender *Commands = nullptr;
    // The station's wire: its scan list gives a reader's firmware version and address, and
    // the upload of user command 19 is read where it writes it. Unset, a reader has neither
    // and no upload is checked.
    TWireProtocol *Wire = nullptr;
    // The install progress (clear display, stop button); may be null.
    TCardProgress *Progress = nullptr;
    // The card lists' download of a reader ("CARDLIST" or "CPINLIST"); unset, no list is sent
    // and the install is told as failed.
    TTurboDownload *Turbo = nullptr;
    // The engine whose LAN link the list download takes in the networked edition (the server
    // lets go of the reader's converter for it); unset, or without a link, no list goes.
    TCommEngine *Engine = nullptr;
    // f_Card_All: on except while "Install This Card" runs.
    bool InstallAllFlag = true;
    // Set by "Stop Removing".
    bool RemoveStop = false;
    // A networked client's list download gives the server's controller back between two of
    // its blocks at least this often, so the server's jobs for it wait no longer.
    static constexpr int ConverterLoanMs = 3000;

    enum class TEnd {
        Done,           // commands went out (FailedReaders says where they failed)
        NothingSent,    // no send option, declined, or nothing to do
        HandedToServer, // the mini-server link took the job: the dialog closes
        HandedOver,     // the install-all window or the turbo download took it
    };

    // The card dataset: every card number in order (limited to the operator's departments).
    QStringList CardNumbers();
    // The readers a choice names: all active, or the selected active ones, in tag order;
    // the reader alone when neither option is ticked.
    QStringList PrepareRdrlist(const TCardCommChoice &choice);

    // "&Install All" (allCards) and "Install This Card".
    TEnd Install(const TCardCommChoice &choice, bool allCards);
    // Readers of the last install that were noted as failed.
    QStringList FailedReaders;
    // The timing message of the last install ("hh:nn:ss to hh:nn:ss, It tooked n sec !").
    QString TimingText;

    TEnd DeleteOneCard(const TCardCommChoice &choice);
    TEnd DeleteAll(const TCardCommChoice &choice);
    // Removes the cards without access at the reader; the number removed.
    int RemoveNoAccCards(const QString &reader);
    // "Start" on the verify page; true when a comparison ran and its view was handed on.
    bool Verify(const QString &reader);
    // The second card of the holder of card, or empty.
    QString SecondCardOf(const QString &card);

private:
    bool send(quint8 code, const QString &reader, const QString &from, const QString &to, bool all);
    bool sendCardByCard(int installCode, const QString &reader, bool fingerprint, const QStringList &cards);
    bool installOnReader(const QString &reader, bool list, bool all, int installCode, const TCardCommChoice &choice,
                         bool &noteFailed);
    bool sendTo(quint8 code, const TReaderTarget &target, const QString &card);
    TEnd miniServerInstall(const TCardCommChoice &choice, bool all);
    TEnd handToServer(const QString &code, const QString &data, const QString &statusLine);
    bool turbo(const TCardCommChoice &choice);
    bool waitLink(int wanted, const QString &done, const QString &failed);
    // The engine's LAN link: 1 connected, -1 in error or none, 2 connecting, 0 closed.
    int linkState() const;
    void finishBatch(bool all);
    void clearProgress();
    bool stopPressed() const;
    QString readerVersion(const QString &reader) const;
    QString readerAddress(const QString &reader) const;
    void enable(bool on);
    int count(const QString &sql, const QVariantMap &params);
    QStringList column(const QString &sql, const QVariantMap &params = {});

    StationDb &db_;
    QString firstCard_;
};
