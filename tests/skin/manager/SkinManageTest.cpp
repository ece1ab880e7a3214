// The skin manager's rules on real widgets (offscreen): which windows it accepts, when it
// starts skinning, its one pending action and the maximized state of MDI children. The
// skinned-window objects here are stand-ins that count what the manager asks of them.
#include "TestSupport.h"
#include "skin/container/SkinStore.h"
#include "skin/manager/SkinManage.h"
#include "skin/manager/SkinQuery.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPrintPreviewWidget>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Stands in for a skinned window: some calls raise a counter or flip region, the others do
// nothing, so a test reads from public fields what the manager asked for. The tests reach it by a
// static_cast on the result of FindSkinForm, which is valid because the fixture's factory makes no
// other type.
class TCountingSkinWindow : public TSkinWindowObject {
public:
    TCountingSkinWindow(QWidget *w, TSkinData &skin) : TSkinWindowObject(w), window_(w), skin_(&skin) {}
    QWidget *Window() const override { return window_; }
    TSkinData *UsedSkin() const override { return skin_; }
    QObject *OwnerKey() const override { return nullptr; }
    int SkinState() const override { return state; }
    // The kind follows the widget's class, so a QMdiSubWindow counts as an MDI child. qobject_cast
    // passes null through, so once the widget is gone the answer is KindPlain.
    int FrameKind() const override { return qobject_cast<QMdiSubWindow *>(window_.data()) ? KindMdiChild : KindPlain; }
    bool IsMinimized() const override { return false; }
    bool HasRegion() const override { return region; }
    void FirstSkinPass() override { ++firstPasses; }
    void Unskin() override { ++unskins; }
    void FreeSysButtons() override {}
    void LoadFrameMetrics() override {}
    void SkinChanged() override { ++changes; }
    void SetCaptionStyle(bool) override { ++captionStyles; }
    void ResetShowState() override {}
    void UpdateWindowRegion() override { region = true; }
    void ClearWindowRegion() override { region = false; }
    void RefreshFrame() override {}

    int state = StateSkinned, firstPasses = 0, unskins = 0, changes = 0, captionStyles = 0;
    bool region = false;

private:
    // A QPointer turns null when the widget is destroyed, so Window() then gives null and not a
    // dangling pointer.
    QPointer<QWidget> window_;
    TSkinData *skin_;
};

// Gives each test a fresh manager that builds counting windows, and one component loaded from the
// built-in skins but not yet active. Tests choose themselves how skinning starts: by SetActive, by
// SkinWindow or by a queued action.
class SkinManageTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    // Held by pointer so that a test can destroy the component halfway, and so that TearDown can
    // end it before the manager.
    std::unique_ptr<TSkinData> skin;
    TSkinStore store;

    void SetUp() override
    {
        // The old manager goes first and the maker is set before the component exists, so a
        // manager made from here on uses the counting factory.
        DropSkinManager();
        SetSkinManagerMaker([] {
            return std::make_unique<TSkinManage>([](QWidget *w, TSkinData &s, QObject *) -> TSkinWindowObject * {
                return new TCountingSkinWindow(w, s);
            });
        });
        FillBuiltInSkins(store);
        skin = std::make_unique<TSkinData>();
        skin->Loaded();
        skin->LoadSkinFromStore(store, 1);
        // Without a loaded skin the later expectations would fail for reasons that have nothing to
        // do with the manager, so the test stops here.
        ASSERT_FALSE(skin->Empty());
    }
    void TearDown() override
    {
        // The component is destroyed while its manager is still there; resetting a pointer that a
        // test has already emptied does nothing.
        skin.reset();
        DropSkinManager();
        // An empty maker takes the counting factory away, so it does not reach tests that run
        // later in the same program.
        SetSkinManagerMaker({});
    }
    TSkinManage &manager() { return *SkinManage(); }
    // The window system makes the window the active one; what the activation queues has
    // not run yet.
    static void Activate(QWidget *w)
    {
        // The widget must have been shown before: without a native window windowHandle() is null,
        // which would equal a null focusWindow() and end the wait at once.
        w->activateWindow();
        ASSERT_TRUE(PumpUntil([w] { return QGuiApplication::focusWindow() == w->windowHandle(); }, 10000));
    }
    // Takes ownership of the widget and gives it a real size before showing it, since a top-level
    // window of zero size is refused.
    static std::unique_ptr<QWidget> Shown(QWidget *w)
    {
        w->resize(200, 120);
        w->show();
        return std::unique_ptr<QWidget>(w);
    }
};

} // namespace

