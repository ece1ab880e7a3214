#pragma once
// One saved transaction as the saver resolved it, the globals the saver writes for other
// units, and the two hand-offs that run inside SaveTrans after the row: the fan-out to the
// live displays and exports, and the condition rules that queue follow-up actions.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

class StationDb;
class TAttendanceLinks;
class TCondRules;
class TOnlineLines;
class TOnlineTable;
class TTransPrinter;

// Every working value of one SaveTrans call that a receiver may need.
struct TSavedTrans {
    int unit = 0;
    quint8 mode = 0;
    QString record;          // the text handed to SaveTrans
    QString device;          // the device, or the point tag of a point event
    QString reportingDevice; // the device that reported it (masks and condition rules)
    QString dateText;        // "dd/mm"
    QString timeText;        // "hh:nn"
    QDate transDate;
    QTime transTime;
    QString card;
    QChar code;
    QString name, staff, user1, user2, user3, user4, accessLevel;
    QString user2Value;      // user2, or the access level with [Access Report] AccessLevelField
    QString location, area;
    QString shownCard, shownName;
    QString transText;       // description of the code
    QString seqKey = QStringLiteral("00000000000000");
    double stamp = 0.0;      // the local tables' row key (days since 30/12/1899)
    QString photoFile;
    QString sbarFilter, photoFilter;
    bool eventFlag = false;  // worth storing
    bool holderFound = false;
    bool rowWritten = false; // the server's row went in with the holder's look-up
    QString table;           // table the row went to ("trans", "Trans" or "TR" + yymmdd)
    QString key;             // the key the station gave an acknowledged record (empty: none yet)
    QString unresolvedDevice; // the device as handed to SaveTrans
};

// Pending capture of a camera reader, taken by the action timer.
struct TCameraEvent {
    bool pending = false;
    QString device;
    QString card;
    QDate date;
    QTime time;
    QString record;
    QString camera;
};

// Poll records saved since the system timer last read and cleared it.
inline int TranRateCounter = 0;
// The state that the transaction being saved gives its point ("ALARM", "DISARM", "ARM",
// "NORMAL", "DOWN").
inline QString PointStateText;
inline TCameraEvent CameraEventSlot;

// What takes a saved transaction from the saver: the fan-out after its row is written, and
// the condition rules after every record. The station's TTransFanOut is the one.
class ITransReceivers {
public:
    virtual ~ITransReceivers() = default;
    virtual void Run(const TSavedTrans &t) = 0;
    virtual void ConditionRules(const TSavedTrans &t) = 0;
};

// What the fan-out hands to windows and later subsystems; each may be left empty.
struct TransFanOutHooks {
    // The attendance program re-processes a staff's day (yyyymmdd).
    std::function<void(const QString &staff, const QString &date)> reprocessThis;
    // The web server's recent-transaction ring and its camera snapshot ("1.jpg").
    std::function<void(const QString &device, const QString &date, const QString &time, const QString &location, const QString &card,
                       const QString &name, const QString &transText, bool alarm)> insertWebTran;
    std::function<void()> webSnapShot;
    // The pop-up form's snapshot picture file and its two texts.
    std::function<void(const QString &file, const QString &text, const QString &text2)> showSnapShot;
    std::function<void(int unit, const QString &device, QChar code)> updateCarParkCount;
    std::function<void(const QString &text, QChar code, const QString &photoFile)> showNewTranPanel;
    std::function<void(const QString &device, QChar mark)> setAlarmMark;
    std::function<void(const QString &tag, const QString &type)> pointInAlarm;
    std::function<void()> onAlarmBuzzer;
    // The main window's status line LastMsg with its colour (0xRRGGBB).
    std::function<void(const QString &caption, quint32 colour)> showLastMsg;
    // The command status line (User_label).
    std::function<void(const QString &text)> showUserStatus;
    // The device's unit number in the scan list.
    std::function<int(const QString &device)> unitOf;
};

// The receivers of a saved transaction, in their fixed order, and the condition rules.
class TTransFanOut final : public ITransReceivers {
public:
    explicit TTransFanOut(StationDb &db);
    ~TTransFanOut() override;

    TransFanOutHooks Hooks;
    // The online lines each saved transaction is added to ([Options] NewOnlineGrid); the
    // station gives its own.
    TOnlineLines *Online = nullptr;
    // The caption of the main window's status line (the last transaction shown there).
    QString LastMsgCaption;

    TOnlineTable &OnlineTable() { return *online_; }
    TTransPrinter &Printer() { return *printer_; }
    TAttendanceLinks &Attendance() { return *attendance_; }

    // Steps after the row was written: attendance, raw export, web agent, area tracking,
    // web ring and snapshot, car park, new interface panel, live display, alarm, status
    // line, printer.
    void Run(const TSavedTrans &t) override;
    // The condition rules of t.device (the saver has chosen reporting device or point).
    void ConditionRules(const TSavedTrans &t) override;

    // The status line text of a transaction.
    static QString StatusLine(const TSavedTrans &t);
    // The line of the new interface panel.
    static QString LineText(const TSavedTrans &t);

private:
    void attendance(const TSavedTrans &t);
    void webServer(const TSavedTrans &t);
    void liveDisplay(const TSavedTrans &t, bool alarm);
    void printer(const TSavedTrans &t, const QString &line);

    StationDb &db_;
    std::unique_ptr<TOnlineTable> online_;
    std::unique_ptr<TTransPrinter> printer_;
    std::unique_ptr<TAttendanceLinks> attendance_;
    std::unique_ptr<TCondRules> cond_;
};
