#include "comm/wire/LinkLeds.h"

#include "comm/wire/PollState.h"
#include "core/Logger.h"

#include <QPainter>
#include <QRandomGenerator>

namespace {
const QColor Silver(192, 192, 192), Grey(128, 128, 128), Red(255, 0, 0), Green(0, 128, 0), Yellow(255, 255, 0);
} // namespace

TLedPanel::~TLedPanel()
{
    if (installed_) SetLEDHook = nullptr;
}

void TLedPanel::Install()
{
    SetLEDHook = [this](int n, int state, const QString &caption) { SetLED(n, state, caption); };
    installed_ = true;
}

QRect TLedPanel::LedRect(QSize size, int c, int r)
{
    const int w = (size.width() - 24) / 4, h = (size.height() - 30) / 4;
    return QRect(5 + (c - 1) * (w + 4), 5 + (r - 1) * (h + 1), w, h);
}

QColor TLedPanel::LedColour(int c, int r) const
{
    const int add = (c + r) * 13;
    return QColor((LedBaseColour.red() + add) % 256, (LedBaseColour.green() + add) % 256, (LedBaseColour.blue() + add) % 256);
}

void TLedPanel::InitLED(QSize size)
{
    try {
        picture_ = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        picture_.fill(Qt::black);
        QRandomGenerator *rnd = QRandomGenerator::global();
        LedBaseColour = QColor(int(rnd->bounded(100)), int(rnd->bounded(100)), int(rnd->bounded(100)));
        QPainter p(&picture_);
        for (int c = 1; c <= 4; ++c)
            for (int r = 1; r <= 4; ++r) p.fillRect(LedRect(picture_.size(), c, r), LedColour(c, r));
        p.end();
        if (Changed) Changed(picture_);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<InitLED>") + ExceptionText(e));
    }
}

void TLedPanel::SetLED(int n, int state, const QString &caption)
{
    try {
        if (picture_.isNull()) return;
        QImage copy = picture_;
        QPainter p(&copy);
        p.setPen(Grey);
        auto draw = [&](int c, int r, const QColor &colour) {
            p.setBrush(colour);
            p.drawRect(LedRect(copy.size(), c, r));
        };
        for (int c = 1; c <= 4; ++c)
            for (int r = 1; r <= 4; ++r) {
                QColor colour = state == 2 ? Silver : LedColour(c, r);
                const int pos = (c - 1) * 4 + r;
                const QChar mark = pos <= UnitLedStates.size() ? UnitLedStates[pos - 1] : QChar();
                if (mark == QLatin1Char('D')) colour = Red;
                else if (mark == QLatin1Char('U')) colour = Green;
                draw(c, r, colour);
            }
        if (n >= 1 && n <= 16) draw((n - 1) / 4 + 1, (n - 1) % 4 + 1, Yellow);
        const int ledHeight = (copy.height() - 30) / 4;
        const int top = 5 * ledHeight + 3;
        // Plain pixels in the caption colour, as on the rest of the panel.
        QFont font = p.font();
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        const int lineHeight = p.fontMetrics().height();
        p.fillRect(QRect(0, top, copy.width(), lineHeight), Qt::black);
        p.setPen(state == 2 ? Yellow : state != 0 ? Green : Red);
        p.drawText(QRect(11, top, copy.width() - 11, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, caption);
        p.end();
        picture_ = copy;
        if (Changed) Changed(picture_);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SetLED>") + ExceptionText(e));
    }
}
