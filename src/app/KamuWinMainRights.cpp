// The main form's part in the operator's rights: the menus and buttons the rights table
// names, the login registered, logout and re-login, and the departmental lists.
#include "app/KamuWinMain.h"
#include "app/MainCommands.h"
#include "app/StatusLinePanels.h"

#include "comm/trans/TransRecord.h"
#include "console/OperatorRights.h"
#include "console/forms/MainMenus.h"
#include "core/CardHolderWindow.h"
#include "core/MapWindow.h"
#include "core/AuditTrail.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/PriorityLevels.h"
#include "core/forms/InfoForms.h"
#include "core/forms/LoginScr.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "readers/ReaderTableWindows.h"
#include "platform/forms/ModalDialog.h"

#include "platform/MessageBox.h"

#include <QAction>
#include <QLabel>
#include <QStatusBar>

void TKamuWinMain::BuildRightsControls()
{
    BuildMainMenus(this);
    User_label = new QLabel(this);
    // A long status text is cut at the label's edge rather than widen the window past a
    // narrow screen.
    User_label->setMinimumWidth(40);
    // The window is sized by the screen (maximised), not by a grip that takes the clock's room.
    statusBar()->setSizeGripEnabled(false);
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
    connectAction("AcknowledgeAlarm1", [this] { AcknowledgeAlarm1Click(); });
}

namespace {
// The map window's buttons by the operator's rights, wherever the window is: docked it is a
// child of the main window, undocked a window of its own, which applies them itself.
void applyMapRights(TKamuWinMain &main)
{
    const QAction *treeView = FindControlAction(&main, QStringLiteral("TreeViewPanel1"));
    const bool treeShown = treeView && treeView->isChecked();
    ApplyControlStates(&main, MapButtonStates(PriorityRights, NetEdition, treeShown));
    if (IMapWindow *map = ServiceIfPublished<IMapWindow>()) map->ApplyOperatorRights(treeShown);
}

void openCardHolders()
{
    if (ICardHolderWindows *holders = Service<ICardHolderWindows>()) holders->OpenCardHolders();
}

void openReaderTable(IReaderTables::TTable table)
{
    if (IReaderTables *tables = Service<IReaderTables>()) tables->OpenTable(table);
}
} // namespace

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
        OfferHelpContents(*this);
        SetMapStatusPanel(0, CurUserID);
        applyMapRights(*this);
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
        applyMapRights(*this);
        while (!ShowLogin(1, IntlMode ? GetIText(407) : QStringLiteral("Login ") + title, priority)) {
        }
        RegisterUserLogin(priority);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Email.LgOut>") + ExceptionText(e));
    }
}

void TKamuWinMain::OpenDatabaseChoice(int choice)
{
    switch (choice) {
    case 1: openCardHolders(); break;
    case 2: openReaderTable(IReaderTables::TTable::Readers); break;
    case 3: openReaderTable(IReaderTables::TTable::Sensors); break;
    case 4: openReaderTable(IReaderTables::TTable::Outputs); break;
    default: break;
    }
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
