#include "platform/forms/ModalDialog.h"

namespace {
ModalRunner &runner()
{
    static ModalRunner r;
    return r;
}
} // namespace

int ShowModal(QDialog &dialog)
{
    if (runner()) {
        dialog.show();
        const int answer = runner()(dialog);
        dialog.hide();
        return answer;
    }
    return dialog.exec();
}

void HiddenWhile(QDialog &dialog, const std::function<void()> &run)
{
    // The widget's own hide leaves the dialog's event loop running.
    dialog.QWidget::setVisible(false);
    try {
        run();
    } catch (...) {
        dialog.show();
        throw;
    }
    dialog.show();
}

void SetModalRunner(ModalRunner r) { runner() = std::move(r); }
