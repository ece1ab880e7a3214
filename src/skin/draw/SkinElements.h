#pragma once
// Drawing skin element pictures: cutting a state frame out of a picture, stretching,
// tiling or centring it onto a target with fixed-size ends and corners, the magenta
// colour key, and a region from the colour key. Window-free: targets are QPainters (on a
// QImage or a widget) and new QImages.
//
// A picture holds frameCount frames side by side (or stacked when vertical); frames count
// from 1. Margins are the unstretched left, top, right and bottom parts. Scaling never
// smooths, so the key colour stays exact in every copy.

#include "skin/draw/SkinBitmaps.h"

#include <QBrush>
#include <QImage>
#include <QMargins>
#include <QRect>
#include <QRegion>

class QPainter;

// Under a clip that is not one rectangle (a shaped window, a frame ring) the raster engine
// blends row by row and, past about a hundred rows, hands the rows to worker threads; waking
// them costs far more than blending a border a few pixels wide or a face. Tall pictures and
// fills go in bands short enough to stay on the painting thread.
constexpr int PaintBandRows = 48;
// The source part of the image (the whole image for a null source) drawn at `at`, in bands.
void DrawInBands(QPainter &p, const QPoint &at, const QImage &img, const QRect &source = QRect());
void FillInBands(QPainter &p, const QRect &rect, const QBrush &brush);

// The rectangle of frame frameIndex; a frame count below 1 counts as 1.
QRect SkinFrameRect(const QSize &picture, int frameIndex, int frameCount, bool vertical);

// A new image of the rectangle's size: corners unscaled, edges stretched along their
// length, the middle stretched (or tiled). A target smaller than two opposite margins
// drops both and stretches the whole frame that way. Null for an inverted or empty rect.
QImage MakeNinePartBitmap(const QRect &rect, const QImage &picture, const QMargins &margins, int frameIndex, int frameCount,
                          bool tile, bool vertical);
// The same drawn at rect; key-colour pixels left out when transparent.
void DrawSkinImage(QPainter &p, const QRect &rect, const QImage &picture, const QMargins &margins, int frameIndex,
                   int frameCount, bool transparent, bool tile, bool vertical);
// Only the eight outer parts, straight onto the target; the middle is left alone.
void StretchNinePart(QPainter &p, const QRect &rect, const QImage &picture, const QMargins &margins, int frameIndex,
                     int frameCount, bool vertical);
// Left end, the middle slice repeated, right end, each stretched to the rectangle's height.
void DrawThreePartStrip(QPainter &p, const QRect &rect, const QImage &picture, const QMargins &margins, int frameIndex,
                        int frameCount, bool transparent, bool vertical);
// Ends kept, middle stretched, at the frame's own height, centred in the rectangle (Vert:
// the same turned a quarter, using the top and bottom margins).
void DrawThreePartHorz(QPainter &p, const QRect &rect, const QImage &picture, const QMargins &margins, int frameIndex,
                       int frameCount, bool vertical);
void DrawThreePartVert(QPainter &p, const QRect &rect, const QImage &picture, const QMargins &margins, int frameIndex,
                       int frameCount, bool vertical);
// One frame of a side-by-side strip stretched to the rectangle.
void DrawFrame(QPainter &p, const QRect &rect, const QImage &picture, int frameIndex, int frameCount, bool transparent);
// One frame unscaled, centred in the rectangle (offsets rounded toward zero).
void DrawFrameCentred(QPainter &p, const QRect &rect, const QImage &picture, int frameIndex, int frameCount,
                      bool transparent);
// The part of the picture inside the rectangle, the same image (and cache key) on every call
// while the picture is unchanged, so that what is made from it is made once.
QImage SkinImagePart(const QImage &picture, const QRect &part);
// The bitmap's top-left part of the rectangle's size, drawn at the rectangle without the
// pixels of the key colour.
void DrawTransparent(QPainter &p, const QRect &rect, const QImage &bitmap, TSkinColour key);
// The source part repeated from the destination's top-left; the last row and column of
// tiles are not cut to the destination.
void TileBitmap(QPainter &p, const QRect &dest, const QImage &bitmap, const QRect &source);
// The area of the pixels outside the key range (each channel from the key's value up to
// its tolerance), as one-pixel-high runs offset by (x, y).
QRegion RegionFromColorKey(const QImage &bitmap, int x, int y, TSkinColour key, int redTolerance, int greenTolerance,
                           int blueTolerance);
