#include "core/IniSettings.h"

#include "core/EditionIni.h"

#include "core/LocalText.h"
#include "platform/CodePage.h"

#include "core/Conversions.h"
#include "core/Logger.h"
#include "core/RawFormat.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/GuardedPath.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SerialPortNames.h"

#include <QDir>
#include <algorithm>
#include <stdexcept>

namespace {

TIniHooks g_iniHooks;

std::runtime_error error(const QString &text) { return std::runtime_error(text.toStdString()); }

// err_log itself throws when the log cannot be written; a settings routine must not end

QString iniPath(const QString &name) { return FindFileNoCase(ExeDir + name); }

// Drive letter of a path written for the original platform ("D:\..."), else a null char.
QChar driveLetter(const QString &path)
{
    return path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter() ? path[0].toUpper() : QChar();
}

bool isOneOf(int v, std::initializer_list<int> set)
{
    for (int s : set)
        if (s == v) return true;
    return false;
}

// The digits of a settings list; anything that is no number ends the list's use.
int listNumber(const QString &list, qsizetype index, qsizetype count)
{
    const QString part = Copy(list, index, count);
    bool digits = part.size() == count;
    for (QChar c : part) digits = digits && c.isDigit() && c.unicode() < 128;
    if (!digits) throw error(QStringLiteral("'") + part + QStringLiteral("' is not a valid integer value"));
    return part.toInt();
}

// [Comm Setting] CommPortList and BaudRateList into BusPortTable. Throws at the first bus
// the lists cannot describe; the buses before it keep what they got.
void parseBusLists(const QString &ports, const QString &bauds)
{
    BusPortTable = {};
    const int buses = ports.size() > 8 ? 8 : 4;
    for (int bus = 1; bus <= buses; ++bus) {
        BusPortTable[bus].Port = ports.size() < 5 ? listNumber(ports, bus, 1) : listNumber(ports, 2 * bus - 1, 2);
    }
    for (int bus = 1; bus <= 8; ++bus) BusPortTable[bus].Baud = bauds.isEmpty() ? 0 : listNumber(bauds, 4 * bus - 3, 4);
}

void writeKind(const QString &path, QChar kind, const QString &section, const QString &key, const QString &value)
{
    if (kind == QLatin1Char('I')) {
        int n = 0;
        if (!TryStrToInt(value, n)) throw error(QStringLiteral("'") + value + QStringLiteral("' is not a valid integer value"));
        IniFile ini(path);
        if (!ini.WriteInteger(section, key, n)) throw error(ini.ErrorString());
    } else if (kind == QLatin1Char('S')) {
        IniFile ini(path);
        if (!ini.WriteString(section, key, value)) throw error(ini.ErrorString());
    }
}

// Reads of one section with the catalogue's defaults.
struct Reader {
    const IniFile &ini;
    QString section;
    QString s(const char *key, const QString &def) const { return ini.ReadString(section, QLatin1String(key), def); }
    int i(const char *key, int def) const { return ini.ReadInteger(section, QLatin1String(key), def); }
    bool b(const char *key, bool def) const { return ini.ReadBool(section, QLatin1String(key), def); }
};

int countRows(const QString &sql) { return g_iniHooks.countRows ? g_iniHooks.countRows(sql) : -1; }

// The attendance program's drive follows the station's when the station is installed on
// another drive than C. Paths of this platform carry no drive letter, so this only acts
// on settings still written in the original platform's form.
void relocateAttendancePaths()
{
    const QChar drive = driveLetter(ExeDir);
    if (drive.isNull() || drive == QLatin1Char('C')) return;
    auto moved = [drive](QString p) {
        if (!driveLetter(p).isNull()) p[0] = drive;
        return p;
    };
    IniCfg.AccessReport.PeskarPath = moved(IniCfg.AccessReport.PeskarPath);
    IniCfg.Options.ZWTMSDBPath = moved(IniCfg.Options.ZWTMSDBPath);
    IniFile local(iniPath(QStringLiteral("Peskarp.ini")));
    const QString path = moved(local.ReadString(QStringLiteral("Server"), QStringLiteral("Path"), QStringLiteral(" ")));
    if (!local.WriteString(QStringLiteral("Server"), QStringLiteral("Path"), path)) throw error(local.ErrorString());
    const QString folder = AddBackSlash(path);
    IniFile there(folder + QStringLiteral("Peskarp.ini"));
    if (!there.WriteString(QStringLiteral("Server"), QStringLiteral("Path"), path)) throw error(there.ErrorString());
    IniFile tms(folder + QStringLiteral("ZW2Tms.ini"));
    if (!tms.WriteString(QStringLiteral("ZarvWIN Path"), QStringLiteral("Path"), ExeDir) ||
        !tms.WriteString(QStringLiteral("ZWTMS Path"), QStringLiteral("Path"), path))
        throw error(tms.ErrorString());
}

void loadSettings(const IniFile &ini)
{
    TIniSettings &c = IniCfg;
    const TIniSettings d;

    // 1.
    IniWindow.CommTimerInterval = 50;

    {
        const Reader r{ini, QStringLiteral("Comm Setting")};
        auto &x = c.CommSetting;
        const auto &dx = d.CommSetting;
        CommPortNo = r.i("CommPort", 1);
        CommBaudRate = r.i("BaudRate", 2400);
        CommInterfaceType = ShortString(r.s("InterfaceType", QStringLiteral("OV60")), 6);
        ScanningOn = r.b("OnLine", false);
        x.OnLinePrinting = r.b("OnLinePrinting", dx.OnLinePrinting);
        x.BuzzerOnAlarm = r.b("BuzzerOnAlarm", dx.BuzzerOnAlarm);
        UseThisCommOnly = r.b("UseThisCommOnly", false);
        x.CommTimeOut10ms = r.i("CommTimeOut10ms", dx.CommTimeOut10ms);
        LanPort = r.i("IPPort", 4001);
        x.EnforceIPReconnect = r.b("EnforceIPReconnect", dx.EnforceIPReconnect);
        x.CommSwitchDelayMSec = r.i("CommSwitchDelayMSec", dx.CommSwitchDelayMSec);
        LanLoginMode = r.i("LANMode", 0);
        x.LANCommand = r.b("LANCommand", dx.LANCommand);
        IndiCommOn = r.b("IndiComm", false);
        x.OnErrorCloseComm = r.b("OnErrorCloseComm", dx.OnErrorCloseComm);
        x.AutoDetectCtrl = r.b("AutoDetectCtrl", dx.AutoDetectCtrl);
        SpeedTransOn = r.b("SpeedTrans", false);
        x.IPTimeOut50ms = r.i("IPTimeOut50ms", dx.IPTimeOut50ms);
        x.ScanResumeSec = r.i("ScanResumeSec", dx.ScanResumeSec);
        x.ProxyIP = r.s("ProxyIP", dx.ProxyIP);
        x.ProxyPort = r.i("ProxyPort", dx.ProxyPort);
        x.WarnNetworkDown = r.b("WarnNetworkDown", dx.WarnNetworkDown);
        CommMaxRetry = r.i("MaxRetry", 1);
        x.DeviceDownCount = r.i("DeviceDownCount", dx.DeviceDownCount);
        MultiCommOn = r.b("MultiCommSupport", false);
        x.CommPortList = r.s("CommPortList", dx.CommPortList);
        x.BaudRateList = r.s("BaudRateList", dx.BaudRateList);
    }
    {
        const Reader r{ini, QStringLiteral("Map Setting")};
        auto &x = c.MapSetting;
        const auto &dx = d.MapSetting;
        x.MaxMapPause = r.i("MaxMapPause", dx.MaxMapPause);
        x.ShowDeviceTag = r.b("ShowDeviceTag", dx.ShowDeviceTag);
        x.OpaqueDeviceTag = r.b("OpaqueDeviceTag", dx.OpaqueDeviceTag);
        x.IconNoModelCode = r.b("IconNoModelCode", dx.IconNoModelCode);
        x.MapFromDB = r.b("MapFromDB", dx.MapFromDB);
    }
    {
        const Reader r{ini, QStringLiteral("Access Report")};
        auto &x = c.AccessReport;
        const auto &dx = d.AccessReport;
        x.TransSelect = ShortString(r.s("TransSelect", dx.TransSelect), 50);
        x.DorarazTrans = r.b("DorarazTrans", dx.DorarazTrans);
        x.CommaDelimited = r.b("Comma Delimited", dx.CommaDelimited);
        x.TimeClock = r.b("TimeClock", dx.TimeClock);
        x.PeskarPath = r.s("PeskarPath", dx.PeskarPath);
        x.DirectPrint = r.b("DirectPrint", dx.DirectPrint);
        x.TemporaryCard = r.b("TemporaryCard", dx.TemporaryCard);
        x.DirectPrinterName = ShortString(r.s("DirectPrinterName", dx.DirectPrinterName), 60);
        x.ExportDateFormat = r.s("ExportDateFormat", dx.ExportDateFormat);
        x.ExtendedTRView = r.b("ExtendedTRView", dx.ExtendedTRView);
        x.KamuLan3Format = r.b("KamuLan3Format", dx.KamuLan3Format);
        x.TrafficCount = r.b("TrafficCount", dx.TrafficCount);
        x.AccessLevelField = r.b("AccessLevelField", dx.AccessLevelField);
        x.ASCDateFormat = r.s("ASCDateFormat", dx.ASCDateFormat);
        x.ASCTimeFormat = r.s("ASCTimeFormat", dx.ASCTimeFormat);
        x.ASCNameSize = r.i("ASCNameSize", dx.ASCNameSize);
        x.TranExportXQ = r.s("TranExportXQ", dx.TranExportXQ);
        x.TranExportXDate = r.s("TranExportXDate", dx.TranExportXDate);
    }
    {
        const Reader r{ini, QStringLiteral("System Status")};
        c.SystemStatus.Query = r.b("Query", d.SystemStatus.Query);
        c.SystemStatus.DiskSpaceWarning = r.i("DiskSpaceWarning", d.SystemStatus.DiskSpaceWarning);
        c.SystemStatus.OV4500QA = r.b("OV4500QA", d.SystemStatus.OV4500QA);
    }
    {
        const Reader r{ini, QStringLiteral("Options")};
        auto &x = c.Options;
        const auto &dx = d.Options;
        DebugOn = r.b("Debug", false);
        DebugLevel = r.i("Debug", 0);
        x.HolidayIgnoreYear = r.b("HolidayIgnoreYear", dx.HolidayIgnoreYear);
        x.LogCommIn = r.b("LogCommIn", dx.LogCommIn);
        x.LogGoOut = r.b("LogGoOut", dx.LogGoOut);
        x.StartExpiryEnforce = r.b("StartExpiryEnforce", dx.StartExpiryEnforce);
        x.PZPPZMFormat = r.b("PZPPZMFormat", dx.PZPPZMFormat);
        x.DirectPZPTMCLK = r.b("DirectPZPTMCLK", dx.DirectPZPTMCLK);
        IntlMode = r.b("International", false);
        x.LanguageFile = ShortString(r.s("LanguageFile", dx.LanguageFile), 50);
        // Older settings and texts that are not UTF-8 are in the language's code page.
        SetLegacyCodePage(LanguageCodePage(x.LanguageFile));
        LangIDs.LanguageID = r.i("LanguageID", 0);
        LangIDs.PrevLID = r.i("PrevLID", 0);
        x.MsgScrollTimes = r.i("MsgScrollTimes", dx.MsgScrollTimes);
        x.AlarmZone = r.b("AlarmZone", dx.AlarmZone);
        x.AutoCorrect = r.b("AutoCorrect", dx.AutoCorrect);
        x.No3K3Resistor = r.b("No3K3Resistor", dx.No3K3Resistor);
        x.TriggerCode = r.s("TriggerCode", dx.TriggerCode);
        x.NewInterface = r.b("NewInterface", dx.NewInterface);
        x.DOAlarmDelaySec = r.i("DOAlarmDelaySec", dx.DOAlarmDelaySec);
        x.OV4x00CardDelayMsec = r.i("OV4x00CardDelayMsec", dx.OV4x00CardDelayMsec);
        x.OV5500L7UploadRecSize = r.i("OV5500L7UploadRecSize", dx.OV5500L7UploadRecSize);
        x.ExportDATwithDoorNumber = r.b("ExportDATwithDoorNumber", dx.ExportDATwithDoorNumber);
        x.PollDelaySec = r.i("PollDelaySec", dx.PollDelaySec);
        PollDelayCountdown = x.PollDelaySec;
        x.PollDelayMiliSec = r.i("PollDelayMiliSec", dx.PollDelayMiliSec);
        x.VIPList = r.s("VIPList", dx.VIPList);
        x.OnlineCheck = r.i("OnlineCheck", dx.OnlineCheck);
        x.UseZwinDLL = r.b("UseZwinDLL", dx.UseZwinDLL);
        x.PZPCutOffTime = r.s("PZPCutOffTime", dx.PZPCutOffTime);
        x.NewOnlineGrid = r.b("NewOnlineGrid", dx.NewOnlineGrid);
        x.BackDropImageFile = r.s("BackDropImageFile", dx.BackDropImageFile);
        x.DailyUpdateControllerTime = r.b("DailyUpdateControllerTime", dx.DailyUpdateControllerTime);
        x.OnStartSendDTSec = r.i("OnStartSendDTSec", dx.OnStartSendDTSec);
        x.UseSkin = r.b("UseSkin", dx.UseSkin);
        x.SkinNo = r.i("SkinNo", dx.SkinNo);
        x.SkinFile = r.s("SkinFile", dx.SkinFile);
        IPByDomainName = r.b("UseDomainName", false);
        x.OV9000Support = r.b("OV9000Support", dx.OV9000Support);
        x.AutoPreindex = r.b("AutoPreindex", dx.AutoPreindex);
        x.ZWTMS = r.b("ZWTMS", dx.ZWTMS);
        x.Vandrel_Link = r.b("Vandrel_Link", dx.Vandrel_Link);
        x.ZarvTime_Link = r.b("ZarvTime_Link", dx.ZarvTime_Link);
        x.Sulcrin_Link = r.b("Sulcrin_Link", dx.Sulcrin_Link);
        x.IgnoreInOutCode = r.b("IgnoreInOutCode", dx.IgnoreInOutCode);
        x.CarParkCounters = r.s("CarParkCounters", dx.CarParkCounters);
        x.AutoInsDelImportedCards = r.b("AutoInsDelImportedCards", dx.AutoInsDelImportedCards);
        x.OnlineTransparency = r.i("OnlineTransparency", dx.OnlineTransparency);
        x.MainScreenMode = r.i("MainScreenMode", dx.MainScreenMode);
        x.FRLogin = r.b("FRLogin", dx.FRLogin);
        x.ZWTMSDBPath = r.s("ZWTMSDBPath", dx.ZWTMSDBPath);
        x.EnableAttendAgent = r.b("EnableAttendAgent", dx.EnableAttendAgent);
        x.TouchScreen = r.b("TouchScreen", dx.TouchScreen);
        x.TreeView = r.b("TreeView", dx.TreeView);
        x.UnlockAllButton = r.b("UnlockAllButton", dx.UnlockAllButton);
        x.IgnoredTRCodes = r.s("IgnoredTRCodes", dx.IgnoredTRCodes);
        x.TVPanelWidth = r.i("TVPanelWidth", dx.TVPanelWidth);
        x.ClientDelaySec = r.i("ClientDelaySec", dx.ClientDelaySec);
        // The networked edition takes holiday sets from its settings table.
        if (!NetEdition) HolidaySetOn = r.b("HolidaySet", false);
        x.ZWTMSAllInOut = r.b("ZWTMSAllInOut", dx.ZWTMSAllInOut);
        x.CondIOEnabled = r.b("CondIOEnabled", dx.CondIOEnabled);
        x.AreaLocationEnable = r.b("AreaLocationEnable", dx.AreaLocationEnable);
        x.LatestPhotoEnable = r.b("LatestPhotoEnable", dx.LatestPhotoEnable);
        FirstLastNames = r.b("FirstLastName", false);
        x.RetainOnlineScr = r.b("RetainOnlineScr", dx.RetainOnlineScr);
        x.PZPSQL_Link = r.b("PZPSQL_Link", dx.PZPSQL_Link);
        x.TMSControllers = r.s("TMSControllers", dx.TMSControllers);
        x.KeylockRetry = r.b("KeylockRetry", dx.KeylockRetry);
        x.PinOnly20 = r.b("20PinOnly", dx.PinOnly20);
        x.ExtendedAreaTrace = r.b("ExtendedAreaTrace", dx.ExtendedAreaTrace);
        x.ForceLangConvert = r.b("ForceLangConvert", dx.ForceLangConvert);
        x.AutoFILO = r.b("AutoFILO", dx.AutoFILO);
        x.AutoFILOPath = r.s("AutoFILOPath", dx.AutoFILOPath);
        x.ZoomLatestPhoto = r.i("ZoomLatestPhoto", dx.ZoomLatestPhoto);
        x.ZoomFrame = r.i("ZoomFrame", dx.ZoomFrame);
        x.Interfacer = r.b("Interfacer", dx.Interfacer);
        x.CondEmail = r.b("CondEmail", dx.CondEmail);
        x.CondSMS = r.b("CondSMS", dx.CondSMS);
        x.Zolun_Link = r.b("Zolun_Link", dx.Zolun_Link);
        x.TMSTrans = r.s("TMSTrans", dx.TMSTrans);
        x.Android = r.b("Android", dx.Android);
        x.RedirectServer = r.s("RedirectServer", dx.RedirectServer);
        x.ExtendedIO = r.b("ExtendedIO", dx.ExtendedIO);
        x.ExpSkipCardBef = r.s("ExpSkipCardBef", dx.ExpSkipCardBef);
        x.ExpSkipDelCardBef = r.s("ExpSkipDelCardBef", dx.ExpSkipDelCardBef);
        x.CondCards = r.b("CondCards", dx.CondCards);
        CmdQueueMode = r.b("SendNForget", false);
        x.DailyUpdateCtrlHHMM = r.s("DailyUpdateCtrlHHMM", dx.DailyUpdateCtrlHHMM);
        x.SkipAlarmACK = r.b("SkipAlarmACK", dx.SkipAlarmACK);
        x.DelObsoleteAcc = r.b("DelObsoleteAcc", dx.DelObsoleteAcc);
        x.AltDateFormat = r.s("AltDateFormat", dx.AltDateFormat);
        x.DaylightSaving = r.s("DaylightSaving", dx.DaylightSaving);
    }
    {
        const Reader r{ini, QStringLiteral("Call Up")};
        c.CallUp.Duration = r.i("Duration", d.CallUp.Duration);
        c.CallUp.CommPort = r.i("CommPort", d.CallUp.CommPort);
    }
    {
        const Reader r{ini, QStringLiteral("Web Server")};
        auto &x = c.WebServer;
        const auto &dx = d.WebServer;
        x.WebExpiredSec = r.i("WebExpiredSec", dx.WebExpiredSec);
        x.WebEnabled = r.b("WebEnabled", dx.WebEnabled);
        x.CameraOn = r.b("CameraOn", dx.CameraOn);
        x.MotionDetect = r.b("MotionDetect", dx.MotionDetect);
        x.SnapShotTrans = r.s("SnapShotTrans", dx.SnapShotTrans);
        x.WebControl = r.b("WebControl", dx.WebControl);
        x.NoTMS = r.b("NoTMS", dx.NoTMS);
        x.IPPort = r.i("IPPort", dx.IPPort);
        x.OnlineTranNeverExpired = r.b("OnlineTranNeverExpired", dx.OnlineTranNeverExpired);
        x.MaxConnections = r.i("MaxConnections", dx.MaxConnections);
        x.MaxConnectionsPerAddress = r.i("MaxConnectionsPerAddress", dx.MaxConnectionsPerAddress);
    }
    c.Imaging.SkinThreshold = Reader{ini, QStringLiteral("Imaging")}.i("SkinThreshold", d.Imaging.SkinThreshold);
    c.Imaging.FaceLibrary = Reader{ini, QStringLiteral("Imaging")}.s("FaceLibrary", d.Imaging.FaceLibrary);
    {
        const Reader r{ini, QStringLiteral("CamReader")};
        auto &x = c.CamReader;
        const auto &dx = d.CamReader;
        x.ShowThumbNail = r.b("ShowThumbNail", dx.ShowThumbNail);
        x.CCTVCam = r.b("CCTVCam", dx.CCTVCam);
        x.CCTVCtrl1 = r.s("CCTVCtrl1", dx.CCTVCtrl1);
        x.CCTVTrans = r.s("CCTVTrans", dx.CCTVTrans);
        x.CCTVFolder = r.s("CCTVFolder", dx.CCTVFolder);
        x.AutoLoadIntervalSec = r.i("AutoLoadIntervalSec", dx.AutoLoadIntervalSec);
    }
    {
        const Reader r{ini, QStringLiteral("Server")};
        auto &x = c.Server;
        const auto &dx = d.Server;
        StationRole = r.s("CSMode", QStringLiteral("C")).toUpper();
        PhotoDir = r.s("PhotoPath", QString());
        x.MapPath = r.s("MapPath", ExeDir + QStringLiteral("Map/"));
        x.VerifyALRTimer = r.b("VerifyALRTimer", dx.VerifyALRTimer);
        x.StartUpDelaySec = r.i("StartUpDelaySec", dx.StartUpDelaySec);
        x.StationID = r.s("StationID", dx.StationID);
        x.IsService = r.b("IsService", dx.IsService);
        x.CommStationClient = r.b("CommStationClient", dx.CommStationClient);
        x.CardDirect = r.b("CardDirect", dx.CardDirect);
        x.RemoveNoAcc = r.b("RemoveNoAcc", dx.RemoveNoAcc);
        x.ServerThruDNS = r.s("ServerThruDNS", dx.ServerThruDNS);
        x.ServerPort = r.i("ServerPort", dx.ServerPort);
        x.NoPollIfQueryFail = r.b("NoPollIfQueryFail", dx.NoPollIfQueryFail);
        TokenLogin = r.b("UseToken", false);
        x.TokenMode = r.i("TokenMode", dx.TokenMode);
        x.ShowCardStatus = r.b("ShowCardStatus", dx.ShowCardStatus);
        x.AliveTimeOutSec = r.i("AliveTimeOutSec", dx.AliveTimeOutSec);
        x.ManageACK = r.b("ManageACK", dx.ManageACK);
        x.PollTillNoMore = r.b("PollTillNoMore", dx.PollTillNoMore);
        x.TestMode = r.b("TestMode", dx.TestMode);
        x.TM_IPList = r.s("TM_IPList", dx.TM_IPList);
        x.ListenAddress = r.s("ListenAddress", dx.ListenAddress);
        x.AllowedClients = r.s("AllowedClients", dx.AllowedClients);
        x.UpdateCtrlDTMin = r.i("UpdateCtrlDTMin", dx.UpdateCtrlDTMin);
    }
    {
        const Reader r{ini, QStringLiteral("Sulcrin")};
        c.Sulcrin.RefreshMenu = r.b("RefreshMenu", d.Sulcrin.RefreshMenu);
        c.Sulcrin.AllInOut = r.b("AllInOut", d.Sulcrin.AllInOut);
        c.Sulcrin.RemovePhantomCards = r.b("RemovePhantomCards", d.Sulcrin.RemovePhantomCards);
    }
    {
        const Reader r{ini, QStringLiteral("Cards")};
        auto &x = c.Cards;
        const auto &dx = d.Cards;
        x.NoSpaceForStaffNo = r.b("NoSpaceForStaffNo", dx.NoSpaceForStaffNo);
        x.GridBackColor = r.s("GridBackColor", dx.GridBackColor);
        x.GridFontColor = r.s("GridFontColor", dx.GridFontColor);
        x.GridNoAccColor = r.s("GridNoAccColor", dx.GridNoAccColor);
        x.UX787Reader = r.b("UX787Reader", dx.UX787Reader);
        x.UX787CommPort = r.i("UX787CommPort", dx.UX787CommPort);
        x.UX787Baud = r.i("UX787Baud", dx.UX787Baud);
        x.RectifyButton = r.b("RectifyButton", dx.RectifyButton);
        x.InstallAllMode = r.i("InstallAllMode", dx.InstallAllMode);
        x.MIFAREDupCardDB = r.b("MIFAREDupCardDB", dx.MIFAREDupCardDB);
        x.AltCardScreen = r.b("AltCardScreen", dx.AltCardScreen);
        TenDigitCard = r.b("10Digits", false);
        x.AutoSQLCardImportInterval = r.i("AutoSQLCardImportInterval", dx.AutoSQLCardImportInterval);
        x.Excel = r.b("Excel", dx.Excel);
        x.NewInstallAllCards = r.b("NewInstallAllCards", dx.NewInstallAllCards);
        x.FieldSizeChanged = r.b("FieldSizeChanged", dx.FieldSizeChanged);
        x.ImpInsCardOnly = r.b("ImpInsCardOnly", dx.ImpInsCardOnly);
        x.ExpressInstall = r.b("ExpressInstall", dx.ExpressInstall);
        x.RepStretchName = r.i("RepStretchName", dx.RepStretchName);
        x.RepStretchDept = r.i("RepStretchDept", dx.RepStretchDept);
        x.CardBasedBits = r.b("CardBasedBits", dx.CardBasedBits);
        x.AntiPB = r.b("AntiPB", dx.AntiPB);
        x.AccLvlUpdateCard = r.b("AccLvlUpdateCard", dx.AccLvlUpdateCard);
        x.SendRelatedCtrl = r.b("SendRelatedCtrl", dx.SendRelatedCtrl);
        x.OptInstallAll = r.i("OptInstallAll", dx.OptInstallAll);
        x.RejectExitCtrl = r.s("RejectExitCtrl", dx.RejectExitCtrl);
        // The networked edition takes the second card from its settings table.
        if (!NetEdition) SecondCardOn = r.b("SecondCard", false);
        CardInactiveDays = r.i("InactiveDays", 0);
    }
    {
        const Reader r{ini, QStringLiteral("Controllers")};
        c.Controllers.DirectALRTimer = r.b("DirectALRTimer", d.Controllers.DirectALRTimer);
        c.Controllers.SelectionSort = r.i("SelectionSort", d.Controllers.SelectionSort);
    }
    {
        const Reader r{ini, QStringLiteral("ZKFP")};
        auto &x = c.ZKFP;
        const auto &dx = d.ZKFP;
        x.Recover = r.b("Recover", dx.Recover);
        x.EvenUnitAsExit = r.b("EvenUnitAsExit", dx.EvenUnitAsExit);
        x.MasterF8 = r.s("MasterF8", dx.MasterF8);
        x.RetryWaitSec = r.i("RetryWaitSec", dx.RetryWaitSec);
        x.Alg10 = r.b("Alg10", dx.Alg10);
        x.FingerORCard = r.b("FingerORCard", dx.FingerORCard);
        x.MasterDelete = r.b("MasterDelete", dx.MasterDelete);
        x.SingleInst = r.b("SingleInst", dx.SingleInst);
        x.BlockIfPoll = r.b("BlockIfPoll", dx.BlockIfPoll);
        x.MasterF8List = r.s("MasterF8List", dx.MasterF8List);
        x.F18Ext = r.b("F18Ext", dx.F18Ext);
        x.USBScanner = r.b("USBScanner", dx.USBScanner);
        x.Enable = r.b("Enable", dx.Enable);
    }
    {
        const Reader r{ini, QStringLiteral("Web Agent")};
        c.WebAgent.Enabled = r.b("Enabled", d.WebAgent.Enabled);
        c.WebAgent.AllTrans = r.b("AllTrans", d.WebAgent.AllTrans);
        c.WebAgent.HostLink = r.b("HostLink", d.WebAgent.HostLink);
    }
    {
        const Reader r{ini, QStringLiteral("Area Trace")};
        c.AreaTrace.Timer1 = r.s("Timer1", d.AreaTrace.Timer1);
        c.AreaTrace.Timer2 = r.s("Timer2", d.AreaTrace.Timer2);
        c.AreaTrace.MaxDuration = r.i("MaxDuration", d.AreaTrace.MaxDuration);
        c.AreaTrace.SnapToRange = r.b("SnapToRange", d.AreaTrace.SnapToRange);
    }
    {
        const Reader r{ini, QStringLiteral("JWFP")};
        c.JWFP.EvenUnitAsExit = r.b("EvenUnitAsExit", d.JWFP.EvenUnitAsExit);
        c.JWFP.MasterJW = r.s("MasterJW", d.JWFP.MasterJW);
        c.JWFP.Enable = r.b("Enable", d.JWFP.Enable);
        c.JWFP.LockBefGetTran = r.b("LockBefGetTran", d.JWFP.LockBefGetTran);
    }
    {
        const Reader r{ini, QStringLiteral("QJ804")};
        c.QJ804.Enable = r.b("Enable", d.QJ804.Enable);
        c.QJ804.BlockFPCodes = r.b("BlockFPCodes", d.QJ804.BlockFPCodes);
    }
    // 6. The driver's extra traces stay off whatever the file says.
    c.Options.LogCommIn = false;
    c.Options.LogGoOut = false;
    {
        // 7.
        const Reader r{ini, QStringLiteral("Raw Format")};
        c.RawFormat.Enable = r.b("Enable", false);
        if (c.RawFormat.Enable) {
            c.RawFormat.Controllers = r.s("Controllers", QString());
            c.RawFormat.Folder = AddBackSlash(r.s("Folder", ExeDir));
            Rawtype.Folder = c.RawFormat.Folder;
            c.RawFormat.Filename = r.s("Filename", QString());
            BreakIntoRawItems(QLatin1Char('N'), c.RawFormat.Filename);
            c.RawFormat.Fields = r.s("Fields", QString());
            BreakIntoRawItems(QLatin1Char('F'), c.RawFormat.Fields);
            c.RawFormat.Formats = r.s("Formats", QString());
            BreakIntoRawItems(QLatin1Char('L'), c.RawFormat.Formats);
            SetCode();
        }
    }
    {
        const Reader r{ini, QStringLiteral("Email")};
        auto &x = c.Email;
        const auto &dx = d.Email;
        x.FromAddr = r.s("FromAddr", dx.FromAddr);
        x.Host = r.s("Host", dx.Host);
        x.FromName = r.s("FromName", dx.FromName);
        x.UsePosko = r.b("UsePosko", dx.UsePosko);
        x.IMDelay = r.i("IMDelay", dx.IMDelay);
        x.ExpiredCardAlert = r.b("ExpiredCardAlert", dx.ExpiredCardAlert);
    }
    c.Chart.Enable = Reader{ini, QStringLiteral("Chart")}.b("Enable", d.Chart.Enable);
    {
        const Reader r{ini, QStringLiteral("System")};
        // 10. The new main screen belongs to the networked edition.
        c.System.NewUI = NetEdition && r.b("NewUI", d.System.NewUI);
        if (NetEdition) c.System.NewUIImageIdx = r.i("NewUIImageIdx", d.System.NewUIImageIdx);
        c.System.AutoUpdate = r.b("AutoUpdate", d.System.AutoUpdate);
        c.System.AutoUpdateURL = r.s("AutoUpdateURL", d.System.AutoUpdateURL);
        c.System.AlarmWavFile = r.s("AlarmWavFile", d.System.AlarmWavFile);
        c.System.CompanionGroup = r.s("CompanionGroup", d.System.CompanionGroup).trimmed();
    }
    {
        const Reader r{ini, QStringLiteral("Notifications")};
        c.Notifications.Enable = r.b("Enable", d.Notifications.Enable);
        c.Notifications.ExpiryDays = r.i("ExpiryDays", d.Notifications.ExpiryDays);
    }
    c.Plovex.UserIcons = Reader{ini, QStringLiteral("Plovex")}.b("UserIcons", d.Plovex.UserIcons);
    {
        const Reader r{ini, QStringLiteral("OV8KS")};
        auto &x = c.OV8KS;
        const auto &dx = d.OV8KS;
        x.Enable = r.b("Enable", dx.Enable);
        x.Master = r.s("Master", dx.Master);
        x.EvenUnitAsOutRdr = r.b("EvenUnitAsOutRdr", dx.EvenUnitAsOutRdr);
        x.UpdateMTZ = r.b("UpdateMTZ", dx.UpdateMTZ);
        x.Master8KSList = r.s("Master8KSList", dx.Master8KSList);
        x.QVCCardOnly = r.b("QVCCardOnly", dx.QVCCardOnly);
    }
    c.SMS.Proxy = Reader{ini, QStringLiteral("SMS")}.s("Proxy", d.SMS.Proxy);
    {
        const Reader r{ini, QStringLiteral("CCTV")};
        c.CCTV.CondRecordSec = r.i("CondRecordSec", d.CCTV.CondRecordSec);
        c.CCTV.DVR = r.s("DVR", d.CCTV.DVR);
        c.CCTV.TotalCamera = r.i("TotalCamera", d.CCTV.TotalCamera);
        c.CCTV.MDOffGrid = r.b("MDOffGrid", d.CCTV.MDOffGrid);
        c.CCTV.Enable = r.b("Enable", d.CCTV.Enable);
    }
    {
        const Reader r{ini, QStringLiteral("Interface")};
        c.Interface.Code = r.s("Code", QString()).toUpper();
        c.Interface.InFolder = AddBackSlash(r.s("InFolder", QString()));
        c.Interface.OutFolder = AddBackSlash(r.s("OutFolder", QString()));
        c.Interface.StoreFolder = AddBackSlash(r.s("StoreFolder", QString()));
        c.Interface.TranStfFmt = r.s("TranStfFmt", d.Interface.TranStfFmt);
    }
    c.MiniServer.TranPort = Reader{ini, QStringLiteral("MiniServer")}.i("TranPort", d.MiniServer.TranPort);
    c.Naro.Header = Reader{ini, QStringLiteral("Naro")}.b("Header", d.Naro.Header);
    {
        const Reader r{ini, QStringLiteral("Http")};
        c.Http.TOResolve = r.i("TOResolve", 0);
        c.Http.TOConnect = r.i("TOConnect", 0);
        c.Http.TOSend = r.i("TOSend", 0);
        c.Http.TOReceive = r.i("TOReceive", 0);
    }
    {
        const Reader r{ini, QStringLiteral("Folders")};
        c.Folders.RAW = AddBackSlash(r.s("RAW", QString()));
        RawDir = c.Folders.RAW;
        c.Folders.WEB = AddBackSlash(r.s("WEB", QString()));
    }
}

// The corrections and edition rules, in the order the station applies them.
void applyRules()
{
    TIniSettings &c = IniCfg;

    // 2.
    if (c.MapSetting.MaxMapPause < 1) c.MapSetting.MaxMapPause = 5;
    if (c.Options.MsgScrollTimes < 1 || c.Options.MsgScrollTimes > 50) c.Options.MsgScrollTimes = 1;
    if (c.Options.OnStartSendDTSec >= 1 && c.Options.OnStartSendDTSec <= 4) c.Options.OnStartSendDTSec = 5;
    if (c.WebServer.WebExpiredSec > 300) c.WebServer.WebExpiredSec = 300;
    c.WebServer.MaxConnections = std::clamp(c.WebServer.MaxConnections, 1, MaxWebConnections);
    c.WebServer.MaxConnectionsPerAddress = std::clamp(c.WebServer.MaxConnectionsPerAddress, 1, c.WebServer.MaxConnections);
    if (IPByDomainName) DText(999, QStringLiteral("Use Domain Name"));
    // 3.
    if (StationRole != QLatin1String("S")) StationRole = QStringLiteral("C");
    // 4.
    if (!c.Options.IgnoredTRCodes.isEmpty()) DText(999, QStringLiteral("IgnoredTRCodes=") + c.Options.IgnoredTRCodes);
    if (c.Options.ClientDelaySec < 1 || c.Options.ClientDelaySec > 300) c.Options.ClientDelaySec = 10;
    // 5.
    IniWindow.ShowDeviceTag1Checked = c.MapSetting.ShowDeviceTag;
    c.Cards.GridBackColorValue = ColorFromName(c.Cards.GridBackColor, 0x800000);
    c.Cards.GridFontColorValue = ColorFromName(c.Cards.GridFontColor, 0x00FF00);
    c.Cards.GridNoAccColorValue = ColorFromName(c.Cards.GridNoAccColor, 0x00FFFF);
    // 8.
    if (TenDigitCard) {
        if (NetEdition) {
            DText(0, QStringLiteral("10-digit-card."));
        } else {
            DText(999, QStringLiteral("10-digit-card is for QuiVas/Plovex only, disabled."));
            TenDigitCard = false;
        }
    }
    if (c.Options.CondSMS && !NetEdition) {
        c.Options.CondSMS = false;
        DText(999, QStringLiteral("Not QuiVas, SMS option disabled."));
    }
    // 9.
    if (c.Cards.AutoSQLCardImportInterval > 4) IniWindow.SQLCardTimerInterval = c.Cards.AutoSQLCardImportInterval * 1000;
    if ((c.Chart.Enable || c.Cards.Excel) && !NetEdition) {
        c.Chart.Enable = false;
        c.Cards.Excel = false;
        DText(999, QStringLiteral("Chart/Excel.Card is for QuiVas only."));
    }
    // 10. The main screen kind was fixed at start-up.
    c.Options.NewInterface = false;
    // 11.
    if (c.CommSetting.ScanResumeSec > 0) {
        if (c.CommSetting.ScanResumeSec < 60) c.CommSetting.ScanResumeSec = 60;
        ResumeCountdown = c.CommSetting.ScanResumeSec;
        DText(20, QStringLiteral("Scan.Resume=") + QString::number(c.CommSetting.ScanResumeSec));
    }
    if (c.Server.UpdateCtrlDTMin > 0) {
        UpdateCtrlDTStart = Now();
        if (c.Server.UpdateCtrlDTMin < 60) c.Server.UpdateCtrlDTMin = 60;
    }
    if (c.OV8KS.UpdateMTZ) DText(10, QStringLiteral("8KS: Update Time Zone for Master Unit."));
    if (c.ZKFP.BlockIfPoll) DText(999, QStringLiteral("F18.BlockIfPoll enabled."));
    if (!c.ZKFP.MasterF8List.isEmpty() && g_iniHooks.generateF8MList) g_iniHooks.generateF8MList(c.ZKFP.MasterF8List);
    if (!c.OV8KS.Master8KSList.isEmpty()) {
        if (g_iniHooks.generate8KSMList) g_iniHooks.generate8KSMList(c.OV8KS.Master8KSList);
        DText(10, QStringLiteral("Ini.8KSList = ") + c.OV8KS.Master8KSList);
    }
    if (c.ZKFP.USBScanner) {
        DText(999, QStringLiteral("Disable F8.Master - due to USBScanner=1"));
        c.ZKFP.MasterF8.clear();
    }
    // 12.
    RejectExitList.clear();
    if (!c.Cards.RejectExitCtrl.isEmpty()) {
        GTK(c.Cards.RejectExitCtrl, &RejectExitList, QLatin1Char(','));
        for (int i = 0; i < RejectExitList.size(); ++i)
            DText(0, QStringLiteral("RejectExit ") + QString::number(i + 1) + QStringLiteral(" : ") + RejectExitList[i]);
    }
    // 13.
    if (c.CCTV.TotalCamera < 1 || c.CCTV.TotalCamera > 16) c.CCTV.TotalCamera = 4;
    if (c.Email.UsePosko && g_iniHooks.readPoskoAccount) g_iniHooks.readPoskoAccount();
    IniWindow.Notifications1Visible = c.Notifications.Enable;
    // 14. One attendance link at most, by priority.
    struct Link {
        bool *on;
        const char *name;
    };
    const Link links[] = {{&c.Options.Zolun_Link, "Zolun Link"},
                          {&c.Options.Sulcrin_Link, "Sulcrin Link"},
                          {&c.Options.ZarvTime_Link, "Zarv.Time Link"},
                          {&c.Options.Vandrel_Link, "Vandrel Link"},
                          {&c.Options.PZPSQL_Link, "PZP Link"}};
    bool linked = false;
    for (const Link &l : links) {
        if (*l.on && !linked) {
            linked = true;
            DText(20, QLatin1String(l.name));
        } else {
            *l.on = false;
        }
    }
    // 15.
    YmdDates = c.Options.AltDateFormat.compare(QLatin1String("YYYYMMDD"), Qt::CaseInsensitive) == 0;
    if (YmdDates) DText(999, QStringLiteral("Date format: yyyy/mm/dd"));
    if (c.Options.DaylightSaving.isEmpty() && FirstLastNames) c.Options.DaylightSaving = QString(16, QLatin1Char('0'));
    if (CommMaxRetry < 1 || CommMaxRetry > 5) CommMaxRetry = 1;
    if (c.CommSetting.DeviceDownCount < 0 || c.CommSetting.DeviceDownCount > 10) c.CommSetting.DeviceDownCount = 1;
    if (c.Options.ZWTMSAllInOut) DText(20, QStringLiteral("ZWTMS - All In/Out ON"));
    // 16. The plain edition keeps the old features only.
    if (!StdEdition && !NetEdition) {
        DText(10, QStringLiteral("KamuWIN - OLD features only."));
        c.Options.CondEmail = false;
        c.QJ804.Enable = false;
        c.ZKFP.Enable = false;
        c.CamReader.CCTVCam = false;
        c.WebServer.WebEnabled = false;
        c.WebAgent.Enabled = false;
        c.Options.ExtendedAreaTrace = false;
        c.Cards.UX787Reader = false;
        c.Options.Vandrel_Link = false;
        c.Options.ZarvTime_Link = false;
        c.Options.Sulcrin_Link = false;
    }
    // 17.
    if (c.Options.Vandrel_Link) relocateAttendancePaths();
    // 18.
    if (c.CamReader.AutoLoadIntervalSec < 1 || c.CamReader.AutoLoadIntervalSec > 300) c.CamReader.AutoLoadIntervalSec = 1;
    // 19.
    CardInactiveOn = false;
    if (CardInactiveDays > 0) {
        CardInactiveOn = true;
        if (CardInactiveDays > 9) {
            DText(999, QStringLiteral("Inactive cards > ") + QString::number(CardInactiveDays) +
                           QStringLiteral(" days will be removed from controllers."));
        } else {
            CardInactiveDays = 10;
            DText(999, QStringLiteral("Inactive days: Minimum 10 days - reset to 10."));
        }
        if (countRows(QStringLiteral("select * from cdactive where status='E'")) < 2) {
            DText(999, QStringLiteral("Inactive: option turned off - at least 2 cards must be exempted."));
            CardInactiveOn = false;
        }
        if (g_iniHooks.prepareInactiveCards) g_iniHooks.prepareInactiveCards();
    }
    // 20.
    c.Options.OnlineTransparency = std::clamp(c.Options.OnlineTransparency, 50, 250);
    // 21.
    if (StdEdition) {
        DText(10, QStringLiteral("Carparkcounters=") + c.Options.CarParkCounters);
        IniWindow.CarParkCounters1Visible = !c.Options.CarParkCounters.isEmpty();
    } else {
        c.Options.ZWTMS = false;
    }
}

// 22. One COM port (and baud rate) per bus; a list that cannot describe its buses ends
// here and loading goes on.
void applyBusPorts()
{
    try {
        parseBusLists(IniCfg.CommSetting.CommPortList, IniCfg.CommSetting.BaudRateList);
        if (MultiCommOn) {
            UseThisCommOnly = true;
            auto busLine = [](int first) {
                QString line;
                for (int bus = first; bus < first + 4; ++bus) {
                    if (bus > first) line += QStringLiteral("  ");
                    line += QStringLiteral("Bus%1=COM%2").arg(bus).arg(BusPortTable[bus].Port);
                }
                return line;
            };
            const QString line = busLine(1);
            DText(999, QStringLiteral("MultiCommSupport=True, ") + line);
            if (IniCfg.CommSetting.CommPortList.size() > 8) DText(999, busLine(5));
            if (NetEdition && StationRole == QLatin1String("S") && g_iniHooks.serverMemoLine) g_iniHooks.serverMemoLine(line);
        }
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<LoadIniInfo1>") + ExceptionText(e));
    }
}

} // namespace

