#pragma once
// The camera of the snapshot window. A camera back end installs FrameSource; without one
// (a machine with no camera, or a build without a video library) the layer reports that
// no camera is there and every grab gives a null image.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <functional>

namespace VideoCapture {
// Grabs one frame; a null image when the camera has none to give.
inline std::function<QImage()> FrameSource;

inline bool CameraPresent() { return static_cast<bool>(FrameSource); }
inline QImage GrabFrame() { return FrameSource ? FrameSource() : QImage(); }

// The panel (a widget) that hosts the next capture window's preview.
inline QPointer<QObject> CapturePanel;
inline void SetCapturePanel(QObject *panel) { CapturePanel = panel; }
}
