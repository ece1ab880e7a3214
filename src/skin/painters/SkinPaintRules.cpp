/*
 * Turns control states into frame numbers and control sizes into positions, without drawing or
 * keeping state. A button's state becomes a face frame, the face gives a glyph index, and
 * StripGlyph fits that index to the strip at hand. For spin boxes, SpinHalfFrame picks a frame
 * from 1 to 4, which UpDownElementFrame can shift into the second half of an eight-frame element.
 * Check boxes and radio buttons choose frames by strip length, so the strip's frame count must
 * match the picture.
 */
#include "skin/painters/SkinPaintRules.h"

#include <algorithm>

namespace SkinPaintRules {

int ButtonFrame(const TButtonState &s)
{
    if (!s.enabled) return FrameDisabled;
    if (s.pressed) return FramePressed;
    if (s.hover || s.focused) return FrameHot;
    return FrameNormal;
}

int ToolButtonFrame(const TButtonState &s, bool down)
{
    // Tested before enabled, so a disabled button that is held down still shows the pressed face.
    // Focus plays no part here, unlike in ButtonFrame.
    if (down) return FramePressed;
    if (!s.enabled) return FrameDisabled;
    if (s.pressed) return FramePressed;
    return s.hover ? FrameHot : FrameNormal;
}

bool ToolButtonShowsFace(int frame, bool flat) { return !flat || frame == FramePressed || frame == FrameHot; }

int GlyphIndexForFrame(int frame)
{
    if (frame == FramePressed) return 3;
    if (frame == FrameDisabled) return 2;
    // The hot face has no glyph of its own and shares the normal one.
    return 1;
}

int StripGlyph(int numGlyphs, int glyphIndex)
{
    // A strip with a single glyph thus serves each state: index 3 for a pressed face falls back to
    // 1.
    if (numGlyphs < 1 || glyphIndex < 1 || glyphIndex > numGlyphs) return 1;
    return glyphIndex;
}

QString ReplaceFirstBreak(const QString &text)
{
    QString out = text;
    const qsizetype at = out.indexOf(QLatin1String("||"));
    if (at >= 0) out.replace(at, 2, QLatin1Char('\n'));
    return out;
}

TGlyphLayout GlyphLayoutFromText(const QString &text)
{
    // Only case is ignored; the text isn't trimmed, so a leading space makes it Left.
    const QString t = text.toLower();
    if (t == QLatin1String("blglyphright")) return TGlyphLayout::Right;
    if (t == QLatin1String("blglyphtop")) return TGlyphLayout::Top;
    if (t == QLatin1String("blglyphbottom")) return TGlyphLayout::Bottom;
    return TGlyphLayout::Left;
}

TGlyphPlacement PlaceGlyphAndCaption(const TGlyphLayoutInput &in)
{
    TGlyphPlacement out;
    const bool across = in.layout == TGlyphLayout::Left || in.layout == TGlyphLayout::Right;
    const int cw = in.client.width(), ch = in.client.height();
    const int gw = in.glyph.width(), gh = in.glyph.height();
    const int tw = in.caption.width(), th = in.caption.height();
    if (across) {
        // The added one rounds an odd leftover up: a glyph 16 high in a client 25 high starts at
        // 5, not 4.
        out.glyph.setY((ch - gh + 1) / 2);
        out.caption.setY((ch - th + 1) / 2);
    } else {
        out.glyph.setX((cw - gw + 1) / 2);
        out.caption.setX((cw - tw + 1) / 2);
    }
    int margin = in.margin, spacing = in.spacing;
    // With only a glyph or only a caption there is nothing to separate. This also replaces a
    // spacing of -1, so the automatic margin below halves the free room instead of taking a third.
    if (tw == 0 || gw == 0) spacing = 0;
    const int extent = across ? cw : ch, glyphExtent = across ? gw : gh, captionExtent = across ? tw : th;
    if (margin == -1 || (in.centred && !in.toolButton)) {
        if (spacing == -1) {
            // Equal room before, between and after: extent 100, glyph 16 and caption 40 leave 44,
            // so margin and spacing are both 14.
            margin = (extent - glyphExtent - captionExtent) / 3;
            spacing = margin;
        } else {
            // With a fixed spacing of 4 the same sizes give a margin of 20, or 21 on a tool
            // button. Contents larger than the client make the margin negative.
            margin = (extent - glyphExtent - spacing - captionExtent) / 2;
            if (in.toolButton) ++margin;
        }
    } else if (spacing == -1) {
        // The margin is fixed, so the caption is centred in what remains after the glyph: margin
        // 10 gives a spacing of 17.
        spacing = (extent - margin - glyphExtent - captionExtent) / 2;
    }
    out.margin = margin;
    out.spacing = spacing;
    switch (in.layout) {
    case TGlyphLayout::Left:
        out.glyph.setX(margin);
        out.caption.setX(out.glyph.x() + gw + spacing);
        out.captionAlign = Qt::AlignLeft;
        break;
    case TGlyphLayout::Right:
        // Right and Bottom measure from the far edge and place the caption before the glyph. With
        // margin 20 and spacing 4 in a width of 100, the glyph starts at 64 and the caption at 20.
        out.glyph.setX(cw - margin - gw);
        out.caption.setX(out.glyph.x() - spacing - tw);
        out.captionAlign = Qt::AlignRight;
        break;
    case TGlyphLayout::Top:
        out.glyph.setY(margin);
        out.caption.setY(out.glyph.y() + gh + spacing);
        out.captionAlign = Qt::AlignHCenter;
        break;
    case TGlyphLayout::Bottom:
        out.glyph.setY(ch - margin - gh);
        out.caption.setY(out.glyph.y() - spacing - th);
        out.captionAlign = Qt::AlignHCenter;
        break;
    }
    return out;
}

int CheckBoxFrame(TCheckValue value, bool enabled, int frames)
{
    // Twelve frames are three groups of four, one for each value, with the enabled frame first in
    // its group and the disabled one last.
    if (frames == 12) {
        switch (value) {
        case TCheckValue::Partial: return enabled ? 9 : 12;
        case TCheckValue::Checked: return enabled ? 5 : 8;
        case TCheckValue::Unchecked: return enabled ? 1 : 4;
        }
    }
    switch (value) {
    // Four frames have no picture for a partial check, so it borrows the disabled checked one
    // whether enabled or not.
    case TCheckValue::Partial: return 4;
    case TCheckValue::Checked: return enabled ? 2 : 4;
    case TCheckValue::Unchecked: return enabled ? 1 : 3;
    }
    return 1;
}

int RadioFrame(bool checked, bool enabled, int frames)
{
    if (frames == 8) {
        if (checked) return enabled ? 5 : 8;
        return enabled ? 1 : 4;
    }
    if (checked) return enabled ? 2 : 4;
    return enabled ? 1 : 3;
}

bool StripFramesUsable(const QSize &image, int frames)
{
    // Integer division makes a strip narrower than its frame count fail, as 3 / 4 is 0; the
    // maximum avoids dividing by zero.
    return image.height() > 0 && image.width() / std::max(frames, 1) > 0;
}

bool StripUsable(int imageWidth, int imageHeight, int frames)
{
    return frames >= 4 && StripFramesUsable(QSize(imageWidth, imageHeight), frames);
}

TCheckGeometry PlaceCheckBox(const QRect &rect, const QSize &box, bool textLeft, bool radio)
{
    TCheckGeometry g;
    const int top = rect.top() + (rect.height() - box.height()) / 2;
    if (textLeft) {
        const int right = rect.left() + rect.width() - (radio ? 1 : 0); // one past the box
        g.box = QRect(right - box.width(), top, box.width(), box.height());
        // In a rect 100 wide at 0, a box of 13 starts at 87 and the caption covers 0..84. The
        // width stops at zero when the box leaves no room.
        g.caption = QRect(rect.left(), rect.top(), std::max(0, g.box.left() - 2 - rect.left()), rect.height());
        g.captionAlign = Qt::AlignRight;
    } else {
        g.box = QRect(rect.left(), top, box.width(), box.height());
        const int left = g.box.left() + box.width() + 2;
        g.caption = QRect(left, rect.top(), std::max(0, rect.left() + rect.width() - left), rect.height());
        g.captionAlign = Qt::AlignLeft;
    }
    return g;
}

int SpinHalfFrame(TSpinHalf half, TSpinHalf mouseHalf, bool pressed, bool enabled)
{
    if (!enabled) return FrameDisabled;
    // With the mouse in neither half, pressed alone decides, so a half can show as pressed without
    // the mouse over it.
    if (mouseHalf == TSpinHalf::None) return pressed ? FramePressed : FrameNormal;
    if (mouseHalf != half) return FrameNormal;
    return pressed ? FramePressed : FrameHot;
}

QRect SpinHalfRect(const QRect &buttons, TSpinHalf half, bool horizontal)
{
    if (horizontal) {
        // The Down half takes the odd pixel, 17 splitting into 8 and 9, so the halves meet without
        // a gap. None is treated as Up.
        const int w = buttons.width() / 2;
        return half == TSpinHalf::Down ? QRect(buttons.left() + w, buttons.top(), buttons.width() - w, buttons.height())
                                       : QRect(buttons.left(), buttons.top(), w, buttons.height());
    }
    const int h = buttons.height() / 2;
    return half == TSpinHalf::Down ? QRect(buttons.left(), buttons.top() + h, buttons.width(), buttons.height() - h)
                                   : QRect(buttons.left(), buttons.top(), buttons.width(), h);
}

QRect EmbeddedSpinRect(const QRect &buttons, const QSize &edit)
{
    constexpr int Inset = 3;
    // Bottom and right are one past the last pixel, and the buttons must be in the edit's own
    // coordinates. In an edit of 100 by 24, buttons at 82,0 sized 17 by 24 become 82,3 sized 15 by
    // 18.
    int top = buttons.top(), bottom = buttons.top() + buttons.height(), right = buttons.left() + buttons.width();
    top = std::max(top, Inset);
    bottom = std::min(bottom, edit.height() - Inset);
    right = std::min(right, edit.width() - Inset);
    return QRect(buttons.left(), top, std::max(0, right - buttons.left()), std::max(0, bottom - top));
}

int UpDownElementFrame(int frame, TSpinHalf half) { return half == TSpinHalf::Down ? frame + 4 : frame; }

} // namespace SkinPaintRules
