// The main form's part in the operator's rights: the menus and buttons the rights table
// names, the login registered, logout and re-login, and the departmental lists.
#include "app/KamuWinMain.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/trans/TransRecord.h"
#include "comm/trans/TransSaver.h"
#include "console/OperatorRights.h"
#include "console/forms/MainMenus.h"
#include "core/AuditTrail.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/OperatorLogin.h"
#include "core/PriorityLevels.h"
#include "core/forms/InfoForms.h"
#include "core/forms/LoginScr.h"
#include "core/forms/SysUserForm.h"
#include "readers/ReaderMenus.h"
#include "readers/forms/PointDBForm.h"
#include "access/LevelSlots.h"
#include "access/forms/FloorZoneForms.h"
#include "access/forms/LevelForms.h"
#include "core/StationServices.h"
#include "platform/forms/ModalDialog.h"
#include "readers/forms/PinCodeDlg.h"
#include "readers/forms/RdrDB1Form.h"
#include "readers/forms/RdrDBForm.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include "platform/MessageBox.h"

#include <QAction>
#include <QLabel>
#include <QStatusBar>

void TKamuWinMain::BuildRightsControls()
{
    BuildMainMenus(this);
    User_label = new QLabel(this);
    User_label->setObjectName(QStringLiteral("User_label"));
    statusBar()->addWidget(User_label);
    // Nothing is usable before an operator has logged in.
    DisablePDMenuALLItems();
    ApplyControlStates(this, MainButtonStates(TPriorityRights{}));
    auto connectAction = [this](const char *name, auto slot) {
        if (QAction *a = FindControlAction(this, QLatin1String(name))) connect(a, &QAction::triggered, this, slot);
    };
    connectAction("Logout1", [this] { LogoutButtonClick(); });
    connectAction("logoutbutton", [this] { LogoutButtonClick(); });
    connectAction("Exit1", [this] { close(); });
    connectAction("Cardholders1", [this] { OpenCardHolders(); });
    connectAction("AcknowledgeAlarm1", [this] { AcknowledgeAlarm1Click(); });
    connectAction("SystemUsers1", [this] {
        TSysUserForm form(db_, this);
        form.exec();
    });
    // The database chooser's "Controllers": the reader database window, polling paused.
    connectAction("Controllers2", [this] { OpenDatabaseChoice(2); });
    // The chooser's "Sensors" and "Outputs": the point windows, polling paused.
    connectAction("Sensors1", [this] { OpenDatabaseChoice(3); });
    connectAction("Outputs1", [this] { OpenDatabaseChoice(4); });
    // The level and floor-zone editors, and the reader dialogs other windows open by name.
    InstallSlotCompiler(db_);
    auto sender = [this](quint8 code, const TReaderTarget &t) { return Commands().Send_Command(code, t); };
    connectAction("DoorAccessibility1", [this, sender] {
        TAcclvlForm form(db_, this);
        form.SetSendCommand(sender);
        ShowModal(form);
    });
    connectAction("FloorAccessibility1", [this, sender] {
        TFaccForm form(db_, this);
        form.SetSendCommand(sender);
        ShowModal(form);
    });
    // The card holder editors' "Detail ..." buttons open the level editors on the holder's level.
    SetServiceHandler(QStringLiteral("OpenAcclvlForm"), [this, sender](const QStringList &args) {
        TAcclvlForm form(db_, this);
        form.SetSendCommand(sender);
        form.FirstLevel = args.value(0);
        return QVariant(ShowModal(form));
    });
    SetServiceHandler(QStringLiteral("OpenFloorAcclvlForm"), [this, sender](const QStringList &args) {
        TFaccForm form(db_, this);
        form.SetSendCommand(sender);
        form.FirstLevel = args.value(0);
        return QVariant(ShowModal(form));
    });
    connectAction("FloorZones1", [this] {
        TFlrZoneForm form(db_, this);
        ShowModal(form);
    });
    SetServiceHandler(QStringLiteral("OpenPinCodeDlg"), [this](const QStringList &args) {
        TPinCodeDlg dlg(db_, args.value(0), this);
        return QVariant(ShowModal(dlg));
    });
    SetServiceHandler(QStringLiteral("OpenRdrDB1Form"), [this](const QStringList &args) {
        TRdrDB1Form dlg(db_, this);
        dlg.Locate(args.value(0));
        return QVariant(ShowModal(dlg));
    });
    // The reader operation window's "Properties" opens the same setting dialog.
    ReaderMenuHooks().OpenReaderSetting = [](const QString &tag) { CallService(QStringLiteral("OpenRdrDB1Form"), {tag}); };
    OperatorEventHook = [this](const QString &userId, QChar code) {
        comm_->Saver().SaveTrans(0, QString(), MakeOperatorEvent(userId, code), false, TransModeOperator);
    };
}

