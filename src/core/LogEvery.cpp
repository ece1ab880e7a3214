/*
 * Limits repeated log lines with a static table that keeps, per key, a timer running since the
 * last written line and a count of those held back since, which the next written line reports.
 */
#include "core/LogEvery.h"

#include "core/Globals.h"
#include "core/Logger.h"

#include <QElapsedTimer>
#include <QHash>

void DTextEvery(int level, const QString &key, const QString &message, int intervalMs)
{
    if (!(level < DebugLevel || level == 999)) return;
    struct Seen {
        QElapsedTimer since;
        int left = 0;
    };
    static QHash<QString, Seen> seen;
    Seen &s = seen[key];
    if (s.since.isValid() && s.since.elapsed() < intervalMs) {
        ++s.left;
        return;
    }
    const int left = s.left;
    s.left = 0;
    s.since.start();
    DText(level, left > 0 ? message + QStringLiteral(" (") + QString::number(left) + QStringLiteral(" like it not logged)") : message);
}
