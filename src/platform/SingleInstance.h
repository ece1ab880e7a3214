#pragma once
// "Is a copy of the station already running?": a local socket name derived from the
// class name of the station's dummy form stands in for the top-level window lookup.

#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstanceLock : public QObject {
    Q_OBJECT
public:
    explicit SingleInstanceLock(const QString &className, QObject *parent = nullptr);
    ~SingleInstanceLock() override;
    // True when another process holds the name.
    static bool IsRunning(const QString &className);
    // Claims the name for this process; false when it could not be claimed.
    bool Claim();
    static QString ServerName(const QString &className);

private:
    QString className_;
    QLocalServer *server_ = nullptr;
};

// A process of this computer is still there (one of another user counts as there).
bool ProcessRunning(qint64 pid);
// This computer, as a name without ':' or spaces: the same for every program run on it.
QString ThisComputerKey();
