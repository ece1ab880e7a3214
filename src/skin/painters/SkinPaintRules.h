#pragma once
// The choices the control painters make, kept apart from any window so that they can be
// checked as tables: which frame of an element picture a control shows in which state,
// where a glyph and its caption go on a button, where a check box puts its box, how the
// halves of a spin box are split and framed. Frames count from 1.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace SkinPaintRules {

// Face frames of the Buttons element.
constexpr int FrameNormal = 1, FramePressed = 2, FrameDisabled = 3, FrameHot = 4;
// The Buttons element always holds five faces side by side.
constexpr int ButtonFaceCount = 5;

struct TButtonState {
    bool pressed = false;
    bool hover = false;
    bool focused = false;
    bool enabled = true;
};

// Push, bit and menu buttons, combo boxes: pressed 2, else under the mouse or focused 4,
// else 1; a disabled control always 3.
int ButtonFrame(const TButtonState &s);
// A tool button: pressed 2, under the mouse 4, else 1; held down (checked) 2 whatever the
// mouse; otherwise disabled 3.
int ToolButtonFrame(const TButtonState &s, bool down);
// A flat tool button shows its face only when it is pressed, down or under the mouse.
bool ToolButtonShowsFace(int frame, bool flat);
// The glyph of a strip that goes with a face: pressed 3, disabled 2, else 1.
int GlyphIndexForFrame(int frame);
// The glyph taken out of a strip of numGlyphs: an index past the strip takes the first.
int StripGlyph(int numGlyphs, int glyphIndex);
// A caption carries one explicit line break: the first "||" only.
QString ReplaceFirstBreak(const QString &text);

enum class TGlyphLayout { Left, Right, Top, Bottom };
// "blGlyphRight" and so on, any case; anything else is left.
TGlyphLayout GlyphLayoutFromText(const QString &text);

struct TGlyphLayoutInput {
    QSize client;
    QSize glyph;
    QSize caption;
    int margin = -1;
    int spacing = -1;
    TGlyphLayout layout = TGlyphLayout::Left;
    // The button centres its contents ("taCenter"): the margin is worked out as for -1.
    bool centred = false;
    // Tool buttons: no centring test, and a given spacing with margin -1 gets one pixel more.
    bool toolButton = false;
};
struct TGlyphPlacement {
    QPoint glyph;
    QPoint caption;
    int margin = 0;
    int spacing = 0;
    Qt::Alignment captionAlign = Qt::AlignLeft;
};
TGlyphPlacement PlaceGlyphAndCaption(const TGlyphLayoutInput &in);

enum class TCheckValue { Unchecked, Checked, Partial };
// The frame of a check-box strip of `frames` frames (12 has its own order, every other
// count the four-frame order).
int CheckBoxFrame(TCheckValue value, bool enabled, int frames);
// The frame of a radio strip (8 has its own order, every other count the four-frame one).
int RadioFrame(bool checked, bool enabled, int frames);
// A strip of frames side by side can be drawn from: it has pixels and every frame is at
// least one pixel wide.
bool StripFramesUsable(const QSize &image, int frames);
// A strip can be used for a control when it holds at least the four frames every layout
// needs.
bool StripUsable(int imageWidth, int imageHeight, int frames);

struct TCheckGeometry {
    QRect box;
    QRect caption;
    Qt::Alignment captionAlign = Qt::AlignLeft;
};
// The box is as high as the strip and centred vertically; with the text on the left (a
// right-to-left control) it sits at the right edge (a radio circle one pixel inside it) and
// the caption, right-aligned, ends two pixels before it; else it starts at the left edge
// and the caption two pixels after it.
TCheckGeometry PlaceCheckBox(const QRect &rect, const QSize &box, bool textLeft, bool radio);

// A spin box's arrows: the halves of its button area, the upper (or left) one first.
enum class TSpinHalf { None, Up, Down };
// A half's frame: 1 while the mouse is in the other half; else pressed 2, under the mouse 4,
// otherwise 1; disabled 3 in both.
int SpinHalfFrame(TSpinHalf half, TSpinHalf mouseHalf, bool pressed, bool enabled);
QRect SpinHalfRect(const QRect &buttons, TSpinHalf half, bool horizontal);
// Arrow buttons inside an edit keep 3 pixels from the edit's top, bottom and right edges.
QRect EmbeddedSpinRect(const QRect &buttons, const QSize &edit);
// The frame of an up-down element (8 frames): up and left 1-4, down and right 5-8.
int UpDownElementFrame(int frame, TSpinHalf half);

} // namespace SkinPaintRules
