/*
 * Turns the text of a theme into the pictures and the description of one skin. ParseSkinTheme
 * fills a TSkinTheme, and RenderSkinTheme draws a strip of frames per element through Strip, Box
 * and Glyph, encodes each one with Bmp, then writes an ini text that names those pictures and
 * their frame counts. File names, frame order and frame counts therefore appear twice, in the
 * drawing half and in the ini half, and have to change together. RenderSkinResources needs no
 * theme and shares only the helpers. Magenta marks the pixels that belong to no shape, since the
 * pictures carry no alpha channel.
 */
#include "SkinTheme.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cmath>
#include <functional>

namespace {

// The colour key. Strip fills its picture with it before any frame is painted, and Box puts it
// back at rounded corners, so a theme colour of exactly 255,0,255 could not be told from the
// background.
const QColor Key(255, 0, 255);

// Reads "r,g,b" with optional spaces round each number. out is written only after all three parts
// have passed, so a bad value leaves the previous colour in place.
bool ReadThemeColour(const QString &value, QColor &out)
{
    const QStringList parts = value.split(QLatin1Char(','));
    // An exact count also refuses a trailing comma: "1,2,3," splits into four parts, the last one
    // empty.
    if (parts.size() != 3) return false;
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        rgb[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || rgb[i] < 0 || rgb[i] > 255) return false;
    }
    out = QColor(rgb[0], rgb[1], rgb[2]);
    return true;
}

QByteArray Bmp(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // RGB32 has no palette and no alpha, so Qt's BMP writer stores 24 bits per pixel whatever
    // format the picture came in.
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP");
    return bytes;
}

// Blends per channel in whole numbers: 100 gives a, 0 gives b, and fractions are cut off. With 212
// and 160 at 60 percent, (212 * 60 + 160 * 40) / 100 gives 191. percentA has to stay within 0 to
// 100, or a channel can leave the range QColor accepts.
QColor Mix(const QColor &a, const QColor &b, int percentA)
{
    const auto ch = [&](int x, int y) { return (x * percentA + y * (100 - percentA)) / 100; };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()));
}

// The relative luminance of a colour and the contrast ratio of two, as accessibility
// guidelines measure them (1 to 21).
double Luminance(const QColor &c)
{
    // Undoes the sRGB curve, so that the weights below apply to linear light. Small values lie on
    // the curve's straight part and are divided instead of raised to a power.
    const auto lin = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.red()) + 0.7152 * lin(c.green()) + 0.0722 * lin(c.blue());
}

