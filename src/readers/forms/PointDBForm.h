#pragma once
// "Sensor DB" and "Output DB": the grid of all points, the detail labels of the current
// point and its time-zone choice; TPointDB saves the zone and keeps the reader's slots.

#include "readers/PointDB.h"

#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class StationDb;
class TCommEngine;

class TPointDBForm : public QWidget {
    Q_OBJECT
public:
    TPointDBForm(StationDb &db, TPointKind kind, QWidget *parent = nullptr);
    ~TPointDBForm() override;

    // The wire whose abort flag the window's close clears (set by the opener).
    TCommEngine *Engine = nullptr;

    QLabel *TitlePanel;
    QWidget *DetailPanel;
    QLabel *TagLabel, *DescriptionLabel, *LogicalPointLabel, *ModeLabel, *StateLabel, *AttachLabel, *PointNoLabel, *OnTextLabel,
        *OffTextLabel;
    QComboBox *ZoneCombo;
    QPushButton *DetailsButton, *PriorButton, *NextButton, *ReportButton, *UpdateButton, *CloseButton;
    QTableWidget *Grid;

    TPointDB &Data() { return *data_; }
    void SelectRow(int row);
    int CurrentRow() const { return row_; }
    // The operator picks a zone: the row is being edited, the previous zone remembered.
    void ZoneChosen(const QString &zone);
    void UpdateButtonClick();
    void DetailsButtonClick();
    void ReportButtonClick();
    // "&Cancel" while editing undoes the choice; otherwise "&Close" closes the window.
    void CloseButtonClick();
    void GridDblClick();
    bool Editing() const { return editing_; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void fillGrid();
    void showRow();
    void setEditing(bool on);
    StationDb &db_;
    TPointKind kind_;
    std::unique_ptr<TPointDB> data_;
    int row_ = -1;
    bool editing_ = false;
    bool closed_ = false;
    bool filling_ = false;
    QString previous_;
};

class TSenDBForm : public TPointDBForm {
    Q_OBJECT
public:
    explicit TSenDBForm(StationDb &db, QWidget *parent = nullptr) : TPointDBForm(db, TPointKind::Sensor, parent) {}
};

class TOutDBForm : public TPointDBForm {
    Q_OBJECT
public:
    explicit TOutDBForm(StationDb &db, QWidget *parent = nullptr) : TPointDBForm(db, TPointKind::Output, parent) {}
};

// Opens a point window as the main menu does, the on-line window hidden while it is snapped
// to the floor plan; closing shows it again. Polling goes on while it is open.
TPointDBForm *OpenPointDBForm(StationDb &db, TPointKind kind, QWidget *parent);
