// The control painters on real widgets of a skinned window, offscreen: a loaded skin whose
// pictures give every state frame its own colour, and a few pixels of what was drawn.
#include "SkinPaintFixture.h"
#include "skin/manager/SkinQuery.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace SkinPaintTest;

namespace {

// Whole-box combo pictures: frame k has its border and button in Shade(k) (Shade(20 + k)
// for the mirrored set) around a see-through edit area.
QImage ComboPictures(int firstShade)
{
    // The four frames stand side by side, each 50 by 21 pixels, so pixel x of frame f lies at f *
    // 50 + x in the strip.
    QImage img(50 * 4, 21, QImage::Format_RGB32);
    for (int f = 0; f < 4; ++f)
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 50; ++x) {
                // The see-through area covers x 2 to 33 and y 2 to 18. That leaves a border of 2
                // pixels at the left, top and bottom and 16 at the right for the button, the same
                // sizes FillControlPictures passes as margins 2, 2, 16, 2. Change one and the
                // other must follow.
                const bool edit = x >= 2 && x < 34 && y >= 2 && y < 19;
                img.setPixel(f * 50 + x, y, edit ? Key : Shade(firstShade + f));
            }
    return img;
}

// Besides filling the skin for each fixture, this undoes damage:
// BrokenSkinsLeaveEachControlItsPlainLook calls it again before every case. Whatever a case there
// breaks must therefore be set here, frame counts and the combo style included, or the damage
// leaks into the next case.
void FillControlPictures(TSkinData &skin)
{
    skin.ColourButtonFace = SkinColourFromRgb(Face);
    // EditIsFramedFlatOnlyWhenItHasAFrame looks for this colour by its literal value, so the two
    // must change together.
    skin.ColourButtonShadow = SkinColourFromRgb(qRgb(10, 20, 30));
    skin.Buttons.Image = Strip(10, 10, 5);
    skin.Buttons.Frames = 5;
    skin.Buttons.Trans = 0;
    skin.Buttons.SetMargins({});
    skin.Buttons.CheckImage = Strip(13, 13, 4);
    skin.Buttons.CheckFrames = 4;
    skin.Buttons.RadioImage = Strip(13, 13, 4);
    skin.Buttons.RadioFrames = 4;
    // This yellow occurs in none of the other colours set here, so finding it in a picture means
    // that text was drawn in the pressed colour.
    skin.Buttons.HasPressedColour2 = true;
    skin.Buttons.PressedColour2 = SkinColourFromRgb(qRgb(250, 250, 0));
    skin.ComboButton = std::make_unique<TDataSkinBorder>(QStringLiteral("ComboButton"));
    skin.ComboButton->Image = ComboPictures(1);
    skin.ComboButton->Frames = 4;
    // Style 2 goes with pictures of the whole box. With style 0 the combo falls back to its plain
    // look, which the broken skin cases check.
    skin.ComboButton->Style = 2;
    skin.ComboButton->SetMargins({2, 2, 16, 2});
    skin.SunkEdge = std::make_unique<TDataSkinObject>(QStringLiteral("SunkEdge"));
    // Mirroring turns the whole strip round, not each frame. The button moves to the left of each
    // frame, and the frames now run 24, 23, 22, 21 from left to right. The first state is thus the
    // rightmost picture, and the disabled one, Shade(23), is third from the right.
    skin.SunkEdge->Image = ComboPictures(21).mirrored(true, false);
    skin.SunkEdge->Frames = 4;
    // The margins are mirrored too: 16 pixels of button at the left, 2 of border at the right.
    skin.SunkEdge->SetMargins({16, 2, 2, 2});
    skin.UpDownVert = std::make_unique<TDataSkinBorder>(QStringLiteral("UpDown.Vert"));
    // Frames 1 to 4 serve the upper half and 5 to 8 the lower, in the same order of states. A
    // disabled upper half shows 3 and a disabled lower half 4 + 3 = 7.
    skin.UpDownVert->Image = Strip(8, 8, 8);
    skin.UpDownVert->Frames = 8;
}