double Contrast(const QColor &a, const QColor &b)
{
    const double la = Luminance(a), lb = Luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The 0.05
    // keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The face moved toward black (for light text) or white (for dark text) until the text on
// it reads at a contrast of at least 4.5.
QColor ReadableFace(const QColor &face, const QColor &text)
{
    // At a luminance of about 0.18 black and white contrast equally with the text, at roughly
    // 4.58. Picking the side by this limit means the far end passes 4.5 for every text colour, so
    // the loop below cannot run out without a readable result.
    const QColor away = Luminance(text) > 0.18 ? QColor(0, 0, 0) : QColor(255, 255, 255);
    QColor c = face;
    // Each step mixes from the original face, not from the last result, so rounding does not add
    // up. The first step, at 100 percent, gives the face itself, and a face that already reads is
    // returned unchanged. Example: grey 128 under text of grey 220 has a contrast near 2.9; at 80
    // percent it is 102 and still too light, at 75 percent it is 96 and passes with about 4.6.
    for (int percent = 100; percent >= 0 && Contrast(c, text) < 4.5; percent -= 5) c = Mix(face, away, percent);
    return c;
}

// A raised (or, pressed, sunken) box with one-pixel light and dark edges; round boxes lose
// their corner pixels to the key colour. A box may run past the picture's edge (a tab's
// bottom edge lies beyond its frame, where the pane takes over): that part is not drawn.
void Box(QImage &img, const QRect &r, const QColor &fill, bool sunken, bool round, const QColor &edge = QColor())
{
    QPainter p(&img);
    p.setClipRect(img.rect());
    p.fillRect(r, fill);
    // A valid edge replaces only the dark colour; the light edge still comes from the fill. An
    // invalid QColor, the default, means "derive it".
    const QColor light = fill.lighter(150), dark = edge.isValid() ? edge : fill.darker(160);
    // Sunken swaps the two pens, so the dark edge, and with it a caller's edge colour, moves from
    // the bottom and right to the top and left.
    p.setPen(sunken ? dark : light);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    // Drawn second, the bottom and right lines own the two corners they share with the first pair.
    p.setPen(sunken ? light : dark);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    // The painter is closed before the corners are written straight into the image.
    p.end();
    // Boxes of four pixels or less keep their corners, as little would be left of the edge. The
    // contains test below skips corners beyond the picture, which setPixelColor does not accept.
    if (round && r.width() > 4 && r.height() > 4)
        for (const QPoint &c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            if (img.rect().contains(c)) img.setPixelColor(c, Key);
}

// A strip of frames side by side (or stacked), each drawn by paint(frame rectangle, frame
// number from 1), on the key colour.
QImage Strip(int fw, int fh, int frames, bool stacked, const std::function<void(QImage &, const QRect &, int)> &paint)
{
    // The frames lie edge to edge without a gap, so the picture's size is an exact multiple of the
    // frame's: four frames of 18 x 16 side by side make 72 x 16.
    QImage img(stacked ? fw : fw * frames, stacked ? fh * frames : fh, QImage::Format_RGB32);
    img.fill(Key);
    // Frame n starts at (n - 1) times the frame's size, so frame 3 of an 18 pixel wide strip
    // starts at x = 36. paint receives the whole picture, and keeping inside its rectangle is up
    // to the callback.
    for (int n = 1; n <= frames; ++n) paint(img, stacked ? QRect(0, (n - 1) * fh, fw, fh) : QRect((n - 1) * fw, 0, fw, fh), n);
    return img;
}

enum class TGlyph { Close, Maximize, Restore, Minimize, Left, Right, Up, Down, Check, Dot, Grip };

// A glyph stays inside its cell: the size grip's ridges would reach into the cell before it.
void Glyph(QImage &img, const QRect &r, TGlyph g, const QColor &colour)
{
    QPainter p(&img);
    p.setClipRect(r & img.rect());
    p.setPen(colour);
    p.setBrush(colour);
    // QRect::center rounds down for even sizes: a 16 pixel cell that starts at 0 has its centre at
    // 7, not 8. The offsets below are counted from that pixel, which is why several are one longer
    // on one side.
    const QPoint c = r.center();
    switch (g) {
    case TGlyph::Close:
        // Each diagonal is drawn twice, one pixel apart sideways, for a stroke two pixels wide.
        for (int d = -1; d <= 0; ++d) {
            p.drawLine(c + QPoint(-4 + d, -4), c + QPoint(3 + d, 3));
            p.drawLine(c + QPoint(3 + d, -4), c + QPoint(-4 + d, 3));
        }
        break;
    case TGlyph::Maximize:
        p.setBrush(Qt::NoBrush);
        // An outline drawn by drawRect covers one pixel more than its size, here 9 x 9, from -4 to
        // 4 round the centre. The extra line below it doubles the top edge into a title bar.
        p.drawRect(QRect(c - QPoint(4, 4), QSize(8, 8)));
        p.drawLine(c + QPoint(-4, -3), c + QPoint(4, -3));
        break;
    case TGlyph::Restore:
        p.setBrush(Qt::NoBrush);
        // The back window has to come first. The face colour is then sampled near the cell's left
        // side while that spot is still untouched: in a 14 pixel cell the back window starts 4
        // pixels in and the sample lies 2 pixels in, but the front window will start at 1.
        p.drawRect(QRect(c - QPoint(2, 5), QSize(6, 6)));
        // The front window hides the back one: filled with the face (sampled clear of the glyph).
        p.fillRect(QRect(c - QPoint(5, 2), QSize(7, 7)), img.pixelColor(QPoint(r.left() + 2, c.y())));
        // Size 6 x 6 outlines exactly the 7 x 7 pixels just filled, because the pen adds one pixel
        // at the right and bottom.
        p.drawRect(QRect(c - QPoint(5, 2), QSize(6, 6)));
        break;
    case TGlyph::Minimize: p.fillRect(QRect(c + QPoint(-4, 2), QSize(8, 2)), colour); break;
    // The arrows are filled with the brush set above. Each has its tip two pixels from the centre
    // and a base of seven pixels one pixel behind it, so all four have the same size and weight.
    case TGlyph::Left: p.drawPolygon(QPolygon({c + QPoint(-2, 0), c + QPoint(1, -3), c + QPoint(1, 3)})); break;
    case TGlyph::Right: p.drawPolygon(QPolygon({c + QPoint(2, 0), c + QPoint(-1, -3), c + QPoint(-1, 3)})); break;
    case TGlyph::Up: p.drawPolygon(QPolygon({c + QPoint(0, -2), c + QPoint(-3, 1), c + QPoint(3, 1)})); break;
    case TGlyph::Down: p.drawPolygon(QPolygon({c + QPoint(0, 2), c + QPoint(-3, -1), c + QPoint(3, -1)})); break;
    case TGlyph::Check:
        // The second pass repeats the tick one pixel lower to thicken it.
        for (int d = 0; d < 2; ++d) {
            p.drawLine(c + QPoint(-3, d - 1), c + QPoint(-1, d + 1));
            p.drawLine(c + QPoint(-1, d + 1), c + QPoint(3, d - 3));
        }
        break;
    case TGlyph::Dot: p.drawEllipse(QRect(c - QPoint(2, 2), QSize(4, 4))); break;
    case TGlyph::Grip:
        // Three short diagonal ridges in the bottom-right corner.
        for (int k = 0; k < 3; ++k) {
            // The ridges cut the corner at 3, 6 and 9 pixels. In a cell 9 wide the last one starts
            // at right() - 9, one pixel left of the cell, and the clip above cuts it off there.
            const int d = 3 + k * 3;
            p.drawLine(r.right() - d, r.bottom(), r.right(), r.bottom() - d);
        }
        break;
    }
}

// The five states most elements carry: normal, hot, pressed, disabled, focused/default.
QColor StateFill(const TSkinTheme &t, int frame)
{
    switch (frame) {
    case 2: return t.face.lighter(112);
    case 3: return t.face.darker(115);
    // Disabled is pulled toward a middle grey, which lowers the contrast of light and dark themes
    // alike.
    case 4: return Mix(t.face, QColor(160, 160, 160), 60);
    default: return t.face;
    }
}

// Writes colours in the same "r,g,b" form that ReadThemeColour accepts.
QString Rgb(const QColor &c) { return QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue()); }

} // namespace

