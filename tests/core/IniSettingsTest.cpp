/*
 * Checks that the settings file is loaded, corrected and written back as the rest of the program
 * expects. LoadIniInfo picks a file by edition and fills IniCfg, IniWindow, CommDriverSettings and
 * many separate globals, while the save and single-key functions go the other way. Those globals
 * outlive a test, so resetSettings has to run before a load, and hooks have to be installed after
 * it because it clears them. Most load rules are rows of one table that LoadCases::run plays
 * through; the later tests cover file choice, port opening, saving, single keys and write
 * failures.
 */
#include "core/IniSettings.h"

#include "core/RawFormat.h"
#include "platform/IniFile.h"
#include "platform/SerialPortNames.h"

#include "TestSupport.h"
#include "UnprivilegedRun.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// resetSettings turns this into two flags: Single sets StdEdition, Networked sets NetEdition, and
// Plain leaves both false.
enum class Edition { Single, Networked, Plain };

// Every global the loader writes, back to its value before start-up.
void resetSettings(Edition edition = Edition::Single, const QString &role = QStringLiteral("S"))
{
    IniCfg = TIniSettings{};
    IniWindow = TIniWindowState{};
    CommDriverSettings = TCommDriverSettings{};
    CommPortNo = 1;
    CommBaudRate = 2400;
    CommInterfaceType = QStringLiteral("OV60");
    // Starts on although the load's default is off, so a test can tell that the load really wrote
    // it.
    ScanningOn = true;
    DebugOn = false;
    DebugLevel = 0;
    IntlMode = false;
    HolidaySetOn = false;
    SecondCardOn = false;
    LanPort = 4001;
    LanLoginMode = 0;
    IndiCommOn = SpeedTransOn = MultiCommOn = UseThisCommOnly = CommFailed = false;
    CommMaxRetry = 1;
    BusPortTable = {};
    IPByDomainName = FirstLastNames = YmdDates = CmdQueueMode = TokenLogin = TenDigitCard = false;
    LangIDs = {};
    PhotoDir.clear();
    RawDir.clear();
    CardInactiveDays = 0;
    CardInactiveOn = false;
    PollDelayCountdown = ResumeCountdown = 0;
    RejectExitList.clear();
    StdEdition = edition == Edition::Single;
    NetEdition = edition == Edition::Networked;
    StationRole = role;
    // With no token launch and no launch name, the file name depends on the edition flags alone.
    TokenLaunch = false;
    LaunchIniName.clear();
    // Drops the hooks of the test before. A test that calls resetSettings again must install its
    // own hooks again.
    SetIniHooks({});
    ResetComPortPaths();
    ResetRawtype();
}

// Resets the globals both before and after each test, so a test neither inherits settings nor
// leaves hooks behind that point into a destroyed fixture.
class IniSettingsTest : public ProgramFolderTest {
protected:
    IniSettingsTest() { resetSettings(); }
    ~IniSettingsTest() override
    {
        resetSettings();
        StationRole = QStringLiteral("S");
    }
    // Writes the file of the single edition, which is the one in force after a plain
    // resetSettings().
    void ini(const QByteArray &text) const { folder.write(QStringLiteral("Zarvwin.ini"), text); }

public:
    // Matches a message from the two spaces before it to the end of a log line. What stands in
    // front is ignored, but the text must be complete: "Sulcrin" alone would not find "Sulcrin
    // Link".
    bool logged(const QString &message) const
    {
        for (const QString &l : folder.logLines())
            if (l.endsWith(QStringLiteral("  ") + message)) return true;
        return false;
    }
    QString log() const { return folder.logLines().join(QLatin1Char('\n')); }
};

// Each fixture: an edition, a settings file, rows answered by the database, and what the
// loaded settings must show.
struct LoadCase {
    const char *name;
    Edition edition;
    const char *role;
    // A null array means that no file is written at all; an empty but non-null one would write an
    // empty file.
    QByteArray text;
    int rows; // answer of every row count asked
    // Receives the base fixture. A check that needs the prepared counter casts it to LoadCases,
    // which holds because run passes *this.
    std::function<void(const IniSettingsTest &)> check;
};

class LoadCases : public IniSettingsTest {
public:
    // Plays one row. The reset comes first because it picks the edition and clears the hooks, the
    // file and hooks must be in place before LoadIniInfo, and the check then reads the globals.
    void run(const LoadCase &c)
    {
        resetSettings(c.edition, QString::fromLatin1(c.role));
        // These names must agree with what ZWIniFileName gives for each edition, or the load would
        // miss the file and show defaults.
        const QString file = c.edition == Edition::Networked ? QStringLiteral("ZarvPro.ini")
                             : c.edition == Edition::Plain   ? QStringLiteral("Kamuwin.ini")
                                                             : QStringLiteral("Zarvwin.ini");
        if (!c.text.isNull()) folder.write(file, c.text);
        TIniHooks hooks;
        // The query text is ignored and the same number comes back each time, so one row cannot
        // give different counts to different questions.
        hooks.countRows = [rows = c.rows](const QString &) { return rows; };
        // Counts the calls, so a check can tell whether the load asked for the inactive-card
        // preparation.
        hooks.prepareInactiveCards = [this] { ++prepared; };
        SetIniHooks(hooks);
        LoadIniInfo();
        c.check(*this);
    }
    // Adds up over calls of run; the loop over the table sets it back to 0 before each row.
    int prepared = 0;
};

