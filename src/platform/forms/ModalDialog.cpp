#include "platform/forms/ModalDialog.h"

#include "platform/OwnStack.h"

#include <QPointer>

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
    return ExecDialog(dialog);
}

int ExecDialog(QDialog &dialog)
{
    if (!TOwnStack::Inside()) return dialog.exec();
    // Work on a stack of its own waits for the answer as for any other event: the dialog is
    // shown modally and the thread goes back to the event loop until it is closed, so the
    // dialog's loop never holds the station's other work.
    bool finished = false;
    const QPointer<QDialog> shown(&dialog);
    const QMetaObject::Connection done = QObject::connect(&dialog, &QDialog::finished, [&finished] { finished = true; });
    dialog.setResult(0);
    if (!dialog.testAttribute(Qt::WA_SetWindowModality)) dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    while (!finished && shown && shown->isVisible()) TOwnStack::Wait(100, true);
    QObject::disconnect(done);
    if (!shown) return 0;
    if (dialog.isVisible()) dialog.hide();
    return dialog.result();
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
