#pragma once
// Layout of the raw transaction export file: where it goes, how its name is made and
// which fields each line holds.

#include <QString>
#include <QStringList>

struct TRawType {
    QString Folder;                                   // ExeDir by default
    QString FilePrefix = QStringLiteral("m");
    QString FileDateFormat = QStringLiteral("yyyymmdd");
    QString FileExt = QStringLiteral("txt");
    QString LineDateFormat = QStringLiteral("ddmmyyyy");
    QString LineTimeFormat = QStringLiteral("hhmm");
    QString EntryText = QStringLiteral("<");          // written for code "0"
    QString ExitText = QStringLiteral(">");           // written for any other code
    QStringList FieldNames;                           // STF, LGP, CRD, COD, SPC, FIL, DAT, TIM
    QStringList FieldFormats;                         // format or literal of the field at the same position
};
inline TRawType Rawtype;

// The start-up defaults, with the folder set to ExeDir.
void ResetRawtype();
// Splits text at ",": every comma ends an item (two in a row give an empty one) and a
// non-empty rest after the last comma is the last item. Kind 'N': with more than 2 items,
// items 1 to 3 become the file prefix, its date format and the extension; 'F' appends the
// items to the field names; 'L' to the field formats.
void BreakIntoRawItems(QChar kind, const QString &text);
// The first "COD" field's format, unless it is "[<][>]", gives the entry text between its
// first "[" and the next "]" and the exit text between the following "[" and "]".
void SetCode();
