/*
 * Loads the station's settings from an INI file into IniCfg and a number of program-wide
 * variables, corrects them by range and edition, and writes a marked part of them back. One table
 * ties a section and key to the variable it fills and serves loading, saving and single settings
 * alike; a second one holds keys read on demand. LoadIniInfo reads the first table, applies the
 * rules, works out the bus ports and ends in SaveIniInfo, which stores the marked keys, configures
 * the driver and, if asked, opens the port. Work outside the settings goes through the callbacks
 * in g_iniHooks.
 */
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
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>
#include <stdexcept>

namespace {

// Callbacks into the rest of the program. A callback may be left unset: the code here tests it
// before the call and skips the work, and countRows then answers -1.
TIniHooks g_iniHooks;

// Makes the exception that the routines here throw for a text. Where a parameter is also called
// error, the parameter hides this function and the call has to be written ::error.
std::runtime_error error(const QString &text) { return std::runtime_error(text.toStdString()); }

// err_log itself throws when the log cannot be written; a settings routine must not end

QString iniPath(const QString &name) { return FindFileNoCase(ExeDir + name); }

// Drive letter of a path written for the original platform ("D:\..."), else a null char.
QChar driveLetter(const QString &path)
{
    // A lower-case letter is folded, so "d:\data" gives 'D' and a caller can compare with 'C'
    // alone. A path such as "/opt/station" has no colon in second place and gives the null char.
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
    // index counts from 1, as parseBusLists passes it. A list that ends too early yields a part
    // shorter than count, which is refused just like a part holding a letter. The test against 128
    // is needed because QChar::isDigit also accepts digits of other scripts.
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
    // The table is emptied first, so buses of an earlier load do not survive a shorter list. A
    // list of more than 8 characters describes eight buses, any other four. An empty port list
    // throws at bus 1, before a baud rate is looked at.
    BusPortTable = {};
    const int buses = ports.size() > 8 ? 8 : 4;
    for (int bus = 1; bus <= buses; ++bus) {
        // Under 5 characters a port takes one digit, otherwise two. "1234" gives COM1 to COM4; in
        // "01021112" bus 3 starts at character 2 * 3 - 1 = 5 and gets COM11.
        BusPortTable[bus].Port = ports.size() < 5 ? listNumber(ports, bus, 1) : listNumber(ports, 2 * bus - 1, 2);
    }
    // Four digits per bus: bus 2 starts at character 4 * 2 - 3 = 5, so "24009600..." gives it
    // 9600. A list that is not empty is read for eight buses whatever the port list holds, which
    // takes 32 digits; an empty one leaves the rates at 0.
    for (int bus = 1; bus <= 8; ++bus) BusPortTable[bus].Baud = bauds.isEmpty() ? 0 : listNumber(bauds, 4 * bus - 3, 4);
}

// Writes one value by its kind letter, 'I' for a number and 'S' for a text, and throws when the
// file refuses it. A number is checked before the file is opened, so a text that is no integer
// leaves the file as it was. Another letter writes nothing and raises no error.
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

// Reads one value by its kind letter. result is assigned only after a successful read: with
// another letter, a number key whose def is no integer, or an exception, it keeps what the caller
// put in. Callers therefore set it to the default beforehand. Nothing is thrown on to the caller
// for a std::exception; it is logged.
void readKind(const QString &path, QChar kind, const QString &section, const QString &key, const QString &def, QString &result)
{
    try {
        const IniFile ini(path);
        if (kind == QLatin1Char('I')) {
            int n = 0;
            if (!TryStrToInt(def, n)) throw error(QStringLiteral("'") + def + QStringLiteral("' is not a valid integer value"));
            // The number goes back as text, because both kinds share one result type. IniKeyNumber
            // turns it into an int again.
            result = QString::number(ini.ReadInteger(section, key, n));
        } else if (kind == QLatin1Char('S')) {
            result = ini.ReadString(section, key, def);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ReadIni>") + ExceptionText(e));
    }
}

// The settings file's keys, each once: its section and name, the member it fills, its value
// when the file does not name it, and on which stations it is read. readKeys reads them all
// and writeSavedKeys writes back the ones marked Saved; StoreSetting and ReloadSetting find a
// key by the member it fills.
namespace iniKeys {

// Which stations read a key; on the others its member keeps what it holds.
enum When { Any, NotNetworked, Networked, RawFormatOn };
// Saved: written back with the settings the operator changes from the main window.
// Upper, Trimmed, WithSlash: how a text is taken in. BesideProgram: the default text is
// a path under the program folder.
enum Flag : unsigned { Saved = 1, Upper = 2, Trimmed = 4, WithSlash = 8, BesideProgram = 16 };

// A plain function that picks one variable. It takes the settings object as an argument so that
// the same function can reach a member in IniCfg and its counterpart in a fresh TIniSettings,
// which supplies the default. For a program-wide variable the argument is ignored and both calls
// give the same variable.
template <class T>
using Field = T &(*)(TIniSettings &);

// One row of the table. The type held in field decides how the key is read and written. An
// explicit def must match it (bool, int, or const char * for a QString), because defaultOf fetches
// it with std::get, which throws std::bad_variant_access on another type and would end the load.
struct Key {
    const char *section;
    const char *key;
    std::variant<Field<bool>, Field<int>, Field<QString>> field;
    // None: the member's own initial value (in TIniSettings).
    std::variant<std::monostate, bool, int, const char *> def;
    When when = Any;
    // Flag values joined with |. Saved matters to writeSavedKeys, BesideProgram to defaultOf and
    // the remaining ones to takeIn.
    unsigned flags = 0;
    int maxLength = 0; // a longer text is cut to this length
};

// The member a key fills, in IniCfg (as c) or a program-wide variable.
#define INI_KEY_AT(member) +[](TIniSettings &c) -> auto & { (void)c; return member; }

// Rows are read from top to bottom, and the order matters where one row decides about others, as
// with [Raw Format]. {} as default means the member's initial value in TIniSettings, so a row that
// fills a program-wide variable has to name a default. One key may feed two variables: [Options]
// Debug is read once as a flag and once as a number.
const Key table[] = {
    {"Comm Setting", "CommPort", INI_KEY_AT(CommPortNo), 1, Any, Saved},
    {"Comm Setting", "BaudRate", INI_KEY_AT(CommBaudRate), 2400, Any, Saved},
    {"Comm Setting", "InterfaceType", INI_KEY_AT(CommInterfaceType), "OV60", Any, Saved, 6},
    {"Comm Setting", "OnLine", INI_KEY_AT(ScanningOn), false, Any, Saved},
    {"Comm Setting", "OnLinePrinting", INI_KEY_AT(c.CommSetting.OnLinePrinting), {}, Any, Saved},
    {"Comm Setting", "BuzzerOnAlarm", INI_KEY_AT(c.CommSetting.BuzzerOnAlarm), {}, Any, Saved},
    {"Comm Setting", "UseThisCommOnly", INI_KEY_AT(UseThisCommOnly), false},
    {"Comm Setting", "CommTimeOut10ms", INI_KEY_AT(c.CommSetting.CommTimeOut10ms), {}},
    {"Comm Setting", "IPPort", INI_KEY_AT(LanPort), 4001},
    {"Comm Setting", "EnforceIPReconnect", INI_KEY_AT(c.CommSetting.EnforceIPReconnect), {}},
    {"Comm Setting", "CommSwitchDelayMSec", INI_KEY_AT(c.CommSetting.CommSwitchDelayMSec), {}},
    {"Comm Setting", "LANMode", INI_KEY_AT(LanLoginMode), 0},
    {"Comm Setting", "LANCommand", INI_KEY_AT(c.CommSetting.LANCommand), {}},
    {"Comm Setting", "IndiComm", INI_KEY_AT(IndiCommOn), false},
    {"Comm Setting", "OnErrorCloseComm", INI_KEY_AT(c.CommSetting.OnErrorCloseComm), {}},
    {"Comm Setting", "AutoDetectCtrl", INI_KEY_AT(c.CommSetting.AutoDetectCtrl), {}},
    {"Comm Setting", "SpeedTrans", INI_KEY_AT(SpeedTransOn), false},
    {"Comm Setting", "IPTimeOut50ms", INI_KEY_AT(c.CommSetting.IPTimeOut50ms), {}},
    {"Comm Setting", "ScanResumeSec", INI_KEY_AT(c.CommSetting.ScanResumeSec), {}},
    {"Comm Setting", "ProxyIP", INI_KEY_AT(c.CommSetting.ProxyIP), {}},
    {"Comm Setting", "ProxyPort", INI_KEY_AT(c.CommSetting.ProxyPort), {}},
    {"Comm Setting", "WarnNetworkDown", INI_KEY_AT(c.CommSetting.WarnNetworkDown), {}},
    {"Comm Setting", "MaxRetry", INI_KEY_AT(CommMaxRetry), 1},
    {"Comm Setting", "DeviceDownCount", INI_KEY_AT(c.CommSetting.DeviceDownCount), {}},
    {"Comm Setting", "MultiCommSupport", INI_KEY_AT(MultiCommOn), false},
    {"Comm Setting", "CommPortList", INI_KEY_AT(c.CommSetting.CommPortList), {}},
    {"Comm Setting", "BaudRateList", INI_KEY_AT(c.CommSetting.BaudRateList), {}},
    {"Map Setting", "MaxMapPause", INI_KEY_AT(c.MapSetting.MaxMapPause), {}, Any, Saved},
    {"Map Setting", "ShowDeviceTag", INI_KEY_AT(c.MapSetting.ShowDeviceTag), {}},
    {"Map Setting", "OpaqueDeviceTag", INI_KEY_AT(c.MapSetting.OpaqueDeviceTag), {}},
    {"Map Setting", "IconNoModelCode", INI_KEY_AT(c.MapSetting.IconNoModelCode), {}},
    {"Map Setting", "MapFromDB", INI_KEY_AT(c.MapSetting.MapFromDB), {}},
    {"Access Report", "TransSelect", INI_KEY_AT(c.AccessReport.TransSelect), {}, Any, Saved, 50},
    {"Access Report", "DorarazTrans", INI_KEY_AT(c.AccessReport.DorarazTrans), {}, Any, Saved},
    {"Access Report", "Comma Delimited", INI_KEY_AT(c.AccessReport.CommaDelimited), {}, Any, Saved},
    {"Access Report", "TimeClock", INI_KEY_AT(c.AccessReport.TimeClock), {}},
    {"Access Report", "PeskarPath", INI_KEY_AT(c.AccessReport.PeskarPath), {}},
    {"Access Report", "DirectPrint", INI_KEY_AT(c.AccessReport.DirectPrint), {}},
    {"Access Report", "TemporaryCard", INI_KEY_AT(c.AccessReport.TemporaryCard), {}},
    {"Access Report", "DirectPrinterName", INI_KEY_AT(c.AccessReport.DirectPrinterName), {}, Any, 0, 60},
    {"Access Report", "ExportDateFormat", INI_KEY_AT(c.AccessReport.ExportDateFormat), {}},
    {"Access Report", "ExtendedTRView", INI_KEY_AT(c.AccessReport.ExtendedTRView), {}},
    {"Access Report", "KamuLan3Format", INI_KEY_AT(c.AccessReport.KamuLan3Format), {}},
    {"Access Report", "TrafficCount", INI_KEY_AT(c.AccessReport.TrafficCount), {}},
    {"Access Report", "AccessLevelField", INI_KEY_AT(c.AccessReport.AccessLevelField), {}},
    {"Access Report", "ASCDateFormat", INI_KEY_AT(c.AccessReport.ASCDateFormat), {}},
    {"Access Report", "ASCTimeFormat", INI_KEY_AT(c.AccessReport.ASCTimeFormat), {}},
    {"Access Report", "ASCNameSize", INI_KEY_AT(c.AccessReport.ASCNameSize), {}},
    {"Access Report", "TranExportXQ", INI_KEY_AT(c.AccessReport.TranExportXQ), {}},
    {"Access Report", "TranExportXDate", INI_KEY_AT(c.AccessReport.TranExportXDate), {}},
    {"System Status", "Query", INI_KEY_AT(c.SystemStatus.Query), {}, Any, Saved},
    {"System Status", "DiskSpaceWarning", INI_KEY_AT(c.SystemStatus.DiskSpaceWarning), {}, Any, Saved},
    {"System Status", "OV4500QA", INI_KEY_AT(c.SystemStatus.OV4500QA), {}},
    {"Options", "Debug", INI_KEY_AT(DebugOn), false},
    {"Options", "Debug", INI_KEY_AT(DebugLevel), 0},
    {"Options", "HolidayIgnoreYear", INI_KEY_AT(c.Options.HolidayIgnoreYear), {}},
    {"Options", "LogCommIn", INI_KEY_AT(c.Options.LogCommIn), {}},
    {"Options", "LogGoOut", INI_KEY_AT(c.Options.LogGoOut), {}},
    {"Options", "StartExpiryEnforce", INI_KEY_AT(c.Options.StartExpiryEnforce), {}},
    {"Options", "PZPPZMFormat", INI_KEY_AT(c.Options.PZPPZMFormat), {}},
    {"Options", "DirectPZPTMCLK", INI_KEY_AT(c.Options.DirectPZPTMCLK), {}},
    {"Options", "International", INI_KEY_AT(IntlMode), false},
    {"Options", "LanguageFile", INI_KEY_AT(c.Options.LanguageFile), {}, Any, 0, 50},
    {"Options", "LanguageID", INI_KEY_AT(LangIDs.LanguageID), 0},
    {"Options", "PrevLID", INI_KEY_AT(LangIDs.PrevLID), 0},
    {"Options", "MsgScrollTimes", INI_KEY_AT(c.Options.MsgScrollTimes), {}},
    {"Options", "AlarmZone", INI_KEY_AT(c.Options.AlarmZone), {}},
    {"Options", "AutoCorrect", INI_KEY_AT(c.Options.AutoCorrect), {}},
    {"Options", "No3K3Resistor", INI_KEY_AT(c.Options.No3K3Resistor), {}},
    {"Options", "TriggerCode", INI_KEY_AT(c.Options.TriggerCode), {}},
    {"Options", "NewInterface", INI_KEY_AT(c.Options.NewInterface), {}},
    {"Options", "DOAlarmDelaySec", INI_KEY_AT(c.Options.DOAlarmDelaySec), {}},
    {"Options", "OV4x00CardDelayMsec", INI_KEY_AT(c.Options.OV4x00CardDelayMsec), {}},
    {"Options", "OV5500L7UploadRecSize", INI_KEY_AT(c.Options.OV5500L7UploadRecSize), {}},
    {"Options", "ExportDATwithDoorNumber", INI_KEY_AT(c.Options.ExportDATwithDoorNumber), {}},
    {"Options", "PollDelaySec", INI_KEY_AT(c.Options.PollDelaySec), {}},
    {"Options", "PollDelayMiliSec", INI_KEY_AT(c.Options.PollDelayMiliSec), {}},
    {"Options", "VIPList", INI_KEY_AT(c.Options.VIPList), {}},
    {"Options", "OnlineCheck", INI_KEY_AT(c.Options.OnlineCheck), {}},
    {"Options", "UseZwinDLL", INI_KEY_AT(c.Options.UseZwinDLL), {}},
    {"Options", "PZPCutOffTime", INI_KEY_AT(c.Options.PZPCutOffTime), {}},
    {"Options", "NewOnlineGrid", INI_KEY_AT(c.Options.NewOnlineGrid), {}},
    {"Options", "BackDropImageFile", INI_KEY_AT(c.Options.BackDropImageFile), {}},
    {"Options", "DailyUpdateControllerTime", INI_KEY_AT(c.Options.DailyUpdateControllerTime), {}},
    {"Options", "OnStartSendDTSec", INI_KEY_AT(c.Options.OnStartSendDTSec), {}},
    {"Options", "UseSkin", INI_KEY_AT(c.Options.UseSkin), {}},
    {"Options", "SkinNo", INI_KEY_AT(c.Options.SkinNo), {}},
    {"Options", "SkinFile", INI_KEY_AT(c.Options.SkinFile), {}},
    {"Options", "UseDomainName", INI_KEY_AT(IPByDomainName), false},
    {"Options", "OV9000Support", INI_KEY_AT(c.Options.OV9000Support), {}},
    {"Options", "AutoPreindex", INI_KEY_AT(c.Options.AutoPreindex), {}},
    {"Options", "ZWTMS", INI_KEY_AT(c.Options.ZWTMS), {}},
    {"Options", "Vandrel_Link", INI_KEY_AT(c.Options.Vandrel_Link), {}},
    {"Options", "ZarvTime_Link", INI_KEY_AT(c.Options.ZarvTime_Link), {}},
    {"Options", "Sulcrin_Link", INI_KEY_AT(c.Options.Sulcrin_Link), {}},
    {"Options", "IgnoreInOutCode", INI_KEY_AT(c.Options.IgnoreInOutCode), {}},
    {"Options", "CarParkCounters", INI_KEY_AT(c.Options.CarParkCounters), {}},
    {"Options", "AutoInsDelImportedCards", INI_KEY_AT(c.Options.AutoInsDelImportedCards), {}},
    {"Options", "OnlineTransparency", INI_KEY_AT(c.Options.OnlineTransparency), {}},
    {"Options", "MainScreenMode", INI_KEY_AT(c.Options.MainScreenMode), {}},
    {"Options", "FRLogin", INI_KEY_AT(c.Options.FRLogin), {}},
    {"Options", "ZWTMSDBPath", INI_KEY_AT(c.Options.ZWTMSDBPath), {}},
    {"Options", "EnableAttendAgent", INI_KEY_AT(c.Options.EnableAttendAgent), {}},
    {"Options", "TouchScreen", INI_KEY_AT(c.Options.TouchScreen), {}},
    {"Options", "TreeView", INI_KEY_AT(c.Options.TreeView), {}},
    {"Options", "UnlockAllButton", INI_KEY_AT(c.Options.UnlockAllButton), {}},
    {"Options", "IgnoredTRCodes", INI_KEY_AT(c.Options.IgnoredTRCodes), {}},
    {"Options", "TVPanelWidth", INI_KEY_AT(c.Options.TVPanelWidth), {}},
    {"Options", "ClientDelaySec", INI_KEY_AT(c.Options.ClientDelaySec), {}},
    {"Options", "HolidaySet", INI_KEY_AT(HolidaySetOn), false, NotNetworked}, // networked: from its settings table
    {"Options", "ZWTMSAllInOut", INI_KEY_AT(c.Options.ZWTMSAllInOut), {}},
    {"Options", "CondIOEnabled", INI_KEY_AT(c.Options.CondIOEnabled), {}},
    {"Options", "AreaLocationEnable", INI_KEY_AT(c.Options.AreaLocationEnable), {}},
    {"Options", "LatestPhotoEnable", INI_KEY_AT(c.Options.LatestPhotoEnable), {}},
    {"Options", "FirstLastName", INI_KEY_AT(FirstLastNames), false},
    {"Options", "RetainOnlineScr", INI_KEY_AT(c.Options.RetainOnlineScr), {}},
    {"Options", "PZPSQL_Link", INI_KEY_AT(c.Options.PZPSQL_Link), {}},
    {"Options", "TMSControllers", INI_KEY_AT(c.Options.TMSControllers), {}},
    {"Options", "KeylockRetry", INI_KEY_AT(c.Options.KeylockRetry), {}},
    {"Options", "20PinOnly", INI_KEY_AT(c.Options.PinOnly20), {}},
    {"Options", "ExtendedAreaTrace", INI_KEY_AT(c.Options.ExtendedAreaTrace), {}},
    {"Options", "ForceLangConvert", INI_KEY_AT(c.Options.ForceLangConvert), {}},
    {"Options", "AutoFILO", INI_KEY_AT(c.Options.AutoFILO), {}},
    {"Options", "AutoFILOPath", INI_KEY_AT(c.Options.AutoFILOPath), {}},
    {"Options", "ZoomLatestPhoto", INI_KEY_AT(c.Options.ZoomLatestPhoto), {}},
    {"Options", "ZoomFrame", INI_KEY_AT(c.Options.ZoomFrame), {}},
    {"Options", "Interfacer", INI_KEY_AT(c.Options.Interfacer), {}},
    {"Options", "CondEmail", INI_KEY_AT(c.Options.CondEmail), {}},
    {"Options", "CondSMS", INI_KEY_AT(c.Options.CondSMS), {}},
    {"Options", "Zolun_Link", INI_KEY_AT(c.Options.Zolun_Link), {}},
    {"Options", "TMSTrans", INI_KEY_AT(c.Options.TMSTrans), {}},
    {"Options", "Android", INI_KEY_AT(c.Options.Android), {}},
    {"Options", "RedirectServer", INI_KEY_AT(c.Options.RedirectServer), {}},
    {"Options", "ExtendedIO", INI_KEY_AT(c.Options.ExtendedIO), {}},
    {"Options", "ExpSkipCardBef", INI_KEY_AT(c.Options.ExpSkipCardBef), {}},
    {"Options", "ExpSkipDelCardBef", INI_KEY_AT(c.Options.ExpSkipDelCardBef), {}},
    {"Options", "CondCards", INI_KEY_AT(c.Options.CondCards), {}},
    {"Options", "SendNForget", INI_KEY_AT(CmdQueueMode), false},
    {"Options", "DailyUpdateCtrlHHMM", INI_KEY_AT(c.Options.DailyUpdateCtrlHHMM), {}},
    {"Options", "SkipAlarmACK", INI_KEY_AT(c.Options.SkipAlarmACK), {}},
    {"Options", "DelObsoleteAcc", INI_KEY_AT(c.Options.DelObsoleteAcc), {}},
    {"Options", "AltDateFormat", INI_KEY_AT(c.Options.AltDateFormat), {}},
    {"Options", "DaylightSaving", INI_KEY_AT(c.Options.DaylightSaving), {}},
    {"Call Up", "Duration", INI_KEY_AT(c.CallUp.Duration), {}},
    {"Call Up", "CommPort", INI_KEY_AT(c.CallUp.CommPort), {}},
    {"Web Server", "WebExpiredSec", INI_KEY_AT(c.WebServer.WebExpiredSec), {}},
    {"Web Server", "WebEnabled", INI_KEY_AT(c.WebServer.WebEnabled), {}},
    {"Web Server", "CameraOn", INI_KEY_AT(c.WebServer.CameraOn), {}},
    {"Web Server", "MotionDetect", INI_KEY_AT(c.WebServer.MotionDetect), {}},
    {"Web Server", "SnapShotTrans", INI_KEY_AT(c.WebServer.SnapShotTrans), {}},
    {"Web Server", "WebControl", INI_KEY_AT(c.WebServer.WebControl), {}},
    {"Web Server", "NoTMS", INI_KEY_AT(c.WebServer.NoTMS), {}},
    {"Web Server", "IPPort", INI_KEY_AT(c.WebServer.IPPort), {}},
    {"Web Server", "OnlineTranNeverExpired", INI_KEY_AT(c.WebServer.OnlineTranNeverExpired), {}},
    {"Web Server", "MaxConnections", INI_KEY_AT(c.WebServer.MaxConnections), {}},
    {"Web Server", "MaxConnectionsPerAddress", INI_KEY_AT(c.WebServer.MaxConnectionsPerAddress), {}},
    {"Imaging", "SkinThreshold", INI_KEY_AT(c.Imaging.SkinThreshold), {}},
    {"Imaging", "FaceLibrary", INI_KEY_AT(c.Imaging.FaceLibrary), {}},
    {"CamReader", "ShowThumbNail", INI_KEY_AT(c.CamReader.ShowThumbNail), {}},
    {"CamReader", "CCTVCam", INI_KEY_AT(c.CamReader.CCTVCam), {}},
    {"CamReader", "CCTVCtrl1", INI_KEY_AT(c.CamReader.CCTVCtrl1), {}},
    {"CamReader", "CCTVTrans", INI_KEY_AT(c.CamReader.CCTVTrans), {}},
    {"CamReader", "CCTVFolder", INI_KEY_AT(c.CamReader.CCTVFolder), {}},
    {"CamReader", "AutoLoadIntervalSec", INI_KEY_AT(c.CamReader.AutoLoadIntervalSec), {}},
    {"Server", "CSMode", INI_KEY_AT(StationRole), "C", Any, Upper},
    {"Server", "PhotoPath", INI_KEY_AT(PhotoDir), ""},
    {"Server", "MapPath", INI_KEY_AT(c.Server.MapPath), "Map/", Any, BesideProgram},
    {"Server", "VerifyALRTimer", INI_KEY_AT(c.Server.VerifyALRTimer), {}},
    {"Server", "StartUpDelaySec", INI_KEY_AT(c.Server.StartUpDelaySec), {}},
    {"Server", "StationID", INI_KEY_AT(c.Server.StationID), {}},
    {"Server", "IsService", INI_KEY_AT(c.Server.IsService), {}},
    {"Server", "CommStationClient", INI_KEY_AT(c.Server.CommStationClient), {}},
    {"Server", "CardDirect", INI_KEY_AT(c.Server.CardDirect), {}},
    {"Server", "RemoveNoAcc", INI_KEY_AT(c.Server.RemoveNoAcc), {}},
    {"Server", "ServerThruDNS", INI_KEY_AT(c.Server.ServerThruDNS), {}},
    {"Server", "ServerPort", INI_KEY_AT(c.Server.ServerPort), {}},
    {"Server", "NoPollIfQueryFail", INI_KEY_AT(c.Server.NoPollIfQueryFail), {}},
    {"Server", "UseToken", INI_KEY_AT(TokenLogin), false},
    {"Server", "TokenMode", INI_KEY_AT(c.Server.TokenMode), {}},
    {"Server", "ShowCardStatus", INI_KEY_AT(c.Server.ShowCardStatus), {}},
    {"Server", "AliveTimeOutSec", INI_KEY_AT(c.Server.AliveTimeOutSec), {}},
    {"Server", "ManageACK", INI_KEY_AT(c.Server.ManageACK), {}},
    {"Server", "PollTillNoMore", INI_KEY_AT(c.Server.PollTillNoMore), {}},
    {"Server", "TestMode", INI_KEY_AT(c.Server.TestMode), {}},
    {"Server", "TM_IPList", INI_KEY_AT(c.Server.TM_IPList), {}},
    {"Server", "ListenAddress", INI_KEY_AT(c.Server.ListenAddress), {}},
    {"Server", "AllowedClients", INI_KEY_AT(c.Server.AllowedClients), {}},
    {"Server", "UpdateCtrlDTMin", INI_KEY_AT(c.Server.UpdateCtrlDTMin), {}},
    {"Sulcrin", "RefreshMenu", INI_KEY_AT(c.Sulcrin.RefreshMenu), {}},
    {"Sulcrin", "AllInOut", INI_KEY_AT(c.Sulcrin.AllInOut), {}},
    {"Sulcrin", "RemovePhantomCards", INI_KEY_AT(c.Sulcrin.RemovePhantomCards), {}},
    {"Cards", "NoSpaceForStaffNo", INI_KEY_AT(c.Cards.NoSpaceForStaffNo), {}},
    {"Cards", "GridBackColor", INI_KEY_AT(c.Cards.GridBackColor), {}},
    {"Cards", "GridFontColor", INI_KEY_AT(c.Cards.GridFontColor), {}},
    {"Cards", "GridNoAccColor", INI_KEY_AT(c.Cards.GridNoAccColor), {}},
    {"Cards", "UX787Reader", INI_KEY_AT(c.Cards.UX787Reader), {}},
    {"Cards", "UX787CommPort", INI_KEY_AT(c.Cards.UX787CommPort), {}},
    {"Cards", "UX787Baud", INI_KEY_AT(c.Cards.UX787Baud), {}},
    {"Cards", "RectifyButton", INI_KEY_AT(c.Cards.RectifyButton), {}},
    {"Cards", "InstallAllMode", INI_KEY_AT(c.Cards.InstallAllMode), {}},
    {"Cards", "MIFAREDupCardDB", INI_KEY_AT(c.Cards.MIFAREDupCardDB), {}},
    {"Cards", "AltCardScreen", INI_KEY_AT(c.Cards.AltCardScreen), {}},
    {"Cards", "10Digits", INI_KEY_AT(TenDigitCard), false},
    {"Cards", "AutoSQLCardImportInterval", INI_KEY_AT(c.Cards.AutoSQLCardImportInterval), {}},
    {"Cards", "Excel", INI_KEY_AT(c.Cards.Excel), {}},
    {"Cards", "NewInstallAllCards", INI_KEY_AT(c.Cards.NewInstallAllCards), {}},
    {"Cards", "FieldSizeChanged", INI_KEY_AT(c.Cards.FieldSizeChanged), {}},
    {"Cards", "ImpInsCardOnly", INI_KEY_AT(c.Cards.ImpInsCardOnly), {}},
    {"Cards", "ExpressInstall", INI_KEY_AT(c.Cards.ExpressInstall), {}},
    {"Cards", "RepStretchName", INI_KEY_AT(c.Cards.RepStretchName), {}},
    {"Cards", "RepStretchDept", INI_KEY_AT(c.Cards.RepStretchDept), {}},
    {"Cards", "CardBasedBits", INI_KEY_AT(c.Cards.CardBasedBits), {}},
    {"Cards", "AntiPB", INI_KEY_AT(c.Cards.AntiPB), {}},
    {"Cards", "AccLvlUpdateCard", INI_KEY_AT(c.Cards.AccLvlUpdateCard), {}},
    {"Cards", "SendRelatedCtrl", INI_KEY_AT(c.Cards.SendRelatedCtrl), {}},
    {"Cards", "OptInstallAll", INI_KEY_AT(c.Cards.OptInstallAll), {}},
    {"Cards", "RejectExitCtrl", INI_KEY_AT(c.Cards.RejectExitCtrl), {}},
    {"Cards", "SecondCard", INI_KEY_AT(SecondCardOn), false, NotNetworked}, // networked: from its settings table
    {"Cards", "InactiveDays", INI_KEY_AT(CardInactiveDays), 0},
    {"Controllers", "DirectALRTimer", INI_KEY_AT(c.Controllers.DirectALRTimer), {}},
    {"Controllers", "SelectionSort", INI_KEY_AT(c.Controllers.SelectionSort), {}},
    {"ZKFP", "Recover", INI_KEY_AT(c.ZKFP.Recover), {}},
    {"ZKFP", "EvenUnitAsExit", INI_KEY_AT(c.ZKFP.EvenUnitAsExit), {}},
    {"ZKFP", "MasterF8", INI_KEY_AT(c.ZKFP.MasterF8), {}},
    {"ZKFP", "RetryWaitSec", INI_KEY_AT(c.ZKFP.RetryWaitSec), {}},
    {"ZKFP", "Alg10", INI_KEY_AT(c.ZKFP.Alg10), {}},
    {"ZKFP", "FingerORCard", INI_KEY_AT(c.ZKFP.FingerORCard), {}},
    {"ZKFP", "MasterDelete", INI_KEY_AT(c.ZKFP.MasterDelete), {}},
    {"ZKFP", "SingleInst", INI_KEY_AT(c.ZKFP.SingleInst), {}},
    {"ZKFP", "BlockIfPoll", INI_KEY_AT(c.ZKFP.BlockIfPoll), {}},
    {"ZKFP", "MasterF8List", INI_KEY_AT(c.ZKFP.MasterF8List), {}},
    {"ZKFP", "F18Ext", INI_KEY_AT(c.ZKFP.F18Ext), {}},
    {"ZKFP", "USBScanner", INI_KEY_AT(c.ZKFP.USBScanner), {}},
    {"ZKFP", "Enable", INI_KEY_AT(c.ZKFP.Enable), {}},
    {"Web Agent", "Enabled", INI_KEY_AT(c.WebAgent.Enabled), {}},
    {"Web Agent", "AllTrans", INI_KEY_AT(c.WebAgent.AllTrans), {}},
    {"Web Agent", "HostLink", INI_KEY_AT(c.WebAgent.HostLink), {}},
    {"Area Trace", "Timer1", INI_KEY_AT(c.AreaTrace.Timer1), {}},
    {"Area Trace", "Timer2", INI_KEY_AT(c.AreaTrace.Timer2), {}},
    {"Area Trace", "MaxDuration", INI_KEY_AT(c.AreaTrace.MaxDuration), {}},
    {"Area Trace", "SnapToRange", INI_KEY_AT(c.AreaTrace.SnapToRange), {}},
    {"JWFP", "EvenUnitAsExit", INI_KEY_AT(c.JWFP.EvenUnitAsExit), {}},
    {"JWFP", "MasterJW", INI_KEY_AT(c.JWFP.MasterJW), {}},
    {"JWFP", "Enable", INI_KEY_AT(c.JWFP.Enable), {}},
    {"JWFP", "LockBefGetTran", INI_KEY_AT(c.JWFP.LockBefGetTran), {}},
    {"QJ804", "Enable", INI_KEY_AT(c.QJ804.Enable), {}},
    {"QJ804", "BlockFPCodes", INI_KEY_AT(c.QJ804.BlockFPCodes), {}},
    {"Raw Format", "Enable", INI_KEY_AT(c.RawFormat.Enable), {}},
    {"Raw Format", "Controllers", INI_KEY_AT(c.RawFormat.Controllers), {}, RawFormatOn},
    {"Raw Format", "Folder", INI_KEY_AT(c.RawFormat.Folder), "", RawFormatOn, BesideProgram | WithSlash},
    {"Raw Format", "Filename", INI_KEY_AT(c.RawFormat.Filename), {}, RawFormatOn},
    {"Raw Format", "Fields", INI_KEY_AT(c.RawFormat.Fields), {}, RawFormatOn},
    {"Raw Format", "Formats", INI_KEY_AT(c.RawFormat.Formats), {}, RawFormatOn},
    {"Email", "FromAddr", INI_KEY_AT(c.Email.FromAddr), {}},
    {"Email", "Host", INI_KEY_AT(c.Email.Host), {}},
    {"Email", "FromName", INI_KEY_AT(c.Email.FromName), {}},
    {"Email", "UsePosko", INI_KEY_AT(c.Email.UsePosko), {}},
    {"Email", "IMDelay", INI_KEY_AT(c.Email.IMDelay), {}},
    {"Email", "ExpiredCardAlert", INI_KEY_AT(c.Email.ExpiredCardAlert), {}},
    {"Chart", "Enable", INI_KEY_AT(c.Chart.Enable), {}},
    {"System", "NewUI", INI_KEY_AT(c.System.NewUI), {}, Networked}, // the new main screen is the networked edition's
    {"System", "NewUIImageIdx", INI_KEY_AT(c.System.NewUIImageIdx), {}, Networked},
    {"System", "AutoUpdate", INI_KEY_AT(c.System.AutoUpdate), {}},
    {"System", "AutoUpdateURL", INI_KEY_AT(c.System.AutoUpdateURL), {}},
    {"System", "AlarmWavFile", INI_KEY_AT(c.System.AlarmWavFile), {}},
    {"System", "CompanionGroup", INI_KEY_AT(c.System.CompanionGroup), {}, Any, Trimmed},
    {"Notifications", "Enable", INI_KEY_AT(c.Notifications.Enable), {}},
    {"Notifications", "ExpiryDays", INI_KEY_AT(c.Notifications.ExpiryDays), {}},
    {"Plovex", "UserIcons", INI_KEY_AT(c.Plovex.UserIcons), {}},
    {"OV8KS", "Enable", INI_KEY_AT(c.OV8KS.Enable), {}},
    {"OV8KS", "Master", INI_KEY_AT(c.OV8KS.Master), {}},
    {"OV8KS", "EvenUnitAsOutRdr", INI_KEY_AT(c.OV8KS.EvenUnitAsOutRdr), {}},
    {"OV8KS", "UpdateMTZ", INI_KEY_AT(c.OV8KS.UpdateMTZ), {}},
    {"OV8KS", "Master8KSList", INI_KEY_AT(c.OV8KS.Master8KSList), {}},
    {"OV8KS", "QVCCardOnly", INI_KEY_AT(c.OV8KS.QVCCardOnly), {}},
    {"SMS", "Proxy", INI_KEY_AT(c.SMS.Proxy), {}},
    {"CCTV", "CondRecordSec", INI_KEY_AT(c.CCTV.CondRecordSec), {}},
    {"CCTV", "DVR", INI_KEY_AT(c.CCTV.DVR), {}},
    {"CCTV", "TotalCamera", INI_KEY_AT(c.CCTV.TotalCamera), {}},
    {"CCTV", "MDOffGrid", INI_KEY_AT(c.CCTV.MDOffGrid), {}},
    {"CCTV", "Enable", INI_KEY_AT(c.CCTV.Enable), {}},
    {"Interface", "Code", INI_KEY_AT(c.Interface.Code), {}, Any, Upper},
    {"Interface", "InFolder", INI_KEY_AT(c.Interface.InFolder), {}, Any, WithSlash},
    {"Interface", "OutFolder", INI_KEY_AT(c.Interface.OutFolder), {}, Any, WithSlash},
    {"Interface", "StoreFolder", INI_KEY_AT(c.Interface.StoreFolder), {}, Any, WithSlash},
    {"Interface", "TranStfFmt", INI_KEY_AT(c.Interface.TranStfFmt), {}},
    {"MiniServer", "TranPort", INI_KEY_AT(c.MiniServer.TranPort), {}},
    {"Naro", "Header", INI_KEY_AT(c.Naro.Header), {}},
    {"Http", "TOResolve", INI_KEY_AT(c.Http.TOResolve), {}},
    {"Http", "TOConnect", INI_KEY_AT(c.Http.TOConnect), {}},
    {"Http", "TOSend", INI_KEY_AT(c.Http.TOSend), {}},
    {"Http", "TOReceive", INI_KEY_AT(c.Http.TOReceive), {}},
    {"Folders", "RAW", INI_KEY_AT(c.Folders.RAW), {}, Any, WithSlash},
    {"Folders", "WEB", INI_KEY_AT(c.Folders.WEB), {}, Any, WithSlash},
};

#undef INI_KEY_AT

// The keys read or written one at a time where they are used, filling no variable at load:
// their section and name, number or text, their value when the file does not name it, on
// which stations they are used and which file holds them. In the order of IniKey.
//
// Not settings, and so in no table: the other programs' files the station writes or reads
// (the attendance program's Settings.ini, peskarp.ini and ZW2Tms.ini, the dialer's
// ZWdialer.ini), and the data files kept as sections and keys (the fingerprint card files,
// the I/O modules' cache, skin descriptions).
enum class Kind { Number, Text };
// Edition: the edition's settings file (ZWIniFileName); SingleStation and NetworkedFile: that
// edition's own file in the program folder, whatever file a launch token named.
enum class File { Edition, SingleStation, NetworkedFile };
// One row of the second table. def is a text even for a number, since readKind takes its default
// as text and converts it; the def of a Number row must therefore be a valid integer, or the read
// is given up and logged.
struct AloneKey {
    IniKey id;
    const char *section;
    const char *key;
    Kind kind;
    const char *def;
    When when = Any;
    File file = File::Edition;
};

// Indexed directly by IniKey. A new row goes to the same place here as its name has in the enum,
// which the compile-time check below enforces.
constexpr AloneKey alone[] = {
    {IniKey::DatabaseAlias, "Database", "DBAlias", Kind::Text, "ZarvPro"},
    {IniKey::PrinterName, "Printer", "Name", Kind::Text, ""},
    {IniKey::PrinterOutputFile, "Printer", "OutputFile", Kind::Text, ""},
    {IniKey::ScanReader, "System", "ScanRdr", Kind::Number, "0"},
    {IniKey::AttendancePassword, "Options", "ZarvTimePassword", Kind::Text, "8215"},
    {IniKey::UnlockButtonX, "Options", "UnlockButtonX", Kind::Number, "100"},
    {IniKey::UnlockButtonY, "Options", "UnlockButtonY", Kind::Number, "100"},
    // The queued commands' window's place (empty: its default place).
    {IniKey::QueuedCommandsPlace, "Options", "SNF_MsgWin", Kind::Text, ""},
    {IniKey::BackupDriveA, "Folders", "DriveA", Kind::Text, ""},
    {IniKey::BackupDriveB, "Folders", "DriveB", Kind::Text, ""},
    {IniKey::IOModulePort, "Comm Setting", "UMZCommPort", Kind::Number, "1", Networked},
    {IniKey::IOModuleBaud, "Comm Setting", "UMZBaudRate", Kind::Number, "2400", Networked},
    // The latest photos' window: the reader each of its frames shows, and the zoomed frames'
    // texts and place.
    {IniKey::PhotoFrame1, "Photo", "Frame1", Kind::Text, ""},
    {IniKey::PhotoFrame2, "Photo", "Frame2", Kind::Text, ""},
    {IniKey::PhotoFrame3, "Photo", "Frame3", Kind::Text, ""},
    {IniKey::PhotoFrame4, "Photo", "Frame4", Kind::Text, ""},
    {IniKey::ZoomFrame1Name, "Photo", "F1D1", Kind::Text, ""},
    {IniKey::ZoomFrame1Line2, "Photo", "F1D2", Kind::Text, ""},
    {IniKey::ZoomFrame1Line3, "Photo", "F1D3", Kind::Text, ""},
    {IniKey::ZoomFrame2Name, "Photo", "F2D1", Kind::Text, ""},
    {IniKey::ZoomFrame2Line2, "Photo", "F2D2", Kind::Text, ""},
    {IniKey::ZoomFrame2Line3, "Photo", "F2D3", Kind::Text, ""},
    {IniKey::ZoomTop, "Photo", "Top", Kind::Number, "0"},
    {IniKey::ZoomLeft, "Photo", "Left", Kind::Number, "0"},
    // The online transactions' window of a server: its place and size.
    {IniKey::OnlineTranX, "View", "OnlineTranXPos", Kind::Number, "66", Networked},
    {IniKey::OnlineTranY, "View", "OnlineTranYPos", Kind::Number, "22", Networked},
    {IniKey::OnlineTranWidth, "View", "OnlineTranW", Kind::Number, "900", Networked},
    {IniKey::OnlineTranHeight, "View", "OnlineTranH", Kind::Number, "220", Networked},
    // The single station's database: its kind ("P" the local data file, else SQL), the shared
    // folder of a data file on the network and the local data file's folder.
    {IniKey::LocalDatabaseKind, "Database", "DBType", Kind::Text, "P", NotNetworked, File::SingleStation},
    {IniKey::LocalNetDir, "Database", "NetDir", Kind::Text, "", NotNetworked, File::SingleStation},
    {IniKey::LocalDatabaseFolder, "Folders", "Database", Kind::Text, "", NotNetworked, File::SingleStation},
    // The readers a visitor card is taken from ("_ALL_": every visitor room's reader).
    {IniKey::VisitorRemovalReaders, "Controllers", "Removal", Kind::Text, "CTRL001", Networked, File::NetworkedFile},
};

// Keys numbered from 1 that fill a list: their section, the name before the number, how many
// there are and the routine each value goes to.
struct NumberedKeys {
    const char *section;
    const char *prefix;
    int count;
    void (*fill)(int n, const QString &value);
};
// [Comm Ports] COM1 to COM32: the device path of each COM port (empty: its default path).
const NumberedKeys numbered[] = {
    {"Comm Ports", "COM", MaxComPortNo, SetComPortPath},
};

// fill is called for absent keys too, with an empty text. A reload thus also passes on that an
// entry has been taken out of the file, instead of leaving the value of the load before.
void readNumberedKeys(const IniFile &ini)
{
    for (const NumberedKeys &k : numbered)
        for (int n = 1; n <= k.count; ++n)
            k.fill(n, ini.ReadString(QLatin1String(k.section), QLatin1String(k.prefix) + QString::number(n), QString()));
}

// Each IniKey has its row, in order.
constexpr bool aloneInOrder()
{
    // Walks the rows and compares each id with its row number, so a swapped, doubled or left-out
    // row stops the build.
    int i = 0;
    for (const AloneKey &a : alone)
        if (int(a.id) != i++) return false;
    // The count is compared with the last name in IniKey. A name added behind
    // VisitorRemovalReaders must be put here in its place, otherwise the check would not cover it.
    return i == int(IniKey::VisitorRemovalReaders) + 1;
}
static_assert(aloneInOrder(), "every single key has its row, in the order of IniKey");

// The id is used as an index without a range check; the static_assert above is what makes row and
// id agree.
const AloneKey &aloneKey(IniKey id) { return alone[int(id)]; }

QString aloneFile(const AloneKey &a)
{
    // Edition leaves the switch and ends at ZWIniFileName, whose answer depends on the launch
    // token and the edition. The two other values name a fixed file and return at once.
    switch (a.file) {
    case File::Edition: break;
    case File::SingleStation: return iniPath(StdEditionIniName());
    case File::NetworkedFile: return iniPath(NetEditionIniName());
    }
    return ZWIniFileName();
}

bool applies(When when)
{
    switch (when) {
    case Any: return true;
    case NotNetworked: return !NetEdition;
    case Networked: return NetEdition;
    // Looks at the value in IniCfg, not in the file. While the table is being read this is the
    // value just loaded, because [Raw Format] Enable stands above the rows that depend on it.
    // Moving it below them would make them follow the previous load.
    case RawFormatOn: return IniCfg.RawFormat.Enable;
    }
    return false;
}

// own is the key's member in a fresh TIniSettings, or the program-wide variable itself.
template <class T>
T defaultOf(const Key &k, const TIniSettings &initial, const T &own)
{
    if (std::holds_alternative<std::monostate>(k.def)) {
        // A program-wide variable has no initial value to fall back on: its key names one.
        const std::less<const void *> before;
        // Finds out whether own lies inside the fresh settings object. If it does not, it is a
        // program-wide variable, whose present value would otherwise pass for a default. std::less
        // is used because comparing pointers to unrelated objects with < has no specified result,
        // while std::less gives a consistent order.
        if (before(&own, &initial) || !before(&own, &initial + 1))
            throw error(QStringLiteral("settings key [%1] %2 names no default").arg(QLatin1String(k.section), QLatin1String(k.key)));
        return own;
    }
    if constexpr (std::is_same_v<T, QString>) {
        const QString text = QString::fromUtf8(std::get<const char *>(k.def));
        // The program folder is put in front of the default only. A path named in the file is
        // taken as it stands, while the default "Map/" becomes ExeDir followed by "Map/".
        return k.flags & BesideProgram ? ExeDir + text : text;
    } else {
        return std::get<T>(k.def);
    }
}

// Shapes a text after reading. The cut comes first and the slash last, so a folder text keeps its
// slash whatever the steps before have removed. Defaults pass through here as well, since readKey
// hands over whatever ReadString returned.
QString takeIn(const Key &k, QString text)
{
    if (k.maxLength > 0) text = ShortString(text, k.maxLength);
    if (k.flags & Upper) text = text.toUpper();
    if (k.flags & Trimmed) text = text.trimmed();
    if (k.flags & WithSlash) text = AddBackSlash(text);
    return text;
}

// One key of the table into its member; initial is a fresh TIniSettings for the defaults.
void readKey(const IniFile &ini, const Key &k, TIniSettings &initial)
{
    const QString section = QLatin1String(k.section);
    const QString key = QLatin1String(k.key);
    // std::visit calls the lambda with the accessor the row holds, and the type of the variable
    // behind it selects ReadBool, ReadInteger or ReadString at compile time. A fourth type of
    // setting needs a branch here, an alternative in Key::field and one in writeValue.
    std::visit(
        [&](auto field) {
            auto &target = field(IniCfg);
            using T = std::remove_reference_t<decltype(target)>;
            // The accessor runs a second time, now on the fresh object, to get the default. A key
            // missing from the file therefore sets the member back to its initial value, even when
            // an earlier load had changed it.
            const T def = defaultOf<T>(k, initial, field(initial));
            if constexpr (std::is_same_v<T, bool>)
                target = ini.ReadBool(section, key, def);
            else if constexpr (std::is_same_v<T, int>)
                target = ini.ReadInteger(section, key, def);
            else
                target = takeIn(k, ini.ReadString(section, key, def));
        },
        k.field);
}

void readKeys(const IniFile &ini)
{
    // Made anew for each load, so the defaults come from the type's initial values and not from
    // IniCfg, which may already hold loaded and corrected settings.
    TIniSettings initial;
    for (const Key &k : table)
        if (applies(k.when)) readKey(ini, k, initial);
}

// The table's key that fills this variable (nullptr when no key fills it).
const Key *keyFilling(const void *setting)
{
    // The search goes by address, so a caller has to pass the variable itself. A copy, or the same
    // member in another TIniSettings object, is not found, because the accessors are applied to
    // IniCfg.
    for (const Key &k : table) {
        const void *member = std::visit([](auto field) -> const void * { return &field(IniCfg); }, k.field);
        if (member == setting) return &k;
    }
    return nullptr;
}

// A setting's value as its key is written back with the settings.
bool writeValue(IniFile &ini, const Key &k, const std::variant<bool, int, QString> &value)
{
    const QString section = QLatin1String(k.section);
    const QString key = QLatin1String(k.key);
    // The alternative held in value chooses the writer. bool and int stay apart here, so a flag is
    // written by WriteBool and not as a number.
    if (const bool *b = std::get_if<bool>(&value)) return ini.WriteBool(section, key, *b);
    if (const int *n = std::get_if<int>(&value)) return ini.WriteInteger(section, key, *n);
    return ini.WriteString(section, key, std::get<QString>(value));
}

// False at the first key the file would not take; the keys before it are written.
bool writeSavedKeys(IniFile &ini)
{
    for (const Key &k : table) {
        // Only the flag is tested, not the row's When. The rows marked Saved are read on every
        // station; marking one that is read on some stations only would make the others write a
        // value they never loaded.
        if (!(k.flags & Saved)) continue;
        const std::variant<bool, int, QString> value =
            std::visit([](auto field) { return std::variant<bool, int, QString>(field(IniCfg)); }, k.field);
        if (!writeValue(ini, k, value)) return false;
    }
    return true;
}

} // namespace iniKeys

// Writes one setting's key into file; see StoreSetting.
bool storeSettingIn(const QString &file, const void *setting, const std::variant<bool, int, QString> &value, QString *error)
{
    // Finds the key by the variable's address, but writes the value handed in. The variable is
    // left alone, so a caller who wants both must also assign it or call ReloadSetting. The value
    // goes to the file as given, without the cutting and folding of takeIn. The error text is
    // filled on failure only.
    try {
        const iniKeys::Key *k = iniKeys::keyFilling(setting);
        if (!k) throw ::error(QStringLiteral("no key of the settings file fills this setting"));
        IniFile ini(file);
        if (!iniKeys::writeValue(ini, *k, value)) throw ::error(ini.ErrorString());
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<WriteIni>") + ExceptionText(e));
        if (error) *error = ExceptionText(e);
        return false;
    }
}

namespace iniKeys {
} // namespace iniKeys

// -1 stands for no database callback. It is below each minimum the callers test for, so a feature
// that needs rows is switched off when they cannot be counted.
int countRows(const QString &sql) { return g_iniHooks.countRows ? g_iniHooks.countRows(sql) : -1; }

// A station is a server ("S") or, whatever else the file says, a client ("C").
void keepKnownRole()
{
    // The comparison is exact, but a role from the file has been put in upper case by its row's
    // flag, so "s" also makes a server. Every other text ends as "C", and later code has two
    // values to deal with.
    if (StationRole != QLatin1String("S")) StationRole = QStringLiteral("C");
}

// The attendance program's drive follows the station's when the station is installed on
// another drive than C. Paths of this platform carry no drive letter, so this only acts
// on settings still written in the original platform's form.
void relocateAttendancePaths()
{
    const QChar drive = driveLetter(ExeDir);
    if (drive.isNull() || drive == QLatin1Char('C')) return;
    // Exchanges the letter of a path that has one and returns other paths unchanged. With the
    // station on D, "C:\Attend" becomes "D:\Attend", while "/srv/attend" stays.
    auto moved = [drive](QString p) {
        if (!driveLetter(p).isNull()) p[0] = drive;
        return p;
    };
    IniCfg.AccessReport.PeskarPath = moved(IniCfg.AccessReport.PeskarPath);
    IniCfg.Options.ZWTMSDBPath = moved(IniCfg.Options.ZWTMSDBPath);
    IniFile local(iniPath(QStringLiteral("Peskarp.ini")));
    const QString path = moved(local.ReadString(QStringLiteral("Server"), QStringLiteral("Path"), QStringLiteral(" ")));
    // A failed write throws out of applyRules. LoadIniInfo catches it and logs it, but its later
    // steps, among them the bus ports and the opening of the port, are then left out for this
    // load.
    if (!local.WriteString(QStringLiteral("Server"), QStringLiteral("Path"), path)) throw error(local.ErrorString());
    const QString folder = AddBackSlash(path);
    // The path just written locally leads to the second copy in the attendance program's own
    // folder, which gets the same value. ZW2Tms.ini beside it is then given both directions: the
    // station's program folder and the attendance path.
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
    // A fixed interval, set before the keys are read and taken from none of them.
    IniWindow.CommTimerInterval = 50;
    // Comes before the lines below because they use its results: the language for the code page,
    // the poll delay for the countdown and the raw format's switch for its field lists.
    iniKeys::readKeys(ini);
    // Older settings and texts that are not UTF-8 are in the language's code page.
    SetLegacyCodePage(LanguageCodePage(c.Options.LanguageFile));
    PollDelayCountdown = c.Options.PollDelaySec;
    // The new main screen belongs to the networked edition.
    if (!NetEdition) c.System.NewUI = false;
    // The driver's extra traces stay off whatever the file says.
    c.Options.LogCommIn = false;
    c.Options.LogGoOut = false;
    // The layout texts are loaded only when the raw format is on, so they are broken into items
    // under the same condition. With it off, Rawtype keeps what it held before.
    if (c.RawFormat.Enable) {
        Rawtype.Folder = c.RawFormat.Folder;
        BreakIntoRawItems(QLatin1Char('N'), c.RawFormat.Filename);
        BreakIntoRawItems(QLatin1Char('F'), c.RawFormat.Fields);
        BreakIntoRawItems(QLatin1Char('L'), c.RawFormat.Formats);
        SetCode();
    }
    // SaveIniInfo later passes this folder to the driver as its place for temporary files, so it
    // has to be set before that call.
    RawDir = c.Folders.RAW;
}

// The corrections and edition rules, in the order the station applies them.
void applyRules()
{
    // The corrections are made in memory. One that touches a key marked Saved, such as
    // MaxMapPause, reaches the file when LoadIniInfo ends in SaveIniInfo. The other keys keep
    // their old text in the file, and their correction is made again at the next load.
    TIniSettings &c = IniCfg;

    // 2.
    if (c.MapSetting.MaxMapPause < 1) c.MapSetting.MaxMapPause = 5;
    // A number outside 1 to 50 goes to 1 and not to the nearer limit: 51 becomes 1. The web expiry
    // below works the other way and is cut to its limit, so 301 becomes 300.
    if (c.Options.MsgScrollTimes < 1 || c.Options.MsgScrollTimes > 50) c.Options.MsgScrollTimes = 1;
    // Raises 1 to 4 to 5. Zero and negative numbers do not meet the condition and stay as they
    // are.
    if (c.Options.OnStartSendDTSec >= 1 && c.Options.OnStartSendDTSec <= 4) c.Options.OnStartSendDTSec = 5;
    if (c.WebServer.WebExpiredSec > 300) c.WebServer.WebExpiredSec = 300;
    c.WebServer.MaxConnections = std::clamp(c.WebServer.MaxConnections, 1, MaxWebConnections);
    // Must follow the line above, as it takes the corrected total for its upper limit. That total
    // is at least 1, which keeps the bounds of std::clamp in order. A total of 0 with 8 per
    // address becomes 1 and 1; a total of 20 with 50 per address gives 20 and 20.
    c.WebServer.MaxConnectionsPerAddress = std::clamp(c.WebServer.MaxConnectionsPerAddress, 1, c.WebServer.MaxConnections);
    if (IPByDomainName) DText(999, QStringLiteral("Use Domain Name"));
    // 3.
    keepKnownRole();
    // 4.
    if (!c.Options.IgnoredTRCodes.isEmpty()) DText(999, QStringLiteral("IgnoredTRCodes=") + c.Options.IgnoredTRCodes);
    // Both ends fall back to the same value: 0 and 301 each become 10.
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
            // Switched off for this run only. The key is not marked Saved, so the file still asks
            // for it and the message comes again at the next load.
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
        // Zero or less leaves the resume function off and never gets here. A smaller positive
        // value is raised before the countdown takes it over, so 30 starts the countdown at 60.
        if (c.CommSetting.ScanResumeSec < 60) c.CommSetting.ScanResumeSec = 60;
        ResumeCountdown = c.CommSetting.ScanResumeSec;
        DText(20, QStringLiteral("Scan.Resume=") + QString::number(c.CommSetting.ScanResumeSec));
    }
    if (c.Server.UpdateCtrlDTMin > 0) {
        // The starting time is taken only when the update is on. Values from 1 to 59 are then
        // raised to 60; zero or less leaves both the setting and the time alone.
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
    // Comes after the master list was handed to its callback, and clears MasterF8 alone.
    // MasterF8List and what the callback made of it remain.
    if (c.ZKFP.USBScanner) {
        DText(999, QStringLiteral("Disable F8.Master - due to USBScanner=1"));
        c.ZKFP.MasterF8.clear();
    }
    // 12.
    RejectExitList.clear();
    // The list was emptied just before, outside this condition, so a setting that has become empty
    // also removes the entries of an earlier load.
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
        // Points at the switch inside IniCfg, so clearing it through the pointer turns the setting
        // itself off.
        bool *on;
        const char *name;
    };
    // The order of the rows is the priority. With Sulcrin and PZP both on, Sulcrin comes first and
    // stays, and PZP is switched off. A new link needs a row here to take part in the rule.
    const Link links[] = {{&c.Options.Zolun_Link, "Zolun Link"},
                          {&c.Options.Sulcrin_Link, "Sulcrin Link"},
                          {&c.Options.ZarvTime_Link, "Zarv.Time Link"},
                          {&c.Options.Vandrel_Link, "Vandrel Link"},
                          {&c.Options.PZPSQL_Link, "PZP Link"}};
    bool linked = false;
    for (const Link &l : links) {
        // Once one link has been taken, the else branch clears the rest. For a link that was off
        // anyway the assignment changes nothing.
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
    // Unlike the retry count above, 0 is let through here and reaches the driver as
    // MaxDeviceDownCount. Values below 0 or above 10 become 1.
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
        // Has to be cleared before step 17, which goes by this switch when it decides whether to
        // rewrite the attendance program's files.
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
        // Switched on first and taken back further down if too few cards are exempted. The flag
        // was cleared ahead of the test, so 0 days also ends a state left by an earlier load.
        CardInactiveOn = true;
        if (CardInactiveDays > 9) {
            DText(999, QStringLiteral("Inactive cards > ") + QString::number(CardInactiveDays) +
                           QStringLiteral(" days will be removed from controllers."));
        } else {
            // Values from 1 to 9 become 10: 5 is raised to 10, while 30 stays 30 and is named in
            // the message above. Since the limit is applied in memory, the file keeps the 5.
            CardInactiveDays = 10;
            DText(999, QStringLiteral("Inactive days: Minimum 10 days - reset to 10."));
        }
        // Fewer than two exempted cards turn the function off, and so does the -1 of a count that
        // could not be made. CardInactiveDays keeps its value; CardInactiveOn is what tells
        // whether the function is on.
        if (countRows(QStringLiteral("select * from cdactive where status='E'")) < 2) {
            DText(999, QStringLiteral("Inactive: option turned off - at least 2 cards must be exempted."));
            CardInactiveOn = false;
        }
        // Called whenever a number of days is set, even if the test above has just switched the
        // function off.
        if (g_iniHooks.prepareInactiveCards) g_iniHooks.prepareInactiveCards();
    }
    // 20.
    c.Options.OnlineTransparency = std::clamp(c.Options.OnlineTransparency, 50, 250);
    // 21.
    if (StdEdition) {
        DText(10, QStringLiteral("Carparkcounters=") + c.Options.CarParkCounters);
        // The menu entry shows only when counters are named. In the other editions this line is
        // not reached and the visibility stays as it was.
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
        // Throws when a list does not fit. The lines below are then skipped, so a station with
        // MultiCommOn but unusable lists does not get UseThisCommOnly from here.
        parseBusLists(IniCfg.CommSetting.CommPortList, IniCfg.CommSetting.BaudRateList);
        if (MultiCommOn) {
            // Set before LoadIniInfo looks at it in step 23, so the notice with the COM port is
            // logged for these stations as well.
            UseThisCommOnly = true;
            // Builds the text for four neighbouring buses, starting at first: busLine(5) covers
            // buses 5 to 8. With ports 1 and 2 the line begins "Bus1=COM1  Bus2=COM2".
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
            // Uses the same length test as parseBusLists, so the second line appears exactly when
            // eight buses were read. The server's memo below gets the first four only.
            if (IniCfg.CommSetting.CommPortList.size() > 8) DText(999, busLine(5));
            if (NetEdition && StationRole == QLatin1String("S") && g_iniHooks.serverMemoLine) g_iniHooks.serverMemoLine(line);
        }
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<LoadIniInfo1>") + ExceptionText(e));
    }
}

} // namespace

