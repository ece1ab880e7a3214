// The main form's part of the camera and dial-up links: the capture window behind the
// snapshot and web camera windows, the web camera's snapshots, the image viewer, the desk
// MIFARE reader and the modem dialer.
#include "app/KamuWinMain.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "comm/trans/TransFanOut.h"
#include "console/forms/CaptureWindow.h"
#include "console/forms/ImgViewerForm.h"
#include "core/IniSettings.h"
#include "core/StationServices.h"
#include "devices/deskreader/forms/UX787Form.h"
#include "devices/dialer/forms/DialerForm.h"
#include "net/web/WebCamera.h"
#include "net/web/WebServer.h"
#include "net/web/forms/WebCameraPanel.h"
#include "platform/VideoCapture.h"

void TKamuWinMain::InstallCameraAndDialLinks()
{
    InstallCaptureWindow(this);
    TWebCamera &camera = StationWebCamera();
    camera.CameraOn = [] { return IniCfg.WebServer.CameraOn; };
    camera.MotionOn = [] { return IniCfg.WebServer.MotionDetect; };
    TWebCameraPanel::Hooks.OnVideo = [](QWidget *host) {
        VideoCapture::SetCapturePanel(host);
        if (!OpenCaptureWindow2()) return;
        CaptureModule().CaptureFrameLimit = 45;
        StartCapturePreview2();
    };
    TWebCameraPanel::Hooks.OffVideo = [] { CloseCaptureWindow2(); };
    TWebCameraPanel::Hooks.VideoSource = [this] { ShowVideoSourceDialog2(this); };
    TWebCameraPanel::Hooks.VideoFormat = [this] { ShowVideoFormatDialog2(this); };
    comm_->FanOut().Hooks.webSnapShot = [] { StationWebCamera().SnapShot(); };
    InstallImageViewer(db_, this);
    InstallDeskReader(db_, *comm_, this);
    InstallDialer(db_, *comm_, this);
    // The operator's dialer takes the controller port: polling pauses while it is open and
    // comes back as it was.
    SetServiceHandler(QStringLiteral("OpenDialer"), [this](const QStringList &) {
        const bool wasScanning = ScanningOn;
        comm_->TimerWork().PauseScanning();
        OpenOperatorDialer(db_, *comm_, this);
        ScanningOn = wasScanning;
        comm_->CommDrv1().SetAbortFlag(false);
        return QVariant(true);
    });
}
