#pragma once
// The capture window: the live camera picture inside the host panel chosen with
// VideoCapture::SetCapturePanel, and the source and format dialogs, which the snapshot window
// reaches as a typed service (ICameraCapture) and the web camera panel directly.

#include "console/CaptureModule.h"

#include <QLabel>
#include <QPointer>

class QTimer;
class TCameraBackEnd;

class TCaptureWindow : public QLabel {
    Q_OBJECT
public:
    static constexpr int PreviewRateMs = 40;
    explicit TCaptureWindow(QWidget *panel);
    void StartPreview();
    void ShowFrame();
    int FramesShown() const { return shown_; }

private:
    QTimer *timer_;
    int shown_ = 0;
};

// The module behind the window, with the Qt Multimedia back end as its drivers.
TCaptureModule &CaptureModule();
TCameraBackEnd &CameraBackEnd();
TCaptureWindow *CaptureWindow();

bool OpenCaptureWindow2();
void StartCapturePreview2();
void CloseCaptureWindow2();
// The source dialog chooses among the video inputs, the format dialog among the connected
// camera's formats.
void ShowVideoSourceDialog2(QWidget *parent);
void ShowVideoFormatDialog2(QWidget *parent);

// Publishes the window (ICameraCapture), its dialogs over dialogParent; RemoveCaptureWindow
// withdraws it.
void InstallCaptureWindow(QWidget *dialogParent);
void RemoveCaptureWindow();
