#include "platform/forms/ReportPreview.h"
#include "platform/forms/PrinterChoice.h"

#include "platform/BandReport.h"
#include "platform/MessageBox.h"
#include "platform/ProgressPace.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <limits>
#include <memory>
#include <utility>

namespace {
// A stretch of the page count between two turns of the station's events.
constexpr int kCountStretchMs = 40;
// How often a page waiting for its rows looks whether they have come.
constexpr int kAwaitMs = 15;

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

// One laid-out page drawn on white paper at the chosen zoom.
class TReportPreviewForm::PageView : public QWidget {
public:
    PageView(QSizeF paper, QWidget *parent) : QWidget(parent), paper_(paper) { setZoom(1); }
    void setPage(TLaidPage page)
    {
        page_ = std::move(page);
        update();
    }
    const TLaidPage &page() const { return page_; }
    double zoom() const { return zoom_; }
    void setZoom(double zoom)
    {
        zoom_ = qBound(0.1, zoom, 8.0);
        setFixedSize((paper_ * zoom_).toSize() + QSize(2 * kGap, 2 * kGap));
        update();
    }
    QSizeF paper() const { return paper_; }
    static constexpr int kGap = 12;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().dark());
        p.translate(kGap, kGap);
        p.fillRect(QRectF(QPointF(0, 0), paper_ * zoom_), Qt::white);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(zoom_, zoom_);
        p.setPen(Qt::black);
        // The texts are measured and shaped once for every page and every paint, as when the
        // report is printed; afresh on a screen of another resolution.
        const TScreenMetrics metrics{logicalDpiX(), logicalDpiY(), devicePixelRatioF()};
        if (!texts_ || metrics != metrics_) {
            texts_ = std::make_unique<TReportTextCache>();
            metrics_ = metrics;
        }
        TBandReport::RenderPage(p, page_, texts_.get());
    }

private:
    struct TScreenMetrics {
        int dpiX = 0, dpiY = 0;
        qreal ratio = 0;
        bool operator!=(const TScreenMetrics &o) const { return dpiX != o.dpiX || dpiY != o.dpiY || ratio != o.ratio; }
    };
    QSizeF paper_;
    TLaidPage page_;
    double zoom_ = 1;
    std::unique_ptr<TReportTextCache> texts_;
    TScreenMetrics metrics_;
};

