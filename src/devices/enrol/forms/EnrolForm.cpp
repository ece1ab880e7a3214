#include "devices/enrol/forms/EnrolForm.h"

#include "core/Globals.h"
#include "core/StationRole.h"
#include "devices/enrol/EnrolInstall.h"
#include "platform/MessageBox.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

TEnrolForm::TEnrolForm(TEnrolDriver &driver, QWidget *parent) : TFormBase<QDialog>(parent), driver_(driver)
{
    setWindowTitle(QStringLiteral("Download Templates from QJ804"));
    setObjectName(QStringLiteral("TQJ804Form"));
    auto *grid = new QGridLayout(this);
    MasterLabel = new QLabel(this);
    UserIdEdit = new QLineEdit(driver_.UserId, this);
    UserIdEdit->setObjectName(QStringLiteral("UserIdEdit"));
    DownOneBtn = new QPushButton(QStringLiteral("Download from QJ804"), this);
    DownAllBtn = new QPushButton(QStringLiteral("Download All from QJ804"), this);
    DownSpecialBtn = new QPushButton(QStringLiteral("Download All Special Cards from QJ804"), this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    ClearBtn = new QPushButton(QStringLiteral("Clear"), this);
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    TempList_LB = new QListWidget(this);
    SCardList_LB = new QListWidget(this);
    TempTotal_Pnl = new QLabel(this);
    SCardTotal_Pnl = new QLabel(this);
    grid->addWidget(new QLabel(QStringLiteral("Download from:"), this), 0, 0);
    grid->addWidget(MasterLabel, 0, 1);
    grid->addWidget(UserIdEdit, 1, 0);
    grid->addWidget(DownOneBtn, 1, 1);
    grid->addWidget(DownAllBtn, 2, 1);
    grid->addWidget(DownSpecialBtn, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Messages"), this), 4, 0);
    grid->addWidget(Memo1, 5, 0, 1, 2);
    grid->addWidget(ClearBtn, 6, 0);
    grid->addWidget(TempList_LB, 0, 2, 6, 1);
    grid->addWidget(TempTotal_Pnl, 6, 2);
    grid->addWidget(SCardList_LB, 0, 3, 6, 1);
    grid->addWidget(SCardTotal_Pnl, 6, 3);
    grid->addWidget(CloseBtn, 7, 3);
    for (const QString &l : driver_.Units.Memo) Memo1->appendPlainText(l);
    connect(&driver_, &TEnrolDriver::MemoLine, Memo1, [this](const QString &l) {
        Memo1->appendPlainText(l);
        RefreshLists();
    });
    connect(ClearBtn, &QPushButton::clicked, this, [this] {
        Memo1->clear();
        driver_.Units.Memo.clear();
    });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::close);
    connect(&driver_, &TEnrolDriver::CloseRequested, this, [this] { QTimer::singleShot(0, this, &QDialog::close); }, Qt::QueuedConnection);
    connect(DownOneBtn, &QPushButton::clicked, this, &TEnrolForm::DownloadOneClick);
    connect(DownAllBtn, &QPushButton::clicked, this, &TEnrolForm::DownloadAllClick);
    connect(DownSpecialBtn, &QPushButton::clicked, this, &TEnrolForm::DownloadSpecialClick);
    connect(TempList_LB, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *i) { UserIdEdit->setText(i->text()); });
    connect(SCardList_LB, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *i) { UserIdEdit->setText(i->text()); });
}

void TEnrolForm::RefreshLists()
{
    const TEnrolUnits &u = driver_.Units;
    MasterLabel->setText(u.MasterTag);
    TempList_LB->clear();
    TempList_LB->addItems(u.TemplateList);
    TempTotal_Pnl->setText(QString::number(u.TemplateList.size()));
    SCardList_LB->clear();
    SCardList_LB->addItems(u.SpecialList);
    SCardTotal_Pnl->setText(QString::number(u.SpecialList.size()));
}

void TEnrolForm::FormShow()
{
    closed_ = false;
    driver_.Units.FormShow();
    RefreshLists();
}

void TEnrolForm::FormClose()
{
    if (closed_) return;
    closed_ = true;
    driver_.UserId = UserIdEdit->text();
    driver_.Units.FormClose(station_role::serverStation(), station_role::clientStation());
}

void TEnrolForm::closeEvent(QCloseEvent *event)
{
    FormClose();
    TFormBase<QDialog>::closeEvent(event);
}

void TEnrolForm::DownloadOneClick()
{
    driver_.UserId = UserIdEdit->text();
    if (!driver_.Units.DownloadOne(UserIdEdit->text())) UserIdEdit->setFocus();
    else UserIdEdit->setText(QStringLiteral("%1").arg(UserIdEdit->text().trimmed().toInt(), 6, 10, QLatin1Char('0')));
    RefreshLists();
}

void TEnrolForm::DownloadAllClick()
{
    driver_.Units.DownloadAll();
    RefreshLists();
}

void TEnrolForm::DownloadSpecialClick()
{
    driver_.Units.DownloadSpecial();
    RefreshLists();
}
