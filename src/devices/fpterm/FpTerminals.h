#pragma once
// The driver of the first fingerprint terminal family (controller types YBF7 and YBF18):
// one FPTerminalUnit per terminal of the reader table, connections opened and reused, a
// terminal that failed held back for the retry period, and on top of that the log reading
// the poll engine calls, the commands the card and door senders call, and the master read
// into the template store. Plain logic on the GUI thread; the "Templates" dialog
// (forms/FpTemplatesForm.h) is a view over it.

#include "devices/fpterm/FpTemplateStore.h"
#include "devices/fpterm/FpTermApi.h"
#include "core/RetryPause.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class StationDb;
class TCommEngine;
class TMainTimerWork;


struct FPTerminalUnit {
    std::unique_ptr<IFpTermA> Control; // none in single-instance mode
    QString Address;
    int Port = 4370;
    bool Connected = false;
    int Retry = 0;
    int Failures = 0; // bad answers or lost lines in a row
    QString ControllerType;
    int LogicalPoint = 0;
    QString TagName;
};

// Spare3 of a reader row: the address, optionally ":" and the port (up to five
// characters; default 4370). Without domain names the address is twelve digits, three per
// octet, made dotted; with them a host name used as it is. False, with the reason, for
// anything else (a short or non-digit address, an octet above 255, a port that is no
// number or is above 65535).
bool ParseFpAddress(const QString &spare3, bool byDomainName, QString &address, int &port, QString *why = nullptr);

struct TFpTerminalHooks {
    std::function<void(const QString &)> MemoLine;        // the dialog's message memo
    std::function<QDateTime()> Now;
};

// One record of a terminal's log as read, for the note of a read (FpTransRead.cpp).
struct TFpReadLine {
    QString identity; // every field of the log record, to know it again; empty: not to be known again
    QString record;   // the transaction record; empty for a record that cannot be one
    QString key;      // its row key once handed on
};

// The records of a read handed on once whatever moment the station stops: the read is noted
// (synced, in notePath) with the row key of each record before any is handed on, and a read
// delivered again begins with the noted records, each handed on again only when its row is
// not stored yet, with its own key. The records go as one batch through the poll engine's
// journal to the store, which a terminal forgets its log to as a network controller does.
// who ("ZK", "JW") and errorTag begin the log lines. False when the note could not be
// written or the store asked, when a record is neither in the journal nor stored nor set
// aside, or without a poll engine: the terminal must then keep the read.
// The program folder above a family's templates folder, where its read notes are kept.
QString ReadNoteFolder(const QString &templatesFolder);
// The read note of one terminal: the family's prefix, its address and port.
QString ReadNoteFile(const QString &folder, const QString &prefix, const QString &address, int port);
bool HandOnNotedRead(TCommEngine *poll, const QString &notePath, const QString &who, const QString &errorTag,
                     int logicalPoint, const QString &tag, const QString &address, QList<TFpReadLine> &read);

class TFpTerminals {
public:
    // templatesFolder: where the template store lives (the program folder's "templates").
    TFpTerminals(StationDb &db, const QString &templatesFolder);
    ~TFpTerminals();
    TFpTerminals(const TFpTerminals &) = delete;
    TFpTerminals &operator=(const TFpTerminals &) = delete;

    static constexpr int MaxUnits = 256;

    TFpTerminalHooks Hooks;
    TFpTemplateStore Store;
    // The station's poll engine, whose journal and store take the records read (none: a
    // read is left on its terminal). It also lights a unit's LED, shows the server's poll
    // panel and counts the records stored on a server.
    TCommEngine *Poll = nullptr;
    // The station's timer work, whose server memo shows the messages of a networked station.
    TMainTimerWork *Timers = nullptr;

    // ---- units and connection ----
    // Builds the unit table from the reader table (nothing on a client station).
    void FormCreate();
    void FormDestroy();
    // For an operator's command: waits for the connection in a nested loop. The poll's read
    // awaits the ...Async forms.
    bool SwitchToCurrentF8(const QString &tag, const QString &address, int port, bool &connected);
    bool SwitchToSameCurrentF8(const QString &tag, const QString &address, int port, bool &connected);
    TDevTask<bool> SwitchToCurrentF8Async(QString tag, QString address, int port, bool &connected);
    TDevTask<bool> SwitchToSameCurrentF8Async(QString tag, QString address, int port, bool &connected);
    static constexpr int SwitchBoundMs = 60000;
    // An operator's command on the terminal at that address holds its turn: it waits for a
    // log read under way to end, and the poll's next read waits for the command. None for an
    // unknown terminal.
    std::unique_ptr<TDeviceTurn::TCommand> CommandTurn(const QString &address, int port);
    // The one-second retry countdown.
    void Timer1Timer();
    void RedirMessage(const QString &text);
    void InsertLine(const QString &text);

