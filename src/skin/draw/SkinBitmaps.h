#pragma once
// Small stateless routines the skin loader and the painters share: colour mixing, a cached
// gradient fill, a saturation test, and mirroring, flipping, rotating, greying and copying
// of bitmaps. Window-free: they work on QImage and on any QPainter.

#include <QColor>
#include <QImage>
#include <QRect>
#include <array>
#include <vector>

class QPainter;

// A colour as skins write it: red in the low byte, then green, then blue. With the top bit
// set it names a system colour by its index in the low byte.
using TSkinColour = quint32;
constexpr TSkinColour SkinKeyColour = 0xFF00FF; // magenta: transparent wherever skins draw
constexpr TSkinColour SkinSystemColourFlag = 0x80000000u;

// A system colour replaced by its value (the classic desktop scheme); others unchanged.
TSkinColour ResolveSkinColour(TSkinColour c);
QRgb SkinColourToRgb(TSkinColour c);
TSkinColour SkinColourFromRgb(QRgb rgb);
inline QColor SkinQColor(TSkinColour c) { return QColor::fromRgb(SkinColourToRgb(c)); }

// The system colours the painters write with.
constexpr TSkinColour SkinSysWindowText = SkinSystemColourFlag | 8;
constexpr TSkinColour SkinSysButtonFace = SkinSystemColourFlag | 15;
constexpr TSkinColour SkinSysButtonShadow = SkinSystemColourFlag | 16;
constexpr TSkinColour SkinSysButtonText = SkinSystemColourFlag | 18;
constexpr TSkinColour SkinSysButtonHighlight = SkinSystemColourFlag | 20;

// Mixes c1 and c2: weight a below 100 is the percentage of c1, from 100 on its per mille.
TSkinColour Blend(TSkinColour c1, TSkinColour c2, int a);
// 0 to 255; 200 for every colour whose channels are all below 160.
int SaturationLevel(TSkinColour c);

// The least contrast text keeps on its background.
constexpr double ReadableContrast = 4.5;
// The contrast ratio of two colours (1 to 21), as accessibility guidelines measure it.
double ContrastRatio(const QColor &a, const QColor &b);
// Text of colour text as it is written on background: the colour itself where it reads at
// least ReadableContrast, else moved toward white (on a dark background) or black (on a
// light one) only as far as it must, so that it keeps a hint of its own colour.
QColor ReadableTextColour(const QColor &text, const QColor &background);

// The colour runs of gradients, kept in 16 slots handed out in turn, so that repainting the
// same caption or tool bar computes nothing again.
class TGradientCache {
public:
    static constexpr int SlotCount = 16;
    // The run of n colours from `from` to `to` (n > 0).
    const std::vector<TSkinColour> &Get(int n, TSkinColour from, TSkinColour to);
    // Slots that hold a run.
    int Used() const;
    // The slot the next new run goes into.
    int NextSlot() const { return next_; }
    const std::vector<TSkinColour> &Slot(int i) const { return slots_[size_t(i)]; }
    void Clear();

private:
    struct TSlotKey {
        int n = 0;
        TSkinColour from = 0, to = 0;
    };
    std::array<std::vector<TSkinColour>, SlotCount> slots_;
    std::array<TSlotKey, SlotCount> keys_{};
    int next_ = 0;
};
// The run computed directly: colour i = from + (d/2 + i*delta) / d per channel, d = n - 1.
std::vector<TSkinColour> GradientRun(int n, TSkinColour from, TSkinColour to);
// The process's cache (GUI thread only).
TGradientCache &SkinGradientCache();

// Paints rect line by line from `from` to `to`, top to bottom (vertical) or left to right,
// only where the painter's device and clip let it show; the lines keep the colours of a
// full paint.
void GradientFill(QPainter &p, const QRect &rect, TSkinColour from, TSkinColour to, bool vertical);

// In place; Grayscale also makes the image 24-bit.
void Grayscale(QImage &image);
void MirrorBitmap(QImage &image);
void FlipBitmap(QImage &image);
// A quarter turn counter-clockwise: the right edge becomes the top.
void RotateLeft(QImage &image);
// A quarter turn clockwise: the left edge becomes the top, read upward.
void RotateRight(QImage &image);
void CopyBitmap(const QImage &source, QImage &destination);
