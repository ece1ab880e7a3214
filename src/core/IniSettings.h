#pragma once
// The edition's settings file: which file, every key the station reads at start-up with its
// default and corrections, and the few routines that write single keys back.
//
// A key the station knows under a program-wide name is kept in that variable (the ones of
// core/Globals.h, core/LocalText.h and core/DBIniSettings.h, and those below); every other
// key is a field of IniCfg, in a struct per section, named after the key. One table in
// IniSettings.cpp names every key with its section, default and the variable it fills;
// LoadIniInfo reads the file through it and SaveSettingsToIni writes back through it.

#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/LocalText.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

// Name carried by a launch token: the station then uses <name>.ini.
inline QString LaunchIniName;

// The most connections the web server may be set to hold.
inline constexpr int MaxWebConnections = 1024;

// Program-wide settings ([Comm Setting] unless said otherwise).
inline int LanPort = 4001;            // IPPort: TCP port of the LAN converters
inline int LanLoginMode = 0;          // LANMode: 1 = login and logout around each exchange
inline bool IndiCommOn = false;       // IndiComm: buses 2 to 4 on serial ports of their own
inline bool SpeedTransOn = false;     // SpeedTrans: received records go to the line queue
inline bool MultiCommOn = false;      // MultiCommSupport: one COM port per bus
inline int CommMaxRetry = 1;          // MaxRetry, 1 to 5
inline bool UseThisCommOnly = false;  // UseThisCommOnly (also set by MultiCommSupport)
// One COM port and baud rate per bus, buses 1 to 8 (entry 0 unused). A baud rate of 0 means
// the main CommBaudRate.
struct TBusPort {
    int Port = 0;
    int Baud = 0;
};
inline std::array<TBusPort, 9> BusPortTable{};
inline bool CommFailed = false;       // opening the main serial port failed

inline bool IPByDomainName = false;   // [Options] UseDomainName: device addresses are host names
inline bool FirstLastNames = false;   // [Options] FirstLastName
inline bool YmdDates = false;         // [Options] AltDateFormat = "YYYYMMDD": dates shown year first
inline bool CmdQueueMode = false;     // [Options] SendNForget: card commands go through the queue
struct TLangIDs {
    int LanguageID = 0;               // [Options] LanguageID
    int PrevLID = 0;                  // [Options] PrevLID
};
inline TLangIDs LangIDs;
inline QString PhotoDir;              // [Server] PhotoPath
// The one folder card holder and operator photos live in: [Server] PhotoPath, else the
// program folder's "photo/"; always with a trailing "/". Picker, camera, editors, delete,
// map and web all go through it.
QString HolderPhotoFolder();
// The attendance program's folder, [Access Report] PeskarPath, as a folder of this computer
// with a trailing "/": backslashes read as separators, a folder without a root lies beside
// the program. Empty when the setting names a drive of the original platform ("c:\peskar\"),
// which is no folder here. Every reader of the setting goes through this.
QString AttendanceFolder();
inline bool TokenLogin = false;       // [Server] UseToken
inline int CardInactiveDays = 0;      // [Cards] InactiveDays
inline bool CardInactiveOn = false;   // InactiveDays above 0 and accepted at load
inline bool TenDigitCard = false;     // [Cards] 10Digits
inline QString RawDir;                // [Folders] RAW, with a trailing separator

// Working values the loader starts.
inline int PollDelayCountdown = 0;    // seconds until the next poll cycle may start
inline int ResumeCountdown = 0;       // seconds until scanning resumes by itself
inline QDateTime UpdateCtrlDTStart;   // start of the controller clock update interval
inline QStringList RejectExitList;    // [Cards] RejectExitCtrl split at ","

