#pragma once
// What the traffic window writes for its two operations: the bytes of one exchange, and the
// door and sensor state read from a controller's "RI" or "SF" reply.

#include <QByteArray>
#include <QString>

// Bytes below 32 as "<%02X>" (two upper-case hex digits), every other byte as itself.
QString InOutText(const QByteArray &data);

// The text of a status reply and which status edit shows it (1 the first, for "RI"; 2 the
// second, for any other command: the "SF" reply).
struct TRISFStatus {
    int Edit = 0;
    QString Text;
};
TRISFStatus RISFStatusText(const QString &command, const QString &reply);
