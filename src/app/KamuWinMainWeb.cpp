// The main form's part of the web server: the server itself, its window, its start and
// stop, and the hand-offs of saved transactions and device states to it.
#include "app/KamuWinMain.h"

#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/trans/TransFanOut.h"
#include "console/forms/MainMenus.h"
#include "core/IniSettings.h"
#include "net/web/WebServer.h"
#include "net/web/forms/WebServerForm.h"

#include <QAction>
#include <QMenu>

void TKamuWinMain::InstallWebServer()
{
    webServer_ = new TWebServer(db_, this);
    webServer_->Hooks.OwnIPAddress = [this] { return GetIPAddress(QString()); };
    webServer_->Hooks.ServerMemo = [this](const QString &line) { AddServerMemo(line); };
    comm_->FanOut().Hooks.insertWebTran = [this](const QString &device, const QString &date, const QString &time, const QString &location,
                                                 const QString &card, const QString &name, const QString &text, bool alarm) {
        webServer_->InsertWebTran(device, date, time, location, card, name, text, alarm);
    };
    comm_->Engine().Hooks.RefreshIconStatus = [this](const QString &device, const QString &status) {
        webServer_->RefreshIconStatus(device, status);
    };
    auto *item = new QAction(QStringLiteral("Web Server"), this);
    item->setObjectName(QStringLiteral("WebServer1"));
    item->setVisible(false);
    connect(item, &QAction::triggered, this, &TKamuWinMain::ShowWebServerForm);
    if (QMenu *utilities = findChild<QMenu *>(QStringLiteral("Utilities1Menu"))) utilities->addAction(item);
    else addAction(item);
}

bool TKamuWinMain::WebServerControl(QChar kind)
{
    const bool ok = webServer_ && webServer_->WSControl(kind);
    if (QAction *item = FindControlAction(this, QStringLiteral("WebServer1"))) item->setVisible(webServer_ && webServer_->IsListening());
    return ok;
}

void TKamuWinMain::WSControl(const QString &kind)
{
    if (!kind.isEmpty()) WebServerControl(kind.at(0));
}

void TKamuWinMain::ShowWebServerForm()
{
    if (!webServer_ || !IniCfg.WebServer.WebEnabled) return;
    if (!webForm_) webForm_ = new TWebServerForm(*webServer_, this);
    webForm_->show();
    webForm_->raise();
}
