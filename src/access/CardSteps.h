#pragma once
// The card steps that the access rights model starts but the card holder side carries out:
// the level editor re-sending the holders of a level, the daily upkeep installing and
// removing cards, the pending card jobs. The main form points these at the one-card sender;
// until it does, each step reports that nothing was sent.

#include "comm/commands/CommandReport.h"

#include <QString>
#include <QStringList>
#include <functional>

class TUserCommands;

struct TCardSteps {
    // Removes the card from the readers and, for an install, installs it again with the
    // holder's current access; an empty reader tag means every reader.
    // report: whom its commands tell the outcome.
    std::function<bool(bool install, const QString &card, const QString &readerTag, TCommandReport report)> DeleteSendOneCard;
    // The next DeleteSendOneCard installs the card alone, without removing it first.
    std::function<void(bool on)> SetPureCardOnly;
    // The station's command layer: between two cards of a bulk of sends the commands waiting
    // for the line go first (none let through while null).
    TUserCommands *Commands = nullptr;
};

TCardSteps &CardSteps();

// Calls the hook when set; false (nothing sent) when no card sender is wired.
bool CallDeleteSendOneCard(bool install, const QString &card, const QString &readerTag,
                           TCommandReport report = TCommandReport::Operator);
// Long work's pause between two of its card sends: the commands waiting for the line go now.
void CallBetweenCards();
// Each card of cards in turn (empty ones skipped), the commands waiting for the line going
// between two of them; ends at the card in hand once the station's stop has begun. True
// when every card was sent.
bool CallDeleteSendCards(bool install, const QStringList &cards, const QString &readerTag,
                         TCommandReport report = TCommandReport::Operator);
