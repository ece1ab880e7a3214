#pragma once
// The station enforces the validity of cards on the controllers, which hold their own
// lists: cards whose expiry date has come are removed from every reader, cards whose
// starting date has come are installed, idle cards are removed and demoted to "No Acc", and
// the operator is told which cards expire soon.
//
// The first character of spare2 remembers what was done: "S" removed for expiry (the name
// then carries a leading "*"), "T" installed for its start. A card is valid on day D when
// start <= D < expiry; an empty start date means valid from always, an empty expiry date
// never expires.

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

class StationDb;
class TCardProgress;
class TLineJobs;
class TUserCommands;

struct TCardValidityHooks {
    std::function<void(const QString &action, const QString &target)> WriteToAuditTrail;
    // The notices window.
    std::function<void()> ClearNotice;
    std::function<void(const QString &)> AddNotice;
    std::function<void()> ShowNotice;
};

class TCardValidity {
public:
    explicit TCardValidity(StationDb &db);

    TCardValidityHooks Hooks;
    // The station's command layer the removals and installs go out through. Unset: nothing
    // is sent and every card is left as it was.
    TUserCommands *Commands = nullptr;
    // The line's job queue: the start-up scan's sends are a job there. Unset: at once.
    TLineJobs *Line = nullptr;
    // The card-install progress window's state: cleared before the start-up scan, its stop
    // flag read before each send, hidden after the scans.
    TCardProgress *Progress = nullptr;

    // The start-up scan, asking the operator per card (StartExpiryEnforce).
    void DeleteExpiredCards();
    // The once-a-day install and removal, unattended.
    void InsDelStartExpiryCards();
    // Keeps cdactive in step with the card holders.
    void PrepareInactiveCards();
    // Removes and demotes the cards idle for CardInactiveDays.
    void DeleteInactiveCards();
    // Command 1 (delete card) to every reader.
    bool DeleteThisCard(const QString &card);
    // Fills and shows the notices of cards expiring within NoticeDays; the notice lines.
    QStringList RetrieveNotice();
    // The expiry alert: an extension point that does nothing.
    void EmailExpiredCardInfo(const QString &card);

private:
    struct Row;
    QList<Row> readCards();
    void mark(const Row &row, QChar mark);
    void hideProgress();
    StationDb &db_;
};
