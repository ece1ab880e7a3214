#pragma once
// Where a card holder was last seen: the area on the entry or exit side of the reader of
// the holder's last transaction, that transaction's description, the holder's photo and the
// reader's floor plan and position.

#include <QString>
#include <QStringList>

class StationDb;

enum class TLocateBy { Staff = 0, Card = 1, Name = 2 };

struct TLocatedHolder {
    bool Found = false;           // a holder has the looked-up value
    QString Staff, Card, Name;
    QString Other;                // the other identity shown beside the look-up: the name, or the staff number when looking up by name
    QString AreaText;             // " Not Found !" (no holder), "Not Found" (reader gone), else the area
    QString TransText;            // the description of the last transaction's code (empty when unknown)
    bool TransShown = false;
    QString PhotoPath;            // empty when the holder has no photo file
    QString Plan, X, Y;           // the reader's floor plan and position
    QString LocatedTag;           // the reader to mark on the floor-plan window; empty: no mark
};

namespace locateholder {
// The look-up's values in the order of the choice (staff number, card number or name).
QStringList Choices(StationDb &db, TLocateBy by);
// The holder with that value (the first in the choice's order) and where they were last
// seen. photoFolder is the folder of the photo files.
TLocatedHolder Find(StationDb &db, TLocateBy by, const QString &value, const QString &photoFolder);
} // namespace locateholder
