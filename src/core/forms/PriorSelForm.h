#pragma once
// "System User Priority Levels": the levels, the rights boxes grouped as in the rights list,
// the web rights, and Add, Edit/Save, Del, Close/Cancel. One window serves both database
// kinds; the kind decides captions, groups and what is written.

#include "core/PriorityLevels.h"

#include <QDialog>
#include <array>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class StationDb;

class TPriorSelForm : public QDialog {
    Q_OBJECT
public:
    explicit TPriorSelForm(StationDb &db, QWidget *parent = nullptr);

    QString EditMode; // "" browsing, "I" adding, "E" editing

    QListWidget *Grid;
    QLineEdit *TagEdit;
    std::array<QCheckBox *, 29> RightBoxes{}; // index 1..28 (no box for F11)
    std::array<QCheckBox *, 15> WebBoxes{};
    QGroupBox *WebGroup;
    QPushButton *AddButton, *UpdButton, *DelButton, *CloButton;

    void AddButtonClick();
    void UpdButtonClick();
    void DelButtonClick();
    void CloButtonClick();
    void RefreshButtons();
    // Shows the level of the current row.
    void RefreshPrio();
    void ReloadList(const QString &tag = {});

private:
    TPriorityLevel boxes() const;
    StationDb &db_;
    TPriorityLevels levels_;
};
