#include "platform/forms/ReportPreview.h"
#include "platform/forms/PrinterChoice.h"

#include "platform/BandReport.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QPrintPreviewDialog>
#include <QPrinter>

#include <utility>

namespace {
TPreviewCaptionHook &captionHook()
{
    static TPreviewCaptionHook hook;
    return hook;
}
} // namespace

void SetPreviewCaptionHook(TPreviewCaptionHook hook)
{
    captionHook() = std::move(hook);
}

void ShowReportPreview(const TBandReport &report, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    ApplyChosenPrinter(printer);
    printer.setDocName(report.Title);
    // The preview shows the report's own paper and orientation.
    printer.setPageLayout(report.PageLayout());
    QPrintPreviewDialog dlg(&printer, parent);
    dlg.setWindowTitle(report.Title);
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [&report](QPrinter *p) {
        QString error;
        // The preview draws onto its own picture; a real printer that fails is told.
        if (report.Print(*p, &error) == 0 && p->outputFormat() == QPrinter::NativeFormat && error != QLatin1String("Nothing to print"))
            MsgBox::Inform(report.Title, error, MsgBox::Warning);
    });
    dlg.resize(900, 700);
    if (const auto &hook = captionHook())
        hook(&dlg);
    ShowModal(dlg);
}
