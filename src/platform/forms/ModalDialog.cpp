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

void SetModalRunner(ModalRunner r) { runner() = std::move(r); }
