/*
 * Flips the shared ScanningOn flag, then passes the new state to the audit callback and the log.
 */
#include "net/station/ServerScanning.h"

#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"

QString ToggleServerScanning(const std::function<void(const QString &action, const QString &target)> &audit)
{
    ScanningOn = !ScanningOn;
    const QString state = ScanningOn ? InIntern(456, QStringLiteral("true")) : InIntern(457, QStringLiteral("false"));
    // The flag has already flipped, so the target carries the new state; without a callback only
    // this entry is skipped.
    if (audit) audit(InIntern(825, QStringLiteral("Server")), InIntern(258, QStringLiteral("Online")) + QLatin1Char('=') + state);
    DText(999, QStringLiteral("User [") + CurUserID + QStringLiteral("] changed scanning(online) = ") +
                   (ScanningOn ? QStringLiteral("1") : QStringLiteral("0")));
    return ScanningOn ? QString() : QStringLiteral("Scanning Off");
}
