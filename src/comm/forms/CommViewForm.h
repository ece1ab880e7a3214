#pragma once
// "CommView": the communication traffic window, IN and OUT panes over the driver's
// traffic log.

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TCommTrafficLog;

class TCommViewForm : public QWidget {
    Q_OBJECT
public:
    explicit TCommViewForm(TCommTrafficLog *log, QWidget *parent = nullptr);
    ~TCommViewForm() override;

    void Refresh();
    QPlainTextEdit *InMemo() const { return in_; }
    QPlainTextEdit *OutMemo() const { return out_; }
    QPushButton *ShowIOButton() const { return showIO_; }
    QPushButton *ClearButton() const { return clear_; }
    QLineEdit *StatusEdit1() const { return status1_; }
    QLineEdit *StatusEdit2() const { return status2_; }

    // The bytes of one exchange, while "Show I/O" is on: "IN" to the IN pane, else OUT.
    void AddInOutData(const QByteArray &data, const QString &direction);
    // The door and sensor state of an "RI" or "SF" reply in the status edits.
    void Update_RI_SF_Status(const QString &command, const QString &reply);

private:
    TCommTrafficLog *log_;
    QPlainTextEdit *in_, *out_;
    QPushButton *clear_, *close_, *showIO_;
    QLineEdit *status1_, *status2_;
};

// The traffic window of the newest driver while it exists.
extern QWidget *CommViewForm;

// Lets each new driver make its traffic window when the program has a screen; the engine
// runs the same without one.
void InstallCommForms();
