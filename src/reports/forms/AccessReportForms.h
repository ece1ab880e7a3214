#pragma once
// The access report's windows: the selection dialog and the viewer with its grid, its
// preview of the transaction listing and its traffic counts.

#include "core/StationDb.h"
#include "core/forms/FormBase.h"
#include "reports/access/AccessReportTables.h"
#include "reports/access/AccessRows.h"

#include <QDialog>
#include <QPointer>
#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class TAccessRowsModel;

class TViewAccRepForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TViewAccRepForm(StationDb &db, std::unique_ptr<TAccessRows> rows, bool server, QWidget *parent = nullptr);
    ~TViewAccRepForm() override;

    // The count window (set by the selection) and the preview's remark ("From .. To ..").
    TTrafficWindow CountWindow;
    QString CountFromDate, CountFromTime, CountToDate, CountToTime;
    QString Remark;

    void DBGrid1DblClick(int row);
    void PreviewButtonClick();
    // False when there was nothing to count.
    bool CountsButtonClick();

    QTableView *DBGrid1 = nullptr;
    QLabel *RecordCountPanel = nullptr;
    QPushButton *CloseButton = nullptr, *PreviewButton = nullptr, *CountsButton = nullptr;
    TAccessRows &Rows() { return *rows_; }
    TAccessRowsModel *Model() const { return model_; }

private:
    StationDb &db_;
    std::unique_ptr<TAccessRows> rows_;
    TAccessRowsModel *model_ = nullptr;
    bool server_;
};

class TAccRepSelForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TAccRepSelForm(StationDb &db, QWidget *parent = nullptr);
    ~TAccRepSelForm() override;

    void SetReaderRange(const QString &tag);
    // Keeps the report to the operator's departments and controllers (lists as
    // TOperatorListsFn gives them): their ranges ticked and locked, offering his names only,
    // and the report limited to them whatever the ranges say.
    void LimitToOperator(const QString &departments, const QString &controllers);
    void TransButtonClick();
    void ViewButtonClick();
    void HisButtonClick();
    void CloseButtonClick();
    // The selection as the controls hold it; false (told) when a date is not a date or the
    // dates are in the wrong order.
    bool ReadCriteria(TAccessCriteria &c);

    QLineEdit *FromDate = nullptr, *ToDate = nullptr, *Time1 = nullptr, *Time2 = nullptr;
    QCheckBox *DateCheck = nullptr;
    std::array<QCheckBox *, AccessRangeCount> RangeChecks{};
    std::array<QComboBox *, AccessRangeCount> Low{}, High{};
    std::array<QComboBox *, 3> SortKeys{};
    QPushButton *TransButton = nullptr, *ViewButton = nullptr, *ExportButton = nullptr, *HisButton = nullptr, *CloseBtn = nullptr;
    QLabel *HistoryLabel = nullptr;
    TAccessReportTables *Tables() const { return tables_.get(); }
    // The viewer is shown through this, so tests can play the operator there.
    std::function<void(TViewAccRepForm &)> ShowViewer;

private:
    void fillLookups();
    void enableControls(bool on);
    // The caption, the history button and the table label as the table in use has it: today's
    // table, or a past day's or merged days' table.
    void showTableState();
    void showViewer(std::unique_ptr<TAccessRows> rows, const TAccessCriteria &c);
    StationDb &db_;
    bool server_;
    std::unique_ptr<TAccessReportTables> tables_;
    QString readerPreset_;
    std::optional<QStringList> departments_, controllers_;
    QList<QPointer<QWidget>> disabledForRun_; // what enableControls(false) turned off
};

// The operator's departmental access lists, as the station's rights give them ("'A','B'",
// or "_ALL_" for no limit).
using TOperatorListsFn = std::function<void(QString &departments, QString &controllers)>;

// The selection, modal, on one reader (empty: the operator's choice); with the departmental
// access rights on, it is kept to the lists operatorLists gives for the operator logged in.
void ShowAccessReportSelection(StationDb &db, QWidget *parent, const TOperatorListsFn &operatorLists, const QString &readerTag);
