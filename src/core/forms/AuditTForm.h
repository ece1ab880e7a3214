#pragma once
// The audit trail window: one month, one operator or all, sorted by a chosen column, and
// its printed listing.

#include "core/forms/FormBase.h"
#include "core/AuditTrailView.h"

#include <QDialog>

class QComboBox;
class QPushButton;
class QTableWidget;
class StationDb;
class TBandReport;

class TAuditTForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TAuditTForm(StationDb &db, QWidget *parent = nullptr);
    QTableWidget *Grid;
    QComboBox *MonthCB, *YearCB, *UserCB, *SortCB;
    QPushButton *RefreshBtn, *ReportBtn, *CloseBtn;

    void FormShow() override;
    void RefreshClick();
    // The listing of the rows shown, as the preview and the printer get it.
    void BuildReport(TBandReport &report) const;
    void ReportClick();
    const TAuditTrailView &View() const { return view_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillGrid();
    TAuditTrailView view_;
};

void ShowAuditTForm(QWidget *parent, StationDb &db);
