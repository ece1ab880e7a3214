#pragma once
// The per-transaction look-ups of the saver: is a code stored for a reader, is it an alarm,
// its description, is a card field a PIN entry, and the filters of a device.
//
// A reader's masks are read from its row of table rdrmain (TransDbLookups.h), a device's from
// the copy the scan list of the station's first line keeps. Without the stores a look-up
// answers as for an unknown reader or device.

#include "comm/trans/TransCodes.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class StationDb;
class TDeviceScanList;

// The stores the look-ups read: the station's database and the first line's scan list, set
// by the communication station for its life (nullptr: none). A reader's row that cannot be
// read (not a missing row) makes its look-ups fail, logged.
void SetTransLookupStores(StationDb *db, const TDeviceScanList *scanList);

// While one lives, a reader's masks are read from its row once: the store of one
// transaction and its fan-out ask for them several times, and each read is a statement
// (on the server a round trip). Made for the span of one transaction, not longer, so an
// edited reader row is seen by the next one.
class TReaderMasksMemo {
public:
    TReaderMasksMemo();
    ~TReaderMasksMemo();
    TReaderMasksMemo(const TReaderMasksMemo &) = delete;
    TReaderMasksMemo &operator=(const TReaderMasksMemo &) = delete;
};

// PIN-entry codes of all readers (six-digit texts, at most PinEntryCapacity), filled at
// start-up and kept current by the access-rights unit.
inline constexpr int PinEntryCapacity = 640;
extern QStringList PinEntryList;

// Description of the first character of code; an empty code logs and gives " ".
QString DecodeTrans(const QString &code);

// True when code is to be stored for the reader.
bool Log_Trans(const QString &reader, const QString &code);
// True when code is an alarm of the reader ("R", "S", "T" always are).
bool IsAlarmTrans(const QString &reader, const QString &code);
// The same two, with nullopt (logged) when the reader's row could not be read: the saver
// then keeps the record instead of taking a failed read for "not to be stored".
std::optional<bool> TryLog_Trans(const QString &reader, const QString &code);
std::optional<bool> TryIsAlarmTrans(const QString &reader, const QString &code);
// True when the card field equals one of PinEntryList.
bool CheckIfPINCode(const QString &card);

// Status-bar and photo filters and the log and alarm masks of a device of the scan list.
// A device not in the list yields the fixed filter prefixes and empty masks.
struct TransFilters {
    QString sbarFilter;
    QString photoFilter;
    QString logMask;
    QString alarmMask;
};
TransFilters GetTransFilters(const QString &device);
// A code is "in" a filter when the filter contains the character.
inline bool CodeInFilter(const QString &filter, QChar code) { return filter.contains(code); }
