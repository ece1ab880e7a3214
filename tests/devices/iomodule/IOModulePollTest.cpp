// The poll machine: one frame outstanding, a status poll per clock second, the miss counter,
// the poll states and the request ring.

#include "IOModuleFixture.h"

#include "comm/trans/TransDayTables.h"
#include "core/IniSettings.h"
#include "devices/iomodule/IOModuleFrame.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

class IOModulePoll : public IOModuleTest {
protected:
    // Two serial modules (logical points 1 and 2) with a sensor and two outputs on the first.
    void loadTwoSerial()
    {
        addModule(QStringLiteral("UMZ-A"), QStringLiteral("1"));
        addModule(QStringLiteral("UMZ-B"), QStringLiteral("2"));
        addSensor(QStringLiteral("S-A1"), QStringLiteral("UMZ-A"), 1);
        addOutput(QStringLiteral("O-A1"), QStringLiteral("UMZ-A"), 1);
        addOutput(QStringLiteral("O-A2"), QStringLiteral("UMZ-A"), 2);
        link.sim.AddModule(1);
        link.sim.AddModule(2);
        modules->LoadUMZFromDB();
        ASSERT_EQ(modules->Count(), 2);
        folder.write(QFileInfo(ZWIniFileName()).fileName(), "[Comm Setting]\r\nUMZCommPort=5\r\nUMZBaudRate=9600\r\n");
        ASSERT_TRUE(modules->Start());
        ASSERT_EQ(modules->State(), 0);
    }
    int framesTo(int module, const QByteArray &command) const
    {
        int n = 0;
        for (const auto &f : link.sent) n += f.first == module && f.second.mid(1, 2) == command;
        return n;
    }
};

TEST_P(IOModulePoll, StartReadsTheModulePortAndBaudRate)
{
    ASSERT_NO_FATAL_FAILURE(loadTwoSerial());
    EXPECT_EQ(link.lastPort, 5);
    EXPECT_EQ(modules->BaudRate(), 9600);
}

// Each edition's own settings file, spelled as that edition spells it.
TEST_P(IOModulePoll, StartReadsTheEditionsSettingsFile)
{
    addModule(QStringLiteral("UMZ-A"), QStringLiteral("1"));
    modules->LoadUMZFromDB();
    const bool net = NetEdition, std = StdEdition;
    for (const bool networked : {true, false}) {
        NetEdition = networked;
        StdEdition = !networked;
        const QString name = networked ? QStringLiteral("ZarvPro.ini") : QStringLiteral("Zarvwin.ini");
        folder.write(name, networked ? "[Comm Setting]\r\nUMZCommPort=6\r\nUMZBaudRate=4800\r\n" : "[Comm Setting]\r\nUMZCommPort=3\r\n");
        ASSERT_TRUE(modules->Start()) << name.toStdString();
        EXPECT_EQ(link.lastPort, networked ? 6 : 3);
        EXPECT_EQ(modules->BaudRate(), networked ? 4800 : 2400);
        QFile::remove(folder.file(name));
    }
    NetEdition = net;
    StdEdition = std;
}

TEST_P(IOModulePoll, OneStatusPollPerClockSecondInTurn)
{
    ASSERT_NO_FATAL_FAILURE(loadTwoSerial());
    seconds(4);
    // Replies come back at once, so each clock second (10:00:00 to 10:00:04) polls the next
    // module; the rotation starts after module 1.
    QList<int> order;
    for (const auto &f : link.sent) order << f.first;
    EXPECT_EQ(order, (QList<int>{2, 1, 2, 1, 2}));
    for (const auto &f : link.sent) EXPECT_EQ(f.second, iomodule::StatusFrame(f.first));
}

TEST_P(IOModulePoll, NoPollingWithoutModules)
{
    modules->LoadUMZFromDB();
    ASSERT_EQ(modules->Count(), 0);
    ASSERT_TRUE(modules->Start());
    seconds(130);
    EXPECT_TRUE(link.sent.isEmpty());
    QString text;
    EXPECT_FALSE(modules->Client_GetNextUMZ(text));
    EXPECT_TRUE(modules->GetStatus(QStringLiteral("O"), QStringLiteral("x")).isEmpty());
    EXPECT_FALSE(modules->GetUMZStatus(1, text));
}

