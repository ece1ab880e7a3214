#pragma once
// The print preview of a banded report: zoom, page through, print or save as PDF.

#include <functional>

class QWidget;
class TBandReport;

// Shows the preview modally; printing from it goes to the printer chosen there.
void ShowReportPreview(const TBandReport &report, QWidget *parent);

// Called with every preview window just after it is made and before it shows, so the
// console can put its own (translated) captions on the preview's tool bar. One hook for
// every report's preview; an empty function clears it.
using TPreviewCaptionHook = std::function<void(QWidget *preview)>;
void SetPreviewCaptionHook(TPreviewCaptionHook hook);
