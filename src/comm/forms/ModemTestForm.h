#pragma once
// "Modem Tester": AT commands typed to a modem on any serial port, and its replies.

#include "comm/wire/ModemTester.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TModemTestForm : public QDialog {
    Q_OBJECT
public:
    // ports: the serial ports of the computer ("COM1", ...).
    TModemTestForm(const QStringList &ports, QWidget *parent = nullptr);
    ~TModemTestForm() override;
    TModemTester Tester;
    QPlainTextEdit *Memo1;
    QComboBox *PortCB;
    QLineEdit *CmdEdit;
    QCheckBox *UpperCB;
    QPushButton *SendBtn, *ClearBtn, *CloseBtn;

    void PortChange();
    void SendClick();
};

void ShowModemTestForm(QWidget *parent, const QStringList &ports);