TEST_F(LoadCases, DefaultsCorrectionsAndEditionRules)
{
    const LoadCase cases[] = {
        {"missing file", Edition::Single, "S", QByteArray(), 0,
         [](const IniSettingsTest &) {
             EXPECT_EQ(CommPortNo, 1);
             EXPECT_EQ(CommBaudRate, 2400);
             EXPECT_EQ(CommInterfaceType, "OV60");
             // The reset left this on, so the load itself must have turned it off for want of an
             // OnLine key.
             EXPECT_FALSE(ScanningOn);
             EXPECT_TRUE(IniCfg.SystemStatus.Query);
             EXPECT_TRUE(IniCfg.CommSetting.BuzzerOnAlarm);
             EXPECT_EQ(IniCfg.AccessReport.TransSelect, QString(30, '1'));
             EXPECT_EQ(IniCfg.CommSetting.DeviceDownCount, 10);
             EXPECT_EQ(CommMaxRetry, 1);
             EXPECT_EQ(LanPort, 4001);
             // The role was S before the load. Without a CSMode key it becomes C, even in the
             // single edition.
             EXPECT_EQ(StationRole, "C");
             EXPECT_EQ(HolderPhotoFolder(), ExeDir + "photo/");
             EXPECT_EQ(IniCfg.Server.MapPath, ExeDir + "Map/");
             EXPECT_EQ(IniCfg.Options.OnlineTransparency, 200);
             // Start and expiry dates take effect at the controllers unless turned off.
             EXPECT_TRUE(IniCfg.Options.StartExpiryEnforce);
             EXPECT_EQ(IniCfg.Interface.TranStfFmt, "%-12s");
             EXPECT_EQ(IniCfg.AccessReport.PeskarPath, "c:\\peskar\\");
             EXPECT_EQ(IniCfg.Cards.GridBackColorValue, 0x800000u);
             // Without a port list, buses 1 and 4 here fall on the ports of their own number.
             EXPECT_EQ(BusPortTable[1].Port, 1);
             EXPECT_EQ(BusPortTable[4].Port, 4);
             EXPECT_EQ(IniWindow.CommTimerInterval, 50);
             EXPECT_EQ(IniWindow.CommPanelText, "COM1   2400");
             EXPECT_EQ(IniWindow.OVcomPanelText, "OV60");
         }},
        {"Booleans read as integers", Edition::Single, "S",
         "[Comm Setting]\r\nOnLine=False\r\nBuzzerOnAlarm=True\r\nOnLinePrinting=1\r\n[System Status]\r\nQuery=0\r\n", 0,
         [](const IniSettingsTest &) {
             // The text False is no number either, so what shows here is the default, which is
             // off.
             EXPECT_FALSE(ScanningOn);
             EXPECT_TRUE(IniCfg.CommSetting.BuzzerOnAlarm) << "True is no number: the default stands";
             EXPECT_TRUE(IniCfg.CommSetting.OnLinePrinting);
             EXPECT_FALSE(IniCfg.SystemStatus.Query);
         }},
        {"OnLine 1", Edition::Single, "S", "[Comm Setting]\r\nOnLine=1\r\n", 0,
         [](const IniSettingsTest &) { EXPECT_TRUE(ScanningOn); }},
        {"port values out of range", Edition::Single, "S",
         "[comm setting]\r\nCommPort=0\r\nBaudRate=115200\r\nInterfaceType=OV99\r\nMaxRetry=0\r\nDeviceDownCount=12\r\n", 0,
         [](const IniSettingsTest &) {
             // The section is written in lower case in this row and is still found; port 0 is
             // refused and gives 1.
             EXPECT_EQ(CommPortNo, 1);
             // 115200 is not an accepted rate and falls back to 2400, whereas 38400 in the next
             // row is kept.
             EXPECT_EQ(CommBaudRate, 2400);
             EXPECT_EQ(CommInterfaceType, "OV60");
             EXPECT_EQ(CommMaxRetry, 1);
             // A missing key gives 10, but a refused value such as 12 gives 1, so the two
             // fallbacks must not be merged.
             EXPECT_EQ(IniCfg.CommSetting.DeviceDownCount, 1) << "not 10";
             EXPECT_EQ(CommDriverSettings.MaxDeviceDownCount, 1);
         }},
        {"port values in range", Edition::Single, "S",
         "[Comm Setting]\r\nCommPort=32\r\nBaudRate=38400\r\nInterfaceType=OV65\r\nMaxRetry=5\r\nDeviceDownCount=0\r\n"
         "CommTimeOut10ms=0x30\r\nIndiComm=1\r\nSpeedTrans=1\r\n[System Status]\r\nOV4500QA=1\r\n[Folders]\r\nRAW=/raw\r\n", 0,
         [](const IniSettingsTest &) {
             // 32 is still accepted as a port number; SaveIniInfoCorrectsBeforeWriting shows 40
             // falling back to 1.
             EXPECT_EQ(CommPortNo, 32);
             EXPECT_EQ(CommBaudRate, 38400);
             EXPECT_EQ(CommInterfaceType, "OV65");
             EXPECT_EQ(CommMaxRetry, 5);
             // Zero is a valid count and is kept, unlike -1 and 12, which both become 1.
             EXPECT_EQ(IniCfg.CommSetting.DeviceDownCount, 0);
             // From here the same values are checked in the driver's own settings, which the load
             // fills as a copy.
             EXPECT_EQ(CommDriverSettings.Port, 32);
             EXPECT_EQ(CommDriverSettings.BaudRate, 38400);
             EXPECT_EQ(CommDriverSettings.Communicator_Type, "OV65");
             // Integers may be written in hexadecimal: 0x30 is 3 * 16 = 48.
             EXPECT_EQ(CommDriverSettings.ReplyTimeout10ms, 48);
             EXPECT_TRUE(CommDriverSettings.IndiComm && CommDriverSettings.SpeedTrans && CommDriverSettings.OV4500QA);
             // The driver's temporary path comes from the RAW folder, with the missing final slash
             // added.
             EXPECT_EQ(CommDriverSettings.TmpPath, "/raw/");
             EXPECT_EQ(IniWindow.CommPanelText, "COM32   38400");
         }},
        {"DeviceDownCount -1 and MaxRetry 6", Edition::Single, "S",
         "[Comm Setting]\r\nDeviceDownCount=-1\r\nMaxRetry=6\r\n", 0, [](const IniSettingsTest &) {
             EXPECT_EQ(IniCfg.CommSetting.DeviceDownCount, 1);
             // 6 is one past the accepted retries: 5 is kept in the row above, 6 goes back to 1.
             EXPECT_EQ(CommMaxRetry, 1);
         }},
        {"start and expiry enforcement turned off is kept off", Edition::Single, "S", "[Options]\r\nStartExpiryEnforce=0\r\n", 0,
         [](const IniSettingsTest &) { EXPECT_FALSE(IniCfg.Options.StartExpiryEnforce); }},
        {"a settings file without the key has it on", Edition::Single, "S", "[Options]\r\nDebug=0\r\n", 0,
         [](const IniSettingsTest &) { EXPECT_TRUE(IniCfg.Options.StartExpiryEnforce); }},
        {"lower-case s is a server", Edition::Networked, "C", "[Server]\r\nCSMode=s\r\n", 0,
         [](const IniSettingsTest &) { EXPECT_EQ(StationRole, "S"); }},
        {"any other role letter is a client", Edition::Networked, "S", "[Server]\r\nCSMode=x\r\n", 0,
         [](const IniSettingsTest &) { EXPECT_EQ(StationRole, "C"); }},
        {"clamps of other sections", Edition::Single, "S",
         "[Map Setting]\r\nMaxMapPause=0\r\n[Options]\r\nMsgScrollTimes=51\r\nOnStartSendDTSec=3\r\nClientDelaySec=0\r\n"
         "OnlineTransparency=10\r\n[Web Server]\r\nWebExpiredSec=400\r\n[CCTV]\r\nTotalCamera=17\r\n"
         "[CamReader]\r\nAutoLoadIntervalSec=301\r\n[Comm Setting]\r\nScanResumeSec=30\r\n[Server]\r\nUpdateCtrlDTMin=5\r\n",
         0,
         [](const IniSettingsTest &t) {
             // A refused value does not always go to the nearest bound. Transparency 10 rises to
             // 50 and web expiry 400 drops to 300, but 51 scrolls become 1, 17 cameras become 4
             // and an interval of 301 becomes 1.
             EXPECT_EQ(IniCfg.MapSetting.MaxMapPause, 5);
             EXPECT_EQ(IniCfg.Options.MsgScrollTimes, 1);
             // 3 is raised to 5, while 0 is left alone in the row with the upper clamps; a plain
             // lower bound of 5 would break that.
             EXPECT_EQ(IniCfg.Options.OnStartSendDTSec, 5);
             EXPECT_EQ(IniCfg.Options.ClientDelaySec, 10);
             EXPECT_EQ(IniCfg.Options.OnlineTransparency, 50);
             EXPECT_EQ(IniCfg.WebServer.WebExpiredSec, 300);
             EXPECT_EQ(IniCfg.CCTV.TotalCamera, 4);
             EXPECT_EQ(IniCfg.CamReader.AutoLoadIntervalSec, 1);
             EXPECT_EQ(IniCfg.CommSetting.ScanResumeSec, 60);
             // The countdown starts from the corrected 60, not from the 30 in the file.
             EXPECT_EQ(ResumeCountdown, 60);
             EXPECT_EQ(IniCfg.Server.UpdateCtrlDTMin, 60);
             EXPECT_TRUE(UpdateCtrlDTStart.isValid());
             EXPECT_FALSE(t.logged("Scan.Resume=60")) << "level 20 is below the debug level";
         }},
        {"web connection caps of the settings", Edition::Single, "S",
         "[Web Server]\r\nMaxConnections=500\r\nMaxConnectionsPerAddress=20\r\n", 0, [](const IniSettingsTest &) {
             EXPECT_EQ(IniCfg.WebServer.MaxConnections, 500);
             EXPECT_EQ(IniCfg.WebServer.MaxConnectionsPerAddress, 20);
         }},
        {"web connection caps absent are the defaults", Edition::Single, "S", "[Web Server]\r\nIPPort=8080\r\n", 0,
         [](const IniSettingsTest &) {
             EXPECT_EQ(IniCfg.WebServer.MaxConnections, 256);
             EXPECT_EQ(IniCfg.WebServer.MaxConnectionsPerAddress, 64);
         }},
        {"web connection caps out of range are bounded", Edition::Single, "S",
         "[Web Server]\r\nMaxConnections=100000\r\nMaxConnectionsPerAddress=0\r\n", 0, [](const IniSettingsTest &) {
             // The total is cut to the MaxWebConnections constant, and a cap of 0 per address is
             // raised to 1.
             EXPECT_EQ(IniCfg.WebServer.MaxConnections, MaxWebConnections);
             EXPECT_EQ(IniCfg.WebServer.MaxConnectionsPerAddress, 1);
         }},
        {"a web cap per address above the one in all is the one in all", Edition::Single, "S",
         "[Web Server]\r\nMaxConnections=0\r\nMaxConnectionsPerAddress=40\r\n", 0, [](const IniSettingsTest &) {
             // The total of 0 is raised to 1, and the 40 per address is then held to that total.
             EXPECT_EQ(IniCfg.WebServer.MaxConnections, 1);
             EXPECT_EQ(IniCfg.WebServer.MaxConnectionsPerAddress, 1);
         }},
        {"upper clamps and debug traces", Edition::Single, "S",
         "[Options]\r\nDebug=99\r\nOnlineTransparency=300\r\nOnStartSendDTSec=0\r\nMsgScrollTimes=50\r\nLogCommIn=1\r\n"
         "LogGoOut=1\r\nNewInterface=1\r\nIgnoredTRCodes=XY\r\nUseDomainName=1\r\n[Comm Setting]\r\nScanResumeSec=90\r\n",
         0,
         [](const IniSettingsTest &t) {
             EXPECT_EQ(DebugLevel, 99);
             // DebugOn follows from the level; there is no separate key for it in this file.
             EXPECT_TRUE(DebugOn);
             // The upper end of the range: 300 comes down to 250, as 10 came up to 50 before.
             EXPECT_EQ(IniCfg.Options.OnlineTransparency, 250);
             EXPECT_EQ(IniCfg.Options.OnStartSendDTSec, 0);
             // 50 is the largest count seen to be kept; 51 gave 1 above.
             EXPECT_EQ(IniCfg.Options.MsgScrollTimes, 50);
             // The file sets these three to 1, yet they stay off after the load, and so do the two
             // log switches in the driver's copy.
             EXPECT_FALSE(IniCfg.Options.LogCommIn || IniCfg.Options.LogGoOut || IniCfg.Options.NewInterface);
             EXPECT_FALSE(CommDriverSettings.LogCommIn || CommDriverSettings.LogGoOut);
             EXPECT_TRUE(IPByDomainName);
             // 90 lies above the minimum of 60 and is kept. At debug level 99 the trace is
             // written, which the row with level 0 did not do.
             EXPECT_TRUE(t.logged("Scan.Resume=90"));
             EXPECT_TRUE(t.logged("IgnoredTRCodes=XY"));
             EXPECT_TRUE(t.logged("Use Domain Name"));
         }},
        {"inactive days 5 without exempt cards", Edition::Single, "S", "[Cards]\r\nInactiveDays=5\r\n", 1,
         [](const IniSettingsTest &t) {
             // Two corrections follow each other: 5 days become 10, and the option is then turned
             // off because the count hook answers 1 where 2 exempt cards are needed.
             EXPECT_EQ(CardInactiveDays, 10);
             EXPECT_FALSE(CardInactiveOn);
             EXPECT_TRUE(t.logged("Inactive days: Minimum 10 days - reset to 10."));
             EXPECT_TRUE(t.logged("Inactive: option turned off - at least 2 cards must be exempted."));
             // The preparation has run once even though the option ended up off.
             EXPECT_EQ(static_cast<const LoadCases &>(t).prepared, 1);
         }},
        {"inactive days 15 with two exempt cards", Edition::Single, "S", "[Cards]\r\nInactiveDays=15\r\n", 2,
         [](const IniSettingsTest &t) {
             EXPECT_EQ(CardInactiveDays, 15);
             // Two exempt cards are just enough, and 15 days need no correction.
             EXPECT_TRUE(CardInactiveOn);
             EXPECT_TRUE(t.logged("Inactive cards > 15 days will be removed from controllers."));
             EXPECT_EQ(static_cast<const LoadCases &>(t).prepared, 1);
         }},
        {"inactive days 0", Edition::Single, "S", "[Cards]\r\nInactiveDays=0\r\n", 5,
         [](const IniSettingsTest &t) {
             EXPECT_FALSE(CardInactiveOn);
             // With 0 days the five exempt cards do not matter: the option stays off and the
             // preparation is not called.
             EXPECT_EQ(static_cast<const LoadCases &>(t).prepared, 0);
         }},
        {"multi-port, one digit per bus", Edition::Single, "S",
         "[Comm Setting]\r\nMultiCommSupport=1\r\nCommPortList=3456\r\nCommPort=2\r\n", 0,
         [](const IniSettingsTest &t) {
             // Each character is one bus: "3456" gives bus 1 port 3, bus 2 port 4, and so on,
             // which is the bus number plus 2.
             for (int bus = 1; bus <= 4; ++bus) EXPECT_EQ(BusPortTable[bus].Port, bus + 2);
             // Four digits describe four buses, so the fifth has no port.
             EXPECT_EQ(BusPortTable[5].Port, 0);
             // Without a baud list a bus holds 0, not the common rate of 2400.
             EXPECT_EQ(BusPortTable[1].Baud, 0);
             // CommPort is 2, which is none of the listed ports 3 to 6.
             EXPECT_TRUE(UseThisCommOnly);
             EXPECT_TRUE(t.logged("MultiCommSupport=True, Bus1=COM3  Bus2=COM4  Bus3=COM5  Bus4=COM6"));
             EXPECT_TRUE(t.logged("UseThisCommOnly set to true : COM2"));
         }},
        {"multi-port, two digits per bus for eight buses", Edition::Single, "S",
         "[Comm Setting]\r\nMultiCommSupport=1\r\nCommPortList=0102030405060708\r\n"
         "BaudRateList=96000000000000000000000000004800\r\n",
         0,
         [](const IniSettingsTest &t) {
             // Sixteen digits are read in pairs, 01 to 08, where the four-digit list above was
             // read one digit at a time.
             for (int bus = 1; bus <= 8; ++bus) EXPECT_EQ(BusPortTable[bus].Port, bus);
             // Rates take four digits per bus: characters 1 to 4 give 9600, 5 to 8 give 0000, and
             // 29 to 32 give 4800 for bus 8.
             EXPECT_EQ(BusPortTable[1].Baud, 9600);
             EXPECT_EQ(BusPortTable[2].Baud, 0);
             EXPECT_EQ(BusPortTable[8].Baud, 4800);
             // Eight buses are logged as two lines of four, so each line is looked for by itself.
             EXPECT_TRUE(t.logged("MultiCommSupport=True, Bus1=COM1  Bus2=COM2  Bus3=COM3  Bus4=COM4"));
             EXPECT_TRUE(t.logged("Bus5=COM5  Bus6=COM6  Bus7=COM7  Bus8=COM8"));
         }},
        {"port list too short", Edition::Single, "S",
         "[Comm Setting]\r\nMultiCommSupport=1\r\nCommPortList=12\r\n[Access Report]\r\nTransSelect=\r\n", 0,
         [](const IniSettingsTest &t) {
             // Buses read before the list runs out keep their ports: "12" fills buses 1 and 2, and
             // bus 3 meets an empty piece.
             EXPECT_EQ(BusPortTable[1].Port, 1);
             EXPECT_EQ(BusPortTable[2].Port, 2);
             EXPECT_EQ(BusPortTable[3].Port, 0);
             // The message quotes the piece that could not be read, here an empty one.
             EXPECT_TRUE(t.logged("<LoadIniInfo1>'' is not a valid integer value")) << qPrintable(t.log());
             // Loading went on.
             EXPECT_EQ(IniCfg.AccessReport.TransSelect, QString(30, '1'));
             EXPECT_EQ(IniWindow.CommPanelText, "COM1   2400");
         }},
        {"baud list with a letter", Edition::Single, "S",
         "[Comm Setting]\r\nCommPortList=1234\r\nBaudRateList=24009600x2000000\r\n", 0,
         [](const IniSettingsTest &t) {
             // The list splits into 2400, 9600, x200 and 0000. The first two are stored, and the
             // third raises the error and leaves bus 3 at 0.
             EXPECT_EQ(BusPortTable[1].Baud, 2400);
             EXPECT_EQ(BusPortTable[2].Baud, 9600);
             EXPECT_EQ(BusPortTable[3].Baud, 0);
             EXPECT_TRUE(t.logged("<LoadIniInfo1>'x200' is not a valid integer value"));
         }},
        {"plain edition keeps the old features only", Edition::Plain, "S",
         "[Web Server]\r\nWebEnabled=1\r\n[Options]\r\nDebug=11\r\nCondEmail=1\r\nVandrel_Link=1\r\nPZPSQL_Link=1\r\n"
         "ZWTMS=1\r\n[ZKFP]\r\nEnable=1\r\n[Web Agent]\r\nEnabled=1\r\n",
         0,
         [](const IniSettingsTest &t) {
             // These features are switched on in the file, and the plain edition turns them off
             // again after reading.
             EXPECT_FALSE(IniCfg.WebServer.WebEnabled);
             EXPECT_FALSE(IniCfg.Options.CondEmail || IniCfg.ZKFP.Enable || IniCfg.WebAgent.Enabled);
             // This link wins over the PZPSQL one and is then turned off itself, so neither is
             // left.
             EXPECT_FALSE(IniCfg.Options.Vandrel_Link);
             EXPECT_FALSE(IniCfg.Options.PZPSQL_Link) << "the higher-priority link took the place";
             EXPECT_FALSE(IniCfg.Options.ZWTMS);
             EXPECT_TRUE(t.logged("KamuWIN - OLD features only."));
         }},
        {"single-station options of the networked edition", Edition::Single, "S",
         "[Cards]\r\n10Digits=1\r\nExcel=1\r\nSecondCard=1\r\n[Options]\r\nCondSMS=1\r\nHolidaySet=1\r\nCarParkCounters=P1\r\n"
         "[Chart]\r\nEnable=1\r\n[System]\r\nNewUI=1\r\nNewUIImageIdx=3\r\n",
         0,
         [](const IniSettingsTest &t) {
             // The networked row further down reads the same key and keeps it; here it is refused
             // with a log line.
             EXPECT_FALSE(TenDigitCard);
             EXPECT_FALSE(IniCfg.Cards.Excel || IniCfg.Chart.Enable || IniCfg.Options.CondSMS);
             EXPECT_FALSE(IniWindow.Chart1Visible);
             EXPECT_FALSE(IniCfg.System.NewUI);
             // Along with NewUI the picture number is put back from 3 to 1.
             EXPECT_EQ(IniCfg.System.NewUIImageIdx, 1);
             // In this edition the second card and the holiday set are taken from the file, unlike
             // in the networked one.
             EXPECT_TRUE(SecondCardOn);
             EXPECT_TRUE(HolidaySetOn);
             EXPECT_TRUE(IniWindow.CarParkCounters1Visible);
             EXPECT_TRUE(t.logged("10-digit-card is for QuiVas/Plovex only, disabled."));
             EXPECT_TRUE(t.logged("Not QuiVas, SMS option disabled."));
             EXPECT_TRUE(t.logged("Chart/Excel.Card is for QuiVas only."));
         }},
        {"networked edition options", Edition::Networked, "S",
         "[Server]\r\nCSMode=S\r\n[Cards]\r\n10Digits=1\r\nExcel=1\r\nSecondCard=1\r\nAutoSQLCardImportInterval=5\r\n"
         "[Options]\r\nCondSMS=1\r\nHolidaySet=1\r\nCondIOEnabled=1\r\nZWTMS=1\r\n[Chart]\r\nEnable=1\r\n"
         "[System]\r\nNewUI=1\r\nNewUIImageIdx=3\r\n",
         3,
         [](const IniSettingsTest &) {
             EXPECT_TRUE(TenDigitCard);
             EXPECT_TRUE(IniCfg.Cards.Excel && IniCfg.Chart.Enable && IniCfg.Options.CondSMS);
             EXPECT_TRUE(IniWindow.Chart1Visible && IniWindow.DailyAnalysis1Visible);
             EXPECT_TRUE(IniCfg.System.NewUI);
             EXPECT_EQ(IniCfg.System.NewUIImageIdx, 3);
             // The file says 1, but the networked edition does not go by the file for this switch,
             // and nothing here supplies a table value.
             EXPECT_FALSE(SecondCardOn) << "taken from the settings table";
             EXPECT_FALSE(HolidaySetOn) << "taken from the settings table";
             // The count hook answers 3, so there are rules and the option stands; the row after
             // this one answers 0 and loses it.
             EXPECT_TRUE(IniCfg.Options.CondIOEnabled);
             EXPECT_FALSE(IniCfg.Options.ZWTMS);
             // The key is in seconds and the timer in milliseconds: 5 * 1000 = 5000.
             EXPECT_EQ(IniWindow.SQLCardTimerInterval, 5000);
             // The text begins with a space, followed by the same wording as the port panel.
             EXPECT_TRUE(IniWindow.ServerComm_EditText.startsWith(" COM1   2400"));
         }},
        {"conditions need rules", Edition::Single, "S", "[Options]\r\nCondIOEnabled=1\r\n", 0,
         [](const IniSettingsTest &) { EXPECT_FALSE(IniCfg.Options.CondIOEnabled); }},
        {"one attendance link", Edition::Single, "S",
         "[Options]\r\nDebug=21\r\nVandrel_Link=1\r\nSulcrin_Link=1\r\nZarvTime_Link=1\r\n", 0,
         [](const IniSettingsTest &t) {
             // Three links are requested and one survives. Sulcrin goes before Vandrel and
             // ZarvTime, and the link that lost leaves no trace in the log.
             EXPECT_TRUE(IniCfg.Options.Sulcrin_Link);
             EXPECT_FALSE(IniCfg.Options.Vandrel_Link || IniCfg.Options.ZarvTime_Link);
             EXPECT_TRUE(t.logged("Sulcrin Link"));
             EXPECT_FALSE(t.logged("Vandrel Link"));
         }},
        {"dates, names, daylight saving", Edition::Single, "S",
         "[Options]\r\nAltDateFormat=yyyymmdd\r\nFirstLastName=1\r\nLanguageFile=" + QByteArray(60, 'f') +
             "\r\nInternational=1\r\nLanguageID=4\r\nPrevLID=1\r\nSendNForget=1\r\n[Access Report]\r\nTransSelect=" +
             QByteArray(55, '0') + "\r\nDirectPrinterName=" + QByteArray(70, 'p') + "\r\n",
         0,
         [](const IniSettingsTest &t) {
             EXPECT_TRUE(YmdDates);
             EXPECT_TRUE(t.logged("Date format: yyyy/mm/dd"));
             EXPECT_TRUE(FirstLastNames);
             // No daylight saving key is in the file, so the 16 zeros are the default.
             EXPECT_EQ(IniCfg.Options.DaylightSaving, QString(16, '0'));
             // Long texts are cut, not refused: 60 characters become 50 here, 55 become 50 for
             // TransSelect and 70 become 60 for the printer name.
             EXPECT_EQ(IniCfg.Options.LanguageFile, QString(50, 'f'));
             EXPECT_TRUE(IntlMode);
             EXPECT_EQ(LangIDs.LanguageID, 4);
             EXPECT_EQ(LangIDs.PrevLID, 1);
             // The key behind this switch is named SendNForget in the file.
             EXPECT_TRUE(CmdQueueMode);
             EXPECT_EQ(IniCfg.AccessReport.TransSelect, QString(50, '0'));
             EXPECT_EQ(IniCfg.AccessReport.DirectPrinterName, QString(60, 'p'));
         }},
        {"lists, masters and folders", Edition::Single, "S",
         "[Options]\r\nDebug=1\r\n[Cards]\r\nRejectExitCtrl=A,,B\r\nGridBackColor=RED\r\nGridFontColor=nonsense\r\n"
         "[ZKFP]\r\nUSBScanner=1\r\nMasterF8=M1\r\n[Interface]\r\nCode=ab1\r\nInFolder=/in\r\nOutFolder=/out/\r\n"
         "[Folders]\r\nWEB=/web\r\n[Comm Ports]\r\nCOM3=/dev/pts/7\r\n[Notifications]\r\nEnable=1\r\n"
         "[Map Setting]\r\nShowDeviceTag=1\r\n[Options]\r\nPollDelaySec=7\r\n",
         0,
         [](const IniSettingsTest &t) {
             // The empty item between the commas is kept, so B remains the third entry and is
             // logged under number 3.
             EXPECT_EQ(RejectExitList, QStringList({"A", "", "B"}));
             EXPECT_TRUE(t.logged("RejectExit 3 : B"));
             // RED gives 0x0000FF, so red is the lowest byte of these colour values, not the
             // highest as in web notation.
             EXPECT_EQ(IniCfg.Cards.GridBackColorValue, 0x0000FFu);
             // An unknown colour name does not fail; it falls back to a default.
             EXPECT_EQ(IniCfg.Cards.GridFontColorValue, 0x00FF00u);
             // The file names M1, but the USB scanner setting empties it and logs the reason.
             EXPECT_EQ(IniCfg.ZKFP.MasterF8, "");
             EXPECT_TRUE(t.logged("Disable F8.Master - due to USBScanner=1"));
             EXPECT_EQ(IniCfg.Interface.Code, "AB1");
             // A final slash is added where it is missing and not doubled where it is present, as
             // OutFolder shows.
             EXPECT_EQ(IniCfg.Interface.InFolder, "/in/");
             EXPECT_EQ(IniCfg.Interface.OutFolder, "/out/");
             // An unset folder must stay empty: adding a slash to it would turn it into the root
             // folder.
             EXPECT_EQ(IniCfg.Interface.StoreFolder, "");
             EXPECT_EQ(IniCfg.Folders.WEB, "/web/");
             // The [Comm Ports] entry replaces the device of COM3, while COM4 keeps the usual one,
             // whose number is one lower: ttyS3.
             EXPECT_EQ(ComPortPath(3), "/dev/pts/7");
             EXPECT_EQ(ComPortPath(4), "/dev/ttyS3");
             EXPECT_TRUE(IniWindow.Notifications1Visible);
             EXPECT_TRUE(IniWindow.ShowDeviceTag1Checked);
             // The text has two [Options] blocks, and this key is in the second, so the reader
             // must not stop at the first.
             EXPECT_EQ(IniCfg.Options.PollDelaySec, 7);
             // The countdown starts at the full delay read from the file.
             EXPECT_EQ(PollDelayCountdown, 7);
         }},
        {"raw export format", Edition::Single, "S",
         "[Raw Format]\r\nEnable=1\r\nFolder=/exp\r\nFilename=t,yymmdd,dat\r\nFields=STF,COD,DAT\r\n"
         "Formats=,[IN][OUT],ddmm\r\n",
         0,
         [](const IniSettingsTest &) {
             EXPECT_EQ(Rawtype.Folder, "/exp/");
             // Filename has three parts split at the commas: prefix t, date format yymmdd and
             // extension dat.
             EXPECT_EQ(Rawtype.FilePrefix, "t");
             EXPECT_EQ(Rawtype.FileDateFormat, "yymmdd");
             EXPECT_EQ(Rawtype.FileExt, "dat");
             EXPECT_EQ(Rawtype.FieldNames, QStringList({"STF", "COD", "DAT"}));
             // Formats pair with the fields by position, so the empty first one must be kept or
             // COD and DAT would take the wrong format.
             EXPECT_EQ(Rawtype.FieldFormats, QStringList({"", "[IN][OUT]", "ddmm"}));
             // The two bracketed parts of the COD format are taken out as the entry and exit
             // texts.
             EXPECT_EQ(Rawtype.EntryText, "IN");
             EXPECT_EQ(Rawtype.ExitText, "OUT");
         }},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Must be cleared before run, or the checks of prepared would also count earlier rows.
        prepared = 0;
        run(c);
        // Each case starts from a fresh log.
        QFile::remove(folder.file(LogFileName));
    }
}

