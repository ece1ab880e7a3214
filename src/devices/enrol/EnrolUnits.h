#pragma once
// The fingerprint enrolment units (model QJ804) on the station: short link periods in which
// the line is taken from the comm engine (its serial port, or its LAN socket when the unit
// has an address, TCP port 4001), the unit is switched into enrolment-unit or module mode,
// frames are exchanged, and the unit goes back to controller mode and the line back to the
// engine. On top of the link: the template store ("templates/Q6_<card>[_n].tpl"), the
// template and special-card lists, the download batches from the master unit, the upload
// of a card's templates to a door's IN and OUT units when the card is installed, and the
// server side of the client stations' jobs. Plain logic on the GUI thread; its timers
// are stepped by Advance (the driver's 20 ms tick, or a test's count of ticks).

#include "devices/enrol/EnrolParser.h"

#include <QDate>
#include <QPointer>
#include <QStringList>
#include <functional>

class QSerialPort;
class QTcpSocket;
class StationDb;
class TCardProgress;
class TComPort;
class TCommEngine;
class TMainTimerWork;
class TUserCommands;

struct TEnrolHooks {
    // A wait that lets events run (sockets, the port, the driver's tick).
    std::function<void(int ms)> Sleep;
    std::function<void(const QString &)> MemoLine;       // the form's memo
    std::function<bool(const QString &question)> Ask;    // yes / no; no answer counts as yes
    std::function<void(const QString &)> Inform;
    std::function<void(QChar mode)> UpdateScreen;
    // After every message, in either edition: the lists the window shows may have changed.
    std::function<void()> Changed;
    std::function<void()> CloseForm;
    std::function<QDate()> Today;
};

class TEnrolUnits {
public:
    TEnrolUnits(StationDb &db, const QString &exeDir);
    ~TEnrolUnits();
    TEnrolUnits(const TEnrolUnits &) = delete;
    TEnrolUnits &operator=(const TEnrolUnits &) = delete;

    static constexpr int Idle = 9999; // a batch index at rest
    static constexpr int RecordSize = 1032;

    TEnrolHooks Hooks;
    // The station's line the units borrow while they hold it: the serial port of the engine's
    // wire, closed for a unit on it and opened again after, and the engine's LAN link, closed
    // for a unit over TCP and connected again to where it was. Null: nothing is borrowed.
    TComPort *EnginePort = nullptr;
    TCommEngine *Engine = nullptr;
    // The station's timer work, whose server memo shows the messages of a networked station.
    TMainTimerWork *Timers = nullptr;
    // The card-install progress window of the command layer: each template or special card
    // a run installs or removes is a line there (none written when null).
    TCardProgress *Progress = nullptr;
    // The station's command layer, whose command queue takes a client station's jobs for its
    // server (none queued when null).
    TUserCommands *Commands = nullptr;
    TEnrolRing Ring;
    TEnrolParser Parser;

    // ---- link ----
    QString Unit = QStringLiteral("01");
    QString Address;          // the unit's IP address; blank means the serial link
    quint16 TcpPort = 4001;
    bool LinkIsTcp() const { return !Address.trimmed().isEmpty(); }
    // The engine's port number and baud rate the serial link takes (CommPortNo, CommBaudRate
    // unless set).
    int PortNo = 0, Baud = 0;

    bool QJ804_Send(const QString &unit, QChar letter, const QString &card = QString());
    bool FP_Command(int code, const QString &id);
    bool QJ804SendString(const QByteArray &text);
    void PrepareQJ804(QChar mode, QChar how);
    void ExitQJ804(QChar kind);
    // The line is the units' (from PrepareQJ804 to ExitQJ804 'N').
    bool LineHeld = false;
    // One operation's link period: the line taken from the engine and the unit at Unit put
    // into mode ('F' module, 'I' enrolment-unit), the operation sent, its end awaited (ended,
    // or at most bound steps of 50 ms), then the unit back in controller mode and the line
    // back to the engine. False when the unit did not take the mode or the operation ended
    // unfinished.
    bool LinkPeriod(QChar mode, const std::function<bool()> &send, const std::function<bool()> &ended, int bound);
    bool SetCtrlToProperMode(const QString &card, bool &special);
    void ProcessQJ804();
    // Port number and baud rate as the serial link uses them.
    static int SelectUnitPort(int portNo);
    static int SelectUnitBaud(int baud);
    bool SerialOpen() const;
    bool SocketConnected() const;
    // Closes whatever link the units hold (the end of the program).
    void CloseLinks();

