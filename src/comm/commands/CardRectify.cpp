/*
 * Turns the failure lines of the progress window into reader and card pairs and sends each pair
 * again as a removal followed by an install. The pairs are taken before the list is cleared,
 * because the re-sends report into that same list. Both commands go through Send_Command, and the
 * loop ends when the window's Stop flag is set or the station's waits are aborted.
 */
#include "comm/commands/CardRectify.h"

#include "comm/commands/CardSender.h"
#include "comm/commands/CommandGlobals.h"
#include "comm/commands/UserCommands.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/StopWaits.h"

#include <algorithm>
#include <exception>

QList<TRectifyPair> FailedCardsOf(const QStringList &lines)
{
    QList<TRectifyPair> pairs;
    for (const QString &line : lines) {
        if (!line.contains(QLatin1String("FAIL"), Qt::CaseInsensitive)) continue;
        // "Main : DB FULL - Failed to Install : 000123" gives reader MAIN and card 000123: the
        // first colon ends the reader, later ones are ignored.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        const QString reader = line.left(colon).trimmed().toUpper();
        const QString trimmed = line.trimmed();
        // Ten-digit cards and the PIN lines ("... PIN for " + card) both end with the card.
        const QString card = trimmed.mid(trimmed.lastIndexOf(QLatin1Char(' ')) + 1);
        // A failure line that does not end in a plain number names no card and is passed over.
        if (reader.isEmpty() || card.isEmpty() ||
            !std::all_of(card.cbegin(), card.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
            continue;
        const TRectifyPair pair{card, reader};
        if (!pairs.contains(pair)) pairs.append(pair);
    }
    std::sort(pairs.begin(), pairs.end(), [](const TRectifyPair &a, const TRectifyPair &b) {
        return a.Card != b.Card ? a.Card < b.Card : a.Reader < b.Reader;
    });
    return pairs;
}

int TCardRectify::RectifyTheseCards()
{
    int done = 0;
    TCardProgress &progress = cmds_.Cards().Progress;
    try {
        const QList<TRectifyPair> pairs = FailedCardsOf(progress.Lines);
        if (!pairs.isEmpty()) {
            // The old failures go and their count restarts at 0, so what remains afterwards comes
            // from the re-sends; the success count runs on.
            progress.Lines.clear();
            progress.FailEdit = QStringLiteral("0");
            progress.Refresh();
        }
        // The operator's Stop, or the station's, ends the re-sends after the card in hand.
        for (int i = 0; i < pairs.size() && !progress.StopFlag && !DeviceWaitsAborted(); ++i) {
            DText(10, QString::number(i + 1) + QStringLiteral(" : ") + pairs[i].Card + QStringLiteral(" - ") + pairs[i].Reader);
            if (InsDelOneCard(pairs[i].Reader, pairs[i].Card)) DText(10, QStringLiteral("Install OK"));
            ++done;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SCS.DbkClk>") + ExceptionText(e));
    }
    return done;
}

bool TCardRectify::InsDelOneCard(const QString &reader, const QString &card)
{
    const bool client = cmds_.ClientStation();
    TCardProgress &progress = cmds_.Cards().Progress;
    bool result = false;
    bool stopAsked = false;
    // Both switches are set back after the try block, so an exception in either command cannot
    // leave them changed.
    if (client) ClientBatchHold = true;
    ShowSendFailures = false;
    try {
        TReaderTarget target;
        target.FromReader = reader;
        target.ToReader = reader;
        TSendCommandArgs args;
        args.FromCard = card;
        args.ToCard = card;
        args.ReaderTable = QStringLiteral("rdrmain");
        // Each run clears the Stop flag as it starts: a stop asked during the removal must
        // still end the rectify after this card.
        const bool removed = cmds_.Send_Command(1, target, args);
        // Read before the install starts, since that run clears the flag again.
        stopAsked = progress.StopFlag;
        // Without a successful removal no install is tried and the result stays false.
        if (removed) result = cmds_.Send_Command(38, target, args);
        stopAsked = stopAsked || progress.StopFlag;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SCS.DbkClk>") + ExceptionText(e));
    }
    ShowSendFailures = true;
    if (client) {
        ClientBatchHold = false;
        if (cmds_.Hooks.StationLinkSend) cmds_.Hooks.StationLinkSend(SP_Encrypt(StationLinkControl("00SY")));
    }
    if (stopAsked) progress.StopFlag = true;
    return result;
}
