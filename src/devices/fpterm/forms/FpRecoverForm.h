#pragma once
// "F8 Recover": reads every user of the chosen terminal into the recovery folder through
// TFpTerminals::RecoverTemplates and shows the result lines.

#include "comm/forms/WindowLineJob.h"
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
    void recover(const QString &tag);
public:
    // A close asked while an operation goes on is put off until it has ended.
    void done(int result) override
    {
        if (!work_.PutOffDone(result)) QDialog::done(result);
    }

private:
    // Last: taken down first, it ends an operation still going on before the parts it uses go.
    TWindowWork work_{this};
};
