#pragma once
// The card holder editor of a station on the SQL database: the holder list and the panel of
// the current holder over TSqlCardHolders, which carries the flows.

#include "comm/forms/WindowLineJob.h"
#include "core/forms/FormBase.h"
#include "cards/HolderGridModel.h"
#include "cards/SpreadsheetExchange.h"
#include "cards/SqlCardHolders.h"
#include "readers/ReaderCommand.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class TLineJobs;

class TSQL_CardHolderDlg : public TFormBase<QWidget> {
    Q_OBJECT
public:
    TSQL_CardHolderDlg(StationDb &db, TUserCommands &commands, TOneCardSender &sender, const TSqlCardHolderHooks &hooks = {},
                       QWidget *parent = nullptr);
    ~TSQL_CardHolderDlg() override;

    TSqlCardHolders &Holders() { return holders_; }
    // The operations that may send to the controllers (save, delete, send, temporary card)
    // are jobs on the line: at once when it is free, else in their turn with this window's
    // controls off. Unset: at once.
    TLineJobs *Line = nullptr;
    TCardExcelExchange &Excel() { return excel_; }

    void FormCreate() override;
    // The desk reader comes up with the editor when the settings have one.
    void FormShow() override;
    void AddButtonClick();
    void UpdateButtonClick();
    void DeleteButtonClick();
    void SendButtonClick();
    void CloseButtonClick();
    void SearchButtonClick();
    void PreferenceButtonClick();
    void BatchButtonClick();
    void PrintButtonClick();
    void ToExcelBtnClick();
    void FromExcelBtnClick();
    void VCard_BtnClick();
    void Image1DblClick();
    // Shows the list and the panel as the flows left them.
    void RefreshView();
    // The grid's columns in display order, as the layout file keeps them.
    QVector<TGridColumn> GridColumns() const;

    QLabel *TitlePanel, *StaffLabel, *Image1;
    QTableView *Grid;
    QWidget *RecordPanel;
    THolderGridModel *GridModel;
    QLineEdit *StaffEdit, *CardEdit, *PinEdit, *NameEdit, *StartEdit, *ExpiryEdit, *User4Edit, *SecondCardEdit;
    QComboBox *DoorLevelCombo, *FloorLevelCombo, *DeptCombo, *PosCombo, *User3Combo, *SecondLevelCombo;
    QCheckBox *AntiPBCheck, *AlwaysActiveCheck;
    QLabel *AreaLabel, *TransLabel;
    QPushButton *AddButton, *UpdateButton, *DelButton, *SendButton, *BatchButton, *SearchButton, *PrefButton, *ReportButton,
        *CloseButton;
    QPushButton *TempButton, *PhotoButton, *CamButton, *ToExcelButton, *FromExcelButton, *VCardButton;
    QPushButton *DeptButton, *PosButton, *DoorButton, *FloorButton;
    QLabel *User3Label, *User4Label, *UFLabel[4];
    QLineEdit *UFEdit[4]; // Edit5 to Edit8: the extension fields

protected:
    void closeEvent(QCloseEvent *event) override;
    TSheetOutcome runSheetJob(const QString &caption, const std::function<TSheetOutcome(const QString &, TSheetRun &)> &job);
    bool sheetBusy_ = false;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPanel();
    void showPicture(const QString &file);
    void takePanel();
    void refreshButtons();
    void refreshGrid();
    void selectCurrentRow();
    void applyColumnLayout();
    void showUserFields();
    void reloadLists();
    void changed(bool controllerData);
    void listLeft(QComboBox *box, const QString &table);
    void focusField(THolderField field);

    StationDb &db_;
    TSqlCardHolders holders_;
    TCardExcelExchange excel_;
    bool showing_ = false;
    bool closed_ = false;
    // Runs op as a job on the line (see Line), on a stack of its own, the window kept until it
    // has ended; a window closed before its turn withdraws it with a line in the log.
    void onLine(const QString &what, std::function<void()> op);
    TUserCommands &commands_;
    // Last: taken down first, it ends an operation still going on before the parts it uses go.
    TWindowWork work_{this};
};
