/*
 * Builds a complete skin in memory as the byte stream a skin object reads, so the tests need no
 * skin files. The caller's shape decides which elements go in; MenuSkinStream writes the matching
 * ini text, paints the pictures with Strip, packs both and puts the length in front. The colour
 * constants link the two sides: they are painted into the frames here and expected in grabbed
 * pixels by the tests. A change to a colour, an end width or the order of the button sections
 * therefore affects the tests as well.
 */
#pragma once
// A packed skin for the menu and caption-button tests: the frame of SkinFrameTestSkins,
// and, when asked, a menu bar, menu item and menu background element and a set of caption
// buttons, every frame in a colour of its own so a grabbed pixel tells which one was drawn.

#include "SkinFrameTestSkins.h"
#include "data/SkinFixtures.h"

#include <QPainter>
#include <QtEndian>

namespace SkinMenuTestSkins {

// Menu bar frames (active, inactive), menu item frames, separator, popup background.
constexpr QRgb BarActive = 0xFF0A640A, BarInactive = 0xFF640A0A;
// In the item strip the normal look is frame 1 and the selected look frame 4. The separator colour
// covers just the lower rows of frame 2, and ItemFrame2 fills the rest of that frame.
constexpr QRgb ItemNormal = 0xFF000096, ItemSelected = 0xFF009696, ItemFrame2 = 0xFF323232, Separator = 0xFFFFFF00;
constexpr QRgb PopupBack = 0xFFC87800;
// These are flat colours from the skin's colour section, different from all the picture colours,
// so a pixel also tells whether an element or a plain fill was drawn.
constexpr QRgb MenuColour = 0xFFE0E0F0, HilightColour = 0xFF102030;
// The caption-button frames 1 to 4.
constexpr QRgb CaptionButtonFrame[4] = {0xFFDC0000, 0xFF00DC00, 0xFF0000DC, 0xFFDCDC00};
constexpr int ButtonW = 16, ButtonH = 14;
// This goes into the ini text and into the expected item sizes, so both change together.
constexpr int MenuItemLeft = 3;

// A flag set to false leaves out the ini entries together with their picture. The default bar ends
// of 7 and 5 are also written as plain numbers in the tests of the first button's place, so they
// have to be changed together.
struct TMenuSkinShape {
    bool menuBar = true;
    bool menuItem = true;
    bool menuBackground = true;
    bool buttons = true;
    int menuBarLeft = 7, menuBarRight = 5;
};

// The frames lie side by side, or one above the other when stacked: 5 frames of 40 by 18 in a row
// give 200 by 18, with frame 2 starting at x 40. Frames without a colour in the list turn grey,
// and surplus colours are ignored.
inline QImage Strip(int frameW, int frameH, int frames, bool stacked, const QList<QRgb> &colours)
{
    QImage img(stacked ? frameW : frameW * frames, stacked ? frameH * frames : frameH, QImage::Format_RGB32);
    for (int f = 0; f < frames; ++f) {
        const QRect r = stacked ? QRect(0, f * frameH, frameW, frameH) : QRect(f * frameW, 0, frameW, frameH);
        QPainter(&img).fillRect(r, QColor::fromRgb(colours.value(f, 0xFF808080)));
    }
    return img;
}

// The alpha is dropped, as the ini text holds just the three decimal parts: 0xFFE0E0F0 becomes
// 224,224,240.
inline QByteArray RgbKey(QRgb c)
{
    return QByteArray::number(qRed(c)) + ',' + QByteArray::number(qGreen(c)) + ',' + QByteArray::number(qBlue(c));
}

inline QByteArray MenuSkinStream(const TMenuSkinShape &shape = {})
{
    using namespace SkinFixture;
    using SkinFrameTestSkins::BorderPicture;
    QByteArray ini = "[TitlebarSkin]\r\nSkinName=Menus\r\n[Personality]\r\n"
                     "Left=left.bmp\r\nLeftFrame=2\r\nLeftTrans=0\r\n"
                     "Right=right.bmp\r\nRightFrame=2\r\nRightTrans=0\r\n"
                     "Bottom=bottom.bmp\r\nBottomFrame=2\r\nBottomTrans=0\r\n"
                     "Top=top.bmp\r\nTopFrame=2\r\nTopTrans=0\r\nTextShift=24\r\nTextRightClip=90\r\n";
    QList<TSkinPackEntry> pictures{Picture(QStringLiteral("left.bmp"), BorderPicture(4, 20, 2, false, qRgb(200, 0, 0), false)),
                                   Picture(QStringLiteral("right.bmp"), BorderPicture(4, 20, 2, false, qRgb(0, 0, 200), false)),
                                   Picture(QStringLiteral("top.bmp"), BorderPicture(40, 20, 2, true, qRgb(200, 200, 0), false)),
                                   Picture(QStringLiteral("bottom.bmp"), BorderPicture(40, 4, 2, true, qRgb(0, 200, 200), false))};
    if (shape.menuBar) {
        // These keys belong to the Personality section, so they have to be added before the
        // Colours heading below opens the next one.
        ini += "menuBar=menubar.bmp\r\nTileMenu=1\r\nTileLeftMenu=" + QByteArray::number(shape.menuBarLeft) +
               "\r\nTileRightMenu=" + QByteArray::number(shape.menuBarRight) + "\r\n";
        pictures.append(Picture(QStringLiteral("menubar.bmp"), Strip(60, 20, 2, true, {BarActive, BarInactive})));
    }
    ini += "[Colours]\r\nMenu=" + RgbKey(MenuColour) + "\r\nMenubar=" + RgbKey(MenuColour) + "\r\nHilight=" + RgbKey(HilightColour) +
           "\r\nMenuText=0,0,0\r\nMenuBarText=0,0,0\r\nHilightText=255,255,255\r\nButtonShadow=128,128,128\r\n"
           "ButtonHilight=255,255,255\r\n";
    if (shape.menuItem) {
        ini += "[MenuItem]\r\nImage=menuitem.bmp\r\nLeftWidth=" + QByteArray::number(MenuItemLeft) +
               "\r\nRightWidth=3\r\nTopHeight=0\r\nBottomHeight=0\r\nTrans=0\r\n";
        QImage item = Strip(40, 18, 5, false, {ItemNormal, ItemFrame2, 0xFF404040, ItemSelected, 0xFF505050});
        // The separator is the bottom of frame 2.
        QPainter(&item).fillRect(QRect(40, 14, 40, 4), QColor::fromRgb(Separator));
        pictures.append(Picture(QStringLiteral("menuitem.bmp"), item));
    }
    if (shape.menuBackground) {
        ini += "[MenuBackground]\r\nImage=menubackground.bmp\r\nLeftWidth=2\r\nRightWidth=2\r\nTopHeight=2\r\nBottomHeight=2\r\n";
        pictures.append(Picture(QStringLiteral("menubackground.bmp"), Strip(40, 40, 1, false, {PopupBack})));
    }
    if (shape.buttons) {
        const QList<QRgb> four{CaptionButtonFrame[0], CaptionButtonFrame[1], CaptionButtonFrame[2], CaptionButtonFrame[3]};
        // The order of these sections has to match TMenuSkinButton below, since tests use its
        // values as element indexes. Maximize and Restore share one place and differ in their
        // Visibility value. Minimize has a picture of just two frames, which covers buttons with
        // fewer than four.
        ini += "[Button.Close]\r\nAction=0\r\nAlign=1\r\nXcoord=24\r\nYcoord=3\r\nVisibility=0\r\nframe=4\r\nButtonImage=close.bmp\r\n"
               "[Button.Maximize]\r\nAction=1\r\nAlign=1\r\nXcoord=44\r\nYcoord=3\r\nVisibility=2\r\nframe=4\r\nButtonImage=close.bmp\r\n"
               "[Button.Restore]\r\nAction=1\r\nAlign=1\r\nXcoord=44\r\nYcoord=3\r\nVisibility=1\r\nframe=4\r\nButtonImage=close.bmp\r\n"
               "[Button.Minimize]\r\nAction=2\r\nAlign=1\r\nXcoord=64\r\nYcoord=3\r\nVisibility=0\r\nframe=2\r\nButtonImage=short.bmp\r\n"
               "[Button.Icon]\r\nAction=3\r\nAlign=0\r\nXcoord=4\r\nYcoord=3\r\nVisibility=0\r\nframe=1\r\nButtonImage=icon.bmp\r\n"
               "[Button.Custom]\r\nAction=50\r\nAlign=0\r\nXcoord=24\r\nYcoord=3\r\nVisibility=0\r\nframe=4\r\nButtonImage=close.bmp\r\n"
               "[Button.Inert]\r\nAction=-2\r\nAlign=0\r\nXcoord=44\r\nYcoord=3\r\nVisibility=0\r\nVisibility1=0\r\nframe=4\r\nButtonImage=close.bmp\r\n";
        pictures.append(Picture(QStringLiteral("close.bmp"), Strip(ButtonW, ButtonH, 4, false, four)));
        pictures.append(Picture(QStringLiteral("short.bmp"), Strip(ButtonW, ButtonH, 2, false, four)));
        pictures.append(Picture(QStringLiteral("icon.bmp"), Strip(ButtonW, ButtonH, 1, false, {0xFF00FF00})));
        // The maximized child's three buttons: four frames each, in the frames' colours.
        ini += "[MDICONTROLS]\r\nImage=mdicontrols.bmp\r\n";
        // Twelve frames of 16 make a strip 192 wide, four for each button in turn. Repeating the
        // same four colours lets a pixel tell the state but not the button.
        pictures.append(Picture(QStringLiteral("mdicontrols.bmp"), Strip(ButtonW, ButtonH, 12, false, four + four + four)));
    }
    const QByteArray packed = Pack(ini, pictures);
    // The stream starts with the packed size as four bytes, lowest first on any host: a size of
    // 300 is stored as 44, 1, 0, 0. The packed data follows directly.
    QByteArray stored(4, '\0');
    qToLittleEndian<quint32>(quint32(packed.size()), stored.data());
    return stored + packed;
}

// The caption-button element indexes of the skin above, in section order.
enum TMenuSkinButton : int { btClose, btMaximize, btRestore, btMinimize, btIcon, btCustom, btInert };

} // namespace SkinMenuTestSkins
