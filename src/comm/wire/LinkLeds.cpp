/*
 * Paints a 4-by-4 grid of LEDs and a caption line into an image and hands that image to a
 * callback. Install routes the free SetLED function to the panel, and InitLED must have made the
 * image before SetLED draws anything. Each SetLED call works out the sixteen wanted colours,
 * compares them and the caption with what was drawn last, and repaints only the differences.
 * InitLED forgets that record, so the next call repaints everything.
 */
#include "comm/wire/LinkLeds.h"

#include "comm/wire/PollState.h"
#include "core/Logger.h"

#include <QFont>
#include <QPainter>
#include <QRect>
#include <QRandomGenerator>

namespace {
const QColor Silver(192, 192, 192), Grey(128, 128, 128), Red(255, 0, 0), Green(0, 128, 0), Yellow(255, 255, 0);
} // namespace

TLedPanel::~TLedPanel()
{
    // The hook's function holds a pointer to this panel, so it must not outlive it.
    if (installed_) SetLEDHook = nullptr;
}

void TLedPanel::Install()
{
    SetLEDHook = [this](int n, int state, const QString &caption) { SetLED(n, state, caption); };
    installed_ = true;
}

QRect TLedPanel::LedRect(QSize size, int c, int r)
{
    // The 24 and 30 pixels leave room for margins and gaps. A 224 by 90 picture gives w = 50 and h
    // = 15, so LED (2, 3) starts at x = 5 + 54 = 59, y = 5 + 32 = 37.
    const int w = (size.width() - 24) / 4, h = (size.height() - 30) / 4;
    return QRect(5 + (c - 1) * (w + 4), 5 + (r - 1) * (h + 1), w, h);
}

QColor TLedPanel::LedColour(int c, int r) const
{
    // With a base from InitLED, at most 99 in each part, the largest sum is 99 + 8 * 13 = 203. The
    // wrap at 256 only matters for a base colour set from outside.
    const int add = (c + r) * 13;
    return QColor((LedBaseColour.red() + add) % 256, (LedBaseColour.green() + add) % 256, (LedBaseColour.blue() + add) % 256);
}

void TLedPanel::InitLED(QSize size)
{
    try {
        // At least one pixel each way, since SetLED takes a null image to mean that InitLED has
        // not run.
        picture_ = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        picture_.fill(Qt::black);
        QRandomGenerator *rnd = QRandomGenerator::global();
        LedBaseColour = QColor(int(rnd->bounded(100)), int(rnd->bounded(100)), int(rnd->bounded(100)));
        QPainter p(&picture_);
        for (int c = 1; c <= 4; ++c)
            for (int r = 1; r <= 4; ++r) p.fillRect(LedRect(picture_.size(), c, r), LedColour(c, r));
        p.end();
        // The next poll draws every LED and the caption on this picture.
        drawn_ = false;
        // The kept LED images have the old picture's LED size.
        ledPictures_.clear();
        if (Changed) Changed(picture_);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<InitLED>") + ExceptionText(e));
    }
}

void TLedPanel::drawLed(QPainter &p, int c, int r, QRgb colour)
{
    const QRect at = LedRect(picture_.size(), c, r);
    // All sixteen LEDs have the same size, so the colour alone is enough as the key.
    auto kept = ledPictures_.constFind(colour);
    if (kept == ledPictures_.constEnd()) {
        // The LED with its grey frame, the frame's right and bottom lines one pixel outside
        // the LED's rectangle, as a framed rectangle is drawn.
        QImage led(at.size() + QSize(1, 1), QImage::Format_RGB32);
        led.fill(Qt::black);
        QPainter lp(&led);
        lp.setPen(Grey);
        lp.setBrush(QColor::fromRgb(colour));
        lp.drawRect(QRect(QPoint(0, 0), at.size()));
        lp.end();
        kept = ledPictures_.insert(colour, led);
    }
    // The image is one pixel larger than the LED's rectangle and rows are h + 1 apart, so it ends
    // just above the next LED. One LED can be redrawn without touching its neighbours.
    p.drawImage(at.topLeft(), *kept);
}

void TLedPanel::SetLED(int n, int state, const QString &caption)
{
    try {
        if (picture_.isNull()) return;
        std::array<QRgb, 16> wanted{};
        for (int c = 1; c <= 4; ++c)
            for (int r = 1; r <= 4; ++r) {
                QColor colour = state == 2 ? Silver : LedColour(c, r);
                const int pos = (c - 1) * 4 + r;
                // Units are numbered down the columns: LED (2, 3) is unit 7 and reads the letter
                // at index 6. Positions past the end of the letters get a null character, which
                // matches neither D nor U.
                const QChar mark = pos <= UnitLedStates.size() ? UnitLedStates[pos - 1] : QChar();
                if (mark == QLatin1Char('D')) colour = Red;
                else if (mark == QLatin1Char('U')) colour = Green;
                wanted[size_t(pos - 1)] = colour.rgb();
            }
        // Applied last, so the served unit is yellow whatever its letter says.
        if (n >= 1 && n <= 16) wanted[size_t(n - 1)] = Yellow.rgb();
        const QRgb captionColour = (state == 2 ? Yellow : state != 0 ? Green : Red).rgb();
        const bool captionChanged = !drawn_ || caption != shownCaption_ || captionColour != shownCaptionColour_;
        if (drawn_ && wanted == shownLeds_ && !captionChanged) return;

        QPainter p(&picture_);
        // Turns the position back into column and row: 7 gives 6 / 4 + 1 = 2 and 6 % 4 + 1 = 3.
        for (int pos = 1; pos <= 16; ++pos)
            if (!drawn_ || wanted[size_t(pos - 1)] != shownLeds_[size_t(pos - 1)])
                drawLed(p, (pos - 1) / 4 + 1, (pos - 1) % 4 + 1, wanted[size_t(pos - 1)]);
        if (captionChanged) {
            const int ledHeight = (picture_.height() - 30) / 4;
            const int top = 5 * ledHeight + 3;
            // Plain pixels in the caption colour, as on the rest of the panel.
            QFont font = p.font();
            font.setStyleStrategy(QFont::NoAntialias);
            p.setFont(font);
            const int lineHeight = p.fontMetrics().height();
            // The full width is cleared because the previous caption may have been longer.
            p.fillRect(QRect(0, top, picture_.width(), lineHeight), Qt::black);
            p.setPen(QColor::fromRgb(captionColour));
            p.drawText(QRect(11, top, picture_.width() - 11, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, caption);
        }
        p.end();
        // Recorded only after the drawing, so an exception on the way leaves the old record and
        // the next call tries again.
        drawn_ = true;
        shownLeds_ = wanted;
        shownCaption_ = caption;
        shownCaptionColour_ = captionColour;
        if (Changed) Changed(picture_);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SetLED>") + ExceptionText(e));
    }
}
