/*
 * Shows the web log and offers the buttons that end the sessions and hide the window. New lines
 * come in through the server's LogLine signal, and FormShow reloads the whole view from the
 * server's own log. The camera panel is built hidden; the camera setting or a double click brings
 * it out. The server is held by reference and has to outlive the window's use of it.
 */
#include "net/web/forms/WebServerForm.h"

#include "net/web/WebServer.h"
#include "net/web/WebCamera.h"
#include "net/web/forms/WebCameraPanel.h"

#include "core/IniSettings.h"
#include "core/LocalText.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TWebServerForm::TWebServerForm(TWebServer &server, QWidget *parent) : TFormBase(parent, Qt::Window), server_(server)
{
    setObjectName(QStringLiteral("TWebServerForm"));
    setWindowTitle(QStringLiteral("Zarv.Win Web Server"));
    auto *outer = new QHBoxLayout(this);
    auto *lay = new QVBoxLayout;
    outer->addLayout(lay);
    CameraPanel = new TWebCameraPanel(StationWebCamera(), this);
    CameraPanel->hide();
    outer->addWidget(CameraPanel);
    Memo2 = new QPlainTextEdit(this);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setReadOnly(true);
    // Past this count the oldest lines drop out, so the view does not grow without end.
    Memo2->setMaximumBlockCount(TWebServer::LogViewLines);
    lay->addWidget(Memo2);
    auto *panel3 = new QHBoxLayout;
    Button10 = new QPushButton(QStringLiteral("Close All Connections"), this);
    Button10->setObjectName(QStringLiteral("Button10"));
    Button6 = new QPushButton(QStringLiteral("Close"), this);
    Button6->setObjectName(QStringLiteral("Button6"));
    panel3->addWidget(Button10);
    panel3->addStretch();
    panel3->addWidget(Button6);
    lay->addLayout(panel3);
    connect(Button10, &QPushButton::clicked, this, [this] { server_.CloseAllSessions(); });
    connect(Button6, &QPushButton::clicked, this, &QWidget::hide);
    connect(&server_, &TWebServer::LogLine, this, [this](const QString &line) { Memo2->appendPlainText(line); });
    resize(420, 320);
}

void TWebServerForm::FormCreate()
{
    if (IniCfg.WebServer.CameraOn) {
        CameraPanel->show();
        // OnVideo does nothing while its hook is unset, so the camera's installer must have run
        // before this for the video to start.
        CameraPanel->OnVideo();
    }
    // Outside IntlMode the texts given in the constructor stay.
    if (!IntlMode) return;
    setWindowTitle(GetIText(751));
    Button6->setText(GetIText(41));
    Button10->setText(GetIText(796));
}

// Replaces the text instead of adding to it, so lines appended while the window was hidden do not
// show twice.
void TWebServerForm::FormShow()
{
    // The view shows what the log holds now, whether or not the window was open.
    Memo2->setPlainText(server_.LogView().join(QLatin1Char('\n')));
}

void TWebServerForm::FormDblClick()
{
    // Only the visibility changes here; video that is running is not stopped by hiding the panel.
    CameraPanel->setVisible(CameraPanel->isHidden());
    resize(CameraPanel->isVisible() ? 456 : 257, height());
}

void TWebServerForm::mouseDoubleClickEvent(QMouseEvent *event)
{
    FormDblClick();
    TFormBase::mouseDoubleClickEvent(event);
}
