#pragma once
// The logic of the point pop-ups of the floor-plan map: the control choices a sensor
// offers, arm and disarm in the point state list before the command, the commands to one
// or all points with the failed ones named once, and an output's state kept in step with
// the point state list.

#include "comm/commands/UserCommands.h"
#include "readers/ReaderCommand.h"

#include <QString>
#include <QStringList>
#include <functional>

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

    // The command layer the point commands 30 to 37 go through, whose target tags are the
    // point's tag, with the point's table (none: nothing is sent). The targets of one Send
    // are one series of it (TCommandSeries), so that a client's operator who withdraws the
    // command in hand withdraws the targets left too, and is told once. Where a command was
    // not carried out its last run tells how it ended: one that went out and was never
    // answered is of unknown outcome, not failed.
    TUserCommands *Commands = nullptr;
    QList<quint8> Sent;
    // The targets of the last Send whose commands went out unanswered: they may have
    // switched, and the operator is asked to check them.
    QStringList Unanswered;

    // Every point tag in tag order.
    QStringList Tags() const;
    TPointRow Row(const QString &tag) const;

    // Sends the control to each target; answers the tags not carried out for sure, those
    // that failed, those left unanswered (each sensor judged by its own operation mode) and
    // those a client's operator withdrew or its server was away for (told by the command
    // layer). "Success !" is shown, or "<tags> Failed" for those that failed and the box that
    // asks to check the points without an answer. Once the operator withdrew the command, the
    // targets left are not sent (a sensor's state list is not changed for them either).
    QStringList Send(const QStringList &targets, int control);
    bool SendSensor(const QString &tag, int control);
    bool SendOutput(const QString &tag, int control);

    // The output's state from the point state list ("ON"/"OFF"); the row's State is
    // rewritten when it differs.
    QString SyncOutputState(const QString &tag);

private:
    bool send(quint8 code, const QString &tag);
    // The point in hand was sent its command and no answer came; whose answer was missing.
    bool unanswered_ = false, fromController_ = false;
    // The command layer told the operator itself that the last send was not carried out
    // (a client's operator withdrew it, or its server was away).
    bool told_ = false;
    StationDb &db_;
    // The point table: "input" for sensors, "output" for outputs.
    QString table() const;
    bool sensors_;
};
