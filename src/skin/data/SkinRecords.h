#pragma once
// The pieces of a loaded skin: element records (a picture cut into margins and state
// frames, with the numbers and colours the painters draw them with) and the colours and
// element slots of one skin description.

#include "skin/draw/SkinBitmaps.h"

#include <QBrush>
#include <QImage>
#include <QList>
#include <QMargins>
#include <QString>
#include <array>
#include <memory>

// One element of a skin.
struct TDataSkinObject {
    virtual ~TDataSkinObject() = default;
    TDataSkinObject() = default;
    TDataSkinObject(const TDataSkinObject &) = default;
    TDataSkinObject(TDataSkinObject &&) = default;
    TDataSkinObject &operator=(const TDataSkinObject &) = default;
    TDataSkinObject &operator=(TDataSkinObject &&) = default;
    explicit TDataSkinObject(const QString &name) : Name(name) {}

    qint32 LeftWidth = 0, TopHeight = 0, RightWidth = 0, BottomHeight = 0;
    QImage Image; // Frames equal state frames side by side (stacked for a few elements)
    qint32 Trans = 0;
    qint32 Tile = 0;
    QString Name;
    qint32 Frames = 0;
    qint32 Style = 0;
    qint32 NormalColour = -1, MouseOverColour = -1, PressedColour = -1;
    TSkinColour NormalColour2 = 0, MouseOverColour2 = 0, PressedColour2 = 0;

    QMargins Margins() const { return QMargins(LeftWidth, TopHeight, RightWidth, BottomHeight); }
    void SetMargins(const QMargins &m)
    {
        LeftWidth = m.left();
        TopHeight = m.top();
        RightWidth = m.right();
        BottomHeight = m.bottom();
    }
};

// An element with a second picture: a tab set's border, a progress chunk, an up-down glyph,
// the combo button's mirrored copy.
struct TDataSkinBorder : TDataSkinObject {
    using TDataSkinObject::TDataSkinObject;
    QImage Image2;
};

struct TDataSkinButton : TDataSkinObject {
    using TDataSkinObject::TDataSkinObject;
    QImage CheckImage, RadioImage;
    qint32 RadioFrames = 0, CheckFrames = 0;
    bool HasNormalColour2 = false, HasMouseOverColour2 = false, HasPressedColour2 = false;
};

// A caption button.
struct TDataSkinSysButton : TDataSkinObject {
    using TDataSkinObject::TDataSkinObject;
    qint32 Action = 0, Align = 0, Xcoord = 0, Ycoord = 0, CombineOp = -1, Visibility = 0, Visibility1 = 0;
};

// The caption: LeftWidth, TopHeight and RightWidth carry the text shift, its vertical shift
// and the right clip; Image is the picture behind the text.
struct TDataSkinTitle : TDataSkinObject {
    using TDataSkinObject::TDataSkinObject;
    static constexpr TSkinColour NoTextColour = 0x1FFFFFFF;
    qint32 TextAlignment = 0, Textbackground = 0, FontHeight = 14, TXTBackleft = 0, TXTBackRight = 0;
    TSkinColour ActiveText = NoTextColour, InActiveText = NoTextColour;
};

// A group box caption.
struct TDataSkinBoxLabel : TDataSkinObject {
    using TDataSkinObject::TDataSkinObject;
    qint32 BackgroundLeftShift = 0, BackgroundRightShift = 0, BackgroundAlignment = 0;
};

// Everything one skin description gives. A load builds a new one and takes it over whole,
// so a load that fails half-way leaves the current skin as it was.
struct TSkinDescription {
    QString SkinName;

    TSkinColour ColourWindowText = 0x80000008, ColourButtonFace = 0x8000000F, ColourScrollbar = 0x80000000,
                ColourHilightText = 0x8000000E, ColourHilight = 0x8000000D, ColourMenubar = 0x8000000F,
                ColourMenu = 0x80000004, ColourMenuText = 0x80000007, ColourButtonText = 0x80000012,
                ColourButtonHilight = 0x80000014, ColourButtonlight = 0x80000014, ColourButtonShadow = 0x80000010,
                ColourButtonDkShadow = 0x80000015, ColourMenuBarText = 0x80000007, ColourTitleTextActive = 0x80000009,
                ColourTitleTextNoActive = 0x80000013;
    QList<TSkinColour> ColourSections;
    std::array<TSkinColour, 10> CustomColors{};
    QBrush FaceBrush;

    // Always present: a load overwrites their fields.
    TDataSkinBorder BorderLeft{QStringLiteral("Left")}, BorderRight{QStringLiteral("Right")},
        BorderTop{QStringLiteral("Top")}, BorderBottom{QStringLiteral("Bottom")};
    TDataSkinButton Buttons{QStringLiteral("Buttons")};
    TDataSkinTitle Title{QStringLiteral("Title")};

    // Present when the skin's section gave the element's picture.
    std::unique_ptr<TDataSkinBorder> Progress;
    std::unique_ptr<TDataSkinObject> MenuBar;
    std::unique_ptr<TDataSkinObject> GroupBoxEdge;
    std::unique_ptr<TDataSkinBoxLabel> GroupBox;
    std::unique_ptr<TDataSkinBorder> Tabs;
    std::unique_ptr<TDataSkinObject> StatusBarEdges, TabPane, ToolBars;
    std::unique_ptr<TDataSkinBorder> ComboButton;
    std::unique_ptr<TDataSkinObject> SunkEdge, ExtraImages, Headerbar, MenuItem, MenuBackground, Scrollbar, HorzScroll,
        VertScroll, HorzScrollThumb, VertScrollThumb;
    std::unique_ptr<TDataSkinObject> TrackbarThumbHorz, TrackbarThumbVert, TrackbarThumbLeft, TrackbarThumbRight,
        TrackbarThumbUp, TrackbarThumbDown;
    std::unique_ptr<TDataSkinBorder> UpDownHorz, UpDownVert;
    std::unique_ptr<TDataSkinObject> Track, TrackVert;
    std::unique_ptr<TDataSkinObject> Toolbar;

    // The caption buttons in section order, then the three buttons of a maximized MDI child.
    std::vector<std::unique_ptr<TDataSkinSysButton>> SysButtons;
};
