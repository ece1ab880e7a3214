#pragma once
// The main window's 4-by-4 LED panel: one LED per unit 1 to 16 with the unit's last poll
// result, the LED of the unit being served, and a caption line below. The panel draws on
// a picture of its own; the window shows that picture and installs the panel once it has
// one (the units' state letters are UnitLedStates of PollState.h). The polls call it at
// every step: the panel keeps what it shows and draws only the LEDs and the caption that
// changed, each LED from a picture kept per colour; when nothing changed the window is not
// told at all.

#include <QColor>
#include <QImage>
#include <QSize>
#include <QHash>
#include <QString>
#include <array>
#include <functional>

class QPainter;

// Draws LED n (1 to 16; 0 or less draws none) with state 0 error, 1 working, 2 idle and the
// caption below the panel. Without an installed panel nothing is drawn.
inline std::function<void(int n, int state, const QString &caption)> SetLEDHook;
inline void SetLED(int n, int state, const QString &caption)
{
    if (SetLEDHook) SetLEDHook(n, state, caption);
}

class TLedPanel {
public:
    TLedPanel() = default;
    ~TLedPanel();
    TLedPanel(const TLedPanel &) = delete;
    TLedPanel &operator=(const TLedPanel &) = delete;

    // A black picture of the given size with the 16 LEDs in shades of a random base colour.
    void InitLED(QSize size);
    // Shows the LEDs from UnitLedStates, marks LED n and writes the caption; draws and tells
    // the window only what differs from the picture shown.
    void SetLED(int n, int state, const QString &caption);
    // Makes this panel the one SetLED draws on.
    void Install();

    const QImage &Picture() const { return picture_; }
    // Red, green and blue each below 100.
    QColor LedBaseColour;
    // The window shows the new picture; called only when the picture changed.
    std::function<void(const QImage &)> Changed;

    // Geometry of LED (column c, row r), both 1 to 4, in a picture of the given size.
    static QRect LedRect(QSize size, int c, int r);
    // The designed colour of LED (c, r): the base plus (c + r) * 13 in each part, mod 256.
    QColor LedColour(int c, int r) const;

private:
    // LED (c, r) in the colour, from the kept picture of that colour.
    void drawLed(QPainter &p, int c, int r, QRgb colour);

    QImage picture_;
    bool installed_ = false;
    // What the picture shows since the last full drawing (none after InitLED): the colour of
    // each LED, by (c - 1) * 4 + r - 1, and the caption with its colour.
    bool drawn_ = false;
    std::array<QRgb, 16> shownLeds_{};
    QString shownCaption_;
    QRgb shownCaptionColour_ = 0;
    // One LED picture per colour (with its frame), for the picture's size.
    QHash<QRgb, QImage> ledPictures_;
};
