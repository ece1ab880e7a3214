#pragma once
// The program entry: refuses a second copy, creates the main form and the forms that
// live for the whole run, and runs the message loop.

#include <QApplication>
#include <QStringList>
#include <memory>

class TKamuWinMain;

// An application whose event dispatch reports escaping exceptions to the main form
// instead of ending the program.
class TStationApplication : public QApplication {
public:
    TStationApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// One of the forms made at start-up, by its class name: the window of that class where the
// station has it, else a placeholder of that name.
std::unique_ptr<QWidget> CreateStartupForm(const QString &name, TKamuWinMain &mainForm);
// arguments: the program's, as TakeProgramArguments took them in.
int RunStation(TStationApplication &app, const QStringList &arguments);
// A stop asked by the system (a service manager's SIGTERM, Ctrl+C): the same orderly close
// as the window's, without the operator's confirmation, after the waits for devices and
// peers have ended.
void StopAskedBySystem(TKamuWinMain &mainForm, int signalNumber);
