#pragma once
// The "Templates" dialog of the first fingerprint terminal family: picks the master
// terminal and reads all its users or one of them into the template store (on a client
// station it queues the job for the server), lists the stored users and shows the progress.
// A thin view over TFpTerminals.

#include "comm/forms/WindowLineJob.h"
#include "core/forms/FormBase.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class StationDb;
class TFpTermDriver;

class TFpTemplatesForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TFpTemplatesForm(TFpTermDriver &driver, StationDb &db, QWidget *parent = nullptr);

    // A client station's job for the server: master tag, job code, address, card, unit.
    // False when nothing took it.
    std::function<bool(const QString &, const QString &, const QString &, const QString &, int)> QueueJob;
    // The line's job queue: each read of the terminal is a job, taken in its turn with the
    // window's controls off meanwhile (at once when unset).
    TLineJobs *Line = nullptr;

    void FormShow() override;
    void Button1Click();  // "Download All"
    void Button13Click(); // "Download"
    void Button14Click(); // "View Users"
    void DelMT_BtnClick(); // "X"

    QComboBox *ComboBox1;
    QLineEdit *Edit2, *Edit3;
    QLabel *Label1;
    QPushButton *Button1, *Button13, *Button14, *Button15, *Button2, *DelMT_Btn;
    QPlainTextEdit *Memo3;

private:
    struct Master {
        QString Tag, Entry, Type;
    };
    bool selectedMaster(Master &m) const;
    QString takeMaster(const Master &m, int &port);
    void queueJob(const Master &m, const QString &code, const QString &address, const QString &card, const QString &what);

    TFpTermDriver &driver_;
    StationDb &db_;
    QList<Master> masters_;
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
