#pragma once
// The web server window: the web log view and the buttons that end every web session and
// close the window. A thin view over TWebServer.

#include "core/forms/FormBase.h"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class TWebServer;
class TWebCameraPanel;

class TWebServerForm : public TFormBase<QWidget> {
    Q_OBJECT
public:
    TWebServerForm(TWebServer &server, QWidget *parent = nullptr);

    QPlainTextEdit *Memo2 = nullptr;
    QPushButton *Button10 = nullptr; // "Close All Connections"
    QPushButton *Button6 = nullptr;  // "Close"
    TWebCameraPanel *CameraPanel = nullptr; // hidden until a double click, or the camera is on
    void FormDblClick();

protected:
    void FormCreate() override;
    void FormShow() override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    TWebServer &server_;
};
