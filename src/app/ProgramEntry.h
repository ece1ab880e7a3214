#pragma once
// The program entry: refuses a second copy, creates the main form and the forms that
// live for the whole run, and runs the message loop.

#include <QApplication>

// An application whose event dispatch reports escaping exceptions to the main form
// instead of ending the program.
class TStationApplication : public QApplication {
public:
    TStationApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

int RunStation(TStationApplication &app);
