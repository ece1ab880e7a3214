// Control discovery: which painter each control of a skinned window gets, by its class,
// the skin's flags, Tag, class map and callback, and what a few real controls look like
// because of it.
#include "core/Logger.h"
#include "painters/SkinPaintFixture.h"
#include "skin/manager/SkinQuery.h"
#include "skin/window/SkinDiscovery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <vector>

using namespace SkinPaintTest;

namespace {

using K = TSkinPainterKind;

// Gives the skin strips whose frames differ in colour, so one pixel tells which frame was drawn.
// Buttons get five frames, while check boxes, radio buttons and tabs get four each. The frame
// counts have to agree with the pictures made beside them.
void FillButtonPictures(TSkinData &skin)
{
    skin.ColourButtonFace = SkinColourFromRgb(Face);
    skin.Buttons.Image = Strip(10, 10, 5);
    skin.Buttons.Frames = 5;
    skin.Buttons.Trans = 0;
    skin.Buttons.SetMargins({});
    skin.Buttons.CheckImage = Strip(13, 13, 4);
    skin.Buttons.CheckFrames = 4;
    skin.Buttons.RadioImage = Strip(13, 13, 4);
    skin.Buttons.RadioFrames = 4;
    // The skin owns its Tabs element. The rule table below takes it out for the cases that need a
    // skin without one.
    skin.Tabs = std::make_unique<TDataSkinBorder>(QStringLiteral("Tabs"));
    skin.Tabs->Image = Strip(10, 10, 4);
    skin.Tabs->Frames = 4;
}

class SkinDiscoveryTest : public SkinPaintFixture {
protected:
    void FillPictures(TSkinData &s) override { FillButtonPictures(s); }
    // True when the radio button's or check box's indicator was drawn from the skin strip.
    static bool IndicatorFromSkin(QWidget *w)
    {
        // Looks through the whole picture, so it does not matter where in the control the
        // indicator sits. The four shades are the four frames of the check and radio strips.
        const QImage img = Grab(w);
        for (int k = 1; k <= 4; ++k)
            if (HasColour(img, Shade(k))) return true;
        return false;
    }
    // True when the button's face was drawn from the skin's Buttons strip.
    static bool FaceFromSkin(QWidget *w)
    {
        // One pixel just inside the corner stands for the face. It is compared with all five
        // shades because a default or focused button may show another frame than the first.
        const QRgb corner = Pixel(Grab(w), 1, 1);
        for (int k = 1; k <= 5; ++k)
            if (corner == Rgb(Shade(k))) return true;
        return false;
    }
};

// A radio group: a group box holding only radio buttons.
QGroupBox *RadioGroup(QWidget *parent, int buttons = 2)
{
    // The buttons are direct children of the group and sit 25 pixels apart, at 20 and 45 for the
    // usual two. Nothing else goes in, since a control of another kind would make it an ordinary
    // group box.
    auto *g = new QGroupBox(QStringLiteral("Group"), parent);
    for (int i = 0; i < buttons; ++i) {
        auto *r = new QRadioButton(QStringLiteral("R%1").arg(i), g);
        r->setGeometry(10, 20 + 25 * i, 80, 20);
    }
    return g;
}

} // namespace

