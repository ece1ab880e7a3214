/*
 * Supplies the placeholder windows, the splash window and the two name lists that drive start-up.
 * RunStation passes each name to CreateStartupForm, which makes a TStationForm only when no
 * installer offers a window for it. The lists are walked in order, one before the splash is made
 * and one after, so their order is the creation order.
 */
#include "app/StationForms.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

TStationForm::TStationForm(const QString &className, QWidget *parent) : QWidget(parent), className_(className)
{
    setObjectName(className);
}

TSplashForm::TSplashForm(const QString &editionName, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TSplashForm"));
    auto *lay = new QVBoxLayout(this);
    auto *picture = new QLabel(this);
    picture->setMinimumSize(320, 160);
    picture->setAlignment(Qt::AlignCenter);
    label_ = new QLabel(editionName, this);
    label_->setAlignment(Qt::AlignCenter);
    QFont f = label_->font();
    f.setPointSize(f.pointSize() * 2);
    label_->setFont(f);
    progress_ = new QProgressBar(this);
    // The main window's SplashProgress hands its percent straight to this bar, and QProgressBar
    // ignores values outside the range.
    progress_->setRange(0, 100);
    progress_->setValue(0);
    lay->addWidget(picture);
    lay->addWidget(label_);
    lay->addWidget(progress_);
    adjustSize();
    // Needs the final size from adjustSize: on a 1920x1080 screen at the origin, a 400x240 splash
    // goes to (959-199, 539-119) = (760, 420).
    if (QScreen *s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
}

QStringList StartupFormsBeforeSplash()
{
    return {"TWebServerForm", "TAuditTRepForm", "TCpCountForm", "TImpCardForm", "TFRScrForm", "TImgViewerForm",
            "TCamConfigForm", "TImgSortForm", "TSQL_priorselForm", "TMatchCodeForm", "TUX8400Form",
            "TSQL_CardDetailForm", "TFloorPlanForm", "TSQLCardRepFilterForm", "TProgressStatusForm", "TBADetailForm",
            "TModemTestForm", "TSMStaffListForm", "TSQL_BackRestForm", "TCommStsForm", "TForm1", "TDurRepForm",
            "TFilterForm", "TCmdQForm", "TLocateFzForm", "TTempCardForm", "TDCVerifyForm", "TQVSvrSettingForm",
            "TCompProForm", "TRAZizoForm", "TNoticeForm", "TVCardForm", "TLoginListForm", "TChartForm",
            "TChtTrForm", "TNetStsForm", "TFzDetailForm", "TCExtRepForm", "TDupAccForm", "TOptInsAllForm"};
}

QStringList StartupFormsAfterSplash()
{
    // RunStation claims the single-instance lock when it reaches TDummyDIRodForm, so without that
    // name here the lock is never claimed.
    return {"TDummyDIRodForm", "TMapForm", "TSCSCardForm", "TLatestPhotoDlg", "TpriorselForm", "TPinCodeDlg",
            "TShutDownForm", "TDialerForm", "TCmsgForm", "TCOSDialog", "TCardsrepForm", "TDeptForm",
            "TModRepForm", "TSRdrRepForm", "TSenRepForm", "TTzoRepForm", "TPopMsgForm", "TReidxForm",
            "TTransOnlineForm", "TPopUpScreenForm"};
}
