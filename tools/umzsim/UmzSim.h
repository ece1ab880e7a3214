#pragma once
// Simulated alarm I/O modules on one line: each module answers the status request "RQ"
// with its flag byte and sensor inputs, and "SR" + 8 hex characters + checksum by taking the
// 32 outputs and echoing them. A test sets each module's input word, its restart flag and
// whether it stays silent. Give the line to TSimPty or TSimTcp.

#include "SimLine.h"

#include <QByteArray>
#include <QList>
#include <QMap>

struct TUmzSimModule {
    quint16 Inputs = 0;        // bit n-1 = sensor n
    bool Restarted = false;    // reported as bit 0 of the flag byte until cleared
    bool Silent = false;       // answers nothing
    QByteArray Outputs = "00000000";
    int StatusRequests = 0;
    QList<QByteArray> SetOutputs; // every bitmap received by "SR"
};

class TUmzSim : public TSimLine {
    Q_OBJECT
public:
    explicit TUmzSim(QObject *parent = nullptr);

    // The module answering to a logical point's address byte (1 and 17 are the same module).
    TUmzSimModule &AddModule(int logicalPoint);
    TUmzSimModule *Module(int logicalPoint);

    void Feed(const QByteArray &bytes) override;
    // Every frame received, without its CR, in order.
    QList<QByteArray> Frames;
    // The status text a module reports: flag byte and four sensor bytes as hex pairs.
    static QByteArray StatusText(const TUmzSimModule &m);

private:
    void handle(const QByteArray &frame);
    QMap<int, TUmzSimModule> modules_; // by address byte
    QByteArray input_;
};
