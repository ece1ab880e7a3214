/*
 * Cuts frames out of skin pictures and paints them at a wanted size, stretched, tiled or centred.
 * On the usual path SkinFrameRect finds the frame, its parts are composed into a work image,
 * Cached keeps that image, and Present draws it in bands, with or without the key colour.
 * StretchNinePart, DrawThreePartHorz and DrawThreePartVert skip the work image, the cache and the
 * key colour and draw straight onto the painter. The draw cache is the state these functions
 * share, one per thread. RegionFromColorKey stands apart and turns a bitmap's non-key pixels into
 * a region.
 */
#include "skin/draw/SkinElements.h"

#include <QCache>
#include <QPainter>
#include <algorithm>
#include <vector>

namespace SkinElementsUnit {

// A rectangle given by its edges, right and bottom exclusive.
QRect Edges(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }

// Edges yields a negative width when right lies left of left, and StretchCopy relies on this test
// to drop such pieces.
bool HasArea(const QRect &r) { return r.width() > 0 && r.height() > 0; }

// Copies a part of src onto dst, stretched without smoothing when the sizes differ.
void StretchCopy(QPainter &p, const QRect &dst, const QImage &src, const QRect &srcRect)
{
    if (!HasArea(dst) || !HasArea(srcRect)) return;
    if (dst.size() == srcRect.size()) p.drawImage(dst.topLeft(), src, srcRect);
    else p.drawImage(dst.topLeft(), src.copy(srcRect).scaled(dst.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

QImage NewWorkImage(const QSize &size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::black);
    return img;
}

// The painters draw the same faces, borders and frames at the same sizes on every paint:
// what a picture gives at a size is kept in a small cache per thread, by the picture's
// cache key (which changes whenever the picture does) and everything else the result
// depends on. The caches hold at most a few megabytes each; the least used go first.
enum TDrawKind : quint8 { dkNinePart, dkFrame, dkMasked, dkStrip, dkPart };
// Fields a kind does not use stay 0, and some are borrowed: dkMasked keeps the key colour in
// frame, dkPart the source position in l and t. The kind keeps such keys apart. Whatever else
// comes to influence a cached image must be added here and to qHash, or a stale picture would be
// drawn.
struct TDrawKey {
    qint64 picture = 0;
    int w = 0, h = 0, l = 0, t = 0, r = 0, b = 0, frame = 0, count = 0;
    quint8 kind = 0, flags = 0;
    bool operator==(const TDrawKey &) const = default;
};
size_t qHash(const TDrawKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.picture, k.w, k.h, k.l, k.t, k.r, k.b, k.frame, k.count, k.kind, k.flags);
}

constexpr qsizetype DrawCacheBytes = 24 * 1024 * 1024;

// Being thread_local, the cache needs no lock, but each thread that draws has its own budget,
// counted in bytes of pixel data.
QCache<TDrawKey, QImage> &DrawCache()
{
    thread_local QCache<TDrawKey, QImage> cache(DrawCacheBytes);
    return cache;
}

template <class Make>
QImage Cached(const TDrawKey &key, Make &&make)
{
    QCache<TDrawKey, QImage> &cache = DrawCache();
    // The hit is returned by value: the QImage shares its pixels by reference count, so the
    // caller's image stays valid if the entry is later evicted.
    if (const QImage *hit = cache.object(key)) return *hit;
    QImage made = make();
    // One image may take less than an eighth of the budget, 3 MiB, so that a big one cannot push
    // out many small ones. A 1024 x 768 image at 4 bytes a pixel is exactly 3 MiB and is made anew
    // on each call. The cache owns the heap copy.
    if (!made.isNull() && made.sizeInBytes() < DrawCacheBytes / 8) cache.insert(key, new QImage(made), made.sizeInBytes());
    return made;
}

// The top-left part of the bitmap of the given size with the key colour's pixels made
// see-through, premultiplied (the format the raster painter blends fastest).
QImage MaskedImage(const QImage &bitmap, const QSize &size, TSkinColour key)
{
    TDrawKey k;
    k.picture = bitmap.cacheKey();
    k.w = size.width(), k.h = size.height();
    k.frame = int(key);
    k.kind = dkMasked;
    return Cached(k, [&] {
        const QImage part = bitmap.size() == size ? bitmap : bitmap.copy(0, 0, size.width(), size.height());
        QImage masked = part.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The alpha byte is masked off both sides, since SkinColourToRgb sets it to 255 while a
        // pixel may hold another value. Matching pixels become 0 in full, because a premultiplied
        // pixel without alpha must have no colour either.
        const QRgb keyRgb = SkinColourToRgb(key) & 0xFFFFFF;
        bool keyed = false;
        for (int y = 0; y < masked.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(masked.scanLine(y));
            for (int x = 0; x < masked.width(); ++x)
                if ((row[x] & 0xFFFFFF) == keyRgb) row[x] = 0, keyed = true;
        }
        // Without a key pixel the picture is drawn as it is, opaque, which is faster.
        return keyed ? masked : part;
    });
}

// Draws a work image at the rectangle, leaving out the key colour when transparent.
void Present(QPainter &p, const QRect &rect, const QImage &img, bool transparent)
{
    if (transparent) DrawTransparent(p, rect, img, SkinKeyColour);
    else DrawInBands(p, rect.topLeft(), img);
}

// Margins cut out of a frame: each at least 0, and the two of an axis together no more
// than the frame's own extent along it, so no piece reaches outside the frame.
QMargins FrameMargins(const QMargins &m, const QSize &frame)
{
    const int fw = std::max(frame.width(), 0), fh = std::max(frame.height(), 0);
    // The left margin is served first and the right gets what remains: in a frame 10 wide, margins
    // 7 and 6 become 7 and 3. Top and bottom work the same way.
    const int l = std::clamp(m.left(), 0, fw), r = std::clamp(m.right(), 0, fw - l);
    const int t = std::clamp(m.top(), 0, fh), b = std::clamp(m.bottom(), 0, fh - t);
    return QMargins(l, t, r, b);
}

struct TNinePiece {
    QRect dst, src;
    bool middle;
};

// The nine parts in drawing order (the middle sixth, so the right and bottom parts cover
// tiles that run past it), for a W x H target from the frame fr.
std::vector<TNinePiece> NinePieces(int W, int H, const QRect &fr, QMargins m)
{
    m = FrameMargins(m, fr.size());
    // A target too small for both margins of an axis gives them up, and the middle then takes the
    // frame's whole extent. With W = 8 and margins 5 and 5, the full frame width is squeezed into
    // 8 pixels.
    if (W < m.left() + m.right()) m.setLeft(0), m.setRight(0);
    if (H < m.top() + m.bottom()) m.setTop(0), m.setBottom(0);
    const int L = m.left(), T = m.top(), R = m.right(), B = m.bottom();
    const int ox = fr.left(), oy = fr.top(), fw = fr.width(), fh = fr.height();
    std::vector<TNinePiece> pieces;
    const auto add = [&](bool when, const QRect &dst, const QRect &src, bool middle = false) {
        if (when) pieces.push_back({dst, src, middle});
    };
    add(L > 0 && T > 0, Edges(0, 0, L, T), Edges(ox, oy, ox + L, oy + T));
    add(L > 0 && B > 0, Edges(0, H - B, L, H), Edges(ox, oy + fh - B, ox + L, oy + fh));
    add(R > 0 && T > 0, Edges(W - R, 0, W, T), Edges(ox + fw - R, oy, ox + fw, oy + T));
    add(L > 0, Edges(0, T, L, H - B), Edges(ox, oy + T, ox + L, oy + fh - B));
    add(T > 0, Edges(L, 0, W - R, T), Edges(ox + L, oy, ox + fw - R, oy + T));
    // The middle is added even when it has no area; the drawing calls skip it then. For a 100 x 40
    // target, a 30 x 20 frame and margins of 5, it takes 20 x 10 source pixels to 90 x 30.
    add(true, Edges(L, T, W - R, H - B), Edges(ox + L, oy + T, ox + fw - R, oy + fh - B), true);
    add(R > 0 && B > 0, Edges(W - R, H - B, W, H), Edges(ox + fw - R, oy + fh - B, ox + fw, oy + fh));
    add(R > 0, Edges(W - R, T, W, H - B), Edges(ox + fw - R, oy + T, ox + fw, oy + fh - B));
    add(B > 0, Edges(L, H - B, W - R, H), Edges(ox + L, oy + fh - B, ox + fw - R, oy + fh));
    return pieces;
}

} // namespace SkinElementsUnit

using namespace SkinElementsUnit;

void DrawInBands(QPainter &p, const QPoint &at, const QImage &img, const QRect &source)
{
    // A null source means the whole image. Any other is cut to the image first, and the corner of
    // what is left lands on at.
    const QRect src = source.isNull() ? img.rect() : source & img.rect();
    for (int y = 0; y < src.height(); y += PaintBandRows)
        p.drawImage(QPoint(at.x(), at.y() + y), img, QRect(src.x(), src.y() + y, src.width(), std::min(PaintBandRows, src.height() - y)));
}

// A textured brush continues across the bands, because its origin belongs to the painter and not
// to the filled rectangle.
void FillInBands(QPainter &p, const QRect &rect, const QBrush &brush)
{
    for (int y = 0; y < rect.height(); y += PaintBandRows)
        p.fillRect(QRect(rect.x(), rect.y() + y, rect.width(), std::min(PaintBandRows, rect.height() - y)), brush);
}

// Frames count from 1, so frameIndex must lie between 1 and frameCount. In a 66 x 16 picture with
// 4 frames side by side each is 16 wide, frame 3 starts at x = 32, and the last 2 columns belong
// to no frame.
QRect SkinFrameRect(const QSize &picture, int frameIndex, int frameCount, bool vertical)
{
    if (frameCount < 1) frameCount = 1;
    if (vertical) {
        const int fh = picture.height() / frameCount;
        return QRect(0, (frameIndex - 1) * fh, picture.width(), fh);
    }
    const int fw = picture.width() / frameCount;
    return QRect((frameIndex - 1) * fw, 0, fw, picture.height());
}

// Only the size of rect enters the key, not its position, so the same face drawn in several places
// is composed once while it stays cached.
QImage MakeNinePartBitmap(const QRect &rect, const QImage &picture, const QMargins &margins, int frameIndex, int frameCount,
                          bool tile, bool vertical)
{
    if (!HasArea(rect)) return {};
    TDrawKey key;
    key.picture = picture.cacheKey();
    key.w = rect.width(), key.h = rect.height();
    key.l = margins.left(), key.t = margins.top(), key.r = margins.right(), key.b = margins.bottom();
    key.frame = frameIndex, key.count = frameCount;
    key.kind = dkNinePart;
    key.flags = quint8((tile ? 1 : 0) | (vertical ? 2 : 0));
    return Cached(key, [&] {
        QImage out = NewWorkImage(rect.size());
        const QRect fr = SkinFrameRect(picture.size(), frameIndex, frameCount, vertical);
        QPainter p(&out);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (const TNinePiece &piece : NinePieces(rect.width(), rect.height(), fr, margins)) {
            if (piece.middle && tile) TileBitmap(p, piece.dst, picture, piece.src);
            else StretchCopy(p, piece.dst, picture, piece.src);
        }
        // The painter must let go of the image before it is returned, as a QImage should not be
        // moved or copied while it is painted on.
        p.end();
        return out;
    });
}

void DrawSkinImage(QPainter &p, const QRect &rect, const QImage &picture, const QMargins &margins, int frameIndex,
                   int frameCount, bool transparent, bool tile, bool vertical)
{
    const QImage img = MakeNinePartBitmap(rect, picture, margins, frameIndex, frameCount, tile, vertical);
    if (!img.isNull()) Present(p, rect, img, transparent);
}

// Draws the border parts alone and leaves what lies under the middle untouched. The pieces are
// laid out from (0, 0), hence the shift to the rect's corner.
void StretchNinePart(QPainter &p, const QRect &rect, const QImage &picture, const QMargins &margins, int frameIndex,
                     int frameCount, bool vertical)
{
    if (!HasArea(rect)) return;
    const QRect fr = SkinFrameRect(picture.size(), frameIndex, frameCount, vertical);
    for (const TNinePiece &piece : NinePieces(rect.width(), rect.height(), fr, margins))
        if (!piece.middle) StretchCopy(p, piece.dst.translated(rect.topLeft()), picture, piece.src);
}

void DrawThreePartStrip(QPainter &p, const QRect &rect, const QImage &picture, const QMargins &margins, int frameIndex,
                        int frameCount, bool transparent, bool vertical)
{
    if (!HasArea(rect)) return;
    TDrawKey key;
    key.picture = picture.cacheKey();
    key.w = rect.width(), key.h = rect.height();
    // Top and bottom margins are left out of the key because the strip does not use them.
    key.l = margins.left(), key.r = margins.right();
    key.frame = frameIndex, key.count = frameCount;
    key.kind = dkStrip;
    key.flags = quint8(vertical ? 2 : 0);
    const QImage out = Cached(key, [&] {
        const QRect fr = SkinFrameRect(picture.size(), frameIndex, frameCount, vertical);
        const QMargins m = FrameMargins(margins, fr.size());
        const int W = rect.width(), H = rect.height(), L = m.left(), R = m.right();
        QImage img = NewWorkImage(rect.size());
        QPainter q(&img);
        q.setCompositionMode(QPainter::CompositionMode_Source);
        StretchCopy(q, Edges(0, 0, L, H), picture, QRect(fr.left(), fr.top(), L, fr.height()));
        const int mid = fr.width() - L - R;
        // Without middle columns the loop would never advance. With W = 100, margins of 10 and a
        // frame 50 wide, tiles of 30 start at 10, 40 and 70; the last runs to 100, so the right
        // end has to be drawn after the loop to cover 90 to 100.
        if (mid > 0)
            for (int x = L; x < W - R; x += mid)
                StretchCopy(q, Edges(x, 0, x + mid, H), picture, QRect(fr.left() + L, fr.top(), mid, fr.height()));
        StretchCopy(q, Edges(W - R, 0, W, H), picture, QRect(fr.left() + fr.width() - R, fr.top(), R, fr.height()));
        q.end();
        return img;
    });
    Present(p, rect, out, transparent);
}

void DrawThreePartHorz(QPainter &p, const QRect &rect, const QImage &picture, const QMargins &margins, int frameIndex,
                       int frameCount, bool vertical)
{
    if (!HasArea(rect)) return;
    const QRect fr = SkinFrameRect(picture.size(), frameIndex, frameCount, vertical);
    const QMargins m = FrameMargins(margins, fr.size());
    const int L = m.left(), R = m.right(), fh = fr.height(), fw = fr.width();
    // The frame keeps its own height and is centred when the rect is taller: 16 in 24 starts 4
    // down. Only the middle part stretches in width, and StretchCopy drops it when the two ends
    // leave it no room.
    const int top = rect.top() + (fh < rect.height() ? (rect.height() - fh) / 2 : 0);
    StretchCopy(p, QRect(rect.left(), top, L, fh), picture, QRect(fr.left(), fr.top(), L, fh));
    StretchCopy(p, QRect(rect.left() + L, top, rect.width() - L - R, fh), picture, QRect(fr.left() + L, fr.top(), fw - L - R, fh));
    StretchCopy(p, QRect(rect.left() + rect.width() - R, top, R, fh), picture, QRect(fr.left() + fw - R, fr.top(), R, fh));
}

void DrawThreePartVert(QPainter &p, const QRect &rect, const QImage &picture, const QMargins &margins, int frameIndex,
                       int frameCount, bool vertical)
{
    if (!HasArea(rect)) return;
    const QRect fr = SkinFrameRect(picture.size(), frameIndex, frameCount, vertical);
    const QMargins m = FrameMargins(margins, fr.size());
    const int T = m.top(), B = m.bottom(), fh = fr.height(), fw = fr.width();
    // The same centring across the width, rounded down: a frame 10 wide in 15 starts 2 in.
    const int left = rect.left() + (fw < rect.width() ? (rect.width() - fw) / 2 : 0);
    StretchCopy(p, QRect(left, rect.top(), fw, T), picture, QRect(fr.left(), fr.top(), fw, T));
    StretchCopy(p, QRect(left, rect.top() + T, fw, rect.height() - T - B), picture, QRect(fr.left(), fr.top() + T, fw, fh - T - B));
    StretchCopy(p, QRect(left, rect.top() + rect.height() - B, fw, B), picture, QRect(fr.left(), fr.top() + fh - B, fw, B));
}

void DrawFrame(QPainter &p, const QRect &rect, const QImage &picture, int frameIndex, int frameCount, bool transparent)
{
    if (!HasArea(rect)) return;
    TDrawKey key;
    key.picture = picture.cacheKey();
    key.w = rect.width(), key.h = rect.height();
    key.frame = frameIndex, key.count = frameCount;
    key.kind = dkFrame;
    const QImage out = Cached(key, [&] {
        QImage img = NewWorkImage(rect.size());
        QPainter q(&img);
        q.setCompositionMode(QPainter::CompositionMode_Source);
        StretchCopy(q, QRect(QPoint(0, 0), rect.size()), picture, SkinFrameRect(picture.size(), frameIndex, frameCount, false));
        q.end();
        return img;
    });
    Present(p, rect, out, transparent);
}

void DrawFrameCentred(QPainter &p, const QRect &rect, const QImage &picture, int frameIndex, int frameCount,
                      bool transparent)
{
    if (rect.width() < 0 || rect.height() < 0) return;
    const QRect fr = SkinFrameRect(picture.size(), frameIndex, frameCount, false);
    if (!HasArea(fr)) return;
    // Taking the frame through the cache matters for the mask too: a fresh copy would carry a new
    // cacheKey on every paint, and MaskedImage would never find its earlier result.
    const QImage frame = SkinImagePart(picture, fr);
    // The frame is not scaled, so one wider than the rect sticks out on both sides: 16 in 10
    // starts at -3.
    const QPoint at(rect.left() + (rect.width() - fr.width()) / 2, rect.top() + (rect.height() - fr.height()) / 2);
    Present(p, QRect(at, fr.size()), frame, transparent);
}

QImage SkinImagePart(const QImage &picture, const QRect &part)
{
    const QRect &r = part;
    if (!HasArea(r) || picture.isNull()) return {};
    TDrawKey key;
    key.picture = picture.cacheKey();
    key.l = r.left(), key.t = r.top(), key.w = r.width(), key.h = r.height();
    key.kind = dkPart;
    return Cached(key, [&] { return picture.copy(r); });
}

void DrawTransparent(QPainter &p, const QRect &rect, const QImage &bitmap, TSkinColour key)
{
    if (!HasArea(rect) || bitmap.isNull()) return;
    // Only the rect's size of the bitmap is used, so a larger bitmap is cropped, not shrunk.
    const QImage masked = MaskedImage(bitmap, rect.size(), key);
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    DrawInBands(p, rect.topLeft(), masked);
    p.restore();
}

// Lays whole tiles from the top-left corner of dest without clipping, so they may run past its
// right and bottom edges: tiles 20 wide in a dest of 50 end at 60. Whoever calls this must paint
// over the overrun or set a clip. A source without area is refused, as a step of 0 would loop
// forever.
void TileBitmap(QPainter &p, const QRect &dest, const QImage &bitmap, const QRect &source)
{
    const int w = source.width(), h = source.height();
    if (w <= 0 || h <= 0) return;
    const QImage tile = bitmap.copy(source);
    for (int x = dest.left(); x < dest.left() + dest.width(); x += w)
        for (int y = dest.top(); y < dest.top() + dest.height(); y += h) p.drawImage(QPoint(x, y), tile);
}

QRegion RegionFromColorKey(const QImage &bitmap, int x, int y, TSkinColour key, int redTolerance, int greenTolerance,
                           int blueTolerance)
{
    const QImage img = bitmap.convertToFormat(QImage::Format_RGB32);
    const QRgb k = SkinColourToRgb(key);
    // Tolerance reaches upward only and stops at 255: a key channel of 250 with tolerance 10
    // accepts 250 to 255, but not 249.
    const auto inRange = [](int v, int from, int tolerance) { return v >= from && v <= std::min(255, from + tolerance); };
    std::vector<QRect> runs;
    for (int y0 = 0; y0 < img.height(); ++y0) {
        const auto *row = reinterpret_cast<const QRgb *>(img.constScanLine(y0));
        int x0 = 0;
        // Each pass skips key pixels, then gathers the run up to the next key pixel. In a row of
        // two key pixels, three others and one key pixel, the run starts at 2 and is 3 wide; the
        // final key pixel leaves x0 equal to s and adds nothing.
        while (x0 < img.width()) {
            const auto isKey = [&](QRgb c) {
                return inRange(qRed(c), qRed(k), redTolerance) && inRange(qGreen(c), qGreen(k), greenTolerance) &&
                       inRange(qBlue(c), qBlue(k), blueTolerance);
            };
            while (x0 < img.width() && isKey(row[x0])) ++x0;
            const int s = x0;
            while (x0 < img.width() && !isKey(row[x0])) ++x0;
            if (x0 > s) runs.push_back(QRect(s + x, y0 + y, x0 - s, 1));
        }
    }
    QRegion region;
    // setRects needs rectangles that do not overlap, sorted by row and then from left to right,
    // with equal heights within a row. The scan produces them in just that order, so it must not
    // be changed.
    if (!runs.empty()) region.setRects(runs.data(), int(runs.size()));
    return region;
}
