#pragma once
// "F8 Recover": reads every user of the chosen terminal into the recovery folder through
// TFpTerminals::RecoverTemplates and shows the result lines.

#include "comm/poll/LineJobs.h"
#include "core/forms/FormBase.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class StationDb;
class TFpTerminals;

class TF8RecoverForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TF8RecoverForm(TFpTerminals &terms, StationDb &db, QWidget *parent = nullptr);
    void FormCreate() override;
    void Button1Click(); // "Recover"
    // The line's job queue: the recovery is a job, taken in its turn with the window's
    // controls off meanwhile (at once when unset).
    TLineJobs *Line = nullptr;

    QListWidget *ListBox1;
    QLineEdit *Edit1;
    QPushButton *Button1, *Button2;
    QPlainTextEdit *Memo1;

private:
    TFpTerminals &terms_;
    StationDb &db_;
    int lineWaits_ = 0; // a recovery waiting for its turn on the line
    void recover(const QString &tag);
};
