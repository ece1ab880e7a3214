#pragma once
// The newest transactions of the installation as the online window shows them: a title row
// and at most 49 lines, newest at the bottom. It is the only place the live lines are held,
// so it is also the source of the texts the station link sends to client stations and
// mobile clients, and it keeps its lines over a restart in "_OLSCR.TMP". The window is a
// view over it; it holds no widget and is tested without a display.
//
// Columns: 0 five blanks and the device, 1 date, 2 time, 3 staff number, 4 card number,
// 5 name, 6 transaction text (blanks to 33 at least), 7 code (and a linked image), 8 counter,
// and with [CCTV] Enable 9 and 10, the CCTV key and text.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// One line as the server's extract carries it: the nine fields of the window, and the two
// CCTV fields when the server sent them.
struct TOnlineLine {
    QString Device, Date, Time, Staff, Card, Name, Text, Code, Counter;
    QString Extra1, Extra2;
    bool HasExtra = false;
};

class TOnlineLines {
public:
    static constexpr int RowCount = 50; // the title row and 49 lines
    static constexpr int MaxLines = RowCount - 1;
    static constexpr int MaxColumns = 11;
    static constexpr int TextWidth = 33;
    // The retained lines' file, its size and its line length; anything longer is refused.
    static constexpr qint64 MaxScrBytes = 256 * 1024;
    static constexpr int MaxScrLine = 2048;

    TOnlineLines();

    // Data rows in use (0 .. 49) and the running number of the networked edition.
    int LineCount = 0;
    int LineCounter = 0;
    // "_ALL_" or the one device whose lines a client station takes.
    QString ControllerFilter = QStringLiteral("_ALL_");
    // What the next appended or matched line gets in columns 9 and 10 ([CCTV] Enable).
    QString PendingCCTVKey, PendingCCTVText;
    // Told after every change of the lines (the window repaints and scrolls).
    std::function<void()> Changed;

    // 9 columns, or 11 with [CCTV] Enable.
    static int ColumnCount();
    QString Cell(int row, int column) const;
    // The seven column titles of row 0.
    void SetTitles(const QStringList &titles);
    QStringList Titles() const;

    // Adds one line at the bottom; the oldest goes when all 49 are in use. Never raises.
    void AppendOneLine(const QString &device, const QString &date, const QString &time, const QString &staff, const QString &card,
                       const QString &name, const QString &text, const QString &code, const QString &counter);
    // True when the line must not be added: another device than the filter's, or already
    // shown. A matched line takes the pending CCTV values.
    bool TranExists(const QString &device, const QString &date, const QString &time, const QString &card, const QString &code,
                    const QString &counter);
    // Links an image to the newest line of that transaction.
    void ThisTranHasImage(const QString &device, const QString &date, const QString &time, const QString &card, const QString &code,
                          const QString &imageKey);
    // The key of the newest line (the title row when there is none), compared whole by the
    // station link.
    QString GetLastRec() const;
    // The same key of any row (0: the title row).
    QString RowKey(int row) const;
    // Every line, oldest first, for a client station: cells (LinkCell) joined by ",", each
    // line ended by ";".
    QString ExtractAllOnline() const;
    // The lines from row first on, in the same form (nothing when first is past the newest).
    QString ExtractOnlineFrom(int first) const;
    // The newest 15 lines, columns 0 to 8, for the mobile client.
    QString ExtractForGorvalin() const;
    void ClearTrans();

    // Writes the lines to path ("c0,...,c8," and CR LF each) as one step: the file holds
    // either its old content or all of the new. False with the reason in error.
    bool SaveOnlineScr(const QString &path, QString *error = nullptr) const;
    // Reads them back (a missing file leaves the lines alone), dates turned to the current
    // date option. Bad lines are logged and passed over; the number of lines taken.
    int LoadOnlineScr(const QString &path);

    // The lines kept over a restart with [Options] RetainOnlineScr: "_OLSCR.TMP" of the
    // program folder, read at start and written at exit. Without the option both do
    // nothing; a failed write is logged and answers false.
    static QString RetainedFile();
    int LoadRetained();
    bool SaveRetained() const;
    // The date option was switched: every line's date is shown in the new layout.
    void ConvertDates();

    // The date of a saved line in the current date option: "dd/mm/yyyy" and "yyyy/mm/dd" are
    // turned into each other; false for a date of neither layout.
    static bool ConvertDate(const QString &date, bool ymd, QString &converted);
    // The row is drawn in red: its code is an alarm or fault code.
    static bool IsRedCode(const QString &code);
    // A cell as the phone's extract and the saved file carry it: "," and ";" become blanks.
    static QString ExtractCell(const QString &cell);
    // A cell as the station link carries it to a client station, which reads it back whole:
    // "%", ",", ";", CR and LF are written as "%25", "%2C", "%3B", "%0D" and "%0A".
    static QString LinkCell(const QString &cell);
    static QString CellOfLink(const QString &field);

private:
    // A cell to write: the line's extract text is made again.
    QString &cell(int row, int column)
    {
        rowText_[row].clear();
        return rows_[row][column];
    }
    bool matches(int row, const QString &device, const QString &date, const QString &time, const QString &card,
                 const QString &code) const;
    // link: the cells as the station link carries them (LinkCell), else as ExtractCell gives them.
    QString joinRows(int first, int last, int columns, bool link) const;
    void changed() const;
    QList<QStringList> rows_;
    // Each line's extract text (empty: to be made again), for cacheColumns_ columns; the
    // station link asks for the extract after every new line.
    mutable QStringList rowText_;
    mutable int cacheColumns_ = 0;
};

// The online lines of a server's reply (fields from the eighth character on, "," between
// fields, ";" after each line), for a client station. A line with fewer than nine fields,
// with ten or more than eleven (a separator out of place), or with a field longer than
// MaxField is refused and logged; text after the last ";" is no line. A reply longer than
// MaxBytes is refused whole.
struct TOnlineExtract {
    static constexpr int MaxBytes = 256 * 1024;
    static constexpr int MaxField = 255;
    static constexpr int MaxRecords = 4 * TOnlineLines::MaxLines;
    static QList<TOnlineLine> Parse(const QByteArray &reply, int *refused = nullptr);
};
