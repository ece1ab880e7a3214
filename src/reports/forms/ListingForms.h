#pragma once
// The range dialog of the configuration listings and the reader report chooser.

#include "core/StationDb.h"
#include "core/forms/FormBase.h"
#include "reports/listings/ListingSelection.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class TReportSelectionForm : public TFormBase<QDialog> {
public:
    TReportSelectionForm(StationDb &db, int kind, const QString &rdrSql, QWidget *parent = nullptr);

    void CheckBox1Click();
    void PrintButtonClick();

    QComboBox *Picker1 = nullptr;
    QComboBox *Picker2 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *PrintButton = nullptr;
    QPushButton *CloseButton = nullptr;
    TListingSelection Selection;

protected:
    void FormShow() override;
};

class TReaderReportTypeForm : public TFormBase<QDialog> {
public:
    TReaderReportTypeForm(StationDb &db, QWidget *parent = nullptr);
    QString RdrSQL;
    QPushButton *BitBtn1 = nullptr; // Complete
    QPushButton *BitBtn2 = nullptr; // Summary
    QPushButton *BitBtn3 = nullptr; // close

private:
    void openKind(int kind);
    StationDb &db_;
};

// Opens the range dialog of a kind modally (the Report button of a configuration window).
void ShowReportSelection(StationDb &db, int kind, const QString &rdrSql, QWidget *parent);
