#pragma once
// What the SQL card holder editor shows beside its fields: the row colour of the grid, the
// newest location panel with the photo, the always-active mark and the second card, and
// the holder owning a second card. No windows here.

#include <QString>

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
