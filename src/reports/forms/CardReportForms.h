#pragma once
// The card holder report's windows: the selection dialog, the range picker, the progress
// window and the grid viewer that prints the "Card Holders Listing".

#include "core/StationDb.h"
#include "core/forms/FormBase.h"
#include "reports/cards/CardReport.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

// Set by the progress window's Cancel, its close box or Escape; the work it shows reads it.
inline bool SelectionCancelled = false;

// Shown only while its work runs: Cancel, the close box and Escape all ask the work to stop,
// and the window stays until the work has ended (the work hides it then).
class TStatusProgressForm : public QDialog {
public:
    explicit TStatusProgressForm(QWidget *parent = nullptr);
    QLabel *StatusPanel = nullptr;
    QLabel *ProgressCountPanel = nullptr;
    QLabel *SelectedCountPanel = nullptr;
    QPushButton *BitBtn1 = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
};

struct TLongWork;

// Runs a long read under a progress window titled `title`: the count of rows read shows, the
// station's events run at the long work's pace and the window's Cancel is seen there (the
// work's IsCancelled). The window goes when the read ends. A `status` line, when given, takes
// the place of the window's "Selection in Progress".
void RunWithStatusProgress(QWidget *parent, const QString &title, const std::function<void(TLongWork &)> &read,
                           const QString &status = QString());

class TRangeSelectForm : public TFormBase<QDialog> {
public:
    explicit TRangeSelectForm(QWidget *parent = nullptr);
    QGroupBox *GroupBox1 = nullptr;
    QComboBox *Box1 = nullptr;
    QComboBox *Box2 = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;
};

class TCardRepSelForm : public TFormBase<QDialog> {
public:
    TCardRepSelForm(StationDb &db, QWidget *parent = nullptr);

    // The print-by list with the user field labels added (choices 5 and 6).
    void AddUserChoices(const QString &user1, const QString &user2);
    void SetPrintByReader(const QString &tag);
    // Opens the range picker for the chosen print-by; true when OK was pressed.
    bool RangeButtonClick();
    void ViewButtonClick();
    TCardSelection CurrentSelection() const;

    QComboBox *PrintByComboBox = nullptr;
    QLineEdit *StartEdit = nullptr;
    QLineEdit *EndEdit = nullptr;
    QPushButton *RangeButton = nullptr;
    QCheckBox *ExpiredCheck = nullptr;
    QPushButton *ViewButton = nullptr;
    QPushButton *CancelButton = nullptr;
    bool ReaderLocked = false;

private:
    void enableControls(bool on);
    StationDb &db_;
};

class TViewCardRepForm : public TFormBase<QDialog> {
public:
    TViewCardRepForm(StationDb &db, QList<TCardHolderRow> rows, const QString &title, bool expiredOnly, QWidget *parent = nullptr);
    void BitBtn2Click();
    // Local tables: the holder of the row in the card detail window, when the card exists.
    void DBGrid1DblClick(int row);
    QTableView *DBGrid1 = nullptr;
    QLabel *RecordCountPanel = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *BitBtn2 = nullptr; // Print
    QPushButton *CloseButton = nullptr;
    const QList<TCardHolderRow> &Rows() const { return rows_; }

private:
    StationDb &db_;
    QList<TCardHolderRow> rows_;
    bool expiredOnly_;
};

// Previews the "Card Holders Listing" of the rows.
void PreviewCardHolderListing(StationDb &db, const QList<TCardHolderRow> &rows, bool expiredOnly, QWidget *parent);
// Previews the "Card Holders Listing" of the holders of a statement of the card table: they are
// counted in a progress window titled `title` (its Cancel ends the count without a preview, the
// station's events running meanwhile), then read aside as the pages are shown, printed or
// written, the first page shown once its rows have come. Throws EDatabaseError when the
// count fails.
void PreviewCardHolderStatement(StationDb &db, const TBoundStatement &holders, const QString &title, QWidget *parent);