// Tests here either paint through PaintButton with a state they choose, or send events to the real
// control and read it back with Grab. The first way covers states that are awkward to bring about,
// such as disabled and pressed at once.
class SkinStyleTest : public SkinPaintFixture {
protected:
    void FillPictures(TSkinData &s) override { FillControlPictures(s); }
    QImage PaintButton(QPushButton *b, QStyle::State state)
    {
        QStyleOptionButton o;
        o.initFrom(b);
        // This must follow initFrom, which fills the state from the live widget. The assignment
        // replaces it whole, so focus or hover the widget happens to have cannot change the frame.
        o.state = state;
        o.text = b->text();
        o.icon = b->icon();
        o.iconSize = b->iconSize();
        return Paint<QStyleOptionButton>(b, o, [&](QPainter &p, const QStyleOptionButton &opt) {
            style->drawControl(QStyle::CE_PushButton, &opt, &p, b);
        });
    }
};


} // namespace

// Each state is painted and read at pixel (1, 1), near the corner and away from the centred
// caption. The rows also fix the precedence: without State_Enabled the frame is 3, even with
// hover, press and focus all set.
TEST_F(SkinStyleTest, PushButtonFaceFollowsItsState)
{
    QWidget host;
    auto *b = Add<QPushButton>(host, {10, 10, 80, 30});
    b->setText(QStringLiteral("OK"));
    ShowSkinned(host);
    using S = QStyle::StateFlag;
    const struct {
        QStyle::State state;
        int frame;
    } cases[] = {
        {S::State_Enabled, 1},
        {S::State_Enabled | S::State_Sunken, 2},
        {S::State_Enabled | S::State_MouseOver, 4},
        {S::State_Enabled | S::State_HasFocus, 4},
        // Disabled: frame 3 whatever the mouse does.
        {S::State_None, 3},
        {S::State_MouseOver | S::State_Sunken | S::State_HasFocus, 3},
    };
    for (const auto &c : cases) EXPECT_EQ(Pixel(PaintButton(b, c.state), 1, 1), Rgb(Shade(c.frame))) << c.frame;
}

// The disabled picture is painted with hover and press set as well, so the shadow text colour has
// to win over the pressed one. The enabled pressed picture then shows the opposite: yellow text
// and no shadow colour.
TEST_F(SkinStyleTest, DisabledPushButtonWritesInButtonShadow)
{
    QWidget host;
    auto *b = Add<QPushButton>(host, {10, 10, 120, 40});
    b->setText(QStringLiteral("WWWW"));
    ShowSkinned(host);
    const QImage disabled = PaintButton(b, QStyle::State_MouseOver | QStyle::State_Sunken);
    EXPECT_TRUE(HasColour(disabled, BtnShadow));
    const QImage pressed = PaintButton(b, QStyle::State_Enabled | QStyle::State_Sunken);
    EXPECT_FALSE(HasColour(pressed, BtnShadow));
    // The pressed face takes the skin's pressed text colour.
    EXPECT_TRUE(HasColour(pressed, qRgb(250, 250, 0)));
}

// The caption's line count is read from the picture. This works for letters like A, B and C, which
// have ink in each row of their height; a dotted letter such as i would count as two bands.
TEST_F(SkinStyleTest, CaptionBreaksOnlyAtTheFirstDoubleBar)
{
    QWidget host;
    auto *b = Add<QPushButton>(host, {10, 10, 120, 70});
    ShowSkinned(host);
    // The number of text lines drawn: bands of rows holding anything but the face.
    const auto lines = [&](const QString &t) {
        b->setText(t);
        const QImage img = PaintButton(b, QStyle::State_Enabled);
        int bands = 0;
        bool inText = false;
        for (int y = 0; y < img.height(); ++y) {
            bool text = false;
            // The face of an enabled button at rest is Shade(1) throughout, so a pixel of any
            // other colour is taken for text.
            for (int x = 0; x < img.width(); ++x) text = text || Pixel(img, x, y) != Rgb(Shade(1));
            // A band counts once, at its first row with text. Two lines of text parted by blank
            // rows make inText go true, false and true again, which gives 2.
            if (text && !inText) ++bands;
            inText = text;
        }
        return bands;
    };
    // Only the first double bar breaks, so the rest, B||C, stays together on the second line: 2
    // bands, not 3. Newlines have no such limit and each one breaks, as the last check shows.
    EXPECT_EQ(lines(QStringLiteral("A||B||C")), 2);
    EXPECT_EQ(lines(QStringLiteral("A||B")), 2);
    EXPECT_EQ(lines(QStringLiteral("A|B")), 1);
    EXPECT_EQ(lines(QStringLiteral("A\nB\nC")), 3);
}

