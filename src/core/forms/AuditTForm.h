#pragma once
// The audit trail window: one month, one operator or all, sorted by a chosen column, and
// its printed listing.

#include "core/forms/LongWorkDialog.h"
#include "core/AuditTrailView.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class StationDb;
class TBandReport;

// A month is read and put in the grid at the long work's pace: the count shows in the status
// line, the station's events run meanwhile, and Close stops it (the grid then keeps what it
// showed before, or the rows put in so far, said in the status line).
class TAuditTForm : public TLongWorkDialog {
    Q_OBJECT
public:
    explicit TAuditTForm(StationDb &db, QWidget *parent = nullptr);
    QTableWidget *Grid;
    QComboBox *MonthCB, *YearCB, *UserCB, *SortCB;
    QPushButton *RefreshBtn, *ReportBtn, *CloseBtn;
    QLabel *StatusLabel;

    void FormShow() override;
    void RefreshClick();
    // The listing of the rows shown, as the preview and the printer get it.
    void BuildReport(TBandReport &report) const;
    void ReportClick();
    const TAuditTrailView &View() const { return view_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Reads the month at the long work's pace and fills the grid; false with the message to
    // show when the month has no table, false without one when Close stopped it.
    bool readMonth(int year, int month, const QString &user, int sortIndex, QString &message);
    // False when Close stopped it: the rows put in stay, the others are let go.
    bool fillGrid(TLongWork &work);
    TAuditTrailView view_;
};

void ShowAuditTForm(QWidget *parent, StationDb &db);
