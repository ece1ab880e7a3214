#pragma once
// One saved transaction as the saver resolved it, the globals the saver writes for other
// units, and the two hand-offs that run inside SaveTrans after the row: the fan-out to the
// live displays and exports, and the condition rules that queue follow-up actions.

#include <QDate>
#include <QDateTime>
#include <QString>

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

// The receivers of a stored transaction: live window, photo, web ring, exports, car park,
// alarm handling, status line and printer. Runs only for a row that was written.
void TransFanOut(const TSavedTrans &trans);
// Condition rules of the device; runs at the end of every SaveTrans call that was not
// stopped, whether or not a row was written.
void TransConditionRules(const TSavedTrans &trans);