// The real button handles these events, so both its click logic and the picture that goes with it
// are checked. The counter runs on through both rounds: it must be 1 after the first and still 1
// after the second.
TEST_F(SkinStyleTest, PressAndReleaseOverTheButtonClicksOnceAndMovingOffClicksNever)
{
    QWidget host;
    auto *b = Add<QPushButton>(host, {10, 10, 80, 30});
    b->setText(QStringLiteral("Go"));
    ShowSkinned(host);
    int clicks = 0;
    QObject::connect(b, &QPushButton::clicked, [&] { ++clicks; });
    // The buttons argument is what is held once the event has happened: the left button for a
    // press or a drag, none for a release. Events are delivered synchronously, so the picture can
    // be read straight after.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), QPointF(b->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(b, &e);
    };
    send(QEvent::MouseButtonPress, {40, 15}, Qt::LeftButton);
    EXPECT_EQ(Pixel(Grab(b), 1, 1), Rgb(Shade(2)));
    send(QEvent::MouseButtonRelease, {40, 15}, Qt::NoButton);
    EXPECT_EQ(clicks, 1);

    send(QEvent::MouseButtonPress, {40, 15}, Qt::LeftButton);
    // The point (200, 100) lies outside the 80 by 30 button. The button comes up while the mouse
    // is still held, and letting go there must not click.
    send(QEvent::MouseMove, {200, 100}, Qt::LeftButton);
    // Only the pressed frame is ruled out, because a raised button shows frame 1 at rest but frame
    // 4 with focus or hover.
    EXPECT_NE(Pixel(Grab(b), 1, 1), Rgb(Shade(2)));
    send(QEvent::MouseButtonRelease, {200, 100}, Qt::NoButton);
    EXPECT_EQ(clicks, 1);
}

// Each 16 by 16 glyph is centred on the 40 by 30 button, so it covers x 12 to 27 and y 7 to 22.
// The pixel (20, 15) is then inside the glyph and (12, 22) is its bottom-left corner.
TEST_F(SkinStyleTest, BitButtonPicksItsGlyphFromTheStrip)
{
    QWidget host;
    auto *b = Add<QPushButton>(host, {10, 10, 40, 30});
    // Two glyphs: green, then red; the bottom-left pixel of each is see-through.
    QImage strip(32, 16, QImage::Format_RGB32);
    strip.fill(Qt::black);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) strip.setPixel(x, y, x < 16 ? qRgb(0, 255, 0) : qRgb(255, 0, 0));
    // Each glyph needs its own key pixel: (0, 15) is the bottom left of the green one and (16, 15)
    // that of the red one. They are set after the loop, which would otherwise paint over them.
    strip.setPixel(0, 15, qRgb(1, 2, 3));
    strip.setPixel(16, 15, qRgb(1, 2, 3));
    b->setProperty("Glyph", strip);
    b->setProperty("NumGlyphs", 2);
    ShowSkinned(host);
    // The widget is an ordinary QPushButton, and the checks below hold only if the style takes it
    // for a BitButton, so the test stops here if it does not.
    ASSERT_EQ(SkinStyle::KindOf(b), SkinStyle::TControlKind::BitButton);
    // No caption: the glyph sits in the middle.
    const QPoint centre(20, 15);
    EXPECT_EQ(Pixel(PaintButton(b, QStyle::State_Enabled), centre.x(), centre.y()), Rgb(qRgb(0, 255, 0)));
    // Pressed asks for glyph 3, which a two-glyph strip lacks: the first one shows.
    EXPECT_EQ(Pixel(PaintButton(b, QStyle::State_Enabled | QStyle::State_Sunken), centre.x(), centre.y()),
              Rgb(qRgb(0, 255, 0)));
    // Disabled: the second glyph, greyed to the mean of its channels.
    const QImage disabled = PaintButton(b, QStyle::State_None);
    // The second glyph is pure red, and its channels average (255 + 0 + 0) / 3 = 85. Green would
    // give the same grey, so this check proves the greying rather than the choice of glyph.
    EXPECT_EQ(Pixel(disabled, centre.x(), centre.y()), Rgb(qRgb(85, 85, 85)));
    // The glyph's corner key lets the face show through.
    EXPECT_EQ(Pixel(disabled, 12, 22), Rgb(Shade(3)));
}

