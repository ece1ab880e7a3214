#pragma once
// Painting a skinned window's frame onto any painter (the window's frame layer, an image in
// the tests and benchmarks): the left, right and bottom borders, the caption band with the
// top border and the caption text, and the menu band when the skin draws one. Window-free.

#include "skin/window/SkinFrameGeometry.h"

#include <QFont>
#include <QString>

class QPainter;

struct TSkinFramePaintInput {
    const TSkinDescription *Skin = nullptr;
    QSize Outer;
    TSkinFrameMetrics Metrics;
    bool Active = true;
    QString Caption;      // the window text, without the blanks put around it
    QFont CaptionFont;
    bool RightToLeft = false;
    bool Popup = false;
    int BorderKind = bkSizeable;
    int RightButtonsLeft = 0;
    bool MenuBarPainted = false; // a menu bar of its own paints the menu band
};

namespace SkinFramePaint {

// The blanks put around the window text in the caption.
inline QString CaptionPrefix() { return QStringLiteral("  "); }
inline QString CaptionSuffix() { return QStringLiteral(" "); }
QString CaptionText(const QString &windowText);

// One border (1 left, 2 right, 3 top, 4 bottom) stretched or tiled over rect; nothing for
// a rectangle without area or a border without picture.
void PaintBorder(QPainter &p, const TSkinDescription &skin, int index, const QRect &rect, bool active);
// The caption text and its background picture in band; returns where the text went.
SkinFrameGeometry::TCaptionTextPlace PaintCaptionText(QPainter &p, const TSkinFramePaintInput &in, const QRect &band);
// The whole frame; returns the caption text's place (empty for a window without caption).
QRect PaintFrame(QPainter &p, const TSkinFramePaintInput &in);

// The caption colour of an active or inactive window.
QColor CaptionColour(const TSkinDescription &skin, bool active);

} // namespace SkinFramePaint
