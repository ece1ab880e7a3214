#pragma once
// Transaction code characters: the set the station knows, the position of a code in a
// reader's 30-character masks, the fixed roles the station gives some codes, and the
// status-bar and photo filters built from a device's masks.
//
// A code is one character. Codes that arrive from a controller as bytes above 0x80 are
// carried as the Latin-1 character of the same value (U+0080 .. U+00FF).

#include <QChar>
#include <QString>

// The 49 code characters the station knows. Position n (1-based) of the first 30 gives
// the meaning of position n of a reader mask.
extern const QString ValidTransCodes;

// Character sets with a fixed role.
namespace TransCodeSet {
// Stored whatever the reader's log mask says.
inline constexpr const char *AlwaysLogged = "abcdefgijklmnopqrstuvRSTU[]\\/";
// Stored whatever the mask says on the SQL back end while the mini-server link is on.
inline constexpr const char *MiniServerLogged = "EFABCIJ";
// Always alarms.
inline constexpr const char *AlwaysAlarm = "RST";
// Extra alarms on the local-table back end when the OV9000 family is supported.
inline constexpr const char *OV9000Alarm = "mnopqR";
// Always shown on the status bar (live-table type 4 unless the code is an alarm).
inline constexpr const char *AlwaysShown = "RSTU[]\\/";
// Sensor (input point) events.
inline constexpr const char *Sensor = "ABCGHIJMNOPQRST/[]W";
// Further sensor codes of the OV9000 family (only with its support on).
inline constexpr const char *OV9000Sensor = "Rmnopqtuv";
// Sensor events that, when alarms of the reader, put the input in alarm / disarm / arm it.
inline constexpr const char *SensorAlarm = "AM/W";
inline constexpr const char *SensorDisarm = "BPS]";
inline constexpr const char *SensorArm = "C";
// Sensor events that name the input by its on-text or its off-text.
inline constexpr const char *SensorOnText = "AM/WIN";
inline constexpr const char *SensorOffText = "CQT[JO";
// Output switched on / off.
inline constexpr char OutputOn = 'E';
inline constexpr char OutputOff = 'F';
// Input events of a station-made point event.
inline constexpr const char *PointEventInput = "ABCefgIJl";
// Card codes: a card field "000000" still counts as a card for them.
inline constexpr const char *Card = "01236789";
// Card codes on OV9000 controllers that carry no card.
inline constexpr const char *OV9000NoCard = "rsv";
// Operator events of the login dialog; never printed.
inline constexpr const char *OperatorEvent = "abcd";
// Fixed prefixes of the filters built by GetTransFilters.
inline constexpr const char *StatusBarPrefix = "abcdmnopqrstuv/W[]UV";
inline constexpr const char *PhotoPrefix = "mnopqrstuv/W[]UV";
} // namespace TransCodeSet

// Codes with a single fixed meaning.
namespace TransCode {
inline constexpr char Entry = '0';         // card at an entry: area, attendance, car park
inline constexpr char Exit = '9';          // card at an exit
inline constexpr char DeviceDown = 'X';    // made by the station
inline constexpr char DeviceUp = 'Y';
inline constexpr char DoorStatus = 'Z';    // card field = 6 hex digits of door status; never stored
inline constexpr char CameraRequest = '@'; // capture request of a camera reader; never stored
inline constexpr char InputAck = 'g';      // input acknowledged on the station
inline constexpr char UnknownBlanked = '5'; // card and name blanked when the card is unknown
} // namespace TransCode

// True when code is one of the characters of set (an empty code is in no set).
bool IsCodeIn(QChar code, const char *set);
inline bool IsCodeIn(const QString &code, const char *set) { return !code.isEmpty() && IsCodeIn(code.at(0), set); }

// Mask position of the first character of code: "0".."9" 1..10, "Y" 28, "X" 29, any other
// character above "9" its character code minus 54, below "0" its code minus 47.
// An empty code logs and gives 0.
int GetTransIndex(const QString &code);
int TransIndexOf(QChar code);

// True when position pos (1-based) of mask holds "1"; positions outside the mask are not set.
bool MaskPositionSet(const QString &mask, int pos);
// True when the position of code is set in mask.
bool MaskHasCode(const QString &mask, QChar code);

// The four per-reader masks of 30 "0"/"1" characters.
struct TransMasks {
    QString sbar_trans;  // show on the status bar
    QString photo_trans; // show the holder's photo
    QString Log_Trans;   // store the code
    QString Alarm_Trans; // the code is an alarm
};

// Status-bar and photo filters: the fixed prefix followed by the code character of every
// set position among the first 30 of the mask, in ValidTransCodes order.
QString BuildTransFilter(const char *prefix, const QString &mask);

// Bytes 0x81..0x84 from a controller stand for "m".."p", 0x91..0x94 for "q".."t";
// any other code is returned unchanged.
QChar MapExtendedTransCode(QChar code);

// Input state a sensor event gives when it is an alarm of the reader:
// 1 ALARM ("AM/W"), 2 DISARM ("BPS]"), 4 ARM ("C"), 0 NORMAL (any other code).
quint8 SensorStateOfCode(QChar code);
// "ALARM", "DISARM", "ARM" or "NORMAL" for the state of SensorStateOfCode.
QString SensorStateText(quint8 state);

// Which text of the input names a sensor event.
enum class SensorNameText { None, OnText, OffText };
SensorNameText SensorNameTextOf(QChar code);

// True when code is a sensor (input point) event; OV9000 codes only with that support on.
bool IsSensorCode(QChar code, bool ov9000Support);
bool IsOutputCode(QChar code);

// True when the card field of a record carries a card: not six blanks, and "000000" only
// for card codes; with OV9000 support any field but six blanks, unless the code is one of
// "rsv".
bool IsCardTransaction(const QString &cardField, QChar code, bool ov9000Support);