void SetIniHooks(TIniHooks hooks) { g_iniHooks = std::move(hooks); }
TIniHooks &IniHooks() { return g_iniHooks; }

QString ZWIniFileName()
{
    // A launch token without a name falls back to the edition's file rather than ".ini".
    if (TokenLaunch && !LaunchIniName.isEmpty()) return iniPath(LaunchIniName + QStringLiteral(".ini"));
    if (NetEdition) return iniPath(NetEditionIniName());
    if (StdEdition) return iniPath(StdEditionIniName());
    return iniPath(QStringLiteral("Kamuwin.ini"));
}

QString NetEditionIniName() { return QStringLiteral("ZarvPro.ini"); }
QString StdEditionIniName() { return QStringLiteral("Zarvwin.ini"); }

void LoadComPortPaths()
{
    const IniFile ini(ZWIniFileName());
    for (int n = 1; n <= MaxComPortNo; ++n)
        SetComPortPath(n, ini.ReadString(QStringLiteral("Comm Ports"), QStringLiteral("COM%1").arg(n), QString()));
}

void LoadIniInfo()
{
    try {
        const IniFile ini(ZWIniFileName());
        loadSettings(ini);
        LoadComPortPaths();
        applyRules();
        applyBusPorts();
        // 23.
        if (UseThisCommOnly) TryErrLog(QStringLiteral("UseThisCommOnly set to true : COM") + QString::number(CommPortNo));
        // 24.
        if (IniCfg.AccessReport.TransSelect.isEmpty()) IniCfg.AccessReport.TransSelect = QString(30, QLatin1Char('1'));
        // 25. A networked client leaves the controllers to the server and never opens the port.
        if (NetEdition && StationRole == QLatin1String("C")) {
            IniWindow.RefreshSulcrin1Visible = IniCfg.Sulcrin.RefreshMenu;
            SaveIniInfo(false);
        } else {
            SaveIniInfo(true);
        }
        // 26.
        if (IniCfg.Options.CondIOEnabled && countRows(QStringLiteral("select * from cond_pck")) < 1)
            IniCfg.Options.CondIOEnabled = false;
        IniWindow.Chart1Visible = IniCfg.Chart.Enable;
        IniWindow.DailyAnalysis1Visible = IniCfg.Chart.Enable;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<LoadIniInfo2>") + ExceptionText(e));
    }
    if (g_iniHooks.windowStateChanged) g_iniHooks.windowStateChanged();
}

