/*
 * Maps a printer name to a device or file path, ignoring blanks around it and the letter case of
 * device names.
 */
#include "platform/LinePrinter.h"

#include "platform/Paths.h"

#include <QFileInfo>

bool IsPrinterDeviceName(const QString &name)
{
    const QString n = name.trimmed().toUpper();
    return n == QLatin1String("PRN") || n == QLatin1String("LPT1") || n == QLatin1String("LPT2") || n == QLatin1String("LPT3");
}

QString LinePrinterPath(const QString &name)
{
    const QString n = name.trimmed();
    if (IsPrinterDeviceName(n)) {
        const QString u = n.toUpper();
        // PRN and LPT1 both give port 0; "LPT3" ends in 3 and gives /dev/lp2.
        const int port = u == QLatin1String("PRN") ? 0 : u.right(1).toInt() - 1;
        return QStringLiteral("/dev/lp%1").arg(port);
    }
    if (QFileInfo(n).isAbsolute()) return n;
    return ExeDir + n;
}
