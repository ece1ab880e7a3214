#pragma once
// The transaction printer: each saved transaction's status line is kept in a page buffer
// of 50 lines, and a full buffer is printed as one page. With direct printing each line is
// written to the printer port at once instead.

#include <QString>
#include <QStringList>
#include <functional>

class TTransPrinter {
public:
    static constexpr int PageLines = 50;
    static constexpr int LineChars = 100;

    // Lines 1 to PrintLineCount are waiting (index 0 is line 1).
    QStringList PrintBuffer;
    int PrintLineCount = 0;

    // Prints one page on the default printer, each line as the Part of the console lays it
    // out; without it there is no printer and the page is logged as not printed.
    std::function<void(const QStringList &lines)> printPage;

    void InitPtr();
    // Adds one line (its first 100 characters); the 50th line prints the page and the
    // next line starts a new one.
    void AddLine(const QString &text);
    // Prints lines 1 to count; nothing while direct printing is on.
    void PrintPage(int count);
    // Writes one line to [Access Report] DirectPrinterName: a printer device is written
    // afresh, a file is appended to (made when missing). False when it cannot be opened.
    bool DirectPrintLine(const QString &text);
};