TEST_F(SkinManageTest, ActiveBeforeAnyWindowStartsNoTimerAndSkinsAtFirstActivation)
{
    ASSERT_EQ(manager().State(), 0);
    skin->SetActive(true);
    EXPECT_FALSE(manager().SkinTimer().isActive());
    EXPECT_TRUE(manager().Enabled());
    auto w = Shown(new QWidget);
    // Being shown is not enough to be skinned; the window gets its object when it is activated.
    EXPECT_EQ(manager().FindSkinForm(w.get()), nullptr);
    Activate(w.get());
    EXPECT_NE(manager().FindSkinForm(w.get()), nullptr);
    EXPECT_GE(manager().State(), 1);
    // The first pass runs once the window's own work is done.
    auto *form = static_cast<TCountingSkinWindow *>(manager().FindSkinForm(w.get()));
    // Activate returns as soon as the focus has changed, so the queued first pass is still waiting
    // here. Pumping more events before this line would make the count 1 already.
    EXPECT_EQ(form->firstPasses, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->firstPasses, 1);
    // Activated again after another window was, the window is not skinned a second time.
    auto other = Shown(new QWidget);
    Activate(other.get());
    Activate(w.get());
    // One object for w and one for other; skinning w again on its second activation would make
    // three.
    EXPECT_EQ(manager().SkinForms().size(), 2);
    EXPECT_NE(manager().FindSkinForm(other.get()), nullptr);
}

// The window's tag is set to the very value of DisableTag in the second half and is still
// accepted, so the refusal comes from 99 and not from DisableTag. Using one window for both halves
// also shows that a refusal leaves nothing behind that blocks a later attempt.
TEST_F(SkinManageTest, TagNinetyNineIsNeverSkinnedWhateverDisableTagSays)
{
    skin->DisableTag = 5;
    skin->SetActive(true);
    auto w = Shown(new QWidget);
    w->setProperty("Tag", 99);
    EXPECT_FALSE(manager().SkinWindow(w.get()));
    w->setProperty("Tag", 5);
    EXPECT_TRUE(manager().SkinWindow(w.get()));
}

// The same widget is refused and then accepted with nothing but the option changed, so the option
// alone accounts for the difference.
TEST_F(SkinManageTest, PreviewClassesOnlyWithThePreviewOption)
{
    skin->SetActive(true);
    auto preview = Shown(new QPrintPreviewWidget);
    skin->Options.Exclude(xoPreview);
    EXPECT_FALSE(manager().SkinWindow(preview.get()));
    skin->Options.Include(xoPreview);
    EXPECT_TRUE(manager().SkinWindow(preview.get()));
}

TEST_F(SkinManageTest, ZeroSizeTopLevelIsRefusedZeroSizeMdiChildAccepted)
{
    skin->SetActive(true);
    QWidget top;
    top.resize(0, 0);
    EXPECT_FALSE(manager().SkinWindow(&top));
    QMdiArea area;
    QMdiSubWindow *sub = area.addSubWindow(new QWidget);
    // resize() is held to the minimum size, so the minimum has to be lowered first for the child
    // to reach 0 x 0.
    sub->setMinimumSize(0, 0);
    sub->resize(0, 0);
    EXPECT_TRUE(manager().SkinWindow(sub));
    // Popups (drop-down lists, tool tips) are never framed.
    QWidget popup(nullptr, Qt::Popup);
    // A size above zero, so that the refusal is due to the window type and not to the size rule
    // tested above.
    popup.resize(50, 50);
    EXPECT_FALSE(manager().SkinWindow(&popup));
    // A plain child window is no window of its own.
    QWidget parent;
    auto *child = new QWidget(&parent);
    child->resize(50, 50);
    EXPECT_FALSE(manager().SkinWindow(child));
}

// The mark is set on the widget while the manager has no object for it. The refusal therefore
// rests on what the window answers, not on the manager's own list.
TEST_F(SkinManageTest, AWindowThatAnswersSkinnedIsNeverSkinnedTwice)
{
    skin->SetActive(true);
    auto w = Shown(new QWidget);
    SetSkinnedMark(w.get(), true);
    EXPECT_FALSE(manager().SkinWindow(w.get()));
    EXPECT_TRUE(manager().SkinForms().isEmpty());
}