TReportPreviewForm::TReportPreviewForm(const TBandReport &report, QWidget *parent)
    : QDialog(parent), report_(report), pager_(std::make_unique<TReportPager>(report))
{
    setWindowTitle(report.Title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QToolBar(this);
    layout->addWidget(bar);
    view_ = new PageView(pager_->PageSize(), this);
    scroll_ = new QScrollArea(this);
    scroll_->setWidget(view_);
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setBackgroundRole(QPalette::Dark);
    layout->addWidget(scroll_);

    // The first page shows at once; the rest are counted by the timer a stretch at a time.
    pager_->CountSome(kCountStretchMs);
    pages_ = pager_->PagesFound();
    connect(bar->addAction(tr("&Fit page")), &QAction::triggered, this, [this] { fit(true); });
    connect(bar->addAction(tr("Fit &width")), &QAction::triggered, this, [this] { fit(false); });
    connect(bar->addAction(tr("Zoom &in")), &QAction::triggered, this, [this] { view_->setZoom(view_->zoom() * 1.25); });
    connect(bar->addAction(tr("Zoom &out")), &QAction::triggered, this, [this] { view_->setZoom(view_->zoom() / 1.25); });
    bar->addSeparator();
    connect(bar->addAction(tr("Fir&st page")), &QAction::triggered, this, [this] { ShowPage(0); });
    connect(bar->addAction(tr("Pre&vious page")), &QAction::triggered, this, [this] { ShowPage(current_ - 1); });
    PageNumber = new QSpinBox(this);
    PageNumber->setRange(pages_ > 0 ? 1 : 0, qMax(1, pages_));
    PageNumber->setKeyboardTracking(false);
    bar->addWidget(PageNumber);
    PageTotal = new QLabel(this);
    bar->addWidget(PageTotal);
    connect(PageNumber, &QSpinBox::valueChanged, this, [this](int v) { ShowPage(v - 1); });
    connect(bar->addAction(tr("&Next page")), &QAction::triggered, this, [this] { ShowPage(current_ + 1); });
    connect(bar->addAction(tr("&Last page")), &QAction::triggered, this, [this] { ShowPage(pages_ - 1); });
    bar->addSeparator();
    PrintAction = bar->addAction(tr("&Print"));
    connect(PrintAction, &QAction::triggered, this, [this] { print(); });
    bar->addSeparator();
    CountStatus = new QLabel(this);
    bar->addWidget(CountStatus);
    StopCount = bar->addAction(tr("Stop &counting"));
    connect(StopCount, &QAction::triggered, this, [this] { StopCounting(); });
    StopPrint = bar->addAction(tr("Stop printin&g"));
    StopPrint->setVisible(false);
    connect(StopPrint, &QAction::triggered, this, [this] { stopPrint_ = true; });
    // Each button shows its letter and answers Alt and it, as a button with a caption does.
    for (QAction *a : bar->actions())
        if (!a->isSeparator() && a->text().contains(QLatin1Char('&'))) a->setIconText(a->text());
    counter_ = new QTimer(this);
    counter_->setInterval(0);
    connect(counter_, &QTimer::timeout, this, [this] { countSome(); });
    awaiter_ = new QTimer(this);
    awaiter_->setInterval(kAwaitMs);
    connect(awaiter_, &QTimer::timeout, this, [this] { awaitPage(); });
    resize(900, 700);
    ShowPage(0);
    showCount();
    if (!pager_->Counted() && waiting_ < 0) counter_->start();
}

bool TReportPreviewForm::Counted() const { return pager_->Counted(); }

void TReportPreviewForm::countSome()
{
    const int shown = current_;
    pager_->CountSome(kCountStretchMs);
    pages_ = pager_->PagesFound();
    if (pager_->Counted()) {
        counter_->stop();
        // The page shown takes its total now.
        if (shown >= 0) {
            current_ = -1;
            ShowPage(shown);
        }
    }
    showCount();
}

void TReportPreviewForm::showCount()
{
    const bool counting = !pager_->Counted() && !stopped_;
    PageNumber->setRange(pages_ > 0 ? 1 : 0, qMax(1, pages_));
    PageTotal->setText(pager_->Counted() ? QStringLiteral(" / %1 ").arg(pages_) : QStringLiteral(" / %1+ ").arg(pages_));
    QString status = printStopped_ ? tr("Printing stopped.")
                     : counting    ? tr("Counting pages: %1 so far").arg(pages_)
                     : stopped_    ? tr("Page count stopped.")
                                   : QString();
    if (waiting_ >= 0) status = tr("Reading the rows...") + (status.isEmpty() ? QString() : QStringLiteral("  ") + status);
    CountStatus->setText(status);
    CountStatus->setVisible(!status.isEmpty());
    StopCount->setVisible(counting);
}

void TReportPreviewForm::StopCounting()
{
    if (pager_->Counted()) return;
    counter_->stop();
    stopped_ = true;
    showCount();
}

int TReportPreviewForm::PageCount()
{
    if (!pager_->Counted()) {
        counter_->stop();
        stopped_ = false;
        const int shown = current_;
        pages_ = pager_->PageCount();
        current_ = -1;
        ShowPage(qMax(0, shown));
        showCount();
    }
    return pages_;
}

void TReportPreviewForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The page is fitted to the width once the window has its size: before it is shown the
    // scroll area's room is that of a widget never laid out, and the page would open as a
    // thumbnail.
    if (!fitted_) {
        fitted_ = true;
        fit(false);
    }
}

TReportPreviewForm::~TReportPreviewForm() = default;

void TReportPreviewForm::ShowPage(int n)
{
    // Another page asked for: what the last printing came to is no longer said.
    printStopped_ = false;
    n = qBound(0, n, qMax(0, pages_ - 1));
    if (pages_ == 0) return;
    if (n == current_) {
        // Back to the page shown: nothing is waited for any more.
        if (waiting_ >= 0) {
            waiting_ = -1;
            awaiter_->stop();
            const QSignalBlocker quiet(PageNumber);
            PageNumber->setValue(n + 1);
            showCount();
            if (!pager_->Counted() && !stopped_ && !printing_) counter_->start();
        }
        return;
    }
    if (!pager_->Ready(n)) {
        // The page's rows are still to come: the station goes on, and the page shows once
        // they have. The count waits meanwhile, so that the two do not move the rows' cursor
        // to and fro.
        waiting_ = n;
        counter_->stop();
        if (!awaiter_->isActive()) awaiter_->start();
        const QSignalBlocker quiet(PageNumber);
        PageNumber->setValue(n + 1);
        showCount();
        return;
    }
    layOut(n);
}