// Moves through the choices in order of growing priority: the edition's file, then a launch name
// given with a token.
TEST_F(IniSettingsTest, ChoiceOfFile)
{
    EXPECT_EQ(ZWIniFileName(), ExeDir + "Zarvwin.ini");
    // The default name differs from this file in letter case alone, and the path returned must be
    // the one on disk.
    folder.write("ZARVWIN.INI", "[Comm Setting]\r\nCommPort=7\r\n");
    EXPECT_EQ(ZWIniFileName(), ExeDir + "ZARVWIN.INI") << "an existing file in another letter case is used";
    // With both edition flags off, the plain edition's name is expected.
    StdEdition = false;
    EXPECT_EQ(ZWIniFileName(), ExeDir + "Kamuwin.ini");
    NetEdition = true;
    EXPECT_EQ(ZWIniFileName(), ExeDir + "ZarvPro.ini");
    TokenLaunch = true;
    EXPECT_EQ(ZWIniFileName(), ExeDir + "ZarvPro.ini") << "a token without a name keeps the edition's file";
    LaunchIniName = "SiteB";
    // The extension is added to the launch name, which goes before the networked edition's own
    // file.
    EXPECT_EQ(ZWIniFileName(), ExeDir + "SiteB.ini");
}

TEST_F(IniSettingsTest, CommPortOpening)
{
    int opened = 0;
    int configured = 0;
    TIniHooks hooks;
    hooks.configureDriver = [&](const TCommDriverSettings &) { ++configured; };
    // The hook returns the error text. This one reports a failure each time, so any attempt to
    // open the port shows in CommFailed.
    hooks.openCommPort = [&] {
        ++opened;
        return QStringLiteral("Unable to open com port: COM1");
    };
    SetIniHooks(hooks);

    // A networked client never opens its serial port.
    resetSettings(Edition::Networked, "C");
    // Needed again because resetSettings has just cleared the hooks; without it both counters
    // would stay at 0.
    SetIniHooks(hooks);
    folder.write("ZarvPro.ini", "[Server]\r\nCSMode=C\r\n[Sulcrin]\r\nRefreshMenu=1\r\n");
    LoadIniInfo();
    // The driver still receives its settings on a client, although the port is left closed.
    EXPECT_EQ(configured, 1);
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(CommFailed);
    EXPECT_TRUE(IniWindow.RefreshSulcrin1Visible);

    // Any other station opens it; a failure is logged and marks the port failed.
    resetSettings(Edition::Single);
    SetIniHooks(hooks);
    LoadIniInfo();
    // Both loads share the counter, so 1 means the client load added nothing and this one opened
    // the port once.
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(CommFailed);
    EXPECT_TRUE(logged("<SaveIniInfo1>Unable to open com port: COM1"));
    EXPECT_FALSE(IniWindow.RefreshSulcrin1Visible);
}