TEST_P(IOModulePoll, ThirdMissMarksTheModuleDownAndTheFirstReplyMarksItUp)
{
    addModule(QStringLiteral("UMZ-A"), QStringLiteral("1"));
    modules->LoadUMZFromDB();
    link.sim.AddModule(1).Silent = true;
    ASSERT_TRUE(modules->Start());
    // Each status poll waits for the third change of the clock second.
    int misses = 0;
    for (int i = 0; i < 40 && modules->Unit(1).Misses < 3; ++i) {
        step();
        misses = modules->Unit(1).Misses;
    }
    EXPECT_EQ(misses, 3);
    EXPECT_EQ(codes(), QStringList{QStringLiteral("X")});
    EXPECT_TRUE(alarms.contains(QStringLiteral("UMZ-A/UMZ/DOWN")));
    // Serial module down: the port is closed and reopened at the next minute change.
    EXPECT_EQ(modules->State(), 3);
    EXPECT_FALSE(link.serialOpen);
    const int sent = int(link.sent.size());
    link.sim.Module(1)->Silent = false;
    while (clock.time().second() != 59) step();
    EXPECT_EQ(int(link.sent.size()), sent);
    step(1000);
    EXPECT_TRUE(link.serialOpen);
    seconds(2);
    EXPECT_EQ(modules->Unit(1).Misses, 0);
    EXPECT_EQ(codes(), (QStringList{QStringLiteral("X"), QStringLiteral("Y")}));
    EXPECT_TRUE(alarms.contains(QStringLiteral("UMZ-A/UMZ/NORMAL")));
}

TEST_P(IOModulePoll, AReplyBeforeTheThirdMissLeavesTheCounter)
{
    addModule(QStringLiteral("UMZ-A"), QStringLiteral("1"));
    modules->LoadUMZFromDB();
    ASSERT_TRUE(modules->Start());
    link.Quiet = true;
    const QByteArray reply = QByteArray(1, iomodule::AddressByte(1)) + "RQ000000000000" + '\r';
    for (int misses = 1; misses <= 2; ++misses) {
        for (int i = 0; i < 40 && modules->Unit(1).Misses < misses; ++i) step();
        ASSERT_EQ(modules->Unit(1).Misses, misses);
        // The poll sent with the time-out is answered.
        ASSERT_EQ(modules->State(), 1);
        link.Received(0, reply);
        ASSERT_TRUE(modules->ReplyArrived());
        step();
        EXPECT_EQ(modules->Unit(1).Misses, misses);
    }
    EXPECT_TRUE(codes().isEmpty());
}