TEST_F(SkinDiscoveryTest, RuleTableGivesEachControlItsPainterUnderItsFlag)
{
    using Make = std::function<QWidget *(QWidget &)>;
    // One row is a control, the flags and Tabs element taken from the skin, and the expected
    // painter. The factory gets the host as parent, so the host's destruction frees whatever it
    // made.
    struct Case {
        const char *name;
        Make make;
        std::vector<TSkinControlType> off; // flags switched off
        bool noTabs;                       // the skin has no Tabs element
        K expected;
        bool colourChange;
    };
    // Turns factories with different return types into the one function type the table can hold.
    const auto make = [](auto factory) { return Make(factory); };
    const Make tabWidget = make([](QWidget &h) { return new QTabWidget(&h); });
    // Returns the page and not the tab widget. The page is a plain QWidget, so only its place
    // inside the tab widget can make it a tab sheet. Adding it to the tab widget also gives it its
    // parent.
    const Make tabPage = make([](QWidget &h) {
        auto *t = new QTabWidget(&h);
        auto *page = new QWidget;
        t->addTab(page, QStringLiteral("One"));
        return page;
    });
    const Make ownTabBar = make([](QWidget &h) {
        auto *t = new QTabWidget(&h);
        t->addTab(new QWidget, QStringLiteral("One"));
        return static_cast<QWidget *>(t->tabBar());
    });
    const Make radioGroup = make([](QWidget &h) { return RadioGroup(&h); });
    // The line edit is what keeps this from being a radio group, so with xcPanel off no painter is
    // left for it.
    const Make plainGroup = make([](QWidget &h) {
        auto *g = new QGroupBox(&h);
        new QLineEdit(g);
        return g;
    });
    const Make timeEdit = make([](QWidget &h) { return new QTimeEdit(&h); });
    // The calendar popup alone separates the two date edits: with it the control counts as a combo
    // box, without it as an edit.
    const Make dateDropDown = make([](QWidget &h) {
        auto *d = new QDateEdit(&h);
        d->setCalendarPopup(true);
        return d;
    });
    const Make dateUpDown = make([](QWidget &h) { return new QDateEdit(&h); });
    // The icon alone makes this a bit button. With xcBitBtn off it must get no painter, and must
    // not fall back to the push button's although xcButton is still on.
    const Make bitButton = make([](QWidget &h) {
        auto *b = new QPushButton(&h);
        QPixmap px(8, 8);
        px.fill(Qt::red);
        b->setIcon(QIcon(px));
        return b;
    });
    // A QPushButton does not take ownership of its menu, so the button is made the menu's parent
    // to have it freed.
    const Make menuButton = make([](QWidget &h) {
        auto *b = new QPushButton(&h);
        b->setMenu(new QMenu(b));
        return b;
    });
    const Make panel = make([](QWidget &h) {
        auto *f = new QFrame(&h);
        f->setFrameShape(QFrame::StyledPanel);
        return f;
    });
    // Neither a frame without a shape nor one drawn as a line is a panel. The styled shape above
    // is the one that counts.
    const Make bareFrame = make([](QWidget &h) { return new QFrame(&h); });
    // A QLabel is a QFrame by inheritance, so this row checks that a label with a box around it is
    // not taken for a panel.
    const Make framedLabel = make([](QWidget &h) {
        auto *l = new QLabel(&h);
        l->setFrameShape(QFrame::Box);
        return l;
    });
    // With its header hidden the same tree widget goes from the list view painter to the scroll
    // area painter.
    const Make headerlessTree = make([](QWidget &h) {
        auto *t = new QTreeWidget(&h);
        t->setHeaderHidden(true);
        return t;
    });
    // The bar belongs to the text edit and is created by it, and it must still answer to
    // xcScrollbar on its own.
    const Make memoBar = make([](QWidget &h) { return static_cast<QWidget *>((new QTextEdit(&h))->verticalScrollBar()); });
    // A QDialog is a window even when it has a parent. Clearing the flags to Qt::Widget makes it
    // an ordinary child, the form inside a form that is painted as a panel.
    const Make embeddedDialog = make([](QWidget &h) {
        auto *d = new QDialog(&h);
        d->setWindowFlags(Qt::Widget);
        return d;
    });
    // Some rows show which flag takes over from another. A radio group without xcRadioButton is
    // still a group box through xcPanel, and only with both off is it left alone. A time edit is a
    // spin box to Qt, yet without xcEdit it must not get the spin box painter.
    const Case cases[] = {
        {"tab widget", tabWidget, {}, false, K::TabWidget, false},
        {"tab widget without xcTab", tabWidget, {xcTab}, false, K::None, false},
        {"tab widget without Tabs", tabWidget, {}, true, K::None, false},
        {"tab widget's own bar", ownTabBar, {}, false, K::TabBar, false},
        {"tab widget's own bar without Tabs", ownTabBar, {}, true, K::None, false},
        {"tab set", make([](QWidget &h) { return new QTabBar(&h); }), {}, false, K::TabBar, false},
        {"tab page", tabPage, {}, false, K::TabSheet, false},
        {"header", make([](QWidget &h) { return new QHeaderView(Qt::Horizontal, &h); }), {}, false, K::Header, false},
        {"header without xcPanel", make([](QWidget &h) { return new QHeaderView(Qt::Horizontal, &h); }), {xcPanel}, false, K::None, false},
        {"check box", make([](QWidget &h) { return new QCheckBox(&h); }), {}, false, K::CheckBox, false},
        {"check box without xcCheckBox", make([](QWidget &h) { return new QCheckBox(&h); }), {xcCheckBox}, false, K::None, false},
        {"track bar", make([](QWidget &h) { return new QSlider(&h); }), {}, false, K::TrackBar, false},
        {"spin box", make([](QWidget &h) { return new QSpinBox(&h); }), {}, false, K::SpinBox, false},
        {"radio group", radioGroup, {}, false, K::GroupBox, true},
        {"radio group without xcRadioButton is a group box", radioGroup, {xcRadioButton}, false, K::GroupBox, true},
        {"radio group without xcRadioButton and xcPanel", radioGroup, {xcRadioButton, xcPanel}, false, K::None, false},
        {"group box without xcPanel", plainGroup, {xcPanel}, false, K::None, false},
        {"radio button", make([](QWidget &h) { return new QRadioButton(&h); }), {}, false, K::RadioButton, false},
        {"tool bar", make([](QWidget &h) { return new QToolBar(&h); }), {}, false, K::Panel, false},
        {"tool bar without xcToolbar", make([](QWidget &h) { return new QToolBar(&h); }), {xcToolbar}, false, K::None, false},
        {"status bar", make([](QWidget &h) { return new QStatusBar(&h); }), {}, false, K::StatusBar, false},
        {"progress bar", make([](QWidget &h) { return new QProgressBar(&h); }), {}, false, K::ProgressBar, false},
        {"scroll bar", make([](QWidget &h) { return new QScrollBar(&h); }), {}, false, K::ScrollBar, false},
        {"scroll bar without xcScrollbar", make([](QWidget &h) { return new QScrollBar(&h); }), {xcScrollbar}, false, K::None, false},
        {"memo's own bar", memoBar, {}, false, K::ScrollBar, false},
        {"memo's own bar without xcScrollbar", memoBar, {xcScrollbar}, false, K::None, false},
        {"combo box", make([](QWidget &h) { return new QComboBox(&h); }), {}, false, K::ComboBox, false},
        {"time edit is an edit", timeEdit, {}, false, K::Edit, false},
        {"time edit without xcEdit is not a spin box", timeEdit, {xcEdit}, false, K::None, false},
        {"date drop-down is a combo box", dateDropDown, {}, false, K::ComboBox, false},
        {"date up-down is an edit", dateUpDown, {}, false, K::Edit, false},
        {"bit button", bitButton, {}, false, K::BitButton, false},
        {"bit button without xcBitBtn stays plain", bitButton, {xcBitBtn}, false, K::None, false},
        {"tool button", make([](QWidget &h) { return new QToolButton(&h); }), {}, false, K::ToolButton, false},
        {"panel", panel, {}, false, K::Panel, true},
        {"panel without xcPanel", panel, {xcPanel}, false, K::None, false},
        {"frame without a frame", bareFrame, {}, false, K::None, false},
        {"separator line", make([](QWidget &h) {
             auto *f = new QFrame(&h);
             f->setFrameShape(QFrame::HLine);
             return f;
         }), {}, false, K::None, false},
        {"framed label", framedLabel, {}, false, K::None, false},
        {"list view", make([](QWidget &h) { return new QTreeWidget(&h); }), {}, false, K::ListView, false},
        {"tree without header", headerlessTree, {}, false, K::ScrollArea, false},
        {"memo", make([](QWidget &h) { return new QPlainTextEdit(&h); }), {}, false, K::ScrollArea, false},
        {"grid", make([](QWidget &h) { return new QTableWidget(&h); }), {}, false, K::ScrollArea, true},
        {"list box", make([](QWidget &h) { return new QListWidget(&h); }), {}, false, K::ScrollArea, false},
        {"button", make([](QWidget &h) { return new QPushButton(&h); }), {}, false, K::PushButton, false},
        {"button without xcButton", make([](QWidget &h) { return new QPushButton(&h); }), {xcButton}, false, K::None, false},
        {"menu button", menuButton, {}, false, K::MenuButton, false},
        {"edit", make([](QWidget &h) { return new QLineEdit(&h); }), {}, false, K::Edit, false},
        {"form inside the form", embeddedDialog, {}, false, K::Panel, true},
        {"size grip", make([](QWidget &h) { return new QSizeGrip(&h); }), {}, false, K::Sizer, false},
        {"label", make([](QWidget &h) { return new QLabel(&h); }), {}, false, K::None, false},
    };
    for (const Case &c : cases) {
        // The host is never shown: discovery is asked directly and needs no painted window.
        QWidget host;
        QWidget *w = c.make(host);
        // All cases share one skin, so the flags go back to their defaults before each case
        // switches its own off.
        skin->SkinControls = DefaultSkinControls();
        for (TSkinControlType t : c.off) skin->SkinControls.Exclude(t);
        // Moving the pointer out leaves the skin with no Tabs element for this case. The checks in
        // between are EXPECTs, which do not leave the function, so the element is put back even
        // when one fails.
        std::unique_ptr<TDataSkinBorder> tabs;
        if (c.noTabs) tabs = std::move(skin->Tabs);
        const TSkinDiscovery d = DiscoverSkinPainter(w, *skin);
        EXPECT_EQ(d.kind, c.expected) << c.name;
        EXPECT_EQ(d.colourChange, c.colourChange) << c.name;
        EXPECT_FALSE(d.takenOver) << c.name;
        if (c.noTabs) skin->Tabs = std::move(tabs);
    }
}

