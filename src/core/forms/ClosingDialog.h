#pragma once
// A dialog whose close does work of its own (asks whether to save, ends a connection, puts
// back a flag, takes down what it showed elsewhere) derives from TClosingDialog instead of
// TFormBase<QDialog>. Escape, and any other way the dialog is rejected, then goes through the
// same close as the window's close box and its Close button: the work is done once, a
// question the close asks can keep the dialog open, and the dialog ends only after it.
//
// QDialog::reject on its own ends the dialog without a close event.

#include "core/forms/FormBase.h"

#include <QDialog>
#include <QEvent>

template <class Dialog = QDialog>
class TClosingDialog : public TFormBase<Dialog> {
public:
    using TFormBase<Dialog>::TFormBase;

    void reject() override
    {
        // Inside the close (QDialog::closeEvent rejects the dialog itself) the dialog ends;
        // anywhere else the close comes first and ends it, unless the close is refused.
        if (inClose_) TFormBase<Dialog>::reject();
        else this->close();
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::Close) return TFormBase<Dialog>::event(e);
        const bool outer = inClose_;
        inClose_ = true;
        const bool handled = TFormBase<Dialog>::event(e);
        inClose_ = outer;
        return handled;
    }

private:
    bool inClose_ = false;
};
