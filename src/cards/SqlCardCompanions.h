#pragma once
// What the SQL card holder editor shows beside its fields: the row colour of the grid, the
// newest location panel with the photo, the always-active mark and the second card, and
// the holder owning a second card. No windows here.

#include <QString>
#include <QStringList>
#include <QVector>

class StationDb;

enum class TSqlRowColour { Normal, Expired, NoAccess };
// Red once the expiry ("yyyymmdd", compared as text) is not after today; the no-access
// colour for the "NO ACC" level; the grid font otherwise.
TSqlRowColour SqlGridRowColour(const QString &expiryYmd, const QString &doorLevel, const QString &todayYmd);

struct TSqlAreaInput {
    QString Staff, LastLocation, LastTransaction, PhotoFileName;
    bool MarkTouched = false; // the operator already flipped the always-active mark
};
struct TSqlAreaPanel {
    bool AreaSet = false;     // a blank location leaves area and transaction as they were
    QString Area, Transaction;
    QString PhotoFile;        // empty: no picture
    bool AlwaysActiveRead = false, AlwaysActive = false;
    bool SecondCardRead = false;
    QString SecondCard, SecondLevel;
};
TSqlAreaPanel SqlUpdateArea(StationDb &db, const TSqlAreaInput &in);

// The card number of the holder whose second card this is; empty when none.
QString SecondCardHolderCard(StationDb &db, const QString &secondCard);

// One column of the holder grid as the layout file keeps it.
struct TGridColumn {
    QString Field, Title;
    int Width = 0;
    bool Visible = true;
    bool operator==(const TGridColumn &) const = default;
};
// The grid's columns in display order: a first line "CardCol 1", then one line per column,
// "field<TAB>width<TAB>1 or 0<TAB>title", UTF-8. False when the file cannot be written.
bool SaveGridColumns(const QString &path, const QVector<TGridColumn> &columns);
// The columns of the file in its order; empty when the file is missing, unreadable or names
// a column the grid does not have (the grid then keeps its own layout).
QVector<TGridColumn> LoadGridColumns(const QString &path, const QStringList &knownFields);
