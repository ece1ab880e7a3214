/*
 * Shows how a waiting command stands and passes the operator's wish to withdraw it to a callback.
 * Show may be called repeatedly with fresh figures. The button, Escape and the window's close all
 * meet in withdraw, which leaves the window open; End takes it away.
 */
#include "net/forms/ClientWaitForm.h"

#include "comm/commands/UserCommands.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TClientWaitForm::TClientWaitForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ClientWaitForm"));
    setWindowTitle(QStringLiteral("Waiting for the Server"));
    // Above the window that gave the command, which waits for it.
    setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(this);
    WhatLabel = new QLabel(this);
    StateLabel = new QLabel(this);
    StateLabel->setWordWrap(true);
    WithdrawButton = new QPushButton(QStringLiteral("&Withdraw"), this);
    WithdrawButton->setDefault(true);
    layout->addWidget(WhatLabel);
    layout->addWidget(StateLabel);
    layout->addWidget(WithdrawButton, 0, Qt::AlignRight);
    setMinimumWidth(360);
    connect(WithdrawButton, &QPushButton::clicked, this, [this] { withdraw(); });
}

void TClientWaitForm::Show(const TClientWait &wait)
{
    WhatLabel->setText(wait.What);
    const QString seconds = QString::number(wait.ElapsedMs / 1000) + QStringLiteral(" s");
    QString state;
    // Running is tested first, so a withdrawal that came too late still reads as under way.
    if (wait.Running) state = QStringLiteral("Already under way on the server: it finishes, and its outcome is shown (") + seconds + QLatin1Char(')');
    else if (wait.Withdrawing) state = QStringLiteral("Withdrawing: waiting for the server to confirm (") + seconds + QLatin1Char(')');
    else if (wait.ServerSaysBusy) state = QStringLiteral("Waits its turn on the server's line (") + seconds + QLatin1Char(')');
    else state = QStringLiteral("Waiting for the server's answer (") + seconds + QLatin1Char(')');
    if (StateLabel->text() != state) StateLabel->setText(state);
    WithdrawButton->setEnabled(!wait.Withdrawing && !wait.Running);
    // Raising and focusing happen only while hidden, so later updates don't pull the focus back
    // here.
    if (!isVisible()) {
        ending_ = false;
        show();
        raise();
        activateWindow();
        WithdrawButton->setFocus();
    }
}

void TClientWaitForm::End()
{
    // From here reject closes the dialog instead of withdrawing. deleteLater keeps the object
    // alive until control returns to the event loop.
    ending_ = true;
    hide();
    deleteLater();
}

void TClientWaitForm::reject()
{
    if (ending_) {
        QDialog::reject();
        return;
    }
    withdraw();
}

void TClientWaitForm::withdraw()
{
    // Escape gets here even with the button grey, so this check stops a second withdrawal.
    if (!WithdrawButton->isEnabled()) return;
    WithdrawButton->setEnabled(false);
    if (Withdraw) Withdraw();
}
