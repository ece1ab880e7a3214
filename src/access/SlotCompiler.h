#pragma once
// The reader slot compiler. A controller knows time zones and timers only by their place in
// the reader's own tables: ten access time-zone slots (Acc_TZ0..9) and twenty-four timer
// slots (Timer0..23) of the reader row. These routines place a zone into the zone slots,
// take it out when nothing on that reader needs it any more, and rebuild the timer slots
// so that every timer used by a zone the reader holds is there. Nothing here talks to a
// controller; the callers send the slots afterwards (commands 8, 11 and 7).
//
// Every routine exists for both database kinds: the plain name for local tables, the SQL_
// twin for the SQL server; they differ in their messages and in which slot of a repeated
// pair a timer takes. The reader is given by its tag. Each call is one database
// transaction: the slots are computed from the row read at the start and written back once,
// so a call that fails leaves the row exactly as it was.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

class StationDb;

// The slot fields of one reader row.
struct TReaderSlots {
    QString Tag;
    QString ControllerType;
    std::array<QString, 10> AccTZ;
    std::array<QString, 24> Timer;
    std::array<QString, 10> PinEntryTZ;
    QString AutoPinTz;
    QString AutoLRTz;
};

// The eight day-timer columns of a time zone, Sunday to Holiday.
const QStringList &DayTimerColumns();
// The reserved zone word "Free Acc" in the current language.
QString FreeAccWord();
// Zone slots the zone placement searches: 8 for "OV4000" and "OV4500", else 10.
int ZoneSlotCount(const QString &controllerType);
// Timer slots the timer placement uses: 9 for "OV4000", else 24.
int TimerSlotCount(const QString &controllerType);
// Models whose PIN-entry zones keep a zone on the reader.
bool IsPinCapableType(const QString &controllerType);

// Which slot of an equal pair a repeat gives.
enum class TRepeatSlot { Later, Earlier };
// The slot search shared by zone and timer placement: the first slot that holds the free
// word (compared whole, or as a prefix of the slot when prefix is set) or that repeats the
// slot before it; -1 when the slots are full. A blank slot holds nothing and counts as free.
// The last slot counts as free when it holds the free word too.
int FindFreeSlot(const QString *slots, int count, const QString &freeWord, bool prefix, TRepeatSlot repeat);

class TSlotCompiler {
public:
    explicit TSlotCompiler(StationDb &db);

    // An error box for the operator (default: the message-box layer).
    std::function<void(const QString &text)> ShowError;
    // A line of the server panel's memo (the ALR verify); default: the log.
    std::function<void(const QString &line)> MemoLine;

    // Why the last call answered 0 (or false): the message shown to the operator, or the
    // text of the error that was only logged (RefusalShown false); empty when the call
    // made its change, or found nothing to do (a zone that is not on the reader).
    QString LastRefusal;
    bool RefusalShown = false;

    // 2: zone present and timers rebuilt; 0: zone or timer slots full, or an error. A slot
    // freed while cards at the reader may still carry it is not taken (SlotHolds.h), unless
    // it was freed for accLevel, the level the zone is placed for.
    int AddTzToRdr(const QString &readerTag, const QString &zone, const QString &accLevel = {});
    int SQL_AddTzToRdr(const QString &readerTag, const QString &zone, const QString &accLevel = {});
    // 3: zone kept (still needed); 2: zone slot freed and timers rebuilt; 0: zone not on the
    // reader, rebuild failed or error. accLevel: the level on whose behalf the zone goes
    // (its own rows do not count); other callers pass " ". A freed slot is held until the
    // cards that may carry it have left the controller.
    int DelTzfromRdr(const QString &readerTag, const QString &zone, const QString &accLevel);
    int SQL_DelTzfromRdr(const QString &readerTag, const QString &zone, const QString &accLevel);
    // Resets the 24 timer slots and adds every timer of every zone the reader uses.
    bool GenerateTimer(const QString &readerTag);
    bool SQL_GenerateTimer(const QString &readerTag);
    bool IsTzinRdr(const QString &readerTag, const QString &zone);
    bool SQL_IsTzinRdr(const QString &readerTag, const QString &zone);
    // True when the timer of the zone's day column is in the reader's timer slots afterwards.
    bool CheckNAddTzTmrToRdr(const QString &dayColumn, const QString &zone, const QString &readerTag);
    bool SQL_CheckNAddTzTmrToRdr(const QString &dayColumn, const QString &zone, const QString &readerTag);
    bool IsTimerinRdr(const QString &timer, const QString &readerTag);
    bool SQL_IsTimerinRdr(const QString &timer, const QString &readerTag);
    bool AddTmrToRdr(const QString &timer, const QString &readerTag);
    bool SQL_AddTmrToRdr(const QString &timer, const QString &readerTag);

    // The twin of the station's database kind (DBType "S": the SQL_ one).
    int AddTz(const QString &readerTag, const QString &zone, const QString &accLevel = {});
    int DelTz(const QString &readerTag, const QString &zone, const QString &accLevel);
    bool Generate(const QString &readerTag);

    // The server panel's "Verify ALR Tmr": adds the missing timers of every reader's
    // auto-lock-release zone (no reset, nothing sent); the lines go to MemoLine.
    void VerifyButtonClick();

    // Reads a reader's slots; nullopt when the reader is not there (throws on a database error).
    std::optional<TReaderSlots> ReadSlots(const QString &readerTag);

    // ---- the same rules on slots in memory (no database) ----
    // The day timers of a zone (Sunday..Holiday); nullopt when the zone is not in tzones.
    using TZoneDays = std::array<QString, 8>;
    using TZoneLookup = std::function<std::optional<TZoneDays>(const QString &zone)>;
    static bool TimerIn(const TReaderSlots &r, const QString &timer);
    static bool AddTimer(TReaderSlots &r, const QString &timer, bool sql);
    static bool ZoneIn(const TReaderSlots &r, const QString &zone);
    // The rebuild; on failure the message that tells why.
    // heldTimers: the timer slots (0-based, as text) that keep what they hold, whatever the
    // zones now need: a held zone slot names them on the controller.
    static bool Rebuild(TReaderSlots &r, bool sql, const TZoneLookup &zones, QString &failure, const QSet<QString> &heldTimers = {});

private:
    int addTz(const QString &readerTag, const QString &zone, const QString &accLevel, bool sql);
    int delTz(const QString &readerTag, const QString &zone, const QString &accLevel, bool sql);
    bool generate(const QString &readerTag, bool sql);
    bool tzIn(const QString &readerTag, const QString &zone, bool sql);
    bool checkNAdd(const QString &dayColumn, const QString &zone, const QString &readerTag, bool sql);
    bool tmrIn(const QString &timer, const QString &readerTag, bool sql);
    bool addTmr(const QString &timer, const QString &readerTag, bool sql);

    // Runs body on the reader's slots inside one transaction and writes the slots back when
    // body answers other than 0 and they changed; 0 rolls everything back. An exception is
    // logged with tag and answers 0; so does a reader that is not there.
    int onReader(const QString &tag, const QString &readerTag, const std::function<int(TReaderSlots &)> &body);
    std::optional<TZoneDays> zoneDays(const QString &zone);
    void write(const TReaderSlots &before, const TReaderSlots &after);
    bool usedElsewhere(const QString &readerTag, const QString &zone, const QString &accLevel);
    void showFull(const QString &readerTag, bool zones, bool sql);
    void show(const QString &text);
    void refuse(const QString &text, bool shown);

    StationDb &db_;
    QHash<QString, std::optional<TZoneDays>> zoneCache_;
};
