#pragma once
// SIGTERM and SIGINT turned into a Qt signal on the event loop. The handler only writes the
// signal's number into a pipe; a QSocketNotifier on the other end emits Raised in the
// normal flow of events, where the program may close itself in order. One instance at a
// time; the previous handlers come back when it goes.

#include <QObject>
#include <csignal>

class QSocketNotifier;

class TStopSignals : public QObject {
    Q_OBJECT
public:
    explicit TStopSignals(QObject *parent = nullptr);
    ~TStopSignals() override;
    bool Installed() const { return installed_; }

Q_SIGNALS:
    void Raised(int signalNumber);

private:
    void readPipe();

    int fds_[2] = {-1, -1};
    QSocketNotifier *notifier_ = nullptr;
    bool installed_ = false;
    struct sigaction oldTerm_ {}, oldInt_ {};
};
