#pragma once
// Plays the card holder control of one reader as its person would: the dialog opened from
// the reader menu that the main window wires, one of its buttons pressed, the dialog left
// open until the line job that button started has ended, then closed.

#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "platform/forms/ModalDialog.h"
#include "readers/ReaderMenus.h"
#include "readers/forms/CardCommForm.h"

#include <QPushButton>

// False when the dialog did not open, the button was not offered or its job did not end.
inline bool PlayCardControl(TKamuWinMain &main, const QString &reader, QPushButton *TCardCommForm::*button)
{
    bool done = false;
    SetModalRunner([&](QDialog &d) {
        auto *control = qobject_cast<TCardCommForm *>(&d);
        if (!control) return 0;
        d.show();
        QPushButton *pressed = control->*button;
        if (!pressed->isHidden() && pressed->isEnabled()) {
            pressed->click();
            TLineJobs &jobs = main.Comm().LineJobs();
            done = PumpUntil([&] { return control->Waiting() == 0 && !jobs.Running() && jobs.Waiting() == 0; }, 120000);
        }
        d.hide();
        return 0;
    });
    OpenCardCommForm(reader, 1);
    SetModalRunner(nullptr);
    return done;
}
