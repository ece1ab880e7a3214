// The named call that only the main window can answer: its bar of speed buttons. The libraries' windows install their own calls.
#include "app/KamuWinMain.h"

#include "core/StationServices.h"

#include <QToolBar>

namespace {
const char *const MainFormServices[] = {"ShowMainPanel"};
}

void TKamuWinMain::InstallNamedCalls()
{
    // The bar of speed buttons gives way to a configuration window and comes back after the
    // last one open closes, as it was before the first: a bar the edition hides stays hidden.
    SetServiceHandler(QStringLiteral("ShowMainPanel"), [this](const QStringList &args) {
        QToolBar *bar = findChild<QToolBar *>(QStringLiteral("MainPanel"));
        if (!bar) return QVariant(false);
        if (args.value(0) == QLatin1String("N")) {
            if (mainPanelHiders_++ == 0) mainPanelWasShown_ = !bar->isHidden();
            bar->hide();
        } else if (mainPanelHiders_ > 0 && --mainPanelHiders_ == 0) {
            bar->setVisible(mainPanelWasShown_);
        }
        return QVariant(true);
    });
}

void TKamuWinMain::RemoveNamedCalls()
{
    for (const char *name : MainFormServices) SetServiceHandler(QLatin1String(name), nullptr);
}