// Replaces the whole set at once: callbacks missing from the new set are gone, not kept from the
// old one. It has to run before LoadIniInfo if loading is to open the port or count rows.
void SetIniHooks(TIniHooks hooks) { g_iniHooks = std::move(hooks); }
// Gives access to the live set, so a single callback can be changed without touching the others.
TIniHooks &IniHooks() { return g_iniHooks; }

// Chooses the settings file in a fixed order: the launch token's name, then the networked edition,
// the standard one and last the plain one. The name is worked out at each call and not stored, so
// reads and writes follow a later change of the token or edition variables.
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
    // Loads the port paths alone and leaves IniCfg untouched. There is no catch here, so an
    // exception from reading the file goes to the caller, whereas LoadIniInfo does the same step
    // inside its own try block.
    iniKeys::readNumberedKeys(IniFile(ZWIniFileName()));
}

void LoadStationRole()
{
    try {
        const IniFile ini(ZWIniFileName());
        TIniSettings initial;
        // Reads a single row with the same code as the full load, so the default "C" and the
        // folding to upper case hold here too. No other setting changes.
        if (const iniKeys::Key *role = iniKeys::keyFilling(&StationRole)) iniKeys::readKey(ini, *role, initial);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<LoadRole>") + ExceptionText(e));
    }
    // Stands outside the try block, so the role is one of the two known ones even when the file
    // could not be read.
    keepKnownRole();
}

