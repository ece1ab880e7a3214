#include "platform/GuardedPath.h"

#include <QDir>
#include <QFileInfo>

namespace {
// The folder as the file system resolves it, with a trailing "/".
QString resolvedFolder(const QString &folder)
{
    const QFileInfo info(folder);
    const QString real = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    return real.endsWith(QLatin1Char('/')) ? real : real + QLatin1Char('/');
}
} // namespace

QString GuardedJoin(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || name.isEmpty()) return {};
    if (name == QLatin1String(".") || name.contains(QLatin1String("..")) || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return {};
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QString joined = base + name;
    // A link inside the folder may still point elsewhere: what it resolves to must lie
    // inside the folder too.
    const QFileInfo entry(joined);
    QString real;
    if (entry.exists()) real = entry.canonicalFilePath();
    else if (entry.isSymLink()) real = QDir::cleanPath(entry.symLinkTarget()); // a dangling link would be written through
    if (!real.isEmpty()) {
        const QString inside = resolvedFolder(base);
        if (!real.startsWith(inside) || real.size() == inside.size()) return {};
    }
    return joined;
}
