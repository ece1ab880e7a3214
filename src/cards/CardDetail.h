#pragma once
// What the read-only "Card Holder" views show of one holder: its fields, the area of its
// last location, the transaction text, the photo and which user fields carry a caption.
// No windows here; both views only fill their controls from it.

#include <QString>
#include <QStringList>

class StationDb;

struct TCardDetail {
    bool Found = false;
    QString Staff, Card, Name, Start, Expiry; // dates "dd/mm/yyyy"
    QString DoorLevel, FloorLevel, Department, Position, User3, User4;
    QString Area, Transaction;
    QString PhotoFile;                        // the full path, empty when there is no file
    // The caption of User1..User4; an empty caption hides that field.
    QString Caption[4];
    QStringList User3List;                    // every user3 tag name
};

// The holder with this card number. On the local tables (kind 'P') the photo lies in
// ExeDir + "photo/" and a reader missing at the location reads "Not Found"; on the SQL
// database (kind 'S') the photo lies in PhotoDir and an empty card number shows the first
// holder in staff number order.
TCardDetail LoadCardDetail(StationDb &db, const QString &card, QChar kind);