// Works on the theme the caller passes in: keys that are absent keep their present values, a
// repeated key takes the last one, and after a failure the lines before the bad one have already
// been applied.
bool ParseSkinTheme(const QByteArray &text, TSkinTheme &theme, QString &error)
{
    int lineNo = 0;
    for (const QByteArray &raw : text.split('\n')) {
        ++lineNo;
        // Trimming also drops the carriage return of files with Windows line ends. A semicolon
        // counts as a comment only at the start of a line; after a value it is part of the value.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        // The first "=" splits the line, so a name may contain further ones. Without any, eq is -1
        // and key and value are of no use, but the eq > 0 test below refuses the line, as it does
        // one with nothing before the "=".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = line.left(eq).trimmed().toLower(), value = line.mid(eq + 1).trimmed();
        // Maps the lower-cased key to the field it sets. Name and shape also end at nullptr and
        // are handled before the pointer is used; for any other key nullptr means unknown.
        QColor *colour = key == QLatin1String("face")              ? &theme.face
                         : key == QLatin1String("caption")         ? &theme.caption
                         : key == QLatin1String("captioninactive") ? &theme.captionInactive
                         : key == QLatin1String("captiontext")     ? &theme.captionText
                         : key == QLatin1String("accent")          ? &theme.accent
                         : key == QLatin1String("text")            ? &theme.text
                         : key == QLatin1String("window")          ? &theme.window
                         : key == QLatin1String("menu")            ? &theme.menu
                                                                   : nullptr;
        bool ok = eq > 0;
        if (ok && key == QLatin1String("name")) theme.name = value;
        else if (ok && key == QLatin1String("shape")) {
            // Any word but "round" sets this to false first; the next line then accepts only
            // "square" as a reason for that.
            theme.round = value.compare(QLatin1String("round"), Qt::CaseInsensitive) == 0;
            ok = theme.round || value.compare(QLatin1String("square"), Qt::CaseInsensitive) == 0;
        } else ok = ok && colour && ReadThemeColour(value, *colour);
        if (!ok) {
            // Line numbers count from 1 and include blank and comment lines, so they match what an
            // editor shows.
            error = QStringLiteral("line %1: %2").arg(lineNo).arg(line);
            return false;
        }
    }
    // Name is the one key without a default. This also catches "Name=" with nothing after it.
    if (theme.name.isEmpty()) {
        error = QStringLiteral("the theme has no Name");
        return false;
    }
    return true;
}

