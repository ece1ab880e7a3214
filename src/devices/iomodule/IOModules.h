#pragma once
// The alarm I/O modules: up to 16 modules of 16 sensor inputs and 32 relay outputs, reached
// on a serial port of their own or each over its own TCP connection. The driver polls one
// module's status per clock second, sends the output changes that operators and schedules
// queue, keeps every sensor and output state (and the cache file UMZ.$$$ across restarts),
// records the module events as transaction rows and queues their reactions.
//
// Everything here runs on the GUI thread and is stepped by Tick(), which the station's
// 500 ms timer calls; the clock is a hook so the poll machine can be driven by hand. The
// link (serial port, sockets) is an interface so the machine never waits on it: a reply
// is whatever complete reply the link delivers before the reply countdown runs out.

#include "devices/iomodule/IOModuleFrame.h"

#include "platform/Query.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>

class StationDb;
class TAlarmPoints;
class TCommEngine;
class TOnlineLines;
class TTransSaver;

// One module as the station keeps it.
struct IOModuleUnit {
    QString Tag;
    QString Address; // dotted IPv4 address; empty: the module is on the serial port
    int Port = 4001;
    int LogicalPoint = 0;
    int Misses = 0;                                   // status time-outs since last marked up; 3 = down
    QString Outputs = QStringLiteral("00000000");     // the 32 outputs as 8 hex characters
    QString Modes = QString(16, QLatin1Char('A'));    // "A" alarm mode, "S" status mode
    QString States = QString(16, QLatin1Char('X'));   // X none; alarm: D, A, M; status: 0, 1
    QString Presence = QString(32, QLatin1Char('X')); // "A" output defined
    QString StatusLevels = QString(16, QLatin1Char('0'));
    QString LastStatus = QStringLiteral("0000000000");
    QString Normals = QString(16, QLatin1Char('0'));
    QStringList SensorTZ = QStringList(16, QStringLiteral("No Acc"));
    QStringList SensorTimers = QStringList(16);
    QStringList SensorTags = QStringList(16);
    QStringList OutputTZ = QStringList(32, QStringLiteral("No Acc"));
    QStringList OutputTimers = QStringList(32);
    QStringList OutputTags = QStringList(32);
    QVector<int> Countdowns = QVector<int>(32, 0);
};

// A queued output change. The bitmap is made from the module's outputs when the frame goes
// out, so changes queued before a reply all take effect.
struct IOModuleRequestSlot {
    int Module = 0;
    int Point = 0;
    QString Name;  // "onout" or "ofout"
    QString Reply; // "PD" pending, "OK" + reply text, "TO" timed out, "WD" given up before it was sent
};

// The transport of the frames. Received bytes come back through Received with the module
// whose socket delivered them (0 for the serial port).
class TIOModuleLink {
public:
    virtual ~TIOModuleLink() = default;
    // Opens the serial port COMn at the baud rate; false (with a reason) when it cannot.
    virtual bool OpenSerial(int port, int baud, QString &error) = 0;
    virtual void CloseSerial() = 0;
    // Writes the frame to the module's link; false when it could not go out.
    virtual bool Send(int module, const IOModuleUnit &unit, const QByteArray &frame) = 0;
    std::function<void(int source, const QByteArray &bytes)> Received;
};

struct TIOModuleHooks {
    // The poll status panel ("UMZ.OK", "UMZ.Error", a module's tag).
    std::function<void(const QString &)> ShowPollStatus;
    // One step of an operator's output command wait (about 20 ms, serving the station's
    // events; inside work on a stack of its own the thread goes back to the event loop).
    std::function<void()> WaitStep;
};

class TIOModules {
public:
    TIOModules(StationDb &db, TIOModuleLink &link);

    TIOModuleHooks Hooks;
    // The station's alarm points: a sensor or module event marks its point in alarm there
    // (with PointStateText set before). Null: no point is marked.
    TAlarmPoints *Points = nullptr;
    // The station's transaction saver, whose stamps key the rows of the local day tables so
    // that module events and poll records never share a key. Null: a key made here.
    TTransSaver *Saver = nullptr;
    // The station's online lines, where each event recorded is shown (null: not shown), and
    // its poll engine, which counts it on the server's panel (null: not counted).
    TOnlineLines *Online = nullptr;
    TCommEngine *Poll = nullptr;
    std::function<QDateTime()> Clock; // default: the station clock
    // UMZ.$$$ in the program folder as it is when the file is read or written (the driver
    // is made before the program folder is known).
    static QString CachePath();
    // The TCP port of every module.
    int ModulePort = 4001;
    bool ServerStation = true; // fills today's timers at load and polls

