#pragma once
// The second terminal family's "Download Templates" dialog: reads all users or one user of
// the master terminal into the store (on a client station it queues the job for the
// server), lists the stored users and shows the progress. A thin view over TJwTerminals.

#include "comm/forms/WindowLineJob.h"
#include "core/forms/FormBase.h"

#include <QDialog>
#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class StationDb;
class TJwTermDriver;

class TJwTemplatesForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TJwTemplatesForm(TJwTermDriver &driver, StationDb &db, QWidget *parent = nullptr);

    // A client station's job for the server: master tag, job code, address, card, unit.
    std::function<bool(const QString &, const QString &, const QString &, const QString &, int)> QueueJob;
    // The line's job queue: each read of the terminal is a job, taken in its turn with the
    // window's controls off meanwhile (at once when unset).
    TLineJobs *Line = nullptr;

    void FormShow() override;
    void Button17Click(); // "Download"
    void Button18Click(); // "Download All"
    void Button20Click(); // "View Users"

    QLineEdit *Edit4, *Edit5;
    QPushButton *Button17, *Button18, *Button20, *Button21, *Button19, *DelMT_Btn;
    QPlainTextEdit *Memo3;

private:
    TJwTermDriver &driver_;
    StationDb &db_;
    QString masterEntry_; // "%4s" logical point + address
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