void LoadIniInfo()
{
    try {
        const IniFile ini(ZWIniFileName());
        // The order of the steps counts. The rules need the loaded values, and the port paths have
        // to be known before SaveIniInfo opens a port. SaveIniInfo comes after the corrections so
        // that the driver and the file get corrected values. An exception in one step skips the
        // rest.
        loadSettings(ini);
        iniKeys::readNumberedKeys(ini);
        applyRules();
        applyBusPorts();
        // 23.
        if (UseThisCommOnly) TryErrLog(QStringLiteral("UseThisCommOnly set to true : COM") + QString::number(CommPortNo));
        // 24.
        if (IniCfg.AccessReport.TransSelect.isEmpty()) IniCfg.AccessReport.TransSelect = QString(30, QLatin1Char('1'));
        // 25. A networked client leaves the controllers to the server and never opens the port.
        if (NetEdition && StationRole == QLatin1String("C")) {
            IniWindow.RefreshSulcrin1Visible = IniCfg.Sulcrin.RefreshMenu;
            // Only the opening is left out. The marked keys are still written, the panel texts set
            // and the driver configured. A TransSelect filled with thirty '1's above also goes
            // into the file here, as its key is marked Saved.
            SaveIniInfo(false);
        } else {
            SaveIniInfo(true);
        }
        // 26.
        if (IniCfg.Options.CondIOEnabled && countRows(QStringLiteral("select * from cond_pck")) < 1)
            IniCfg.Options.CondIOEnabled = false;
        // Taken from the setting after the edition rules, so outside the networked edition both
        // chart entries are hidden whatever the file says.
        IniWindow.Chart1Visible = IniCfg.Chart.Enable;
        IniWindow.DailyAnalysis1Visible = IniCfg.Chart.Enable;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<LoadIniInfo2>") + ExceptionText(e));
    }
    // Outside the try block, so the window is brought up to date after a failed load too.
    // SaveIniInfo makes the same call, so the callback must bear being run twice in one load.
    if (g_iniHooks.windowStateChanged) g_iniHooks.windowStateChanged();
}