TEST_F(SkinDiscoveryTest, RadioGroupWithTheDisableTagKeepsItsButtonsPlain)
{
    QWidget host;
    QGroupBox *group = RadioGroup(&host);
    group->setGeometry(10, 10, 120, 90);
    // One group carries the Tag and the next one does not, so the second shows what the radio
    // buttons look like when nothing holds their painter back.
    group->setProperty("Tag", 99);
    QGroupBox *other = RadioGroup(&host);
    other->setGeometry(140, 10, 120, 90);
    // A group box of other controls hands its Tag on to nobody.
    auto *box = new QGroupBox(&host);
    box->setGeometry(10, 110, 120, 60);
    box->setProperty("Tag", 99);
    auto *inBox = new QCheckBox(QStringLiteral("C"), box);
    inBox->setGeometry(10, 20, 80, 20);
    // The line edit makes this a mixed group box. Its Tag turns off its own painter, while the
    // check box inside is still expected to be painted.
    new QLineEdit(box);
    // A style set on a widget does not pass to its children, so each control gets it, and before
    // the window is shown.
    for (QWidget *w : host.findChildren<QWidget *>()) w->setStyle(style.get());
    ShowSkinned(host);

    EXPECT_EQ(SkinStyle::KindOf(group), K::None);
    // The buttons are checked in three ways: the skin that would paint them, the pixels really
    // drawn, and the skinned mark. All three must say plain.
    for (QRadioButton *r : group->findChildren<QRadioButton *>()) {
        EXPECT_EQ(SkinStyle::PaintingSkin(r), nullptr);
        EXPECT_FALSE(IndicatorFromSkin(r));
        EXPECT_FALSE(isSkinned(r));
        // The buttons' own Tags are left as they were.
        EXPECT_FALSE(r->property("Tag").isValid());
    }
    for (QRadioButton *r : other->findChildren<QRadioButton *>()) {
        EXPECT_EQ(SkinStyle::PaintingSkin(r), skin.get());
        EXPECT_TRUE(IndicatorFromSkin(r));
    }
    EXPECT_EQ(SkinStyle::KindOf(box), K::None);
    EXPECT_EQ(SkinStyle::PaintingSkin(inBox), skin.get());

    // Taking the Tag away gives the buttons their painter at once.
    group->setProperty("Tag", QVariant());
    auto *first = group->findChild<QRadioButton *>();
    EXPECT_EQ(SkinStyle::PaintingSkin(first), skin.get());
    EXPECT_TRUE(IndicatorFromSkin(first));
}

