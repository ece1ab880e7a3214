#pragma once
// The alarm picture of the installation: a saved point transaction marks its point in
// alarm on the floor plans (flrdet) and in the point's own table; the operator's
// acknowledgement turns the points back. The map window and the station link are reached
// through hooks the main form sets.

#include <QString>
#include <functional>

class StationDb;
class TIORunList;

struct AlarmPointHooks {
    // The plan the map window shows now, empty when none.
    std::function<QString()> currentMapPlan;
    std::function<void(const QString &plan)> showRelatedMap;
    std::function<void()> updateFloorPlan;
    std::function<void()> changeIconsNow;
    // The alarm sound stops when the operator acknowledges.
    std::function<void()> offAlarmBuzzer;
    // A client station tells the server of the acknowledgement (only while linked).
    std::function<void()> sendAcknowledgeToServer;
};

class TAlarmPoints {
public:
    TAlarmPoints(StationDb &db, TIORunList *&io);

    // True for the input-point codes; on and off codes are told to the point list first.
    bool ProcessInputTrans(const QString &pointTag, QChar code);
    bool GetSensorPoint(int pointNo, const QString &device, QString &tag);
    bool GetOutputPoint(int pointNo, const QString &device, QString &tag);
    // Write PointStateText into the point's own row.
    void UpdateSensorState(const QString &tag);
    void UpdateReaderState(const QString &tag);
    void PointInAlarm(const QString &pointTag, const QString &pointType);
    void PointOffAlarm(const QString & = {}, const QString & = {});
    // The main menu's "Acknowledge Alarm".
    void AcknowledgeAlarm1Click();
    void ACKSensorIfAlarm(const QString &sensorTag);
    void GetOutputTag(const QString &device, const QString &pointNo, QString &tag);
    void GetInputTag(const QString &device, const QString &pointNo, QString &tag);
    int GetAlarmZoneBySensor(const QString &sensorTag);

    AlarmPointHooks Hooks;

private:
    void pointTag(const char *table, const char *tag, const QString &device, const QString &pointNo, QString &out);
    StationDb &db_;
    TIORunList *&io_;
};
