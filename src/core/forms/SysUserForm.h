#pragma once
// "System User Data": the operator list with the boxes of the shown operator, and Add,
// Delete, Update, Close, the photo and the dialogs of priority levels and access groups.

#include "core/Operators.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class StationDb;

class TSysUserForm : public QDialog {
    Q_OBJECT
public:
    explicit TSysUserForm(StationDb &db, QWidget *parent = nullptr);

    QString EditMode;  // "I" while a new operator is typed
    QString PhotoFile; // photo file of the shown or new operator

    QTableWidget *Grid;
    QLineEdit *UserIDEdit, *NameEdit, *FirstNameEdit, *LastNameEdit, *PasswordEdit;
    QComboBox *PriorityList, *GroupList;
    QLabel *GroupLabel, *PhotoImage;
    QPushButton *AddButton, *DeleteButton, *ReportButton, *UpdateButton, *CancelButton, *PhotoButton, *Button1, *DeptAcc_Btn;

    void AddButtonClick();
    void UpdateButtonClick();
    void DeleteButtonClick();
    void CancelButtonClick();
    void PhotoButtonClick();
    // The listing report of operators belongs to the reports; nothing is opened here yet.
    void ReportButtonClick();
    void Button1Click();
    void DeptAcc_BtnClick();
    // The boxes from the current row of the list.
    void RefreshSysUsers();
    void RefreshButtons();
    // Reloads the list and shows the row of userId (the first row when it is gone).
    void ReloadList(const QString &userId = {});

private:
    TOperatorRow boxes() const;
    void showPicture();
    StationDb &db_;
    TSysUsers users_;
    QList<TOperatorRow> rows_;
};
