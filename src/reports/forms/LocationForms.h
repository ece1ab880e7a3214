#pragma once
// The people-location windows: the transaction monitor over the live table, the area trace
// window with its duration report filter, the area listing of the cards table, and the
// "Locate Card Holder" dialog. Each is a thin view over its unit in reports/monitor and
// reports/location.

#include "core/StationDb.h"
#include "core/forms/ClosingDialog.h"
#include "core/forms/FormBase.h"
#include "reports/location/AreaTraceModel.h"
#include "reports/location/DurationReport.h"
#include "reports/location/LocateHolder.h"
#include "reports/monitor/TransMonitor.h"

#include <QDialog>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTimer;

class TTransMonitorForm : public TFormBase<QWidget> {
    Q_OBJECT
public:
    explicit TTransMonitorForm(StationDb &db, QWidget *parent = nullptr);
    // Reads the live table again and moves to its last row.
    void Refresh();
    // A double-click on a grid row: the holder's details for a card event of a known card.
    // Returns whether the details were opened.
    bool RowDoubleClicked(int row);
    bool Shown = false; // set at creation, cleared when the window closes
    QTableWidget *Grid = nullptr;
    QPushButton *Button1 = nullptr;
    QList<TMonitorRow> Rows;

protected:
    void FormCreate() override;
    void closeEvent(QCloseEvent *event) override;

private:
    StationDb &db_;
};

class TFilterForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TFilterForm(StationDb &db, QWidget *parent = nullptr);
    TDurationFilter Result;
    QLineEdit *MaskEdit1 = nullptr, *MaskEdit2 = nullptr;
    QComboBox *DBLK_F1 = nullptr, *DBLK_T1 = nullptr, *DBLK_Stf1 = nullptr, *DBLK_Stf2 = nullptr, *DBLK_Dpt1 = nullptr, *DBLK_Dpt2 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr;
    void OkClick();
    void CancelClick();
};

class TAreaTraceForm : public TFormBase<QWidget> {
    Q_OBJECT
public:
    explicit TAreaTraceForm(StationDb &db, QWidget *parent = nullptr);
    TAreaTraceModel Model;
    QTableWidget *StringGrid1 = nullptr, *DBGrid1 = nullptr;
    QComboBox *ComboBox1 = nullptr, *DBLookupComboBox1 = nullptr;
    QLabel *Total_Panel = nullptr;
    QCheckBox *AutoRefresh = nullptr;
    QPushButton *Button4 = nullptr, *Button5 = nullptr, *Button6 = nullptr, *Button7 = nullptr, *Button8 = nullptr, *Button9 = nullptr;
    QTimer *Timer1 = nullptr;
    // The report preview; replaced by tests.
    std::function<void(const TBandReport &)> Preview;

    void RefreshATList();
    void ShowModel();
    void SearchClick();
    void RemoveClick();
    void PrintClick(bool all);
    void DurationReportClick();
    void SearchByChange();

private:
    StationDb &db_;
};

class TmapLststForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TmapLststForm(StationDb &db, QWidget *parent = nullptr);
    QComboBox *AreaBox = nullptr;
    QCheckBox *AllArea = nullptr;
    QTableWidget *Grid = nullptr;
    QLabel *CountPanel = nullptr;
    QPushButton *PrintButton = nullptr, *CloseButton = nullptr;
    void AreaChange();
    void PrintClick();

private:
    TBoundStatement statement(bool forPrint) const;
    StationDb &db_;
};

// Ends the floor-plan window's located display and shows a reader located there.
struct TLocateMapHooks {
    std::function<void(const QString &tag)> ShowFinger;
    std::function<void()> HideFinger;
};

class TLocateCardHolderForm : public TClosingDialog<> {
    Q_OBJECT
public:
    TLocateCardHolderForm(StationDb &db, TLocateMapHooks hooks, QWidget *parent = nullptr);
    QRadioButton *ByButton[3] = {};
    QComboBox *DBLookupCombo1 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr;
    QLabel *DBLabel3D1 = nullptr, *DBLabel3D2 = nullptr, *DBImage1 = nullptr;
    QPushButton *BitBtn3 = nullptr, *Button1 = nullptr;
    TLocatedHolder Holder;
    QString LocatedDevice;
    void SearchByChange();
    void LookupChange();
    void CloseClick();
    TLocateBy By() const;

protected:
    void FormShow() override;
    void closeEvent(QCloseEvent *event) override;

private:
    void hideLocated();
    StationDb &db_;
    TLocateMapHooks hooks_;
    bool preparing_ = false, closing_ = false;
};
