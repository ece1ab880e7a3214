#pragma once
// Door access levels: a named set of reader assignments, each giving a card of the level
// one time zone at one reader. Every change is carried into the readers' zone and timer
// slots at once; the readers themselves are sent their tables when the editor closes.

#include "access/LevelService.h"

class TAccessLevels : public TLevelService {
public:
    TAccessLevels(StationDb &db, bool sqlDatabase);

    // Every reader tag of rdrmain, and every time zone of tzones.
    QStringList Readers() override;
    QStringList Zones() override;

    // Level/reader pairs whose cards follow the change: "%12s%12s" of level and reader,
    // then "NEW" (the pair was added), "CHG" (its zone was replaced) or "DEL" (the level lost
    // the reader); one entry per pair, on both kinds of database.
    QStringList PendingCardChanges;

    // Add on the server database: adds the pair, or replaces its zone after the operator
    // agreed. True when a row was inserted or updated.
    bool Add(const QString &level, const QString &reader, const QString &zone);
    // Save of a detail row on local tables; oldReader/oldZone are the values the row held
    // when editing began (empty for a new row). True when stored.
    bool Save(const QString &level, const QString &reader, const QString &zone, const QString &oldReader = {},
              const QString &oldZone = {});
    // Remove: takes the pair out after the operator agreed.
    bool Remove(const QString &level, const QString &reader, const QString &zone);
    // Delete: the whole level, unless a card holder has it, after the operator agreed.
    bool Delete(const QString &level);
    // Copies the level's rows under a new name (no slot changes: the same zones at the
    // same readers). True when copied.
    bool Duplicate(const QString &source, const QString &newName);

    // The close (TLevelService::Close): asks whether to send; sends timers and time zones to
    // each pending reader, reports the failures once, removes the cards of the level from
    // every reader it lost, re-sends them where their zone was replaced and, with [Cards]
    // AccLvlUpdateCard, installs them where the level was added.
    bool AskToSend() override;
    void SendChanges() override;
    bool HasRevocations() const override;
    void SendRevocations() override;
    std::function<void()> TakeRevocations() override;
    // Installs (or removes) on one reader every card that the statement selects; false when
    // a card could not be sent.
    bool UpdCardsOneCtrl(const QString &reader, const QString &statement, const QVariantMap &params, bool install);

    // Entry of PendingCardChanges for a pair.
    enum class CardChange { Added, Replaced, Lost };
    // Carries one stored change of a pair to its reader without asking (a change made where
    // no operator sits at the station): the reader's timers and zones, then the level's cards
    // there as Close does. False when any send failed.
    bool SendPairChange(const QString &level, const QString &reader, CardChange change);
    static QString CardChangeEntry(const QString &level, const QString &reader, CardChange change);

private:
    void cardChange(const QString &level, const QString &reader, CardChange change);
    bool sendReader(const QString &reader);
    bool followCards(const QString &level, const QString &reader, const QString &kind);
};
