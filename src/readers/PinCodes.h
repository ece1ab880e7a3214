#pragma once
// The PIN codes of a reader: up to ten codes (twenty with the 20-PIN option on local
// tables), each valid within a time zone, and the PIN length. Saving places every PIN
// time zone into one of the reader's ten access time-zone slots so the controller knows
// it, and rebuilds the timer slots when a slot changed.

#include <QString>
#include <QStringList>

class StationDb;

// A stored code shown at a length of 1 to 6: padded with leading "0", or its last digits;
// a blank code stays blank.
QString FitPin(const QString &code, int length);
// The edit mask of a code at a length: as many required digits, blanks shown as "_"
// ("0000;_" at 4).
QString PinMask(int length);
// Types that offer three four-digit codes and no PIN length (OV4800, OV4880 and models
// handled like OV4800).
bool ThreePinModel(const QString &controllerType);

struct TPinPlacement {
    bool Changed = false;      // a slot was written
    QStringList Unplaced;      // zones that found no slot, once per code
};
// Places the zones in code order into the ten slots. A free zone, or one already held,
// needs nothing. Otherwise the slots are scanned from 0: a free slot takes the zone; an
// occupied slot whose zone also stands in a later slot gives that first later slot;
// reaching the last slot occupied leaves the zone unplaced.
TPinPlacement PlacePinZones(QStringList &slots, const QStringList &zones, const QString &freeWord);

class TPinCodes {
public:
    TPinCodes(StationDb &db, bool sqlDatabase);

    // Reads the reader's codes, zones, slots and length; on local tables with the 20-PIN
    // option its RdrPin20 row, added with ten free zones when missing. False when the
    // reader cannot be read.
    bool Load(const QString &tag);

    QString Tag, ControllerType, AutoLRTz, AutoPinTz;
    int PinLength = 4;
    QStringList Codes;  // as stored: 10, or 20 with RdrPin20
    QStringList Zones;  // the code's time zones, as many as Codes
    QStringList AccTz;  // Acc_TZ0 to Acc_TZ9

    bool TwentyPins() const { return twenty_; }
    // The codes the dialog offers: 3, 10 or 20.
    int OfferedCodes() const;

    // The server database saves a new length at once; local tables with the update.
    bool SetLength(int length);
    // Saves the codes and zones typed, places the PIN zones into the slots and rebuilds the
    // timers when a slot or a PIN zone changed, all in one transaction; then gives the PIN
    // entry cache each change. On local tables a slot that no level, point or automatic
    // zone of the reader uses is set free first. A zone without a slot shows "Access Time
    // Zone DB Full !" once; the rest is still saved. False when the codes could not be saved
    // or the timers found no slots (nothing is then changed; the operator has been told).
    bool Update(const QStringList &codes, const QStringList &zones);

private:
    QStringList zonesOthersUse();
    StationDb &db_;
    bool sql_;
    bool twenty_ = false;
};
