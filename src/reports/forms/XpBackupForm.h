#pragma once
// "Backup Files" and "Restore Files" for the local tables: the groups to copy, the folder,
// and in backup mode the door transactions of a range as one table file.

#include "core/StationDb.h"
#include "core/forms/LongWorkDialog.h"
#include "reports/backup/TableBackup.h"

#include <QDialog>
#include <array>
#include <functional>

class QCheckBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

struct TBackupFormHooks {
    // After tables were restored (the main window reloads what it keeps of them).
    std::function<void()> AfterRestore;
    // The audit trail.
    std::function<void(const QString &, const QString &)> WriteToAuditTrail;
};

class TBackupForm : public TLongWorkDialog {
    Q_OBJECT
public:
    TBackupForm(StationDb &db, bool restoreMode, TBackupFormHooks hooks, QWidget *parent = nullptr);

    void Button1Click();
    void CheckBox1Click();
    void CheckBox3Click();
    void SetFolder(const QString &folder);
    bool RestoreMode() const { return restore_; }

    // Free bytes of a folder's medium (tests set it).
    std::function<qint64(const QString &)> FreeBytes;

    QCheckBox *CheckBox1 = nullptr, *CheckBox3 = nullptr;
    QLineEdit *MaskEdit1 = nullptr, *MaskEdit2 = nullptr, *SaveFn_Edit = nullptr;
    QLabel *FTLabel = nullptr;
    std::array<QCheckBox *, BackupGroupCount> GroupBoxes{};
    QTreeView *DirectoryListBox1 = nullptr;
    QLineEdit *FolderEdit = nullptr, *BkStatus = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr;

private:
    StationDb &db_;
    bool restore_;
    TBackupFormHooks hooks_;
    QFileSystemModel *dirs_ = nullptr;
};

// Opens the window modally.
void ShowTableBackupForm(QWidget *parent, StationDb &db, bool restoreMode, TBackupFormHooks hooks);