TEST_F(IniSettingsTest, SettingsWrittenBySaveIniInfoReadBackTheSame)
{
    // The comment line and LanguageID are not written by the save; they show that the rest of the
    // file survives it.
    ini("; kept\r\n[Options]\r\nLanguageID=3\r\n");
    // Values unlike the load's defaults are used, such as port 5 for 1 and Query off for on, so a
    // key that was not written would show.
    CommPortNo = 5;
    CommBaudRate = 19200;
    CommInterfaceType = "OV62";
    ScanningOn = true;
    IniCfg.CommSetting.OnLinePrinting = true;
    IniCfg.CommSetting.BuzzerOnAlarm = false;
    IniCfg.MapSetting.MaxMapPause = 9;
    IniCfg.AccessReport.TransSelect = "101010";
    IniCfg.AccessReport.DorarazTrans = true;
    IniCfg.AccessReport.CommaDelimited = true;
    IniCfg.SystemStatus.Query = false;
    IniCfg.SystemStatus.DiskSpaceWarning = 35;
    // Copied now because the reset below wipes IniCfg.
    const TIniSettings saved = IniCfg;
    SaveIniInfo(false);

    // Clears the memory, so that what is checked next can only have come from the file.
    resetSettings();
    LoadIniInfo();
    EXPECT_EQ(CommPortNo, 5);
    EXPECT_EQ(CommBaudRate, 19200);
    EXPECT_EQ(CommInterfaceType, "OV62");
    // The load's default is off, so this proves that OnLine was written.
    EXPECT_TRUE(ScanningOn);
    EXPECT_EQ(IniCfg.CommSetting.OnLinePrinting, saved.CommSetting.OnLinePrinting);
    EXPECT_EQ(IniCfg.CommSetting.BuzzerOnAlarm, saved.CommSetting.BuzzerOnAlarm);
    EXPECT_EQ(IniCfg.MapSetting.MaxMapPause, 9);
    EXPECT_EQ(IniCfg.AccessReport.TransSelect, "101010");
    EXPECT_TRUE(IniCfg.AccessReport.DorarazTrans);
    EXPECT_TRUE(IniCfg.AccessReport.CommaDelimited);
    EXPECT_FALSE(IniCfg.SystemStatus.Query);
    EXPECT_EQ(IniCfg.SystemStatus.DiskSpaceWarning, 35);
    EXPECT_EQ(LangIDs.LanguageID, 3) << "keys the save does not write are kept";
    // The old content must remain byte for byte at the start, with the new sections after it.
    EXPECT_TRUE(folder.read("Zarvwin.ini").startsWith("; kept\r\n[Options]\r\nLanguageID=3\r\n"));
    EXPECT_TRUE(folder.read("Zarvwin.ini").contains("[Comm Setting]\r\nCommPort=5\r\nBaudRate=19200\r\n"));
}