TEST_F(SkinDiscoveryTest, BitButtonStaysPlainWithoutItsFlagThoughButtonsAreOn)
{
    QWidget host;
    auto *bit = Add<QPushButton>(host, {10, 10, 80, 30});
    QPixmap px(8, 8);
    px.fill(Qt::red);
    bit->setIcon(QIcon(px));
    // The twin has the same size and icon but the plain style, so its picture is what an unskinned
    // button looks like here. Pictures are grabbed per control, so the different positions do not
    // matter.
    auto *twin = Add<QPushButton>(host, {10, 50, 80, 30}, plain.get());
    twin->setIcon(QIcon(px));
    auto *button = Add<QPushButton>(host, {100, 10, 80, 30});
    // Without this one of the buttons could take the focus and draw its mark, and the pictures
    // would differ for a reason that has nothing to do with the skin.
    for (QPushButton *b : {bit, twin, button}) b->setFocusPolicy(Qt::NoFocus);
    skin->SkinControls.Exclude(xcBitBtn);
    ASSERT_TRUE(skin->SkinControls.Has(xcButton));
    ShowSkinned(host);
    EXPECT_EQ(SkinStyle::PaintingSkin(bit), nullptr);
    EXPECT_EQ(Grab(bit), Grab(twin));
    // An equal palette shows that the button's colours were left alone too, not only its face.
    EXPECT_EQ(bit->palette(), twin->palette());
    // The button without an icon is painted with frame 1, so the skin is at work on this window
    // and the plain bit button is no accident.
    EXPECT_EQ(Pixel(Grab(button), 1, 1), Rgb(Shade(1)));

    // The flag back on and the skin's change notice: the bit button is painted.
    skin->SkinControls.Include(xcBitBtn);
    // Painted buttons keep the choice made for them, so this notice is sent after the flag is set
    // and before the button is grabbed again.
    skin->DoSkinChanged();
    EXPECT_EQ(Pixel(Grab(bit), 1, 1), Rgb(Shade(1)));
}

