#pragma once
// The card sends of a client station that its server never had: the server was away (not
// reachable, or gone before it answered). Each such card is kept in a private file of the
// station's folder, one card number a line, and sent again once the server answers, as the
// database then says of its holder (installed where it may open and taken off elsewhere, or
// taken off everywhere when the holder is gone). A revocation made while the server was away
// reaches the controllers when the server is back, also after the client was restarted.

#include "comm/poll/LineJobs.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TClientCardSends {
public:
    // The file's caps: a larger file, or more cards, is read only up to them.
    static constexpr qint64 MaxFileBytes = 4 * 1024 * 1024;
    static constexpr int MaxCards = 200000;
    static constexpr int MaxCardChars = 10;

    explicit TClientCardSends(QString path);

    // Keeps the card for the next answer of the server. False when the file could not be
    // written (the card is kept in memory all the same).
    bool Keep(const QString &card);
    // The cards kept, in the order they were first kept.
    QStringList Cards() const { return cards_; }
    bool Empty() const { return cards_.isEmpty(); }
    // Sends each kept card through send; a card leaves once send says the server had it
    // (carried out, or taken into the server's own retry). Answers the cards sent.
    int SendKept(const std::function<bool(const QString &card)> &send);

    // The send of one kept card, and the line's job queue the sends go through.
    std::function<bool(const QString &card)> Send;
    TLineJobs *Line = nullptr;
    // The server answered the station: the kept cards go out as one job on the line, unless
    // such a job waits or runs already.
    void ServerAnswered();

    // The cards of a file's text: one card number (digits) a line; anything else is passed
    // over, and reading stops at the caps.
    static QStringList Parse(const QByteArray &text);
    const QString &Path() const { return path_; }

private:
    bool save();
    QString path_;
    QStringList cards_;
    bool sending_ = false;
    // Gone with this object: a job on the line that outlives it does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
