#include "platform/forms/ReportPreview.h"

#include "platform/BandReport.h"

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
    printer.setDocName(report.Title);
    QPrintPreviewDialog dlg(&printer, parent);
    dlg.setWindowTitle(report.Title);
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [&report](QPrinter *p) { report.Print(*p); });
    dlg.resize(900, 700);
    if (const auto &hook = captionHook())
        hook(&dlg);
    dlg.exec();
}
