#pragma once
// The windows of the listings that their windows open directly: the card holder report
// filter of the SQL database, the floor plan list, and the previews of the sensor, output,
// modem, holiday, map reader and extended card listings.

#include "core/StationDb.h"
#include "core/forms/FormBase.h"
#include "reports/listings/CardFilterListing.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

class TSQLCardRepFilterForm : public TFormBase<QDialog> {
public:
    explicit TSQLCardRepFilterForm(StationDb &db, QWidget *parent = nullptr);

    // Ticks a row and sets both its look-ups (the reader window presets the controller).
    void Preset(int row, const QString &from, const QString &to);
    // The choices as they stand on the window.
    const TCardRepFilter &Filter();

    QCheckBox *Rows[CardFilterRows] = {};
    QComboBox *FromBox[CardFilterRows] = {};
    QComboBox *ToBox[CardFilterRows] = {};
    QComboBox *ComboBox1 = nullptr;   // order
    QCheckBox *NoAcc_CB = nullptr;
    QCheckBox *Excel_CB = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void readBack();
    TCardRepFilter filter_;
};

class TFloorPlanForm : public TFormBase<QDialog> {
public:
    explicit TFloorPlanForm(StationDb &db, QWidget *parent = nullptr);
    QString ChosenPlan;
    QLabel *Memo1 = nullptr;
    QListWidget *ListBox1 = nullptr;
    QPushButton *Button2 = nullptr;
    void ListBox1DblClick();
};

// The listings previewed over parent; one that cannot be built is logged and not shown.
// The holidays' listing is the holiday sets' with holidaySets.
void PreviewHolidayListing(StationDb &db, QWidget *parent, bool holidaySets);
void PreviewSensorListing(StationDb &db, QWidget *parent);
void PreviewOutputListing(StationDb &db, QWidget *parent);
void PreviewModemListing(StationDb &db, QWidget *parent);
void PreviewReaderSummaryListing(StationDb &db, QWidget *parent);
// The floor plan list, modal: the plan picked, empty when none was.
QString ChooseFloorPlan(StationDb &db, QWidget *parent);

// The card holder report filters of the reader windows and the card report.
void InstallListingOpeners(StationDb &db, QWidget *parent);
void RemoveListingOpeners();