TEST_F(SkinDiscoveryTest, ClassMapDecidesBeforeTheRules)
{
    struct Case {
        const char *name;
        QStringList map;
        const char *skinClass; // null: the Qt class name
        K expected;
    };
    // A class name has to match whole: a line for TMyButtonX does not touch TMyButton, and QPush
    // does not cover QPushButton, so both fall through to the ordinary rule. A line that matches
    // but names an unknown kind does not fall through: the control stays plain. The last row needs
    // no line at all, its class is left alone even with an empty map.
    const Case cases[] = {
        {"nil leaves a push button alone", {QStringLiteral("QPushButton=nil")}, nullptr, K::None},
        {"letter case of class and kind", {QStringLiteral("qpushbutton=NIL")}, nullptr, K::None},
        {"first line wins", {QStringLiteral("TMyButton=nil"), QStringLiteral("TMyButton=button")}, "TMyButton", K::None},
        {"a mapped class", {QStringLiteral("TMyButton=bitbtn")}, "TMyButton", K::BitButton},
        {"another class's line", {QStringLiteral("TMyButtonX=nil")}, "TMyButton", K::PushButton},
        {"a prefix is not the class", {QStringLiteral("QPush=nil")}, nullptr, K::PushButton},
        {"unknown kind", {QStringLiteral("QPushButton=wobble")}, nullptr, K::None},
        {"kind cut at fifty characters", {QStringLiteral("QPushButton=") + QString(60, QLatin1Char('x'))}, nullptr, K::None},
        {"container leaves the control itself plain", {QStringLiteral("QPushButton=container")}, nullptr, K::None},
        {"never skinned class", {}, "TDBComboBoxEh", K::None},
    };
    for (const Case &c : cases) {
        QWidget host;
        auto *b = new QPushButton(&host);
        // The property overrides the Qt class name, so a plain QPushButton can stand for a class
        // the program does not have.
        if (c.skinClass) b->setProperty(SkinClassProperty, QString::fromLatin1(c.skinClass));
        // Replaces the whole map, so no line from the case before is left, and the last case
        // really runs with an empty one.
        skin->SetSkin3rd(c.map);
        EXPECT_EQ(DiscoverSkinPainter(b, *skin).kind, c.expected) << c.name;
    }
}

TEST_F(SkinDiscoveryTest, ClassMappedNilIsLeftAloneOnAPaintedWindow)
{
    // The map is set before the window is skinned, so the first choice for each control is already
    // made with it.
    skin->SetSkin3rd({QStringLiteral("TStationKey=nil"), QStringLiteral("TStationPanel=panel")});
    QWidget host;
    auto *mapped = Add<QPushButton>(host, {10, 10, 80, 30});
    mapped->setProperty(SkinClassProperty, QStringLiteral("TStationKey"));
    auto *twin = Add<QPushButton>(host, {10, 50, 80, 30}, plain.get());
    auto *other = Add<QPushButton>(host, {100, 10, 80, 30});
    // A plain widget that no rule knows is painted as a panel by its mapped class.
    auto *panel = Add<QWidget>(host, {100, 50, 80, 30});
    panel->setProperty(SkinClassProperty, QStringLiteral("TStationPanel"));
    for (QPushButton *b : {mapped, twin, other}) b->setFocusPolicy(Qt::NoFocus);
    ShowSkinned(host);
    EXPECT_EQ(SkinStyle::KindOf(mapped), K::None);
    // The mapped button has to look exactly like the twin with the plain style. The button beside
    // it has no mapped class and still gets frame 1 of the skin.
    EXPECT_EQ(Grab(mapped), Grab(twin));
    EXPECT_FALSE(isSkinned(mapped));
    EXPECT_EQ(Pixel(Grab(other), 1, 1), Rgb(Shade(1)));
    EXPECT_EQ(SkinStyle::KindOf(panel), K::Panel);
}

