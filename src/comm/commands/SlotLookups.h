#pragma once
// Timer, time-zone and floor-zone names to the numbers a controller knows: the reader's
// 24 timer slots and 10 access time-zone slots, the floor-zone number of a card at a lift
// controller, the contents of a timer and of a time zone. Tags are compared exactly.
//
// The statements bind every value; the reader's own row is read by its tag on both
// database kinds.

#include "core/ReservedWords.h"

#include <QString>
#include <array>
#include <functional>

class StationDb;

struct TimeZoneRecord {
    QString Tag;
    // Sunday .. Saturday, Holiday; each at most 20 characters.
    std::array<QString, 8> Days;
};

// The two reserved words in the current language (the translation when one is loaded).
QString NoEntryWord();
QString NoAccWord();

class TSlotLookups {
public:
    explicit TSlotLookups(StationDb &db);

    // The operator message of a failed lookup (default: the message box layer).
    std::function<void(const QString &)> ShowMessage;

    // Timer slot 1 to 24 of the reader holding the timer; 0 for "No Entry"; -1 when none.
    int GetTimerNo(const QString &timerName, const QString &readerTag);
    // The 16 characters hhmm x 4 of a timer; false (and the message) when it is not there.
    bool GetTimer(QString &text, const QString &timerName);
    bool GetTimeZone(TimeZoneRecord &rec, const QString &tzName);
    // Access time-zone slot 1 to 10; 0 for "No Acc" or when no slot holds it.
    int GetTZNo(const QString &readerTag, const QString &tzName);
    // Floor-zone number of a card at a reader, as text.
    QString GetCardFZone(const QString &cardNo, const QString &readerTag);
    // The floor-zone number a card carries at a lift when it may select some floor there;
    // empty when it may select none: no zone for it there, zone 02 (no floor), or its floor
    // level's row at the lift naming "No Acc". A lift lets such a card in nowhere, so it is
    // not to be held there.
    QString CardLiftZone(const QString &cardNo, const QString &readerTag);
    // Time-zone slot of a holder's second card at a reader; 0 when none.
    int GetSecondCardTZNo(const QString &cardNo, const QString &readerTag);

private:
    void show(const QString &text);
    StationDb &db_;
};
