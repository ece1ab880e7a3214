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

int digitAt(const QString &s, int pos1) { return s.at(pos1 - 1).digitValue(); }
}

void SetFreeBytesSource(FreeBytesFn fn) { g_freeBytes = fn ? fn : storageFreeBytes; }

qint64 FreeDiskSpaceUnits(const QString &path)
{
    const qint64 bytes = g_freeBytes(path);
    return bytes < 0 ? 0 : bytes / 1024000;
}

bool FaceLoginCheck(const QString &s, const QTime &now)
{
    if (s.size() < 22) return false;
    for (int pos : {4, 5, 6, 7, 8, 9, 10, 11, 12, 13})
        if (digitAt(s, pos) < 0) return false;
    const int a = digitAt(s, 4) * 100 + digitAt(s, 5) * 10 + digitAt(s, 8);
    const int b = digitAt(s, 6) * 100 + digitAt(s, 7) * 10 + digitAt(s, 9);
    if (QStringLiteral("%1").arg((a + b) % 1000, 3, 10, QLatin1Char('0')) != s.left(3)) return false;
    QString stamp;
    for (int pos : {10, 11, 12, 13}) {
        const int at = digitAt(s, pos) + 14; // 1-based position of the time character
        if (at > s.size()) return false;
        stamp += s.at(at - 1);
    }
    bool okM = false, okS = false;
    const int minutes = stamp.left(2).toInt(&okM), seconds = stamp.right(2).toInt(&okS);
    if (!okM || !okS) return false;
    const int t = minutes * 60 + seconds;
    const int current = now.minute() * 60 + now.second();
    return current >= t && current <= t + 3;
}

QString TakeAutoRestartUser(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString line = QString::fromLatin1(f.readLine()).trimmed();
    f.close();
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
            QFile::remove(ExeDir + name);
            DText(20, name + QStringLiteral(" Removed."));
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RemoveTempQSQ>") + ExceptionText(e));
    }
}
