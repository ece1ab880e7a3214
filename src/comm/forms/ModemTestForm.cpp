/*
 * A modal dialog that sends typed commands to a modem on a chosen serial port and lists the lines
 * that come back. Choosing a port must succeed before Send is enabled; Send then hands the text to
 * Tester, whose OnLines callback appends replies to the memo. Errors from either step appear in a
 * message box. The port is released on closing, whichever way the dialog ends.
 */
#include "comm/forms/ModemTestForm.h"

#include "core/LocalText.h"
#include "platform/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TModemTestForm::TModemTestForm(const QStringList &ports, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(InIntern(810, QStringLiteral("Modem Tester")));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (!IntlMode)
        Memo1->setPlainText(QStringLiteral("Select comm port first before clicking on <Send> button.\n"
                                           "If the modem is linked properly, you should see <AT  OK>\n"
                                           "You can then test dialing out by entering: ATDT<Hand Phone Number>, \n"
                                           "for example ATDT91234567"));
    auto *portLabel = new QLabel(InIntern(812, QStringLiteral("Modem is linked to serial port:")), this);
    PortCB = new QComboBox(this);
    PortCB->addItems(ports);
    CmdEdit = new QLineEdit(QStringLiteral("AT"), this);
    UpperCB = new QCheckBox(InIntern(811, QStringLiteral("Uppercase Only")), this);
    UpperCB->setChecked(true);
    SendBtn = new QPushButton(InIntern(133, QStringLiteral("Send")), this);
    // Stays disabled until PortChange has had a port accepted.
    SendBtn->setEnabled(false);
    ClearBtn = new QPushButton(InIntern(85, QStringLiteral("Clear")), this);
    CloseBtn = new QPushButton(InIntern(41, QStringLiteral("Close")), this);
    auto *top = new QHBoxLayout;
    top->addWidget(portLabel);
    top->addWidget(PortCB);
    auto *cmd = new QHBoxLayout;
    cmd->addWidget(CmdEdit);
    cmd->addWidget(UpperCB);
    cmd->addWidget(SendBtn);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(ClearBtn);
    bottom->addWidget(CloseBtn);
    auto *l = new QVBoxLayout(this);
    l->addWidget(Memo1);
    l->addLayout(top);
    l->addLayout(cmd);
    l->addLayout(bottom);
    resize(520, 380);
    Tester.OnLines = [this](const QStringList &lines) {
        for (const QString &line : lines) Memo1->appendPlainText(line);
    };
    // Upper-case input only while ticked.
    auto upper = [this](bool on) {
        // Ticking the box also converts text already typed, so "atdt1" becomes "ATDT1"; unticking
        // leaves the text as it is.
        if (on) CmdEdit->setText(CmdEdit->text().toUpper());
    };
    connect(CmdEdit, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (UpperCB->isChecked() && t != t.toUpper()) {
            // setText moves the cursor to the end, so the position is kept and restored: typing b
            // between A and C gives "ABC" with the cursor still after the B. setText does not emit
            // textEdited, so this handler is not entered again.
            const int pos = CmdEdit->cursorPosition();
            CmdEdit->setText(t.toUpper());
            CmdEdit->setCursorPosition(pos);
        }
    });
    connect(UpperCB, &QCheckBox::toggled, this, upper);
    connect(PortCB, &QComboBox::currentIndexChanged, this, [this] { PortChange(); });
    connect(SendBtn, &QPushButton::clicked, this, [this] { SendClick(); });
    connect(ClearBtn, &QPushButton::clicked, this, [this] {
        Memo1->clear();
        CmdEdit->clear();
    });
    connect(CloseBtn, &QPushButton::clicked, this, [this] {
        Tester.Close();
        accept();
    });
}

// Covers endings that bypass the Close button, such as Escape or the title bar. After the Close
// button this is a second call, so Tester.Close must tolerate being repeated.
TModemTestForm::~TModemTestForm() { Tester.Close(); }

void TModemTestForm::PortChange()
{
    QString error;
    if (Tester.ChoosePort(PortCB->currentText(), error)) {
        SendBtn->setEnabled(true);
    } else {
        // A failed choice also withdraws the permission to send that an earlier port had given.
        SendBtn->setEnabled(false);
        MsgBox::Inform(windowTitle(), error, MsgBox::Error);
    }
}

void TModemTestForm::SendClick()
{
    QString error;
    // Success shows nothing here; replies arrive through OnLines.
    if (!Tester.Send(CmdEdit->text(), UpperCB->isChecked(), error)) MsgBox::Inform(windowTitle(), error, MsgBox::Error);
}

void ShowModemTestForm(QWidget *parent, const QStringList &ports)
{
    // The dialog lives on the stack and exec blocks until it ends, so the destructor has closed
    // the port by the time this function returns.
    TModemTestForm f(ports, parent);
    f.exec();
}
