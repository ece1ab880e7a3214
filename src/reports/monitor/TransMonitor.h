#pragma once
// The older live view of the newest transactions: the rows of the live table ONLINE (the
// ring of the last transactions that the saver keeps), their texts and colours, and which
// rows open the card holder's details.

#include <QColor>
#include <QList>
#include <QString>

class StationDb;

struct TMonitorRow {
    QString Device, Date, Time, Location, Card, Name, Code, Type;
};

namespace transmonitor {
// The live table's rows, oldest first. Empty on failure (logged "<TransMon>").
QList<TMonitorRow> ReadRows(StationDb &db);
// "dd/mm/yyyy" of a stored date ("yyyymmdd", "yyyy-mm-dd", a date and time); as stored
// otherwise.
QString DateText(const QString &stored);
// "hh:mm" of a stored time ("hhmmss", "hh:mm:ss"); as stored otherwise.
QString TimeText(const QString &stored);
// The text of the code's first character, or "Unknown Transaction Code" when it is empty.
QString TransactionText(const QString &code);
// The text colour of a row by its type: "2" red, "3" green, "4" blue; any other type gives
// an invalid colour (the grid's own).
QColor RowColour(const QString &type);
// Whether a double-click on a row of this code shows the card holder (the card must still
// be found as well).
bool CodeShowsHolder(const QString &code);
// The staff number of the card's holder, empty when no holder has that card.
QString HolderOfCard(StationDb &db, const QString &card);
} // namespace transmonitor