bool SaveSettingsToIni(QString *error)
{
    try {
        IniFile ini(ZWIniFileName());
        const QString cs = QStringLiteral("Comm Setting");
        const QString ar = QStringLiteral("Access Report");
        const QString ss = QStringLiteral("System Status");
        const auto &c = IniCfg;
        const bool ok = ini.WriteInteger(cs, QStringLiteral("CommPort"), CommPortNo) &&
                        ini.WriteInteger(cs, QStringLiteral("BaudRate"), CommBaudRate) &&
                        ini.WriteString(cs, QStringLiteral("InterfaceType"), CommInterfaceType) &&
                        ini.WriteBool(cs, QStringLiteral("OnLine"), ScanningOn) &&
                        ini.WriteBool(cs, QStringLiteral("OnLinePrinting"), c.CommSetting.OnLinePrinting) &&
                        ini.WriteBool(cs, QStringLiteral("BuzzerOnAlarm"), c.CommSetting.BuzzerOnAlarm) &&
                        ini.WriteInteger(QStringLiteral("Map Setting"), QStringLiteral("MaxMapPause"), c.MapSetting.MaxMapPause) &&
                        ini.WriteString(ar, QStringLiteral("TransSelect"), c.AccessReport.TransSelect) &&
                        ini.WriteBool(ar, QStringLiteral("DorarazTrans"), c.AccessReport.DorarazTrans) &&
                        ini.WriteBool(ar, QStringLiteral("Comma Delimited"), c.AccessReport.CommaDelimited) &&
                        ini.WriteBool(ss, QStringLiteral("Query"), c.SystemStatus.Query) &&
                        ini.WriteInteger(ss, QStringLiteral("DiskSpaceWarning"), c.SystemStatus.DiskSpaceWarning);
        if (!ok) throw ::error(ini.ErrorString());
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SaveSet>") + ExceptionText(e));
        if (error) *error = ExceptionText(e);
        return false;
    }
}

