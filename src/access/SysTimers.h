#pragma once
// The timer records behind "System Timer": the list, the save of one timer (the local
// tables edit a row in place; the SQL database adds new timers and updates existing ones),
// the delete with its in-use check, and the re-send of a changed timer. The built-in timers
// "Free" and "No Entry" are locked.

#include <QList>
#include <QString>

class TTimeModel;

struct TTimerRow {
    QString Tag;
    // "hhmm" each.
    QString Start1, End1, Start2, End2;
};

enum class TEditResult {
    Saved,
    Empty,     // no tag: nothing done
    Locked,    // a built-in record
    Duplicate, // the tag is taken (reported)
    BadValue,  // a value the record cannot hold (reported)
    Failed,    // the database refused (reported): nothing sent, nothing audited
};

class TSysTimers {
public:
    explicit TSysTimers(TTimeModel &model);

    // Every timer in tag order.
    QList<TTimerRow> Rows();
    static bool IsBuiltIn(const QString &tag);
    // "hh:mm" of a stored time ("0830", "08:30", "08:30:00").
    static QString HhMm(const QString &stored);

    // Saves the row. Local tables: a new or changed row is written, sent ("Timer: Save").
    // SQL database: adding writes a new timer, not sent ("Timer: New"); otherwise the
    // existing one is updated and sent ("Timer: Update").
    TEditResult Save(const TTimerRow &row, bool adding);
    // The in-use check, the operator's confirmation, the delete and its audit row. True when
    // the timer was deleted.
    bool Delete(const QString &tag);
    // The listing report "System Timer Report".
    void Report();

private:
    bool exists(const QString &tag);
    TTimeModel &model_;
};
