#include "app/ProgramEntry.h"
#include "app/AppIcon.h"
#include "reports/plug/LocationReportsPlug.h"

#include "core/IniSettings.h"
#include "app/KamuWinMain.h"
#include "app/StationForms.h"
#include "core/Globals.h"
#include "platform/MessageBox.h"
#include "platform/forms/MessageBoxDialog.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "platform/forms/WholeTexts.h"
#include "platform/StopSignals.h"
#include "core/Logger.h"
#include "core/StopWaits.h"

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

TStationApplication::TStationApplication(int &argc, char **argv) : QApplication(argc, argv) { setWindowIcon(StationAppIcon()); }

bool TStationApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        if (KamuWinMain) KamuWinMain->AppException(receiver, QString::fromLocal8Bit(e.what()));
        return false;
    }
}

std::unique_ptr<QWidget> CreateStartupForm(const QString &name, TKamuWinMain &mainForm)
{
    // A library's window is made by its installer; the others are kept for reuse as they are.
    if (QWidget *form = mainForm.Plug().MakeStartupForm(name)) return std::unique_ptr<QWidget>(form);
    return std::make_unique<TStationForm>(name);
}

void StopAskedBySystem(TKamuWinMain &mainForm, int signalNumber)
{
    DText(999, QStringLiteral("Stop signal ") + QString::number(signalNumber) + QStringLiteral(" received."));
    mainForm.QuitWhenClosed = true;
    mainForm.StopBySystem = true;
    // The signal may come while the engine waits for a device (a silent terminal's reply):
    // that wait ends now, and the close runs once it has unwound, instead of on top of it
    // waiting for an engine that cannot move until it returns.
    AbortDeviceWaits();
    QPointer<TKamuWinMain> form(&mainForm);
    QTimer::singleShot(50, &mainForm, [form] {
        if (form) form->close();
    });
}

int RunStation(TStationApplication &app, const QStringList &arguments)
{
    try {
        InstallMessageBoxDialog();
        KeepDialogTitlesWhole();
        QApplication::setApplicationName(QStringLiteral("KamuWIN Access Control Manager"));
        const QString dummyClass = QStringLiteral("TDummyDIRodForm");
        const QString dir = ProgramFolder();
        if (!QFile::exists(dir + QStringLiteral("_MULTI_")) && !QFile::exists(dir + QStringLiteral("_$$99_")) &&
            SingleInstanceLock::IsRunning(dummyClass)) {
            MsgBox::Inform(QApplication::applicationName(), QStringLiteral("Application Already Running."));
            return 0;
        }

        TKamuWinMain mainForm;
        if (!mainForm.FormCreate(arguments)) return 1;

        std::vector<std::unique_ptr<QWidget>> forms;
        for (const QString &name : StartupFormsBeforeSplash()) forms.push_back(CreateStartupForm(name, mainForm));
        auto splash = std::make_unique<TSplashForm>(EditionName);
        if (!HiddenLaunch) splash->show();
        if (!IniCfg.Options.NewOnlineGrid)
            forms.push_back(MakeTransMonitorForm(mainForm.Plug()));
        SingleInstanceLock lock(dummyClass);
        for (const QString &name : StartupFormsAfterSplash()) {
            forms.push_back(CreateStartupForm(name, mainForm));
            if (name == dummyClass) lock.Claim();
        }
        mainForm.SetSplash(splash.get());
        // A stop asked by the system (a service manager's SIGTERM, Ctrl+C) runs the same
        // orderly close as the window's: the batch in hand is finished, the day table is
        // renamed and CSState.tmp saved.
        TStopSignals stopSignals;
        QObject::connect(&stopSignals, &TStopSignals::Raised, &mainForm, [&mainForm](int sig) { StopAskedBySystem(mainForm, sig); });
        mainForm.show();
        // The role start ended the program (a refused disk-space question, a failed login, a
        // failure of its own): what it made is already freed.
        if (mainForm.ExitRequested()) return 0;
        const int rc = app.exec();
        mainForm.FreeThemUp();
        return rc;
    } catch (const std::exception &e) {
        MsgBox::Inform(QApplication::applicationName(), QString::fromLocal8Bit(e.what()), MsgBox::Error);
        return 1;
    }
}
