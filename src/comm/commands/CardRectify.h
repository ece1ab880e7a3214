#pragma once
// Re-sending the cards that failed in the install progress window: the failure lines of
// its result list name a reader and a card; each card is removed from that reader and
// installed again, once per card and reader, until the Stop flag is set.

#include <QList>
#include <QString>
#include <QStringList>

class TUserCommands;

struct TRectifyPair {
    QString Card;
    QString Reader;
    bool operator==(const TRectifyPair &o) const { return Card == o.Card && Reader == o.Reader; }
};

// The failed cards of a result list, sorted by card then reader, each pair once. A line
// counts when it contains "FAIL" in any letter case; its reader is the text before the
// first ":" (trimmed, upper case) and its card the text after its last blank.
QList<TRectifyPair> FailedCardsOf(const QStringList &lines);

class TCardRectify {
public:
    explicit TCardRectify(TUserCommands &commands) : cmds_(commands) {}

    // Re-sends the failed cards of the progress window's list; the number of cards re-sent.
    int RectifyTheseCards();
    // Removes and installs one card at one reader; true when the install succeeded (false
    // when the removal failed).
    bool InsDelOneCard(const QString &reader, const QString &card);

private:
    TUserCommands &cmds_;
};
