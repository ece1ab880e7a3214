// Caption buttons without a window: the visibility codes, the placement by Align, the
// frames drawn, the click mapping, the hover and press tracking and the system menu's
// enabling, as tables.
#include "skin/window/SkinCaptionButtons.h"
#include "skin/window/SkinFrameGeometry.h"

#include <gtest/gtest.h>

using namespace SkinCaptionButtons;

namespace {

// Makes a button whose strip is frames times the frame width, so the default 4 frames of 16 by 14
// give a 64 by 14 picture. The pixels are not filled, so a test can rely on the picture's size but
// not on its colours. A frame count of 0 would give a null picture, so a test that wants a picture
// with a broken count has to change Frames after the call.
TDataSkinSysButton Button(int action, int visibility, int visibility1, int align = 0, int frames = 4, QSize frame = QSize(16, 14))
{
    TDataSkinSysButton b;
    b.Action = action;
    b.Visibility = visibility;
    b.Visibility1 = visibility1;
    b.Align = align;
    b.Frames = frames;
    b.Image = QImage(frame.width() * frames, frame.height(), QImage::Format_RGB32);
    return b;
}

// Sets two fields and leaves the rest at their defaults. A test that depends on the boxes, the
// system menu or the border has to set them itself.
TSysButtonWindowState WindowState(bool maximized, bool active)
{
    TSysButtonWindowState s;
    s.Maximized = maximized;
    s.Active = active;
    return s;
}

} // namespace

TEST(SkinCaptionButtons, MaximizedAndActiveCodesMustBothHold)
{
    // Visibility 1 (maximized) with Visibility1 3 (active).
    const TDataSkinSysButton b = Button(50, 1, 3);
    // All four combinations of the two inputs. The two middle rows each satisfy one code only, so
    // they would fail if the codes were joined by "or".
    struct Row {
        bool maximized, active, shown;
    } rows[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const Row &r : rows)
        EXPECT_EQ(IsVisible(b, WindowState(r.maximized, r.active)), r.shown) << r.maximized << r.active;
}

