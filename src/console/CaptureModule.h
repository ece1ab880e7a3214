#pragma once
// The one capture window of the process, without its window: which driver is connected,
// the frame limit of a running capture and the rule that ends it. The preview itself is
// console/forms/CaptureWindow.

#include <QString>
#include <functional>

// A status report of a running capture: status 510 carries the frames captured as the
// text's first word; true when that count is at least the limit.
bool CaptureFrameLimitReached(int statusId, const QString &text, int limit);

struct TCaptureDrivers {
    std::function<bool(int index)> Connect;
    std::function<QString(int index)> Description; // empty when the index has none
    std::function<void()> Disconnect;
};

class TCaptureModule {
public:
    static constexpr int MaxDrivers = 10;
    TCaptureDrivers Drivers;
    QString CaptureDriverName = QStringLiteral("No Driver");
    int CaptureFrameLimit = 0;
    QString CaptureFileName = QStringLiteral("Video.avi");
    std::function<void()> CaptureDoneEvent;

    bool IsOpen() const { return open_; }
    int DriverIndex() const { return index_; }
    // Opens the window on a host panel and connects the first driver of 0 to 9 that
    // answers; true also when none does. An open window is kept as it is.
    bool OpenCaptureWindow(bool hasPanel);
    bool ConnectCaptureDriver(int index);
    void CloseCaptureWindow();
    // The status callback: aborts a capture that reached the frame limit.
    bool CaptureStatus(int statusId, const QString &text);

private:
    bool open_ = false;
    int index_ = -1;
};
