#pragma once
// Car parks without their windows: the counters of the counting devices (table cpcount,
// moved by every saved entry and exit) and the settings of the car-park controllers
// (table CarPark) with the data of the three commands that send them.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class StationDb;

// One counting step: the counters after an entry ("0") or exit ("9"). When the counts do
// not add up (more exits than entries) nothing is to be written and Log holds the lines.
struct TCarParkStep {
    bool Counted = false; // a code that counts and counts that add up: write In, Out, Free
    int In = 0, Out = 0, Free = 0;
    QStringList Log;
};
TCarParkStep CarParkStep(int total, int in, int out, QChar code);

// Whether [Options] CarParkCounters marks the device of that unit number (from 1) with "Y".
bool CarParkUnitCounted(const QString &setting, int unit);

struct TCarParkCounterRow {
    QString Tag, ResetAt;
    int Total = 0, In = 0, Out = 0, Free = 0;
};

class TCarParkCounters {
public:
    explicit TCarParkCounters(StationDb &db) : db_(db) {}

    // A saved transaction of a device: counted when the setting marks its unit and the
    // device has a cpcount row. True when a row was updated.
    bool UpdateCnt(const QString &setting, int unit, const QString &tag, QChar code);
    // The operator's reset of one device from the three typed numbers; false (logged,
    // nothing written) when a text is no number or the row could not be written.
    bool Reset(const QString &tag, const QString &total, const QString &entry, const QString &exit, const QDateTime &at);
    QList<TCarParkCounterRow> Rows();

private:
    StationDb &db_;
};

// "yyyymmddhhnnss" as "dd/mm/yyyy hh:nn:ss"; other texts as they are.
QString ResetStampText(const QString &stamp);

// The settings of one car-park controller.
struct TCarParkSettings {
    QString Tag;
    QString FullOn = QStringLiteral("0500");
    QString FullOff = QStringLiteral("0480");
    QString ResetCarNo = QStringLiteral("0000");
    bool Automatic = false; // Full_mode "A"
    bool SignOn = false;    // Full_state "O"
};

// A command of the controller dialog: its number and its data text.
struct TCarParkCommand {
    quint8 Code = 0;
    // Its data as it goes on the wire: ASCII digits only (see FourDigits).
    QByteArray Data;
};
// The full-sign command: automatic mode 20 with the ON-if and OFF-if digits, manual mode
// 21 with "01" (sign on) or "00".
TCarParkCommand FullSignCommand(const TCarParkSettings &s);
// The running-counter command 22 with the four reset digits.
TCarParkCommand ResetCounterCommand(const TCarParkSettings &s);
// Four ASCII digits exactly (0-9): what a car park controller takes, byte for byte.
bool FourDigits(const QString &text);

class TCarParkStore {
public:
    explicit TCarParkStore(StationDb &db) : db_(db) {}

    // The car-park controllers of rdrmain (PD4000 and PD8000).
    QStringList Controllers();
    // The controller's row; a controller without one is given one with the defaults.
    // False when the row could neither be read nor made (the defaults are then in s).
    bool Load(const QString &tag, TCarParkSettings &s);
    // False (logged) when a field is not four digits or the row could not be written.
    bool Save(const TCarParkSettings &s);

private:
    StationDb &db_;
};