TEST_F(SkinDiscoveryTest, ClassMapLinesOfAnyShapeAreReadSafely)
{
    // Seeded: the same lines every run.
    QRandomGenerator rng(73);
    // The letters are few and the equals sign is among them, so random lines often have the shape
    // of a real one. Blanks, line ends, a control character and characters beyond ASCII fill the
    // rest.
    const QString alphabet = QStringLiteral("=aAbB \t\r\n\x01\xe9") + QChar(0x20AC);
    for (int round = 0; round < 500; ++round) {
        QStringList map;
        // The bounds are exclusive: 0 to 5 lines of 0 to 199 characters each, so empty maps, empty
        // lines and kinds well over fifty characters can all come up.
        const int lines = int(rng.bounded(6));
        for (int i = 0; i < lines; ++i) {
            QString line;
            const int n = int(rng.bounded(200));
            for (int k = 0; k < n; ++k) line += alphabet[int(rng.bounded(alphabet.size()))];
            map << line;
        }
        // Takes the class from the first line, up to its equals sign, so that the lookup has
        // something to find. A line without the sign is used whole, and an empty line gives an
        // empty class name.
        const QString cls = map.isEmpty() ? QStringLiteral("a") : map.first().section(QLatin1Char('='), 0, 0);
        const QString kind = SkinClassMapKind(map, cls);
        EXPECT_LE(kind.size(), 50);
        skin->SetSkin3rd(map);
        QWidget host;
        auto *w = new QPushButton(&host);
        w->setProperty(SkinClassProperty, cls);
        // The result is not looked at, since any painter will do for a random line. What counts is
        // that the call returns.
        DiscoverSkinPainter(w, *skin);
    }
}

TEST_F(SkinDiscoveryTest, MessageBoxPaintsItsButtonsButNotItsGroupBoxes)
{
    skin->SkinFormtype = sfMainform;
    // The constructor creates the standard buttons, so they are already among the children when
    // the styles are handed out below.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Q"), QStringLiteral("Go on?"), QMessageBox::Ok | QMessageBox::Cancel);
    auto *again = new QCheckBox(QStringLiteral("Do not ask again"));
    // The message box takes ownership of the check box, which is why it is created without a
    // parent.
    box.setCheckBox(again);
    auto *group = new QGroupBox(QStringLiteral("Choice"), &box);
    auto *radio = new QRadioButton(QStringLiteral("This one"), group);
    radio->setGeometry(10, 20, 100, 20);
    // The group is not part of the box's layout, so it is given its place by hand.
    group->setGeometry(10, 10, 140, 50);
    for (QWidget *w : box.findChildren<QWidget *>()) w->setStyle(style.get());
    box.show();
    ActivateWindow(&box);
    ASSERT_NE(SkinManage()->FindSkinForm(&box), nullptr);

    QAbstractButton *ok = box.button(QMessageBox::Ok);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(SkinStyle::KindOf(ok), K::PushButton);
    // OK may be drawn as the default button, so any of the five frames counts as a face from the
    // skin.
    EXPECT_TRUE(FaceFromSkin(ok));
    EXPECT_EQ(SkinStyle::KindOf(again), K::CheckBox);
    EXPECT_TRUE(IndicatorFromSkin(again));
    EXPECT_EQ(SkinStyle::KindOf(radio), K::RadioButton);
    EXPECT_TRUE(IndicatorFromSkin(radio));
    // The group is left plain while the radio button inside it is painted: leaving out a group box
    // here does not leave out what it holds.
    EXPECT_EQ(SkinStyle::KindOf(group), K::None);
    EXPECT_EQ(SkinStyle::PaintingSkin(group), nullptr);
    // The same group box on a window of the station is a group box.
    QWidget host;
    auto *own = Add<QGroupBox>(host, {10, 10, 100, 60});
    ShowSkinned(host);
    EXPECT_EQ(SkinStyle::KindOf(own), K::GroupBox);
}

