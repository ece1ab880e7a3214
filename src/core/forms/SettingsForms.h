#pragma once
// The server settings dialog and the system setup dialog of the main window.

#include "core/forms/FormBase.h"
#include "core/SystemSetup.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class StationDb;

// The server settings: a window of its own beside the station's, which goes on polling and
// answering its peers while it is open. Each box takes effect as it is clicked; Escape or the
// title bar's X closes the window.
class TQVSvrSettingForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    // syncOffered: asked at each showing; true while the station serves mini servers, so the
    // window offers their Sync.
    TQVSvrSettingForm(TSvrSettingHooks hooks, std::function<bool()> syncOffered, QWidget *parent = nullptr);
    QCheckBox *CheckBox1, *CheckBox2;
    QPushButton *Button1, *Email_Btn, *Sync_Btn;
    QLineEdit *Email_Edit;
    void FormCreate() override;
    // The boxes as the settings stand at this showing (they may have changed since the last).
    void FormShow() override;

private:
    TQVSvrSettings logic_;
    std::function<bool()> syncOffered_;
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

// Shows the one server settings window, made at its first showing and kept in window; while
// it is open a second call brings it to the front.
void ShowQVSvrSettingForm(QPointer<TQVSvrSettingForm> &window, QWidget *parent, const TSvrSettingHooks &hooks,
                          const std::function<bool()> &syncOffered);
void ShowSysSetupForm(QWidget *parent, StationDb &db);
