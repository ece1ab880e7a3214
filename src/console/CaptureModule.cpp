/*
 * Keeps the state of the single capture window and calls the driver through the callbacks in
 * Drivers. Opening tries the indexes in order, status reports then end a capture at its frame
 * limit, and closing disconnects. A standard exception from connecting or disconnecting is logged
 * and goes no further.
 */
#include "console/CaptureModule.h"

#include "core/Logger.h"

bool CaptureFrameLimitReached(int statusId, const QString &text, int limit)
{
    if (statusId != 510) return false;
    const QString word = text.section(QLatin1Char(' '), 0, 0);
    bool ok = false;
    const int frames = word.toInt(&ok);
    // A limit of 0 is reached by the first report with a valid count.
    return ok && frames >= 0 && frames >= limit;
}

bool TCaptureModule::ConnectCaptureDriver(int index)
{
    if (!open_ || !Drivers.Connect) return false;
    try {
        if (!Drivers.Connect(index)) return false;
        index_ = index;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Capture>") + ExceptionText(e));
        return false;
    }
}

bool TCaptureModule::OpenCaptureWindow(bool hasPanel)
{
    if (!hasPanel) return false;
    // The "On Video" buttons can be pressed twice: the running preview stays.
    if (open_) return true;
    // Set before the search, because ConnectCaptureDriver refuses while the window is closed.
    open_ = true;
    index_ = -1;
    int i = 0;
    while (i < MaxDrivers && !ConnectCaptureDriver(i)) ++i;
    if (index_ >= 0 && Drivers.Description) {
        const QString name = Drivers.Description(index_).left(80);
        if (!name.isEmpty()) CaptureDriverName = name;
    }
    return true;
}

void TCaptureModule::CloseCaptureWindow()
{
    if (!open_) return;
    try {
        if (index_ >= 0 && Drivers.Disconnect) Drivers.Disconnect();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Capture>") + ExceptionText(e));
    }
    // Outside the try block, so a disconnect that throws a standard exception still leaves the
    // window closed.
    open_ = false;
    index_ = -1;
}

bool TCaptureModule::CaptureStatus(int statusId, const QString &text)
{
    if (open_ && CaptureFrameLimitReached(statusId, text, CaptureFrameLimit) && CaptureDoneEvent) CaptureDoneEvent();
    return true;
}
