// The built program as a server station polling an alarm I/O module on a pseudo-terminal,
// the module played by the simulator from its frames, killed at random moments while the
// module's sensors change: after each start no sensor event is repeated (no "I" again without
// a "J" between), and no output is switched by a state the station forgot: each output frame
// changes the one output it is sent for, and outputs kept on by a time zone go on once.

#include "TestPorts.h"
#include "StationProcess.h"

#include "SimTransport.h"
#include "UmzSim.h"

#include "core/StationDb.h"

#include <QMap>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>
#include <csignal>
#include <random>

namespace {

class IOModuleKill : public StationProcessTest {
protected:
    void SetUp() override
    {
        onServer = true;
        SKIP_WITHOUT_POSTGRES();
        ASSERT_TRUE(pty.IsOpen());
        module = &sim.AddModule(1);
    }

    void exec(const QString &sql, const QVariantMap &params = {})
    {
        ASSERT_TRUE(form->RunSQL(sql, params, false)) << sql.toStdString() << "\n" << log();
    }
    // The module UMZ1 on COM7 (the pseudo-terminal) with three status sensors, output 3
    // switched on and off by sensor 1's events, outputs 9 and 32 kept on all day.
    void Prepare()
    {
        const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\nUMZCommPort=7\r\nUMZBaudRate=9600\r\n"
                               "[System Status]\r\nQuery=0\r\n[Comm Ports]\r\nCOM7=" + pty.SlavePath().toLatin1() +
                               "\r\n[Server]\r\nCSMode=S\r\nServerPort=" + QByteArray::number(FreeTestPort()) + "\r\n";
        server_ = std::make_unique<ScratchServerDb>(folder);
        folder.write("ZarvPro.ini", ini);
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        exec(QStringLiteral("insert into UMZmain (tag_name, Description, IPAddr, state, Logical_Point) values ('UMZ1', '', '', '', '1')"));
        for (int n = 1; n <= 3; ++n)
            exec(QStringLiteral("insert into input (Tag_Name, Description, Logical_Point, State, AttachDevice, AttachDevicePointNo, "
                                "Operation_Mode, Arming_TZ, On_Text, Off_Text, Location, AttachToRdr, Floor_Plan, Spare1) "
                                "values (:t, '', '', '', 'UMZ1', :n, 'Status', 'No Acc', '', '', '', '', '', '0')"),
                 {{"t", QStringLiteral("S%1").arg(n)}, {"n", QString::number(n)}});
        for (const auto &[point, tz] : {std::pair{3, "No Acc"}, std::pair{9, "ALLDAY"}, std::pair{32, "ALLDAY"}})
            exec(QStringLiteral("insert into output (Tag_Name, Description, Logical_Point, State, AttachDevice, AttachDevicePointNo, "
                                "On_Text, Off_Text, Auto_Activation_TZ, Location, AttachToRdr, Floor_Plan, Spare1) "
                                "values (:t, '', '', '', 'UMZ1', :n, '', '', :z, '', 'YES', '', '')"),
                 {{"t", QStringLiteral("OUT%1").arg(point)}, {"n", QString::number(point)}, {"z", QLatin1String(tz)}});
        exec(QStringLiteral("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('ALLDAY', '0000', '2400', '0000', '0000')"));
        exec(QStringLiteral("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
                            "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('ALLDAY', 'ALLDAY', 'ALLDAY', 'ALLDAY', 'ALLDAY', "
                            "'ALLDAY', 'ALLDAY', 'ALLDAY', 'ALLDAY')"));
        // Sensor 1 on: output 3 on; sensor 1 off: output 3 off.
        for (const auto &[code, rule, action] : {std::tuple{"I", "RON", "7"}, std::tuple{"J", "ROF", "8"}}) {
            exec(QStringLiteral("insert into cond_ios (cd_device, SensorPnt, cd_tcode, cd_code) values ('UMZ1', '1', :c, :r)"),
                 {{"c", QLatin1String(code)}, {"r", QLatin1String(rule)}});
            exec(QStringLiteral("insert into cond_act (cd_code, cd_device, cd_tcode, cd_trans) values (:r, 'UMZ1', :a, '(OUT3)')"),
                 {{"r", QLatin1String(rule)}, {"a", QLatin1String(action)}});
        }
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("UMZ"), QStringLiteral("Enable"), QStringLiteral("1"));
        // The server logs its operator in by itself.
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), QString::fromLatin1(DefaultOperatorID));
        form.reset();
    }
    // The module's lines of the log (the engine's idle lines left out).
    std::string moduleLog() const
    {
        QStringList lines = folder.logLines();
        static const QRegularExpression wanted(QStringLiteral("UMZ|TZ|Output|I/O|Device|GoonAction|Action|Started"));
        lines.removeIf([](const QString &l) { return !l.contains(wanted) || l.contains(QLatin1String("ScanOff")); });
        return lines.mid(qMax(0, int(lines.size()) - 120)).join("\n").toStdString();
    }
    void Stop(int signal)
    {
        ::kill(pid_t(child.processId()), signal);
        ASSERT_TRUE(child.waitForFinished(60000)) << log();
    }
    // The event codes of each point (sensor or output tag), in the order they were recorded:
    // the table is only ever added to, so its rows lie in that order (the row key tells the
    // second but not the order within it).
    QMap<QString, QString> events()
    {
        QMap<QString, QString> out;
        if (!form) {
            form = std::make_unique<TKamuWinMain>();
            if (!form->FormCreate(arguments())) return out;
        }
        if (form->RunSQL(QStringLiteral("select device_name, trans_code, seqno from trans order by ctid")))
            for (form->Db().Query1.First(); !form->Db().Query1.Eof(); form->Db().Query1.Next()) {
                out[form->Db().Query1.Fields(0).AsString().trimmed()] += form->Db().Query1.Fields(1).AsString().trimmed();
                eventRows << form->Db().Query1.Fields(0).AsString().trimmed() + QLatin1Char(' ') + form->Db().Query1.Fields(1).AsString().trimmed() +
                                 QLatin1Char(' ') + form->Db().Query1.Fields(2).AsString().trimmed();
            }
        form.reset();
        return out;
    }
    // Codes that alternate (on, off, on ...), starting with on.
    static bool alternate(const QString &codes, QChar on, QChar off)
    {
        for (int i = 0; i < codes.size(); ++i)
            if (codes[i] != (i % 2 == 0 ? on : off)) return false;
        return true;
    }
    // Output k of a bitmap: four bytes as hex pairs, outputs 1 to 8 in the first, lowest bit
    // first.
    static bool outputOn(const QByteArray &bitmap, int k)
    {
        return (bitmap.mid(2 * ((k - 1) / 8), 2).toInt(nullptr, 16) >> ((k - 1) % 8)) & 1;
    }

    QStringList eventRows; // tag, code and key of every event row, as read

    TUmzSim sim;
    TSimPty pty{&sim};
    TUmzSimModule *module = nullptr;
};