TEST_F(IniSettingsTest, SaveIniInfoCorrectsBeforeWriting)
{
    // Three values that the load would refuse are set directly in the globals. The save must
    // correct the globals themselves as well as the text it writes.
    CommBaudRate = 115200;
    CommPortNo = 40;
    CommInterfaceType = "XX";
    SaveIniInfo(false);
    EXPECT_EQ(CommBaudRate, 2400);
    EXPECT_EQ(CommPortNo, 1);
    EXPECT_EQ(CommInterfaceType, "OV60");
    const IniFile file(ExeDir + "Zarvwin.ini");
    // The fallback of 0 is not a valid rate, so a key missing from the file fails here instead of
    // passing by default.
    EXPECT_EQ(file.ReadInteger("Comm Setting", "BaudRate", 0), 2400);
    EXPECT_EQ(file.ReadString("Comm Setting", "InterfaceType", ""), "OV60");
}

TEST_F(IniSettingsTest, SingleKeyReadsAndWrites)
{
    WritetoZWINIni('B', "Options", "X", "1");
    EXPECT_FALSE(QFile::exists(ExeDir + "Zarvwin.ini")) << "kind B writes nothing";
    WritetoZWINIni('I', "Options", "PollDelaySec", "abc");
    EXPECT_TRUE(logged("<WriteIni>'abc' is not a valid integer value"));
    EXPECT_FALSE(QFile::exists(ExeDir + "Zarvwin.ini"));
    // Hexadecimal is accepted but stored in decimal, so 0x10 appears as 16 in the file.
    WritetoZWINIni('I', "Options", "PollDelaySec", "0x10");
    WritetoZWINIni('S', "Options", "LanguageFile", "thai.txt");
    EXPECT_EQ(folder.read("Zarvwin.ini"), QByteArray("[Options]\r\nPollDelaySec=16\r\nLanguageFile=thai.txt\r\n"));

    // Section and key are found without regard to letter case.
    EXPECT_EQ(ReadFromZWINIni('I', "options", "polldelaysec", "0"), "16");
    EXPECT_EQ(ReadFromZWINIni('I', "Options", "Missing", "5"), "5");
    EXPECT_EQ(ReadFromZWINIni('S', "Options", "LanguageFile", ""), "thai.txt");
    QString result = "unchanged";
    // This form leaves the caller's text untouched when the kind is unknown, so the caller has to
    // give it a sensible value beforehand.
    ReadFromZWINIni('X', "Options", "LanguageFile", "", result);
    EXPECT_EQ(result, "unchanged");
    ReadFromZWINIni('I', "Options", "Missing", "five", result);
    EXPECT_EQ(result, "unchanged");
    EXPECT_TRUE(logged("<ReadIni>'five' is not a valid integer value"));
}

