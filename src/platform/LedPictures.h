#pragma once
// The pictures and the state of the main window's indicator lamps. The twelve lamp bitmaps
// (bordered and borderless, six shapes) have a lime lamp area at their centre and, in the
// borderless set, a silver surround from the top-left corner; a lamp's picture is the bitmap
// with those surfaces repainted in the lamp's colours. Window-free: tested without a display.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

enum class TLEDStyle { LEDSmall, LEDLarge, LEDSqSmall, LEDSqLarge, LEDVertical, LEDHorizontal };

// The control size a style forces and the bitmap it loads (":/leds/BSM", ...).
QSize LedSize(TLEDStyle style);
QString LedResource(TLEDStyle style, bool bordered);
// Repaints the surface of one colour that holds start (pixels joined by their sides) in
// colour. A start outside the image changes nothing.
void FloodFill(QImage &image, QPoint start, QColor colour);
// The style's bitmap with its lamp in lamp and, borderless, its surround in border.
QImage LedPicture(TLEDStyle style, bool bordered, QColor lamp, QColor border);

// Which picture a lamp shows and whether it blinks. The lamp blinks only while both Value
// and Blink hold; a blink starts on the "on" picture and each tick shows the other one.
class TLedState {
public:
    bool Value() const { return value_; }
    bool Blink() const { return blink_; }
    bool Blinking() const { return blinking_; }
    // True while the "on" picture shows.
    bool OnShowing() const { return on_; }

    // Each answers true when the picture or the blinking changed.
    bool SetValue(bool value);
    bool SetBlink(bool blink);
    // A tick of the blink timer: the other picture.
    void Tick();
    // The colours changed: a running blink starts again from the "on" picture.
    void Restart();

private:
    void update();
    bool value_ = false, blink_ = true, blinking_ = false, on_ = false;
};
