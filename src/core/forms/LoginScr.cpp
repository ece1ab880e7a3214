#include "core/forms/LoginScr.h"

#include "core/forms/FRScrForm.h"
#include "core/CmsgLayout.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/OperatorLogin.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <QFile>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

namespace {
// Keeps a box in upper case as the operator types.
void upperCaseBox(QLineEdit *box)
{
    QObject::connect(box, &QLineEdit::textEdited, box, [box](const QString &text) {
        const QString upper = text.toUpper();
        if (upper == text) return;
        const int pos = box->cursorPosition();
        box->setText(upper);
        box->setCursorPosition(pos);
    });
}
bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }
}

TLoginScr::TLoginScr(StationDb &db, QWidget *parent) : TFormBase(parent), db_(db)
{
    setObjectName(QStringLiteral("LoginScr"));
    setModal(true);
    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    ProductName = new QLabel(this);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    UserIDLabel = new QLabel(QStringLiteral("User ID"), this);
    PasswordLabel = new QLabel(QStringLiteral("Password"), this);
    UserID = new QLineEdit(this);
    UserID->setObjectName(QStringLiteral("UserID"));
    Password = new QLineEdit(this);
    Password->setObjectName(QStringLiteral("Password"));
    Password->setEchoMode(QLineEdit::Password);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAutoDefault(false);
    auto *grid = new QGridLayout(this);
    grid->addWidget(Image2, 0, 0, 1, 2);
    grid->addWidget(ProductName, 1, 0, 1, 2);
    grid->addWidget(UserIDLabel, 2, 0);
    grid->addWidget(UserID, 2, 1);
    grid->addWidget(PasswordLabel, 3, 0);
    grid->addWidget(Password, 3, 1);
    grid->addWidget(CancelButton, 4, 1, Qt::AlignRight);
    // The password is asked for once the user ID has been entered.
    Password->setEnabled(false);
    PasswordLabel->setEnabled(false);

    if (IntlMode) {
        setWindowTitle(GetIText(11));
        UserIDLabel->setText(GetIText(12));
        PasswordLabel->setText(GetIText(13));
        ProductName->setText(GetIText(1));
        CancelButton->setText(GetIText(14));
    } else {
        QString title = EditionName;
        if (NetEdition && StationRole == QLatin1String("S"))
            title += CommStationRole ? QStringLiteral(" CommStation") : QStringLiteral(" Server");
        else
            title += QStringLiteral(" Access Control Manager");
        ProductName->setText(title);
        upperCaseBox(UserID);
        if (PWRule.isEmpty()) upperCaseBox(Password);
    }
    const QString logo = ExeDir + (StationRole == QLatin1String("S") && NetEdition ? QStringLiteral("../Misc/logo.bmp") : QStringLiteral("Misc/logo.bmp"));
    if (QFile::exists(logo)) Image2->setPixmap(QPixmap(logo));

    UserID->installEventFilter(this);
    Password->installEventFilter(this);
    connect(CancelButton, &QPushButton::clicked, this, &TLoginScr::CancelButtonClick);
}

void TLoginScr::FormShow()
{
    if (Tag != 2) return;
    UserID->setText(CurUserID);
    UserID->setEnabled(false);
    UserIDLabel->setEnabled(false);
    Password->setEnabled(true);
    PasswordLabel->setEnabled(true);
    Password->setFocus();
}

bool TLoginScr::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == UserID && UserIDKeyPress(key)) return true;
        if (watched == Password && PasswordKeyPress(key)) return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool TLoginScr::UserIDKeyPress(int key)
{
    if (!isEnter(key)) return false;
    Password->setEnabled(true);
    PasswordLabel->setEnabled(true);
    Password->setFocus();
    return true;
}

bool TLoginScr::PasswordKeyPress(int key)
{
    if (!isEnter(key)) return false;
    loginCheck();
    return true;
}

void TLoginScr::loginCheck()
{
    QString priority;
    switch (CheckOperatorLogin(db_, UserID->text(), Password->text(), priority)) {
    case LoginCheck::InvalidUserID:
        UserIDLabel->setEnabled(true);
        UserID->setFocus();
        if (IntlMode) CMessageDlg(GetIText(674), CmsgOkOnly);
        else MsgBox::Inform(windowTitle(), QStringLiteral("Invalid User ID"), MsgBox::Error);
        return;
    case LoginCheck::InvalidPassword:
        if (IntlMode) CMessageDlg(GetIText(655), CmsgOkOnly);
        else MsgBox::Inform(windowTitle(), QStringLiteral("Invalid Password."));
        return;
    case LoginCheck::Accepted:
        break;
    }
    CurUserID = UserID->text();
    LoginPriority = priority;
    RecordOperatorEvent(UserID->text(), Tag, false);
    accept();
    if (NetEdition && DeptFilterOn && StaffListRefreshHook)
        StaffListRefreshHook(QStringLiteral("QuiVas"), QStringLiteral("select * from cards order by name"));
}

void TLoginScr::CancelButtonClick()
{
    if (Password->isEnabled()) RecordOperatorEvent(UserID->text(), Tag, true);
    reject();
}

bool ShowLoginDialog(StationDb &db, QWidget *parent, int tag, const QString &caption, QString &loginPriority)
{
    TLoginScr dlg(db, parent);
    dlg.Tag = tag;
    if (!caption.isEmpty()) dlg.setWindowTitle(caption);
    if (dlg.exec() != QDialog::Accepted) return false;
    loginPriority = dlg.LoginPriority;
    return true;
}

bool RunFaceLogin(QWidget *parent, const std::function<bool(const QString &, const QString &)> &runThis)
{
    const QString flag = ExeDir + QStringLiteral("_$$$.flg");
    QFile::remove(flag);
    if (runThis) runThis(ExeDir + QStringLiteral("jrt.exe"), QString());
    TFRScrForm wait(ExeDir, parent);
    wait.exec();
    if (!wait.Result()) {
        TryErrLog(QStringLiteral("FR Login Failed."));
        return false;
    }
    QFile f(flag);
    QString line;
    if (f.open(QIODevice::ReadOnly)) line = QString::fromUtf8(f.readLine()).trimmed();
    f.close();
    if (!FaceLoginCheck(line, Time())) return false;
    QFile::remove(flag);
    TryErrLog(QStringLiteral("FR Login Succeeded."));
    return true;
}
