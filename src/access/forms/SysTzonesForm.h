#pragma once
// "System Time Zones": one zone at a time, its eight day timers with their intervals, a
// navigator over the zones; TSysTzones does the work. Add starts a new zone (its Sunday
// timer fills the days left empty), Update saves it and sends a changed one, Del checks,
// confirms and deletes, Browse opens the zone finder.

#include "access/SysTzones.h"

#include <QDialog>
#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TTimeModel;

class TSysTzonesForm : public QDialog {
    Q_OBJECT
public:
    explicit TSysTzonesForm(TTimeModel &model, QWidget *parent = nullptr);

    QLineEdit *TagEdit;
    std::array<QComboBox *, 8> DayBoxes{};
    std::array<QLabel *, 8> DetailLabels{};
    QPushButton *PriorButton, *NextButton, *BrowseButton;
    QPushButton *AddButton, *DelButton, *ReportButton, *UpdateButton, *CloseButton;

    void Reload(const QString &tag);
    void ShowZone(int index);
    void DayChosen(int day);
    void AddButtonClick();
    void UpdateButtonClick();
    void DelButtonClick();
    void CloseButtonClick();
    void BrowseButtonClick();
    bool AddMode() const { return adding_; }
    QString CurrentTag() const;
    int CurrentIndex() const { return current_; }

private:
    void setButtons();
    TSysTzones zones_;
    QList<TZoneRow> rows_;
    int current_ = -1;
    bool adding_ = false;
};