// A key read or written where it is used takes the type, default and file it is declared
// with; a setting the load fills is read or written alone by its variable, as the load reads
// it and the main window writes it back; a number key takes no text, and a variable no key
// fills is neither read nor written.
TEST_F(IniSettingsTest, KeysTakenAloneAreTheDeclaredOnes)
{
    // ScanRdr holds a letter to force its default, and DBType is in both files with different
    // values to show which file a key is read from.
    folder.write("Zarvwin.ini", "[Options]\r\nPollDelaySec=16\r\nLanguageFile=thai.txt\r\nUnknown=7\r\n[System]\r\nScanRdr=x\r\n"
                                "[Database]\r\nDBType=s\r\n");
    folder.write("ZarvPro.ini", "[Controllers]\r\nRemoval=CTRL007\r\n[Database]\r\nDBType=q\r\n");
    struct TReadCase {
        IniKey Key;
        const char *Value;
    } const reads[] = {
        {IniKey::DatabaseAlias, "ZarvPro"},         // a text not named: its default
        {IniKey::ScanReader, "0"},                  // a number that is no number: its default
        {IniKey::UnlockButtonX, "100"},             // a number not named: its default
        {IniKey::LocalDatabaseKind, "s"},           // the single station's own file
        {IniKey::VisitorRemovalReaders, "CTRL007"}, // the networked edition's own file
        {IniKey::PrinterName, ""},
    };
    // Both editions must give the same answers, because each of these keys goes by its declared
    // file and not by the edition running.
    for (const Edition edition : {Edition::Single, Edition::Networked}) {
        resetSettings(edition);
        for (const TReadCase &c : reads) EXPECT_EQ(IniKeyText(c.Key), QLatin1String(c.Value)) << int(c.Key);
    }
    // Returns to the single edition, so that the writes below go to Zarvwin.ini.
    resetSettings();

    // Settings the load fills, read alone into their variables.
    IniCfg.QJ804.Enable = true;
    // The variable was on and the file has no such key, so the default replaces the old value and
    // is also returned.
    EXPECT_FALSE(ReloadSetting(IniCfg.QJ804.Enable));
    EXPECT_FALSE(IniCfg.QJ804.Enable);
    EXPECT_EQ(ReloadSetting(IniCfg.Options.PollDelaySec), 16);
    EXPECT_EQ(ReloadSetting(IniCfg.Options.LanguageFile), "thai.txt");
    EXPECT_EQ(ReloadSetting(IniCfg.Server.MapPath), ExeDir + "Map/");
    // A local variable stands for one that no key fills: the read returns its own 5 and logs the
    // reason.
    int stray = 5;
    EXPECT_EQ(ReloadSetting(stray), 5);
    EXPECT_TRUE(logged("<ReadIni>no key of the settings file fills this setting"));

    // Kept for comparison, since the two refused writes below must not change a single byte.
    const QByteArray before = folder.read("Zarvwin.ini");
    QString why;
    EXPECT_FALSE(StoreSetting(stray, 8, &why));
    EXPECT_EQ(why, "no key of the settings file fills this setting");
    EXPECT_FALSE(SetIniKey(IniKey::ScanReader, "two", &why));
    EXPECT_EQ(why, "'two' is not a valid integer value");
    EXPECT_EQ(folder.read("Zarvwin.ini"), before);

    // Replaces the unreadable x in place, and the number is then read back as 2.
    ASSERT_TRUE(SetIniKey(IniKey::ScanReader, "2"));
    ASSERT_TRUE(SetIniKey(IniKey::PrinterName, "Front desk"));
    EXPECT_EQ(IniKeyNumber(IniKey::ScanReader), 2);
    EXPECT_EQ(IniKeyText(IniKey::PrinterName), "Front desk");
    // Switches, numbers and texts are written as the main window writes them back.
    IntlMode = true;
    // SaveSetting writes what the variable holds now, whereas StoreSetting below writes the value
    // passed to it.
    ASSERT_TRUE(SaveSetting(IntlMode));
    ASSERT_TRUE(StoreSetting(LangIDs.LanguageID, 3));
    EXPECT_EQ(LangIDs.LanguageID, 0) << "the variable keeps what it holds";
    ASSERT_TRUE(StoreSetting(IniCfg.Options.AltDateFormat, QStringLiteral("YYYYMMDD")));
    // Names its file outright, so CommPort lands in ZarvPro.ini although the single edition is in
    // force.
    ASSERT_TRUE(StoreSettingIn(folder.file("ZarvPro.ini"), CommPortNo, 7));
    // New keys go to the end of their own section, before the next heading. A new section goes to
    // the end of the file after a blank line, and Unknown=7 is left as it was.
    EXPECT_EQ(folder.read("Zarvwin.ini"), "[Options]\r\nPollDelaySec=16\r\nLanguageFile=thai.txt\r\nUnknown=7\r\nInternational=1\r\n"
                                          "LanguageID=3\r\nAltDateFormat=YYYYMMDD\r\n[System]\r\nScanRdr=2\r\n[Database]\r\nDBType=s\r\n\r\n"
                                          "[Printer]\r\nName=Front desk\r\n");
    EXPECT_EQ(folder.read("ZarvPro.ini"), "[Controllers]\r\nRemoval=CTRL007\r\n[Database]\r\nDBType=q\r\n\r\n[Comm Setting]\r\nCommPort=7\r\n");
}