TEST_F(IOModuleKill, KilledAtRandomMomentsRepeatsNoEventAndSwitchesNoOutputFromAForgottenState)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    // The sensors change on their own, each at its own pace.
    std::mt19937 rng(8347);
    QTimer change;
    int step = 0;
    QObject::connect(&change, &QTimer::timeout, [&] {
        ++step;
        if (step % 5 == 0) module->Inputs ^= 0x1; // sensor 1 every 2.5 s
        if (step % 4 == 0) module->Inputs ^= 0x2; // sensor 2 every 2 s
        if (step % 7 == 0) module->Inputs ^= 0x4; // sensor 3 every 3.5 s
    });
    change.start(500);
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        StartProgram({QStringLiteral("/ZQP")});
        const int polled = module->StatusRequests;
        ASSERT_TRUE(PumpUntil([&] { return module->StatusRequests > polled; }, 60000)) << log();
        PumpFor(500 + int(rng() % 3500));
        ASSERT_NO_FATAL_FAILURE(Stop(SIGKILL));
    }
    // The last run sees sensor 1 go off and on again, so output 3 ends on.
    change.stop();
    module->Inputs = 0;
    StartProgram({QStringLiteral("/ZQP")});
    const int polled = module->StatusRequests;
    ASSERT_TRUE(PumpUntil([&] { return module->StatusRequests > polled + 3; }, 60000)) << log();
    module->Inputs = 0x1;
    ASSERT_TRUE(PumpUntil([&] { return outputOn(module->Outputs, 3) && outputOn(module->Outputs, 9) && outputOn(module->Outputs, 32); }, 60000))
        << module->Outputs.toStdString() << "\n" << moduleLog();
    // A few more polls of the module before the stop.
    const int switched = module->StatusRequests;
    ASSERT_TRUE(PumpUntil([&] { return module->StatusRequests > switched + 3; }, 60000)) << log();
    ASSERT_NO_FATAL_FAILURE(Stop(SIGTERM));
    EXPECT_EQ(child.exitCode(), 0);

    // The module state is kept in the program folder, not wherever the program was started.
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("UMZ.$$$"))));
    const QMap<QString, QString> codes = events();
    for (const QString &sensor : {QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3")}) {
        EXPECT_TRUE(alternate(codes.value(sensor), QLatin1Char('I'), QLatin1Char('J'))) << sensor.toStdString() << ": " << codes.value(sensor).toStdString() << "\n"
                                                                                 << eventRows.join(QLatin1Char('\n')).toStdString() << "\n" << moduleLog();
        EXPECT_FALSE(codes.value(sensor).isEmpty()) << sensor.toStdString();
    }
    EXPECT_TRUE(codes.value(QStringLiteral("S1")).endsWith(QLatin1Char('I')));
    // Outputs 9 and 32 went on once and stayed; output 3 ended on.
    EXPECT_EQ(codes.value(QStringLiteral("OUT9")), QStringLiteral("E"));
    EXPECT_EQ(codes.value(QStringLiteral("OUT32")), QStringLiteral("E"));
    EXPECT_TRUE(codes.value(QStringLiteral("OUT3")).endsWith(QLatin1Char('E'))) << codes.value(QStringLiteral("OUT3")).toStdString();
    // Every output frame switched the one output it was sent for, nothing else.
    QByteArray before = "00000000";
    for (const QByteArray &bitmap : module->SetOutputs) {
        int changed = 0;
        for (int k = 1; k <= 32; ++k) changed += outputOn(bitmap, k) != outputOn(before, k);
        EXPECT_LE(changed, 1) << before.toStdString() << " -> " << bitmap.toStdString();
        before = bitmap;
    }
}

} // namespace
