#pragma once
// "Reindex": rebuilds the indexes of one local table, or of every table of the catalogue.

#include "core/forms/FormBase.h"
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class StationDb;

// ScanningOn as it was when the start-up run was shown; the start gives it back itself.
inline bool ReidxScanSave = true;

class TReidxForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TReidxForm(StationDb &db, QWidget *parent = nullptr);
    bool AutoMode = false;
    QLineEdit *Edit1, *ProgressEdit, *RecordsEdit;
    QLabel *FileLabel;
    QCheckBox *AllFile_CB;
    QPushButton *BrowseButton, *ReidxButton, *CloseButton;
    QTimer *Timer1;
    // Messages shown by the last rebuild (for the opener and tests).
    QStringList Messages;

    void FormShow() override;
    void ReidxButtonClick();
    void CloseButtonClick();


private:
    StationDb &db_;
    bool shown_ = false;
};

void ShowReidxForm(QWidget *parent, StationDb &db);
