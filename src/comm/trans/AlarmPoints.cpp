/*
 * Marks points as alarmed, and turns them back, in the floor plan table flrdet and in the points'
 * own tables, then has the map redrawn through hooks. PointInAlarm writes the shared
 * PointStateText, so that text must be set before the call. PointOffAlarm handles the placements
 * in alarm together, while ACKSensorIfAlarm handles one sensor. The other methods look up tags in
 * the point list or the database. The point list is held as a reference to the owner's pointer, so
 * it may appear or vanish between calls and is tested before use.
 */
#include "comm/trans/AlarmPoints.h"

#include "comm/trans/IORunList.h"
#include "comm/trans/TransFanOut.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"

namespace {
const QString kInputPointLetters = QStringLiteral("ABCGHIJMNOPQST/W[]");
QString S(const char *s) { return QString::fromLatin1(s); }
}

TAlarmPoints::TAlarmPoints(StationDb &db, TIORunList *&io) : db_(db), io_(io) {}

bool TAlarmPoints::ProcessInputTrans(const QString &pointTag, QChar code)
{
    try {
        if (!kInputPointLetters.contains(code)) return false;
        if (io_) {
            if (code == QLatin1Char('I') || code == QLatin1Char('N')) io_->InputOnNotify(pointTag);
            else if (code == QLatin1Char('J') || code == QLatin1Char('O')) io_->InputOffNotify(pointTag);
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ProcessInputTrans>") + ExceptionText(e));
        return false;
    }
}

// With no point list the test stops at the null pointer and the answer is false, just as for a
// point that is not found.
bool TAlarmPoints::GetSensorPoint(int pointNo, const QString &device, QString &tag)
{
    try {
        return io_ && io_->FindInputByPoint(tag, device, pointNo);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetSensorPoint>") + ExceptionText(e));
        return false;
    }
}

bool TAlarmPoints::GetOutputPoint(int pointNo, const QString &device, QString &tag)
{
    try {
        return io_ && io_->FindOutputByPoint(tag, device, pointNo);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetOutputPoint>") + ExceptionText(e));
        return false;
    }
}

// Binds PointStateText as it stands at the moment of the call; the state is not a parameter, so
// the caller has to set it first.
void TAlarmPoints::UpdateSensorState(const QString &tag)
{
    db_.RunSQL(db_.Query3, S("update input set state=:s where tag_name=:t"), {{S("s"), PointStateText}, {S("t"), tag}}, false);
}

void TAlarmPoints::UpdateReaderState(const QString &tag)
{
    db_.RunSQL(db_.Query3, S("update rdrmain set state=:s where tag_name=:t"), {{S("s"), PointStateText}, {S("t"), tag}}, false);
}

// While SpeedTransOn is set nothing is written or redrawn. The first placement row found decides
// which plan is updated and shown.
void TAlarmPoints::PointInAlarm(const QString &pointTag, const QString &pointType)
{
    if (SpeedTransOn) return;
    try {
        TQuery &q = db_.FloordetailQuery;
        // A point that is placed on no floor plan changes nothing here.
        if (!db_.RunSQL(q, S("select * from flrdet where point_tag=:p and point_type=:t"),
                        {{S("p"), pointTag}, {S("t"), pointType}}, true))
            return;
        // Both tags are copied out before the query closes, because the updates and hooks below
        // still need them.
        const QString plan = q.FieldByName(S("Tag_Name")).AsString();
        const QString placed = q.FieldByName(S("Point_Tag")).AsString();
        q.Close();
        // The point type picks the table: Sensor goes to input, UMZ to UMZmain, and other types
        // are taken as readers in rdrmain.
        if (pointType == QLatin1String("Sensor")) UpdateSensorState(pointTag);
        else if (pointType == QLatin1String("UMZ"))
            db_.RunSQL(db_.Query3, S("update UMZmain set state=:s where tag_name=:t"), {{S("s"), PointStateText}, {S("t"), pointTag}}, false);
        else UpdateReaderState(pointTag);
        // A client's placements are written by its server.
        if (!(NetEdition && StationRole == QLatin1String("C")))
            db_.RunSQL(db_.Query3, S("update flrdet set state=:s where tag_name=:p and point_tag=:t"),
                       {{S("s"), PointStateText}, {S("p"), plan}, {S("t"), placed}}, false);
        // Without the currentMapPlan hook the shown plan counts as empty, so a named plan is
        // brought up. A plan already on screen is only refreshed.
        const QString shown = Hooks.currentMapPlan ? Hooks.currentMapPlan() : QString();
        if (shown != plan && Hooks.showRelatedMap) Hooks.showRelatedMap(plan);
        if (Hooks.updateFloorPlan) Hooks.updateFloorPlan();
        if (Hooks.changeIconsNow) Hooks.changeIconsNow();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<PointInAlarm>") + ExceptionText(e));
    }
}

// Both arguments are ignored: the work covers the placements whose state is exactly ALARM. Sensors
// go to ACK, other points straight to NORMAL.
void TAlarmPoints::PointOffAlarm(const QString &, const QString &)
{
    try {
        struct Row {
            QString plan, point, type;
        };
        // The rows are gathered first so that the cursor on flrdet is closed before the loop below
        // updates that same table.
        QList<Row> inAlarm;
        TQuery &q = db_.FloordetailQuery;
        if (db_.RunSQL(q, S("select * from flrdet"), true)) {
            for (q.First(); !q.Eof(); q.Next())
                if (q.FieldByName(S("State")).AsString() == QLatin1String("ALARM"))
                    inAlarm.append({q.FieldByName(S("Tag_Name")).AsString(), q.FieldByName(S("Point_Tag")).AsString(),
                                    q.FieldByName(S("Point_Type")).AsString()});
        }
        q.Close();
        const bool local = db_.Kind() == DbKind::Local;
        for (const Row &r : inAlarm) {
            const QVariantMap where{{S("p"), r.plan}, {S("t"), r.point}};
            if (r.type == QLatin1String("Sensor")) {
                // The point list is told before the tables are written, and it is skipped when
                // there is none.
                if (io_) io_->AckInput(r.point);
                db_.RunSQL(db_.Query3, S("update flrdet set state='ACK' where tag_name=:p and point_tag=:t"), where, false);
                db_.RunSQL(db_.Query3, S("update input set state='ACK' where tag_name=:t"), {{S("t"), r.point}}, false);
            } else {
                db_.RunSQL(db_.Query3, S("update flrdet set state='NORMAL' where tag_name=:p and point_tag=:t"), where, false);
                // The local tables turn back only a reader in alarm; the server's row is set whatever it held.
                db_.RunSQL(db_.Query3,
                           local ? S("update rdrmain set state='NORMAL' where tag_name=:t and state='ALARM'")
                                 : S("update rdrmain set state='NORMAL' where tag_name=:t"),
                           {{S("t"), r.point}}, false);
            }
        }
        // With nothing in alarm the map is left alone.
        if (!inAlarm.isEmpty()) {
            if (Hooks.updateFloorPlan) Hooks.updateFloorPlan();
            if (Hooks.changeIconsNow) Hooks.changeIconsNow();
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<PointOffAlarm>") + ExceptionText(e));
    }
}

// PointOffAlarm catches standard exceptions itself, so an error of that kind while updating the
// tables does not keep the acknowledgement from going to the server.
void TAlarmPoints::AcknowledgeAlarm1Click()
{
    if (Hooks.offAlarmBuzzer) Hooks.offAlarmBuzzer();
    PointOffAlarm();
    if (Hooks.sendAcknowledgeToServer) Hooks.sendAcknowledgeToServer();
}

// Does nothing unless at least one placement of the sensor is in alarm. The update then goes by
// point tag alone and so covers the sensor's placements on all plans; no map hook is called from
// here.
void TAlarmPoints::ACKSensorIfAlarm(const QString &sensorTag)
{
    try {
        if (!db_.RunSQL(db_.FloordetailQuery, S("select * from flrdet where point_tag=:t and state='ALARM'"), {{S("t"), sensorTag}}, true))
            return;
        db_.FloordetailQuery.Close();
        if (io_) io_->AckInput(sensorTag);
        db_.RunSQL(db_.Query3, S("update flrdet set state='ACK' where point_tag=:t"), {{S("t"), sensorTag}}, false);
        db_.RunSQL(db_.Query3, S("update input set state='ACK' where tag_name=:t"), {{S("t"), sensorTag}}, false);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ZW.ACKS>") + ExceptionText(e));
    }
}

// The output is emptied first, so an empty tag afterwards means no match or a failed query. The
// table name is joined into the SQL because a name cannot be a bound parameter; callers pass fixed
// literals, while device and point number are bound.
void TAlarmPoints::pointTag(const char *table, const char *logTag, const QString &device, const QString &pointNo, QString &out)
{
    out.clear();
    try {
        const QString sql = S("select tag_name from ") + S(table) + S(" where attachdevice=:d and attachdevicepointno=:n");
        if (db_.RunSQL(db_.Query3, sql, {{S("d"), device}, {S("n"), pointNo}}, true)) out = db_.Query3.FieldByName(S("tag_name")).AsString();
        db_.Query3.Close();
    } catch (const std::exception &e) {
        DText(999, S(logTag) + ExceptionText(e));
    }
}

void TAlarmPoints::GetOutputTag(const QString &device, const QString &pointNo, QString &tag)
{
    pointTag("output", "<GetOutputTag>", device, pointNo, tag);
}

void TAlarmPoints::GetInputTag(const QString &device, const QString &pointNo, QString &tag)
{
    pointTag("input", "<GetInputTag>", device, pointNo, tag);
}

// The zone number is the third character of the zone's tag, so a tag "AZ5" gives 5. A sensor
// without a zone and a failure both give 0, the same value as a tag whose third character is 0.
int TAlarmPoints::GetAlarmZoneBySensor(const QString &sensorTag)
{
    try {
        if (!db_.RunSQL(db_.Query3, S("select tag_name from alarmzon where device_tag=:t"), {{S("t"), sensorTag}}, true)) return 0;
        const QString zone = db_.Query3.FieldByName(S("tag_name")).AsString();
        db_.Query3.Close();
        // A tag shorter than three characters yields a null character, which is no digit and so
        // ends in the logged error below.
        const QChar third = zone.size() >= 3 ? zone.at(2) : QChar();
        if (!third.isDigit()) throw std::runtime_error(QStringLiteral("'%1' is not a valid integer value").arg(third).toStdString());
        return third.digitValue();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetAlarmZoneBySensor>") + ExceptionText(e));
        return 0;
    }
}
