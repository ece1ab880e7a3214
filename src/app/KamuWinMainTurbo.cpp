// The main form's whole-card-list services: the turbo list download and the serial install
// with the shared progress window, the card cache the card holder editors refresh, the
// duplicate-card lookup of the card sender and the "Notifications" menu entry.
#include "app/KamuWinMain.h"

#include "access/CardCache.h"
#include "access/CardLists.h"
#include "access/TurboDownload.h"
#include "access/forms/ProgressStatusForm.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/IniSettings.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>

// Needs comm_ and commands_ to exist already. The forwarding methods below use turbo_ and
// cardCache_ without a check, so this must run before any of them is called.
void TKamuWinMain::InstallTurboDownload()
{
    turbo_ = std::make_unique<TTurboDownload>(db_, comm_->CommDrv1());
    // The text is read from the engine at each call, so the download sees the current scan message
    // and not the one from installation.
    turbo_->Hooks.ScanStatus = [this] { return comm_->Engine().ScanMsgText; };
    turbo_->Hooks.OpenLink = [this](const QString &address) { return commands_->OpenDeviceLink(address); };
    // A pointer into the card sender, not a copy: commands_ has to stay alive as long as turbo_
    // may use it.
    turbo_->CardProgress = &commands_->Cards().Progress;
    TListProgress &p = turbo_->Progress;
    p.Show = [this](const QString &text) {
        // The window is made by InstallTimeModel and looked up at each call, so the order of the
        // two installs does not matter; with no window the progress is simply not shown.
        if (!ProgressStatusForm) return;
        ProgressStatusForm->setWindowTitle(QStringLiteral("Install All Cards"));
        ProgressStatusForm->StatusPanel->setText(text);
        ProgressStatusForm->ProgressBar->setValue(0);
        ProgressStatusForm->show();
    };
    // Updates the bar and the text without showing the window, so Show has to come first.
    p.Set = [this](int percent, const QString &text) {
        if (!ProgressStatusForm) return;
        ProgressStatusForm->ProgressBar->setValue(percent);
        ProgressStatusForm->StatusPanel->setText(text);
    };
    // The window is only hidden, because the time model's sends use the same one.
    p.Close = [this] {
        if (ProgressStatusForm) ProgressStatusForm->hide();
    };
    cardCache_ = std::make_unique<TCardCache>(db_);
    commands_->Cards().Hooks.IsDupCard = [this](const QString &card) { return IsDupCard(card); };

    auto *notices = new QAction(QStringLiteral("Notifications"), this);
    notices->setObjectName(QStringLiteral("Notifications1"));
    notices->setVisible(IniWindow.Notifications1Visible);
    connect(notices, &QAction::triggered, this, &TKamuWinMain::Notifications1Click);
    if (QMenu *view = findChild<QMenu *>(QStringLiteral("View1Menu"))) {
        view->addAction(notices);
        // [Notifications] Enable is read after the window is made.
        connect(view, &QMenu::aboutToShow, notices, [notices] { notices->setVisible(IniWindow.Notifications1Visible); });
    } else {
        // With no View menu the action hangs on the main window itself, and its visibility stays
        // as set above, since no menu opening refreshes it.
        addAction(notices);
    }
}

void TKamuWinMain::BuildCardList(const QString &selector) { cardCache_->BuildCardList(selector); }
bool TKamuWinMain::TurboIPComm(const QString &listName, const QString &readerTag) { return turbo_->TurboIPComm(listName, readerTag); }
bool TKamuWinMain::SerialTurboComm(const QString &command, const QString &readerTag)
{
    return turbo_->SerialTurboComm(command, readerTag);
}
void TKamuWinMain::GetAffectedCardList(QStringList &list, const QString &readerTag) { ::GetAffectedCardList(db_, list, readerTag); }
bool TKamuWinMain::IsDupCard(const QString &card) { return ::IsDupCard(db_, card); }
bool TKamuWinMain::NewInstallAllCard(const QString &readerTag, const QString &address) { return ::NewInstallAllCard(readerTag, address); }
void TKamuWinMain::Notifications1Click() { RetrieveNotice(); }
