/*
 * Builds lamp pictures from bitmap resources and keeps the blink state of a lamp. LedPicture loads
 * the bitmap LedResource names, or a plain image of LedSize when there is none, and repaints its
 * surfaces with FloodFill. TLedState draws nothing: its setters store a flag and leave it to
 * update to derive whether the lamp blinks and which picture shows, and Tick then flips that
 * picture.
 */
#include "platform/LedPictures.h"

#include <QFile>
#include <QList>

// The resources of a static library are registered by hand, from the global namespace.
static bool registerLedResources()
{
    Q_INIT_RESOURCE(Leds);
    return true;
}

static void initResources()
{
    // A function-local static runs the registration once, on the first picture asked for.
    static const bool done = registerLedResources();
    Q_UNUSED(done);
}

QSize LedSize(TLEDStyle style)
{
    switch (style) {
    case TLEDStyle::LEDSmall:
    case TLEDStyle::LEDSqSmall: return {16, 16};
    case TLEDStyle::LEDLarge:
    case TLEDStyle::LEDSqLarge: return {22, 22};
    case TLEDStyle::LEDVertical: return {16, 22};
    case TLEDStyle::LEDHorizontal: return {22, 16};
    }
    return {16, 16};
}

QString LedResource(TLEDStyle style, bool bordered)
{
    // The order must follow TLEDStyle, whose value is the index: LEDSqLarge is 3, so its bordered
    // bitmap is ":/leds/BSQLG".
    static const char *const names[] = {"SM", "LG", "SQSM", "SQLG", "VT", "HZ"};
    return QStringLiteral(":/leds/") + QLatin1Char(bordered ? 'B' : 'N') + QLatin1String(names[int(style)]);
}

void FloodFill(QImage &image, QPoint start, QColor colour)
{
    if (!image.rect().contains(start)) return;
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    const QRgb from = image.pixel(start), to = colour.rgb();
    // Without this return a repainted pixel would still match from and the loop would never end.
    if (from == to) return;
    QList<QPoint> stack{start};
    while (!stack.isEmpty()) {
        const QPoint p = stack.takeLast();
        // A pixel can be stacked by several neighbours; once repainted it no longer matches, so
        // later visits drop it.
        if (!image.rect().contains(p) || image.pixel(p) != from) continue;
        image.setPixel(p, to);
        stack << QPoint(p.x() + 1, p.y()) << QPoint(p.x() - 1, p.y()) << QPoint(p.x(), p.y() + 1) << QPoint(p.x(), p.y() - 1);
    }
}

QImage LedPicture(TLEDStyle style, bool bordered, QColor lamp, QColor border)
{
    initResources();
    QImage image(LedResource(style, bordered));
    if (image.isNull()) {
        // A missing bitmap still gives a lamp of the right size.
        image = QImage(LedSize(style), QImage::Format_RGB32);
        image.fill(QColor(0, 255, 0));
    }
    image = image.convertToFormat(QImage::Format_RGB32);
    FloodFill(image, QPoint(image.width() / 2, image.height() / 2), lamp);
    if (!bordered) FloodFill(image, QPoint(0, 0), border);
    return image;
}

void TLedState::update()
{
    const bool wanted = value_ && blink_;
    // Only the change into blinking sets the "on" picture, so an update during a blink keeps its
    // phase.
    if (wanted && !blinking_) on_ = true;
    blinking_ = wanted;
    if (!blinking_) on_ = value_;
}

bool TLedState::SetValue(bool value)
{
    if (value == value_) return false;
    value_ = value;
    update();
    return true;
}

bool TLedState::SetBlink(bool blink)
{
    if (blink == blink_) return false;
    blink_ = blink;
    update();
    return true;
}

void TLedState::Tick()
{
    if (blinking_) on_ = !on_;
}

void TLedState::Restart()
{
    if (!blinking_) return;
    // Makes update see a blink that is just starting, which puts the "on" picture back.
    blinking_ = false;
    update();
}
