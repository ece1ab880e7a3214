/*
 * Links a chosen video input to a video sink through a capture session, and keeps the newest
 * accepted frame as an RGB32 image. Connect builds that chain and publishes the kept image as
 * VideoCapture::FrameSource; Disconnect undoes both and also serves the failed start and the
 * destructor. Sink frames pass through onFrame into TakeFrame, which can also be fed directly
 * without a camera.
 */
#include "platform/CameraBackEnd.h"

#include "platform/VideoCapture.h"

#include <QCamera>
#include <QCameraDevice>
#include <QDateTime>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace camera_back_end {
// Frames larger than this are refused rather than copied (a broken driver's size).
constexpr int MaxSide = 8192;
} // namespace camera_back_end

TCameraBackEnd::TCameraBackEnd(QObject *parent) : QObject(parent) {}

TCameraBackEnd::~TCameraBackEnd() { Disconnect(); }

QStringList TCameraBackEnd::DriverNames()
{
    QStringList names;
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    for (int i = 0; i < inputs.size() && i < MaxDrivers; ++i) names << inputs.at(i).description();
    return names;
}

bool TCameraBackEnd::Connect(int index)
{
    // The old connection is dropped before the index is checked, so a refused index also leaves
    // nothing connected.
    Disconnect();
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    if (index < 0 || index >= MaxDrivers || index >= inputs.size()) return false;
    camera_ = new QCamera(inputs.at(index), this);
    session_ = std::make_unique<QMediaCaptureSession>();
    sink_ = new QVideoSink(this);
    session_->setCamera(camera_);
    session_->setVideoSink(sink_);
    connect(sink_, &QVideoSink::videoFrameChanged, this, &TCameraBackEnd::onFrame);
    camera_->start();
    if (camera_->error() != QCamera::NoError) {
        Disconnect();
        return false;
    }
    // Set only once the start has succeeded: Disconnect reads it to tell whether FrameSource was
    // published from here.
    index_ = index;
    VideoCapture::FrameSource = [this] { return last_; };
    return true;
}

void TCameraBackEnd::Disconnect()
{
    if (camera_) camera_->stop();
    // The session lets go of the sink and the camera before either is deleted, so it holds no
    // pointer to a dead object.
    if (session_) {
        session_->setVideoSink(nullptr);
        session_->setCamera(nullptr);
    }
    session_.reset();
    delete sink_;
    sink_ = nullptr;
    delete camera_;
    camera_ = nullptr;
    if (index_ >= 0) VideoCapture::FrameSource = nullptr;
    index_ = -1;
    last_ = QImage();
    lastAt_ = -1;
}

QStringList TCameraBackEnd::Formats() const
{
    QStringList out;
    if (!camera_) return out;
    for (const QCameraFormat &f : camera_->cameraDevice().videoFormats())
        out << QStringLiteral("%1 x %2, %3 fps").arg(f.resolution().width()).arg(f.resolution().height()).arg(qRound(f.maxFrameRate()));
    return out;
}

bool TCameraBackEnd::SetFormat(int formatIndex)
{
    if (!camera_) return false;
    const QList<QCameraFormat> formats = camera_->cameraDevice().videoFormats();
    if (formatIndex < 0 || formatIndex >= formats.size()) return false;
    camera_->setCameraFormat(formats.at(formatIndex));
    return true;
}

void TCameraBackEnd::TakeFrame(const QImage &frame, qint64 atMs)
{
    using namespace camera_back_end;
    if (frame.isNull() || frame.width() > MaxSide || frame.height() > MaxSide) return;
    // With the last frame kept at 1000, one at 1050 is dropped and one at 1066 is taken. A time
    // earlier than lastAt_ is accepted, so setting the system clock back does not stall the
    // picture.
    if (lastAt_ >= 0 && atMs >= lastAt_ && atMs - lastAt_ < FrameIntervalMs) return;
    lastAt_ = atMs;
    last_ = frame.convertToFormat(QImage::Format_RGB32);
    Q_EMIT FrameArrived(last_);
}

void TCameraBackEnd::onFrame(const QVideoFrame &frame)
{
    try {
        if (!frame.isValid()) return;
        TakeFrame(frame.toImage(), QDateTime::currentMSecsSinceEpoch());
    } catch (const std::exception &) {
        // A frame the driver could not convert is skipped; the next one is taken.
    }
}
