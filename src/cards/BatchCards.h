#pragma once
// Many card holders at once: one temporary holder per card number of a range, and the
// deletion of the holders inside a staff and card number range that match optional
// filters. Only the card table changes: nothing goes to the controllers, no audit row.

#include <QString>
#include <QStringList>
#include <functional>

class StationDb;

// The card number after CardNo: ten digits with TenDigitCard, else six with leading
// zeros. A text that is no number is logged and left as it was (false).
bool IncrementCardNo(QString &cardNo);
// Low <= Value <= High in text order.
bool InRange(const QString &value, const QString &low, const QString &high);

// The tags of a list table (accmain, faccmain, user1, user2, user3) in tag order.
QStringList BatchTagList(StationDb &db, const QString &table);
// Asks whether a text missing from its list table (a department, a position) is to be
// added to it; true only for an explicit Yes.
bool AskAddToList(const QString &text);

struct TBatchAddRequest {
    QString StartCard, EndCard;      // as typed ("000100")
    QString StartDate, ExpiryDate;   // "dd/mm/yyyy"
    QString DoorLevel, FloorLevel, Department, Position;
};

struct TBatchDelRequest {
    QString StartStaff, EndStaff, StartCard, EndCard;
    // Empty filters match every holder.
    QString DoorLevel, FloorLevel, Department, Position;
};

struct TBatchHooks {
    std::function<void(const QString &)> Message; // the status panel
    std::function<void(int)> Gauge;               // whole percent done
    std::function<void()> ProcessMessages;        // repaint and let pending messages run
    std::function<void()> RefreshEditor;          // the open card holder editor's list
};

class TBatchCards {
public:
    // sqlKind: the SQL database (table "cards"); otherwise the local tables, "cards" or
    // "IntCards" in first/last-name mode.
    TBatchCards(StationDb &db, bool sqlKind);

    TBatchHooks Hooks;
    bool CardsChanged = false;
    int Inserted = 0;
    int Deleted = 0;
    QString LastMessage;

    // False when the range or the dates are refused (nothing changed).
    bool Add(const TBatchAddRequest &request);
    // False when refused or not confirmed.
    bool Delete(TBatchDelRequest request);

private:
    void message(const QString &text);
    void refused(const QString &text, int textId, const QString &intlSuffix);
    bool exists(const QString &column, const QString &card);
    void changed();

    StationDb &db_;
    bool sql_;
    QString table_;
};