QList<TSkinPackEntry> RenderSkinTheme(const TSkinTheme &t)
{
    QList<TSkinPackEntry> bmps;
    // Encodes at once and appends, so the order of the add calls is the order of the pictures in
    // the result.
    const auto add = [&](const char *name, const QImage &img) { bmps.append({QString::fromLatin1(name), Bmp(img)}); };
    const bool round = t.round;

    // Caption faces the caption text reads on, active and inactive.
    const QColor inactiveText(220, 220, 220);
    // These adjusted faces, not the raw theme colours, are used for the frame, the caption buttons
    // and the selected menu item. With the default theme the inactive grey of 128 becomes 96.
    const QColor captionFace = ReadableFace(t.caption, t.captionText), inactiveFace = ReadableFace(t.captionInactive, inactiveText);
    // Also written as "Hilight" below, next to the caption text as "HilightText", so the pair
    // keeps the contrast worked out here.
    const QColor selectedFace = captionFace;

    // Window frame: caption strip (two frames stacked: active, inactive) and the three
    // other borders (two frames side by side).
    add("top.bmp", Strip(120, 26, 2, true, [&](QImage &img, const QRect &r, int n) {
            // Frame 1 is active and frame 2 inactive, in this strip as in the three other borders.
            const QColor base = n == 1 ? captionFace : inactiveFace;
            // The light end of the gradient keeps the caption text readable too.
            const QColor light = ReadableFace(base.lighter(140), n == 1 ? t.captionText : inactiveText);
            QPainter p(&img);
            for (int y = 0; y < r.height(); ++y) {
                // Row 0 is fully light. The last of the 26 rows has 100 - 2500 / 26 = 4 percent
                // light, so the gradient stops just short of the base colour.
                p.setPen(Mix(light, base, 100 - y * 100 / r.height()));
                p.drawLine(r.left(), r.top() + y, r.right(), r.top() + y);
            }
            p.end();
            // Cuts a small triangle from both top corners of each frame: three pixels in the outer
            // column, then two, then one.
            if (round)
                for (int x = 0; x < 3; ++x)
                    for (int y = 0; y < 3 - x; ++y) {
                        img.setPixelColor(r.left() + x, r.top() + y, Key);
                        img.setPixelColor(r.right() - x, r.top() + y, Key);
                    }
        }));
    // Both sides use the same drawing. Corners stay square here, as the rounding of the window is
    // done in the caption strip.
    for (const char *name : {"left.bmp", "right.bmp"})
        add(name, Strip(4, 40, 2, false, [&](QImage &img, const QRect &r, int n) { Box(img, r, n == 1 ? captionFace : inactiveFace, false, false); }));
    add("bottom.bmp", Strip(120, 4, 2, true, [&](QImage &img, const QRect &r, int n) { Box(img, r, n == 1 ? captionFace : inactiveFace, false, false); }));

    // Caption buttons: normal, pressed, hot, inactive.
    const auto captionButton = [&](TGlyph g) {
        // Strip calls the callback before it returns, so capturing the locals by reference holds;
        // g is copied as it is the argument of this call.
        return Strip(18, 16, 4, false, [&, g](QImage &img, const QRect &r, int n) {
            // The order here is pressed before hot, unlike StateFill, so the fills are chosen by
            // hand.
            const QColor fill = n == 2 ? captionFace.darker(130) : n == 3 ? captionFace.lighter(130) : n == 4 ? inactiveFace : captionFace;
            Box(img, r, fill, n == 2, round, fill.darker(200));
            Glyph(img, r, g, t.captionText);
        });
    };
    add("close.bmp", captionButton(TGlyph::Close));
    add("maximize.bmp", captionButton(TGlyph::Maximize));
    add("restore.bmp", captionButton(TGlyph::Restore));
    add("minimize.bmp", captionButton(TGlyph::Minimize));
    // The icon button's place: it shows the window's icon (the station's), not this picture.
    QImage icon(16, 16, QImage::Format_RGB32);
    icon.fill(Key);
    add("icon.bmp", icon);
    add("mdicontrols.bmp", [&] {
        // Three buttons of four frames each, 14 pixels square, in one row of 168 pixels.
        QImage img(12 * 14, 14, QImage::Format_RGB32);
        img.fill(Key);
        const TGlyph glyphs[3] = {TGlyph::Minimize, TGlyph::Restore, TGlyph::Close};
        for (int b = 0; b < 3; ++b)
            for (int n = 1; n <= 4; ++n) {
                // Cells run button by button: the third frame of the second button is cell 1 * 4 +
                // 3 - 1 = 6, at x = 84.
                const QRect r((b * 4 + n - 1) * 14, 0, 14, 14);
                Box(img, r, StateFill(t, n), n == 2, round);
                Glyph(img, r, glyphs[b], t.text);
            }
        return img;
    }());

    // Push buttons, check boxes and radio buttons.
    add("button.bmp", Strip(24, 22, 5, false, [&](QImage &img, const QRect &r, int n) {
            // The accent of frame 5 replaces the dark edge, so on this raised box it shows at the
            // bottom and right.
            Box(img, r, StateFill(t, n), n == 3, round, n == 5 ? t.accent : QColor());
        }));
    // Check boxes: unchecked, checked, unchecked disabled, checked disabled.
    add("check.bmp", Strip(16, 16, 4, false, [&](QImage &img, const QRect &r, int n) {
            // Leaves a margin of two pixels in the key colour round a 12 x 12 box.
            const QRect box = r.adjusted(2, 2, -2, -2);
            const bool disabled = n >= 3, checked = n == 2 || n == 4;
            Box(img, box, disabled ? t.face : t.window, true, false);
            if (checked) Glyph(img, box, TGlyph::Check, disabled ? t.face.darker(150) : t.text);
        }));
    // Radio buttons, round: unchecked normal, hot, pressed, disabled, then the same checked.
    add("radio.bmp", Strip(16, 16, 8, false, [&](QImage &img, const QRect &r, int n) {
            // Folds the eight frames onto four states: frame 6 gives 5 % 4 + 1 = 2, the hot state,
            // and n > 4 below adds the dot.
            const int state = (n - 1) % 4 + 1;
            const bool disabled = state == 4;
            const QColor fill = disabled ? t.face : state == 3 ? t.window.darker(110) : t.window;
            QPainter p(&img);
            // One pixel less at the right and bottom than the check box, because the ellipse's pen
            // adds it back; both marks end up 12 pixels wide.
            const QRect circle = r.adjusted(2, 2, -3, -3);
            p.setPen(state == 2 ? t.accent : t.face.darker(160));
            p.setBrush(fill);
            p.drawEllipse(circle);
            if (n > 4) {
                const QColor dot = disabled ? t.face.darker(150) : t.text;
                p.setPen(dot);
                p.setBrush(dot);
                p.drawEllipse(QRect(circle.center() - QPoint(2, 2), QSize(4, 4)));
            }
        }));

    // Progress bar and its chunk.
    add("progress.bmp", Strip(30, 16, 2, false, [&](QImage &img, const QRect &r, int) { Box(img, r, t.window, true, false); }));
    add("chunk.bmp", Strip(8, 12, 1, false, [&](QImage &img, const QRect &r, int) { Box(img, r, t.accent, false, false); }));

    // Scroll bars: the shared strip of 23 cells (arrows in four states each, track and
    // size grip), the two tracks and the two thumbs.
    add("scrollbar.bmp", Strip(16, 16, 23, false, [&](QImage &img, const QRect &r, int n) {
            // Four cells per arrow (left, right, up, down): normal, pressed, unused, under
            // the mouse; then the grips of a horizontal and a vertical thumb (normal,
            // pressed, under the mouse).
            const TGlyph arrows[4] = {TGlyph::Left, TGlyph::Right, TGlyph::Up, TGlyph::Down};
            if (n <= 16) {
                const int state = (n - 1) % 4;
                // Translates the cell's place among its four into StateFill's numbers: second is
                // pressed (3), fourth is under the mouse (2). Cell 8 is thus the right arrow, hot.
                const int look = state == 1 ? 3 : state == 3 ? 2 : 1;
                Box(img, r, StateFill(t, look), state == 1, round);
                Glyph(img, r, arrows[(n - 1) / 4], t.text);
            } else if (n <= 22) {
                // Cells 17 to 19 hold upright ridges for the horizontal thumb, 20 to 22 level ones
                // for the vertical thumb. Cell 23 matches neither branch and stays in the key
                // colour.
                const bool vertical = n >= 20;
                QPainter p(&img);
                p.setPen(t.face.darker(150));
                const QPoint c = r.center();
                for (int k = -2; k <= 2; k += 2) {
                    if (vertical) p.drawLine(c.x() - 3, c.y() + k, c.x() + 3, c.y() + k);
                    else p.drawLine(c.x() + k, c.y() - 3, c.x() + k, c.y() + 3);
                }
            }
        }));
    // The four frames run from 50 to 80 percent face. The first is the same mix that the ini gives
    // as "Scrollbar".
    add("horzscroll.bmp", Strip(32, 16, 4, false, [&](QImage &img, const QRect &r, int n) { Box(img, r, Mix(t.face, t.window, 40 + n * 10), true, false); }));
    add("vertscroll.bmp", Strip(16, 32, 4, false, [&](QImage &img, const QRect &r, int n) { Box(img, r, Mix(t.face, t.window, 40 + n * 10), true, false); }));
    add("horzthumb.bmp", Strip(24, 16, 3, false, [&](QImage &img, const QRect &r, int n) { Box(img, r, StateFill(t, n), false, round); }));
    add("vertthumb.bmp", Strip(16, 24, 3, false, [&](QImage &img, const QRect &r, int n) { Box(img, r, StateFill(t, n), false, round); }));

    // Tabs, the tab set's border and the page.
    add("tabs.bmp", Strip(30, 20, 5, false, [&](QImage &img, const QRect &r, int n) {
            // One row taller than the frame: the bottom edge falls on row 20 of a picture with
            // rows 0 to 19 and is cut off, and with it the two lower corners, so a rounded tab
            // stays open and square at the bottom. Frame 3 is lighter than the face, where
            // StateFill would darken it.
            Box(img, r.adjusted(0, 0, 0, 1), n == 3 ? t.face.lighter(110) : StateFill(t, n), false, round);
        }));
    add("tabborder.bmp", Strip(12, 12, 1, false, [&](QImage &img, const QRect &r, int) { Box(img, r, t.face, false, false); }));
    add("tabpane.bmp", Strip(30, 30, 1, false, [&](QImage &img, const QRect &r, int) { Box(img, r, t.face, false, false); }));

    // Combo box button, sunken edit frame and the glyph cells.
    add("combobutton.bmp", Strip(17, 21, 4, false, [&](QImage &img, const QRect &r, int n) { Box(img, r, StateFill(t, n), n == 3, round); }));
    add("sunkedge.bmp", Strip(21, 21, 4, false, [&](QImage &img, const QRect &r, int n) {
            // On a sunken box the accent takes the top and left edges.
            Box(img, r, t.window, true, false, n == 2 ? t.accent : QColor());
        }));
    // The drop-down arrow in four states, then the size grip.
    add("extraimages.bmp", Strip(9, 9, 5, false, [&](QImage &img, const QRect &r, int n) {
            if (n == 5) Glyph(img, r, TGlyph::Grip, t.face.darker(160));
            else Glyph(img, r, TGlyph::Down, n == 4 ? t.face.darker(150) : t.text);
        }));

    // Menus: bar (active, inactive), item states and the popup background.
    add("menubar.bmp", Strip(60, 20, 2, true, [&](QImage &img, const QRect &r, int n) {
            // The painter is a temporary and ends with the statement, so the next frame can open
            // its own on the same image.
            QPainter(&img).fillRect(r, n == 1 ? t.menu : Mix(t.menu, t.captionInactive, 80));
        }));
    // Menu items: normal, the separator's line at the bottom of the second, the selected
    // item fourth, on a face the selected text reads on.
    add("menuitem.bmp", Strip(40, 18, 5, false, [&](QImage &img, const QRect &r, int n) {
            QPainter p(&img);
            p.fillRect(r, t.menu);
            if (n == 2) {
                // In a frame 18 high the dark line lands on row 13 and the light one on row 14,
                // which together look like an engraved groove.
                const int y = r.bottom() - 4;
                p.setPen(t.menu.darker(140));
                p.drawLine(r.left(), y, r.right(), y);
                p.setPen(t.menu.lighter(130));
                p.drawLine(r.left(), y + 1, r.right(), y + 1);
            }
            // Box opens its own painter, and an image takes one at a time, so this one has to end
            // first.
            p.end();
            if (n == 4) Box(img, r, selectedFace, false, round, selectedFace.darker(130));
        }));
    add("menubackground.bmp", Strip(40, 40, 1, false, [&](QImage &img, const QRect &r, int) { Box(img, r, t.menu, false, false); }));

    // Headers, tool bars, group boxes, status bar, sunken panels.
    add("headerbar.bmp", Strip(40, 18, 5, false, [&](QImage &img, const QRect &r, int n) { Box(img, r, StateFill(t, n), n == 3, false); }));
    add("toolbars.bmp", Strip(24, 22, 5, false, [&](QImage &img, const QRect &r, int n) {
            // Frames 1 and 4, normal and disabled, are left wholly in the key colour, so a box
            // appears only for the other states.
            if (n == 1 || n == 4) QPainter(&img).fillRect(r, Key);
            else Box(img, r, StateFill(t, n), n == 3, round);
        }));
    add("groupboxedge.bmp", Strip(24, 24, 2, false, [&](QImage &img, const QRect &r, int n) {
            QPainter p(&img);
            p.setPen(n == 1 ? t.face.darker(140) : t.face.darker(110));
            // The pen adds a pixel at the right and bottom, hence -2 there: the outline keeps a
            // margin of one pixel on every side. No brush is set, so the inside stays in the key
            // colour.
            p.drawRect(r.adjusted(1, 1, -2, -2));
        }));
    add("groupbox.bmp", Strip(40, 16, 1, false, [&](QImage &img, const QRect &r, int) { Box(img, r, Mix(t.caption, t.face, 30), false, round); }));
    add("statusbaredges.bmp", Strip(20, 20, 3, false, [&](QImage &img, const QRect &r, int n) { Box(img, r, t.face, n != 1, false); }));

    // Up-down buttons (eight cells: two arrows in four states) and their glyph strips.
    const auto updown = [&](bool horz) {
        return Strip(16, 16, 8, false, [&, horz](QImage &img, const QRect &r, int n) {
            // The first four cells carry the left or up arrow, the last four its opposite, each
            // group in StateFill's order.
            const int state = (n - 1) % 4 + 1;
            Box(img, r, StateFill(t, state), state == 3, round);
            const TGlyph g = horz ? (n <= 4 ? TGlyph::Left : TGlyph::Right) : (n <= 4 ? TGlyph::Up : TGlyph::Down);
            Glyph(img, r, g, state == 4 ? t.face.darker(150) : t.text);
        });
    };
    add("updownhorz.bmp", updown(true));
    add("updownvert.bmp", updown(false));
    add("updownglyph.bmp", Strip(8, 8, 8, false, [&](QImage &img, const QRect &r, int n) { Glyph(img, r, n <= 4 ? TGlyph::Up : TGlyph::Down, t.text); }));

    // Track bar thumbs.
    const struct {
        // The widths and heights are those of one frame; each file becomes a strip of five, with
        // the focused frame marked by the accent as on push buttons.
        const char *file;
        int w, h;
    } thumbs[] = {{"thumbhorz.bmp", 11, 20}, {"thumbvert.bmp", 20, 11}, {"thumbleft.bmp", 20, 11},
                  {"thumbright.bmp", 20, 11}, {"thumbup.bmp", 11, 20}, {"thumbdown.bmp", 11, 20}};
    for (const auto &th : thumbs)
        add(th.file, Strip(th.w, th.h, 5, false, [&](QImage &img, const QRect &r, int n) { Box(img, r, StateFill(t, n), n == 3, round, n == 5 ? t.accent : QColor()); }));

    // The description.
    QString ini;
    const auto line = [&](const QString &l) { ini += l + QStringLiteral("\r\n"); };
    // Writes a header, its keys and a blank line. Keys arrive complete as "key=value"; nothing is
    // escaped.
    const auto section = [&](const char *name, std::initializer_list<QString> keys) {
        line(QLatin1Char('[') + QLatin1String(name) + QLatin1Char(']'));
        for (const QString &k : keys) line(k);
        line(QString());
    };
    // A name that came through ParseSkinTheme is a single trimmed line, so it cannot spill out of
    // this comment or out of the SkinName key.
    line(QStringLiteral("; ") + t.name + QStringLiteral(", a built-in skin of the station"));
    section("TitlebarSkin", {QStringLiteral("SkinName=") + t.name});
    // Every picture named here must match an add call above, and each Frame value the number of
    // frames in its strip: two for the caption and the three borders.
    section("Personality",
            {QStringLiteral("Top=top.bmp"), QStringLiteral("TopFrame=2"), QStringLiteral("TopTopHeight=30"), QStringLiteral("TopBotHeight=30"),
             QStringLiteral("TopStretch=1"), QStringLiteral("TopTrans=1"), QStringLiteral("Left=left.bmp"), QStringLiteral("LeftFrame=2"),
             QStringLiteral("LeftTopHeight=4"), QStringLiteral("LeftBotHeight=4"), QStringLiteral("LeftStretch=1"), QStringLiteral("LeftTrans=0"),
             QStringLiteral("Right=right.bmp"), QStringLiteral("RightFrame=2"), QStringLiteral("RightTopHeight=4"), QStringLiteral("RightBotHeight=4"),
             QStringLiteral("RightStretch=1"), QStringLiteral("RightTrans=0"), QStringLiteral("Bottom=bottom.bmp"), QStringLiteral("BottomFrame=2"),
             QStringLiteral("BottomTopHeight=4"), QStringLiteral("BottomBotHeight=4"), QStringLiteral("BottomStretch=1"), QStringLiteral("BottomTrans=0"),
             QStringLiteral("TextShift=26"), QStringLiteral("TextShiftVert=0"), QStringLiteral("TextRightClip=70"), QStringLiteral("TextAlignment=0"),
             QStringLiteral("menuBar=menubar.bmp"), QStringLiteral("TileMenu=1"), QStringLiteral("TileLeftMenu=1"), QStringLiteral("TileRightMenu=1"),
             QStringLiteral("ActiveTextR=%1").arg(t.captionText.red()), QStringLiteral("ActiveTextG=%1").arg(t.captionText.green()),
             QStringLiteral("ActiveTextB=%1").arg(t.captionText.blue()), QStringLiteral("InActiveTextR=%1").arg(inactiveText.red()),
             QStringLiteral("InActiveTextG=%1").arg(inactiveText.green()), QStringLiteral("InActiveTextB=%1").arg(inactiveText.blue())});
    section("Fonts", {QStringLiteral("FontHeight=14")});
    // Derived from the face, so bevels the ini describes follow the theme. darker(300) leaves a
    // third of the brightness.
    const QColor shadow = t.face.darker(150), dkShadow = t.face.darker(300), hilight = t.face.lighter(140);
    section("Colours",
            {QStringLiteral("WindowText=") + Rgb(t.text), QStringLiteral("ButtonFace=") + Rgb(t.face), QStringLiteral("Scrollbar=") + Rgb(Mix(t.face, t.window, 50)),
             QStringLiteral("HilightText=") + Rgb(t.captionText), QStringLiteral("Hilight=") + Rgb(selectedFace), QStringLiteral("Menubar=") + Rgb(t.menu),
             QStringLiteral("Menu=") + Rgb(t.menu), QStringLiteral("MenuText=") + Rgb(t.text), QStringLiteral("ButtonText=") + Rgb(t.text),
             QStringLiteral("ButtonHilight=") + Rgb(hilight), QStringLiteral("Buttonlight=") + Rgb(hilight), QStringLiteral("ButtonShadow=") + Rgb(shadow),
             QStringLiteral("ButtonDkShadow=") + Rgb(dkShadow), QStringLiteral("MenuBarText=") + Rgb(t.text),
             QStringLiteral("TitleTextActive=") + Rgb(t.captionText), QStringLiteral("TitleTextNoActive=") + Rgb(inactiveText)});
    // Caption buttons: close, maximize (normal window), restore (maximized), minimize, icon.
    const auto sysButton = [&](const char *name, int action, int x, int visibility, const char *image, int frames, int align) {
        section(name, {QStringLiteral("Action=%1").arg(action), QStringLiteral("Align=%1").arg(align), QStringLiteral("Xcoord=%1").arg(x),
                       QStringLiteral("Ycoord=5"), QStringLiteral("Visibility=%1").arg(visibility), QStringLiteral("frame=%1").arg(frames),
                       QStringLiteral("ButtonImage=") + QLatin1String(image)});
    };
    sysButton("Button.Close", 0, 24, 0, "close.bmp", 4, 1);
    sysButton("Button.Maximize", 1, 44, 2, "maximize.bmp", 4, 1);
    // Shares its action and place with Button.Maximize; the visibility value is what sets the two
    // apart. Places are 20 apart for buttons 18 wide, which leaves a gap of two.
    sysButton("Button.Restore", 1, 44, 1, "restore.bmp", 4, 1);
    sysButton("Button.Minimize", 2, 64, 0, "minimize.bmp", 4, 1);
    sysButton("Button.Icon", 3, 5, 0, "icon.bmp", 1, 0);
    section("MDICONTROLS", {QStringLiteral("Image=mdicontrols.bmp")});
    // The check and radio frame counts repeat the 4 and 8 used when those strips were drawn.
    section("Buttons", {QStringLiteral("Bitmap=button.bmp"), QStringLiteral("LeftWidth=4"), QStringLiteral("RightWidth=4"), QStringLiteral("TopHeight=4"),
                        QStringLiteral("BottomHeight=4"), QStringLiteral("Trans=1"), QStringLiteral("Tile=0"), QStringLiteral("CheckButton=check.bmp"),
                        QStringLiteral("CheckButtonFrame=4"), QStringLiteral("RadioButton=radio.bmp"), QStringLiteral("RadioButtonFrame=8"),
                        QStringLiteral("NormalColour2=") + Rgb(t.text), QStringLiteral("MouseOverColour2=") + Rgb(t.text),
                        QStringLiteral("PressedColour2=") + Rgb(t.text)});
    section("Progress", {QStringLiteral("Bitmap=progress.bmp"), QStringLiteral("Chunk=chunk.bmp"), QStringLiteral("LeftWidth=2"), QStringLiteral("RightWidth=2"),
                         QStringLiteral("TopHeight=2"), QStringLiteral("BottomHeight=2"), QStringLiteral("Tile=1")});
    // Like section, but with one margin used for all four sides and the extra keys after it. The
    // keys are gathered in a list first because an initializer_list cannot grow.
    const auto element = [&](const char *name, const char *image, int margin, std::initializer_list<QString> more = {}) {
        QList<QString> keys{QStringLiteral("Image=") + QLatin1String(image), QStringLiteral("LeftWidth=%1").arg(margin),
                            QStringLiteral("RightWidth=%1").arg(margin), QStringLiteral("TopHeight=%1").arg(margin),
                            QStringLiteral("BottomHeight=%1").arg(margin)};
        for (const QString &k : more) keys.append(k);
        line(QLatin1Char('[') + QLatin1String(name) + QLatin1Char(']'));
        for (const QString &k : keys) line(k);
        line(QString());
    };
    element("GroupBoxEdge", "groupboxedge.bmp", 4, {QStringLiteral("Trans=1")});
    element("GroupBox", "groupbox.bmp", 3, {QStringLiteral("BackgroundAlignment=0"), QStringLiteral("BackgroundLeftShift=4"), QStringLiteral("BackgroundRightShift=4")});
    element("Tabs", "tabs.bmp", 3, {QStringLiteral("Border=tabborder.bmp"), QStringLiteral("Trans=1")});
    element("StatusBarEdges", "statusbaredges.bmp", 2, {QStringLiteral("NormalColour2=") + Rgb(t.text)});
    element("Tab.Pane", "tabpane.bmp", 2);
    element("ToolBars", "toolbars.bmp", 3, {QStringLiteral("Trans=1")});
    element("ComboButton", "combobutton.bmp", 2, {QStringLiteral("Trans=1")});
    element("SunkEdge", "sunkedge.bmp", 2);
    element("ExtraImages", "extraimages.bmp", 0, {QStringLiteral("Trans=1")});
    element("Headerbar", "headerbar.bmp", 2);
    element("MenuItem", "menuitem.bmp", 3, {QStringLiteral("Trans=1")});
    element("MenuBackground", "menubackground.bmp", 2);
    element("Scrollbar", "scrollbar.bmp", 0);
    element("HorzScroll", "horzscroll.bmp", 3);
    element("VertScroll", "vertscroll.bmp", 3);
    // The thumbs have three frames, fewer than the four of the tracks, and this key states the
    // count.
    element("HorzScrollThumb", "horzthumb.bmp", 4, {QStringLiteral("FrameCount=3")});
    element("VertScrollThumb", "vertthumb.bmp", 4, {QStringLiteral("FrameCount=3")});
    element("Trackbar.ThumbHorz", "thumbhorz.bmp", 0, {QStringLiteral("Trans=1")});
    element("Trackbar.ThumbVert", "thumbvert.bmp", 0, {QStringLiteral("Trans=1")});
    element("Trackbar.ThumbLeft", "thumbleft.bmp", 0, {QStringLiteral("Trans=1")});
    element("Trackbar.ThumbRight", "thumbright.bmp", 0, {QStringLiteral("Trans=1")});
    element("Trackbar.ThumbUp", "thumbup.bmp", 0, {QStringLiteral("Trans=1")});
    element("Trackbar.ThumbDown", "thumbdown.bmp", 0, {QStringLiteral("Trans=1")});
    element("UpDown.Horz", "updownhorz.bmp", 2, {QStringLiteral("GlyphImage=updownglyph.bmp")});
    element("UpDown.Vert", "updownvert.bmp", 2, {QStringLiteral("GlyphImage=updownglyph.bmp")});
    section("Colour.Selection", {QStringLiteral("color=") + Rgb(t.accent)});
    // These are the theme's own colours; the caption here is the one before ReadableFace adjusted
    // it.
    section("Customcolors", {QStringLiteral("Color0=") + Rgb(t.caption), QStringLiteral("Color1=") + Rgb(t.accent)});

    // The description is built last, yet goes in front of the pictures, as the header promises.
    QList<TSkinPackEntry> entries{{QStringLiteral("skin.ini"), ini.toUtf8()}};
    entries += bmps;
    return entries;
}

