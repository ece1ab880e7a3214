#pragma once
// The second fingerprint terminal family (controller type "JW764"): one IFpTermB per
// terminal, connections opened and reused (a failed one held back for the retry period),
// the log read the poll engine calls, the commands of the card and door senders (DEL, INS,
// DTM, TMR), and the read of the master terminal's users into the store: the card records
// in templates/JW.Dat or the family's rows of ZKList, one JW<id><finger>.tpl file per
// finger. Plain logic on the GUI thread; the "Download Templates" dialog is a view over it.

#include "devices/fpterm/FpTerminals.h"
#include "devices/fpterm/JwRecords.h"
#include "devices/fpterm/ZKListRows.h"

struct TJwUnit {
    std::unique_ptr<IFpTermB> Control;
    QString TagName, Address;
    int Port = 5005;
    int LogicalPoint = 0;
    bool Connected = false;
    int Retry = 0;
    int Failures = 0; // bad answers or lost lines in a row
};

class TJwStore {
public:
    TJwStore(StationDb &db, const QString &folder);
    static constexpr qint64 MaxCardFileBytes = 32 * 1024 * 1024;
    QString Folder() const { return folder_; }
    QString CardFile() const { return folder_ + QStringLiteral("JW.Dat"); }
    // Stores the record of a six-digit ID (plain text); false when it could not be stored
    // or the values make no record.
    bool SavetoCardFile(const QString &id6, const QString &fingers, qint64 card, const QString &passwordHex);
    bool ReadFromCardFile(const QString &id6, jwfp::TJwCardRecord &out);
    bool ClearZKList() { return rows_.Rotate(QStringLiteral("<ClearJW>")); }
    QMap<QString, QString> CurrentEntries();
    bool BackupCardFile(const QDateTime &now) { return BackupTemplateList(CardFile(), folder_, now); }
    bool SaveTemplate(int id, int finger, const TFpItemBuffer &words);
    bool ReadTemplate(int id, int finger, TFpItemBuffer &words);

private:
    QString folder_;
    TZKListRows rows_;
};

class TJwTerminals {
public:
    TJwTerminals(StationDb &db, const QString &templatesFolder);
    ~TJwTerminals();

    static constexpr int MaxUnits = 256;
    TFpTerminalHooks Hooks;
    TJwStore Store;
    // The station's poll engine, whose journal and store take the records read (none: a
    // record is left on its terminal). It also shows the server's poll panel and counts the
    // records stored on a server.
    TCommEngine *Poll = nullptr;
    // The station's timer work, whose server memo shows the messages of a networked station.
    TMainTimerWork *Timers = nullptr;
    QString ClientAddress;

    void FormCreate();
    void Timer1Timer();
    const std::vector<TJwUnit> &Units() const { return units_; }
    // For an operator's command: waits for the connection in a nested loop. The poll's read
    // awaits the Async form.
    bool SwitchToCurrentJW(const QString &tag, const QString &address, int port, bool &connected, int &unitIndex);
    TDevTask<bool> SwitchToCurrentJWAsync(QString tag, QString address, int port, bool &connected, int &unitIndex);
    // An operator's command on the terminal at that address holds its turn (see TFpTerminals).
    std::unique_ptr<TDeviceTurn::TCommand> CommandTurn(const QString &address, int port);

    bool JW_Send(const QString &tag, const QString &address, const QString &logicalPoint, const QString &cmd,
                 const QString &cardId, const QString &data, const QString &ctrlType);
    // The poll's read of one terminal's log, returning to the event loop at each wait; true
    // when the terminal answered. It waits for an operator's command on the terminal first.
    TDevTask<bool> GetTran(int logicalPoint, QString tag, QString address);
    // The engine's start of a read: done(answered) once it ended; dropped with this object.
    void StartGetTran(int logicalPoint, const QString &tag, const QString &address, std::function<void(bool)> done);
    // The 15-character record of a log entry; false for an impossible one.
    static bool BuildTransRecord(int userId, int vm, const QDateTime &when, int logicalPoint, QString &record);

    bool JW_RemoveOne(const QString &cardId);
    bool JW_UploadOne(const QString &cardId);
    bool JW_SetDateTime();
    bool JW_UpdateCardTZ(const QString &tag, const QString &cardId);
    bool SendJWTimers(const QString &tag);

    bool JW_GetEnrollList(QStringList &list);
    bool JW_DownloadTemp(int id, const QString &mask, QString &result);
    bool JW_DownloadTemplates();
    bool JW_DownloadAll(const QString &address, int port);
    bool JW_DownloadOne(const QString &address, int port, const QString &cardId);
    // "View Users".
    QStringList UserListLines();
    void JW_RedirMessage(const QString &text);
    // Where the record a terminal handed over last is noted until the terminal was told it
    // was taken (the program folder): "JWREAD_" + address + "_" + port + ".$$$".
    QString ReadMarkFolder;
    QString ReadMarkFile(const QString &address, int port) const;

private:
    QDateTime now() const { return Hooks.Now ? Hooks.Now() : QDateTime::currentDateTime(); }
    bool target(const QString &addressText, QString &address, int &port) const;
    // index: the unit; by default the current one.
    void markDown(int index = -2);
    bool changeCardItems(const QString &cardId, const QString &logText, const QString &errorTag,
                         const std::function<void(IFpTermB &, int, const jwfp::TJwCardRecord &, int &, int &, int &)> &step);

    StationDb &db_;
    std::vector<TJwUnit> units_;
    IFpTermB *cur_ = nullptr;
    int curIndex_ = -1;
    // The poll's read under way (destroyed before the units it talks to).
    TDevTask<bool> read_;
};
