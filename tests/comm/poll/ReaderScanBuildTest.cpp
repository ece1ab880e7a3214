// Building the scan list, the priority list, the communication-station list and the
// automatic dial list from the station's tables.

#include "TestSupport.h"
#include "comm/wire/DeviceScanList.h"
#include "comm/wire/PollState.h"
#include "comm/poll/ReaderScanBuild.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Schema.h"
#include "core/StationDb.h"
#include "platform/MessageBox.h"

#include <QSet>

namespace {

class ScanBuild : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        DebugLevel = 100;
        DBType = "P";
        DBFolder.clear();
        db.ConnectLocal();
        ASSERT_TRUE(CreateStationSchema(db));
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        MsgBox::TakeShown();
    }
    void TearDown() override
    {
        DBType = savedType;
        IniCfg.Server.StationID.clear();
        IniCfg.Server.CommStationClient = false;
        IniCfg.Options.VIPList.clear();
        ServerMemoLineHook = nullptr;
        CommStationList.clear();
        MsgBox::SetResponder(nullptr);
        MsgBox::TakeShown();
    }
    void exec(const QString &sql, const QVariantMap &params = {})
    {
        TQuery q(db.Query1.DatabaseName);
        ASSERT_TRUE(db.RunSQL(q, sql, params, false)) << sql.toStdString();
    }
    void reader(const QString &tag, const QString &type, const QString &point, bool active, const QString &address = {},
                const QString &state = {})
    {
        exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3, Active, State, Sbar_Trans, Photo_Trans, "
             "Log_Trans, Alarm_Trans) values (:t, :c, :p, :a, :act, :s, :sb, :ph, :lg, :al)",
             {{"t", tag}, {"c", type}, {"p", point}, {"a", address}, {"act", active}, {"s", state},
              {"sb", QString(30, '1')}, {"ph", QString(30, '0')}, {"lg", QString(29, '1') + "0"}, {"al", QString(30, '0')}});
    }
    int rows(const QString &sql)
    {
        TQuery q(db.Query1.DatabaseName);
        db.RunSQL(q, sql, true);
        return q.RecordCount();
    }
    QString log() const { return folder.logLines().join('\n'); }

    QString savedType = DBType;
    StationDb db;
    TDeviceScanList list;
};

TEST_F(ScanBuild, ActiveReadersAreListedWithTheirLinksStatesAndMasks)
{
    reader("R1", "OV4500", "1", true);
    reader("R2", "OV5500", "2", false);
    reader("R3", "OV8000", "3", true, {}, "DOWN");
    reader("R4", "OV4880", "4", true, " 127000000001:4002 ");
    reader("L5", "OV800L", "5", true);
    exec("insert into mod_rdr (modem_tag, reader_tag) values ('M1', 'R2')");
    exec("insert into mod_rdr (modem_tag, reader_tag) values ('M1', 'R4')");
    exec("insert into flrdet (Tag_Name, Point_Tag, State) values ('F1', 'R4', 'DOWN')");
    for (const char *r : {"R1", "R2", "L5"})
        exec("insert into facclvl (Facc_Tag, Reader_Tag) values ('FA', :r)", {{"r", r}});

    BuildReaderScanList(db, list);

    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.IndexOf("R2"), 0);
    EXPECT_FALSE(list.IsDown("R1"));
    EXPECT_TRUE(list.IsDown("R3"));
    EXPECT_TRUE(list.IsDown("R4"));
    EXPECT_EQ(list.GetAddress("R4"), "127000000001:4002");
    EXPECT_EQ(list.GetUnitNo("R4"), 4);
    EXPECT_EQ(list.IsModemLinked("R4"), 1);
    EXPECT_EQ(list.IsModemLinked("R1"), 0);
    QString sbar, photo, lg, alarm;
    ASSERT_TRUE(list.GetTransMasks("R1", sbar, photo, lg, alarm));
    EXPECT_EQ(lg, QString(29, '1') + "0");
    EXPECT_TRUE(HasOV8000);
    EXPECT_FALSE(NoReaderActive);
    EXPECT_TRUE(MsgBox::TakeShown().isEmpty());
    // Only the lift controller keeps its floor-access rows.
    EXPECT_EQ(rows("select * from facclvl"), 1);
    EXPECT_EQ(rows("select * from facclvl where reader_tag='L5'"), 1);

    const QString l = log();
    EXPECT_TRUE(l.contains("  Total Controller = 5"));
    EXPECT_TRUE(l.contains("  1. R1           OV4500      [1]  \r") || l.contains("  1. R1           OV4500      [1]  "));
    EXPECT_TRUE(l.contains("  4. R4           OV4880      [4]  127000000001:4002"));
    EXPECT_TRUE(l.contains("Modem linked reader:[R2],2"));
    EXPECT_TRUE(l.contains("Modem linked reader:[R4],4"));
    EXPECT_FALSE(l.contains("No Reader is Active"));
}

