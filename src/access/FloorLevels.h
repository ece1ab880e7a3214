#pragma once
// Floor access levels: for each lift controller a level covers, the one floor zone whose
// floors a card of the level may select there. On the server database with per-controller
// numbering (LocalFloorZone) each controller numbers its zones itself in Rdr_FZon, "03" to
// "64"; a number lives while some level assigns that zone at that controller. The changed
// controllers get the floor-zone command when the editor closes.

#include "access/LevelService.h"

class TFloorLevels : public TLevelService {
public:
    TFloorLevels(StationDb &db, bool sqlDatabase);

    // The lift controllers: faccrdr on local tables, the lift types of rdrmain on the server.
    QStringList Readers() override;
    // Every floor zone by name.
    QStringList Zones() override;

    // Add on the server database (per-controller numbering when it is on). True when a row
    // was inserted or updated.
    bool Add(const QString &level, const QString &reader, const QString &zone);
    // Save of a detail row on local tables (oldReader/oldZone: the row before editing,
    // empty for a new row).
    bool Save(const QString &level, const QString &reader, const QString &zone, const QString &oldReader = {},
              const QString &oldZone = {});
    bool Remove(const QString &level, const QString &reader, const QString &zone);
    bool Delete(const QString &level);
    // Asks whether to send and sends the floor zones (code 26) to each pending controller.
    bool Close();

    bool LocalFZ_Add(const QString &level, const QString &reader, const QString &zone);
    bool LocalFZ_Del(const QString &level, const QString &reader, const QString &zone);

    // The zone's own number in flrzone; Failed/None when it cannot be had.
    TLookup ZoneNumber(const QString &zone, QString &fzNo);

private:
    // The zone's number at the controller, allocated when the zone is new there; empty
    // when all 62 are taken or the table failed.
    QString localNumber(const QString &reader, const QString &zone);
    // Frees a zone's number at a controller when no floor level assigns it there any more.
    void freeLocalNumber(const QString &reader, const QString &zone);
    bool zoneKnown(const QString &zone, QString &fzNo);
    static bool builtInZone(const QString &zone);
};
