#pragma once
// The camera back end of the capture layer over Qt Multimedia: drivers 0 to 9 are the
// first ten video inputs; frames arrive through a video sink, are kept at about 15 per
// second, and become VideoCapture::FrameSource while a camera is connected.

#include <QImage>
#include <QObject>
#include <QStringList>
#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoSink;
class QVideoFrame;

class TCameraBackEnd : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxDrivers = 10;
    static constexpr int FrameIntervalMs = 66; // about 15 frames per second

    explicit TCameraBackEnd(QObject *parent = nullptr);
    ~TCameraBackEnd() override;

    // Descriptions of the first ten video inputs.
    static QStringList DriverNames();
    // Connects video input index; false when there is none or it cannot start.
    bool Connect(int index);
    void Disconnect();
    bool Connected() const { return camera_ != nullptr; }
    int Index() const { return index_; }
    // The formats the connected camera offers ("640 x 480, 30 fps"), and the choice of one.
    QStringList Formats() const;
    bool SetFormat(int formatIndex);
    QImage LastFrame() const { return last_; }
    // A frame from a source other than a camera (tests, a still picture); counts as one
    // that the video sink delivered.
    void TakeFrame(const QImage &frame, qint64 atMs);

Q_SIGNALS:
    void FrameArrived(const QImage &frame);

private:
    void onFrame(const QVideoFrame &frame);
    QCamera *camera_ = nullptr;
    std::unique_ptr<QMediaCaptureSession> session_;
    QVideoSink *sink_ = nullptr;
    QImage last_;
    qint64 lastAt_ = -1;
    int index_ = -1;
};