TEST_F(SkinDiscoveryTest, ControlThatSkinsItselfGetsNoPainter)
{
    QWidget host;
    auto *own = Add<QPushButton>(host, {10, 10, 80, 30});
    // The mark is set before the window is skinned, so it counts as the control's own answer and
    // not as something a painter left behind.
    SetSkinnedMark(own, true);
    auto *twin = Add<QPushButton>(host, {10, 50, 80, 30}, plain.get());
    auto *painted = Add<QPushButton>(host, {100, 10, 80, 30});
    for (QPushButton *b : {own, twin, painted}) b->setFocusPolicy(Qt::NoFocus);
    ShowSkinned(host);
    EXPECT_EQ(SkinStyle::KindOf(own), K::None);
    EXPECT_EQ(Grab(own), Grab(twin));
    EXPECT_TRUE(isSkinned(own)); // its own answer is left alone
    // The painter's own mark is not mistaken for the control's answer, even when every
    // choice is made again after a skin change.
    EXPECT_EQ(Pixel(Grab(painted), 1, 1), Rgb(Shade(1)));
    ASSERT_TRUE(isSkinned(painted));
    // The button now carries the mark its own painter gave it. Choosing again must not read that
    // as the control skinning itself, or the button would turn plain after the first skin change.
    skin->DoSkinChanged();
    EXPECT_EQ(Pixel(Grab(painted), 1, 1), Rgb(Shade(1)));
    EXPECT_EQ(SkinStyle::KindOf(painted), K::PushButton);
    // A control added to the skinned window later, answering "skinned" itself, is left alone.
    auto *later = new QPushButton(&host);
    // Marked before it gets the style and is shown, so the answer is there when the control is
    // first looked at.
    SetSkinnedMark(later, true);
    later->setStyle(style.get());
    later->setGeometry(100, 50, 80, 30);
    later->show();
    EXPECT_EQ(SkinStyle::KindOf(later), K::None);
    EXPECT_EQ(SkinStyle::PaintingSkin(later), nullptr);
}

TEST_F(SkinDiscoveryTest, OnSkinControlTakesAControlOver)
{
    // Any object will do as the answer: handing back something other than null is what takes the
    // control over.
    QObject ownPainter;
    struct Seen {
        QObject *form = nullptr;
        QString className;
    };
    // Keyed by control, with a later call replacing an earlier one, so it holds what the callback
    // was last told about each control.
    QHash<QObject *, Seen> seen;
    // The last parameter is a reference through which the callback hands back its object. The call
    // is recorded before the throw, so the throwing case also leaves an entry.
    skin->OnSkinControl = [&](TSkinData &sender, QObject *form, QObject *control, const QString &cls, QObject *&skinned) {
        EXPECT_EQ(&sender, skin.get());
        seen[control] = Seen{form, cls};
        if (control->objectName() == QLatin1String("mine")) skinned = &ownPainter;
        if (control->objectName() == QLatin1String("throws")) throw std::runtime_error("callback failed");
    };
    QWidget host;
    auto *mine = Add<QPushButton>(host, {10, 10, 80, 30});
    mine->setObjectName(QStringLiteral("mine"));
    auto *twin = Add<QPushButton>(host, {10, 50, 80, 30}, plain.get());
    auto *other = Add<QCheckBox>(host, {100, 10, 80, 30});
    auto *throws = Add<QPushButton>(host, {100, 50, 80, 30});
    throws->setObjectName(QStringLiteral("throws"));
    for (QWidget *b : {static_cast<QWidget *>(mine), static_cast<QWidget *>(twin), static_cast<QWidget *>(throws)})
        b->setFocusPolicy(Qt::NoFocus);
    ShowSkinned(host);

    // Asked directly because KindOf gives None for any control left plain. Only takenOver tells
    // that the callback was the reason.
    const TSkinDiscovery d = DiscoverSkinPainter(mine, *skin);
    EXPECT_TRUE(d.takenOver);
    EXPECT_EQ(d.kind, K::None);
    EXPECT_EQ(SkinStyle::KindOf(mine), K::None);
    EXPECT_EQ(Grab(mine), Grab(twin));
    EXPECT_EQ(seen.value(mine).form, &host);
    // The callback gets the class name in capitals, so a handler that compares names has to do the
    // same.
    EXPECT_EQ(seen.value(mine).className, QStringLiteral("QPUSHBUTTON"));
    // Handing back nothing lets discovery go on; a callback that throws is logged and
    // treated the same.
    EXPECT_EQ(SkinStyle::KindOf(other), K::CheckBox);
    EXPECT_EQ(seen.value(other).className, QStringLiteral("QCHECKBOX"));
    // The exception must not reach the caller, and the button gets the painter it would have had
    // without a callback.
    EXPECT_EQ(SkinStyle::KindOf(throws), K::PushButton);
    EXPECT_EQ(Pixel(Grab(throws), 1, 1), Rgb(Shade(1)));
}