    // Table and cache.
    void LoadUMZFromDB();
    bool SaveUMZToFile();
    int Count() const { return int(units_.size()); }
    IOModuleUnit &Unit(int module) { return units_[module - 1]; }
    const IOModuleUnit &Unit(int module) const { return units_[module - 1]; }
    int GetUMZIndex(int logicalPoint) const;

    // Link and poll machine.
    bool Start();  // reads the port settings, opens the link; false when the serial port failed
    void End();    // closes the link and writes the cache
    void Tick();   // one step of the 500 ms timer
    int State() const { return state_; }
    // A reply to the frame outstanding has arrived and waits for the next tick.
    bool ReplyArrived() const { return replyComplete_; }
    int CommPort() const { return commPort_; }
    int BaudRate() const { return baud_; }

    // The request ring (255 usable slots; a full ring refuses).
    bool PutUMZCommand(int module, int point, const QString &name, int &slot);
    const IOModuleRequestSlot &Slot(int slot) const { return ring_[slot - 1]; }
    bool RingEmpty() const { return writeIndex_ == readIndex_; }

    // State services.
    QString GetStatus(const QString &kind, const QString &tag) const;
    bool GetUMZStatus(int logicalPoint, QString &text) const;
    void PutUMZStatus(int logicalPoint, const QString &text);
    bool Client_GetNextUMZ(QString &text);

    // Events, reactions, schedules, commands.
    void GenUMZTrans(int module, const QString &status);
    bool UMZ_SaveTrans(const QString &tag, QChar code, int point);
    void RefreshTodayTimers(int module);
    bool GetArmOutTimer(const QString &tz, QString &timer);
    void CheckArmOutTZones();
    void CheckTimetoOffOutput();
    bool UMZ_SendCommand(const QString &tag, const QString &command, const QString &argument);
    static QString GetCmdDesc(const QString &command);

    // Counted for the log and the tests: replies dropped as late or foreign.
    int DroppedReplies = 0;

private:
    // An event row about to be written: it is in the cache file before the row, so a station
    // stopped between the two writes it at its next start, and one stopped after the row
    // finds the row and writes it no second time.
    struct PendingRow {
        QString key; // the row key (the server's seqno text, the local tables' stamp)
        QDateTime at;
        int point = 0;
        QString tag;
        QChar code;
    };
    QList<PendingRow> pending_;
    void readPending();
    void writePending();
    // Whether the event's row is stored; nothing when the store could not be asked.
    std::optional<bool> rowExists(const PendingRow &r);
    QString newRowKey(const QDateTime &at);
    QByteArray cacheText() const;
    void saveIfChanged();
    QByteArray savedCache_; // what UMZ.$$$ holds as last written
    QDateTime now() const;
    bool sendRequest(int module, int point, const QString &name, int slot);
    void onReceived(int source, const QByteArray &bytes);
    void handleReply();
    void handleTimeout();
    void updateDownCount(int module);
    bool serialConnect();
    int nextPollModule();
    void loadPoints(IOModuleUnit &u);
    void readCache(IOModuleUnit &u);
    bool getPointInfo(const QString &tag, bool output, int &point, int &logicalPoint);
    bool getSensorTag(int n, int module, QString &tag);
    QString moduleOfSensor(const QString &tag);
    void checkReaction(const QString &tag, QChar code, int point, const QString &reactionText);
    void assignOutDuration(const QString &tag, int module, int output);
    bool writeRow(const QString &key, const QDateTime &at, const QString &pointText, const QString &tag, QChar code);
    bool run(TQuery &q, const QString &sql, const QVariantMap &params, bool open);

    StationDb &db_;
    TIOModuleLink &link_;
    QVector<IOModuleUnit> units_;
    QVector<IOModuleRequestSlot> ring_ = QVector<IOModuleRequestSlot>(256);
    int writeIndex_ = 1, readIndex_ = 1;
    QMap<int, iomodule::TReplySplitter> splitters_;

    int state_ = 3;
    int countdown_ = 0;
    int commPort_ = 1, baud_ = 2400;
    // The frame outstanding.
    int reqModule_ = 0, reqPoint_ = 0, reqSlot_ = 0;
    QString reqName_;
    QByteArray reqCommand_;
    QString reqBitmap_;
    bool replyComplete_ = false;
    QByteArray replyBody_;
    QString lastPollSecond_, lastMinute_ = QStringLiteral("00"), lastSecond_ = QStringLiteral("00");
    int pollIndex_ = 1, clientIndex_ = 1;
    QString lastStamp_;
    double lastLocalKey_ = 0;
    bool ticking_ = false;
};
