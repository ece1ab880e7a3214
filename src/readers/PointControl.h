#pragma once
// The logic of the point pop-ups of the floor-plan map: the control choices a sensor
// offers, arm and disarm in the point state list before the command, the commands to one
// or all points with the failed ones named once, and an output's state kept in step with
// the point state list.

#include "readers/ReaderCommand.h"

#include <QString>
#include <QStringList>

class StationDb;

// The five controls of a sensor; a "Status" sensor offers only INCLUDE and EXCLUDE.
enum TSensorControl : int { SensorArm = 0, SensorDisarm, SensorInclude, SensorExclude, SensorTimeZone };
QStringList SensorChoiceCaptions(bool statusOnly);
// The control of a choice index among the offered ones.
int SensorControlOf(int choiceIndex, bool statusOnly);

enum TOutputControl : int { OutputOn = 0, OutputOff, OutputTimeZone };

// One point row of the pop-ups.
struct TPointRow {
    bool Found = false;
    QString Tag, Description, Location, State, OperationMode, TimeZone;
    bool StatusSensor() const { return OperationMode.trimmed().compare(QLatin1String("Status"), Qt::CaseInsensitive) == 0; }
};

class TPointControl {
public:
    TPointControl(StationDb &db, bool sensors);

    // The point commands 30 to 37, whose target tags are the point's tag.
    TSendCommandFn SendCommand;
    QList<quint8> Sent;

    // Every point tag in tag order.
    QStringList Tags() const;
    TPointRow Row(const QString &tag) const;

    // Sends the control to each target; answers the tags that failed (each sensor judged
    // by its own operation mode). "Success !" or "<tags> Failed" is shown.
    QStringList Send(const QStringList &targets, int control);
    bool SendSensor(const QString &tag, int control);
    bool SendOutput(const QString &tag, int control);

    // The output's state from the point state list ("ON"/"OFF"); the row's State is
    // rewritten when it differs.
    QString SyncOutputState(const QString &tag);

private:
    bool send(quint8 code, const QString &tag);
    StationDb &db_;
    bool sensors_;
};
