/*
 * Keeps one process-wide table of device path overrides indexed by port number; an empty entry
 * means the default path, which is worked out at lookup.
 */
#include "platform/SerialPortNames.h"

#include <QFileInfo>
#include <array>

namespace {
// Slot 0 stays unused, so that a port number is its own index.
std::array<QString, MaxComPortNo + 1> &overrides()
{
    static std::array<QString, MaxComPortNo + 1> paths;
    return paths;
}
}

QString ComPortPath(int n)
{
    if (n < 1 || n > MaxComPortNo) return {};
    const QString &named = overrides()[n];
    return named.isEmpty() ? QStringLiteral("/dev/ttyS%1").arg(n - 1) : named;
}

void SetComPortPath(int n, const QString &path)
{
    if (n < 1 || n > MaxComPortNo) return;
    overrides()[n] = path.trimmed();
}

void ResetComPortPaths()
{
    for (QString &p : overrides()) p.clear();
}

QStringList PresentComPortNames()
{
    QStringList names;
    for (int n = 1; n <= MaxComPortNo; ++n)
        if (QFileInfo::exists(ComPortPath(n))) names << QStringLiteral("COM") + QString::number(n);
    return names;
}