TEST(SkinCaptionButtons, VisibilityCodes)
{
    // Has the minimize box but no system menu, which is what separates the two readings of code 8
    // in the rows below.
    TSysButtonWindowState plain;
    plain.MaximizeBox = false;
    plain.MinimizeBox = true;
    plain.SystemMenu = false;
    TSysButtonWindowState dialogFrame;
    dialogFrame.BorderKind = bkDialog;
    // Copied after BorderKind is set, so the two states differ in IsDialogBox alone and the rows
    // for code 200 show the effect of that one field.
    TSysButtonWindowState messageBox = dialogFrame;
    messageBox.IsDialogBox = true;
    TSysButtonWindowState asks;
    // Answers 1 for exactly one pair, code 1500 with action 50. The loop passes action 50 for each
    // row, so code 1500 holds and 1501 does not. The rows that put 1500 and 1501 to the plain
    // state have no callback set: there 1500 read as the first code fails and 1501 read as the
    // second holds.
    asks.AskWindow = [](int code, int action) { return code == 1500 && action == 50 ? 1 : 0; };
    // The false and true of secondary are the A and B of the minimize box rows. The states are
    // held by pointer, so they have to stay alive until the loop has run.
    struct Row {
        int code;
        bool secondary;
        const TSysButtonWindowState *state;
        bool holds;
    } rows[] = {
        {-1, false, &plain, false},     {0, false, &plain, true},       {5, false, &plain, false},
        {6, false, &plain, false},      {7, false, &plain, true},       {7, true, &plain, true},
        // Minimize box without system menu: A needs both, B only the box.
        {8, false, &plain, false},      {8, true, &plain, true},        {9, false, &plain, false},
        {10, false, &plain, false},     {99, true, &plain, false},      {150, false, &plain, false},
        {200, false, &dialogFrame, true}, {200, true, &dialogFrame, true}, {200, false, &messageBox, false},
        {201, false, &plain, true},     {999, true, &plain, true},      {1500, false, &asks, true},
        {1501, false, &asks, false},    {1500, false, &plain, false},   {1501, true, &plain, true},
        {2001, false, &asks, false},    {-7, false, &plain, false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(VisibilityCondition(r.code, r.secondary, 50, *r.state), r.holds) << r.code << " secondary " << r.secondary;
}

TEST(SkinCaptionButtons, MenuBarButtonsOnlyWhileAChildIsMaximized)
{
    // Both codes and the Align are MenuBarCode, so nothing but MdiChildMaximized decides: the
    // default state hides the button and setting that one field shows it.
    const TDataSkinSysButton b = Button(8, MenuBarCode, MenuBarCode, MenuBarCode);
    TSysButtonWindowState s;
    EXPECT_FALSE(IsVisible(b, s));
    s.MdiChildMaximized = true;
    EXPECT_TRUE(IsVisible(b, s));
    // The caption band never paints them, whatever the state.
    EXPECT_EQ(CaptionBandFrame(b, true), 1);
}

TEST(SkinCaptionButtons, ActionRulesHideButtonsTheWindowHasNot)
{
    TSysButtonWindowState none;
    none.SystemMenu = none.MaximizeBox = none.MinimizeBox = false;
    TSysButtonWindowState dialog;
    dialog.BorderKind = bkDialog;
    // Each button is built with visibility codes 0 and 0, which hold by themselves, so only the
    // action's own rule can hide it. Action 3 goes by the border and not by the system menu: it is
    // hidden on the dialog but shown on the window that has no boxes. Action 0 is the reverse.
    struct Row {
        int action;
        const TSysButtonWindowState *state;
        bool shown;
    } rows[] = {{0, &none, false}, {1, &none, false}, {2, &none, false}, {22, &none, true},
                {3, &dialog, false}, {11, &dialog, false}, {12, &dialog, false}, {3, &none, true}, {0, &dialog, true}};
    for (const Row &r : rows) EXPECT_EQ(IsVisible(Button(r.action, 0, 0), *r.state), r.shown) << r.action;
}

TEST(SkinCaptionButtons, PlacementByAlign)
{
    // One input serves all the rows. The loop rewrites only RightToLeft, so a new row must not
    // count on any other field being changed for it.
    TSysButtonPlaceInput in;
    in.FrameWidth = 300;
    in.CaptionTextRect = QRect(40, 2, 100, 16); // right edge 140
    in.TopBorder = 20;
    in.LeftBorder = 4;
    in.RightBorder = 5;
    in.MenuBarHeight = 21;
    in.MenuBarLeftWidth = 7;
    // The expected points are worked out for Xcoord 10 and Ycoord 3. Align 1 gives the button's
    // left edge, 300 - 10 = 290, and not its right edge. Align 3 counts from 40 + 100 = 140, where
    // QRect::right() would say 139. An Align with no rule, such as 42, lands at 0, 0 but keeps its
    // full size.
    struct Row {
        int align;
        bool rtl;
        QPoint at;
    } rows[] = {
        {0, false, {10, 3}},
        {1, false, {290, 3}},                     // 300 - 10
        {2, false, {40 - 16 - 10, 3}},            // left of the caption text
        {8, false, {14, 3}},
        {3, false, {150, 3}},                     // right of the caption text
        {9, false, {150, 3}},
        {100, false, {300 - 10 - 5 - 7, 20 + 3}}, // (21 - 14) / 2 = 3
        {100, true, {10 + 4 + 7, 23}},
        {42, false, {0, 0}},
    };
    for (const Row &r : rows) {
        TDataSkinSysButton b = Button(0, 0, 0, r.align);
        b.Xcoord = 10;
        b.Ycoord = 3;
        in.RightToLeft = r.rtl;
        EXPECT_EQ(Place(b, in), QRect(r.at, QSize(16, 14))) << "align " << r.align << " rtl " << r.rtl;
    }
    // A button without a picture is not placed.
    TDataSkinSysButton empty = Button(0, 0, 0, 1);
    // Frames stays at 4 here, so it is the missing picture alone that leaves the rectangle empty.
    empty.Image = QImage();
    EXPECT_TRUE(Place(empty, in).isEmpty());
}

TEST(SkinCaptionButtons, FramesByWindowAndButtonState)
{
    const TDataSkinSysButton four = Button(0, 0, 0, 0, 4), three = Button(0, 0, 0, 0, 3);
    EXPECT_EQ(CaptionBandFrame(four, true), 1);
    // An inactive window takes frame 4 if the strip is long enough. The strip of three has no such
    // frame and stays on frame 1.
    EXPECT_EQ(CaptionBandFrame(four, false), 4);
    EXPECT_EQ(CaptionBandFrame(three, false), 1);
    EXPECT_EQ(FeedbackFrame(four, TCaptionButtonTracker::Normal), 1);
    EXPECT_EQ(FeedbackFrame(four, TCaptionButtonTracker::Pressed), 2);
    EXPECT_EQ(FeedbackFrame(four, TCaptionButtonTracker::Hot), 3);
    const TDataSkinSysButton bar = Button(7, MenuBarCode, MenuBarCode, MenuBarCode, 4);
    // A menu bar button shows frame 4 under the mouse where a caption button shows frame 3.
    // Pressed is frame 2 for both.
    EXPECT_EQ(FeedbackFrame(bar, TCaptionButtonTracker::Hot), 4);
    EXPECT_EQ(FeedbackFrame(bar, TCaptionButtonTracker::Pressed), 2);
    // A strip shorter than the state asks for has no such frame: the system look stands in.
    const TDataSkinSysButton two = Button(0, 0, 0, 0, 2);
    // Frames are counted from 1, so in a strip of two the number 2 is the last valid one and 0 is
    // no frame at all.
    EXPECT_TRUE(HasFrame(two, 2));
    EXPECT_FALSE(HasFrame(two, 3));
    EXPECT_FALSE(HasFrame(two, 0));
    TDataSkinSysButton broken = Button(0, 0, 0, 0, 4);
    // The picture is still 64 pixels wide but the count is 0. The width must come out as 0 and not
    // from a division by the count.
    broken.Frames = 0;
    EXPECT_FALSE(HasFrame(broken, 1));
    EXPECT_EQ(FrameWidth(broken), 0);
}

TEST(SkinCaptionButtons, ClickActions)
{
    // Several actions share a command: 1 and 22 maximize, 2 and 23 minimize, 7 and 60 minimize the
    // child. Numbers without a command of their own, a negative one included, come out as
    // sbcCustom.
    struct Row {
        int action;
        TSysButtonCommand command;
    } rows[] = {{0, sbcClose},        {1, sbcMaximize},    {22, sbcMaximize},   {2, sbcMinimize},  {23, sbcMinimize},
                {3, sbcSystemMenu},   {11, sbcSystemMenu}, {12, sbcSystemMenu}, {7, sbcMdiMinimize}, {60, sbcMdiMinimize},
                {8, sbcMdiRestore},   {61, sbcMdiRestore}, {9, sbcMdiClose},    {62, sbcMdiClose}, {50, sbcCustom},
                {4, sbcCustom},       {-3, sbcCustom}};
    for (const Row &r : rows) EXPECT_EQ(CommandOf(r.action), r.command) << r.action;
}

TEST(CaptionButtonTracker, ReleaseClicksOnlyThePressedButton)
{
    TCaptionButtonTracker t;
    // All the steps below use this one tracker, so each block starts from the hover and press the
    // one before it left behind.
    t.Reset(3);
    for (int i = 0; i < 3; ++i) t.SetVisible(i, true);
    // Pressed on 0, released over 1: nothing runs.
    EXPECT_TRUE(t.MouseDown(0));
    EXPECT_EQ(t.State(0), TCaptionButtonTracker::Pressed);
    t.MouseMove(1);
    EXPECT_EQ(t.State(0), TCaptionButtonTracker::Normal);
    EXPECT_EQ(t.State(1), TCaptionButtonTracker::Hot);
    EXPECT_EQ(t.MouseUp(1), -1);
    // Pressed and released on the same button: it runs.
    t.MouseDown(2);
    // MouseUp returns the index of the button to run, or -1 for none. The mouse is still over the
    // button afterwards, which is why its state is hot and not normal.
    EXPECT_EQ(t.MouseUp(2), 2);
    EXPECT_EQ(t.State(2), TCaptionButtonTracker::Hot);
    // Off onto the caption between buttons: the pressed button is normal again, and coming
    // back to release clicks nothing.
    t.MouseDown(0);
    // An index of -1 means no button is under the mouse. It ends the press for good, so the later
    // return to 0 is a plain hover.
    t.MouseMove(-1);
    EXPECT_EQ(t.State(0), TCaptionButtonTracker::Normal);
    t.MouseMove(0);
    EXPECT_EQ(t.MouseUp(0), -1);
    // A hidden button takes no part.
    t.SetVisible(1, false);
    t.MouseDown(1);
    EXPECT_EQ(t.PressedIndex(), -1);
    EXPECT_EQ(t.State(1), TCaptionButtonTracker::Normal);
    EXPECT_EQ(t.MouseUp(1), -1);
    // The mouse has to be over button 0 again, otherwise the leave below would have no hover to
    // end.
    EXPECT_TRUE(t.MouseMove(0) || t.Hovered() == 0);
    EXPECT_TRUE(t.MouseLeave());
    EXPECT_EQ(t.Hovered(), -1);
    EXPECT_EQ(t.State(0), TCaptionButtonTracker::Normal);
}

TEST(SkinSystemMenu, EntriesFollowTheWindowState)
{
    // Finds an entry by its command and not by its position, so the table does not depend on the
    // order of the menu.
    const auto find = [](const std::vector<TSystemMenuEntry> &entries, TSystemMenuCommand c) {
        for (const TSystemMenuEntry &e : entries)
            if (e.Command == c) return e;
        return TSystemMenuEntry{};
    };
    // The first four columns are the window's state and the last three the expected enabling. A
    // minimized window can still be maximized, and without the boxes both commands are off even
    // though the window is in its normal state.
    struct Row {
        bool maximized, minimized, maxBox, minBox;
        bool restore, maximize, minimize;
    } rows[] = {
        {false, false, true, true, false, true, true},  // normal: restore off
        {true, false, true, true, true, false, true},   // maximized: maximize off
        {false, true, true, true, true, true, false},   // minimized: minimize off
        {false, false, false, false, false, false, false},
    };
    for (const Row &r : rows) {
        TSysButtonWindowState s;
        s.Maximized = r.maximized;
        s.Minimized = r.minimized;
        s.MaximizeBox = r.maxBox;
        s.MinimizeBox = r.minBox;
        const auto entries = SystemMenuEntries(s);
        EXPECT_EQ(find(entries, smRestore).Enabled, r.restore);
        EXPECT_EQ(find(entries, smMaximize).Enabled, r.maximize);
        EXPECT_EQ(find(entries, smMinimize).Enabled, r.minimize);
        // The picture numbers are checked in every row because they must not vary with the state.
        EXPECT_EQ(find(entries, smClose).ImageIndex, 3);
        EXPECT_EQ(find(entries, smMaximize).ImageIndex, 1);
    }
}
