#pragma once
// The main window's 4-by-4 LED panel: one LED per unit 1 to 16 with the unit's last poll
// result, the LED of the unit being served, and a caption line below. The panel draws on
// a picture of its own; the window shows that picture and installs the panel once it has
// one (the units' state letters are UnitLedStates of PollState.h).

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>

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
    // Redraws the LEDs from UnitLedStates, marks LED n and writes the caption.
    void SetLED(int n, int state, const QString &caption);
    // Makes this panel the one SetLED draws on.
    void Install();

    const QImage &Picture() const { return picture_; }
    // Red, green and blue each below 100.
    QColor LedBaseColour;
    // The window repaints its image.
    std::function<void(const QImage &)> Changed;

    // Geometry of LED (column c, row r), both 1 to 4, in a picture of the given size.
    static QRect LedRect(QSize size, int c, int r);
    // The designed colour of LED (c, r): the base plus (c + r) * 13 in each part, mod 256.
    QColor LedColour(int c, int r) const;

private:
    QImage picture_;
    bool installed_ = false;
};
