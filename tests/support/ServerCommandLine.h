#pragma once
// The server's command layer over a line of simulated controllers behind a pseudo-terminal:
// a client's device commands go out through it as on a station, and a test reads what each
// controller received. The readers are listed in the station database it is given (its
// schema made); their controllers sit on the line at their units.

#include "SimulatedControllers.h"
#include "TestSupport.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/DeviceScanList.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/StationDb.h"
#include "net/station/ClientCommands.h"
#include "platform/Query.h"
#include "readers/ReaderCommand.h"

#include <QHash>
#include <QStringList>

class ServerCommandLine {
public:
    ServerCommandLine(StationDb &db, const QString &tmpPath) : db_(db), sim_(db)
    {
        sim_.Open(tmpPath);
        open_ = sim_.Drv.Connected();
    }
    ServerCommandLine(const ServerCommandLine &) = delete;
    ServerCommandLine &operator=(const ServerCommandLine &) = delete;

    bool ok() const { return open_; }

    // Gives runner this command layer; each wait of its line check is one turn of the engine,
    // which shows polling off once polling is off.
    void Serve(TClientCommandRunner &runner)
    {
        runner.Commands = &station_;
        runner.LineWait = [this](int) {
            engine.CommTimerTimer();
            PumpFor(2);
        };
    }

    // A reader of model type at the next free unit: its row (active, its time zones open all
    // day) and its controller on the line. False when its row could not be written.
    bool reader(const QString &tag, const QString &type = QStringLiteral("OV5500"))
    {
        const int unit = int(units_.size()) + 1;
        if (units_.isEmpty() && !zonesMade_) zonesMade_ = makeZones();
        const QVariantMap p{{QStringLiteral("t"), tag}, {QStringLiteral("c"), type}, {QStringLiteral("u"), QString::number(unit)},
                            {QStringLiteral("a"), ReaderYesNo(true)}};
        if (!zonesMade_ || !db_.RunSQL(query_,
                                       QStringLiteral("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Auto_LR_TZ, "
                                                      "Auto_Pin_TZ, Timer0, Acc_TZ0, Spare1, Pin_Length, Spare3, \"Anti PB\") "
                                                      "values (:t, :c, :u, :a, 'Z1', 'Z1', 'T1', 'Z1', '05', 4, '', '1')"),
                                       p, false))
            return false;
        controller(tag, unit, type);
        return true;
    }
    // The controller of a reader whose row is there already, at its unit.
    TSimController &controller(const QString &tag, int unit, const QString &type = QStringLiteral("OV5500"))
    {
        units_.insert(unit, tag);
        return sim_.Add(tag, type, unit);
    }
    TSimController *controllerOf(const QString &tag) { return bus.Controller(units_.key(tag)); }

    // The user commands the controllers received since the last clear, in order, the polls
    // left out: the reader, the wire command and its data (without the checksum) when it has any.
    QStringList received() const
    {
        QStringList out;
        for (const QByteArray &frame : bus.AllFrames) {
            if (frame.size() < 4 || quint8(frame.at(0)) < 0xD0 || quint8(frame.at(0)) > 0xDF) continue;
            const QByteArray command = frame.mid(1, 2);
            if (command == "DL" || command == "DB" || command == "QA" || command == "QR" || command == "QT" || command == "QP" ||
                command == "AD" || command == "RI" || command == "VN")
                continue;
            QByteArray data = frame.mid(3, frame.size() - 4);
            if (!data.isEmpty()) data.chop(2);
            QString line = units_.value(quint8(frame.at(0)) - 0xD0 + 1) + QLatin1Char(' ') + QString::fromLatin1(command);
            if (!data.isEmpty()) line += QLatin1Char(' ') + QString::fromLatin1(data);
            out << line;
        }
        return out;
    }
    // Only the reader and the wire command of each.
    QStringList commands() const
    {
        QStringList out;
        for (const QString &r : received()) out << r.section(QLatin1Char(' '), 0, 1);
        return out;
    }
    void clear() { bus.AllFrames.clear(); }

private:
    bool makeZones()
    {
        return db_.RunSQL(query_, QStringLiteral("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) "
                                                 "values ('T1', '00:00', '23:59', '00:00', '00:00')"), false) &&
               db_.RunSQL(query_, QStringLiteral("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, "
                                                 "Thursday_Timer, Friday_Timer, Saturday_Timer, Holiday_Timer) "
                                                 "values ('Z1', 'T1', 'T1', 'T1', 'T1', 'T1', 'T1', 'T1', 'T1')"), false);
    }

    StationDb &db_;
    TSimulatedControllers sim_;
    TQuery query_{QStringLiteral("KamuWinTable")};
    bool open_ = false;
    bool zonesMade_ = false;
    QHash<int, QString> units_;

public:
    TSimBus &bus = sim_.Bus;
    TOVRACommDrv &drv = sim_.Drv;
    TCommEngine &engine = sim_.Engine;
    TUserCommands &cmds = sim_.Commands;

private:
    TStationCommandLine station_{cmds};
};
