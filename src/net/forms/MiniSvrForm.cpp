/*
 * Gives the mini-server a window: its log lines land in the memo, and a timer drives its
 * scheduler. The constructor only wires things up; nothing ticks until Start is called. The form
 * owns the server, and the server's hook points back to the form.
 */
#include "net/forms/MiniSvrForm.h"

#include "core/Logger.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

TMiniSvrForm::TMiniSvrForm(StationDb &db, QWidget *parent)
    : QWidget(parent), server_(std::make_unique<TMiniServer>(db)), memo_(new QPlainTextEdit(this)), edit_(new QLineEdit(QStringLiteral("0201"), this)),
      version_(new QPushButton(QStringLiteral("Version"), this)), timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("MiniSvrForm"));
    setWindowTitle(QStringLiteral("MiniServer Monitor"));
    memo_->setReadOnly(true);
    memo_->setMaximumBlockCount(2000);
    auto *row = new QHBoxLayout;
    row->addWidget(edit_);
    row->addWidget(version_);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(memo_);
    connect(version_, &QPushButton::clicked, this, &TMiniSvrForm::Button1Click);
    // Set before Start, so lines logged while starting reach the memo too.
    server_->Hooks.Memo = [this](const QString &line) { AddMemo(line); };
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, [this] { server_->Timer1Timer(); });
}

// The timer is a child object and outlives server_, which its handler uses, so it is stopped
// first.
TMiniSvrForm::~TMiniSvrForm() { timer_->stop(); }

void TMiniSvrForm::Start()
{
    // The server starts first, so the first tick finds it started.
    server_->Start();
    timer_->start();
}

void TMiniSvrForm::AddMemo(const QString &line) { memo_->appendPlainText(line); }

void TMiniSvrForm::Button1Click()
{
    AddMemo(QStringLiteral("> Get version"));
    QString reply;
    if (!server_->TellMSvr(QStringLiteral("MS002"), QStringLiteral("$V"), edit_->text().trimmed(), reply, QStringLiteral("127.0.0.1")))
        AddMemo(QStringLiteral("  Version job not queued."));
}