void TReportPreviewForm::awaitPage()
{
    // Printing walks the pages itself; the page waited for is asked for again once it ends.
    if (printing_) return;
    if (waiting_ < 0) {
        awaiter_->stop();
        return;
    }
    if (pager_->Ready(waiting_)) layOut(waiting_);
}

void TReportPreviewForm::layOut(int n)
{
    waiting_ = -1;
    awaiter_->stop();
    current_ = n;
    view_->setPage(pager_->Page(n));
    // Laying the page out may have found further pages.
    pages_ = pager_->PagesFound();
    showCount();
    {
        const QSignalBlocker quiet(PageNumber);
        PageNumber->setValue(n + 1);
    }
    scroll_->verticalScrollBar()->setValue(0);
    if (!pager_->Counted() && !stopped_ && !printing_) counter_->start();
    Q_EMIT PageShown(n);
}

QStringList TReportPreviewForm::PageTexts() const { return view_->page().Texts(); }

void TReportPreviewForm::fit(bool wholePage)
{
    const QSizeF room = QSizeF(scroll_->viewport()->size()) - QSizeF(2 * PageView::kGap, 2 * PageView::kGap);
    const QSizeF paper = view_->paper();
    if (room.width() <= 0 || room.height() <= 0 || paper.isEmpty()) return;
    const double across = room.width() / paper.width();
    view_->setZoom(wholePage ? qMin(across, room.height() / paper.height()) : across);
}

void TReportPreviewForm::print()
{
    if (printing_) return;
    QPrinter printer(QPrinter::HighResolution);
    ApplyChosenPrinter(printer);
    printer.setDocName(report_.Title);
    printer.setPageLayout(report_.PageLayout());
    QPrintDialog dialog(&printer, this);
    // A range of the pages (numbered as the preview numbers them) or the page shown can be
    // printed instead of every page.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage);
    dialog.setMinMax(1, pager_->Counted() ? qMax(1, pages_) : std::numeric_limits<int>::max());
    if (ShowModal(dialog) != QDialog::Accepted) return;
    const QPageRanges chosen = ChosenPages(printer, (waiting_ >= 0 ? waiting_ : current_) + 1);
    // The pages are printed from the preview's own count, paced: the station goes on, the
    // page printed is shown, and the printing can be stopped.
    printing_ = true;
    stopPrint_ = false;
    printStopped_ = false;
    counter_->stop();
    awaiter_->stop();
    PrintAction->setEnabled(false);
    StopCount->setVisible(false);
    StopPrint->setVisible(true);
    CountStatus->setVisible(true);
    const int shown = current_;
    QString error;
    TProgressPace pace;
    const TReportPace paced = [this, &pace](int done, int pages) {
        // The page printed is shown, and the station's events run, at the pace of long work.
        if (!pace.Due()) return !stopPrint_;
        CountStatus->setText(pages > 0 ? tr("Printing page %1 of %2").arg(done).arg(pages)
                                       : tr("Counting pages: %1 so far").arg(pager_->PagesFound()));
        QCoreApplication::processEvents();
        return !stopPrint_;
    };
    int printed = 0;
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        // Printed to a file: the file is written aside and takes its name only when whole, so
        // a print stopped or failing part-way (a full disk) leaves the file that was there.
        if (!report_.ExportPdf(printer.outputFileName(), error, paced, pager_.get(), chosen, &printed)) printed = stopPrint_ ? -1 : 0;
    } else {
        printed = report_.Print(printer, &error, paced, pager_.get(), chosen);
    }
    printing_ = false;
    PrintAction->setEnabled(true);
    StopPrint->setVisible(false);
    // The printing walked the preview's pages: the page shown is laid out again, with its
    // total now that every page is counted.
    pages_ = pager_->PagesFound();
    current_ = -1;
    ShowPage(qMax(0, waiting_ >= 0 ? waiting_ : shown));
    printStopped_ = printed < 0;
    showCount();
    if (!pager_->Counted() && !stopped_ && waiting_ < 0) counter_->start();
    if (printed == 0) MsgBox::Inform(report_.Title, error, MsgBox::Warning);
}

void ShowReportPreview(const TBandReport &report, QWidget *parent)
{
    TReportPreviewForm dlg(report, parent);
    if (const auto &hook = captionHook())
        hook(&dlg);
    ShowModal(dlg);
}
