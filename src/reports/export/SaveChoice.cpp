/*
 * Keeps the folder, name and mask behind the file dialog. Show sets all three, a chosen type
 * changes only the mask, Files lists by folder and mask, and Accept joins folder and name.
 */
#include "reports/export/SaveChoice.h"

#include <QDir>

const QList<TSaveFileType> &TSaveChoice::FileTypes()
{
    static const QList<TSaveFileType> types{{QStringLiteral("DBF Files"), QStringLiteral("*.DBF")},
                                            {QStringLiteral("PARADOX Files"), QStringLiteral("*.DB")},
                                            {QStringLiteral("Plain Text (*.ASC)"), QStringLiteral("*.ASC")},
                                            {QStringLiteral("Peskar Format (*.DAT)"), QStringLiteral("*.DAT")}};
    return types;
}

void TSaveChoice::Show(const QString &folder, const QString &name)
{
    SetFolder(folder);
    Name = name;
    Mask = name;
}

void TSaveChoice::SetFolder(const QString &folder)
{
    QString f = folder.isEmpty() ? QDir::currentPath() : QDir::cleanPath(folder);
    // Folder holds no closing slash, except for the root "/", because Accept adds one.
    if (f.size() > 1 && f.endsWith(QLatin1Char('/'))) f.chop(1);
    Folder = f;
}

void TSaveChoice::SetFileType(int index)
{
    // An index outside the list changes nothing.
    if (index < 0 || index >= FileTypes().size()) return;
    FileType = index;
    Mask = FileTypes()[index].Mask;
}

QStringList TSaveChoice::Files() const
{
    // A blank mask lists all files.
    const QStringList masks = Mask.trimmed().isEmpty() ? QStringList{QStringLiteral("*")} : QStringList{Mask.trimmed()};
    return QDir(Folder).entryList(masks, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
}

QString TSaveChoice::Accept() const
{
    // The root is dropped before joining, giving "/a.dat" and not "//a.dat".
    return (Folder == QLatin1String("/") ? QString() : Folder) + QLatin1Char('/') + Name;
}
