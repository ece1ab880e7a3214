#include "console/forms/ConsoleForms.h"

#include "console/ImageViewer.h"
#include "console/forms/PreviewCaptions.h"
#include "console/forms/TransOnlineForm.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"

#include <QPointer>

namespace {
TConsoleContext context_;
QPointer<TTransOnlineForm> online_;
const char *const kNames[] = {"ShowTransOnline", "TransOnlineSnapped", "RefreshMainScreen"};
}

TTransOnlineForm *TransOnlineForm()
{
    if (!online_ && context_.Lines) {
        online_ = new TTransOnlineForm(*context_.Lines, context_.Db, context_.NewInterfaceOn && context_.NewInterfaceOn(),
                                       context_.MainWindow);
        // A line with camera pictures opens them in the image viewer.
        online_->ShowImage = [](const QString &device, const QString &key, const QString &label) {
            if (IImageViewer *viewer = Service<IImageViewer>()) viewer->ShowTransaction(device, key, label);
        };
    }
    return online_;
}

void InstallConsoleForms(const TConsoleContext &context)
{
    context_ = context;
    InstallPreviewCaptions();
    SetServiceHandler(QStringLiteral("ShowTransOnline"), [](const QStringList &args) {
        const bool visible = args.value(0) != QLatin1String("N");
        if (!visible) {
            if (online_) online_->hide();
            return QVariant(true);
        }
        TTransOnlineForm *form = TransOnlineForm();
        if (!form) return QVariant(false);
        form->show();
        form->raise();
        form->activateWindow();
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("TransOnlineSnapped"), [](const QStringList &) { return QVariant(online_ && online_->Snapped()); });
    SetServiceHandler(QStringLiteral("RefreshMainScreen"), [](const QStringList &) {
        if (context_.RefreshMainScreen) context_.RefreshMainScreen();
        return QVariant(true);
    });
}

void RemoveConsoleForms()
{
    for (const char *name : kNames) SetServiceHandler(QLatin1String(name), nullptr);
    RemovePreviewCaptions();
    delete online_;
    context_ = TConsoleContext{};
}
