#pragma once
// "Departmental Access Rights": the groups, the departments and controllers of the shown
// group, and Add, Edit/Save, Delete, Close/Cancel.

#include "core/DeptAccess.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;
class StationDb;

class TDeptAccForm : public QDialog {
    Q_OBJECT
public:
    explicit TDeptAccForm(StationDb &db, QWidget *parent = nullptr);

    bool Editing = false;
    QListWidget *GroupList, *DeptList, *CtrlList;
    QLineEdit *TagEdit;
    QPushButton *AddButton, *EditButton, *DelButton, *CloseButton;

    void AddButtonClick();
    void EditButtonClick();
    void DelButtonClick();
    void CloseButtonClick();
    void RefreshButtons();
    void RefreshCheckBoxes(const QString &tag);
    void ReloadGroups();

private:
    StationDb &db_;
    TDeptAccess access_;
};