    // ---- timers: Timer5 20 ms (parser), Timer2-Timer4 300 ms (batches) ----
    void Advance(int ms);
    bool Timer2On = false, Timer3On = false, Timer4On = false, Timer5On = true;
    void Timer2Timer();
    void Timer3Timer();
    void Timer4Timer();

    // ---- lists and store ----
    QStringList TemplateList, SpecialList;  // sorted
    QStringList UnitIdList, ExtraFingerList;
    QStringList TemplateView;               // the list box of the unit's IDs as shown
    int DownloadIndex = Idle, UploadIndex = Idle, SpecialIndex = Idle;
    int Finger = 0;
    QString CurrentId;
    bool KeepTemplates = false;              // suppress-removal flag
    bool TemplatesChanged = false, SpecialChanged = false;
    bool SpecialBatch = false, SpecialReceived = false;
    bool CardDone = false, ListDone = true;
    int JobTick = 0;
    QString ClientAddress, MasterTag;

    QString TemplatesFolder() const;
    QString TemplateFile(const QString &card, int finger) const;
    // The template bytes of a store file; false for a missing file or one of the wrong size.
    bool ReadTemplate(const QString &card, int finger, QByteArray &tmpl) const;
    bool WriteTemplate(const QString &card, int finger, const QByteArray &tmpl);
    void LoadLists();
    bool SaveTemplateList();
    bool SaveSpecialList();
    bool IsSpecialCard(const QString &card) const;
    void ProcessFPData(const QByteArray &data, const QString &id, int code, int length);
    void SpecialListStep(const QByteArray &frame);
    bool DownloadAllSpecialCards();
    // A unit's special cards that would replace a list already held wait here until the
    // operator has been asked, which is done once the line is back with the engine.
    QStringList ReceivedSpecial;
    bool SpecialAwaitsAnswer = false;
    // Asks "Replacing Special Cards ?" for cards waiting and keeps them on Yes; true when
    // the list was replaced.
    bool SettleReceivedSpecial();
    bool LoadMaster();

    // ---- operations ----
    // The user ID box: 1 to 999999 as "%6.6d"; false (with "Invalid User ID.") otherwise.
    bool CheckUserId(const QString &text, QString &id);
    bool DownloadOne(const QString &userId);
    bool DownloadAll();
    bool DownloadSpecial();
    bool AddDelTemplate(QChar kind, const QString &tag, const QString &card);
    bool HandleOneTemplate(QChar kind, bool special, const QString &card, const QString &side);
    bool ServerDownloadATemplate(QChar kind, const QString &card, const QString &client);
    void SetTempChangeStatus(QChar which, bool value);
    void UpdateFor3NOnly(const QString &result, const QString &userId);
    void RedirMessage(const QString &text);
    void FormShow();
    void FormClose(bool serverStation, bool clientStation);
    int AddCardByTempList();
    int AddCardBySCardList();
    bool UpdateQJList(const QString &card, QChar kind);
    bool CleanupQJList(QChar kind);

    QStringList Memo;

private:
    // A client station's job for the server, through the command queue; false when it was
    // not queued.
    bool queueJob(const QString &code, const QString &card);
    bool wait(int times, int ms, const std::function<bool()> &done);
    void sleep(int ms);
    void unitReply(QChar letter, const QByteArray &frame);
    void moduleReply(int code, char state, quint8 status, int count);
    bool openSerial();
    void closeSerial();
    bool connectSocket();
    void closeSocket();
    void onSerialData();
    void onSocketData();
    int addCards(const QStringList &list, const QString &prefix, const char *tag);
    void templateListAdd(const QString &card);
    bool saveListFile(const QString &name, const QStringList &list);
    void keepReceivedSpecial();
    // The engine's line as the units borrow it (see EnginePort and Engine).
    bool enginePortOpen() const;
    bool reopenEnginePort();
    bool engineLanOpen() const;
    void closeEngineLan();
    void reopenEngineLan();
    bool engineLanConnected() const;
    QDate today() const { return Hooks.Today ? Hooks.Today() : QDate::currentDate(); }

    StationDb &db_;
    QString exeDir_;
    QSerialPort *serial_ = nullptr;
    QTcpSocket *socket_ = nullptr;
    QString lastCard_;
    // Where the engine's LAN link was when the units took it.
    QString engineLanHost_;
    quint16 engineLanPort_ = 0;
    int tick2_ = 0, tick3_ = 0, tick4_ = 0;
};