TEST_F(SkinManageTest, DialogBoxesTakeTheDialogSkin)
{
    skin->SetActive(true);
    TSkinData dialogSkin;
    dialogSkin.SkinFormtype = sfDialog;
    manager().RegisterSkinData(dialogSkin);
    QMessageBox box;
    QWidget plain;
    EXPECT_EQ(manager().ChooseSkinData(&box), &dialogSkin);
    EXPECT_EQ(manager().ChooseSkinData(&plain), skin.get());
    // The component is a local, so it is taken off the manager's list before it goes out of scope.
    manager().UnregisterSkinData(dialogSkin);
}

// There is room for one pending action: queueing the second replaces the first. Had ActionSkin run
// as well, the shown window would have an object in SkinForms and the manager would be enabled.
TEST_F(SkinManageTest, ActionOneThenTwoWithinTheDelayRunsOnlyTwo)
{
    manager().SetState(TSkinManagerLink::StateRunning);
    auto w = Shown(new QWidget);
    manager().SetPendingSkinData(skin.get());
    manager().QueueSkinAction(TSkinManagerLink::ActionSkin, 250);
    EXPECT_TRUE(manager().SkinTimer().isActive());
    EXPECT_EQ(manager().SkinTimer().interval(), 250);
    manager().QueueSkinAction(TSkinManagerLink::ActionUnskin, 250);
    // Called by hand in place of waiting for the 250 interval; running the action also stops the
    // timer and clears the pending component.
    manager().RunSkinAction();
    EXPECT_FALSE(manager().SkinTimer().isActive());
    EXPECT_FALSE(manager().Enabled());
    EXPECT_TRUE(manager().SkinForms().isEmpty());
    EXPECT_EQ(manager().PendingSkinData(), nullptr);
}

// Unlike activation, the action reaches windows that are merely shown. SkinChanged comes once per
// action and not once per window: two windows, yet the count goes from 0 to 1, then to 2 after
// unskinning.
TEST_F(SkinManageTest, ActionSkinsEveryShownWindowAndUnskinFreesThem)
{
    manager().SetState(TSkinManagerLink::StateRunning);
    auto a = Shown(new QWidget), b = Shown(new QWidget);
    int changed = 0;
    QObject::connect(skin.get(), &TSkinData::SkinChanged, [&] { ++changed; });
    manager().SetPendingSkinData(skin.get());
    manager().QueueSkinAction(TSkinManagerLink::ActionSkin, 250);
    manager().RunSkinAction();
    EXPECT_NE(manager().FindSkinForm(a.get()), nullptr);
    EXPECT_NE(manager().FindSkinForm(b.get()), nullptr);
    EXPECT_EQ(changed, 1);
    QPointer<TCountingSkinWindow> form = static_cast<TCountingSkinWindow *>(manager().FindSkinForm(a.get()));
    // The component must be named again for each action, because running one clears it.
    manager().SetPendingSkinData(skin.get());
    manager().QueueSkinAction(TSkinManagerLink::ActionUnskin, 250);
    manager().RunSkinAction();
    EXPECT_TRUE(manager().SkinForms().isEmpty());
    // The QPointer shows that the window object was really deleted by the time the action
    // returned, not just dropped from the list.
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(changed, 2);
}

// Two things vanish while work for them is waiting: first a window with its first pass still
// queued, then the component itself. Both times the late work must find nothing to touch.
TEST_F(SkinManageTest, WindowDestroyedDuringTheDelayLeavesNothingBehind)
{
    skin->SetActive(true);
    auto w = Shown(new QWidget);
    Activate(w.get());
    ASSERT_EQ(manager().SkinForms().size(), 1);
    w.reset(); // before its first pass and before the pending action
    manager().SetPendingSkinData(skin.get());
    manager().QueueSkinAction(TSkinManagerLink::ActionReload, 250);
    // Runs what the activation had queued for the destroyed window.
    QCoreApplication::processEvents();
    manager().RunSkinAction();
    EXPECT_TRUE(manager().SkinForms().isEmpty());
    // A component gone before its action runs leaves nothing to do.
    manager().SetPendingSkinData(skin.get());
    manager().QueueSkinAction(TSkinManagerLink::ActionSkin, 250);
    skin.reset();
    // Destroying the component clears it as the pending one; the action then has no target but
    // still stops the timer.
    EXPECT_EQ(manager().PendingSkinData(), nullptr);
    manager().RunSkinAction();
    EXPECT_FALSE(manager().SkinTimer().isActive());
}