struct TIniSettings {
    struct {
        bool OnLinePrinting = false;
        bool BuzzerOnAlarm = true;
        int CommTimeOut10ms = 20;
        bool EnforceIPReconnect = false;
        int CommSwitchDelayMSec = 300;
        bool LANCommand = false;
        bool OnErrorCloseComm = false;
        bool AutoDetectCtrl = false;
        int IPTimeOut50ms = 200;
        int ScanResumeSec = 0;
        QString ProxyIP;
        int ProxyPort = 80;
        bool WarnNetworkDown = false;
        int DeviceDownCount = 10;
        QString CommPortList = QStringLiteral("1234");
        QString BaudRateList;
    } CommSetting;
    struct {
        int MaxMapPause = 5;
        bool ShowDeviceTag = false, OpaqueDeviceTag = false, IconNoModelCode = false, MapFromDB = false;
    } MapSetting;
    struct {
        QString TransSelect = QString(30, QLatin1Char('1'));
        bool DorarazTrans = false;
        bool CommaDelimited = false;  // "Comma Delimited"
        bool TimeClock = false;
        QString PeskarPath = QStringLiteral("c:\\peskar\\");
        bool DirectPrint = false, TemporaryCard = false;
        QString DirectPrinterName = QStringLiteral("PRN");
        QString ExportDateFormat = QStringLiteral("mmdd");
        bool ExtendedTRView = false, KamuLan3Format = false, TrafficCount = false, AccessLevelField = false;
        QString ASCDateFormat, ASCTimeFormat;
        int ASCNameSize = 0;
        QString TranExportXQ, TranExportXDate;
    } AccessReport;
    struct {
        bool Query = true;
        int DiskSpaceWarning = 20;
        bool OV4500QA = false;
    } SystemStatus;
    struct {
        bool HolidayIgnoreYear = false, LogCommIn = false, LogGoOut = false;
        // On unless the settings file turns it off: a card stops opening once its expiry
        // date has passed and starts opening on its start date without anyone sending it.
        bool StartExpiryEnforce = true;
        bool PZPPZMFormat = false, DirectPZPTMCLK = false;
        QString LanguageFile;
        int MsgScrollTimes = 1;
        bool AlarmZone = false, AutoCorrect = false, No3K3Resistor = false;
        QString TriggerCode = QStringLiteral("00");
        bool NewInterface = false;
        int DOAlarmDelaySec = 20, OV4x00CardDelayMsec = 20, OV5500L7UploadRecSize = 20;
        bool ExportDATwithDoorNumber = true;
        int PollDelaySec = 0, PollDelayMiliSec = 0;
        QString VIPList;
        int OnlineCheck = 1;
        bool UseZwinDLL = false;
        QString PZPCutOffTime = QStringLiteral("0000");
        bool NewOnlineGrid = false;
        QString BackDropImageFile = QStringLiteral("Kamuwin.jpg");
        bool DailyUpdateControllerTime = false;
        int OnStartSendDTSec = 0;
        bool UseSkin = false;
        int SkinNo = 2;
        QString SkinFile;
        bool OV9000Support = false, AutoPreindex = false, ZWTMS = false;
        bool Vandrel_Link = false, ZarvTime_Link = false, Sulcrin_Link = false;
        bool IgnoreInOutCode = false;
        QString CarParkCounters;
        bool AutoInsDelImportedCards = false;
        int OnlineTransparency = 200, MainScreenMode = 2;
        bool FRLogin = false;
        QString ZWTMSDBPath;
        bool EnableAttendAgent = false, TouchScreen = false, TreeView = false, UnlockAllButton = false;
        QString IgnoredTRCodes;
        int TVPanelWidth = 0, ClientDelaySec = 10;
        bool ZWTMSAllInOut = false, CondIOEnabled = false, AreaLocationEnable = false, LatestPhotoEnable = false;
        bool RetainOnlineScr = false, PZPSQL_Link = false;
        QString TMSControllers;
        bool KeylockRetry = false;
        bool PinOnly20 = false;  // "20PinOnly"
        bool ExtendedAreaTrace = false, ForceLangConvert = false, AutoFILO = false;
        QString AutoFILOPath;
        int ZoomLatestPhoto = 1, ZoomFrame = 1;
        bool Interfacer = false, CondEmail = false, CondSMS = false, Zolun_Link = false;
        QString TMSTrans;
        bool Android = false;
        QString RedirectServer;
        bool ExtendedIO = false;
        QString ExpSkipCardBef, ExpSkipDelCardBef;
        bool CondCards = false;
        QString DailyUpdateCtrlHHMM;
        bool SkipAlarmACK = false, DelObsoleteAcc = false;
        QString AltDateFormat, DaylightSaving;
    } Options;
    struct {
        int Duration = 20;
        int CommPort = 2;
    } CallUp;
    struct {
        int WebExpiredSec = 60;
        bool WebEnabled = false, CameraOn = false, MotionDetect = false;
        QString SnapShotTrans;
        bool WebControl = false, NoTMS = false;
        int IPPort = 80;
        bool OnlineTranNeverExpired = false;
        // Connections the web server holds in all and per address (1 to 1024; the one per
        // address at most the one in all).
        int MaxConnections = 256, MaxConnectionsPerAddress = 64;
    } WebServer;
    struct {
        int SkinThreshold = 800;
        QString FaceLibrary = QStringLiteral("FV_CF"); // the optional face-check library
    } Imaging;
    struct {
        bool ShowThumbNail = false, CCTVCam = false;
        QString CCTVCtrl1, CCTVTrans;
        QString CCTVFolder; // the CCTV program's exchange folder; empty: ExeDir + "picture/"
        int AutoLoadIntervalSec = 1;
    } CamReader;
    struct {
        QString MapPath; // default ExeDir + "Map/"
        bool VerifyALRTimer = false;
        int StartUpDelaySec = 0;
        QString StationID;
        bool IsService = false, CommStationClient = false, CardDirect = false, RemoveNoAcc = false;
        QString ServerThruDNS;
        int ServerPort = 0;
        bool NoPollIfQueryFail = false;
        int TokenMode = 0;
        bool ShowCardStatus = false;
        int AliveTimeOutSec = 60;
        bool ManageACK = false, PollTillNoMore = false, TestMode = false;
        QString TM_IPList;
        int UpdateCtrlDTMin = 0;
        // The station link listens on this address (every interface when empty) and lets
        // only these comma-separated addresses connect (every address when empty).
        QString ListenAddress, AllowedClients;
    } Server;
    struct {
        bool RefreshMenu = false, AllInOut = false, RemovePhantomCards = false;
    } Sulcrin;
    struct {
        bool NoSpaceForStaffNo = false;
        QString GridBackColor = QStringLiteral("NAVY"), GridFontColor = QStringLiteral("LIME"),
                GridNoAccColor = QStringLiteral("YELLOW");
        quint32 GridBackColorValue = 0x800000, GridFontColorValue = 0x00FF00, GridNoAccColorValue = 0x00FFFF;
        bool UX787Reader = false;
        int UX787CommPort = 9, UX787Baud = 9600;
        bool RectifyButton = false;
        int InstallAllMode = 0;
        bool MIFAREDupCardDB = false, AltCardScreen = false;
        int AutoSQLCardImportInterval = 0;
        bool Excel = false, NewInstallAllCards = false, FieldSizeChanged = false, ImpInsCardOnly = false;
        bool ExpressInstall = false;
        int RepStretchName = 0, RepStretchDept = 0;
        bool CardBasedBits = false, AntiPB = false, AccLvlUpdateCard = false, SendRelatedCtrl = false;
        int OptInstallAll = 0;
        QString RejectExitCtrl;
    } Cards;
    struct {
        bool DirectALRTimer = false;
        int SelectionSort = 0;
    } Controllers;
    struct {
        bool Recover = false, EvenUnitAsExit = false;
        QString MasterF8;
        int RetryWaitSec = 120;
        bool Alg10 = false, FingerORCard = false, MasterDelete = false, SingleInst = false, BlockIfPoll = false;
        QString MasterF8List;
        bool F18Ext = false, USBScanner = false, Enable = false;
    } ZKFP;
    struct {
        bool Enabled = false, AllTrans = false, HostLink = false;
    } WebAgent;
    struct {
        QString Timer1, Timer2;
        int MaxDuration = 0;
        bool SnapToRange = false;
    } AreaTrace;
    struct {
        bool EvenUnitAsExit = false;
        QString MasterJW;
        bool Enable = false, LockBefGetTran = false;
    } JWFP;
    struct {
        bool Enable = false, BlockFPCodes = false;
    } QJ804;
    struct {
        bool Enable = false;
        QString Controllers, Folder, Filename, Fields, Formats;
    } RawFormat;
    struct {
        QString FromAddr, Host, FromName;
        bool UsePosko = false;
        int IMDelay = 50;
        bool ExpiredCardAlert = false;
    } Email;
    struct {
        bool Enable = false;
    } Chart;
    struct {
        bool NewUI = false;
        int NewUIImageIdx = 1;
        bool AutoUpdate = false;
        QString AutoUpdateURL, AlarmWavFile;
        // The group of companion programs run under other accounts; the shared views are
        // then open to that group (0660) instead of this user alone (0600).
        QString CompanionGroup;
    } System;
    struct {
        bool Enable = false;
        int ExpiryDays = 0;
    } Notifications;
    struct {
        bool UserIcons = false;
    } Plovex;
    struct {
        bool Enable = false;
        QString Master;
        bool EvenUnitAsOutRdr = false, UpdateMTZ = false;
        QString Master8KSList;
        bool QVCCardOnly = false;
    } OV8KS;
    struct {
        QString Proxy;
    } SMS;
    struct {
        int CondRecordSec = 10;
        QString DVR = QStringLiteral("S");
        int TotalCamera = 4;
        bool MDOffGrid = false, Enable = false;
    } CCTV;
    struct {
        QString Code, InFolder, OutFolder, StoreFolder;
        QString TranStfFmt = QStringLiteral("%-12s");
    } Interface;
    struct {
        int TranPort = 12001;
    } MiniServer;
    struct {
        bool Header = false;
    } Naro;
    struct {
        int TOResolve = 0, TOConnect = 0, TOSend = 0, TOReceive = 0;
    } Http;
    struct {
        QString RAW, WEB;
    } Folders;
};
inline TIniSettings IniCfg;