// The role read alone, before the rest of the settings, is the one the whole load gives.
TEST_F(IniSettingsTest, TheRoleReadAloneIsTheRoleTheLoadGives)
{
    // Pairs a networked settings file with the role that both ways of reading must give.
    struct TRoleCase {
        const char *Name;
        QByteArray File;
        const char *Role;
    } const cases[] = {
        {"server", "[Server]\r\nCSMode=S\r\n", "S"},
        {"lower-case server", "[Server]\r\nCSMode=s\r\n", "S"},
        {"client", "[Server]\r\nCSMode=C\r\n", "C"},
        {"another letter", "[Server]\r\nCSMode=x\r\n", "C"},
        {"not named", "[Options]\r\nDebug=0\r\n", "C"},
    };
    for (const TRoleCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The question mark is no real role, so an S or C afterwards must have been set by
        // LoadStationRole.
        resetSettings(Edition::Networked, QStringLiteral("?"));
        folder.write("ZarvPro.ini", c.File);
        LoadStationRole();
        EXPECT_EQ(StationRole, QLatin1String(c.Role));
        // The whole load now starts with the role already set and must arrive at the same answer.
        LoadIniInfo();
        EXPECT_EQ(StationRole, QLatin1String(c.Role));
    }
}

TEST_F(IniSettingsTest, AttendanceProgramSettings)
{
    // The original platform's default folder is no folder here: nothing is written anywhere.
    const QString cwdFile = QDir::current().filePath("c:/peskar/Settings.ini");
    WritetoVandrelIni('S', "Language", "ID", "2");
    EXPECT_TRUE(logged("<WriteChrIni>attendance program folder \"c:\\peskar\\\" is not a folder of this computer"))
        << qPrintable(log());
    // Here c:/peskar would be a relative path, so a careless write would create it below the
    // working directory.
    EXPECT_FALSE(QFile::exists(cwdFile));

    ASSERT_TRUE(QDir().mkpath(folder.file("att")));
    // The folder is given without a final slash, and the file must still end up inside it.
    IniCfg.AccessReport.PeskarPath = folder.file("att");
    WritetoVandrelIni('I', "Language", "ID", "2");
    // Q is no known kind, so Other must not appear in the file next to ID.
    WritetoVandrelIni('Q', "Language", "Other", "2");
    EXPECT_EQ(folder.read("att/Settings.ini"), QByteArray("[Language]\r\nID=2\r\n"));
}