TEST_P(IOModulePoll, TcpModuleDownPausesTheLinkUntilTheNextMinute)
{
    addModule(QStringLiteral("UMZ-T"), QStringLiteral("1"), QStringLiteral("127000000001"));
    modules->LoadUMZFromDB();
    ASSERT_EQ(modules->Unit(1).Address, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(modules->Start());
    EXPECT_EQ(modules->State(), 4); // TCP starts paused
    EXPECT_EQ(link.opens, 0);
    link.sim.AddModule(1).Silent = true;
    // The link opens at the first change of the clock minute.
    for (int i = 0; i < 200 && modules->State() == 4; ++i) step();
    EXPECT_EQ(clock.time(), QTime(10, 1, 0));
    EXPECT_EQ(modules->State(), 1);
    for (int i = 0; i < 40 && modules->State() != 4; ++i) step();
    EXPECT_EQ(modules->State(), 4);
    EXPECT_EQ(modules->Unit(1).Misses, 3);
    const int sent = int(link.sent.size());
    seconds(10);
    EXPECT_EQ(int(link.sent.size()), sent);
}

TEST_P(IOModulePoll, ASerialPortThatWillNotOpenIsRetriedEachMinute)
{
    addModule(QStringLiteral("UMZ-A"), QStringLiteral("1"));
    modules->LoadUMZFromDB();
    link.serialOk = false;
    EXPECT_FALSE(modules->Start());
    EXPECT_EQ(modules->State(), 3);
    const int opens = link.opens;
    seconds(30);
    EXPECT_TRUE(link.sent.isEmpty());
    link.serialOk = true;
    while (link.opens == opens) step();
    EXPECT_EQ(clock.time().second(), 0);
    EXPECT_EQ(modules->State() == 0 || modules->State() == 1, true);
}

TEST_P(IOModulePoll, TwoOutputChangesBeforeAReplyBothTakeEffect)
{
    ASSERT_NO_FATAL_FAILURE(loadTwoSerial());
    int slot1 = 0, slot2 = 0;
    ASSERT_TRUE(modules->PutUMZCommand(1, 1, QStringLiteral("onout"), slot1));
    ASSERT_TRUE(modules->PutUMZCommand(1, 2, QStringLiteral("onout"), slot2));
    seconds(2);
    EXPECT_TRUE(modules->Slot(slot1).Reply.startsWith(QLatin1String("OK")));
    EXPECT_TRUE(modules->Slot(slot2).Reply.startsWith(QLatin1String("OK")));
    EXPECT_EQ(link.sim.Module(1)->SetOutputs, (QList<QByteArray>{"01000000", "03000000"}));
    EXPECT_EQ(modules->Unit(1).Outputs, QStringLiteral("03000000"));
    EXPECT_EQ(codes(), (QStringList{QStringLiteral("E"), QStringLiteral("E")}));
}

// The cache follows every change as it happens: a driver started again from it (as after a
// kill, with no orderly end) raises no sensor event again and sends an output bitmap that
// keeps the outputs switched on before.
TEST_P(IOModulePoll, ADriverStartedAgainWithoutAnEndRepeatsNoEventAndKeepsItsOutputs)
{
    addModule(QStringLiteral("UMZ-A"), QStringLiteral("1"));
    addSensor(QStringLiteral("S-STS"), QStringLiteral("UMZ-A"), 3, QStringLiteral("Status"));
    for (int k : {3, 9, 32}) addOutput(QStringLiteral("O-%1").arg(k), QStringLiteral("UMZ-A"), k);
    link.sim.AddModule(1);
    modules->LoadUMZFromDB();
    folder.write(QFileInfo(ZWIniFileName()).fileName(), "[Comm Setting]\r\nUMZCommPort=5\r\n");
    ASSERT_TRUE(modules->Start());
    link.sim.Module(1)->Inputs = 1u << 2; // sensor 3 at level 1
    int slot = 0;
    for (int k : {9, 32}) ASSERT_TRUE(modules->PutUMZCommand(1, k, QStringLiteral("onout"), slot));
    seconds(4);
    ASSERT_EQ(codes(), (QStringList{QStringLiteral("E"), QStringLiteral("E"), QStringLiteral("I")}));
    ASSERT_EQ(modules->Unit(1).Outputs, QStringLiteral("00010080"));
    // No End(): the driver is simply gone, as a killed station's is.
    modules = std::make_unique<TIOModules>(db, link);
    toStation();
    modules->Clock = [this] { return clock; };
    modules->LoadUMZFromDB();
    ASSERT_TRUE(modules->Start());
    seconds(3);
    ASSERT_TRUE(modules->PutUMZCommand(1, 3, QStringLiteral("onout"), slot));
    seconds(2);
    EXPECT_EQ(codes(), (QStringList{QStringLiteral("E"), QStringLiteral("E"), QStringLiteral("I"), QStringLiteral("E")}));
    EXPECT_EQ(link.sim.Module(1)->SetOutputs.last(), QByteArray("04010080"));
}

// An event goes to the cache before its row: a station stopped before the row records it at
// its next start, one stopped after the row records it no second time, and a row the
// database refused is tried again each second.
TEST_P(IOModulePoll, AnEventIsRecordedOnceWhereverTheStationStops)
{
    addModule(QStringLiteral("UMZ-A"), QStringLiteral("1"));
    addSensor(QStringLiteral("S-STS"), QStringLiteral("UMZ-A"), 3, QStringLiteral("Status"));
    link.sim.AddModule(1);
    modules->LoadUMZFromDB();
    folder.write(QFileInfo(ZWIniFileName()).fileName(), "[Comm Setting]\r\nUMZCommPort=5\r\n");
    ASSERT_TRUE(modules->Start());
    // The database refuses event rows: the server's table is away, the local one refuses
    // every insert.
    if (!server()) TTransDayTables(db).MakeTranFile();
    const auto refuse = [&](bool on) {
        if (server()) {
            ASSERT_TRUE(kind->exec(on ? QStringLiteral("alter table trans rename to rows_away") : QStringLiteral("alter table rows_away rename to trans")));
            return;
        }
        QSqlQuery q(db.Database1.Handle());
        ASSERT_TRUE(q.exec(on ? QStringLiteral("create trigger refuse_rows before insert on \"Trans\" begin select raise(abort, 'refused'); end")
                              : QStringLiteral("drop trigger refuse_rows")))
            << q.lastError().text().toStdString();
    };
    const auto restart = [&] {
        // No End(): the driver is simply gone, as a killed station's is.
        modules = std::make_unique<TIOModules>(db, link);
        toStation();
        modules->Clock = [this] { return clock; };
        modules->LoadUMZFromDB();
        ASSERT_TRUE(modules->Start());
    };
    refuse(true);
    link.sim.Module(1)->Inputs = 1u << 2;
    seconds(3);
    const QByteArray beforeTheRow = folder.read(QStringLiteral("UMZ.$$$"));
    ASSERT_TRUE(beforeTheRow.contains("[Pending]")) << beforeTheRow.constData();
    // Stopped before the row: the next start records it.
    refuse(false);
    restart();
    EXPECT_EQ(codes(), QStringList{QStringLiteral("I")});
    EXPECT_FALSE(folder.read(QStringLiteral("UMZ.$$$")).contains("[Pending]"));
    // Stopped after the row, before the cache had let go of the event: not recorded again.
    folder.write(QStringLiteral("UMZ.$$$"), beforeTheRow);
    restart();
    seconds(3);
    EXPECT_EQ(codes(), QStringList{QStringLiteral("I")});
    // Refused while the station runs: recorded once the database takes rows again.
    refuse(true);
    link.sim.Module(1)->Inputs = 0;
    seconds(3);
    refuse(false);
    EXPECT_EQ(codes(), QStringList{QStringLiteral("I")});
    seconds(2);
    EXPECT_EQ(codes(), (QStringList{QStringLiteral("I"), QStringLiteral("J")}));
    if (!server()) return;
    // Started while the server cannot say whether the row is there (the look-up fails, an
    // insert would not): the event waits, and is not recorded a second time once it can tell.
    refuse(true);
    link.sim.Module(1)->Inputs = 1u << 2;
    seconds(3);
    const QByteArray heldAgain = folder.read(QStringLiteral("UMZ.$$$"));
    ASSERT_TRUE(heldAgain.contains("[Pending]")) << heldAgain.constData();
    refuse(false);
    seconds(2);
    ASSERT_EQ(codes(), (QStringList{QStringLiteral("I"), QStringLiteral("J"), QStringLiteral("I")}));
    folder.write(QStringLiteral("UMZ.$$$"), heldAgain);
    ASSERT_TRUE(kind->exec(QStringLiteral("alter table trans rename column trans_code to code_away")));
    restart();
    seconds(2);
    EXPECT_TRUE(folder.read(QStringLiteral("UMZ.$$$")).contains("[Pending]"));
    ASSERT_TRUE(kind->exec(QStringLiteral("alter table trans rename column code_away to trans_code")));
    seconds(2);
    EXPECT_EQ(codes(), (QStringList{QStringLiteral("I"), QStringLiteral("J"), QStringLiteral("I")}));
    EXPECT_FALSE(folder.read(QStringLiteral("UMZ.$$$")).contains("[Pending]"));
}

TEST_P(IOModulePoll, ARingRequestGoesOutBeforeTheNextStatusPoll)
{
    ASSERT_NO_FATAL_FAILURE(loadTwoSerial());
    seconds(1);
    int slot = 0;
    ASSERT_TRUE(modules->PutUMZCommand(1, 1, QStringLiteral("onout"), slot));
    link.sent.clear();
    step();
    ASSERT_FALSE(link.sent.isEmpty());
    EXPECT_EQ(link.sent.first().second, iomodule::SetOutputsFrame(1, "01000000"));
}

TEST_P(IOModulePoll, AReplyOfAnotherModuleOrCommandIsDropped)
{
    ASSERT_NO_FATAL_FAILURE(loadTwoSerial());
    link.Quiet = true;
    seconds(1);
    ASSERT_FALSE(link.sent.isEmpty());
    const int polled = link.sent.last().first;
    const int other = polled == 1 ? 2 : 1;
    const QByteArray status = "RQ" + TUmzSim::StatusText(TUmzSimModule{}) + "00";
    link.Received(0, QByteArray(1, iomodule::AddressByte(other)) + status + '\r');
    EXPECT_FALSE(modules->ReplyArrived());
    link.Received(0, QByteArray(1, iomodule::AddressByte(polled)) + "SR00000000" + '\r');
    EXPECT_FALSE(modules->ReplyArrived());
    EXPECT_EQ(modules->DroppedReplies, 2);
    link.Received(0, QByteArray(1, iomodule::AddressByte(polled)) + status + '\r');
    EXPECT_TRUE(modules->ReplyArrived());
    // A reply arriving after its time-out is not taken for the next frame's.
    link.sent.clear();
    seconds(1);
    for (int i = 0; i < 20 && modules->State() == 1; ++i) step();
    ASSERT_EQ(modules->State(), 1) << "the next poll went out";
    const int next = link.sent.last().first;
    seconds(3);
    link.Received(0, QByteArray(1, iomodule::AddressByte(next)) + status + '\r');
    EXPECT_FALSE(modules->ReplyArrived());
}

TEST_P(IOModulePoll, AFullRingRefusesTheRequest)
{
    ASSERT_NO_FATAL_FAILURE(loadTwoSerial());
    int slot = 0;
    for (int i = 0; i < 255; ++i) ASSERT_TRUE(modules->PutUMZCommand(1, 1 + i % 32, QStringLiteral("onout"), slot)) << i;
    EXPECT_FALSE(modules->PutUMZCommand(1, 1, QStringLiteral("onout"), slot));
    EXPECT_EQ(slot, 0);
    EXPECT_TRUE(logHas(folder, QStringLiteral("request ring full")));
}

TEST_P(IOModulePoll, NoiseAndBrokenRepliesLeaveTheMachineRunning)
{
    ASSERT_NO_FATAL_FAILURE(loadTwoSerial());
    link.Quiet = true;
    seconds(1);
    const int polled = link.sent.last().first;
    const char addr = iomodule::AddressByte(polled);
    link.Received(0, QByteArray("\x01\x02garbage\r\r\x7F"));
    link.Received(0, QByteArray(1, addr) + "RQ12" + '\r'); // short: no status text
    EXPECT_TRUE(modules->ReplyArrived());
    step();
    EXPECT_EQ(modules->Unit(polled).LastStatus, QStringLiteral("0000000000"));
    link.Quiet = false;
    seconds(1);
    link.Quiet = true;
    seconds(1);
    const int again = link.sent.last().first;
    link.Received(0, QByteArray(1, iomodule::AddressByte(again)) + "RQ01ZZ00000000" + '\r'); // not hex
    step();
    EXPECT_EQ(modules->Unit(again).LastStatus, QStringLiteral("0000000000"));
    EXPECT_EQ(modules->Unit(again).Outputs, QStringLiteral("00000000"));
    link.Quiet = false;
    seconds(3);
    EXPECT_NE(modules->State(), 3);
}

INSTANTIATE_TEST_SUITE_P(Kinds, IOModulePoll, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
