// The end of a run: the exit sequence a close request runs (the confirming login, settings
// saved, the engine and the timer handlers let finish within their time bounds), the close
// handler and the freeing of what start-up made.
#include "app/KamuWinMain.h"


#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/StationLines.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/AlarmSound.h"
#include "comm/trans/IORunList.h"
#include "comm/trans/TransDayTables.h"
#include "comm/trans/TransFanOut.h"
#include "comm/trans/TransPrinter.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/RoleStartChecks.h"
#include "core/LogEvery.h"
#include "core/StopWaits.h"
#include "comm/poll/LineJobs.h"
#include "core/forms/ShutDownForm.h"
#include "platform/Clock.h"
#include "platform/forms/WorkAreaWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QLabel>
#include <QMdiSubWindow>
#include <QTcpServer>
#include <QTimer>

namespace {

// A window that holds its own event loop (a dialog's exec, a popup menu) and was opened while
// work ran below it on the stack keeps that work from unwinding until it closes. A stop closes
// them as not chosen, each once: the work below ends at its next step instead of sitting
// there until the operator closes the window or the wait for it runs out.
void CloseWindowsOverTheWorkInHand()
{
    for (int i = 0; i < 16; ++i) {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup) break;
        popup->close();
    }
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops) {
        if (!w->isVisible() || w->windowModality() == Qt::NonModal) continue;
        if (auto *dialog = qobject_cast<QDialog *>(w)) {
            DText(20, QStringLiteral("Exit: closes the window ") + w->windowTitle() + QStringLiteral(" standing over the work in hand"));
            dialog->reject();
        }
    }
}

} // namespace

void TKamuWinMain::ExitScr()
{
    try {
        if (exitRunning_) return;
        canClose_ = false;
        stopWaits_ = false;
        if (!stopBegun_) {
            DText(20, QStringLiteral("ExitScr Enter"));
            const bool scanning = scanningBeforeStop_.value_or(ScanningOn);
            if (!comm_->TimerWork().PauseScanning()) return;
            // The operator confirms by logging in again, unless nobody logged in by hand (or the
            // system asked for the stop, or no operator is in to confirm it).
            const bool confirm = operatorIn_ && !StopBySystem && !AutoRestartPending && !HiddenLaunch && !TokenLaunch &&
                                 !DbIniFlag(DbIniKey::ServerAutoLogin);
            if (confirm) {
                QString priority;
                if (!ShowLogin(2, IntlMode ? GetIText(408) : QStringLiteral("Exit ") + EditionName, priority)) {
                    // Polling goes on as before.
                    ScanningOn = scanning;
                    comm_->Engine().SetAbortFlag(false);
                    return;
                }
            }
            stopStage(TStopStage::Confirmed);
            scanningBeforeStop_ = scanning;
            beginStop();
        }
        // Asked from inside a job that still runs (its waits let events in): the exit waits
        // until the job has ended at its next step, so it never returns into it.
        if (workStillInHand()) {
            stopWaits_ = true;
            return;
        }
        exitRunning_ = true;
        const struct Running {
            bool &flag;
            ~Running() { flag = false; }
        } running{exitRunning_};
        const bool scanning = scanningBeforeStop_.value_or(ScanningOn);

        DText(20, QStringLiteral("Exit.001"));
        QElapsedTimer stopping;
        stopping.start();
        stopStage(TStopStage::Leaving, stopping.elapsed());
        // A log that cannot be written (a full disk) must not hold the stop: the steps after
        // it keep the day's rows and the state for the next start.
        TryErrLog(User_label->text() + QStringLiteral(" Exit."));
        WriteToAuditTrail(InIntern(35, QStringLiteral("User Exit")), QString());

        DText(20, QStringLiteral("Exit.002"));
        std::unique_ptr<TShutDownForm> shutting;
        if (!HiddenLaunch) {
            shutting = std::make_unique<TShutDownForm>(this);
            shutting->show();
        }
        User_label->setText(QStringLiteral("Shuting Down ..."));
        ScanningOn = scanning;
        SaveSettingsToIni();
        ScanningOn = false;
        stopStage(TStopStage::SettingsSaved, stopping.elapsed());

        if (DbIniFlag(DbIniKey::VisitorList) &&
            RunSQL(QStringLiteral("select * from cards where user2='_Trainee_'")))
            RunSQL(QStringLiteral("delete from cards where user2='_Trainee_' and access_level='VKRBRooms'"), {}, false);
        // The engine finishes the batch in hand within its bound, the line's last stop here.
        stopStage(TStopStage::BeforeEngine, stopping.elapsed());
        stopStage(TStopStage::AfterEngine, stopping.elapsed());
        // The line's last stop here silences the alarm speaker and logs each device's line.
        stopStage(TStopStage::DevicesEnd, stopping.elapsed());

        DText(20, QStringLiteral("Exit.007"));
        // The controllers' state is kept for the next start, the line's last stop here.
        stopStage(TStopStage::Closing, stopping.elapsed());
        RemoveTempQSQ();
        if (NativeLanguageChosen) StoreSetting(IntlMode, false);
        canClose_ = true;
        TryErrLog(QStringLiteral("Manager Ended."));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ExitScr>") + ExceptionText(e));
    }
}

