#pragma once
// Table QJDev: one row per door controller naming its IN and OUT enrolment units, their
// unit numbers and addresses, and whether the IN unit is the master. The editor keeps it in
// step with the reader table and saves one row at a time; every value is bound.

#include <QList>
#include <QString>

class StationDb;

struct TQJDevRow {
    QString Tag, InRdr = QStringLiteral("N"), InUnitNo, InAsMaster = QStringLiteral("N"), OutRdr = QStringLiteral("N"), OutUnitNo,
                 InIPAddr, OutIPAddr;
};

// Drops the rows of readers that are gone and adds a row ("N" for the three flags) for each
// reader without one. One transaction; false when it did not go through.
bool SyncQJDev(StationDb &db);
QList<TQJDevRow> LoadQJDev(StationDb &db);
// Updates the row of row.Tag; false when it did not run.
bool SaveQJDevRow(StationDb &db, const TQJDevRow &row);
// "01" to "20": the unit numbers the editor offers.
QStringList QJDevUnitNumbers();
