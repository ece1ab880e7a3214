#pragma once
// The operator's preferences: which readers are polled, shown on the status bar and in the
// latest-photo display and with which transaction codes, the daylight-saving rules, the
// poll delay, departmental filtering, the language, the date order, the web server switch,
// and the removal of access levels no card uses. The reader choices go to table rdrmain,
// the settings to the edition's INI file or the settings table.

#include <QString>
#include <QVariantMap>

class StationDb;

// One daylight-saving rule: month 1-12, week of the month 1-5, weekday 1 Sunday to 7
// Saturday, hour and minute.
struct TDstRule {
    int Month = 1, Week = 1, Weekday = 1, Hour = 0, Minute = 0;
    bool operator==(const TDstRule &) const = default;
};

// The two rules of a 16-character [Options] DaylightSaving text; a shorter (or unreadable)
// text gives two default rules (January, 1st Sunday, 00:00) and false.
bool ParseDaylightSaving(const QString &text, TDstRule &start, TDstRule &end);
// The 16 digits of two rules ("0321020011110200").
QString DaylightSavingText(const TDstRule &start, const TDstRule &end);
// A time field "hh:mm": "00:00" or a valid time; its hour and minute.
bool ParseRuleTime(const QString &text, int &hour, int &minute);
// The rule's day lies inside its month in that year.
bool DstRuleValid(int year, const TDstRule &rule);

// Rows of rdrmain the dialog edits. Flags are Boolean locally and "Y"/"N" on the server.
class TPreferences {
public:
    explicit TPreferences(StationDb &db);

    // "All": every reader polled / on the status bar / in the photo display ("active",
    // "sbar_selected", "photo_selected").
    bool SelectAllReaders(const QString &flagColumn);
    // "All": every reader's "sbar_trans" or "photo_trans" mask of 30 "1".
    bool SelectAllCodes(const QString &maskColumn);
    // At least one reader is not in the selection (the group opens on "Selective").
    bool SomeReaderUnselected(const QString &flagColumn);
    // The first reader's mask leaves out a code (the group opens on "Selective").
    bool FirstMaskSelective(const QString &maskColumn);
    // The mask of one reader written into every reader; the mask, empty when not found.
    QString CopyMaskToAll(const QString &maskColumn, const QString &readerTag);
    // Access levels no card uses (not "Acc All", not "No Acc"): their rows of Acclvl and
    // accmain are deleted; the number of levels removed, -1 on failure.
    int RemoveObsoleteAccess();

    // NotWritten: the settings file or table refused a value; WriteError says why.
    enum class SaveResult { Saved, InvalidDaylightSaving, BadStartTime, BadEndTime, EmptyPollDelay, NotWritten };
    // The "Save" button: rules (when the station has them) for the current year, the
    // departmental filtering (networked edition), the poll delay.
    SaveResult Save(int year, bool hasDst, const TDstRule &start, const QString &startTime, const TDstRule &end,
                    const QString &endTime, bool deptAccess, const QString &pollDelay);

    // The language chosen: 0 English, 1 Chinese (GB), 2 Chinese (Big5), 3 Malay.
    // Each of these is false when the settings file refused the value (WriteError says why).
    bool ChooseLanguage(int index);
    // The date order switch ([Options] AltDateFormat) and the web server switch.
    bool SetYmdDates(bool on);
    bool SetWebServer(bool on);
    // [System] ScanRdr, written when the dialog closes.
    bool SetScanRdr(int index);
    // Why the last refused write failed.
    QString WriteError;
    // The text the operator is shown for a refused write.
    QString NotSavedText() const;

private:
    bool server() const;
    bool exec(const QString &sql, const QVariantMap &params = {});
    // One settings file write's outcome, ok; when false its error is kept in WriteError.
    bool kept(bool ok, const QString &error);
    StationDb &db_;
};
