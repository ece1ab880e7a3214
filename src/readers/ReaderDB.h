#pragma once
// The data side of the reader database window: every reader of rdrmain in the grid's
// order, the settings of the current reader, the update that saves them and, on the SQL
// database, regenerates the reader's timers and sends the changed automatic time zones
// and the timers to the controller.

#include "comm/commands/UserCommands.h"
#include "platform/Query.h"

#include <QString>
#include <QStringList>
#include <functional>

class StationDb;
class TLineJobs;
class TDbTransaction;

// The settings panel of one reader.
struct TRdrPanel {
    QString Tag, LogicalPoint, ControllerType, Description, Location;
    QString PinOffset, AutoLRTZ, AutoPinTZ, AntiPBDelay, AntiPBResetTime;
    QString LockRelease;  // Spare1, seconds
    QString Retry;        // keypad lock retry count as shown
    QString Spare3;
};

// What the update needs of the station's windows: the shared progress window.
struct TRdrDBHooks {
    std::function<void(const QString &caption, const QString &text)> ShowProgress;
    std::function<void(int percent)> SetProgress;
    std::function<void()> HideProgress;
};

// Saves the settings panel of a reader on the server database with one statement; the
// lock release time only when it is not blank. False (logged) when it did not run.
bool SaveReaderSettingsSql(StationDb &db, const QString &tag, const TRdrPanel &edits);
// The reset time as stored: an edit left blank (its mask shows only ":") stores nothing.
QString StoredResetTime(const QString &shown);

// The seven grid columns: field names and titles.
const QStringList &ReaderGridFields();
QStringList ReaderGridTitles(bool intl);

enum class TRdrUpdate {
    Saved,          // saved (and, where the zones changed, sent)
    RetryNotNumber, // the keypad lock retry is not a count: nothing saved
    Failed,         // the row could not be saved: nothing sent
    Refused,        // a timer of the new zones found no slot: the operator was told, nothing saved or sent
};

class TRdrDB {
public:
    TRdrDB(StationDb &db, bool sqlDatabase);

    TRdrDBHooks Hooks;
    // The station's command layer the zones' download goes out through. Unset: nothing is
    // sent and the download is told as failed.
    TCommandSender *Commands = nullptr;
    // The line's job queue: the zones' download is a job there, in its turn (at once when
    // unset). The job holds copies of the hooks: the window may be gone when its turn comes.
    TLineJobs *Line = nullptr;
    bool SqlDatabase() const { return sql_; }

    // Reads the readers in tag order and the time-zone tags. False (logged) on failure.
    bool Open();
    // Orders the grid by a column title's field: on the SQL database by that field; with
    // local tables by the index the field has (Logical_Point, OutArea, Floor_Plan), else by tag.
    bool SortBy(const QString &field);
    QString OrderStatement() const { return order_; }
    // Reads the rows again in the same order and stays on the same reader.
    bool Refresh() { return reopen(CurrentTag()); }

    int RowCount() const { return rows_.RecordCount(); }
    int CurrentRow() const { return rows_.RecNo() - 1; }
    void SetCurrentRow(int row);
    bool Locate(const QString &tag);
    // The seven texts of a grid row as stored, and its State.
    QStringList GridRow(int row);
    QString CurrentTag() const;
    // The current reader's settings (the retry count read from Spare3).
    TRdrPanel Panel() const;
    // "Reader DB (" + row count + ")".
    QString Caption() const;
    const QStringList &TimeZoneTags() const { return zones_; }
    // The zone of a Details button is in tzones.
    bool FindTimeZone(const QString &tag);

    // Saves the panel's edits of the current reader and stays on it.
    TRdrUpdate Update(const TRdrPanel &edits, bool keylockRetry);
    // Commands the last update sent, in order (for the progress line and tests).
    QList<quint8> SentCodes;
    QString LastError;

private:
    bool reopen(const QString &tag);
    TRdrUpdate updateLocal(const TRdrPanel &edits, bool keylockRetry);
    TRdrUpdate updateSql(const TRdrPanel &edits);
    void sendZones(const QString &tag, bool lrChanged, bool pinChanged);
    bool commit(TDbTransaction &transaction, const QString &tag);

    StationDb &db_;
    bool sql_;
    TQuery rows_;
    TQuery zoneQuery_;
    QStringList zones_;
    QString order_;
};
