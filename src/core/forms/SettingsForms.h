#pragma once
// The server settings dialog and the system setup dialog of the main window.

#include "core/forms/FormBase.h"
#include "core/SystemSetup.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class StationDb;

class TQVSvrSettingForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    // syncShown: the station serves mini servers, so the window offers their Sync.
    TQVSvrSettingForm(TSvrSettingHooks hooks, bool syncShown, QWidget *parent = nullptr);
    QCheckBox *CheckBox1, *CheckBox2;
    QPushButton *Button1, *Email_Btn, *Sync_Btn;
    QLineEdit *Email_Edit;
    void FormCreate() override;

private:
    TQVSvrSettings logic_;
};

class TSysSetupForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TSysSetupForm(StationDb &db, QWidget *parent = nullptr);
    QLineEdit *MaskEdit1, *WID_Edit, *QVW_Edit;
    QPushButton *Button1, *Button2;
    void FormCreate() override;
    void Button1Click();

private:
    TSysSetup logic_;
};

void ShowQVSvrSettingForm(QWidget *parent, TSvrSettingHooks hooks, bool syncShown);
void ShowSysSetupForm(QWidget *parent, StationDb &db);
