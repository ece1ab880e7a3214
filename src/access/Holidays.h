#pragma once
// The station's holidays: one list of at most 20 dates (table holdate) that the command
// layer sends to the controllers, mirrored into the attendance program's database when a
// link to it is on; and the named holiday sets (HSMain, HSDet, HSDept) that take its place
// with the holiday-set option, each with its dates and the departments it applies to.
//
// Dates are stored as dates with the local tables and as "yyyymmdd" texts with the SQL
// database and in the attendance database.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class StationDb;

constexpr int MaxHolidays = 20;

struct THoliday {
    QDate Date;
    QString Description;
};

// Outcome of saving a date. NotOneLine: the description holds a line break or another
// control character (the operator was told).
enum class THolidaySave { Saved, Full, InvalidDate, AlreadyDefined, NotOneLine, Failed };

// The date format of the holiday dialog: "yyyy/mm/dd" with year-first dates, else
// "dd/mm/yyyy"; and its date box mask.
QString HolidayDateFormat();
QString HolidayDateMask();
// The date of a text in the format ("dd/mm/yyyy" or "yyyy/mm/dd"); a two-digit year below
// 90 is read in the 2000s, any other in the 1900s. False with the conversion's message.
bool ParseHolidayDate(const QString &text, const QString &format, QDate &date, QString &error);
QString HolidayDateText(const QDate &date, const QString &format);
// "yyyymmdd", the stored text of the SQL database and the attendance database.
QString HolidayDigits(const QDate &date);

// Runs a statement on the attendance database; false when it failed (logged there).
using TAttendanceSQL = std::function<bool(const QString &sql, const QVariantMap &params)>;

class THolidayList {
public:
    explicit THolidayList(StationDb &db);

    // Statements on the attendance database (default: the station's attendance query).
    TAttendanceSQL AttendanceSQL;
    // A save or delete happened since the list was opened (read when the dialog closes).
    bool Changed = false;

    // Reads the list, by date; false when the table cannot be read.
    bool Load();
    const QList<THoliday> &Rows() const { return rows_; }
    bool Full() const { return rows_.size() >= MaxHolidays; }

    // Adds a date typed in the dialog's format; Full, InvalidDate (error holds the message)
    // or AlreadyDefined refuse it. The attendance mirror follows the database kind's links.
    THolidaySave Add(const QString &dateText, const QString &description, QString &error);
    // Changes the description of a stored date.
    bool Edit(const QDate &date, const QString &description);
    bool Delete(const QDate &date);
    // Replaces the attendance database's list by the station's.
    void UpdateTMSHoliday();

private:
    bool server() const;
    void mirrorSave(const QDate &date, const QString &description);
    bool run(const QString &sql, const QVariantMap &params, bool open = false);
    bool attendance(const QString &sql, const QVariantMap &params);
    QVariant stored(const QDate &date) const;
    StationDb &db_;
    QList<THoliday> rows_;
};

// A named set of holidays.
struct THolidaySet {
    QString Tag, Description;
};

class THolidaySets {
public:
    explicit THolidaySets(StationDb &db);

    TAttendanceSQL AttendanceSQL;

    QList<THolidaySet> Sets();
    // Removes the assignments of departments that are no longer in user1 (the opening
    // step); nothing when user1 is empty.
    bool PurgeDepartments();
    // The dates of a set by date; with no set given, every stored date of every set.
    QList<THoliday> Dates(const QString &set);
    // Departments of user1 that no set has, and those of a set.
    QStringList FreeDepartments();
    QStringList SetDepartments(const QString &set);

    // Inserts a new set or changes an existing set's description; false for an empty tag.
    bool SaveSet(const QString &tag, const QString &description);
    // Deletes a set with its dates and department assignments.
    bool DeleteSet(const QString &tag);
    // Adds a date typed "dd/mm/yyyy" to a set.
    THolidaySave AddDate(const QString &set, const QString &dateText, const QString &description, QString &error);
    bool EditDate(const QString &set, const QDate &date, const QString &description);
    bool DeleteDate(const QString &set, const QDate &date);
    bool Assign(const QString &set, const QString &department);
    bool Release(const QString &set, const QString &department);

private:
    bool anyAttendanceLink() const;
    void mirrorDate(const QString &set, const QString &digits, const QString &description);
    bool run(const QString &sql, const QVariantMap &params, bool open = false);
    bool attendance(const QString &sql, const QVariantMap &params);
    StationDb &db_;
};
