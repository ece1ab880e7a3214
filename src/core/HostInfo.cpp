/*
 * Gathers facts about the computer (name, address, system version, disk and memory) as texts for
 * display. The two Format functions turn plain numbers into text, apart from the code that reads
 * the system.
 */
#include "core/HostInfo.h"

#include "core/Globals.h"
#include "platform/Compat.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QLocale>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QSysInfo>

QString GetPCName()
{
    const QString name = QSysInfo::machineHostName();
    // A name over 14 characters gives an empty text, not a shortened one.
    return name.size() <= 14 ? name : QString();
}

QString StationIPAddress(const QString &hostName)
{
    if (!hostName.isEmpty()) {
        const QHostInfo info = QHostInfo::fromName(hostName);
        // Only IPv4 counts; a host that cannot be resolved or has no such address gives an empty
        // text, without falling back to this computer. The lookup blocks until it is answered.
        for (const QHostAddress &a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) return a.toString();
        return QString();
    }
    // This computer: its first address other than the loopback one.
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return a.toString();
    return QStringLiteral("127.0.0.1");
}

QString WindowsVersionText()
{
    // Kernel "6.1.0-18-amd64": major, minor, and the patch level stands for the build.
    const QStringList parts = QSysInfo::kernelVersion().split(QRegularExpression(QStringLiteral("[^0-9]+")), Qt::SkipEmptyParts);
    // "6.1.0-18-amd64" splits into 6, 1, 0, 18 and 64, so the version reads 6.1 with build 0;
    // missing parts count as 0.
    const int major = parts.size() > 0 ? parts[0].toInt() : 0;
    const int minor = parts.size() > 1 ? parts[1].toInt() : 0;
    const int build = parts.size() > 2 ? parts[2].toInt() : 0;
    QString name = QSysInfo::kernelType();
    // The first letter may be touched only when there is one.
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    const QString release = QSysInfo::prettyProductName();
    if (release.isEmpty()) return Format(QStringLiteral("%s %d.%d (Build %d)"), name, major, minor, build);
    return Format(QStringLiteral("%s %d.%d (Build %d: %s)"), name, major, minor, build, release);
}

QString FormatDiskSize(quint64 totalBytes, quint64 freeBytes)
{
    // Both figures are rounded down: 500107862016 bytes in total show as 465 GB, and 1572864 free
    // bytes as 1 MB.
    return Format(QStringLiteral("%d GB  Free: %d MB"), static_cast<qint64>(totalBytes >> 30),
                  static_cast<qint64>(freeBytes / 1048576));
}

QString DiskSizeText(const QString &drive)
{
    try {
        QString path;
        if (drive.isEmpty()) {
            path = QDir::currentPath();
        } else {
            const QChar c = drive[0].toUpper();
            // The letter is only checked to be A to Z; each valid one reports the volume that
            // holds the program folder.
            if (c < QLatin1Char('A') || c > QLatin1Char('Z')) return QString();
            path = ExeDir.isEmpty() ? QDir::currentPath() : ExeDir;
        }
        const QStorageInfo info(path);
        if (!info.isValid() || !info.isReady()) return QString();
        return FormatDiskSize(static_cast<quint64>(info.bytesTotal()), static_cast<quint64>(info.bytesFree()));
    } catch (...) {
        return QString();
    }
}

QString FormatMemorySize(quint64 totalMiB)
{
    // The picture "#,###" writes nothing for zero.
    if (totalMiB == 0) return QStringLiteral(" MB");
    QLocale locale = QLocale::system();
    // Default options bring back the group separators even if the system locale omits them, so
    // 16000 reads "16,000 MB" in an English locale.
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale.toString(static_cast<qulonglong>(totalMiB)) + QStringLiteral(" MB");
}

QString MemorySizeText()
{
    QFile f(QStringLiteral("/proc/meminfo"));
    // Stays 0 when the file cannot be opened or has no such line, which ends as " MB" without a
    // number.
    quint64 kib = 0;
    // /proc files report no size, so read them whole rather than testing for their end.
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith("MemTotal:")) {
                // The label takes 9 characters; from "MemTotal: 16384000 kB" this keeps 16384000,
                // which the division by 1024 below turns into 16000.
                kib = line.mid(9).trimmed().split(' ').value(0).toULongLong();
                break;
            }
        }
    }
    return FormatMemorySize(kib / 1024);
}
