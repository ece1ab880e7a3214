#pragma once
// The pool of visitor cards: kept apart in VisitorCards, copied into the card holders
// while shown, and overdue cards (listed in KE_CardSts) put back on the controllers.

#include "core/StationDb.h"

#include <QString>
#include <QStringList>
#include <QVector>

// False only for a whole number from 0 to 999999.
bool InvalidCardNo(const QString &text);

struct TOverdueCard {
    QString card, date, time;
};

class TVisitorCards {
public:
    explicit TVisitorCards(StationDb &db) : db_(db) {}

    QStringList RemovalReaders; // empty: every reader
    bool VisitorChanged = false;

    // Fills RemovalReaders from [Controllers] Removal of the networked edition's settings file beside the program.
    void FormCreate();
    // The pool's card numbers in order.
    QStringList CardList();
    QString Caption();
    // Each gives the message to show (empty for none).
    QString Add(const QString &text);
    QString Delete(const QString &text);
    // The row of the card in the list, -1 with the message when it is not there.
    int Find(const QString &text, QString &message);
    void Show();
    void Hide();
    QVector<TOverdueCard> OverdueCards();
    // Asks first; the line for the results memo (empty when not asked to go on).
    QString Recover(const TOverdueCard &c);

private:
    StationDb &db_;
};
