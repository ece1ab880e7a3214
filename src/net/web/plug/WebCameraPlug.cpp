/*
 * Joins the station's camera to the settings, the panel's video buttons to the capture window, and
 * the transaction fan-out to the snapshot. It mostly stores callbacks, which run later when a
 * button or a transaction calls for them.
 */
#include "net/web/plug/WebCameraPlug.h"

#include "comm/poll/CommStation.h"
#include "comm/trans/TransFanOut.h"
#include "console/forms/CaptureWindow.h"
#include "core/IniSettings.h"
#include "host/PlugContext.h"
#include "net/web/WebCamera.h"
#include "net/web/forms/WebCameraPanel.h"
#include "platform/VideoCapture.h"

void InstallWebCamera(TPlugContext &ctx)
{
    QWidget *parent = ctx.Parent;
    InstallCaptureWindow(parent);
    // The capture window's service goes with the main window.
    ctx.AtEnd([] { RemoveCaptureWindow(); });
    TWebCamera &camera = StationWebCamera();
    // Read at each call, so a changed setting counts without installing again.
    camera.CameraOn = [] { return IniCfg.WebServer.CameraOn; };
    camera.MotionOn = [] { return IniCfg.WebServer.MotionDetect; };
    TWebCameraPanel::Hooks.OnVideo = [](QWidget *host) {
        VideoCapture::SetCapturePanel(host);
        // The host is set before the window opens; if opening fails, no preview is started.
        if (!OpenCaptureWindow2()) return;
        CaptureModule().CaptureFrameLimit = 45;
        StartCapturePreview2();
    };
    TWebCameraPanel::Hooks.OffVideo = [] { CloseCaptureWindow2(); };
    TWebCameraPanel::Hooks.VideoSource = [parent] { ShowVideoSourceDialog2(parent); };
    TWebCameraPanel::Hooks.VideoFormat = [parent] { ShowVideoFormatDialog2(parent); };
    ctx.Comm.FanOut().Hooks.webSnapShot = [] { StationWebCamera().SnapShot(); };
}
