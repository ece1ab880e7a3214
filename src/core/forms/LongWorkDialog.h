#pragma once
// A window that runs a long work (an export, an import, a backup or a restore): while the
// work runs, its Close button, Escape and the window's close box ask the work to stop
// instead of closing the window, which stays to show how far the work got. At the work's
// pace the window lets the station's events run (its clock, polling, other windows, this
// window's own Close).

#include "core/forms/FormBase.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>

class TLongWorkDialog : public TFormBase<QDialog> {
public:
    using TFormBase<QDialog>::TFormBase;

    // True while the window's work runs (Close then cancels it).
    bool Running() const { return running_; }
    // True once the person asked the running work to stop.
    bool CancelAsked() const { return cancel_; }

    // What the work calls at its pace: the station's waiting events run.
    static void LetStationRun() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

protected:
    // The work starts (an earlier cancel is forgotten) or has ended.
    void SetRunning(bool on)
    {
        running_ = on;
        cancel_ = false;
    }
    // Asks the running work to stop; a window whose work keeps its own flag adds to it.
    virtual void CancelRun() { cancel_ = true; }

    void reject() override
    {
        if (running_) {
            CancelRun();
            return;
        }
        TFormBase<QDialog>::reject();
    }
    void closeEvent(QCloseEvent *event) override
    {
        if (running_) {
            CancelRun();
            event->ignore();
            return;
        }
        TFormBase<QDialog>::closeEvent(event);
    }

private:
    bool running_ = false, cancel_ = false;
};
