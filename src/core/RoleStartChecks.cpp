/*
 * Supplies the free space figure, the one-time restart operator and the temporary file sweep; free
 * bytes come through a replaceable function pointer.
 */
#include "core/RoleStartChecks.h"

#include "core/Logger.h"
#include "core/TextScramblers.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace {
qint64 storageFreeBytes(const QString &path) { return QStorageInfo(path).bytesAvailable(); }
FreeBytesFn g_freeBytes = storageFreeBytes;

}

// A null fn brings back the real volume query.
void SetFreeBytesSource(FreeBytesFn fn) { g_freeBytes = fn ? fn : storageFreeBytes; }

qint64 FreeDiskSpaceUnits(const QString &path)
{
    const qint64 bytes = g_freeBytes(path);
    // QStorageInfo answers -1 for an invalid volume, which counts here as no space; 2,048,000
    // bytes give 2.
    return bytes < 0 ? 0 : bytes / 1024000;
}

QString TakeAutoRestartUser(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString line = QString::fromLatin1(f.readLine()).trimmed();
    f.close();
    // Deleted whatever the line held, so one file names an operator once; closed first because
    // Windows refuses to delete an open file.
    QFile::remove(fileName);
    // The first five characters are a random number that makes each file differ.
    return DecID(line).mid(5);
}

void ListFiles(const QString &mask, QStringList &list)
{
    const QFileInfo m(mask);
    QDir dir(m.path());
    const QStringList names = dir.entryList({m.fileName()}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    list << names;
}

void RemoveTempQSQ()
{
    try {
        QStringList names;
        ListFiles(ExeDir + QStringLiteral("_QSQ*.*"), names);
        for (const QString &name : names) {
            // ListFiles gives bare names, so the folder is put in front again.
            QFile::remove(ExeDir + name);
            DText(20, name + QStringLiteral(" Removed."));
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RemoveTempQSQ>") + ExceptionText(e));
    }
}
