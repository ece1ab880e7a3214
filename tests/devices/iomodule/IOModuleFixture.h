#pragma once
// The I/O module driver on a station database of either kind, its link played by the module
// simulator in-process (frames in, replies straight back) and its clock stepped by hand.

#include "KindDb.h"
#include "UmzSim.h"

#include "comm/poll/CommEngine.h"
#include "comm/trans/ActionQueue.h"
#include "comm/trans/AlarmPoints.h"
#include "comm/trans/OnlineLines.h"
#include "comm/trans/TransFanOut.h"
#include "comm/trans/TransSaver.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "devices/iomodule/IOModules.h"

#include <memory>

// The link of the driver, answered by a TUmzSim (or by nothing while Quiet).
class TSimModuleLink : public TIOModuleLink {
public:
    TSimModuleLink()
    {
        sim.Write = [this](const QByteArray &reply) {
            if (Received) Received(lastModule_, reply);
        };
    }
    bool OpenSerial(int port, int, QString &error) override
    {
        ++opens;
        lastPort = port;
        if (!serialOk) error = QStringLiteral("port busy");
        serialOpen = serialOk;
        return serialOk;
    }
    void CloseSerial() override
    {
        ++closes;
        serialOpen = false;
    }
    bool Send(int module, const IOModuleUnit &, const QByteArray &frame) override
    {
        sent.append({module, frame});
        lastModule_ = module;
        if (!Quiet) sim.Feed(frame);
        return true;
    }
    TUmzSim sim;
    bool Quiet = false;
    bool serialOk = true, serialOpen = false;
    int opens = 0, closes = 0, lastPort = 0;
    QList<QPair<int, QByteArray>> sent;

private:
    int lastModule_ = 0;
};

class IOModuleTest : public StationKindTest {
protected:
    void SetUp() override
    {
        StationKindTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        DebugLevel = 99;
        ActionQueue.clear();
        clock = QDateTime(QDate(2024, 3, 6), QTime(10, 0, 0)); // a Wednesday
        modules = std::make_unique<TIOModules>(db, link);
        modules->Clock = [this] { return clock; };
        // The station's alarm points over the same database: every point is placed on a plan
        // of its own, named "tag/type", which the map is asked to show when the point is
        // marked in alarm.
        points = std::make_unique<TAlarmPoints>(db, noRunList_);
        points->Hooks.currentMapPlan = [] { return QString(); };
        points->Hooks.showRelatedMap = [this](const QString &plan) { alarms << plan + QLatin1Char('/') + PointStateText; };
        saver = std::make_unique<TTransSaver>(db, nullptr);
        toStation();
        // The server's count panel, as the poll engine raises it.
        engine.Hooks.CountServerTran = [this] { ++counted; };
    }
    void TearDown() override
    {
        modules.reset();
        points.reset();
        saver.reset();
        ActionQueue.clear();
        IniCfg = ini_;
        YmdDates = ymd_;
        DebugLevel = debug_;
        StationKindTest::TearDown();
    }

