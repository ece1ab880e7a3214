/*
 * Settles the program's folder, ending it in a slash so a file name can be appended directly, and
 * finds files whose names differ only in letter case.
 */
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString IncludeTrailingSlash(const QString &dir)
{
    if (dir.isEmpty() || dir.endsWith(QLatin1Char('/'))) return dir;
    return dir + QLatin1Char('/');
}

QString ProgramFolder()
{
    const QByteArray home = qgetenv("STATION_HOME");
    // A relative STATION_HOME is resolved against the current folder at each call.
    if (!home.isEmpty()) return IncludeTrailingSlash(QDir(QString::fromLocal8Bit(home)).absolutePath());
    if (QCoreApplication::instance()) return IncludeTrailingSlash(QCoreApplication::applicationDirPath());
    return IncludeTrailingSlash(QDir::currentPath());
}

QString FindFileNoCase(const QString &path)
{
    QFileInfo fi(path);
    if (fi.exists()) return path;
    QDir dir = fi.dir();
    if (!dir.exists()) return path;
    const QString name = fi.fileName();
    // Only the last part of the path is matched without case; its folder must be spelt exactly.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(e);
    return path;
}

bool FileExistsNoCase(const QString &path) { return QFileInfo::exists(FindFileNoCase(path)); }