// The colours are fixed here and no theme plays a part, so the result is the same on each call.
QList<TSkinPackEntry> RenderSkinResources()
{
    const QColor face(212, 208, 200), shadow(128, 128, 128), dark(64, 64, 64), light(255, 255, 255);
    const auto groove = [&](int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(face);
        QPainter p(&img);
        // Outer edge dark at the top and left, light at the bottom and right; the inner
        // ring one shade softer.
        p.setPen(shadow);
        p.drawLine(0, 0, w - 1, 0);
        p.drawLine(0, 0, 0, h - 1);
        // Drawn after the shadow, so the top right and bottom left corners end up light. In the 16
        // x 4 groove the rows are then shadow, dark, face and light.
        p.setPen(light);
        p.drawLine(0, h - 1, w - 1, h - 1);
        p.drawLine(w - 1, 0, w - 1, h - 1);
        p.setPen(dark);
        p.drawLine(1, 1, w - 2, 1);
        p.drawLine(1, 1, 1, h - 2);
        return img;
    };
    QImage menu(64, 16, QImage::Format_RGB32);
    // White rather than the key colour: the picture is reduced to two colours below, and the
    // Restore glyph samples this white to fill its front window.
    menu.fill(Qt::white);
    const TGlyph glyphs[4] = {TGlyph::Restore, TGlyph::Maximize, TGlyph::Minimize, TGlyph::Close};
    for (int i = 0; i < 4; ++i) Glyph(menu, QRect(i * 16, 0, 16, 16), glyphs[i], Qt::black);
    QByteArray mono;
    {
        QBuffer buffer(&mono);
        buffer.open(QIODevice::WriteOnly);
        // Saved directly instead of through Bmp, which would turn it back into 24 bits. Threshold
        // dithering makes each pixel plain black or white, without a dot pattern.
        menu.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither).save(&buffer, "BMP");
    }
    return {{QStringLiteral("track.bmp"), Bmp(groove(16, 4))}, {QStringLiteral("trackvert.bmp"), Bmp(groove(4, 16))},
            {QStringLiteral("dornalkmenu.bmp"), mono}};
}