// A flat button leaves the window's face colour at (1, 1) until it is hovered, pressed or held
// down; then it uses the same frames as a push button, 4 for hot and 2 for pressed.
TEST_F(SkinStyleTest, FlatToolButtonShowsNoFaceUnlessHotOrDown)
{
    QWidget host;
    auto *t = Add<QToolButton>(host, {10, 10, 60, 30});
    t->setText(QStringLiteral("Tool"));
    t->setAutoRaise(true);
    ShowSkinned(host);
    // State_AutoRaise is added to whatever state is asked for, so this helper can only paint a
    // flat button.
    const auto paint = [&](QStyle::State state) {
        QStyleOptionToolButton o;
        o.initFrom(t);
        o.state = state | QStyle::State_AutoRaise;
        o.text = t->text();
        o.toolButtonStyle = Qt::ToolButtonTextOnly;
        o.subControls = QStyle::SC_ToolButton;
        return Paint<QStyleOptionToolButton>(t, o, [&](QPainter &p, const QStyleOptionToolButton &opt) {
            style->drawComplexControl(QStyle::CC_ToolButton, &opt, &p, t);
        });
    };
    EXPECT_EQ(Pixel(paint(QStyle::State_Enabled), 1, 1), Rgb(Face));
    EXPECT_EQ(Pixel(paint(QStyle::State_Enabled | QStyle::State_MouseOver), 1, 1), Rgb(Shade(4)));
    EXPECT_EQ(Pixel(paint(QStyle::State_Enabled | QStyle::State_Sunken), 1, 1), Rgb(Shade(2)));
    // Held down: the pressed face and the pressed text colour, with or without the mouse.
    const QImage down = paint(QStyle::State_Enabled | QStyle::State_On);
    EXPECT_EQ(Pixel(down, 1, 1), Rgb(Shade(2)));
    EXPECT_TRUE(HasColour(down, qRgb(250, 250, 0)));
    // A button that is not flat always shows its face.
    t->setAutoRaise(false);
    // This option is built anew because the helper above would add State_AutoRaise again, whatever
    // the widget's own setting.
    QStyleOptionToolButton o;
    o.initFrom(t);
    o.state = QStyle::State_Enabled;
    o.subControls = QStyle::SC_ToolButton;
    const QImage raised = Paint<QStyleOptionToolButton>(t, o, [&](QPainter &p, const QStyleOptionToolButton &opt) {
        style->drawComplexControl(QStyle::CC_ToolButton, &opt, &p, t);
    });
    EXPECT_EQ(Pixel(raised, 1, 1), Rgb(Shade(1)));
}

// The twin wears the plain style and has the same size and caption, so it is the reference for
// what switching off must bring back, pixel for pixel and in the palette.
TEST_F(SkinStyleTest, PaintingOffGivesBackThePlainLookAndPaletteUntilSwitchedOn)
{
    QWidget host;
    auto *b = Add<QPushButton>(host, {10, 10, 80, 30});
    auto *twin = Add<QPushButton>(host, {10, 50, 80, 30}, plain.get());
    b->setText(QStringLiteral("Same"));
    twin->setText(QStringLiteral("Same"));
    // Focus is kept from both buttons, since a focus mark on just one would make the pictures
    // differ and would turn the skinned face to frame 4.
    b->setFocusPolicy(Qt::NoFocus);
    twin->setFocusPolicy(Qt::NoFocus);
    ShowSkinned(host);
    EXPECT_EQ(Pixel(Grab(b), 1, 1), Rgb(Shade(1)));
    EXPECT_TRUE(isSkinned(b));
    EXPECT_EQ(b->palette().color(QPalette::Button).rgb(), Face);
    // The test itself sets no palette, so the attribute can only come from the skin's recolouring.
    // Without this check, finding it cleared later would prove nothing.
    ASSERT_TRUE(b->testAttribute(Qt::WA_SetPalette));

    SetSkinPainting(b, false);
    EXPECT_EQ(Grab(b), Grab(twin));
    EXPECT_EQ(b->palette(), twin->palette());
    EXPECT_FALSE(b->testAttribute(Qt::WA_SetPalette));
    EXPECT_FALSE(isSkinned(b));

    SetSkinPainting(b, true);
    EXPECT_EQ(Pixel(Grab(b), 1, 1), Rgb(Shade(1)));
    EXPECT_EQ(b->palette().color(QPalette::Button).rgb(), Face);
}