TEST_F(SkinManageTest, SetMdiMaximizedTwiceDoesNothingTheSecondTime)
{
    skin->SetActive(true);
    QMdiArea area;
    QMdiSubWindow *sub = area.addSubWindow(new QWidget);
    ASSERT_TRUE(manager().SkinWindow(sub));
    auto *form = static_cast<TCountingSkinWindow *>(manager().FindSkinForm(sub));
    form->region = true;
    manager().SetMDIMaximized(true);
    EXPECT_TRUE(manager().MDIMaximized());
    EXPECT_FALSE(form->region);
    EXPECT_EQ(form->captionStyles, 1);
    manager().SetMDIMaximized(true);
    EXPECT_EQ(form->captionStyles, 1);
    manager().SetMDIMaximized(false);
    EXPECT_EQ(form->captionStyles, 2);
    EXPECT_TRUE(form->region);
    // With child borders left to the system, the children are not touched.
    skin->Options.Include(xoMDIChildBorder);
    // The state was false before this call, so it is a real change; the count staying at 2 is
    // therefore due to the option, not to the repeat check.
    manager().SetMDIMaximized(true);
    EXPECT_EQ(form->captionStyles, 2);
}

TEST_F(SkinManageTest, PopupModeIsResetWhenTheLastPopupCloses)
{
    skin->SetActive(true);
    QMenu menu;
    menu.addAction(QStringLiteral("One"));
    manager().PopupMode = TSkinManage::PopupSystem;
    skin->SkinControls.Exclude(xcSystemMenu);
    manager().SkinPopupMenu(&menu);
    EXPECT_FALSE(manager().IsSkinnedPopup(&menu));
    manager().PopupMode = TSkinManage::PopupContext;
    manager().SkinPopupMenu(&menu);
    EXPECT_TRUE(manager().IsSkinnedPopup(&menu));
    // The mode is already PopupContext at this point, so it is moved away first; otherwise the
    // reset could not be seen.
    manager().PopupMode = TSkinManage::PopupMenuBar;
    EXPECT_TRUE(manager().UnskinPopupMenu(&menu));
    EXPECT_EQ(manager().PopupMode, TSkinManage::PopupContext);
}


// A window's work area and menus are followed once the window has been active: a child added
// to the work area later is skinned as it is shown, one shown before the area was followed is
// skinned when its window becomes active, and a menu made later and followed reports its
// show and hide, its hide giving the context mode back.
TEST_F(SkinManageTest, WorkAreaChildrenAndMenusOfAnActiveWindowAreFollowed)
{
    skin->SetActive(true);
    auto *top = new QWidget;
    auto *area = new QMdiArea(top);
    area->resize(400, 300);
    QMdiSubWindow *early = area->addSubWindow(new QWidget);
    auto *menu = new QMenu(top);
    menu->addAction(QStringLiteral("One"));
    const std::unique_ptr<QWidget> shown = Shown(top);
    QWidget *window = top;
    early->show();
    // The child is visible, but its window has not been active, so the area is not followed yet.
    EXPECT_EQ(manager().FindSkinForm(early), nullptr);
    Activate(window);
    EXPECT_NE(manager().FindSkinForm(window), nullptr);
    EXPECT_NE(manager().FindSkinForm(early), nullptr);

    QMdiSubWindow *late = area->addSubWindow(new QWidget);
    EXPECT_EQ(manager().FindSkinForm(late), nullptr);
    late->show();
    // No events are run between show() and this check, so the child is skinned within the show
    // itself.
    EXPECT_NE(manager().FindSkinForm(late), nullptr);

    menu->popup(window->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(PumpUntil([&] { return menu->isVisible(); }));
    // This menu existed before the activation and was not handed to FollowMenu by the test; the
    // one made below is.
    EXPECT_TRUE(manager().IsSkinnedPopup(menu));
    menu->hide();
    EXPECT_FALSE(manager().IsSkinnedPopup(menu));

    auto *system = new QMenu(window);
    system->addAction(QStringLiteral("Close"));
    // Set away from PopupContext so that the return to it on hide can be seen.
    manager().PopupMode = TSkinManage::PopupSystem;
    manager().FollowMenu(system);
    system->popup(window->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(PumpUntil([&] { return system->isVisible(); }));
    system->hide();
    EXPECT_EQ(manager().PopupMode, TSkinManage::PopupContext);
}
