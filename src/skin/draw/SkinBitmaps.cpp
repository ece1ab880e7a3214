/*
 * Mixes and measures packed skin colours, paints gradients line by line, and greys or rearranges
 * the pixels of a QImage. Packed colours that may name a system colour go through
 * ResolveSkinColour before their channels are taken apart. GradientFill asks the process-wide
 * cache for a run of colours, and the cache has GradientRun compute it when no slot matches.
 * Mirroring, flipping and turning share Remap, which builds a second image that then replaces the
 * caller's. The gradient cache is the one state kept between calls, and nothing locks it.
 */
#include "skin/draw/SkinBitmaps.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace SkinBitmapsUnit {

// The classic desktop scheme, by system colour index.
constexpr std::array<TSkinColour, 31> SystemColours = {
    0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
    0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
    0xE1FFFF, 0x000000, 0x800000, 0xF0CAA6, 0xC0C0C0, 0xC56A31, 0xC8D0D4};

int Red(TSkinColour c) { return int(c & 0xFF); }
int Green(TSkinColour c) { return int((c >> 8) & 0xFF); }
int Blue(TSkinColour c) { return int((c >> 16) & 0xFF); }
TSkinColour Rgb(int r, int g, int b) { return TSkinColour(r & 0xFF) | TSkinColour(g & 0xFF) << 8 | TSkinColour(b & 0xFF) << 16; }

} // namespace SkinBitmapsUnit

using namespace SkinBitmapsUnit;

TSkinColour ResolveSkinColour(TSkinColour c)
{
    if (!(c & SkinSystemColourFlag)) return c;
    const size_t index = c & 0xFF;
    // An index past the 31 entries gives black. SkinSysButtonFace has 15 in its low byte and so
    // yields 0xC8D0D4. The table's values carry no flag, so resolving twice changes nothing.
    return index < SystemColours.size() ? SystemColours[index] : 0;
}

QRgb SkinColourToRgb(TSkinColour c)
{
    c = ResolveSkinColour(c);
    return qRgb(Red(c), Green(c), Blue(c));
}

TSkinColour SkinColourFromRgb(QRgb rgb) { return Rgb(qRed(rgb), qGreen(rgb), qBlue(rgb)); }

double ContrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto lin = [](double x) { return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableTextColour(const QColor &text, const QColor &background)
{
    const QColor from = text.toRgb();
    if (ContrastRatio(from, background) >= ReadableContrast) return from;
    // Toward the end that stands further from the background; pure white or black reads
    // on every background but a mid grey, and there the better of the two is taken.
    const QColor end = ContrastRatio(Qt::white, background) >= ContrastRatio(Qt::black, background) ? QColor(Qt::white) : QColor(Qt::black);
    const auto mix = [&](int step) {
        const auto ch = [&](int x, int y) { return x + (y - x) * step / 20; };
        return QColor(ch(from.red(), end.red()), ch(from.green(), end.green()), ch(from.blue(), end.blue()));
    };
    // Small steps come first to keep as much of the text's own colour as possible. Step 20 would
    // be the end colour itself, so the loop stops at 19 and falls through to it.
    for (int step = 1; step < 20; ++step)
        if (ContrastRatio(mix(step), background) >= ReadableContrast) return mix(step);
    return end;
}

TSkinColour Blend(TSkinColour c1, TSkinColour c2, int a)
{
    c1 = ResolveSkinColour(c1);
    c2 = ResolveSkinColour(c2);
    // The scale changes at 100: a = 99 gives c1 99 percent, but a = 100 gives it 10 percent and a
    // = 1000 the whole. Adding half the scale rounds: 200 and 101 at a = 50 give (5050 + 10000 +
    // 50) / 100 = 151.
    const int s = a < 100 ? 100 : 1000;
    const auto mix = [&](int x1, int x2) { return (x2 * (s - a) + x1 * a + s / 2) / s; };
    return Rgb(mix(Red(c1), Red(c2)), mix(Green(c1), Green(c2)), mix(Blue(c1), Blue(c2)));
}

int SaturationLevel(TSkinColour c)
{
    c = ResolveSkinColour(c);
    const int r = Red(c), g = Green(c), b = Blue(c);
    if (r < 160 && g < 160 && b < 160) return 200;
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (mx == 0) return 0;
    // The spread of the channels relative to the brightest: 200, 150, 100 gives 100 / 200 * 255 =
    // 127.5, rounded to 128.
    return int(std::lround(double(mx - mn) / mx * 255.0));
}

std::vector<TSkinColour> GradientRun(int n, TSkinColour from, TSkinColour to)
{
    std::vector<TSkinColour> run;
    if (n <= 0) return run;
    from = ResolveSkinColour(from);
    to = ResolveSkinColour(to);
    const int dr = Red(to) - Red(from), dg = Green(to) - Green(from), db = Blue(to) - Blue(from);
    run.reserve(size_t(n));
    // With one line d would be 0 and could not divide, so the line gets the colour halfway
    // between.
    if (n == 1) {
        run.push_back(Rgb(Red(from) + dr / 2, Green(from) + dg / 2, Blue(from) + db / 2));
        return run;
    }
    const int d = n - 1;
    for (int i = 0; i < n; ++i) {
        // Adding d / 2 rounds a rising channel to the nearest value, but division cuts toward
        // zero, so a falling one may stop short: for n = 5 and delta -10 the last step is (2 - 40)
        // / 4 = -9. The 64-bit product keeps very long runs from overflowing.
        const auto step = [&](int delta) { return int((qint64(d / 2) + qint64(i) * delta) / d); };
        run.push_back(Rgb(Red(from) + step(dr), Green(from) + step(dg), Blue(from) + step(db)));
    }
    return run;
}

// The reference points into a slot, so the run it shows lasts only until that slot is refilled or
// the cache is cleared.
const std::vector<TSkinColour> &TGradientCache::Get(int n, TSkinColour from, TSkinColour to)
{
    static const std::vector<TSkinColour> none;
    if (n <= 0) return none;
    // Resolving first lets a system colour and its plain value share one slot.
    from = ResolveSkinColour(from);
    to = ResolveSkinColour(to);
    // Slots are matched by what they were made from: with a falling channel the last colour
    // of a run need not be exactly `to`.
    for (int i = SlotCount - 1; i >= 0; --i) {
        const TSlotKey &key = keys_[size_t(i)];
        if (!slots_[size_t(i)].empty() && key.n == n && key.from == from && key.to == to) return slots_[size_t(i)];
    }
    const size_t slot = size_t(next_);
    slots_[slot] = GradientRun(n, from, to);
    keys_[slot] = {n, from, to};
    // Slots are replaced by age, not by use: after slot 15 comes slot 0, even if its run was read
    // a moment ago.
    next_ = (next_ + 1) % SlotCount;
    return slots_[slot];
}

int TGradientCache::Used() const
{
    return int(std::count_if(slots_.begin(), slots_.end(), [](const auto &s) { return !s.empty(); }));
}

void TGradientCache::Clear()
{
    for (auto &s : slots_) s.clear();
    keys_ = {};
    next_ = 0;
}

TGradientCache &SkinGradientCache()
{
    static TGradientCache cache;
    return cache;
}

void GradientFill(QPainter &p, const QRect &rect, TSkinColour from, TSkinColour to, bool vertical)
{
    if (!p.device() || rect.width() <= 0 || rect.height() <= 0) return;
    QRect box(0, 0, p.device()->width(), p.device()->height());
    if (p.hasClipping()) box &= p.clipBoundingRect().toAlignedRect();
    const QRect visible = box & rect;
    if (visible.isEmpty()) return;
    const int n = vertical ? rect.height() : rect.width();
    const int first = vertical ? visible.top() - rect.top() : visible.left() - rect.left();
    const int last = vertical ? visible.bottom() - rect.top() : visible.right() - rect.left();
    const std::vector<TSkinColour> &run = SkinGradientCache().Get(n, from, to);
    for (int i = first; i <= last; ++i) {
        const QColor colour(SkinColourToRgb(run[size_t(i)]));
        if (vertical) p.fillRect(QRect(rect.left(), rect.top() + i, rect.width(), 1), colour);
        else p.fillRect(QRect(rect.left() + i, rect.top(), 1, rect.height()), colour);
    }
}

void Grayscale(QImage &image)
{
    // RGB888 guarantees the three bytes per pixel that the row arithmetic below counts on; any
    // alpha is lost.
    image = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            uchar *px = row + 3 * x;
            const uchar grey = uchar((px[0] + px[1] + px[2]) / 3);
            px[0] = px[1] = px[2] = grey;
        }
    }
}

namespace SkinBitmapsUnit {

// A new image of the given size and the source's format, each pixel taken from the source
// at the place `from` gives.
template <typename F>
QImage Remap(const QImage &src, int w, int h, F from)
{
    QImage out(w, h, src.format());
    if (src.format() == QImage::Format_Indexed8) out.setColorTable(src.colorTable());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QPoint s = from(x, y);
            out.setPixel(x, y, src.pixel(s));
        }
    return out;
}

} // namespace SkinBitmapsUnit

void MirrorBitmap(QImage &image)
{
    const int w = image.width();
    image = Remap(image, w, image.height(), [w](int x, int y) { return QPoint(w - 1 - x, y); });
}

void FlipBitmap(QImage &image)
{
    const int h = image.height();
    image = Remap(image, image.width(), h, [h](int x, int y) { return QPoint(x, h - 1 - y); });
}

void RotateLeft(QImage &image)
{
    const int w = image.width();
    // Width and height change places. A 3 x 2 image becomes 2 x 3, and its new top-left pixel
    // comes from (2, 0), the old top-right.
    image = Remap(image, image.height(), w, [w](int x, int y) { return QPoint(w - 1 - y, x); });
}

void RotateRight(QImage &image)
{
    const int h = image.height();
    // Here the new top-left pixel comes from (0, h - 1), the old bottom-left corner.
    image = Remap(image, h, image.width(), [h](int x, int y) { return QPoint(y, h - 1 - x); });
}

void CopyBitmap(const QImage &source, QImage &destination) { destination = source.copy(); }
