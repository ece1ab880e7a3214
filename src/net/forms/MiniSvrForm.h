#pragma once
// "MiniServer Monitor": the log memo, the bus and unit box with the "Version" button, and
// the 100 ms timer that steps the mini-server scheduler. The work is TMiniServer's.

#include "net/minisrv/MiniServer.h"

#include <QWidget>
#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class TMiniSvrForm : public QWidget {
    Q_OBJECT
public:
    explicit TMiniSvrForm(StationDb &db, QWidget *parent = nullptr);
    ~TMiniSvrForm() override;

    TMiniServer &Server() { return *server_; }
    // FormCreate: the scheduler's state, the tables and lines, then the timer.
    void Start();
    void AddMemo(const QString &line);
    // "Version": a version job for "MS002" from this station, bus and unit from the box.
    void Button1Click();
    QTimer *Timer1() const { return timer_; }
    QPlainTextEdit *Memo() const { return memo_; }
    QLineEdit *Edit() const { return edit_; }

private:
    std::unique_ptr<TMiniServer> server_;
    QPlainTextEdit *memo_;
    QLineEdit *edit_;
    QPushButton *version_;
    QTimer *timer_;
};
