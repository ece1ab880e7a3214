#pragma once
// A client station's device command carried out on the server (ExecClientCommand): the
// command goes to the mini servers, to the store-and-forward card queue, or out through the
// station's command layer while polling is held off. One command runs at a time; a request that
// arrives while one runs (the waits let other requests in) is turned away as busy.
//
// The J codes hold polling off across several commands (J1/J3) and give it back (J2/J4);
// while they hold it, a command neither saves nor restores the scanning state. A hold whose
// client goes away before giving it back ends with that client's connection.

#include "comm/commands/UserCommands.h"

#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <functional>

class StationDb;
class TCmdQueue;

// The connection a request came on: the client's address (dotted IPv4 where it has one)
// and its socket, gone once the client has closed it.
struct TStationClient {
    QString Address;
    QPointer<QTcpSocket> Socket;
};

// The station's command layer as a client's device command uses it: TStationCommandLine
// gives the station's own, which acts as the server its owner made it.
class IClientCommandLine {
public:
    virtual ~IClientCommandLine() = default;
    // Sends the command; false when it was not carried out.
    virtual bool Send(quint8 number, const TReaderTarget &target, const TSendCommandArgs &args) = 0;
    // The command Send just said was not carried out went out to its controller and no
    // answer came, nothing of it failing outright: it may have been carried out.
    virtual bool LastUnanswered() const = 0;
    // The engine shows that polling has stopped on every line.
    virtual bool LineStopped() const = 0;
    // Closes the LAN converter's link; the engine opens it again to the next device it polls.
    virtual void CloseLanLink() = 0;
    // The engine is in the middle of a poll cycle (a link being made, a poll or its
    // acknowledgement awaited), and the steps it has made so far: a converter about to be
    // let go of waits for the cycle's own end. None here: never in one.
    virtual bool ExchangeUnderWay() const { return false; }
    virtual quint64 EngineSteps() const { return 0; }
    // The file a card list upload leaves its lines in.
    virtual QString UploadFile() const = 0;
};

class TStationCommandLine final : public IClientCommandLine {
public:
    explicit TStationCommandLine(TUserCommands &commands) : commands_(commands) {}
    bool Send(quint8 number, const TReaderTarget &target, const TSendCommandArgs &args) override;
    bool LastUnanswered() const override;
    bool LineStopped() const override;
    void CloseLanLink() override;
    bool ExchangeUnderWay() const override;
    quint64 EngineSteps() const override;
    QString UploadFile() const override;

private:
    TUserCommands &commands_;
};

struct TClientCommandHooks {
    // The mini-server link is enabled, and its hand-off of a client command.
    std::function<bool()> MiniServerOn;
    std::function<bool(const QString &tag, const QString &code, const QString &data, QString &reply, const TStationClient &client)> TellMSvr;
    // The card table of the card commands ("cards" when empty).
    std::function<QString()> CardTableName;
};

class TClientCommandRunner {
public:
    explicit TClientCommandRunner(StationDb *db = nullptr) : db_(db) {}

    TClientCommandHooks Hooks;
    // The station's command layer every device command goes out through, whose engine shows
    // when polling has stopped and closes the LAN link for J3. Unset: every device command
    // fails and says so in the log.
    IClientCommandLine *Commands = nullptr;
    // The store-and-forward card queue: it takes the codes "$1" to "$5" with [Options]
    // SendNForget, and sends again a client's card install or removal that failed here until
    // every reader has it. Unset: those codes fail and a failed card command is not sent again.
    QPointer<TCmdQueue> CardQueue;
    // One wait between two checks of the line; ZW_Sleep when unset.
    std::function<void(int ms)> LineWait;

    // Runs one device command for a client; reply takes the data the client gets back.
    // lineHeld: it runs as a job on the line, which is its own now; otherwise it first waits
    // (nested, LineChecks turns) until the engine shows that polling stopped.
    bool ExecClientCommand(const QString &tag, const QString &code, const QString &data, QString &reply,
                           const TStationClient &client, bool lineHeld = false);
    // While the card list upload of a client runs: one NUL byte to that client, so its
    // reply wait starts again. False when no client's upload is being served.
    bool KeepAlive();
    // Between two sends of the command in hand (a client's card download or upload): others
    // (the commands waiting for the line, a client's among them) run as with no command
    // running here, and the command in hand is taken back as it was.
    void LendLine(const std::function<void()> &others);
    // The connection of socket has closed: a J code hold that client set ends as its J2 (or
    // J4) would have ended it. True when it held one; the caller gives polling back once
    // nothing else holds it (SavedScanning tells how it was before the hold).
    bool ClientGone(QTcpSocket *socket);
    // Whether a keep-alive byte may go to the client of socket now: not while its connection
    // still owes an earlier reply, which the byte would come before. Always when unset.
    std::function<bool(QTcpSocket *socket)> KeepAliveAllowed;

