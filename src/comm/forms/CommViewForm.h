#pragma once
// "CommView": the communication traffic window, IN and OUT panes over the driver's
// traffic log.

#include <QWidget>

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

private:
    TCommTrafficLog *log_;
    QPlainTextEdit *in_, *out_;
    QPushButton *clear_, *close_, *showIO_;
};

// The traffic window of the newest driver while it exists.
extern QWidget *CommViewForm;

// Lets each new driver make its traffic window when the program has a screen; the engine
// runs the same without one.
void InstallCommForms();
