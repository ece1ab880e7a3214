/*
 * Shows live camera frames in a label inside the host panel and offers this to other code as a
 * service. Opening goes through the capture module, whose driver callbacks lead to the camera back
 * end, and then places the label; a timer in the label fetches and draws frames once the preview
 * is started. Opening has to come first, because the preview and both dialogs do nothing while the
 * module is closed. The module and the label are separate shared state, so each can go away
 * without the other.
 */
#include "console/forms/CaptureWindow.h"

#include "cards/CameraCapture.h"
#include "core/TypedServices.h"
#include "platform/CameraBackEnd.h"
#include "platform/MessageBox.h"
#include "platform/VideoCapture.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QTimer>
#include <memory>

namespace capture_window {
// The panel owns the label as its child and may delete it at any time; the QPointer then turns
// null instead of dangling.
QPointer<TCaptureWindow> &window()
{
    static QPointer<TCaptureWindow> w;
    return w;
}
} // namespace capture_window

TCaptureWindow::TCaptureWindow(QWidget *panel) : QLabel(panel), timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("CaptureWindow"));
    setAlignment(Qt::AlignCenter);
    if (panel) setGeometry(0, 0, panel->width(), panel->height());
    connect(timer_, &QTimer::timeout, this, &TCaptureWindow::ShowFrame);
    // A child added to a panel that is already visible stays hidden until it is shown.
    show();
}

void TCaptureWindow::StartPreview()
{
    // One tick every 40 ms gives at most 25 frames a second.
    timer_->start(PreviewRateMs);
}

void TCaptureWindow::ShowFrame()
{
    const QImage frame = VideoCapture::GrabFrame();
    // Without a frame the last picture stays up and the count does not move.
    if (frame.isNull()) return;
    setPixmap(QPixmap::fromImage(frame.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    ++shown_;
}

TCameraBackEnd &CameraBackEnd()
{
    // Owned by the application so it goes before the multimedia plug-ins are unloaded.
    static QPointer<TCameraBackEnd> back;
    // Made on first use, which must come after the application object exists, or it would have no
    // owner.
    if (!back) back = new TCameraBackEnd(QCoreApplication::instance());
    return *back;
}

TCaptureModule &CaptureModule()
{
    static TCaptureModule m = [] {
        TCaptureModule c;
        c.Drivers.Connect = [](int i) { return CameraBackEnd().Connect(i); };
        // value() gives an empty name for an index outside the list.
        c.Drivers.Description = [](int i) { return TCameraBackEnd::DriverNames().value(i); };
        c.Drivers.Disconnect = [] { CameraBackEnd().Disconnect(); };
        return c;
    }();
    return m;
}

TCaptureWindow *CaptureWindow() { return capture_window::window(); }

bool OpenCaptureWindow2()
{
    auto *panel = qobject_cast<QWidget *>(VideoCapture::CapturePanel.data());
    const bool wasOpen = CaptureModule().IsOpen();
    if (!CaptureModule().OpenCaptureWindow(panel != nullptr)) return false;
    // A second open keeps a living label with its running preview. A new one is made when the
    // module was closed, or when the label vanished along with its panel.
    if (!wasOpen || !capture_window::window()) {
        delete capture_window::window().data();
        capture_window::window() = new TCaptureWindow(panel);
    }
    return true;
}

void StartCapturePreview2()
{
    if (CaptureModule().IsOpen() && capture_window::window()) capture_window::window()->StartPreview();
}

void CloseCaptureWindow2()
{
    CaptureModule().CloseCaptureWindow();
    // This also ends the preview, as the timer is the label's child, and resets the shared pointer
    // to null.
    delete capture_window::window().data();
}

void ShowVideoSourceDialog2(QWidget *parent)
{
    if (!CaptureModule().IsOpen()) return;
    const QStringList names = TCameraBackEnd::DriverNames();
    if (names.isEmpty()) {
        MsgBox::Inform(QString(), CaptureModule().CaptureDriverName);
        return;
    }
    bool ok = false;
    // A negative index, for no driver, is raised to 0 so that the first camera is preselected.
    const QString chosen = QInputDialog::getItem(parent, QStringLiteral("Video Source"), QStringLiteral("Camera:"), names,
                                                 qMax(0, CaptureModule().DriverIndex()), false, &ok);
    if (!ok) return;
    const int index = int(names.indexOf(chosen));
    // The module is closed and reopened directly rather than through CloseCaptureWindow2, so the
    // label and its preview timer survive the change of camera.
    CaptureModule().CloseCaptureWindow();
    CaptureModule().OpenCaptureWindow(true);
    if (index >= 0 && CaptureModule().ConnectCaptureDriver(index)) CaptureModule().CaptureDriverName = chosen;
}

void ShowVideoFormatDialog2(QWidget *parent)
{
    if (!CaptureModule().IsOpen()) return;
    const QStringList formats = CameraBackEnd().Formats();
    if (formats.isEmpty()) {
        MsgBox::Inform(QString(), CaptureModule().CaptureDriverName);
        return;
    }
    bool ok = false;
    const QString chosen = QInputDialog::getItem(parent, QStringLiteral("Video Format"), QStringLiteral("Format:"), formats, 0, false, &ok);
    if (ok) CameraBackEnd().SetFormat(int(formats.indexOf(chosen)));
}

namespace {
// The capture window as the snapshot window reaches it; the dialogs open over dialogParent.
class TCameraCaptureAnswer final : public ICameraCapture {
public:
    explicit TCameraCaptureAnswer(QWidget *dialogParent) : dialogParent_(dialogParent) {}
    bool OpenWindow() override { return OpenCaptureWindow2(); }
    void SetFrameLimit(int frames) override { CaptureModule().CaptureFrameLimit = frames; }
    void StartPreview() override { StartCapturePreview2(); }
    void CloseWindow() override { CloseCaptureWindow2(); }
    void ShowSourceDialog() override { ShowVideoSourceDialog2(dialogParent_); }
    void ShowFormatDialog() override { ShowVideoFormatDialog2(dialogParent_); }

private:
    // If the parent window is destroyed first, this becomes null and the dialogs open without a
    // parent.
    QPointer<QWidget> dialogParent_;
};

std::unique_ptr<TCameraCaptureAnswer> &cameraCaptureAnswer()
{
    static std::unique_ptr<TCameraCaptureAnswer> answer;
    return answer;
}
} // namespace

void InstallCaptureWindow(QWidget *dialogParent)
{
    // An earlier answer must be withdrawn before the assignment below destroys it.
    RemoveCaptureWindow();
    cameraCaptureAnswer() = std::make_unique<TCameraCaptureAnswer>(dialogParent);
    PublishService<ICameraCapture>(cameraCaptureAnswer().get(), QStringLiteral("capture window"));
}

void RemoveCaptureWindow()
{
    if (!cameraCaptureAnswer()) return;
    // Withdrawn before it is deleted, so the service never refers to a destroyed object.
    WithdrawService<ICameraCapture>(cameraCaptureAnswer().get());
    cameraCaptureAnswer().reset();
}
