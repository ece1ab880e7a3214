/*
 * Keeps the single online transaction window and answers for it as the ITransOnlineWindow service.
 * InstallConsoleForms stores the context and publishes the service, TransOnlineForm builds the
 * window on first demand, and RemoveConsoleForms undoes these steps in reverse order.
 */
#include "console/forms/ConsoleForms.h"

#include "console/ImageViewer.h"
#include "console/forms/PreviewCaptions.h"
#include "console/forms/TransOnlineForm.h"
#include "core/TransOnlineWindow.h"
#include "core/TypedServices.h"

#include <QPointer>

namespace {
TConsoleContext context_;
QPointer<TTransOnlineForm> online_;

class TTransOnlineAnswer final : public ITransOnlineWindow {
public:
    bool ShowTransOnline(bool visible) override
    {
        if (!visible) {
            // A request to hide never builds the window.
            if (online_) online_->hide();
            return true;
        }
        TTransOnlineForm *form = TransOnlineForm();
        if (!form) return false;
        form->show();
        form->raise();
        form->activateWindow();
        return true;
    }
    bool TransOnlineSnapped() override { return online_ && online_->Snapped(); }
};
TTransOnlineAnswer transOnlineAnswer_;
} // namespace

TTransOnlineForm *TransOnlineForm()
{
    // The QPointer turns null once the window is destroyed, so the next call builds a new one.
    // Without Lines nothing is built and null is returned.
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
    PublishService<ITransOnlineWindow>(&transOnlineAnswer_, QStringLiteral("console windows"));
}

void RemoveConsoleForms()
{
    // Withdrawn first, so that nobody can ask for the window while it is being deleted.
    WithdrawService<ITransOnlineWindow>(&transOnlineAnswer_);
    RemovePreviewCaptions();
    delete online_;
    context_ = TConsoleContext{};
}
