#pragma once
// The built-in skins are drawn, not painted by hand: a theme file of a few colours and a
// corner shape becomes the description and every bitmap of one skin.
//
// Theme file: "key=value" lines, ";" starts a comment. Keys: Name, Face, Caption,
// CaptionInactive, CaptionText, Accent, Text, Window, Menu (colours as "r,g,b") and Shape
// ("round" or "square").

#include "LzhEncode.h"

#include <QColor>

struct TSkinTheme {
    QString name;
    QColor face{212, 208, 200};
    QColor caption{10, 36, 106};
    QColor captionInactive{128, 128, 128};
    QColor captionText{255, 255, 255};
    QColor accent{255, 160, 0};
    QColor text{0, 0, 0};
    QColor window{255, 255, 255};
    QColor menu{240, 240, 240};
    bool round = true;
};

// False with a reason for a line that is not a known key or a colour that does not read.
bool ParseSkinTheme(const QByteArray &text, TSkinTheme &theme, QString &error);
// The skin's entries: "skin.ini" first, then the bitmaps (Windows BMP, 24 bits per pixel).
QList<TSkinPackEntry> RenderSkinTheme(const TSkinTheme &theme);

// The pictures the skin engine carries itself: "track.bmp" (a 16 x 4 sunken groove),
// "trackvert.bmp" (its 4 x 16 twin) and "dornalkmenu.bmp" (64 x 16, black on white: the
// restore, maximize, minimize and close glyphs of the system menu).
QList<TSkinPackEntry> RenderSkinResources();
