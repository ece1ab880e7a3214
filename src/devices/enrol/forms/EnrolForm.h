#pragma once
// "Download Templates from QJ804": the operator's window over the enrolment units. Showing
// it takes the line and puts the master unit into module mode; closing it offers to save the
// changed lists and hands the line back. A thin view over TEnrolUnits.
//
// The maintenance panel, hidden as the window opens, drives one unit by hand: its number,
// its mode, the module commands (templates) and the unit commands (special cards). Only
// the commands of the mode the unit last confirmed are enabled.

#include "core/forms/FormBase.h"

#include <QDialog>
#include <functional>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TEnrolDriver;

class TEnrolForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TEnrolForm(TEnrolDriver &driver, QWidget *parent = nullptr);
    ~TEnrolForm() override;

    void FormShow() override;
    void FormClose();
    void DownloadOneClick();
    void DownloadAllClick();
    void DownloadSpecialClick();
    void RefreshLists();
    // The unit confirmed mode 'F', 'I' or 'C': enables the panel's commands of that mode.
    void UpdateScreen(QChar mode);
    void ModuleDownloadClick();
    void ModuleRemoveClick();
    void ModuleRemoveAllClick();
    void SpecialCardClick(QChar letter);
    void SpecialBatchClick();

    QPlainTextEdit *Memo1;
    QLabel *MasterLabel, *TempTotal_Pnl, *SCardTotal_Pnl;
    QLineEdit *UserIdEdit;
    QPushButton *DownOneBtn, *DownAllBtn, *DownSpecialBtn, *ClearBtn, *CloseBtn;
    QListWidget *TempList_LB, *SCardList_LB;

    // The maintenance panel.
    QGroupBox *MaintPanel;
    QComboBox *ComboBox1;
    QRadioButton *ModeFP_RB, *ModeQJ_RB, *ModeCtrl_RB;
    QPushButton *FPDownBtn, *FPRemoveBtn, *FPDownAllBtn, *FPRemoveAllBtn;
    QPushButton *QJResetBtn, *QJ11Btn, *QJ1NBtn, *QJUploadAllBtn, *QJRemoveAllBtn;
    QPushButton *SCAddBtn, *SCRemoveBtn, *SCDownAllBtn;
    QLineEdit *SpecialCardEdit;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool takeUserId(QString &id);
    TEnrolDriver &driver_;
    bool closed_ = false;
    QButtonGroup *modeGroup_;
    // The units' screen hook as it was before this window, put back when it goes.
    std::function<void(QChar)> previousScreen_;
};