// The largest site: 32 serial buses of 16 units and two LAN converters of 64 units each,
// behind a bus switcher, 640 active controllers behind a few inactive rows that sort first.
// Every controller is listed once with its own unit and address, one round of the poll
// visits each of them, and a 641st active controller is refused with a log line.
TEST_F(ScanBuild, SixHundredFortyControllersAreAllListed)
{
    const QString savedInterface = CommInterfaceType;
    CommInterfaceType = QStringLiteral("OV62");
    struct Restore {
        QString type;
        ~Restore() { CommInterfaceType = type; }
    } restore{savedInterface};
    struct Unit { QString tag, address; int unit; };
    QList<Unit> site;
    for (int bus = 1; bus <= 32; ++bus)
        for (int u = 1; u <= 16; ++u)
            site.append({QString("B%1U%2").arg(bus, 2, 10, QChar('0')).arg(u, 2, 10, QChar('0')), {}, (bus - 1) * 16 + u});
    for (int conv = 1; conv <= 2; ++conv)
        for (int u = 1; u <= 64; ++u)
            site.append({QString("L%1U%2").arg(conv).arg(u, 2, 10, QChar('0')), QString("127000000001:%1").arg(4000 + conv), u});
    ASSERT_EQ(site.size(), TDeviceScanList::MaxDevices);
    for (int i = 1; i <= 5; ++i) reader(QString("OFF%1").arg(i), "OV4500", "0", false);
    for (const Unit &u : site)
        reader(u.tag, u.address.isEmpty() ? "OV4500" : "OV4880", QString::number(u.unit), true, u.address);
    reader("Z641", "OV4500", "999", true);

    BuildReaderScanList(db, list);

    ASSERT_EQ(list.GetCount(), TDeviceScanList::MaxDevices);
    for (const Unit &u : site) {
        const int slot = list.IndexOf(u.tag);
        ASSERT_GT(slot, 0) << u.tag.toStdString();
        EXPECT_EQ(list.UnitOf(slot), u.unit) << u.tag.toStdString();
        EXPECT_EQ(list.AddressOf(slot), u.address) << u.tag.toStdString();
        // The engine finds a replying controller by unit and address: each pair is one slot.
        EXPECT_EQ(list.IndexOfUnitAddress(u.unit, u.address), slot) << u.tag.toStdString();
    }
    EXPECT_EQ(list.IndexOf("Z641"), 0);
    EXPECT_TRUE(log().contains("M.BuildR.Add - Failed Z641"));
    EXPECT_FALSE(log().contains("is left out of the scan")) << log().toStdString();
    EXPECT_EQ(list.IndexOfUnitAddress(512, QString()), list.IndexOf("B32U16"));

    QSet<QString> polled;
    for (int i = 0; i < TDeviceScanList::MaxDevices; ++i) {
        TScanReaderInfo info;
        list.GetNextDevice(info);
        polled.insert(info.Name);
    }
    EXPECT_EQ(polled.size(), TDeviceScanList::MaxDevices);
}