// While painted, only the button face gives way to the skin; the yellow text the control chose
// stays. Switching off must then return the control's own palette rather than the default one.
TEST_F(SkinStyleTest, OwnPaletteComesBackExactly)
{
    QWidget host;
    auto *b = Add<QPushButton>(host, {10, 10, 80, 30});
    auto *twin = Add<QPushButton>(host, {10, 50, 80, 30}, plain.get());
    QPalette own = b->palette();
    own.setColor(QPalette::Button, Qt::darkCyan);
    own.setColor(QPalette::ButtonText, Qt::yellow);
    b->setPalette(own);
    twin->setPalette(own);
    ShowSkinned(host);
    Grab(b);
    EXPECT_EQ(b->palette().color(QPalette::Button).rgb(), Face);
    EXPECT_EQ(b->palette().color(QPalette::ButtonText), QColor(Qt::yellow));
    SetSkinPainting(b, false);
    EXPECT_EQ(b->palette(), twin->palette());
    // Comparing palettes looks at their colours only. The resolve mask records which roles were
    // set explicitly and so resist changes inherited from the parent, and it has to be compared
    // separately.
    EXPECT_EQ(b->palette().resolveMask(), twin->palette().resolveMask());
    // Unlike the button in the test before, this one had a palette of its own before the skin
    // came, so the attribute must survive.
    EXPECT_TRUE(b->testAttribute(Qt::WA_SetPalette));
}

TEST_F(SkinStyleTest, RepolishAfterASkinChangeTakesTheNewFace)
{
    QWidget host;
    auto *b = Add<QPushButton>(host, {10, 10, 80, 30});
    auto *c = Add<QCheckBox>(host, {10, 50, 80, 30});
    ShowSkinned(host);
    Grab(b);
    ASSERT_EQ(b->palette().color(QPalette::Button).rgb(), Face);
    // Changing the field alone sends no notice. The button takes the new face from the explicit
    // polish, while the check box, never polished by hand, gets it only from DoSkinChanged.
    skin->ColourButtonFace = SkinColourFromRgb(qRgb(40, 50, 60));
    style->polish(b);
    EXPECT_EQ(b->palette().color(QPalette::Button).rgb(), qRgb(40, 50, 60));
    // The skin's change notice recolours every painted control.
    skin->DoSkinChanged();
    EXPECT_EQ(c->palette().color(QPalette::Window).rgb(), qRgb(40, 50, 60));
}

TEST_F(SkinStyleTest, DisableTagKeepsTheControlPlain)
{
    QWidget host;
    auto *b = Add<QPushButton>(host, {10, 10, 80, 30});
    // The tag is set before the window is shown, so the button is never painted by the skin first.
    b->setProperty("Tag", skin->DisableTag);
    ShowSkinned(host);
    EXPECT_EQ(SkinStyle::PaintingSkin(b), nullptr);
    EXPECT_NE(Pixel(Grab(b), 1, 1), Rgb(Shade(1)));
    EXPECT_FALSE(isSkinned(b));
}

TEST_F(SkinStyleTest, ControlsOfAnUnskinnedWindowArePlain)
{
    QWidget host;
    // The tag goes on the window and not on the button, which must stay plain all the same.
    host.setProperty("Tag", 99);
    auto *b = Add<QPushButton>(host, {10, 10, 80, 30});
    host.show();
    ActivateWindow(&host);
    EXPECT_EQ(SkinStyle::PaintingSkin(b), nullptr);
    EXPECT_NE(Pixel(Grab(b), 1, 1), Rgb(Shade(1)));
}

TEST_F(SkinStyleTest, CheckBoxFramesAndCaption)
{
    QWidget host;
    auto *c = Add<QCheckBox>(host, {10, 10, 120, 21});
    c->setText(QStringLiteral("WWW"));
    c->setTristate(true);
    ShowSkinned(host);
    // The 13 pixel box is centred in the height of 21, so it covers y 4 to 16 at the left edge,
    // and (6, 10) is its middle.
    const QPoint box(6, 10);
    c->setCheckState(Qt::Checked);
    c->setEnabled(false);
    QImage img = Grab(c);
    EXPECT_EQ(Pixel(img, box.x(), box.y()), Rgb(Shade(4)));
    EXPECT_TRUE(HasColour(img, BtnShadow));
    c->setEnabled(true);
    c->setCheckState(Qt::PartiallyChecked);
    // A strip of four frames has no picture of its own for the grayed state, so an enabled grayed
    // box shares frame 4 with the disabled checked one.
    EXPECT_EQ(Pixel(Grab(c), box.x(), box.y()), Rgb(Shade(4)));
    c->setCheckState(Qt::Unchecked);
    img = Grab(c);
    EXPECT_EQ(Pixel(img, box.x(), box.y()), Rgb(Shade(1)));
    EXPECT_FALSE(HasColour(img, BtnShadow));
    // The face under the caption is the skin's.
    EXPECT_EQ(Pixel(img, 118, 1), Rgb(Face));

    // Twelve frames: grayed 9, grayed and disabled 12.
    skin->Buttons.CheckImage = Strip(13, 13, 12);
    // Picture and count change together, since the width of a frame follows from both. No notice
    // is sent; the next grab already has to show the new frames.
    skin->Buttons.CheckFrames = 12;
    c->setCheckState(Qt::PartiallyChecked);
    EXPECT_EQ(Pixel(Grab(c), box.x(), box.y()), Rgb(Shade(9)));
    c->setEnabled(false);
    EXPECT_EQ(Pixel(Grab(c), box.x(), box.y()), Rgb(Shade(12)));
}