// Every installer serving the edition the station runs as stops its part of this stage, the
// last installer first.
void TKamuWinMain::stopStage(TStopStage stage, qint64 spentMs) { installers_.Stop(stage, CurrentHookEdition(), spentMs); }

void TKamuWinMain::beginStop()
{
    stopBegun_ = true;
    stopClock_.start();
    DText(10, QStringLiteral("Exit: the stop begins; the work in hand ends at its next step"));
    // Every wait for a device ends, nothing more is sent, and the jobs still waiting for the
    // line are answered now as not carried out, while their peers' connections are open.
    AbortDeviceWaits();
    stopStage(TStopStage::Stopping);
}

bool TKamuWinMain::workStillInHand()
{
    // What runs below this call on the stack: the engine's step, a job of the line inside its
    // call, the scheduled card import of the action timer.
    const bool inHand = comm_->Lines().AnyInTick() || comm_->LineJobs().InCall() || comm_->TimerWork().ImportsBusy;
    if (!inHand) return false;
    // A job that does not look at the stop does not hold the exit for ever.
    if (stopClock_.elapsed() > WorkInHandBoundMs) {
        DText(999, QStringLiteral("Exit: the work in hand did not end, the exit goes on"));
        return false;
    }
    DTextEvery(20, QStringLiteral("Exit.work"), QStringLiteral("Exit: waits for the work in hand to end"));
    CloseWindowsOverTheWorkInHand();
    return true;
}

void TKamuWinMain::closeEvent(QCloseEvent *event)
{
    // Asked while the role start waits in its login dialog: carried out once the start is done.
    if (starting_) {
        closeAskedWhileStarting_ = true;
        event->ignore();
        // Asked by the system while the login dialog waits: the login is cancelled, which
        // ends the start.
        if (StopBySystem)
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) dialog->reject();
        return;
    }
    // A window manager that keeps Alt+F4 for itself asks the station's window to close while
    // the keyboard is in a window of its work area: that window alone closes.
    if (!freed_ && !exitRunning_ && !stopBegun_ && !StopBySystem && workAreaWindows_)
        if (QMdiSubWindow *frame = workAreaWindows_->CloseTarget(*event)) {
            event->ignore();
            frame->close();
            return;
        }
    if (!freed_) {
        // Asked again while the exit runs (its waits let events in): that exit goes on.
        if (exitRunning_) {
            event->ignore();
            return;
        }
        // Asked from inside the comm timer's handler (its waits let events in), the exit
        // would wait for an engine that cannot move until the handler returns: it is taken
        // up again once the handler is done.
        if (!stopBegun_ && comm_->Lines().AnyInTick()) {
            if (StopBySystem) {
                if (!scanningBeforeStop_) scanningBeforeStop_ = ScanningOn;
                ScanningOn = false;
            }
            // A window opened over the engine's step would keep it from ever returning.
            CloseWindowsOverTheWorkInHand();
            event->ignore();
            QTimer::singleShot(20, this, [this] { close(); });
            return;
        }
        ExitScr();
        if (!canClose_) {
            event->ignore();
            // The stop waits for the work in hand: the close comes back once that has ended.
            if (stopWaits_) QTimer::singleShot(20, this, [this] { close(); });
            return;
        }
    }
    FormClose();
    QMainWindow::closeEvent(event);
    if (QuitWhenClosed) QCoreApplication::quit();
}

void TKamuWinMain::FormClose()
{
    FreeThemUp();
    if (AutoRestartPending) RunThis(ExeDir + QStringLiteral("DIRod.Exe"), QString());
}

void TKamuWinMain::FreeThemUp()
{
    if (freed_) return;
    freed_ = true;
    QString marker = QStringLiteral("FTU.001");
    try {
        // Ended without the exit sequence (a failed start, the end of the event loop): the
        // engine still finishes the batch in hand before the tables go.
        stopStage(TStopStage::Unwinding);
        // The lines of a page not yet full are printed, not lost with the program.
        if (comm_ && IniCfg.CommSetting.OnLinePrinting) {
            TTransPrinter &printer = comm_->FanOut().Printer();
            if (printer.PrintLineCount > 0) printer.PrintPage(printer.PrintLineCount);
            printer.PrintLineCount = 0;
        }
        marker = QStringLiteral("FTU.002");
        delete IORunList;
        IORunList = nullptr;
        const bool localTables = DBType == QLatin1String("P") && !NetEdition && db_.Database1.Connected();
        if (localTables) TTransDayTables(db_).DateTransFile(Date());
        marker = QStringLiteral("FTU.003");
        stopStage(TStopStage::Freeing);
        marker = QStringLiteral("FTU.004");
        db_.Database1.Close();
        if (localTables) TTransDayTables(db_).MirrorFiles();
        marker = QStringLiteral("FTU.006");
        stopStage(TStopStage::FreeingLinks);
        db_.Database2.Close();
        marker = QStringLiteral("FTU.007");
        DText(20, QStringLiteral("FreeThem - End"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<FreeThemUp>") + ExceptionText(e) + QStringLiteral(" [") + marker + QLatin1Char(']'));
    }
    ClosingFlag = false;
}
