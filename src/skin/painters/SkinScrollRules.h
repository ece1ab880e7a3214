#pragma once
// The geometry and frame choice of a skinned scroll bar, window-free. Positions run along
// the bar's axis from its start (top or left); "button" is the length of one arrow button
// (the platform's scroll-bar extent).
//
// The skin's "Scrollbar" strip holds 23 frames: left arrow 1, right 5, up 9, down 13 (each
// +1 pressed, +3 under the mouse), grip of a horizontal thumb 17 and of a vertical one 20
// (each +1 pressed, +2 under the mouse).

#include <QRect>

namespace SkinScrollRules {

constexpr int ScrollStripFrames = 23;
constexpr int ScrollTrackFrames = 4;
// A thumb is never shorter than this, so it can always be caught with the mouse.
constexpr int MinThumbLength = 8;

// The parts of a bar, numbered as the scroll requests they start.
enum TScrollPart : int {
    PartNone = -1,
    PartFirstArrow = 0,
    PartLastArrow = 1,
    PartPageBefore = 2,
    PartPageAfter = 3,
    PartThumb = 5,
};

// The thickness of the arrows and thumb across the axis: the strip's height, unless it
// differs from the button length by more than 2 pixels.
int ScrollThickness(int stripHeight, int button);

// Each arrow's length: one button, or half the bar when it is shorter than two buttons
// (then there is no track).
int ArrowLength(int length, int button);
bool HasTrack(int length, int button);

struct TThumbSpan {
    int start = 0;
    int end = 0;
    int Length() const { return end - start; }
};
// The thumb of a bar `length` long showing value `value` of minimum..maximum with a page
// of `page` (0: no page, the thumb is one button long). The value range is that of a
// scroll bar whose last position shows the last page. The thumb always lies between the
// arrows and is at least MinThumbLength long (or the whole of a shorter track); an empty
// range gives a thumb filling the track.
TThumbSpan ThumbSpan(int length, int button, int minimum, int maximum, int page, int value);

// The part at position `pos` along the axis.
TScrollPart ScrollPartAt(int pos, int length, int button, const TThumbSpan &thumb);

// Strip frames. hot is the part under the mouse (or being pressed), pressed whether the
// mouse button is down on it.
int ArrowFrame(bool vertical, bool last, TScrollPart hot, bool pressed);
int TrackFrame(bool enabled);
int ThumbFrame(TScrollPart hot, bool pressed);
int GripFrame(bool vertical, TScrollPart hot, bool pressed);

// Where each piece of a bar of `size` goes (all in the bar's own coordinates); an empty
// rectangle is a piece that is not drawn.
struct TScrollBarLayout {
    QRect firstArrow, lastArrow;
    QRect track;  // between the arrows, the bar's whole thickness
    QRect groove; // the same as track, the area the thumb moves in
    QRect pageBefore, pageAfter;
    QRect thumb; // empty when disabled
    QRect grip;  // empty when it does not fit on the thumb
};
struct TScrollBarInput {
    QSize size;
    bool vertical = true;
    bool enabled = true;
    int button = 16;
    int thickness = 16; // of the arrows, thumb and grip across the axis
    int gripLength = 16;
    TThumbSpan thumb;
};
TScrollBarLayout LayOutScrollBar(const TScrollBarInput &in);

} // namespace SkinScrollRules