TEST_F(IniSettingsTest, ReadOnlyProgramFolderLogsAndKeepsTheFile)
{
    const QByteArray before = "[Comm Setting]\r\nCommPort=3\r\n";
    ini(before);
    // The log file stays writable; the folder and the settings file do not.
    folder.write(LogFileName, "");
    QFile::setPermissions(folder.file(LogFileName), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther |
                                                        QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup);
    // Others may read the file but not write it, which makes the writes below fail while the old
    // settings stay readable.
    QFile::setPermissions(folder.file("Zarvwin.ini"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    const QString dir = folder.path();
    // Taking away write permission on the folder also prevents a new file from being put in place
    // of the old one.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    OpenPathForOthers(dir);

    // Tries both ways of writing, a single key and the whole save. Each must log the failure under
    // its own tag.
    const int rc = RunUnprivileged([] {
        WritetoZWINIni('I', "Comm Setting", "CommPort", "7");
        // Differs from the 3 in the file, so a save that got through would change the bytes
        // compared below.
        CommPortNo = 9;
        SaveSettingsToIni();
        return 0;
    });
    // The owner needs write permission again, as files cannot be removed from a folder without it.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(folder.read("Zarvwin.ini"), before);
    EXPECT_TRUE(logged("<WriteIni>Unable to write to " + ExeDir + "Zarvwin.ini: the file is write-protected"))
        << qPrintable(log());
    EXPECT_TRUE(logged("<SaveSet>Unable to write to " + ExeDir + "Zarvwin.ini: the file is write-protected"));
}

} // namespace
