#include "access/CardSteps.h"

#include "core/Logger.h"

TCardSteps &CardSteps()
{
    static TCardSteps steps;
    return steps;
}

bool CallDeleteSendOneCard(bool install, const QString &card, const QString &readerTag)
{
    if (!CardSteps().DeleteSendOneCard) {
        DText(10, QStringLiteral("<DelSendOneCard> no card sender: ") + card + QStringLiteral(" not sent"));
        return false;
    }
    return CardSteps().DeleteSendOneCard(install, card, readerTag);
}
