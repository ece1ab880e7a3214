/*
 * Turns the state of a scroll bar into pixel positions and strip frame numbers, with plain integer
 * arithmetic and no stored state. The thumb is worked out first as a span along the axis, and the
 * layout step then takes that span together with the bar's size and cuts the bar into rectangles.
 * Drawing and hit testing can therefore share one span and agree on where each part lies. Lengths
 * that are zero, negative or too short for a track give empty rectangles.
 */
#include "skin/painters/SkinScrollRules.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace SkinScrollRules {

namespace ScrollRulesUnit {

// a * b / c rounded to the nearest whole number (halves away from zero), for 0 <= b <= c
// and c > 0, so the result lies between 0 and a. Wide enough for any int range.
int ScaledRound(int a, std::int64_t b, std::int64_t c)
{
    // Doubling both sides adds the half before the division: 7 * 1 / 2 becomes (14 + 2) / 4 = 4.
    // The 128-bit product cannot overflow for these operands.
    const __int128 n = __int128(a) * b;
    return int((n * 2 + c) / (__int128(c) * 2));
}

// A rectangle from its span along the axis and across it.
QRect AxisRect(bool vertical, int along, int alongLength, int across, int acrossLength)
{
    // An empty QRect marks a piece that is not drawn, so a zero span must not become a rectangle
    // with a position.
    if (alongLength <= 0 || acrossLength <= 0) return {};
    return vertical ? QRect(across, along, acrossLength, alongLength) : QRect(along, across, alongLength, acrossLength);
}

} // namespace ScrollRulesUnit

using namespace ScrollRulesUnit;

int ScrollThickness(int stripHeight, int button)
{
    // With a button of 16, a strip 18 high is used as it is, while one 20 high gives 16.
    return std::abs(stripHeight - button) > 2 ? button : stripHeight;
}

int ArrowLength(int length, int button)
{
    if (length <= 0 || button <= 0) return 0;
    // A bar 25 long with buttons of 16 gets two arrows of 12. The doubling is done in 64 bits so a
    // huge button cannot overflow.
    return length < 2 * std::int64_t(button) ? length / 2 : button;
}

// Strictly longer than both arrows: a bar of exactly two buttons has full arrows and no track.
bool HasTrack(int length, int button) { return button > 0 && length > 2 * std::int64_t(button); }

TThumbSpan ThumbSpan(int length, int button, int minimum, int maximum, int page, int value)
{
    if (!HasTrack(length, button)) {
        // Without a track the thumb is an empty span at the middle of the bar.
        const int middle = std::max(length, 0) / 2;
        return {middle, middle};
    }
    const int track = length - 2 * button;
    if (maximum < minimum) std::swap(minimum, maximum);
    value = std::clamp(value, minimum, maximum);
    page = std::max(page, 0);
    // In 64 bits: a range from the lowest to the highest int does not fit in one.
    const std::int64_t span = std::int64_t(maximum) - minimum;
    const std::int64_t offset = std::int64_t(value) - minimum;
    int thumbLength = 0;
    int start = button;
    if (page > 0) {
        // Nothing to scroll: the thumb fills the track.
        if (span == 0) return {button, button + track};
        // Length 200, button 16, range 0..100, page 10: the track is 168 and the range 109, so the
        // thumb is 14 long. Value 50 starts it at 77 + 16 = 93; value 100 at 154 + 16 = 170,
        // ending at 184 where the last arrow begins.
        const std::int64_t range = span + page - 1;
        thumbLength = ScaledRound(track, page - 1, range);
        if (offset != 0) start = ScaledRound(track, offset, range) + button;
    } else {
        thumbLength = std::min(button, track);
        if (offset != 0) start = ScaledRound(track - thumbLength, offset, span) + button;
    }
    const int shortest = std::min(MinThumbLength, track);
    if (thumbLength < shortest) {
        // Too short to catch: a longer thumb moving over the shorter rest of the track.
        thumbLength = shortest;
        // The position is now scaled over the track less the longer thumb, so the maximum value
        // still ends exactly at the last arrow.
        start = span > 0 ? ScaledRound(track - thumbLength, offset, span) + button : button;
    }
    thumbLength = std::clamp(thumbLength, 0, track);
    // Rounding the length and the start separately can push the end a pixel too far; this keeps it
    // off the arrow.
    start = std::clamp(start, button, length - button - thumbLength);
    return {start, start + thumbLength};
}

TScrollPart ScrollPartAt(int pos, int length, int button, const TThumbSpan &thumb)
{
    // The tests run from the start of the bar, so each limit belongs to the part after it.
    const int arrow = ArrowLength(length, button);
    if (pos < arrow) return PartFirstArrow;
    if (pos < thumb.start) return PartPageBefore;
    if (pos < thumb.end) return PartThumb;
    if (pos < length - arrow) return PartPageAfter;
    return PartLastArrow;
}

int ArrowFrame(bool vertical, bool last, TScrollPart hot, bool pressed)
{
    const int base = vertical ? (last ? 13 : 9) : (last ? 5 : 1);
    if (hot != (last ? PartLastArrow : PartFirstArrow)) return base;
    // For the last arrow of a vertical bar this gives 14 when pressed and 16 under the mouse.
    return base + (pressed ? 1 : 3);
}

int TrackFrame(bool enabled) { return enabled ? 1 : 3; }

int ThumbFrame(TScrollPart hot, bool pressed)
{
    if (hot != PartThumb) return 1;
    return pressed ? 2 : 3;
}

int GripFrame(bool vertical, TScrollPart hot, bool pressed)
{
    const int base = vertical ? 20 : 17;
    if (hot != PartThumb) return base;
    return base + (pressed ? 1 : 2);
}

TScrollBarLayout LayOutScrollBar(const TScrollBarInput &in)
{
    TScrollBarLayout out;
    const bool v = in.vertical;
    const int length = v ? in.size.height() : in.size.width();
    const int across = v ? in.size.width() : in.size.height();
    if (length <= 0 || across <= 0) return out;
    const int thick = std::clamp(in.thickness, 0, across);
    const int arrow = ArrowLength(length, in.button);
    out.firstArrow = AxisRect(v, 0, arrow, 0, thick);
    out.lastArrow = AxisRect(v, length - arrow, arrow, 0, thick);
    if (!HasTrack(length, in.button)) return out;
    out.track = AxisRect(v, arrow, length - 2 * arrow, 0, across);
    out.groove = out.track;
    if (!in.enabled) {
        // A disabled bar has no thumb, and its whole track counts as the page before it.
        out.pageBefore = out.track;
        return out;
    }
    const int start = std::clamp(in.thumb.start, arrow, length - arrow);
    const int end = std::clamp(in.thumb.end, start, length - arrow);
    out.pageBefore = AxisRect(v, arrow, start - arrow, 0, across);
    out.pageAfter = AxisRect(v, end, length - arrow - end, 0, across);
    out.thumb = AxisRect(v, start, end - start, 0, thick);
    const int thumbLength = end - start;
    // The grip may be at most one pixel longer than the thumb.
    if (out.thumb.isEmpty() || in.gripLength <= 0 || in.gripLength >= thumbLength + 2) return out;
    // A grip of 10 on a thumb from 93 to 107 starts at 95.
    const int gripStart = start + (thumbLength - in.gripLength) / 2;
    if (gripStart >= 0 && gripStart + in.gripLength <= length) out.grip = AxisRect(v, gripStart, in.gripLength, 0, thick);
    return out;
}

} // namespace SkinScrollRules