TEST_F(SkinDiscoveryTest, ChoiceIsRememberedUntilTheSkinOrTheControlChanges)
{
    int calls = 0;
    // Leaves the last parameter untouched, so it counts the times a choice is made without
    // changing any of them.
    skin->OnSkinControl = [&](TSkinData &, QObject *, QObject *, const QString &, QObject *&) { ++calls; };
    QWidget host;
    auto *b = Add<QPushButton>(host, {10, 10, 80, 30});
    ShowSkinned(host);
    Grab(b);
    // How many choices the first paint takes is not fixed, only that there is at least one. The
    // checks below compare with this number.
    const int afterFirstPaint = calls;
    ASSERT_GE(afterFirstPaint, 1);
    Grab(b);
    Grab(b);
    // Two more paints without a further call show that the remembered choice was used.
    EXPECT_EQ(calls, afterFirstPaint);
    // The Tag changes: asked again, and now plain.
    b->setProperty("Tag", skin->DisableTag);
    EXPECT_EQ(SkinStyle::PaintingSkin(b), nullptr);
    // Removing the property counts as a change too, so the button gets its painter back without a
    // notice from the skin.
    b->setProperty("Tag", QVariant());
    EXPECT_EQ(SkinStyle::PaintingSkin(b), skin.get());
    const int afterTag = calls;
    EXPECT_GT(afterTag, afterFirstPaint);
    // The skin's flags change: the next question decides again.
    skin->SkinControls.Exclude(xcButton);
    EXPECT_EQ(SkinStyle::PaintingSkin(b), nullptr);
    skin->SkinControls.Include(xcButton);
    skin->DoSkinChanged();
    EXPECT_EQ(SkinStyle::PaintingSkin(b), skin.get());
    EXPECT_GT(calls, afterTag);
}

TEST_F(SkinDiscoveryTest, DefaultClassMapSkinsOtherVendorsControlsAndTheirGroups)
{
    skin->SetSkin3rd(DefaultSkinClassMap());
    struct Case {
        const char *name;
        std::function<QWidget *(QWidget &host)> make;
        K expected;
        bool colourChange;
    };
    // Returns the widget it was given, so a factory can create, name and return a control in one
    // expression.
    const auto named = [](QWidget *w, const char *cls) {
        w->setProperty(SkinClassProperty, QString::fromLatin1(cls));
        return w;
    };
    // One class can lead to two painters: TcxButton is a menu button when its Kind property says
    // so and otherwise a bit button. TLMDEdit is an edit only while it has its frame. A radio
    // button in a TRzRadioGroup changes colour, one in a TcxRadioGroup does not, so the parent's
    // class decides that part. The last row has no mapped class and shows that the default map
    // leaves the ordinary rules working.
    const Case cases[] = {
        {"drop-down vendor button", [&](QWidget &h) {
             QWidget *b = named(new QPushButton(&h), "TcxButton");
             b->setProperty("Kind", QStringLiteral("cxbkDropDownButton"));
             return b;
         }, K::MenuButton, false},
        {"vendor bit button", [&](QWidget &h) { return named(new QPushButton(&h), "TcxButton"); }, K::BitButton, false},
        {"bordered vendor edit", [&](QWidget &h) { return named(new QLineEdit(&h), "TLMDEdit"); }, K::Edit, false},
        {"vendor edit without a border", [&](QWidget &h) {
             auto *e = new QLineEdit(&h);
             e->setFrame(false);
             return named(e, "TLMDEdit");
         }, K::None, false},
        {"vendor radio group", [&](QWidget &h) { return named(RadioGroup(&h), "TRzRadioGroup"); }, K::GroupBox, true},
        {"button of a vendor radio group", [&](QWidget &h) {
             // The group carries the vendor's class but the button inside is what is returned, so
             // the row is about what a child gets from its parent.
             QWidget *g = named(new QGroupBox(&h), "TRzRadioGroup");
             return static_cast<QWidget *>(new QRadioButton(g));
         }, K::RadioButton, true},
        {"button of another vendor's radio group", [&](QWidget &h) {
             QWidget *g = named(new QGroupBox(&h), "TcxRadioGroup");
             return static_cast<QWidget *>(new QRadioButton(g));
         }, K::RadioButton, false},
        {"box of a vendor check group", [&](QWidget &h) {
             QWidget *g = named(new QGroupBox(&h), "TLMDCheckGroup");
             return static_cast<QWidget *>(new QCheckBox(g));
         }, K::CheckBox, false},
        {"vendor scrolled control", [&](QWidget &h) { return named(new QWidget(&h), "TVirtualStringTree"); }, K::ScrollArea, false},
        {"a station class", [&](QWidget &h) { return new QPushButton(&h); }, K::PushButton, false},
    };
    for (const Case &c : cases) {
        QWidget host;
        QWidget *w = c.make(host);
        const TSkinDiscovery d = DiscoverSkinPainter(w, *skin);
        EXPECT_EQ(d.kind, c.expected) << c.name;
        EXPECT_EQ(d.colourChange, c.colourChange) << c.name;
    }
}
