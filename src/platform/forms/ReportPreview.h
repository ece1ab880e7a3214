#pragma once
// The print preview of a banded report: zoom, page through, print or save as PDF.

class QWidget;
class TBandReport;

// Shows the preview modally; printing from it goes to the printer chosen there.
void ShowReportPreview(const TBandReport &report, QWidget *parent);