    bool ClientCmdRunning = false;
    bool ClientCmdBusy = false; // the last call was turned away because one was running
    // The last call's command went out to its controller and was never answered: it may have
    // been carried out (its reply is neither "OK" nor "XX").
    bool ClientCmdUnanswered = false;
    bool ScanHold = false;      // J1/J3 hold polling off until J2/J4
    // A client took the LAN converter with its J3 for a list download of its own: the
    // server cannot reach that converter until the client's J4 (or its connection's close)
    // gives it back, so the line's jobs wait meanwhile instead of taking the converter from
    // under the list. The holder's J4 and J3 themselves need no line, and neither does any
    // other J4 while the converter is lent: one that is not the holder's is answered at once
    // and changes nothing.
    bool ConverterLent() const { return lentTo_ != nullptr; }
    bool ConverterLentTo(QTcpSocket *socket) const { return socket && lentTo_ == socket; }
    // The J3 answer carries the loan's mark after its "XX"; a client that read it sends it back
    // in its J4's device field, which is then the holder's on whichever connection it comes. A
    // J4 without a mark (an older client's, whose field says "XX") is the holder's only on the
    // connection whose J3 took the converter. Any other J4 (a client's late one after its
    // loan was taken back, or one of an earlier loan) is logged and changes nothing.
    bool HoldersGivingBack(const QString &mark, QTcpSocket *socket) const;
    // A client gives the converter back between two blocks of its list within seconds; one
    // that holds it longer (hung, or one that never gives it back before its list ends) would
    // keep every door command waiting. Past this bound the converter comes back here.
    static constexpr qint64 ConverterLoanBoundMs = 12000;
    // The bound runs from the J3 that took the converter: the holder's J3 within its loan is
    // answered with that loan's mark and does not extend it.
    // Takes the converter back (and the polling hold of the J3 that took it) when its client
    // has held it for ConverterLoanBoundMs by now (TickCount): true when it did, logged. The
    // client's link to the converter is cut as this station's engine takes the converter
    // again, so the rest of its list fails there and is reported so; its late J4 changes
    // nothing and its next J3 asks for the converter anew, in its turn.
    bool TakeConverterBack(qint64 now);
    bool SavedScanning = true;  // ScanningOn as it was before the command (or the hold)
    int KeepAlivesSent = 0;
    // Checks of the line before a command gives up.
    int LineChecks = 100;
    // The longest a J3 waits for the poll cycle in hand to end, and for the engine's next
    // step while it waits.
    int ExchangeEndBoundMs = 30000;
    int EngineStillBoundMs = 3000;

    // The command number of a device command code; -1 for a code outside the table.
    static int CommandNumber(const QString &code);
    // The operator right (F1 to F28) the station's menus require to give the device command
    // code; -1 for a code no menu gives (the polling holds, the card queue's codes, unknown).
    static int CommandRight(const QString &code);
    static constexpr int ReaderCommandRight = 13, SensorControlRight = 23, OutputControlRight = 24;

private:
    bool runCommand(const QString &tag, const QString &code, const QString &data, QString &reply, const TStationClient &client,
                    bool lineHeld);
    bool waitForLine();
    bool upload(quint8 number, const TReaderTarget &target, const TSendCommandArgs &args, QString &reply,
                const TStationClient &client);
    // Sends one command through the command layer; false (logged) when there is none.
    bool send(quint8 number, const TReaderTarget &target, const TSendCommandArgs &args);
    QString userFile() const;

    StationDb *db_;
    TStationClient serving_; // the client of an upload in progress
    // The connection whose J1 or J3 holds polling off.
    QPointer<QTcpSocket> holder_;
    // The connection whose J3 took the converter, its address and the loan's mark.
    QPointer<QTcpSocket> lentTo_;
    QString lentAddress_;
    quint32 lentMark_ = 0;
    quint32 lastMark_ = 0; // the mark given last; the next loan's follows it
    qint64 lentAt_ = 0; // when (TickCount) that J3 took it
    // Lets the poll cycle under way end before polling goes off for a J3: cut short, the
    // reply in flight (records sent, or the fate of an acknowledgement) would be lost with the
    // link. The engine's own time-outs end a cycle; false when it made no step for a while
    // (nothing would end it) or did not end within ExchangeEndBoundMs.
    bool letExchangeEnd();
    // Answers a J4: the holder's gives the converter back; any other is logged and ignored.
    void giveConverterBack(const QString &mark, const TStationClient &client);
    // Writes one keep-alive byte to client when it may have one; whether it went.
    bool keepAliveTo(const TStationClient &client);
};
