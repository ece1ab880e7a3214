#include "core/forms/NetStsForm.h"

#include "core/IniSettings.h"
#include "core/Logger.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cstdlib>

TNetStsForm::TNetStsForm(QWidget *parent)
    : QDialog(parent, Qt::WindowStaysOnTopHint | Qt::Dialog), EndProcess([] { std::exit(0); })
{
    setObjectName(QStringLiteral("TNetStsForm"));
    setWindowTitle(QStringLiteral("Network Status"));
    Label1 = new QLabel(QStringLiteral("Failed to connect to QuiVas Server !"), this);
    Label1->setStyleSheet(QStringLiteral("color: red"));
    Button1 = new QPushButton(QStringLiteral("Terminate"), this);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    auto *box = new QVBoxLayout(this);
    box->addWidget(Label1);
    box->addWidget(Button1, 0, Qt::AlignHCenter);
    adjustSize();
    if (const QScreen *s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
}

void TNetStsForm::Button1Click()
{
    try {
        if (IniCfg.Options.Sulcrin_Link && CloseAttendanceProgram) CloseAttendanceProgram();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<NetSts>") + ExceptionText(e));
    }
    DText(999, QStringLiteral("Network down, user terminated."));
    if (EndProcess) EndProcess();
}
