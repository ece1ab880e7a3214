/*
 * Runs the command layer, the polling engine and the driver together in the test's own thread.
 * SetUp opens a database of the chosen kind, creates the schema and installs hooks; from then on a
 * command that waits gives message turns, and each turn steps the engine and lets serial data
 * arrive. Readers have to exist before a command names them, both as table rows and, for a reply,
 * as simulated controllers on the bus. Much of the state is global, so TearDown puts it back, and
 * a derived SetUp runs the base one first and stops if that failed or skipped.
 */
#pragma once
// The station side of a command test: the station's tables (a local file, or a scratch
// PostgreSQL database for the server kind), the driver, the engine stepped on every message
// turn of the command layer, and what the layer showed; and the same over a pseudo-terminal
// to a line of simulated controllers.

#include "KindDb.h"
#include "PlainStation.h"
#include "ScratchServerDb.h"
#include "SimBus.h"
#include "SimTransport.h"
#include "SimulatedLine.h"
#include "TestSupport.h"
#include "WireSeams.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "comm/wire/WireText.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Schema.h"
#include "core/StationDb.h"
#include "platform/SerialPortNames.h"

#include <memory>

// The whole frame as it stands on the wire. Unit 12 with LG and "04" gives 0xDB, "LG04", the sum
// 0x30 + 0x34 as "64", and CR; without data there is no sum.
inline QByteArray Frame(int unit, const QByteArray &cmd, const QByteArray &data = {}) { return FrameOf(unit, BuildPayload(cmd, data)); }

class CommandFixture : public ProgramFolderTest {
protected:
    // The server kind (PostgreSQL) instead of the local tables.
    virtual bool useServer() const { return false; }
    void SetUp() override
    {
        PlainStation();
        DebugLevel = 99;
        if (useServer()) {
            SKIP_WITHOUT_POSTGRES();
            server_ = std::make_unique<ScratchServerDb>(folder, ScratchServerDb::StationTables);
            // The single-station edition reaches its server database through this alias.
            folder.write("ZarvWin.dbc", folder.read("ZarvPro.dbc"));
            DBType = "S";
            DBAliasName = "ZarvPro";
            ASSERT_TRUE(db.SQLDB_Connect(false));
        } else {
            DBType = "P";
            DBFolder.clear();
            db.ConnectLocal();
        }
        ASSERT_TRUE(CreateStationSchema(db));
        if (server_) {
            server_->KeepAsTemplate(db);
            ASSERT_TRUE(db.Database1.Connected());
        }
        drv.TmpPath = folder.path();
        drv.TimeOutReload = 8;
        engine.State = TLineState::Start;
        // Waits are cut to 5 ms at most, but events are still handled meanwhile, so replies can
        // arrive.
        engine.Hooks.Sleep = [](int ms) { PumpFor(qMin(ms, 5)); };
        // One turn is one engine step and 2 ms of events. Without the step, a command waiting for
        // its reply would make no progress here.
        cmds.Hooks.ProcessMessages = [this] {
            engine.CommTimerTimer();
            PumpFor(2);
        };
        cmds.Hooks.ShowUserStatus = [this](const QString &t) { Status.append(t); };
        cmds.Hooks.SetUserLabel = [this](const QString &t) { Label = t; };
        cmds.Hooks.MessageBox = [this](const QString &t) { Boxes.append(t); };
    }
    void TearDown() override
    {
        CommMaxRetry = 1;
        BusPortTable = {};
        CardDBFull = false;
        ClientBatchOn = false;
        IniCfg = TIniSettings{};
        DBType = savedType;
        DBAliasName = savedAlias;
        PlainStation();
    }
    // Reads the global that SetUp sets, so it is valid only after the base SetUp.
    bool server() const { return DBType == QLatin1String("S"); }
    // A Boolean column's value as the kind stores it.
    QVariant yes(bool on) const { return server() ? QVariant(on ? QStringLiteral("Y") : QStringLiteral("N")) : QVariant(on); }
    // The assertion leaves this function, not its caller: a failed statement marks the test as
    // failed, but the test runs on.
    void exec(const QString &sql, const QVariantMap &params = {})
    {
        TQuery q(db.Query1.DatabaseName);
        ASSERT_TRUE(db.RunSQL(q, sql, params, false)) << sql.toStdString();
    }
    void reader(const QString &tag, const QString &type, int unit, const QString &address = {}, bool active = true)
    {
        exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3, Active) values (:t, :c, :p, :a, :act)",
             {{"t", tag}, {"c", type}, {"p", QString::number(unit)}, {"a", address}, {"act", yes(active)}});
        drv.ScanList().AddDevice(tag, type, address, unit, 0, "", "", "", "");
    }
    // Sets columns of a reader row.
    void setReader(const QString &tag, const QVariantMap &columns)
    {
        for (auto it = columns.constBegin(); it != columns.constEnd(); ++it)
            exec("update rdrmain set \"" + (server() ? it.key().toLower().replace(' ', '_') : it.key()) + "\" = :v where Tag_Name = :t",
                 {{"v", it.value()}, {"t", tag}});
    }
    TUserCommCommand command(const QString &device, const QString &model, int unit, quint8 code, const QByteArray &data = {},
                             const QString &address = {})
    {
        TUserCommCommand c;
        c.Device = {.Name = device, .Model = model, .Unit = unit, .Address = address};
        c.Code = code;
        c.Data = data;
        return c;
    }
    bool logged(const QString &text) const
    {
        for (const QString &l : folder.logLines())
            if (l.endsWith(text)) return true;
        return false;
    }
    int logIndex(const QString &text) const
    {
        const QStringList lines = folder.logLines();
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].endsWith(text)) return i;
        return -1;
    }

    QString savedType = DBType, savedAlias = DBAliasName;
    // Members are destroyed in reverse order: the commands before the engine and driver they refer
    // to, and the connection in db before the scratch server.
    std::unique_ptr<ScratchServerDb> server_;
    StationDb db;
    TWireSeams<TOVRACommDrv> drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, &db};
    QStringList Status, Boxes;
    QString Label;
};

class CommandsOnPty : public CommandFixture {
protected:
    void SetUp() override
    {
        CommandFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(pty.IsOpen());
        SetComPortPath(5, pty.SlavePath());
        // The driver counts ports from 0 and the path table from 1, so 4 and 5 name the same port.
        drv.SetPort(4);
        ASSERT_NO_THROW(drv.Open());
        // Polling is off as Send_Command leaves it; a direct device command finds the
        // engine idle.
        ScanningOn = false;
    }
    void TearDown() override
    {
        drv.Close();
        SetComPortPath(5, QString());
        CommandFixture::TearDown();
    }
    TSimController &Add(const QString &tag, int unit, const QString &model = QStringLiteral("OV5500"))
    {
        reader(tag, model, unit);
        return bus.AddController(unit, model);
    }
    // The leading :: is needed, because this member hides the free function of the same name.
    void RepliesIndependentOfLoad() { ::RepliesIndependentOfLoad(drv, bus); }

    TSimBus bus;
    // Declared after the bus it points to, so it is destroyed first.
    TSimPty pty{&bus};
};

// The same on both kinds of database.
class CommandsOnPtyBothKinds : public CommandsOnPty, public ::testing::WithParamInterface<DbKind> {
protected:
    bool useServer() const override { return GetParam() == DbKind::Server; }
};

