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
    // Add where no operator sits at the station (the web's floor-access table): a zone there is
    // replaced without asking and the built-in levels take rows as any other. The zone must
    // exist. True when a row was inserted or updated; the pair's change is in PendingCardChanges.
    bool StorePair(const QString &level, const QString &reader, const QString &zone);
    // Save of a detail row on local tables (oldReader/oldZone: the row before editing,
    // empty for a new row).
    bool Save(const QString &level, const QString &reader, const QString &zone, const QString &oldReader = {},
              const QString &oldZone = {});
    bool Remove(const QString &level, const QString &reader, const QString &zone);
    bool Delete(const QString &level);
    // The close (TLevelService::Close): asks whether to send; sends the floor zones (code 26)
    // to each pending controller, then sends again the cards of every level/lift pair that
    // took floors away (a lift the level lost, a zone replaced there) and, with [Cards]
    // AccLvlUpdateCard, of new pairs.
    bool AskToSend() override;
    void SendChanges() override;
    bool HasRevocations() const override;
    void SendRevocations() override;
    std::function<void()> TakeRevocations() override;

    // How a level/lift pair changed.
    enum class CardChange { Added, Replaced, Lost };
    struct TCardPair {
        QString Level, Reader;
        CardChange Change;
        bool operator==(const TCardPair &) const = default;
    };
    // The pairs whose cards follow the zones at the close, one entry per pair.
    QList<TCardPair> PendingCardChanges;
    // Carries one stored change of a pair to its lift without asking (a change made where no
    // operator sits at the station): the lift's zones, then the level's cards there as Close
    // does. False when any send failed.
    bool SendPairChange(const QString &level, const QString &reader, CardChange change);

    bool LocalFZ_Add(const QString &level, const QString &reader, const QString &zone, bool atStation = true);
    bool LocalFZ_Del(const QString &level, const QString &reader, const QString &zone);

    // The zone's own number in flrzone; Failed/None when it cannot be had.
    TLookup ZoneNumber(const QString &zone, QString &fzNo);

private:
    bool addRow(const QString &level, const QString &reader, const QString &zone, bool atStation);
    void cardChange(const QString &level, const QString &reader, CardChange change);
    // The level's cards at the lift are taken off it and installed again as they now are
    // (a card left with no floor there stays off); a new pair only with AccLvlUpdateCard.
    bool followCards(const TCardPair &pair);
    // The zone's number at the controller, allocated when the zone is new there; empty
    // when all 62 are taken or the table failed.
    // A number freed while cards may still carry it is not given out (SlotHolds.h), unless
    // it was freed for level.
    QString localNumber(const QString &reader, const QString &zone, const QString &level);
    // Frees a zone's number at a controller when no floor level assigns it there any more;
    // the number is held for the level's cards there (none held without a level).
    void freeLocalNumber(const QString &reader, const QString &zone, const QString &level = {});
    bool zoneKnown(const QString &zone, QString &fzNo);
    static bool builtInZone(const QString &zone);
    // Under the zones' own numbers: the level no longer gives the zone at the lift, and no
    // other level does; the lift's cards of the level carry the zone's number until they are
    // sent again, so the number is held there against a new zone taking it (SlotHolds.h).
    // Runs inside the caller's transaction; throws on a database error.
    void holdZoneNumber(const QString &level, const QString &reader, const QString &zone);
};
