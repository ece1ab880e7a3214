#pragma once
// Skins for the frame tests, built in memory: borders whose pixels tell which part and
// which state frame ended where, with or without key-colour (transparent) corners.

#include "skin/data/SkinRecords.h"

#include <QColor>
#include <QImage>

namespace SkinFrameTestSkins {

// A border picture of the given frames, each frame filled with its own colour (frame 1
// red-ish, frame 2 green-ish) and the first keyed pixels in its outer corner when asked.
inline QImage BorderPicture(int frameW, int frameH, int frames, bool stacked, QRgb base, bool keyedCorner)
{
    QImage img(stacked ? frameW : frameW * frames, stacked ? frameH * frames : frameH, QImage::Format_RGB32);
    for (int f = 0; f < frames; ++f) {
        const QRgb c = f == 0 ? base : qRgb(0, 200, 0);
        const QRect r = stacked ? QRect(0, f * frameH, frameW, frameH) : QRect(f * frameW, 0, frameW, frameH);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) img.setPixel(x, y, c);
        if (keyedCorner) img.setPixel(r.topLeft(), qRgb(255, 0, 255));
    }
    return img;
}

// Left and right 4 wide, top 20 high, bottom 4 high, each with two frames; Trans off.
inline void MakeFrameSkin(TSkinDescription &d, bool trans = false)
{
    d.BorderLeft.Image = BorderPicture(4, 20, 2, false, qRgb(200, 0, 0), trans);
    d.BorderRight.Image = BorderPicture(4, 20, 2, false, qRgb(0, 0, 200), false);
    d.BorderTop.Image = BorderPicture(40, 20, 2, true, qRgb(200, 200, 0), false);
    d.BorderBottom.Image = BorderPicture(40, 4, 2, true, qRgb(0, 200, 200), false);
    for (TDataSkinBorder *b : {&d.BorderLeft, &d.BorderRight, &d.BorderTop, &d.BorderBottom}) {
        b->Frames = 2;
        b->Tile = 1;
        b->Trans = 0;
    }
    d.BorderLeft.Trans = trans ? 1 : 0;
    d.ColourTitleTextActive = 0xFFFFFF;
    d.ColourTitleTextNoActive = 0x808080;
}

} // namespace SkinFrameTestSkins
