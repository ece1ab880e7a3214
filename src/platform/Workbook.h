#pragma once
// Spreadsheet workbooks (.xlsx) written and read without a spreadsheet program: a workbook
// is a zip of XML parts. Writing gives one styled worksheet of text and value cells (and
// empty further worksheets), its rows packed as they come; reading gives the text of every
// cell of the first worksheet.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <memory>

// What a workbook from outside may take: a member larger than maxMemberBytes once inflated,
// or packed more densely than maxRatio to one, is refused before it fills the memory; a
// sheet with more than maxRows rows is refused; cells right of maxColumns are not kept.
struct TSheetLimits {
    qint64 maxMemberBytes = qint64(256) << 20;
    int maxRatio = 200;
    int maxRows = 200000;
    int maxColumns = 64;
};

// The members of a zip archive by name; the writer deflates every member.
namespace ZipArchive {
// Every member, each within the limits. False with a reason for a file that is not a
// readable zip archive or holds a member beyond them.
bool Read(const QString &path, QMap<QString, QByteArray> &members, QString *error, const TSheetLimits &limits = {});
QByteArray Build(const QVector<QPair<QString, QByteArray>> &members);
}

// How the texts of a column are written: as text, or as a value when the text reads as one
// (a number; a date in TSheetStyle::dateFormat; a time "hh:mm"), else as text.
enum class TSheetCellKind { Text, Number, Date, Time };

struct TSheetStyle {
    QStringList headers;     // row 1; empty: no header row
    QVector<double> widths;  // column widths from column A, in characters as a spreadsheet program shows them
    quint32 headerFont = 0;  // colour values as the spreadsheet takes them (blue-green-red)
    quint32 headerFill = 0;
    bool centreHeaders = true;
    // Every second row below the headings (the 2nd, 4th, ...) in these colours.
    bool shadeEvenRows = false;
    quint32 shadeFont = 0, shadeFill = 0;
    QVector<TSheetCellKind> kinds; // per column from A; missing columns are text
    QString dateFormat = QStringLiteral("dd/MM/yyyy");
};

// A workbook written on a thread aside: the rows written so far, and the request to stop.
struct TSheetWriteControl {
    std::atomic<int> RowsWritten{0};
    std::atomic<bool> Stop{false};
};

class TWorkbookWriter {
public:
    // Rows below the header; every value is kept as text unless its column's kind says
    // otherwise. A macro-enabled workbook
    // (".xlsm") declares its main part as such, as the name promises. A text keeps all but
    // the characters XML cannot carry. Empty with the reason when the workbook cannot be
    // made (a cell longer than a spreadsheet cell takes, more rows than a worksheet holds).
    static QByteArray Build(const TSheetStyle &style, const QVector<QStringList> &rows, int sheetCount = 1,
                            bool macroEnabled = false, QString *error = nullptr);
    // Writes the file in one piece (a crash leaves the old file or the new one); the kind
    // of workbook follows the file name's extension. False with the reason as for Build, or
    // when the file cannot be written. With `control`, the rows written are counted there and
    // a Stop seen before the file is in place leaves the file as it was and answers false.
    static bool Save(const QString &path, const TSheetStyle &style, const QVector<QStringList> &rows,
                     QString *error, int sheetCount = 1, TSheetWriteControl *control = nullptr);
};

// One styled worksheet (and further empty ones) written a row at a time as the rows come (a large export never holds
// them all), into a work copy beside the file that takes the file's name only when Finish
// succeeds. Given up before (destroyed, a failure, a stop), it leaves nothing: the file
// under the name stays as it was and no work copy remains.
class TWorkbookStream {
public:
    // `sheetCount` worksheets, the rows in the first and the others left empty.
    TWorkbookStream(const QString &path, const TSheetStyle &style, int sheetCount = 1);
    ~TWorkbookStream();
    TWorkbookStream(const TWorkbookStream &) = delete;
    TWorkbookStream &operator=(const TWorkbookStream &) = delete;

    // The headings and the column widths. False with the reason.
    bool Begin(QString *error);
    // The next row below the headings. False with the reason (a cell longer than a cell
    // takes, more rows than a worksheet holds, a write of the work copy refused).
    bool Add(const QStringList &cells, QString *error);
    int Rows() const;
    // Ends the workbook and puts it in the file's place. Touches nothing but the files, so it
    // may run on a thread aside; with `control`, a Stop seen once the packing is done leaves
    // the file as it was and answers false. False with the reason.
    bool Finish(QString *error, TSheetWriteControl *control = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

class TWorkbookReader {
public:
    // The first worksheet: rows from row 1, each with its cells from column A up to its last
    // kept cell (gaps are empty texts). Only the parts that lead to the sheet are inflated.
    // False with a reason for a missing, truncated, malformed or oversized workbook.
    static bool ReadFirstSheet(const QString &path, QVector<QStringList> &rows, QString *error, const TSheetLimits &limits = {});
    // The same from parts already at hand (name to content).
    static bool ParseFirstSheet(const QMap<QString, QByteArray> &members, QVector<QStringList> &rows, QString *error,
                                const TSheetLimits &limits = {});
};

// "A" for 0, "Z" for 25, "AA" for 26.
QString SheetColumnName(int index);
// The column index of a cell reference such as "B12"; -1 when there is none.
int SheetColumnIndex(const QString &cellRef);
