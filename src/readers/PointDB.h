#pragma once
// The data side of "Sensor DB" and "Output DB": every point of the input or output table
// in tag order, the texts and colour of its grid cells, and the one setting the station
// owns for a point, its time zone, saved with the attached reader's zone slots kept in step.

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

class StationDb;

enum class TPointKind { Sensor, Output };

QString PointTableName(TPointKind kind);
// "Arming_TZ" or "Auto_Activation_TZ".
QString PointZoneColumn(TPointKind kind);
// The grid's columns in order (Operation_Mode last, sensors only).
const QStringList &PointGridFields(TPointKind kind);

// The slot compiler's two steps the update uses: place a zone in a reader's slots and free
// it from them (the access level argument a single blank for a point).
struct TZoneSlotSteps {
    std::function<int(const QString &reader, const QString &zone)> AddTzToRdr;
    std::function<int(const QString &reader, const QString &zone, const QString &level)> DelTzfromRdr;
    // Why the last step answered 0: its text and whether the operator was shown it; empty
    // when the step only found nothing to do.
    std::function<std::pair<QString, bool>()> LastRefusal;
};
// The slot compiler of the database kind.
TZoneSlotSteps KindZoneSlotSteps(StationDb &db);

enum class TZoneUpdate {
    Saved,         // the zone is stored and the reader's slots follow it
    ReaderMissing, // stored; the attached reader is not in rdrmain, no slot changed
    Failed,        // not stored: nothing else happened
};

class TPointDB {
public:
    TPointDB(StationDb &db, TPointKind kind);

    TZoneSlotSteps Slots;

    // Reads the points in tag order and the time-zone tags. False (logged) on failure.
    bool Open();
    TPointKind Kind() const { return kind_; }
    int RowCount() const { return int(rows_.size()); }
    // The stored texts of a row by grid field (trimmed); empty outside the table.
    QString Value(int row, const QString &field) const;
    QString Tag(int row) const { return Value(row, QStringLiteral("Tag_Name")); }
    int Find(const QString &tag) const;
    const QStringList &TimeZoneTags() const { return zones_; }

    // A cell as the grid shows it: with the international option State and Operation_Mode
    // are localised.
    QString CellText(int row, int column, bool intl) const;
    // Local tables: a sensor in ALARM and an output that is ON are drawn red.
    bool RowRed(int row, bool sqlDatabase) const;

    // Update: stores the new zone of the point, then frees the previous zone from the
    // attached reader and places the new one there when no slot holds it, all in one
    // transaction: a zone that finds no slot keeps nothing (Failed, the operator told why).
    // Messages go to the operator; the rows are read again.
    TZoneUpdate UpdateZone(const QString &tag, const QString &previous, const QString &zone);

private:
    StationDb &db_;
    TPointKind kind_;
    QList<QStringList> rows_;
    QStringList zones_;
};

// The localised state and operation-mode texts of the grid and the detail labels.
QString PointStateCaption(TPointKind kind, const QString &state, bool intl);
QString OperationModeText(const QString &mode, bool intl);
