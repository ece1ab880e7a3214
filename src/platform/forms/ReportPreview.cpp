#include "platform/forms/ReportPreview.h"

#include "platform/BandReport.h"

#include <QPrintPreviewDialog>
#include <QPrinter>

void ShowReportPreview(const TBandReport &report, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(report.Title);
    QPrintPreviewDialog dlg(&printer, parent);
    dlg.setWindowTitle(report.Title);
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [&report](QPrinter *p) { report.Print(*p); });
    dlg.resize(900, 700);
    dlg.exec();
}
