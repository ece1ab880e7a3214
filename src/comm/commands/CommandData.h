#pragma once
// The data part of every device command, built from the database: the device's unit,
// model and address from the reader table, then the builder of the command number writes
// the data. Downloads that do not fit one frame (timers, time zones, holidays of the split
// models, PIN entries, floor zones) go out as a series of passes, one frame each.
//
// Timer and time-zone names become the reader's slot numbers through the slot lookups.
// A slot whose timer or time zone is missing sends no frame and fails the download; the
// other slots still go out.

#include "comm/commands/SlotLookups.h"
#include "comm/commands/UserCommands.h"

#include <QMap>
#include <QString>
#include <QStringList>

class StationDb;
class TQuery;

class TCommandData {
public:
    TCommandData(TUserCommands &commands, StationDb &db);

    TSlotLookups Lookups;
    // The operator message of a builder (default: the message box layer).
    std::function<void(const QString &)> ShowMessage;

    // Texts other windows prepare before they call Send_Command: the car-park text (20 to
    // 22), the image request (44), the camera request (45, 46) and the duplicate-card text
    // (48; empty: the card's install layout).
    QByteArray CarParkText, ImageRequestText, CameraRequestText, DupCardText;
    // The station's scroll text (41).
    QString ScrollMessage = QStringLiteral("Hello");

    // One entry per floor-zone number of the device of a command 26 download, 01 to 64.
    QStringList FloorZoneQueue;
    bool NoEntryTimerSent = false;
    bool LastTimerSkipped = false;
    bool LastTimeZoneSkipped = false;

    // Completes the command from the database, builds and sends every pass; true when
    // every pass was built and every sent pass succeeded. pointTable names the input or
    // output table for 30 to 37; tag is carried for the caller.
    bool SendDataToRdr(const TUserCommCommand &command, const QString &cardNo = {}, const QString &zoneField = {},
                       const QString &pin = {}, const QString &pointTable = {}, const QString &tag = {});
    bool GetCommandInfo(TUserCommCommand &c, const QString &pointTable, int &pass, bool &more, bool &skip,
                        const QString &cardNo, const QString &zoneField, const QString &pin);

    // Floor zones of a controller (its own numbers) and of a reader (by column): number ->
    // the number and the zone's eight floors.
    void GLFZ(const QString &controller, QMap<QString, QString> &assigned);
    void GRdrFZ(const QString &reader, QMap<QString, QString> &assigned);
    // The 16 digits of a time zone's day timers as the reader's timer slots.
    bool GetIOTzString(QString &text, const QString &tzName, const QString &readerTag);

    static QString IntToHexStr(int value);
    static QString TrimRightBlanks(const QString &text);
    // Models that take their holidays in five frames.
    static bool SplitHolidayModel(const QString &model);

private:
    bool build(TUserCommCommand &c, const QString &pointTable, int &pass, bool &more, bool &skip, const QString &cardNo,
               const QString &zoneField, const QString &pin);
    QString rdr(const QString &column) const;
    QString rdr2(const QString &local, const QString &server) const;
    void show(const QString &text);
    void fillFloorZones(const QString &device);
    // The zone's download entry under number (a null number: the zone's own); empty when
    // the zone is not there.
    QString floorZoneEntry(const QString &zone, const QString &number = QString());

    bool PutCardDetailtoCommand(TUserCommCommand &c, const QString &cardNo, const QString &zoneField, QString pin);
    bool PutHolidaytoCommand(TUserCommCommand &c, int &pass, bool &more);
    bool PutCCPINtoCommand(TUserCommCommand &c);
    bool PutTimertoCommand(TUserCommCommand &c, int &pass, bool &more, bool &skip);
    bool PutTimeZonetoCommand(TUserCommCommand &c, int &pass, bool &more, bool &skip);
    bool PutAutoTZtoCommand(TUserCommCommand &c, const QString &column, const char *tag);
    bool PutDoorControltoCommand(TUserCommCommand &c);
    bool PutPINCodetoCommand(TUserCommCommand &c);
    bool PutOV4800PINEntrytoCommand(TUserCommCommand &c, int &pass, bool &more);
    bool PutIOTZtocommand(TUserCommCommand &c, const QString &pointTable);
    bool PutOutputInfotoCommand(TUserCommCommand &c, const QString &pointTable);
    bool PutLRTimetoCommand(TUserCommCommand &c);
    bool PutDSTtoCommand(TUserCommCommand &c);
    bool PutFloorZoneToCommand(TUserCommCommand &c, bool &more);
    bool PutKeyLRtoCommand(TUserCommCommand &c);
    bool PutDupCardtoCommand(TUserCommCommand &c, const QString &cardNo, const QString &zoneField);

    TUserCommands &cmds_;
    StationDb &db_;
    QVariantMap row_;       // the device's reader row of this pass
    bool rowFound_ = false;
    bool slotFailed_ = false; // a slot of this download could not be built
};