// What the loaded settings ask of the main window; the main form applies them after
// LoadIniInfo and SaveIniInfo (TIniHooks::windowStateChanged).
struct TIniWindowState {
    int CommTimerInterval = 50;      // ms
    int SQLCardTimerInterval = 0;    // ms; 0 leaves the timer as it is
    bool ShowDeviceTag1Checked = false;
    bool Notifications1Visible = false;
    bool CarParkCounters1Visible = false;
    bool RefreshSulcrin1Visible = false;
    bool Chart1Visible = false;
    bool DailyAnalysis1Visible = false;
    QString CommPanelText;           // "COM" + port + three blanks + baud rate
    QString ServerComm_EditText;     // networked edition: a blank and CommPanelText
    QString ServerStart_EditText;    // networked edition: a blank and the start time
    QString OVcomPanelText;          // the interface type
};
inline TIniWindowState IniWindow;

// Communication settings handed to the wire driver and the scan list.
struct TCommDriverSettings {
    int Port = 1;                    // COM1 to COM32
    int BaudRate = 2400;
    QString Communicator_Type = QStringLiteral("OV60");
    // Units of bus 1 to 4: 1-16, 17-32, 33-48, 49-64.
    std::array<std::pair<int, int>, 4> BusRange{{{1, 16}, {17, 32}, {33, 48}, {49, 64}}};
    QString TmpPath;                 // RawDir, else ExeDir
    int MaxDeviceDownCount = 10;
    bool OV4500QA = false, LogCommIn = false, LogGoOut = false;
    int ReplyTimeout10ms = 20;
    bool IndiComm = false, SpeedTrans = false;
};
inline TCommDriverSettings CommDriverSettings;

