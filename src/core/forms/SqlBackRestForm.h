#pragma once
// "Backup Database / Transactions": backup (default) or restore of the SQL database's
// configuration tables or of a range of transactions.

#include "core/forms/LongWorkDialog.h"
#include "core/SqlBackup.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class StationDb;

struct TBackRestHooks {
    std::function<void(const QString &, const QString &)> WriteToAuditTrail;
    // After a database restore: the reader scan list, the map window and the server's notice.
    std::function<void()> AfterDatabaseRestore;
    // After a transaction restore: the count of trans for the map window's status panel.
    std::function<void(const QString &)> TransCountShown;
    // File choosers (tests answer in place of a person); empty text: cancelled.
    std::function<QString(const QString &defaultName, bool save)> ChooseFile;
};

class TSQL_BackRestForm : public TLongWorkDialog {
    Q_OBJECT
public:
    TSQL_BackRestForm(StationDb &db, TBackRestHooks hooks, QWidget *parent = nullptr);
    bool RestoreMode = false;   // set before FormShow
    QCheckBox *DatabaseCB, *TransCB, *PurgeCB;
    QGroupBox *TransGroup;
    QLineEdit *FromEdit, *ToEdit;
    QPushButton *BackupBtn, *RestoreBtn, *CloseBtn;
    QProgressBar *ProgressBar1;

    void FormShow() override;
    void BackupClick();
    void RestoreClick();

private:
    QString chooseFile(const QString &defaultName, bool save);
    TSqlBackupHooks runHooks();
    void setRunning(bool on);
    StationDb &db_;
    TBackRestHooks hooks_;
    QString closeText_;
};

void ShowSQLBackRestForm(QWidget *parent, StationDb &db, TBackRestHooks hooks, bool restoreMode);
