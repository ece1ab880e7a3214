#pragma once
// The state of the translated file dialog, without its window: the folder shown, the file
// name typed, the file type and the mask of the file list. The dialog asks for a file by
// folder and name, so the result is the folder, "/" and the name as typed (the folder
// alone with "/" when no name was typed), or empty when cancelled.

#include <QString>
#include <QStringList>

struct TSaveFileType {
    QString Text;
    QString Mask;
};

class TSaveChoice {
public:
    // "DBF Files", "PARADOX Files", "Plain Text (*.ASC)", "Peskar Format (*.DAT)".
    static const QList<TSaveFileType> &FileTypes();

    // folder: where the folder list starts (empty: the current folder); name: the proposed
    // file name or a mask, shown in the name box and used as the file list's mask.
    void Show(const QString &folder, const QString &name);
    // A type chosen: the list's mask follows it; the name box keeps its text.
    void SetFileType(int index);
    void SetFolder(const QString &folder);

    // The names of the folder's files that match the mask, sorted.
    QStringList Files() const;
    // OK (or a double click on a file): the folder, "/" and the name box's text.
    QString Accept() const;

    QString Folder;
    QString Name;
    QString Mask;
    int FileType = -1;
};