// In a control 120 pixels wide the 13 pixel box covers x 107 to 119, and both its ends are read.
// The checked radio button shows frame 2, and its last column must be 118.
TEST_F(SkinStyleTest, RightToLeftPutsTheBoxAtTheRightEdge)
{
    QWidget host;
    auto *c = Add<QCheckBox>(host, {10, 10, 120, 21});
    auto *r = Add<QRadioButton>(host, {10, 40, 120, 21});
    c->setText(QStringLiteral("Right"));
    r->setText(QStringLiteral("Right"));
    c->setLayoutDirection(Qt::RightToLeft);
    r->setLayoutDirection(Qt::RightToLeft);
    r->setChecked(true);
    ShowSkinned(host);
    const QImage ci = Grab(c);
    EXPECT_EQ(Pixel(ci, 119, 10), Rgb(Shade(1)));
    EXPECT_EQ(Pixel(ci, 107, 10), Rgb(Shade(1)));
    EXPECT_EQ(Pixel(ci, 2, 10), Rgb(Face));
    // The radio circle stops one pixel short of the edge.
    const QImage ri = Grab(r);
    EXPECT_EQ(Pixel(ri, 118, 10), Rgb(Shade(2)));
    EXPECT_EQ(Pixel(ri, 119, 10), Rgb(Face));
}

TEST_F(SkinStyleTest, BrokenSkinsLeaveEachControlItsPlainLook)
{
    // Each case pairs one way to damage the skin with the kind of control it affects. The maker
    // runs twice per case, once with the skin style and once with the plain one, so both controls
    // are built alike.
    struct Case {
        const char *name;
        std::function<void(TSkinData &)> breakIt;
        std::function<QWidget *(QWidget &host, QStyle *style)> make;
    };
    // The host owns the control and deletes it at the end of the round. setStyle takes no
    // ownership, so the style must outlive the control.
    const auto button = [](QWidget &host, QStyle *s) -> QWidget * {
        auto *b = new QPushButton(QStringLiteral("B"), &host);
        b->setStyle(s);
        return b;
    };
    const auto check = [](QWidget &host, QStyle *s) -> QWidget * {
        auto *b = new QCheckBox(QStringLiteral("C"), &host);
        b->setStyle(s);
        return b;
    };
    const auto radio = [](QWidget &host, QStyle *s) -> QWidget * {
        auto *b = new QRadioButton(QStringLiteral("R"), &host);
        b->setStyle(s);
        return b;
    };
    const auto combo = [](QWidget &host, QStyle *s) -> QWidget * {
        auto *b = new QComboBox(&host);
        b->addItem(QStringLiteral("one"));
        b->setStyle(s);
        return b;
    };
    // A picture has to hold all its frames: 3 pixels shared by the 5 button frames leave none for
    // each. Check and radio strips need at least four frames, so counts of 2 and 3 are refused
    // although the pictures are still whole.
    const Case cases[] = {
        {"no Buttons", [](TSkinData &d) { d.Buttons.Image = QImage(); }, button},
        {"Buttons of 3 pixels", [](TSkinData &d) { d.Buttons.Image = Strip(1, 10, 3); }, button},
        {"no CheckButton", [](TSkinData &d) { d.Buttons.CheckImage = QImage(); }, check},
        {"two check frames", [](TSkinData &d) { d.Buttons.CheckFrames = 2; }, check},
        {"no RadioButton", [](TSkinData &d) { d.Buttons.RadioImage = QImage(); }, radio},
        {"three radio frames", [](TSkinData &d) { d.Buttons.RadioFrames = 3; }, radio},
        {"no ComboButton", [](TSkinData &d) { d.ComboButton.reset(); }, combo},
        {"ComboButton without a picture", [](TSkinData &d) { d.ComboButton->Image = QImage(); }, combo},
        {"whole-box combo without SunkEdge", [](TSkinData &d) { d.SunkEdge.reset(); }, combo},
        {"combo of another style", [](TSkinData &d) { d.ComboButton->Style = 0; }, combo},
    };
    for (const Case &c : cases) {
        // The skin must be whole before the control is made and shown, so that it is first painted
        // and recoloured and then has something to give back.
        FillControlPictures(*skin);
        QWidget host;
        QWidget *w = c.make(host, style.get());
        QWidget *twin = c.make(host, plain.get());
        w->setGeometry(10, 10, 100, 26);
        twin->setGeometry(10, 60, 100, 26);
        ShowSkinned(host);
        // Without this check a control that was never painted by the skin would pass everything
        // below.
        ASSERT_NE(SkinStyle::PaintingSkin(w), nullptr) << c.name;
        // The skin breaks while the window is already showing and no notice is sent, so the
        // control has to find out by itself at the next query or paint.
        c.breakIt(*skin);
        EXPECT_EQ(SkinStyle::PaintingSkin(w), nullptr) << c.name;
        EXPECT_EQ(Grab(w), Grab(twin)) << c.name;
        EXPECT_EQ(w->palette(), twin->palette()) << c.name;
    }
}

