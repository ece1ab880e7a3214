#pragma once
// "Card Holders" on local tables: the record panel, the holder list and the buttons over
// TParadoxCardHolders, which carries the flows.

#include "comm/forms/WindowLineJob.h"
#include "core/forms/FormBase.h"
#include "cards/ParadoxCardHolders.h"
#include "readers/ReaderCommand.h"

#include <QColor>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TLineJobs;

class TCardHolderDlg : public TFormBase<QWidget> {
    Q_OBJECT
public:
    TCardHolderDlg(StationDb &db, TUserCommands &commands, TOneCardSender &sender, QWidget *parent = nullptr);
    ~TCardHolderDlg() override;

    TParadoxCardHolders &Holders() { return holders_; }
    // The operations that may send to the controllers (save, delete, send, temporary card)
    // are jobs on the line: at once when it is free, else in their turn with this window's
    // controls off. Unset: at once.
    TLineJobs *Line = nullptr;

    void FormCreate() override;
    void FormShow() override;
    void AddButtonClick();
    void UpdateButtonClick();
    void DeleteButtonClick();
    void SendButtonClick();
    void TempButtonClick();
    void CloseButtonClick();
    void PreferenceButtonClick();
    void SearchButtonClick();
    void BatchButtonClick();
    void PrintButtonClick();
    void DBImage1Click();
    void DBGrid1TitleClick(int column);
    void DBGrid1DblClick();
    // Shows the list and the panel as the table holds them.
    void RefreshView();

    // Grid colours.
    QColor CardGridBack = Qt::white, CardGridFont = Qt::black;

    QLabel *TitlePanel, *AreaLabel, *TransLabel, *PhotoLabel, *User3Label, *User4Label;
    QTableWidget *DBGrid1;
    QWidget *RecordPanel;
    QLineEdit *StaffEdit, *CardEdit, *PinEdit, *NameEdit, *FirstNameEdit, *LastNameEdit, *StartEdit, *ExpiryEdit, *User4Edit,
        *SecondCardEdit;
    QComboBox *DoorLevelCombo, *FloorLevelCombo, *DeptCombo, *PosCombo, *User3Combo, *SecondLevelCombo;
    QPushButton *TempButton, *AddButton, *DelButton, *UpdateButton, *SendButton, *BatchButton, *SearchButton, *PrefButton,
        *ReportButton, *CloseButton, *ActY_BitB, *ActN_BitB, *DeptButton, *PosButton, *DoorButton, *FloorButton, *PhotoButton;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showPanel();
    void refreshButtons();
    void refreshGrid();
    void focusField(THolderField field);
    void listExit(QComboBox *box, const QString &table);
    QStringList gridFields() const;

    TParadoxCardHolders holders_;
    StationDb &db_;
    bool showing_ = false;
    bool closed_ = false;
    bool mainPanelHidden_ = false; // the speed-button bar hidden for this window
    bool fillingGrid_ = false;
    // Runs op as a job on the line (see Line), on a stack of its own, the window kept until it
    // has ended; a window closed before its turn withdraws it with a line in the log.
    void onLine(const QString &what, std::function<void()> op);
    TUserCommands &commands_;
    // Last: taken down first, it ends an operation still going on before the parts it uses go.
    TWindowWork work_{this};
};