// Work the settings hand to other parts of the station. Each is optional; without it the
// step does nothing beyond keeping the values in the settings data above.
struct TIniHooks {
    // Closes the main serial port and applies the settings to the driver and scan list.
    std::function<void(const TCommDriverSettings &)> configureDriver;
    // Opens the main serial port; returns an error text, empty on success.
    std::function<QString()> openCommPort;
    // Runs a query through the shared query routine; the number of rows, -1 on failure.
    std::function<int(const QString &sql)> countRows;
    std::function<void()> prepareInactiveCards;
    std::function<void(const QString &list)> generateF8MList;
    std::function<void(const QString &list)> generate8KSMList;
    std::function<void()> readPoskoAccount;
    std::function<void(const QString &line)> serverMemoLine;
    std::function<void()> windowStateChanged;
};
void SetIniHooks(TIniHooks hooks);
// The hooks in place, for the installers that fill their own members after the station core's.
TIniHooks &IniHooks();

// The edition's settings file: the launch token's name, else by edition.
QString ZWIniFileName();

// Reads the whole file into the settings (with corrections and edition rules) and applies
// the communication settings (SaveIniInfo(true), or false on a networked client).
void LoadIniInfo();
// Reads the station's role alone ([Server] CSMode, "S" or "C"), as LoadIniInfo reads and
// corrects it: the edition the station runs as is known from it and the command line before
// the libraries are installed.
void LoadStationRole();
// Corrects the communication settings, writes them back and hands them to the driver;
// opens the serial port when openPort is true. The settings apply even when the file could
// not be written: writeError then says why (logged as well).
void SaveIniInfo(bool openPort, QString *writeError = nullptr);
// Writes the settings the operator changes from the main window; false (logged, and put in
// error when given) when the settings file could not be written, which then keeps its
// content as it was.
bool SaveSettingsToIni(QString *error = nullptr);
// The raw reads and writes of one key, under IniKeyText, SetIniKey and the settings' own
// routines; no other unit reads or writes the file by section and key. kind 'I': the value
// as an integer (a value that is no number fails and is logged); kind 'S': the text; any
// other kind writes nothing.
// False (and the reason logged and, when error is given, put there) when nothing was written.
bool WritetoZWINIni(QChar kind, const QString &section, const QString &key, const QString &value, QString *error = nullptr);
// kind 'I': integer read (default converted from def) as decimal text; kind 'S': the text;
// any other kind leaves result unchanged.
void ReadFromZWINIni(QChar kind, const QString &section, const QString &key, const QString &def, QString &result);
// Convenience form of the above: the text, or def for an unknown kind.
QString ReadFromZWINIni(QChar kind, const QString &section, const QString &key, const QString &def);
// The keys read or written one at a time where they are used; the load fills no setting from
// them. Each is declared once, in the table of IniSettings.cpp, with its section and name,
// number or text, default, the stations that use it and the file it lives in.
enum class IniKey {
    DatabaseAlias,          // [Database] DBAlias
    PrinterName,            // [Printer] Name
    PrinterOutputFile,      // [Printer] OutputFile
    ScanReader,             // [System] ScanRdr
    AttendancePassword,     // [Options] ZarvTimePassword
    UnlockButtonX,          // [Options] UnlockButtonX
    UnlockButtonY,          // [Options] UnlockButtonY
    QueuedCommandsPlace,    // [Options] SNF_MsgWin
    BackupDriveA,           // [Folders] DriveA
    BackupDriveB,           // [Folders] DriveB
    IOModulePort,           // [Comm Setting] UMZCommPort
    IOModuleBaud,           // [Comm Setting] UMZBaudRate
    PhotoFrame1,            // [Photo] Frame1 to Frame4: the reader each frame shows
    PhotoFrame2,
    PhotoFrame3,
    PhotoFrame4,
    ZoomFrame1Name,         // [Photo] F1D1 to F1D3, F2D1 to F2D3: the zoomed frames' texts
    ZoomFrame1Line2,
    ZoomFrame1Line3,
    ZoomFrame2Name,
    ZoomFrame2Line2,
    ZoomFrame2Line3,
    ZoomTop,                // [Photo] Top
    ZoomLeft,               // [Photo] Left
    OnlineTranX,            // [View] OnlineTranXPos
    OnlineTranY,            // [View] OnlineTranYPos
    OnlineTranWidth,        // [View] OnlineTranW
    OnlineTranHeight,       // [View] OnlineTranH
    LocalDatabaseKind,      // [Database] DBType of the single station's own file
    LocalNetDir,            // [Database] NetDir of the single station's own file
    LocalDatabaseFolder,    // [Folders] Database of the single station's own file
    VisitorRemovalReaders,  // [Controllers] Removal of the networked edition's file
};
// The latest photos' frame k (0 to 3), and the zoomed frame f's (0 or 1) text line (0 to 2).
inline IniKey PhotoFrameKey(int k) { return static_cast<IniKey>(int(IniKey::PhotoFrame1) + k); }
inline IniKey ZoomTextKey(int f, int line) { return static_cast<IniKey>(int(IniKey::ZoomFrame1Name) + 3 * f + line); }
// A number key reads as its number's text and refuses a value that is no number (false, the
// reason in error and the log).
QString IniKeyText(IniKey key);
int IniKeyNumber(IniKey key);
bool SetIniKey(IniKey key, const QString &value, QString *error = nullptr);

// One setting the load fills, named by the variable it fills (a member of IniCfg or a
// program-wide variable above): StoreSetting writes value under its key (the variable keeps
// what it holds), SaveSetting writes the variable's own value, StoreSettingIn writes into
// another copy of the settings file (the server program's), and ReloadSetting reads the key
// alone into the variable as the load would, for the few read before the load. A variable no
// key fills is neither written (false, the reason in error and the log) nor read. Made for
// bool, int and QString.
template <class T>
bool StoreSetting(const T &setting, const T &value, QString *error = nullptr);
template <class T>
bool StoreSettingIn(const QString &file, const T &setting, const T &value, QString *error = nullptr);
template <class T>
bool SaveSetting(const T &setting, QString *error = nullptr)
{
    return StoreSetting(setting, setting, error);
}
template <class T>
T ReloadSetting(T &setting);
// Like WritetoZWINIni, on "Settings.ini" in the attendance program's folder ([Access Report] PeskarPath).
void WritetoVandrelIni(QChar kind, const QString &section, const QString &key, const QString &value);

// Fills the COM port map from the file's [Comm Ports] section (keys COM1 to COM32).
void LoadComPortPaths();
