#pragma once
// The fingerprint controllers' "Download Template" dialog: reads all users or one user of
// the chosen master into the store (a client station queues the job for the server), lists
// the stored users and shows the progress. A thin view over TFpControllers.

#include "comm/forms/WindowLineJob.h"
#include "core/forms/FormBase.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TFpCtrlDriver;

class TFpCtrlTemplatesForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TFpCtrlTemplatesForm(TFpCtrlDriver &driver, QWidget *parent = nullptr);

    // A client station's job for the server: master tag, job code, address, card, unit.
    std::function<bool(const QString &, const QString &, const QString &, const QString &, int)> QueueJob;
    // "Remove ID ... from DB, confirm ?"
    std::function<bool(const QString &)> Confirm;
    // The line's job queue: each read of a master is a job, taken in its turn with the
    // window's controls off meanwhile (at once when unset).
    TLineJobs *Line = nullptr;

    void FormShow() override;
    void Button1Click(); // "Download"
    void Button2Click(); // "Download All"
    void DelMT_BtnClick();

    QComboBox *ComboBox1;
    QLineEdit *Edit1;
    QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *DelMT_Btn;
    QPlainTextEdit *Memo1;

private:
    bool card(QString &out);
    TFpCtrlDriver &driver_;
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