    // The driver marks its points in the station's alarm points and keys its local rows by
    // the station saver's stamps.
    void toStation()
    {
        modules->Points = points.get();
        modules->Saver = saver.get();
        modules->Online = &onlineLines;
        modules->Poll = &engine;
    }
    // The lines of the station's online window: device, date, time, card place and code.
    QStringList online() const
    {
        QStringList out;
        for (int row = 1; row <= onlineLines.LineCount; ++row) {
            QStringList cells;
            for (int column : {0, 1, 2, 4, 7}) cells << onlineLines.Cell(row, column);
            cells[0] = cells[0].trimmed();
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }

    // One module row; a point row of input or output.
    void addModule(const QString &tag, const QString &lp, const QString &ip = QString())
    {
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into UMZmain (tag_name, Description, IPAddr, state, Logical_Point) values (:t, '', :i, '', :l)"),
                               {{QStringLiteral("t"), tag}, {QStringLiteral("i"), ip.isNull() ? QStringLiteral("") : ip}, {QStringLiteral("l"), lp}}));
        ASSERT_NO_FATAL_FAILURE(place(tag, QStringLiteral("UMZ")));
    }
    // The point on a floor plan of its own.
    void place(const QString &tag, const QString &type)
    {
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State, Fp_x, Fp_y) values (:p, :t, :y, '', 10, 10)"),
                               {{QStringLiteral("p"), tag + QLatin1Char('/') + type}, {QStringLiteral("t"), tag}, {QStringLiteral("y"), type}}));
    }
    void addSensor(const QString &tag, const QString &module, int n, const QString &mode = QStringLiteral("Alarm"),
                   const QString &tz = QStringLiteral("No Acc"), const QString &normal = QStringLiteral("0"))
    {
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into input (Tag_Name, Description, Logical_Point, State, AttachDevice, AttachDevicePointNo, "
                                              "Operation_Mode, Arming_TZ, On_Text, Off_Text, Location, AttachToRdr, Floor_Plan, Spare1) "
                                              "values (:t, '', '', '', :d, :n, :m, :z, '', '', '', '', '', :s)"),
                               {{QStringLiteral("t"), tag}, {QStringLiteral("d"), module}, {QStringLiteral("n"), QString::number(n)},
                                {QStringLiteral("m"), mode}, {QStringLiteral("z"), tz}, {QStringLiteral("s"), normal}}));
        ASSERT_NO_FATAL_FAILURE(place(tag, QStringLiteral("Sensor")));
    }
    void addOutput(const QString &tag, const QString &module, int k, const QString &duration = QStringLiteral(""),
                   const QString &tz = QStringLiteral("No Acc"))
    {
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into output (Tag_Name, Description, Logical_Point, State, AttachDevice, AttachDevicePointNo, "
                                              "On_Text, Off_Text, Auto_Activation_TZ, Location, AttachToRdr, Floor_Plan, Spare1) "
                                              "values (:t, '', '', '', :d, :n, '', '', :z, '', '', '', :s)"),
                               {{QStringLiteral("t"), tag}, {QStringLiteral("d"), module}, {QStringLiteral("n"), QString::number(k)},
                                {QStringLiteral("z"), tz}, {QStringLiteral("s"), duration}}));
    }
    // A timer of two windows ("hhmm" each) and a time zone using it every day (the holiday
    // timer given apart).
    void addTimeZone(const QString &tz, const QString &timer, const QStringList &times, const QString &holidayTimer)
    {
        QVariantMap p{{QStringLiteral("t"), timer}};
        const char *names[] = {"a", "b", "c", "d"};
        for (int i = 0; i < 4; ++i)
            p.insert(QLatin1String(names[i]), server() ? QVariant(times[i]) : QVariant(QTime::fromString(times[i], QStringLiteral("HHmm"))));
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values (:t, :a, :b, :c, :d)"), p));
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, "
                                              "Thursday_Timer, Friday_Timer, Saturday_Timer, Holiday_Timer) values (:z, :t, :t, :t, :t, :t, :t, :t, :h)"),
                               {{QStringLiteral("z"), tz}, {QStringLiteral("t"), timer}, {QStringLiteral("h"), holidayTimer}}));
    }
    void addHoliday(const QDate &d)
    {
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into holdate (Date, Description) values (:d, 'Day off')"),
                               {{QStringLiteral("d"), server() ? QVariant(d.toString(QStringLiteral("yyyyMMdd"))) : QVariant(d)}}));
    }

    // The clock moves by ms and the 500 ms timer fires once.
    void step(int ms = 500)
    {
        clock = clock.addMSecs(ms);
        modules->Tick();
    }
    void seconds(int n)
    {
        for (int i = 0; i < 2 * n; ++i) step();
    }
    // The transaction rows: device, card place, code, time and key of each.
    struct Row {
        QString device, card, code, time, key, type;
    };
    QList<Row> rows()
    {
        QList<Row> out;
        TQuery q(db.Database1.DatabaseName);
        const bool found = db.RunSQL(q, server() ? QStringLiteral("select * from trans order by SeqNo") : QStringLiteral("select * from Trans order by SeqNo"), {}, true);
        if (!found) return out;
        for (q.First(); !q.Eof(); q.Next()) {
            Row r;
            r.device = q.FieldByName(server() ? QStringLiteral("Device_Name") : QStringLiteral("Device Name")).AsString();
            r.card = q.FieldByName(server() ? QStringLiteral("Card_No") : QStringLiteral("Card No")).AsString();
            r.code = q.FieldByName(server() ? QStringLiteral("Trans_Code") : QStringLiteral("Trans Code")).AsString();
            const TField t = q.FieldByName(QStringLiteral("Time"));
            r.time = t.Value.typeId() == QMetaType::QTime ? t.Value.toTime().toString(QStringLiteral("HHmmss")) : t.AsString().remove(QLatin1Char(':'));
            r.key = q.FieldByName(QStringLiteral("SeqNo")).AsString();
            r.type = q.FieldByName(QStringLiteral("Type")).AsString();
            out << r;
        }
        return out;
    }
    QStringList codes()
    {
        QStringList c;
        for (const Row &r : rows()) c << r.code;
        return c;
    }

    TSimModuleLink link;
    std::unique_ptr<TIOModules> modules;
    std::unique_ptr<TAlarmPoints> points;
    std::unique_ptr<TTransSaver> saver;
    QDateTime clock;
    TOnlineLines onlineLines;
    TOVRACommDrv wire;
    TCommEngine engine{wire};
    QStringList alarms;
    int counted = 0;

private:
    TIORunList *noRunList_ = nullptr;
    TIniSettings ini_ = IniCfg;
    bool ymd_ = YmdDates;
    int debug_ = DebugLevel;
};
