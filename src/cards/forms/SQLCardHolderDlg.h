#pragma once
// The card holder editor of a station on the SQL database: the holder list and the panel of
// the current holder over TSqlCardHolders, which carries the flows.

#include "cards/HolderGridModel.h"
#include "cards/SqlCardHolders.h"

#include <QColor>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

class TSQL_CardHolderDlg : public QWidget {
    Q_OBJECT
public:
    TSQL_CardHolderDlg(StationDb &db, TUserCommands &commands, TOneCardSender &sender, const TSqlCardHolderHooks &hooks = {},
                       QWidget *parent = nullptr);
    ~TSQL_CardHolderDlg() override;

    TSqlCardHolders &Holders() { return holders_; }

    void FormCreate();
    void AddButtonClick();
    void UpdateButtonClick();
    void DeleteButtonClick();
    void SendButtonClick();
    void CloseButtonClick();
    // Shows the list and the panel as the flows left them.
    void RefreshView();

    QLabel *TitlePanel, *StaffLabel;
    QTableView *Grid;
    THolderGridModel *GridModel;
    QLineEdit *StaffEdit, *CardEdit, *PinEdit, *NameEdit, *StartEdit, *ExpiryEdit, *User4Edit, *SecondCardEdit;
    QComboBox *DoorLevelCombo, *FloorLevelCombo, *DeptCombo, *PosCombo, *User3Combo, *SecondLevelCombo;
    QCheckBox *AntiPBCheck, *AlwaysActiveCheck;
    QLabel *AreaLabel, *TransLabel;
    QPushButton *AddButton, *UpdateButton, *DelButton, *SendButton, *CloseButton;
    QPushButton *TempButton, *PhotoButton, *CamButton;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showPanel();
    void takePanel();
    void refreshButtons();
    void refreshGrid();
    void selectCurrentRow();
    void changed(bool controllerData);
    void focusField(THolderField field);

    StationDb &db_;
    TSqlCardHolders holders_;
    bool showing_ = false;
    bool closed_ = false;
};
