#pragma once
// The latest-photo display without its window: the window and picture sizes by zoom
// settings and reader count, the three label texts of a frame, the department and position
// of a card holder, and the zoom mode's frames 1 and 2 kept over a restart ([Photo] keys of
// the settings file and the bitmaps _PF1_.bmp and _PF2_.bmp beside the program).

#include <QImage>
#include <QSize>
#include <QString>
#include <array>

class StationDb;

struct TPhotoLayout {
    bool Zoom = false;      // ZoomLatestPhoto 2, 3 or 4
    int Factor = 1;
    QSize Window;           // the window's client size
    QSize Picture;          // frames' picture size
    int Frames = 4;         // frames shown: 4, or in zoom mode 1 or 2
    int FrameWidth = 160;   // distance of two frames
};

// normal mode: the width by the number of readers read (1: 165, 2: 326, 3: 484, else 654);
// zoom mode: Z x 100 + 65 (one frame) or Z x 200 + 130 (two) wide, Z x 120 + 171 high.
TPhotoLayout LatestPhotoLayout(int zoomLatestPhoto, int zoomFrame, int readerCount);

struct TFrameTexts {
    QString Name, Line2, Line3;
};
// The labels of frame (1 .. 4): frame 1 (ZoomFrame 1 or more) and frame 2 (ZoomFrame 2)
// take the whole name, the department and position, and date and time with the text;
// the others 14 characters of the name, the date and time, and the text.
TFrameTexts FrameTexts(int frame, int zoomFrame, const QString &name, const QString &posDepart, const QString &dateTime,
                       const QString &text);
bool ExtendedFrame(int frame, int zoomFrame);

// Department and position of the first card holder of that name, two blanks between;
// empty when none.
QString GetPosDepart(StationDb &db, const QString &name);

// The zoom mode's frames 1 and 2: label texts and pictures.
struct TZoomFrame {
    TFrameTexts Texts;
    QImage Picture;
};
struct TZoomState {
    std::array<TZoomFrame, 2> Frames;
    int Top = 0, Left = 0;
};
// Reads [Photo] F1D1 .. F2D3, Top and Left, and a frame's bitmap when its name is not empty
// (a missing or undecodable bitmap leaves the picture empty, with a log line).
TZoomState LoadZoomState();
// Writes the bitmaps and the keys; false when any of them could not be written.
bool SaveZoomState(const TZoomState &state);
// The bitmap of frame 1 or 2 beside the program.
QString ZoomPictureFile(int frame);