void SaveIniInfo(bool openPort, QString *writeError)
{
    try {
        // 1.
        if (!isOneOf(CommBaudRate, {1200, 2400, 4800, 9600, 19200, 38400})) CommBaudRate = 2400;
        if (CommPortNo < 1 || CommPortNo > 32) CommPortNo = 1;
        static const QStringList kTypes{QStringLiteral("OV68"), QStringLiteral("OV60"), QStringLiteral("OV64"),
                                        QStringLiteral("OV65"), QStringLiteral("OV62"), QStringLiteral("OV83")};
        if (!kTypes.contains(CommInterfaceType)) CommInterfaceType = QStringLiteral("OV60");
        // 2.
        SaveSettingsToIni(writeError);
        // 3.
        IniWindow.CommPanelText = QStringLiteral("COM%1   %2").arg(CommPortNo).arg(CommBaudRate);
        if (NetEdition) {
            IniWindow.ServerComm_EditText = QLatin1Char(' ') + IniWindow.CommPanelText;
            IniWindow.ServerStart_EditText = QLatin1Char(' ') + FormatDateTime(QStringLiteral("ddd dd/mm/yyyy hh:nn:ss"), Now());
        }
        IniWindow.OVcomPanelText = CommInterfaceType;
        // 4.
        TCommDriverSettings s;
        s.Port = CommPortNo;
        s.BaudRate = CommBaudRate;
        s.Communicator_Type = CommInterfaceType;
        s.TmpPath = RawDir.isEmpty() ? ExeDir : AddBackSlash(RawDir);
        s.MaxDeviceDownCount = IniCfg.CommSetting.DeviceDownCount;
        s.OV4500QA = IniCfg.SystemStatus.OV4500QA;
        s.LogCommIn = IniCfg.Options.LogCommIn;
        s.LogGoOut = IniCfg.Options.LogGoOut;
        s.ReplyTimeout10ms = IniCfg.CommSetting.CommTimeOut10ms;
        s.IndiComm = IndiCommOn;
        s.SpeedTrans = SpeedTransOn;
        CommDriverSettings = s;
        if (g_iniHooks.configureDriver) g_iniHooks.configureDriver(s);
        // 5.
        CommFailed = false;
        if (openPort && g_iniHooks.openCommPort) {
            const QString failure = g_iniHooks.openCommPort();
            if (!failure.isEmpty()) {
                TryErrLog(QStringLiteral("<SaveIniInfo1>") + failure);
                CommFailed = true;
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SaveIniInfo2>") + ExceptionText(e));
    }
    if (g_iniHooks.windowStateChanged) g_iniHooks.windowStateChanged();
}

bool WritetoZWINIni(QChar kind, const QString &section, const QString &key, const QString &value, QString *error)
{
    try {
        writeKind(ZWIniFileName(), kind, section, key, value);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<WriteIni>") + ExceptionText(e));
        if (error) *error = ExceptionText(e);
        return false;
    }
}

void ReadFromZWINIni(QChar kind, const QString &section, const QString &key, const QString &def, QString &result)
{
    try {
        const IniFile ini(ZWIniFileName());
        if (kind == QLatin1Char('I')) {
            int n = 0;
            if (!TryStrToInt(def, n)) throw error(QStringLiteral("'") + def + QStringLiteral("' is not a valid integer value"));
            result = QString::number(ini.ReadInteger(section, key, n));
        } else if (kind == QLatin1Char('S')) {
            result = ini.ReadString(section, key, def);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ReadIni>") + ExceptionText(e));
    }
}

QString ReadFromZWINIni(QChar kind, const QString &section, const QString &key, const QString &def)
{
    QString result = def;
    ReadFromZWINIni(kind, section, key, def, result);
    return result;
}

void WritetoVandrelIni(QChar kind, const QString &section, const QString &key, const QString &value)
{
    try {
        if (kind != QLatin1Char('I') && kind != QLatin1Char('S')) return;
        // Only a folder of this machine is written to.
        const QString file = GuardedJoin(AttendanceFolder(), QStringLiteral("Settings.ini"));
        if (file.isEmpty())
            throw error(QStringLiteral("attendance program folder \"") + IniCfg.AccessReport.PeskarPath +
                        QStringLiteral("\" is not a folder of this computer"));
        writeKind(FindFileNoCase(file), kind, section, key, value);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<WriteChrIni>") + ExceptionText(e));
    }
}

QString AttendanceFolder()
{
    const QString setting = IniCfg.AccessReport.PeskarPath.trimmed();
    if (setting.isEmpty() || !driveLetter(setting).isNull()) return {};
    const QString path = IncludeTrailingSlash(QString(setting).replace(QLatin1Char('\\'), QLatin1Char('/')));
    return QDir::isAbsolutePath(path) ? path : ExeDir + path;
}

QString HolderPhotoFolder()
{
    const QString dir = PhotoDir.trimmed();
    if (dir.isEmpty()) return ExeDir + QStringLiteral("photo/");
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}