// Without a bus switcher (nor a port per bus) a unit above 16 cannot be reached as it is set
// up: polled, it would answer as another unit of its line and its records be stored under
// that reader's name. It is left out of the list, and the log and the server's memo name it,
// the unit it would take (and whose unit that is) and the setting to change; the units of
// 1 to 16 are polled as ever. With one port per bus, the serial line's units are reached.
TEST_F(ScanBuild, AUnitAboveSixteenWithoutABusSwitcherIsLeftOutAndNamed)
{
    ASSERT_EQ(CommInterfaceType, QStringLiteral("OV60"));
    QStringList memo;
    ServerMemoLineHook = [&memo](const QString &line) { memo << line; };
    reader("B01U03", "OV4500", "3", true);
    reader("B02U03", "OV4500", "19", true);
    reader("B04U01", "OV4500", "49", true);
    reader("L1U03", "OV4880", "3", true, "127000000001:4001");
    reader("L1U19", "OV4880", "19", true, "127000000001:4001");
    reader("L1U16", "OV4880", "16", true, "127000000001:4001");

    BuildReaderScanList(db, list);

    EXPECT_EQ(list.GetCount(), 3);
    for (const char *kept : {"B01U03", "L1U03", "L1U16"}) EXPECT_GT(list.IndexOf(kept), 0) << kept;
    for (const char *out : {"B02U03", "B04U01", "L1U19"}) EXPECT_EQ(list.IndexOf(out), 0) << out;
    EXPECT_EQ(list.IndexOfUnitAddress(3, QString()), list.IndexOf("B01U03"));
    const QString l = log();
    EXPECT_TRUE(l.contains("M.BuildR: reader B02U03 unit 19 is left out of the scan: it would be addressed as unit 3 of the serial "
                           "line, the unit of reader B01U03, there being no bus switcher ([Comm Setting] InterfaceType OV62 or "
                           "OV65, or MultiCommSupport with a port for its bus)"))
        << l.toStdString();
    EXPECT_TRUE(l.contains("M.BuildR: reader B04U01 unit 49 is left out of the scan: it would be addressed as unit 1 of the serial "
                           "line, there being no bus switcher"))
        << l.toStdString();
    EXPECT_TRUE(l.contains("M.BuildR: reader L1U19 unit 19 is left out of the scan: it would be addressed as unit 3 of "
                           "127000000001:4001, the unit of reader L1U03, there being no bus switcher ([Comm Setting] "
                           "InterfaceType OV62 or OV65)"))
        << l.toStdString();
    EXPECT_FALSE(l.contains("M.BuildR: reader L1U16 "));
    EXPECT_EQ(memo.filter("is left out of the scan").size(), 3) << memo.join('\n').toStdString();

    // A port of its own per bus reaches the serial line's units above 16.
    MultiCommOn = true;
    list.Clear();
    BuildReaderScanList(db, list);
    MultiCommOn = false;
    EXPECT_GT(list.IndexOf("B02U03"), 0);
    EXPECT_GT(list.IndexOf("B04U01"), 0);
    EXPECT_EQ(list.IndexOf("L1U19"), 0);
}

// The list built again while the scan runs (a reader added, another removed, the one the
// round stands at among those kept): the round goes on after the device it stood at, every
// device keeps its turn in it, and what was learned of a device listed again stays.
TEST_F(ScanBuild, ARebuildWhileScanningKeepsTheRoundAndWhatWasLearned)
{
    for (int u = 1; u <= 6; ++u) reader(QString("R%1").arg(u), "OV4500", QString::number(u), true, "127000000001:4001");
    BuildReaderScanList(db, list);
    TScanReaderInfo info;
    for (int i = 0; i < 3; ++i) list.GetNextDevice(info);
    ASSERT_EQ(info.Name, "R3");
    list.SetVersion("R2", "V2.5");
    list.SetResendFlag(list.IndexOf("R2"), true);
    list.SetLastBatch("R2", "131214051234561", 4);
    for (int i = 0; i < 11; ++i) list.CountFailure("R5");
    ASSERT_TRUE(list.IsDown("R5"));

    reader("R7", "OV4500", "7", true, "127000000001:4001");
    exec("delete from rdrmain where Tag_Name='R1'");
    BuildReaderScanList(db, list);

    QStringList next;
    for (int i = 0; i < 6; ++i) {
        list.GetNextDevice(info);
        next << info.Name;
    }
    EXPECT_EQ(next, QStringList({"R4", "R5", "R6", "R7", "R2", "R3"}));
    EXPECT_EQ(list.GetVersion("R2"), "V2.5");
    EXPECT_EQ(list.ResendFlag(list.IndexOf("R2")), 1);
    QByteArray first;
    int count = 0;
    ASSERT_TRUE(list.GetLastBatch("R2", first, count));
    EXPECT_EQ(first, "131214051234561");
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(list.IsDown("R5"));
    EXPECT_EQ(list.GetVersion("R7"), "");

    // The device the round stood at is removed: the round goes on from its place.
    list.GetNextDevice(info);
    ASSERT_EQ(info.Name, "R4");
    exec("delete from rdrmain where Tag_Name='R4'");
    BuildReaderScanList(db, list);
    list.GetNextDevice(info);
    EXPECT_EQ(info.Name, "R5");
}

// With a bus switcher the units above 16 are on buses of their own: nothing to say.
TEST_F(ScanBuild, UnitsAboveSixteenBehindABusSwitcherAreNotTold)
{
    const QString saved = CommInterfaceType;
    for (const char *type : {"OV62", "OV65"}) {
        CommInterfaceType = QLatin1String(type);
        exec("delete from rdrmain");
        reader("A3", "OV4500", "3", true);
        reader("A19", "OV4500", "19", true);
        reader("C19", "OV4880", "19", true, "127000000001:4001");
        BuildReaderScanList(db, list);
        EXPECT_EQ(list.GetCount(), 3);
    }
    CommInterfaceType = saved;
    EXPECT_FALSE(log().contains("M.BuildR: reader")) << log().toStdString();
}

