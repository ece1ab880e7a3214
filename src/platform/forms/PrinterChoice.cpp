/*
 * Keeps one printer choice for the whole process, either a printer's name or an output file.
 * ChoosePrinter starts a temporary QPrinter from that choice, lets the dialog change it and stores
 * the result once accepted. KeepChosenPrinter sets the same choice without a dialog, and
 * ApplyChosenPrinter copies it onto a printer about to be used.
 */
#include "platform/forms/PrinterChoice.h"

#include "platform/forms/ModalDialog.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

namespace {
struct TPrinterChoice {
    QString Name;
    QString OutputFile;
};

TPrinterChoice &kept()
{
    static TPrinterChoice c;
    return c;
}
} // namespace

void ApplyChosenPrinter(QPrinter &printer)
{
    const TPrinterChoice &c = kept();
    if (!c.OutputFile.isEmpty()) {
        printer.setOutputFileName(c.OutputFile);
        return;
    }
    // With neither kept, the printer stays as it was constructed.
    if (!c.Name.isEmpty()) printer.setPrinterName(c.Name);
}

QString ChosenPrinterName() { return kept().Name; }
QString ChosenOutputFile() { return kept().OutputFile; }

void KeepChosenPrinter(const QString &name, const QString &outputFile)
{
    // A file wins over a name: given both, the name is dropped, so at most one is set.
    kept().Name = outputFile.isEmpty() ? name : QString();
    kept().OutputFile = outputFile;
}

bool ChoosePrinter(QWidget *parent)
{
    QPrinter printer;
    ApplyChosenPrinter(printer);
    QPrintDialog dlg(&printer, parent);
    // A choice of printer, not a print: no pages to pick, and its button says so.
    dlg.setWindowTitle(QPrintDialog::tr("Printer Setup"));
    dlg.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    for (QDialogButtonBox *box : dlg.findChildren<QDialogButtonBox *>())
        if (QAbstractButton *ok = box->button(QDialogButtonBox::Ok)) ok->setText(QPrintDialog::tr("OK"));
    // Only the local printer has changed so far, so a cancel leaves the kept choice as it was.
    if (ShowModal(dlg) != QDialog::Accepted) return false;
    // Printing to a file keeps the file; a printer keeps its name.
    TPrinterChoice &c = kept();
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        c.OutputFile = printer.outputFileName();
        c.Name.clear();
    } else {
        c.OutputFile.clear();
        c.Name = printer.printerName();
    }
    return true;
}
