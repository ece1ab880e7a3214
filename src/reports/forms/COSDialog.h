#pragma once
// The file dialog of the international option: every caption from the localised texts.
// The caller gives a folder and a proposed name or mask and reads back the full path
// (empty when cancelled) and the chosen file type.

#include "core/forms/FormBase.h"
#include "reports/export/SaveChoice.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeView;
class QFileSystemModel;

class TCOSDialog : public TFormBase<QDialog> {
public:
    TCOSDialog(const QString &folder, const QString &fileName, QWidget *parent = nullptr);

    void OKButtonClick();
    void CancelButtonClick();
    void FolderChosen(const QString &folder);
    void FileTypeChosen(int index);

    QString FileName;     // the result: folder + "/" + name, or empty
    int FileType() const { return choice_.FileType; }

    QTreeView *DirectoryListBox1 = nullptr;
    QLabel *Label2 = nullptr;
    QListWidget *FileListBox1 = nullptr;
    QComboBox *FilterComboBox1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;

protected:
    void FormShow() override;

private:
    void refreshFiles();
    TSaveChoice choice_;
    QString folder_, proposed_;
    QFileSystemModel *dirs_ = nullptr;
};
