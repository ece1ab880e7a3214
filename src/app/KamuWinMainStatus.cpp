// What the main window shows for the other libraries' windows: a progress text on the
// operator label, and its bar of speed buttons giving way to a configuration window.
#include "app/KamuWinMain.h"

#include "app/StatusLinePanels.h"
#include "core/MainWindowStatus.h"
#include "core/TypedServices.h"

#include <QToolBar>

class TKamuWinMain::TStatusService : public IMainWindowStatus {
public:
    explicit TStatusService(TKamuWinMain &main) : main_(main) {}
    void ShowStatusMessage(const QString &text) override { ShowStatusText(main_, text); }
    void RestoreStatusMessage() override { RestoreStatusText(main_); }
    void ShowMainPanel(bool visible) override
    {
        QToolBar *bar = main_.findChild<QToolBar *>(QStringLiteral("MainPanel"));
        if (!bar) return;
        if (!visible) {
            if (main_.mainPanelHiders_++ == 0) main_.mainPanelWasShown_ = !bar->isHidden();
            bar->hide();
        } else if (main_.mainPanelHiders_ > 0 && --main_.mainPanelHiders_ == 0) {
            bar->setVisible(main_.mainPanelWasShown_);
        }
    }
    void RefreshMainScreen() override { main_.RefreshMainScreen(); }

private:
    TKamuWinMain &main_;
};

void TKamuWinMain::PublishStatusService()
{
    statusService_ = std::make_unique<TStatusService>(*this);
    PublishService<IMainWindowStatus>(statusService_.get(), QStringLiteral("main window"));
}

void TKamuWinMain::WithdrawStatusService()
{
    if (statusService_) WithdrawService<IMainWindowStatus>(statusService_.get());
    statusService_.reset();
}