void TKamuWinMain::WriteToAuditTrail(const QString &action, const QString &target) { ::WriteToAuditTrail(db_, action, target); }

bool TKamuWinMain::ShowLogin(int tag, const QString &caption, QString &loginPriority)
{
    return ShowLoginDialog(db_, this, tag, caption, loginPriority);
}

void TKamuWinMain::RegisterUserLogin(const QString &loginPriority)
{
    try {
        User_label->setText(CurUserID);
        AuditUserName = User_label->text().left(AuditUserWidth);
        TryErrLog(User_label->text() + QStringLiteral(" Login."));
        WriteToAuditTrail(InIntern(407, QStringLiteral("User Login")), QString());
        ReadPriorityRights(db_, loginPriority, PriorityRights);
        EnablePDMenuItems();
        ApplyControlStates(this, MainButtonStates(PriorityRights));
        // The map window, when there is one, is a child of this window and takes its buttons too.
        const QAction *treeView = FindControlAction(this, QStringLiteral("TreeViewPanel1"));
        ApplyControlStates(this, MapButtonStates(PriorityRights, NetEdition, treeView && treeView->isChecked()));
        if (newInterfaceOn_) {
            ApplyControlStates(this, Panel4ButtonStates(PriorityRights));
            EnablePDMenuItems();
        }
    } catch (const std::exception &e) {
        const QString m = ExceptionText(e);
        DText(999, QStringLiteral("<RegUser>") + m);
        MsgBox::Inform(windowTitle(), m, MsgBox::Error);
        close();
    }
}

void TKamuWinMain::EnablePDMenuItems() { ApplyControlStates(this, PDMenuStates(PriorityRights, NetEdition)); }

void TKamuWinMain::DisablePDMenuALLItems() { ApplyControlStates(this, AllPDMenusDisabled()); }

void TKamuWinMain::LogoutButtonClick()
{
    try {
        const QString title = appTitle_.isEmpty() ? EditionName : appTitle_;
        QString priority;
        if (!ShowLogin(2, IntlMode ? GetIText(406) : QStringLiteral("Logout ") + title, priority)) return;
        TryErrLog(User_label->text() + QStringLiteral(" Logout."));
        WriteToAuditTrail(InIntern(406, QStringLiteral("User Logout")), QString());
        // Until the next operator is in, nothing of the last one's rights stays usable.
        PriorityRights = TPriorityRights{};
        DisablePDMenuALLItems();
        ApplyControlStates(this, MainButtonStates(PriorityRights));
        while (!ShowLogin(1, IntlMode ? GetIText(407) : QStringLiteral("Login ") + title, priority)) {
        }
        RegisterUserLogin(priority);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Email.LgOut>") + ExceptionText(e));
    }
}

void TKamuWinMain::OpenDatabaseChoice(int choice)
{
    if (choice == 1) {
        OpenCardHolders();
        return;
    }
    if (choice == 2) {
        TRdrDBForm *form = OpenRdrDBForm(db_, nullptr, [this] { return comm_->TimerWork().PauseScanning(); });
        form->SendCommand = [this](quint8 code, const TReaderTarget &t) { return Commands().Send_Command(code, t); };
        form->SetAbortFlag = [this](bool on) { comm_->CommDrv1().SetAbortFlag(on); };
        if (mdi_) ShowMdiChild(form, true);
        return;
    }
    if (choice != 3 && choice != 4) return;
    TPointDBForm *form = OpenPointDBForm(db_, choice == 3 ? TPointKind::Sensor : TPointKind::Output, nullptr,
                                         [this] { return comm_->TimerWork().PauseScanning(); });
    if (!form) return;
    form->SetAbortFlag = [this](bool on) { comm_->CommDrv1().SetAbortFlag(on); };
    if (mdi_) ShowMdiChild(form, true);
}

void TKamuWinMain::DatabaseButtonClick()
{
    QAction *button = FindControlAction(this, QStringLiteral("DatabaseButton"));
    // The button stays off while the chooser is up, so a second click cannot open another.
    const bool enabled = button && button->isEnabled();
    if (button) button->setEnabled(false);
    try {
        TdatabaseForm chooser([](int right) { return PriorityRights[right]; }, this);
        ShowModal(chooser);
        // Each window pauses polling itself and gives it back when it closes.
        if (chooser.Tag >= 1 && chooser.Tag <= 4) OpenDatabaseChoice(chooser.Tag);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Kmain.DBBtn>") + ExceptionText(e));
    }
    if (button) button->setEnabled(enabled);
}

void TKamuWinMain::GetARDeptList(QString &departments, QString &controllers) { ::GetARDeptList(db_, CurUserID, departments, controllers); }
