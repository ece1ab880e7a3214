#include "platform/forms/PrinterChoice.h"

#include "platform/forms/ModalDialog.h"

#include <QPrintDialog>
#include <QPrinter>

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
    if (!c.Name.isEmpty()) printer.setPrinterName(c.Name);
}

QString ChosenPrinterName() { return kept().Name; }

bool ChoosePrinter(QWidget *parent)
{
    QPrinter printer;
    ApplyChosenPrinter(printer);
    QPrintDialog dlg(&printer, parent);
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