// The 16 pixel button margin puts the button at x 104 to 119 of the left-to-right box and at 0 to
// 15 of the mirrored one, so x 112 and x 7 both fall inside it.
TEST_F(SkinStyleTest, ComboBoxWholeBoxPicturesByStateAndSide)
{
    QWidget host;
    auto *c = Add<QComboBox>(host, {10, 10, 120, 24});
    c->addItem(QStringLiteral("one"));
    auto *left = Add<QComboBox>(host, {10, 50, 120, 24});
    left->addItem(QStringLiteral("one"));
    left->setLayoutDirection(Qt::RightToLeft);
    c->setFocusPolicy(Qt::NoFocus);
    left->setFocusPolicy(Qt::NoFocus);
    ShowSkinned(host);
    // The button side of the picture, at the right.
    EXPECT_EQ(Pixel(Grab(c), 112, 12), Rgb(Shade(1)));
    EXPECT_EQ(Pixel(Grab(left), 7, 12), Rgb(Shade(21)));
    c->setEnabled(false);
    EXPECT_EQ(Pixel(Grab(c), 112, 12), Rgb(Shade(3)));
    EXPECT_EQ(Pixel(Grab(c), 0, 0), Rgb(Shade(3)));
    // The mirrored pictures show the same state: disabled is their third picture too.
    left->setEnabled(false);
    EXPECT_EQ(Pixel(Grab(left), 7, 12), Rgb(Shade(23)));
}

// The frame is a single ring of the shadow colour: column 0 has it, columns 1 and 2 are already
// white. Without a frame the base colour reaches the edge and the shadow colour appears nowhere.
TEST_F(SkinStyleTest, EditIsFramedFlatOnlyWhenItHasAFrame)
{
    QWidget host;
    auto *framed = Add<QLineEdit>(host, {10, 10, 100, 24});
    auto *bare = Add<QLineEdit>(host, {10, 50, 100, 24});
    bare->setFrame(false);
    ShowSkinned(host);
    const QImage f = Grab(framed);
    EXPECT_EQ(Pixel(f, 0, 12), Rgb(qRgb(10, 20, 30)));
    EXPECT_EQ(Pixel(f, 1, 12), Rgb(qRgb(255, 255, 255)));
    EXPECT_EQ(Pixel(f, 2, 12), Rgb(qRgb(255, 255, 255)));
    EXPECT_EQ(Pixel(f, 99, 23), Rgb(qRgb(10, 20, 30)));
    const QImage b = Grab(bare);
    EXPECT_EQ(Pixel(b, 0, 12), Rgb(bare->palette().color(QPalette::Base).rgb()));
    EXPECT_FALSE(HasColour(b, qRgb(10, 20, 30)));
}

