#pragma once
// The reader row of rdrmain as the configuration windows see it: which settings a
// controller type supports, the address column Spare3 (device address, optional port,
// keypad lock retry count), and the texts of the row's state.

#include <QString>

// Settings of the reader database window that the controller type switches on and off.
struct TReaderCapability {
    bool PinCodeEntry = true;   // the "Pin Code Entry" button
    bool PinOffset = true;
    bool AutoPinTZ = true;      // label, chooser and "Details"
    bool AutoLRTZ = true;       // label, chooser and "Details"
    bool AntiPBDelay = true;
    bool AntiPBResetTime = true;
    bool CarPark = false;
    bool LockReleaseShown = true; // Lock Release Time label, edit and "Seconds"
    bool FloorZones = true;

    bool operator==(const TReaderCapability &) const = default;
};

// The settings a type supports. On the SQL database no rule applies: every setting stays
// visible and editable, and only Car Park follows the type.
TReaderCapability ReaderCapabilities(const QString &controllerType, bool sqlDatabase);

// True when a type code matches a model pattern in which "x" stands for any one character
// ("OV50x0" covers OV5000 to OV5090 and the family code itself).
bool ModelMatches(const QString &controllerType, const QString &pattern);

// ---- Spare3 ----
constexpr int Spare3AddressWidth = 17;
constexpr int DefaultKeylockRetry = 3;

// The device address of Spare3 (twelve digits or a host name), without the port and the
// retry count; empty for a device on a serial bus.
QString Spare3Address(const QString &spare3, bool keylockRetry);
// The port after ":" (up to five digits); defaultPort when there is none.
int Spare3Port(const QString &spare3, bool keylockRetry, int defaultPort);
// The retry count as the window shows it: characters 18 and 19 without leading zero,
// "3" when blank; other characters are shown as they are.
QString Spare3RetryText(const QString &spare3);
// Spare3 with a new retry count: its first 17 characters padded to 17, then the count as
// two digits. False (spare3 unchanged) when the count is not a number from 0 to 99, or the
// address would not fit in 17 characters.
bool Spare3WithRetry(QString &spare3, const QString &retryText);

// ---- state ----
// The State column as shown: with the international option ALARM, DOWN and anything else
// become localised texts 892, 893 and 507.
QString ReaderStateText(const QString &state, bool intl);
bool ReaderRowAlarmed(const QString &state);
