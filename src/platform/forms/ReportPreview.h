#pragma once
// The print preview of a banded report: page through, zoom, print. Pages are laid out as
// they are shown, so a report of a million records opens at once and holds one page: the
// first page shows at once, and the pages are counted a stretch at a time while the
// station goes on, the count shown as it grows; the count can be stopped, and the pages
// found so far stay to be read. A report whose rows are read aside (its statement sorts a
// large table first) opens at once too: "Reading the rows..." is shown while the page's
// rows are awaited, the station going on, and the page as soon as they have come.

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QScrollArea;
class QSpinBox;
class QTimer;
class QWidget;
class TBandReport;
class TReportPager;

class TReportPreviewForm : public QDialog {
    Q_OBJECT
public:
    TReportPreviewForm(const TBandReport &report, QWidget *parent = nullptr);
    ~TReportPreviewForm() override;

    // The pages of the report, counted now where the count is still going (or was stopped).
    int PageCount();
    // The pages found so far, and whether every page is.
    int PagesFound() const { return pages_; }
    bool Counted() const;
    // Stops counting the pages: those found so far stay.
    void StopCounting();
    int CurrentPage() const { return current_; }   // from 0
    // Shows page n (from 0), kept within the report; at once where its rows are at hand,
    // else once they have come.
    void ShowPage(int n);
    // Whether a page waits for its rows to come.
    bool Waiting() const { return waiting_ >= 0; }
    // The texts of the page shown.
    QStringList PageTexts() const;

    QSpinBox *PageNumber = nullptr;
    QLabel *PageTotal = nullptr;
    // "Counting pages: <n> so far" while the count goes on, then hidden; "Page count
    // stopped." once stopped.
    QLabel *CountStatus = nullptr;
    QAction *StopCount = nullptr;
    // Printing shows the page it prints in the same place, and can be stopped.
    QAction *PrintAction = nullptr;
    QAction *StopPrint = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

Q_SIGNALS:
    // A page was laid out and shown (from 0).
    void PageShown(int n);

private:
    void print();
    void fit(bool wholePage);
    // One stretch of the count, from the count's timer; the total shown as it grows.
    void countSome();
    void showCount();
    // Lays page n out and shows it; its rows are at hand.
    void layOut(int n);
    // From the wait's timer: the page waited for is shown once its rows are at hand.
    void awaitPage();
    bool fitted_ = false;
    const TBandReport &report_;
    std::unique_ptr<TReportPager> pager_;
    class PageView;
    PageView *view_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    int pages_ = 0;
    int current_ = -1;
    QTimer *counter_ = nullptr;
    // The page waiting for its rows (-1: none) and the timer that looks for them.
    int waiting_ = -1;
    QTimer *awaiter_ = nullptr;
    bool stopped_ = false;
    bool printing_ = false, stopPrint_ = false;
    // The last printing was stopped: said until a page is asked for or printed again, also
    // once the page shown has been read again.
    bool printStopped_ = false;
};

// Shows the preview modally; printing from it goes to the printer chosen there.
void ShowReportPreview(const TBandReport &report, QWidget *parent);

// Called with every preview window just after it is made and before it shows, so the
// console can put its own (translated) captions on the preview's tool bar. One hook for
// every report's preview; an empty function clears it.
using TPreviewCaptionHook = std::function<void(QWidget *preview)>;
void SetPreviewCaptionHook(TPreviewCaptionHook hook);