TEST_F(SkinStyleTest, SpinBoxHalvesFramesAndMargin)
{
    QWidget host;
    auto *s = Add<QSpinBox>(host, {10, 10, 80, 26});
    s->setRange(0, 100);
    ShowSkinned(host);
    QStyleOptionSpinBox o;
    o.initFrom(s);
    o.frame = true;
    o.subControls = QStyle::SC_All;
    o.buttonSymbols = QAbstractSpinBox::UpDownArrows;
    // The real box stands at 0, the bottom of its range, where stepping down is off. The option
    // allows both steps, so the lower half is painted as enabled too.
    o.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    const QRect buttons = style->subControlRect(QStyle::CC_SpinBox, &o, QStyle::SC_SpinBoxUp, s)
                              .united(style->subControlRect(QStyle::CC_SpinBox, &o, QStyle::SC_SpinBoxDown, s));
    // The rectangle limits the buttons to x 3 to 76 and y 3 to 22, the part left when three pixels
    // of the edit stay clear.
    const QRect inside = buttons.intersected(QRect(3, 3, 80 - 6, 26 - 6));
    // Each half is sampled a quarter of the height from its outer end. With y 3 to 22 that gives 3
    // + 5 = 8 and 22 - 5 = 17, well away from the line between the halves.
    const int x = inside.center().x(), upY = inside.top() + inside.height() / 4, downY = inside.bottom() - inside.height() / 4;
    const auto paint = [&](QStyle::State state, QStyle::SubControls active) {
        QStyleOptionSpinBox opt = o;
        opt.state = state;
        opt.activeSubControls = active;
        return Paint<QStyleOptionSpinBox>(s, opt, [&](QPainter &p, const QStyleOptionSpinBox &op) {
            style->drawComplexControl(QStyle::CC_SpinBox, &op, &p, s);
        });
    };
    // Pressing the upper half: frame 2 there (element frame 2), frame 1 below (frame 5).
    QImage img = paint(QStyle::State_Enabled | QStyle::State_Sunken, QStyle::SC_SpinBoxUp);
    EXPECT_EQ(Pixel(img, x, upY), Rgb(Shade(2)));
    EXPECT_EQ(Pixel(img, x, downY), Rgb(Shade(5)));
    img = paint(QStyle::State_Enabled | QStyle::State_MouseOver, QStyle::SC_SpinBoxDown);
    EXPECT_EQ(Pixel(img, x, upY), Rgb(Shade(1)));
    EXPECT_EQ(Pixel(img, x, downY), Rgb(Shade(8)));
    // Without State_Enabled both halves show their disabled frames, 3 and 7, though the upper one
    // is also marked as pressed.
    img = paint(QStyle::State_Sunken, QStyle::SC_SpinBoxUp);
    EXPECT_EQ(Pixel(img, x, upY), Rgb(Shade(3)));
    EXPECT_EQ(Pixel(img, x, downY), Rgb(Shade(7)));
    // Three pixels of the edit stay clear at its top, bottom and right.
    img = paint(QStyle::State_Enabled, {});
    for (int y = 0; y < 26; ++y)
        for (int px = 0; px < 80; ++px) {
            const bool arrows = Pixel(img, px, y) == Rgb(Shade(1)) || Pixel(img, px, y) == Rgb(Shade(5));
            if (arrows) {
                EXPECT_GE(y, 3) << px << "," << y;
                EXPECT_LT(y, 23) << px << "," << y;
                EXPECT_LT(px, 77) << px << "," << y;
            }
        }
    // The scan above would also pass if no arrows were drawn. These three pixels show that the
    // buttons reach right up to the limits: x 76, y 3 and y 22.
    EXPECT_EQ(Pixel(img, 76, upY), Rgb(Shade(1)));
    EXPECT_EQ(Pixel(img, x, 3), Rgb(Shade(1)));
    EXPECT_EQ(Pixel(img, x, 22), Rgb(Shade(5)));
}

// A missing arrow picture does not turn the whole control plain, as missing pictures do for
// buttons, check boxes and combos. The skin goes on painting the spin box and only the arrow
// halves are drawn another way.
TEST_F(SkinStyleTest, SpinBoxWithoutArrowPicturesDrawsPlainArrowButtons)
{
    skin->UpDownVert.reset();
    QWidget host;
    auto *s = Add<QSpinBox>(host, {10, 10, 80, 26});
    ShowSkinned(host);
    ASSERT_NE(SkinStyle::PaintingSkin(s), nullptr);
    // The arrow halves are drawn from the skin's face colour and outlined in its dark shadow.
    EXPECT_TRUE(HasColour(Grab(s), Face));
}
