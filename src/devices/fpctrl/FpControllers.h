#pragma once
// The fingerprint controllers (model OV8KS, reader rows of type "OV8000"): the message link
// over TCP, the template store (one record file per user, the user fields in
// templates/OV8KS.Dat or, in the networked edition, the controllers' rows of ZKList), the
// masters the users enrol on, the download from a master into the store, the install and
// erase the card commands ask for, and the server side of a client's "2U"/"2N" job. Plain
// logic on the GUI thread; the "Download Template" dialog is a view over it.

#include "devices/fpctrl/FpCtrlMessage.h"
#include "devices/fpterm/ZKListRows.h"

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <memory>

class QTcpSocket;
class StationDb;
class TMainTimerWork;
class TCardProgress;

// The controllers' TCP link: one request, one reply. Every wait serves the station's events
// (inside work on a stack of its own it gives the thread back to the event loop); the reply
// wait lasts ReplyTicks of TickMs each, re-armed by every byte that comes in, and ends at once
// when the controller closes the connection or the station's stop begins.
class TFpCtrlLink {
public:
    TFpCtrlLink();
    ~TFpCtrlLink();
    TFpCtrlLink(const TFpCtrlLink &) = delete;
    TFpCtrlLink &operator=(const TFpCtrlLink &) = delete;

    int ConnectWaits = 60, ConnectStepMs = 50;
    int ReplyTicks = 100, TickMs = 1000;

    bool ConnectIP(const QString &host, int port);
    bool IsOpen() const;
    void Close();
    // A connect or an exchange waits for the controller.
    bool Busy() const { return busy_; }
    // Sends one message and waits for the reply to it: the result code (0 no reply, also for
    // a call made while another waits), the reply without CR in reply.
    int Exchange(int unit, const QByteArray &command, const QByteArray &data, QByteArray &reply);

private:
    std::unique_ptr<QTcpSocket> socket_;
    TFpCtrlReplyReader reader_;
    bool busy_ = false;
};

class TFpCtrlStore {
public:
    TFpCtrlStore(StationDb &db, const QString &folder);

    // A list file larger than this is not read.
    static constexpr qint64 MaxCardFileBytes = 32 * 1024 * 1024;

    QString Folder() const { return folder_; }
    QString CardFile() const { return folder_ + QStringLiteral("OV8KS.Dat"); }
    static QString RecordFileName(const QString &id12) { return id12 + QStringLiteral("T_UX8400.efm"); }

    // The user record file of a twelve-digit ID, written whole or not at all.
    bool SaveRecord(const QString &id12, const QByteArray &record);
    // False for a missing file or one that holds no valid record.
    bool ReadRecord(const QString &id12, QByteArray &record, bool *missing = nullptr);
    // The user field of a six-digit ID, scrambled.
    bool SavetoCardFile(const QString &id6, const QString &userField);
    bool Clear8KSList() { return rows_.Rotate(QStringLiteral("<Clear8KS>")); }
    bool DeleteCardFile();
    bool BackupCardFile(const QDateTime &now);
    // id -> scrambled field of every stored user.
    QMap<QString, QString> CurrentEntries();
    TZKListRows &Rows() { return rows_; }

private:
    QString folder_;
    TZKListRows rows_;
};

struct TFpCtrlHooks {
    std::function<void(const QString &)> MemoLine;
    // Waits that many milliseconds while serving events.
    std::function<void(int ms)> Sleep;
    std::function<QDateTime()> Now;
    // Whether jobs wait for the line, and letting them run: a listing of every user gives the
    // line back between two users while they wait. Unset: the listing holds the line to its end.
    std::function<bool()> JobsWaiting;
    std::function<void()> LetJobsThrough;
};

struct TFpCtrlMaster {
    QString Tag;
    int Unit = 1;
    QString Address; // the reader row's spare3, trimmed
};

class TFpControllers {
public:
    TFpControllers(StationDb &db, const QString &templatesFolder);

    TFpCtrlHooks Hooks;
    // The station's timer work: polling is paused on it for an exchange on a master's own
    // link and given back after, and its engine's LAN socket is closed first. Unset, the
    // exchange runs beside the polling.
    TMainTimerWork *Timers = nullptr;
    // The card-command progress window, told of a template a card already has; may be unset.
    TCardProgress *Progress = nullptr;
    TFpCtrlStore Store;
    TFpCtrlLink Link;
    QStringList MasterList; // [OV8KS] Master8KSList, parsed
    QString ClientAddress;  // while a client's all-users job runs

    // Finds the masters among the "OV8000" rows.
    void Init8KS();
    const QList<TFpCtrlMaster> &Masters() const { return masters_; }
    bool NoMaster() const { return masters_.isEmpty(); }
    bool IsMaster8KS(const QString &tag) const;

    // The message exchange with the controller at that address (spare3 text); WU goes out
    // as template packets. 0 when the address is bad or nothing answered.
    int SendOV8KS(const QString &address, const QByteArray &command, QByteArray &reply, int unit, const QString &id12);
    int HandleTemplatePackages(int unit, const QString &id12);

    bool UploadOneTemplate(const QString &card, const QString &address, int unit);
    bool RemoveOneTemplate(const QString &card, const QString &address, int unit);
    bool DownloadOneTemplate(const QString &card, const QString &address, int unit);
    bool DownloadAllTemplates(const QString &address, int unit);
    // 'A' writes the card's record into the reader's controller, anything else erases it.
    bool AddDelTemplate(QChar kind, const QString &tag, const QString &card);
    // An exchange with a master on a link of its own: polling paused and the engine's LAN link
    // closed first (the master's converter takes one connection), the link closed after and
    // polling given back as it was. False when polling could not pause or the exchange failed.
    bool OnOwnLink(const std::function<bool()> &exchange);
    bool ServerDownloadATemplate(QChar kind, const QString &tag, const QString &address, int unit, const QString &card,
                                 const QString &client);
    // "View Users".
    QStringList IdListLines();
    // "X": removes the card's current row; false when there was none or it failed.
    bool RemoveMasterTemplate(const QString &card);
    void RedirMessage(const QString &text);

private:
    bool closeEngineSocket();
    bool pauseScanning();
    // Between two users of a listing: the master's link closed while the waiting jobs run;
    // true when the link was closed, so the next message connects again.
    bool giveLineBack();
    void restoreScanning();
    QDateTime now() const { return Hooks.Now ? Hooks.Now() : QDateTime::currentDateTime(); }
    void memo(const QString &text);
    bool hostOf(const QString &address, QString &host, int &port) const;
    bool isMasterAddress(const QString &address, int unit) const;
    void sleep(int ms);

    StationDb &db_;
    QList<TFpCtrlMaster> masters_;
};
