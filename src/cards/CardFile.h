#pragma once
// The card holder file that imports read and the export writes: one holder per line, either
// in fixed-width columns (a line without a comma) or in comma-separated fields.
//
// Fixed-width, standard (154 characters): opcode 1, staff 2-13, card 14-19, name 20-39,
// department 40-64, position 65-89, User4 90-109, PIN 110-113, access level 114-125,
// starting date 126-133, expiry date 134-141, photo 142-154. With first and last names
// (174 characters) the name becomes first name 20-39 and last name 40-59 and the rest
// moves on by 20 columns.

#include "access/ImportedCards.h"

#include <QString>
#include <QStringList>

struct TCardFileSettings {
    bool FirstLastNames = false;
    bool TenDigitCard = false;
    bool FieldSizeChanged = false; // comma fields are taken at any length
    bool NetEdition = false;       // names of up to 50 characters
    // The station's loaded settings.
    static TCardFileSettings FromGlobals();
};

struct TCardFileLine {
    enum Kind { Ok, TooFewFields, InvalidCard };
    Kind Result = Ok;
    bool CommaLine = false;
    TImportedCard Card;
    QString CardField; // the card field as read (InvalidCard)
};

TCardFileLine ParseCardFileLine(const QString &line, const TCardFileSettings &settings);

// The export line of one holder: "A," and thirteen comma-separated fields of the standard
// comma layout. Dates are given as "yyyymmdd" texts.
struct TCardFileRow {
    QString Staff, Card, Name, Dept, Position, User4, Pin, AccessLevel, StartDate, ExpiryDate, Photo, FloorAccess;
};
QString CardFileExportLine(const TCardFileRow &row);
