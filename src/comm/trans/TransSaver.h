#pragma once
// SaveTrans: the single entry for every transaction of the station. It checks the text,
// resolves the card holder or the alarm point, writes the row (table "trans" on the SQL
// server; the local day tables otherwise), updates the card's last location and hands the
// transaction on to the fan-out and the condition rules.
//
// A poll record that has been acknowledged to its controller is never dropped because the
// database cannot take it: when a look-up or the row's insert fails, the record is set aside
// with its key in ExeDir + "_SQL" + device + ".$R$" (TransJournal.h) and RecoverToSQLDB
// stores it once the database is back. The key becomes the row's own key, so a record is
// recognised as stored by its key and never stored twice, while two genuine events that
// look alike are both stored.

#include "comm/trans/TransFanOut.h"
#include "comm/trans/TransDayTables.h"

#include "platform/Clock.h"

#include <QDate>
#include <QString>
#include <QVariantMap>
#include <functional>

class StationDb;
class TIORunList;

// What the saver asks of the windows and other units; each may be left empty.
struct TransSaverHooks {
    // Door status of a device (the scan list).
    std::function<void(const QString &device, const QString &status)> setDoorStatus;
    // The command status line of the main window.
    std::function<void(const QString &text)> showUserStatus;
    // Input tag of a network controller's point code.
    std::function<bool(const QString &pointCode, const QString &device, QString &tag)> getOV9000Point;
    // Marks a point on the floor-plan map with PointStateText.
    std::function<void(const QString &tag, const QString &type)> pointInAlarm;
    // The photo step of a found holder (photoFile is set).
    std::function<void(const TSavedTrans &)> showPhoto;
    // The operator line of the main window (named on station-made point events).
    std::function<QString()> operatorLine;
    // The store-interface export of entries and exits ([Interface] Code "P001").
    std::function<void(const TSavedTrans &)> storeInterfaceExport;
};

enum class SaveOutcome {
    Stored,    // the row was written and fanned out
    NotStored, // nothing worth storing (masks, unknown point); condition rules ran
    Refused,   // dropped by a check, with its log line
    SetAside,  // the database could not take it; kept for the replay
    Failed,    // an exception ended the call (logged)
};

class TTransSaver {
public:
    TTransSaver(StationDb &db, TIORunList *ioList);
    // The point list is made after the store at start-up.
    void SetIORunList(TIORunList *ioList) { io_ = ioList; }

    TransSaverHooks Hooks;
    // The station's receivers of each saved transaction (its fan-out). None: a saver on its
    // own, which leaves a trace of each stored row in the log and runs no rules.
    ITransReceivers *Receivers = nullptr;
    // The day the local table "Trans" holds: it is switched some seconds after midnight,
    // and a record of the new day saved before that goes to its own day's table. Unset:
    // today.
    std::function<QDate()> CurrentTableDay;

    // mode: TransMode (0 poll record, 1 "X"/"Y", 2 operator event, 3 point event).
    // reserved has no effect. Every problem is logged; the caller goes on with its next record.
    // key: the row's key from NewRecordKey (a poll record the station has acknowledged);
    // empty for a fresh one.
    SaveOutcome SaveTrans(int unit, const QString &device, const QString &record, bool reserved, quint8 mode,
                          const QString &key = QString());

    // A fresh row key: the sequence key on the SQL server, the row stamp (as text) in the
    // local day tables. Keys only grow within a run.
    QString NewRecordKey();
    // True when the row that SaveTrans would write for this poll record of device is already
    // stored, compared by its values and, given a key, carrying that key: stations sharing
    // one database make their keys apart, so a key alone may be another station's row, and
    // values alone may be an earlier event just like this one. Throws EDatabaseError when
    // the store cannot be asked.
    bool IsStored(const QString &device, const QString &record, const QString &key = QString());

    // Replays one set-aside file (name without folder, SetAsideFileName of the device). The
    // records that could not be stored stay in the file; true when none is left.
    bool RecoverToSQLDB(const QString &fileName);
    // Every "*.$R$" file of the program folder; true when none is left.
    bool RecoverAllToSQLDB();
    // True when set-aside files wait for a replay.
    static bool SetAsideWaiting();
    // The records the set-aside files hold.
    static int SetAsideRecordCount();

    TTransDayTables &DayTables() { return dayTables_; }

    // The 14-character key of a row of "trans": yymmddhhnnss and the milliseconds modulo 100;
    // a key not above the previous one is replaced by the previous one plus one.
    QString NextSeqKey(const QDateTime &now);

private:
    QDate tableDay() const { return CurrentTableDay ? CurrentTableDay() : Date(); }
    enum class Step { Store, Skip, Stop, DbFailed };
    Step resolve(TSavedTrans &t, bool live, int &progress);
    Step resolvePoll(TSavedTrans &t, bool live, int &progress);
    Step sensorEvent(TSavedTrans &t, bool live, int &progress);
    Step outputEvent(TSavedTrans &t, bool live, int &progress);
    Step cardEvent(TSavedTrans &t, bool live, int &progress);
    bool prologue(TSavedTrans &t, bool live);
    bool writeRow(TSavedTrans &t, int &progress);
    // The values of a row of "trans" (:v1 .. :v15); gives the record its sequence key.
    QVariantMap serverRowParams(TSavedTrans &t);
    // The card's move and its record's row in one statement (the row only for a holder
    // found); moveCard is the one text of the move, accessLevel [Access Report] AccessLevelField.
    static const QString &holderAndRowSql(const QString &moveCard, bool accessLevel);
    bool rowExists(const TSavedTrans &t, const QString &key);
    double nextStamp(const TSavedTrans &t);
    SaveOutcome setAside(const TSavedTrans &t, const QString &original);

    StationDb &db_;
    TIORunList *io_;
    TTransDayTables dayTables_;
    QString lastSeqKey_;
    double lastStamp_ = 0.0;
    QString replayFile_; // the set-aside file being replayed
};
