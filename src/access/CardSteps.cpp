/*
 * Passes card sends on to a hook set at run time, and runs lists of cards through it one by one.
 * All callers share the one record behind CardSteps().
 */
#include "access/CardSteps.h"

#include "comm/commands/UserCommands.h"
#include "core/Logger.h"
#include "core/StopWaits.h"

#include <utility>

TCardSteps &CardSteps()
{
    static TCardSteps steps;
    return steps;
}

bool CallDeleteSendOneCard(bool install, const QString &card, const QString &readerTag, TCommandReport report)
{
    if (!CardSteps().DeleteSendOneCard) {
        DText(10, QStringLiteral("<DelSendOneCard> no card sender: ") + card + QStringLiteral(" not sent"));
        return false;
    }
    return CardSteps().DeleteSendOneCard(install, card, readerTag, report);
}

void CallBetweenCards()
{
    if (TUserCommands *commands = CardSteps().Commands) commands->LetWaitingJobsThrough();
}

bool CallDeleteSendCards(bool install, const QStringList &cards, const QString &readerTag, TCommandReport report)
{
    bool all = true, first = true;
    for (const QString &card : cards) {
        if (card.isEmpty()) continue;
        // The exchange yields true just for the first card that is not empty, so the pause falls
        // between cards and not before the first.
        if (!std::exchange(first, false)) CallBetweenCards();
        if (DeviceWaitsAborted()) {
            DText(10, QStringLiteral("<DelSendOneCard> the station is stopping: the cards from ") + card + QStringLiteral(" on are not sent"));
            return false;
        }
        // A failed card does not end the list; it only turns the final answer to false.
        if (!CallDeleteSendOneCard(install, card, readerTag, report)) all = false;
    }
    return all;
}