    const std::vector<FPTerminalUnit> &Units() const { return units_; }
    IFpTermA *CurrentControl() const { return curControl_; }
    QString CurAddress;
    bool CurConnected = false;
    int MachineNo = 0;
    bool IsF18 = false;
    QString CurCtrlType;
    QString ClientAddress; // twelve digits while a client's all-users read runs

    // ---- transaction reading ----
    // The poll's read of one terminal's log: returns to the event loop at each wait for the
    // terminal, and ends with true when the terminal answered. A read waits for an
    // operator's command on the terminal to end first.
    TDevTask<bool> GetTransactions(int logicalPoint, QString tag, QString address);
    // The engine's start of a read: done(answered) is called once when it ended; a read
    // still running when this object goes is dropped without a call.
    void StartGetTransactions(int logicalPoint, const QString &tag, const QString &address, std::function<void(bool)> done);
    // The 15-character record of a log record and its code; false for a record that cannot
    // be one (impossible date or time, an ID of more than six digits).
    static bool BuildTransRecord(const TFpLogRecord &r, int userId, int logicalPoint, QString &record);

    // ---- commands ----
    bool Send(const QString &tag, const QString &address, const QString &logicalPoint, const QString &cmd,
              const QString &cardId, const QString &data, const QString &ctrlType);
    bool DeleteTemplate(const QString &cardId);
    bool InstallTemplate(const QString &cardId);
    bool UpdateCardTZ(const QString &cardId, const QString &data);
    bool SendTZTimer(const QString &tag);
    bool SetTimer(int index, const QString &table);
    // The 56-character table of a time zone; false (logged) when a day's timer is missing.
    bool TimeZoneTable(const QString &tzTag, QString &table);

    // ---- master read ----
    bool UploadAll(const QString &address, int port);
    bool UploadTemplates();
    bool UploadOne(const QString &address, int port, const QString &cardId);
    bool UploadOneTemplate(const QString &cardId);
    // Master tags: [ZKFP] MasterF8 and the master list.
    QStringList MasterTags() const;
    QStringList MasterList; // from [ZKFP] MasterF8List

    // Where a read handed on but not yet ended on its terminal is noted (the program
    // folder): "ZKREAD_" + address + "_" + port + ".$$$", one line per record read.
    QString ReadMarkFolder;
    QString ReadMarkFile(const QString &address, int port) const;

    // ---- recovery and USB-scanner import ----
    // The folder the recovery files go to (the program folder's "Recover").
    QString RecoverFolder;
    // Reads every user of the current terminal into <tag>_List.Dat and <tag>_<key>[_1].tpl
    // of the recovery folder, without touching the store; result lines go to lines.
    bool RecoverTemplates(const QString &tag, int machine, QStringList &lines);
    // "*('" + key + "','" + scrambled record + "','0')".
    static QString FormatRecoveredRec(const QString &key, const QString &cardNo, const QString &pin, QChar mode);
    // One pass over table ImgF8: "N" rows imported into the store, "R" rows removed.
    bool HandleZKSCanTemplates(const QString &client);

private:
    QDateTime now() const { return Hooks.Now ? Hooks.Now() : QDateTime::currentDateTime(); }
    FPTerminalUnit *findUnit(const QString &address, int port);
    IFpTermA *controlFor(const QString &address, int port);
    using TReadLine = TFpReadLine;
    void lineLost(const QString &address, int port);
    bool selectFrom(const QString &address, int port, const QString &tag, bool &connected);
    bool readFingers(const QString &key, const QString &card, const QString &password, bool toMemo, int &count);
    bool writeUser(int id, const QString &password);
    bool writeTemplate(int id, int finger, const QByteArray &tmpl);
    void progress(const QString &text, bool toMemo);

    StationDb &db_;
    std::vector<FPTerminalUnit> units_;
    std::unique_ptr<IFpTermA> shared_; // the one control of single-instance mode
    IFpTermA *curControl_ = nullptr;
    // The poll's read under way (destroyed before the units it talks to).
    TDevTask<bool> read_;
};
