#pragma once
// Spreadsheet workbooks (.xlsx) written and read without a spreadsheet program: a workbook
// is a zip of XML parts. Writing gives one styled worksheet of text cells (and empty
// further worksheets); reading gives the text of every cell of the first worksheet.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

// The members of a zip archive by name. Stored and deflated members are read; the writer
// deflates every member.
namespace ZipArchive {
// False with a reason for a file that is not a readable zip archive.
bool Read(const QString &path, QMap<QString, QByteArray> &members, QString *error);
QByteArray Build(const QVector<QPair<QString, QByteArray>> &members);
}

struct TSheetStyle {
    QStringList headers;     // row 1; empty: no header row
    QVector<double> widths;  // column widths from column A
    quint32 headerFont = 0;  // colour values as the spreadsheet takes them (blue-green-red)
    quint32 headerFill = 0;
    bool centreHeaders = true;
};

class TWorkbookWriter {
public:
    // Rows below the header; every value is kept as text.
    static QByteArray Build(const TSheetStyle &style, const QVector<QStringList> &rows, int sheetCount = 1);
    // Writes the file in one piece (a crash leaves the old file or the new one).
    static bool Save(const QString &path, const TSheetStyle &style, const QVector<QStringList> &rows,
                     QString *error, int sheetCount = 1);
};

class TWorkbookReader {
public:
    // The first worksheet: rows from row 1, each with its cells from column A (gaps are
    // empty texts). False with a reason for a missing, truncated or malformed workbook.
    static bool ReadFirstSheet(const QString &path, QVector<QStringList> &rows, QString *error);
    static bool ParseFirstSheet(const QMap<QString, QByteArray> &members, QVector<QStringList> &rows, QString *error);
};

// "A" for 0, "Z" for 25, "AA" for 26.
QString SheetColumnName(int index);
// The column index of a cell reference such as "B12"; -1 when there is none.
int SheetColumnIndex(const QString &cellRef);
