// The main road of a transaction, end to end: a station started in a temporary program
// folder polls simulated controllers on a pseudo-terminal and over TCP, and their
// transactions arrive as rows of the transaction table with the card holder resolved; the
// station's commands reach the same controllers between the polls.

#include "ScratchServerDb.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "SimBus.h"
#include "SimController.h"
#include "SimTransport.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "comm/wire/TcpLink.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "app/KamuWinMain.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"
#include "platform/SerialPortNames.h"

namespace {

enum class Kind { Local, Server };

class MainRoad : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        if (GetParam() == Kind::Server) {
            SKIP_WITHOUT_POSTGRES();
            server_ = std::make_unique<ScratchServerDb>(folder);
        }
        ASSERT_TRUE(pty.IsOpen());
        ASSERT_TRUE(tcp.IsListening());
        // One serial bus on COM1 (the pseudo-terminal), polling on, no status queries.
        const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
                               "[Server]\r\nCSMode=S\r\n[Comm Ports]\r\nCOM1=" + pty.SlavePath().toLatin1() + "\r\n";
        folder.write(GetParam() == Kind::Server ? "ZarvPro.ini" : "Zarvwin.ini", ini);
        serial = &serialBus.AddController(1, "OV5500");
        network = &tcpBus.AddController(3, "OV5500");
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(GetParam() == Kind::Server ? QStringList{"kamuwin", "/ZQP"} : QStringList{"kamuwin"}))
            << folder.logLines().join("\n").toStdString();
        const QString mask(30, QLatin1Char('1'));
        const QString address = QStringLiteral("127000000001:") + QString::number(tcp.Port());
        run("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, log_trans, sbar_trans, "
            "photo_trans, alarm_trans, Location) values ('Door1', '1', 'OV5500', :a, '', :m, :m, :m, :z, 'Lobby')",
            {{"a", true}, {"m", mask}, {"z", QString(30, QLatin1Char('0'))}});
        run("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, log_trans, sbar_trans, "
            "photo_trans, alarm_trans, Location) values ('Gate3', '3', 'OV5500', :a, :ip, :m, :m, :m, :z, 'Car park')",
            {{"a", true}, {"ip", address}, {"m", mask}, {"z", QString(30, QLatin1Char('0'))}});
        run("insert into cards (staff_number, card_number, name) values ('S7', '000123', 'Pat O''Brien')", {});
    }
    void TearDown() override
    {
        form.reset();
        server_.reset();
    }
    void run(const QString &sql, const QVariantMap &params)
    {
        ASSERT_TRUE(form->RunSQL(sql, params, false)) << folder.logLines().join("\n").toStdString();
    }
    // device|card|name|code of every stored transaction.
    QStringList storedRows()
    {
        const bool server = GetParam() == Kind::Server;
        TQuery q(form->Db().Database1.DatabaseName);
        q.SetSQL(server ? QStringLiteral("select device_name, card_no, name, trans_code from trans order by device_name")
                        : QStringLiteral("select \"Device Name\", \"Card No\", Name, \"Trans Code\" from \"Trans\" order by \"Device Name\""));
        QStringList rows;
        try {
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) {
                QStringList r;
                for (int i = 0; i < 4; ++i) r << q.Fields(i).AsString().trimmed();
                rows << r.join(QLatin1Char('|'));
            }
        } catch (const std::exception &) {
        }
        return rows;
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> server_;
    TSimBus serialBus, tcpBus;
    TSimPty pty{&serialBus};
    TSimTcp tcp{&tcpBus};
    TSimController *serial = nullptr;
    TSimController *network = nullptr;
    std::unique_ptr<TKamuWinMain> form;
};

// One run of the station per database kind: polling first, then a command between the polls.
TEST_P(MainRoad, PolledTransactionsBecomeRowsAndCommandsTakeTheLineFromPollingAndGiveItBack)
{
    const QDateTime now = Now();
    serial->AddRecord(TSimController::MakeRecord(now, "000123", '0'));
    network->AddRecord(TSimController::MakeRecord(now, "000123", '9'));
    network->AddRecord(TSimController::MakeRecord(now, "000999", '0'));

    form->StartCommunication();
    const QStringList want{"Door1|000123|Pat O'Brien|0", "Gate3|000123|Pat O'Brien|9", "Gate3|000999|Unknown|0"};
    const bool arrived = PumpUntil([&] { return storedRows().size() >= 3; }, 30000);
    EXPECT_TRUE(arrived) << folder.logLines().join("\n").toStdString();
    QStringList rows = storedRows();
    rows.sort();
    EXPECT_EQ(rows, want) << folder.logLines().join("\n").toStdString();
    // Every batch was acknowledged: nothing is left in the controllers.
    ASSERT_TRUE(PumpUntil([&] { return serial->PendingRecords() + serial->OutstandingRecords() +
                                       network->PendingRecords() + network->OutstandingRecords() == 0; }, 10000));

    // Polling runs; a command to every reader waits for it to stop, reaches both lines and
    // hands the line back.
    const auto got = [](TSimController *c, const QByteArray &cmd) {
        for (const QByteArray &f : c->ReceivedFrames)
            if (f.mid(1, 2) == cmd) return true;
        return false;
    };
    ASSERT_FALSE(got(serial, "PR") || got(network, "PR"));
    TReaderTarget all;
    all.AllReaders = true;
    EXPECT_TRUE(form->Commands().Send_Command(13, all)) << folder.logLines().join("\n").toStdString();
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(got(serial, "PR"));
    EXPECT_TRUE(got(network, "PR"));
    // The daily clock update is a real one now.
    form->Comm().TimerWork().UpdateAllControllerTime();
    form->Comm().Stop();
    EXPECT_TRUE(got(serial, "SC"));
    EXPECT_TRUE(got(network, "SC"));
    EXPECT_TRUE(folder.logLines().join("\n").contains("Controller time updated.")) << folder.logLines().join("\n").toStdString();
    // Polling went on after the command: no record was stored twice.
    rows = storedRows();
    rows.sort();
    EXPECT_EQ(rows, want);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MainRoad, ::testing::Values(Kind::Local, Kind::Server),
                         [](const auto &info) { return info.param == Kind::Local ? "Local" : "Server"; });

}