TEST_F(ScanBuild, NoActiveReaderIsToldOnlyWhenReadersExist)
{
    BuildReaderScanList(db, list);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_TRUE(NoReaderActive);
    EXPECT_TRUE(MsgBox::TakeShown().isEmpty());
    EXPECT_FALSE(log().contains("Total Controller"));

    reader("R1", "OV4500", "1", false);
    reader("R2", "OV4500", "2", false);
    BuildReaderScanList(db, list);
    EXPECT_EQ(list.GetCount(), 0);
    const auto shown = MsgBox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, "No Reader is Active !");
}

TEST_F(ScanBuild, StationIdListsOnlyThatStationsReaders)
{
    reader("R1", "OV4500", "1", true);
    reader("R2", "OV4500", "2", true);
    exec("insert into comm_station (device_name, IPAddr, station_id) values ('R2', '10.0.0.7', 'ST1')");
    exec("insert into comm_station (device_name, IPAddr, station_id) values ('R1', '10.0.0.8', 'ST2')");
    IniCfg.Server.StationID = "ST1";
    IniCfg.Server.CommStationClient = true;
    QStringList memo;
    ServerMemoLineHook = [&](const QString &line) { memo << line; };
    BuildReaderScanList(db, list);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.IndexOf("R2"), 1);
    EXPECT_EQ(memo, QStringList{"Filtered by StationID: ST1"});
    EXPECT_TRUE(log().contains("Filtered by StationID: ST1"));
    EXPECT_EQ(CommStationList, (QStringList{"          R1       10.0.0.8", "          R2       10.0.0.7"}));
    EXPECT_EQ(CommStationAddress("R2"), "10.0.0.7");
    EXPECT_EQ(CommStationAddress("R9"), "");

    // A station ID that quotes cannot break the statement.
    IniCfg.Server.StationID = "x' or '1'='1";
    BuildReaderScanList(db, list);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(ScanBuild, PriorityListIsLoggedAndHandedOver)
{
    reader("R1", "OV4500", "1", true);
    reader("R4", "OV4880", "4", true, "127000000001");
    IniCfg.Options.VIPList = "M001192168001010004127000000001";
    BuildReaderScanList(db, list);
    EXPECT_TRUE(log().contains("Total VIP: 2"));
    EXPECT_TRUE(log().contains("  1. #001  192.168.1.10"));
    EXPECT_TRUE(log().contains("  2. #004  127.0.0.1"));
    // The first entry names no device; the second is R4 at that address.
    int priorityHits = 0;
    for (int i = 0; i < 4; ++i) {
        TScanReaderInfo info;
        list.GetNextDevice(info);
        if (info.PriorityHit) {
            EXPECT_EQ(info.Name, "R4");
            ++priorityHits;
        }
    }
    EXPECT_GE(priorityHits, 1);

    IniCfg.Options.VIPList = "0104";
    BuildReaderScanList(db, list);
    EXPECT_TRUE(log().contains("VIPList=0104"));
}

TEST_F(ScanBuild, AutoDialListTakesTheFirstSixteenAutomaticSites)
{
    for (int i = 1; i <= 20; ++i)
        exec("insert into modmain (Tag_Name, Tel_no, Auto, Auto_Interval, Online_time, Online_stay) values (:t, :n, :a, :i, :o, :s)",
             {{"t", QString("SITE%1-LONGER-NAME").arg(i, 2, 10, QChar('0'))}, {"n", "0123456789012345678901"}, {"a", i != 3},
              {"i", i}, {"o", 2}, {"s", "True"}});
    GetAutoDialList(db);
    EXPECT_EQ(AutoDialCount, 16);
    EXPECT_EQ(AutoDialList[1].Tag, "SITE01-LONGE");
    EXPECT_EQ(AutoDialList[3].Tag, "SITE04-LONGE"); // site 3 dials by hand
    EXPECT_EQ(AutoDialList[1].TelNo, "01234567890123456789");
    EXPECT_EQ(AutoDialList[3].Interval, 4);
    EXPECT_EQ(AutoDialList[3].IntervalCountdown, 4);
    EXPECT_EQ(AutoDialList[3].OnlineSeconds, 120);
    EXPECT_EQ(AutoDialList[3].OnlineCountdown, 120);
    EXPECT_EQ(AutoDialList[3].OnlineStay, "T");
    EXPECT_EQ(AutoDialList[16].Tag, "SITE17-LONGE");
}

} // namespace
