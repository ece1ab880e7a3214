#pragma once
// "Download Templates from QJ804": the operator's window over the enrolment units. Showing
// it takes the line and puts the master unit into module mode; closing it offers to save the
// changed lists and hands the line back. A thin view over TEnrolUnits.

#include "core/forms/FormBase.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TEnrolDriver;

class TEnrolForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TEnrolForm(TEnrolDriver &driver, QWidget *parent = nullptr);

    void FormShow() override;
    void FormClose();
    void DownloadOneClick();
    void DownloadAllClick();
    void DownloadSpecialClick();
    void RefreshLists();

    QPlainTextEdit *Memo1;
    QLabel *MasterLabel, *TempTotal_Pnl, *SCardTotal_Pnl;
    QLineEdit *UserIdEdit;
    QPushButton *DownOneBtn, *DownAllBtn, *DownSpecialBtn, *ClearBtn, *CloseBtn;
    QListWidget *TempList_LB, *SCardList_LB;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    TEnrolDriver &driver_;
    bool closed_ = false;
};
