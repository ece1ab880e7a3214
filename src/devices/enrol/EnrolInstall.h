#pragma once
// The enrolment units put to work: the driver object the main form keeps while [QJ804]
// Enable is on (the units' logic and its 20 ms tick), and the installer that sets the card
// and door senders' template hooks and the client station's job results from it (the server's
// job queue reaches the units' ServerDownloadATemplate through the driver part).

#include "devices/enrol/EnrolUnits.h"

#include <QObject>
#include <QTimer>
#include <memory>

class StationDb;
class TCommStation;
class TUserCommands;
class TClientPoll;

class TEnrolDriver : public QObject {
    Q_OBJECT
public:
    TEnrolDriver(StationDb &db, const QString &exeDir, QObject *parent = nullptr);
    ~TEnrolDriver() override;

    TEnrolUnits Units;
    // The user ID box of the window, kept while the window is closed.
    QString UserId;

Q_SIGNALS:
    void MemoLine(const QString &text);
    void Changed();
    void ScreenMode(QChar mode);
    // No master unit: the window closes itself once shown.
    void CloseRequested();

private:
    QTimer tick_;
};

// Builds the driver (the lists loaded) and sets the hooks; they are cleared again when the
// driver is destroyed.
std::unique_ptr<TEnrolDriver> InstallEnrolUnits(StationDb &db, TCommStation &comm, TUserCommands &commands, TClientPoll &client,
                                                const QString &exeDir);