bool SaveSettingsToIni(QString *error)
{
    try {
        IniFile ini(ZWIniFileName());
        // Stops at the first key that is refused. The result is then false although earlier keys
        // may have been written; error is filled only in that case, and the variables keep their
        // values.
        if (!iniKeys::writeSavedKeys(ini)) throw ::error(ini.ErrorString());
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SaveSet>") + ExceptionText(e));
        if (error) *error = ExceptionText(e);
        return false;
    }
}

// Corrects the port settings, saves the marked keys, sets the panel texts and hands the settings
// to the driver, in this order, so that file, window and driver agree. A failed save is reported
// through writeError and does not stop the driver from being configured. openPort decides about
// the last step alone.
void SaveIniInfo(bool openPort, QString *writeError)
{
    try {
        // 1.
        if (!isOneOf(CommBaudRate, {1200, 2400, 4800, 9600, 19200, 38400})) CommBaudRate = 2400;
        // A number outside the range goes back to COM1, as an unlisted baud rate goes back to
        // 2400: 57600 would become 2400. Both corrections come before the save and so replace the
        // wrong value in the file.
        if (CommPortNo < 1 || CommPortNo > 32) CommPortNo = 1;
        static const QStringList kTypes{QStringLiteral("OV68"), QStringLiteral("OV60"), QStringLiteral("OV64"),
                                        QStringLiteral("OV65"), QStringLiteral("OV62"), QStringLiteral("OV83")};
        // The name must match exactly, in upper case. The list is built once, at the first call,
        // and a new interface type has to be added to it, or it is turned into "OV60" here and in
        // the file.
        if (!kTypes.contains(CommInterfaceType)) CommInterfaceType = QStringLiteral("OV60");
        // 2.
        SaveSettingsToIni(writeError);
        // 3.
        IniWindow.CommPanelText = QStringLiteral("COM%1   %2").arg(CommPortNo).arg(CommBaudRate);
        if (NetEdition) {
            // The panel text with a space in front, such as " COM3   9600". It must be formed
            // after the panel text above.
            IniWindow.ServerComm_EditText = QLatin1Char(' ') + IniWindow.CommPanelText;
            IniWindow.ServerStart_EditText = QLatin1Char(' ') + FormatDateTime(QStringLiteral("ddd dd/mm/yyyy hh:nn:ss"), Now());
        }
        IniWindow.OVcomPanelText = CommInterfaceType;
        // 4.
        TCommDriverSettings s;
        // The driver gets a snapshot. A setting changed afterwards in IniCfg or one of these
        // variables does not reach it until SaveIniInfo runs again and builds a new one.
        s.Port = CommPortNo;
        s.BaudRate = CommBaudRate;
        s.Communicator_Type = CommInterfaceType;
        // Without a raw folder the driver's temporary files go to the program folder. The slash is
        // added here because RawDir may also have been set without one by other code.
        s.TmpPath = RawDir.isEmpty() ? ExeDir : AddBackSlash(RawDir);
        s.MaxDeviceDownCount = IniCfg.CommSetting.DeviceDownCount;
        s.OV4500QA = IniCfg.SystemStatus.OV4500QA;
        // This flag and the next are cleared by loadSettings, so right after a load both are
        // false. They can be true here only if they were switched on later.
        s.LogCommIn = IniCfg.Options.LogCommIn;
        s.LogGoOut = IniCfg.Options.LogGoOut;
        s.ReplyTimeout10ms = IniCfg.CommSetting.CommTimeOut10ms;
        s.IndiComm = IndiCommOn;
        s.SpeedTrans = SpeedTransOn;
        // Stored before the callback runs, so CommDriverSettings is current even when no callback
        // is set.
        CommDriverSettings = s;
        if (g_iniHooks.configureDriver) g_iniHooks.configureDriver(s);
        // 5.
        CommFailed = false;
        // CommFailed was cleared just before. With openPort false, or without a callback, it stays
        // false: it tells that an attempt has failed, not that a port is open.
        if (openPort && g_iniHooks.openCommPort) {
            const QString failure = g_iniHooks.openCommPort();
            // The callback answers with an empty text on success and with the reason otherwise. A
            // failure is logged and remembered in CommFailed, and the routine goes on to its end.
            if (!failure.isEmpty()) {
                TryErrLog(QStringLiteral("<SaveIniInfo1>") + failure);
                CommFailed = true;
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SaveIniInfo2>") + ExceptionText(e));
    }
    // Also reached after an exception, so the window shows whatever state was arrived at.
    if (g_iniHooks.windowStateChanged) g_iniHooks.windowStateChanged();
}

// Writes a key by its name, without the tables, so neither its existence there nor its type is
// checked. It returns false and fills error when the file refuses the value or a number is
// malformed, and it lets no std::exception out.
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
    readKind(ZWIniFileName(), kind, section, key, def, result);
}

QString ReadFromZWINIni(QChar kind, const QString &section, const QString &key, const QString &def)
{
    // Set beforehand because the read leaves it alone on failure; the caller then gets the
    // default.
    QString result = def;
    ReadFromZWINIni(kind, section, key, def, result);
    return result;
}

QString IniKeyText(IniKey id)
{
    const iniKeys::AloneKey &a = iniKeys::aloneKey(id);
    const QString def = QString::fromUtf8(a.def);
    // Starts as the row's default, which is also what is returned when the file cannot be read.
    // The failure shows in the log alone.
    QString value = def;
    readKind(iniKeys::aloneFile(a), a.kind == iniKeys::Kind::Number ? QLatin1Char('I') : QLatin1Char('S'), QLatin1String(a.section),
             QLatin1String(a.key), def, value);
    return value;
}

// Meant for rows of kind Number, whose text is a plain integer in every case, the default
// included. For a text that is no number toInt gives 0.
int IniKeyNumber(IniKey id) { return IniKeyText(id).toInt(); }

bool SetIniKey(IniKey id, const QString &value, QString *error)
{
    const iniKeys::AloneKey &a = iniKeys::aloneKey(id);
    try {
        // The row's kind decides about the check: a Number row refuses a text such as "12a", the
        // file stays unchanged and the result is false. For a Text row any value is passed to the
        // file.
        writeKind(iniKeys::aloneFile(a), a.kind == iniKeys::Kind::Number ? QLatin1Char('I') : QLatin1Char('S'), QLatin1String(a.section),
                  QLatin1String(a.key), value);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<WriteIni>") + ExceptionText(e));
        if (error) *error = ExceptionText(e);
        return false;
    }
}

// setting is taken by reference because its address is what identifies the key. Passing a copy
// gives false with an error text. The template parameter makes both arguments the same type, which
// then selects the alternative of the variant, so a flag cannot be stored as a number by mistake.
template <class T>
bool StoreSetting(const T &setting, const T &value, QString *error)
{
    return storeSettingIn(ZWIniFileName(), &setting, value, error);
}

// Same as StoreSetting, for a file named by the caller. The key is still found through the table,
// so section and name are those of the station's own settings file.
template <class T>
bool StoreSettingIn(const QString &file, const T &setting, const T &value, QString *error)
{
    return storeSettingIn(file, &setting, value, error);
}

// Reads one key again and returns the variable. Neither the row's When nor the rules of applyRules
// are applied, so the value may differ from the one a full load would leave. If the key is unknown
// or the file cannot be opened, the variable keeps its value and the failure is logged.
template <class T>
T ReloadSetting(T &setting)
{
    try {
        const iniKeys::Key *k = iniKeys::keyFilling(&setting);
        if (!k) throw error(QStringLiteral("no key of the settings file fills this setting"));
        const IniFile ini(ZWIniFileName());
        TIniSettings initial;
        iniKeys::readKey(ini, *k, initial);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ReadIni>") + ExceptionText(e));
    }
    return setting;
}

// The template bodies are in this file, so other files can link only to the types listed here.
// They are the three types Key::field can hold; a new one has to be added in both places.
template bool StoreSetting<bool>(const bool &, const bool &, QString *);
template bool StoreSetting<int>(const int &, const int &, QString *);
template bool StoreSetting<QString>(const QString &, const QString &, QString *);
template bool StoreSettingIn<bool>(const QString &, const bool &, const bool &, QString *);
template bool StoreSettingIn<int>(const QString &, const int &, const int &, QString *);
template bool StoreSettingIn<QString>(const QString &, const QString &, const QString &, QString *);
template bool ReloadSetting<bool>(bool &);
template int ReloadSetting<int>(int &);
template QString ReloadSetting<QString>(QString &);

void WritetoVandrelIni(QChar kind, const QString &section, const QString &key, const QString &value)
{
    try {
        // A wrong kind is turned away before the folder is looked up, so it leaves no trace in the
        // log.
        if (kind != QLatin1Char('I') && kind != QLatin1Char('S')) return;
        // Only a folder of this machine is written to.
        const QString file = GuardedJoin(AttendanceFolder(), QStringLiteral("Settings.ini"));
        // No usable folder ends the write before a file is touched. The message quotes the setting
        // as it was entered, so the log shows which text has to be changed.
        if (file.isEmpty())
            throw error(QStringLiteral("attendance program folder \"") + IniCfg.AccessReport.PeskarPath +
                        QStringLiteral("\" is not a folder of this computer"));
        writeKind(FindFileNoCase(file), kind, section, key, value);
    } catch (const std::exception &e) {
        // The caller gets no result: a failed write shows only in the log.
        DText(999, QStringLiteral("<WriteChrIni>") + ExceptionText(e));
    }
}

QString AttendanceFolder()
{
    const QString setting = IniCfg.AccessReport.PeskarPath.trimmed();
    // An unset folder and one with a drive letter both give an empty text, which callers must take
    // as "no folder". "D:\Attend" is such a path: it cannot be reached on this platform and must
    // not be mistaken for a relative one.
    if (setting.isEmpty() || !driveLetter(setting).isNull()) return {};
    // Backslashes are turned round first, so a relative path typed in the old style still works:
    // "attend\data" becomes "attend/data/", and the next line puts the program folder in front of
    // it.
    const QString path = IncludeTrailingSlash(QString(setting).replace(QLatin1Char('\\'), QLatin1Char('/')));
    return QDir::isAbsolutePath(path) ? path : ExeDir + path;
}

QString HolderPhotoFolder()
{
    // The result ends in a slash, so callers can append a file name directly. An unset folder
    // gives "photo/" below the program folder. A relative path is returned as it is, without the
    // program folder in front, unlike in AttendanceFolder.
    const QString dir = PhotoDir.trimmed();
    if (dir.isEmpty()) return ExeDir + QStringLiteral("photo/");
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}
