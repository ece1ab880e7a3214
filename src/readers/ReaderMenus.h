#pragma once
// The logic of the reader menus of the floor-plan map: the reader an operation window
// shows, its direct pulse open, and the card holder report over the SQL database; and the
// windows of other subsystems these menus open, reached through hooks the main form sets.

#include "core/StationDb.h"
#include "readers/ReaderCommand.h"

#include <QString>
#include <QVariantMap>
#include <functional>

class StationDb;

// The reader of "Reader Operation".
struct TReaderOpInfo {
    bool Found = false;
    QString Description, Location, ControllerType;
    // A car-park controller: "Pulse &Open" reads "Car Par&k".
    bool CarPark() const { return ControllerType == QLatin1String("PD4000"); }
};
TReaderOpInfo ReadReaderOpInfo(StationDb &db, const QString &tag);

// The direct pulse open of one reader: audit row, 13, "Success !".
bool PulseOneReader(StationDb &db, TCommandSender *commands, const QString &tag);

// The card holder report filter: each range counts only when ticked.
struct TFilterRange {
    bool On = false;
    QString From, To;
};
struct TCardReportFilter {
    TFilterRange Reader, Staff, Card, Name, User1, User2, Access;
    int Sort = 0; // 1 card number, 2 name, 3 user1, 4 user2, else staff number
    bool Confirmed = false;
};
// "select * from cards " with the ticked ranges as bound conditions and the order clause.
TBoundStatement CardHolderReportStatement(const TCardReportFilter &filter);

// Windows of other subsystems that the reader menus open. An empty hook does the least:
// the call is recorded as a named service and nothing is reported as done.
struct TReaderMenuHooks {
    // The SQL card holder report filter preset to one reader; false when not confirmed.
    std::function<bool(const QString &readerTag, TCardReportFilter &filter)> CardReportFilter;
    // The "Card Holders Listing" preview of a statement under a title.
    std::function<void(const QString &title, const TBoundStatement &statement)> PreviewCardHolders;
};
TReaderMenuHooks &ReaderMenuHooks();

void OpenCardCommForm(const QString &readerTag, int mode);
void OpenReaderSetting(const QString &readerTag);
// Filter, statement and preview of the card holder report of one reader (SQL database).
void CardHolderReportSql(const QString &readerTag);
