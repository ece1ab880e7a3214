#pragma once
// "Waiting for the Server": shown on a client station while one of its commands waits for
// the server's answer longer than a moment (the server's line is busy with a long job). It
// says what waits and for how long, and offers to withdraw it: the Withdraw button, Escape
// or the window's close. The command layer ends the wait; the window goes with it.

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
struct TClientWait;

class TClientWaitForm : public QDialog {
    Q_OBJECT
public:
    explicit TClientWaitForm(QWidget *parent = nullptr);

    // The operator withdraws the command.
    std::function<void()> Withdraw;

    QLabel *WhatLabel, *StateLabel;
    QPushButton *WithdrawButton;

    void Show(const TClientWait &wait);
    // The wait ended: the window closes and goes.
    void End();

    // Escape and the window's close withdraw the command; the window stays until its end.
    void reject() override;

private:
    void withdraw();
    bool ending_ = false;
};
