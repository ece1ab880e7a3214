#include "core/forms/FRScrForm.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TFRScrForm::TFRScrForm(const QString &folder, QWidget *parent) : QDialog(parent), wait_(folder)
{
    setObjectName(QStringLiteral("FRScrForm"));
    setWindowTitle(QStringLiteral("Zarv.Win Face Login"));
    Panel1 = new QLabel(QStringLiteral("Verifying user by face recognition ..."), this);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, TFaceLoginWait::ProgressMax);
    ProgressBar1->setValue(0);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    auto *box = new QVBoxLayout(this);
    box->addWidget(Panel1);
    box->addWidget(ProgressBar1);
    box->addWidget(OKButton, 0, Qt::AlignRight);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::reject);
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TFRScrForm::Timer1Timer);
    Timer1->start();
}

void TFRScrForm::Timer1Timer()
{
    const TFaceLoginWait::Step step = wait_.Tick();
    ProgressBar1->setValue(wait_.Progress());
    if (!wait_.Running()) Timer1->stop();
    if (step == TFaceLoginWait::Step::Identified) accept();
    else if (step == TFaceLoginWait::Step::Failed) Panel1->setText(QStringLiteral("Failed to identify user."));
}
