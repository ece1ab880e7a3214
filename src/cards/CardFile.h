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
    // The encoding of the file the line came from ("UTF-8", "UTF-16" or a code page such as
    // "GBK"): the fixed-width columns are counted in its bytes, as the programs that write
    // such files count them; empty or "UTF-16": in characters.
    QString FileEncoding;
    // The station's loaded settings.
    static TCardFileSettings FromGlobals();
};

struct TCardFileLine {
    // TooFewFields: a comma line with too few fields. CutShort: a comma line that ends inside
    // a quoted field (a file cut off in its last line). ShortLine: a fixed-width line that
    // ends before its card field. InvalidCard: a card field that is not a card number of the
    // layout. InvalidStaff: an "A" line without a staff number.
    enum Kind { Ok, TooFewFields, CutShort, ShortLine, InvalidCard, InvalidStaff };
    Kind Result = Ok;
    bool CommaLine = false;
    TImportedCard Card;
    QString CardField; // the card field as read (InvalidCard)
};

// Staff and card numbers come back without leading and trailing blanks, so a padded
// fixed-width field finds the holder the editors stored.
TCardFileLine ParseCardFileLine(const QString &line, const TCardFileSettings &settings);

// The fields of a comma line. A field that starts with a double quote runs to the closing
// quote and may hold commas; two double quotes inside it stand for one. False for a quote
// that is never closed.
bool SplitCardFileFields(const QString &line, QStringList &fields);

// The export line of one holder: "A," and thirteen comma-separated fields of the standard
// comma layout. Dates are given as "yyyymmdd" texts. A field holding a comma, a double
// quote or a line break is written in double quotes (its quotes doubled), so the import
// reads the same values back.
struct TCardFileRow {
    QString Staff, Card, Name, Dept, Position, User4, Pin, AccessLevel, StartDate, ExpiryDate, Photo, FloorAccess;
};
QString CardFileExportLine(const TCardFileRow &row);
// The same line put at the end of `text`, for a writer that gathers many lines.
void AppendCardFileExportLine(QString &text, const TCardFileRow &row);
