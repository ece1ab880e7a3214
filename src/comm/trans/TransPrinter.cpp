/*
 * Collects status lines into a fixed page buffer and hands a full page to the printPage callback,
 * or writes a single line straight to a printer device or file. AddLine drives the buffer and
 * calls PrintPage when it is full; DirectPrintLine does not touch the buffer.
 */
#include "comm/trans/TransPrinter.h"

#include "core/IniSettings.h"
#include "core/Logger.h"
#include "platform/LinePrinter.h"
#include "platform/PrivateFile.h"

#include <QFile>

void TTransPrinter::InitPtr()
{
    try {
        PrintLineCount = 0;
        PrintBuffer = QStringList();
        // Filled to full size with empty lines, because AddLine assigns by index and does not
        // append.
        for (int i = 0; i < PageLines; ++i) PrintBuffer.append(QString());
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.InitPtr>") + ExceptionText(e));
    }
}

void TTransPrinter::AddLine(const QString &text)
{
    if (PrintBuffer.size() < PageLines) InitPtr();
    ++PrintLineCount;
    PrintBuffer[PrintLineCount - 1] = text.left(LineChars);
    if (PrintLineCount >= PageLines) {
        // Reset before printing, so the next line goes to index 0 whatever becomes of this page.
        // Old lines stay in the buffer until they are overwritten.
        PrintLineCount = 0;
        PrintPage(PageLines);
    }
}

void TTransPrinter::PrintPage(int count)
{
    try {
        if (IniCfg.AccessReport.DirectPrint) return;
        // An out-of-range count is clamped: 60 gives the 50 lines of a full buffer, -1 gives none.
        const QStringList lines = PrintBuffer.mid(0, qBound(0, count, int(PrintBuffer.size())));
        if (!printPage) {
            DText(999, QStringLiteral("<SR.PrintPage>No printer: ") + QString::number(lines.size()) + QStringLiteral(" lines not printed."));
            return;
        }
        QStringList page;
        // The margin is added after AddLine's cut, so a printed line can reach 112 characters.
        for (const QString &l : lines) page.append(QString(12, QLatin1Char(' ')) + l);
        printPage(page);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PrintPage>") + ExceptionText(e));
    }
}

bool TTransPrinter::DirectPrintLine(const QString &text)
{
    const QString name = IniCfg.AccessReport.DirectPrinterName.isEmpty() ? QStringLiteral("PRN") : IniCfg.AccessReport.DirectPrinterName;
    QFile f(LinePrinterPath(name));
    QIODevice::OpenMode mode = QIODevice::WriteOnly;
    const bool printer = IsPrinterDeviceName(name);
    if (!printer && f.exists()) mode |= QIODevice::Append;
    // A printer's device keeps its own mode; a file of printed transactions is the station's own.
    if (!(printer ? f.open(mode) : OpenPrivateFile(f, mode))) return false;
    f.write(text.toUtf8() + "\r\n");
    f.close();
    return true;
}
