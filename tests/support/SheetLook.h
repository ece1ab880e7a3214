#pragma once
// What a workbook file says about its first worksheet's cells, columns and parts, read from
// the XML the way a spreadsheet program reads it, so a test checks what the user sees and
// not the writer's byte layout.

#include <QMap>
#include <QStringList>
#include <QString>
#include <QVector>

struct TCellLook {
    bool found = false;
    bool value = false;   // a number (a date or time is one) rather than a text
    QString text;         // the number as written, or the text
    int numberFormat = 0; // the built-in number format: 0 general, 14 date, 20 time, 49 text
    QString font;         // "FFRRGGBB" of the font colour; empty when the default
    QString fill;         // "FFRRGGBB" of a solid fill; empty when none
    bool centred = false;
};

class TSheetLook {
public:
    // Reads the workbook's parts; ok() false (with error()) when they cannot be read.
    explicit TSheetLook(const QString &path);
    bool ok() const { return ok_; }
    QString error() const { return error_; }

    TCellLook cell(const QString &ref) const;
    // The width column (from 0) shows in a spreadsheet program, in characters; -1 when the
    // column has no width of its own.
    double width(int column) const;
    // The content type the package declares for a part ("/xl/workbook.xml").
    QString contentType(const QString &partName) const;
    int sheetCount() const { return sheets_; }

private:
    struct Xf {
        int numberFormat = 0, font = 0, fill = 0;
        bool centred = false;
    };
    bool ok_ = false;
    QString error_;
    QMap<QString, QByteArray> parts_;
    QVector<QString> fonts_, fills_;
    QVector<Xf> xfs_;
    QMap<QString, QString> types_;
    int sheets_ = 0;
};

// The first worksheet of a workbook as a spreadsheet program takes it, read with libzip and an
// XML reader alone (none of the station's workbook code): each cell placed by its reference
// (or after the one before), an inline or shared text with its "_xHHHH_" escapes read, a
// number as written. Not ok (with the reason) when a part every workbook has is missing, or
// a part is not valid UTF-8 or not well-formed XML.
struct TSheetCells {
    bool ok = false;
    QString error;
    QStringList parts;                // the package's part names
    QVector<QVector<TCellLook>> rows; // from row 1, cells from column A; a gap is not found
    TCellLook at(int row, int column) const { return rows.value(row).value(column); }
};
TSheetCells ReadSheetCells(const QString &path);

// What a cell keeps of a text: the characters XML 1.0 cannot carry (most control characters,
// the two non-characters) are left out, a lone half of a surrogate pair becomes the
// replacement character.
QString SheetKeptText(const QString &text);
