#pragma once
// The web server's camera: single snapshots saved as "1.jpg" in the program folder, with
// the area that changed since the previous snapshot marked when motion marking is on.

#include <QImage>
#include <QString>
#include <functional>

// Marks on frame the box around the pixels whose red value differs from previous by more
// than 60 at the pixel and at six neighbours (two left, two right, one up, one down; a
// place outside the picture reads 255). A box wider and taller than 30 pixels makes frame
// a copy of current, lightened inside the box and outlined in red; otherwise frame keeps
// its picture. Frames of other sizes or formats are compared over previous's area.
void MotionDetect(const QImage &previous, const QImage &current, QImage &frame);

class TWebCamera {
public:
    // Read at each snapshot, so the settings file is loaded by then.
    std::function<bool()> CameraOn;
    std::function<bool()> MotionOn;
    // The grabbed frame for the camera panel's picture.
    std::function<void(const QImage &)> ShowFrame;
    QString FileName; // the snapshot file; the program folder's "1.jpg" when empty

    // Takes, marks and saves one snapshot. False when nothing was written (camera off, no
    // frame, or a failed write); the earlier file then stays as it was.
    bool SnapShot();

    const QImage &Previous() const { return previous_; }

private:
    QImage previous_;
    QImage current_;
};

// The station's one web camera (the web server window's camera panel, the "1.JPG" request
// and the transaction snapshots share it).
TWebCamera &StationWebCamera();
