// The skin data component: loading from files, the store and its stored stream, what it
// asks of the skin manager when switched on or given a new skin, the stored-form
// adjustments, the window class filter, and failed loads that keep the current skin.
#include "SkinFixtures.h"
#include "TestSupport.h"
#include "platform/MessageBox.h"
#include "skin/data/SkinData.h"
#include "skin/data/SkinManagerLink.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace SkinFixture;

namespace {

// A manager that records what it is asked.
class TRecordingManager : public TSkinManagerLink {
public:
    // The list belongs to the fixture, not to the manager, so calls made while the manager is
    // being dropped can still be recorded and read afterwards.
    explicit TRecordingManager(QStringList &calls) : calls_(calls) {}
    void RegisterSkinData(TSkinData &) override { calls_ << "register"; }
    void UnregisterSkinData(TSkinData &) override { calls_ << "unregister"; }
    // A null skin is recorded under its own text, so a test can tell clearing the pending skin
    // from setting one.
    void SetPendingSkinData(TSkinData *skin) override { calls_ << (skin ? "pending" : "pending none"); }
    void ReloadSkinForms() override { calls_ << "reload forms"; }
    void QueueSkinAction(int action, int delayMs) override { calls_ << QStringLiteral("queue %1 after %2").arg(action).arg(delayMs); }
    int State() const override { return state_; }
    void SetState(int state) override
    {
        calls_ << QStringLiteral("state %1").arg(state);
        // The state is kept as well as recorded, so that State() answers with what was last set.
        state_ = state;
    }
    void SetEnabled(bool on) override { calls_ << (on ? "enabled" : "disabled"); }
    void InstallSkinHook() override { calls_ << "hook"; }
    void SkinOwnerForm(TSkinData &) override { calls_ << "skin owner"; }

private:
    QStringList &calls_;
    int state_ = 0;
};

// The two skins differ in both name and face colour, so a test can tell which one is loaded:
// 0,0,200 reads as 0xC80000 and 200,0,0 as 200, because red is the low byte.
const QByteArray BlueIni = "[TitlebarSkin]\r\nSkinName=Blue\r\n[Colours]\r\nButtonFace=0,0,200\r\n";
const QByteArray RedIni = "[TitlebarSkin]\r\nSkinName=Red\r\n[Colours]\r\nButtonFace=200,0,0\r\n";

class SkinDataTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    QStringList calls;
    QList<MsgBox::Request> shown;
    void SetUp() override
    {
        // Message boxes are answered with 0 at once and kept in the shown list, so no test waits
        // for a click and a test can check whether a message came up.
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            shown << r;
            return 0;
        });
        // A manager left by an earlier test is dropped before the maker is replaced, so the
        // component under test meets a recording manager.
        DropSkinManager();
        SetSkinManagerMaker([this] { return std::make_unique<TRecordingManager>(calls); });
    }
    void TearDown() override
    {
        // The maker and the responder both capture this fixture, so they are cleared before it
        // goes away; the manager, which writes into the calls list, is dropped first.
        DropSkinManager();
        SetSkinManagerMaker(nullptr);
        MsgBox::SetResponder(nullptr);
    }
    QString SkinFile(const QString &name, const QByteArray &packed)
    {
        folder.write(name, packed);
        return folder.file(name);
    }
};

} // namespace

TEST_F(SkinDataTest, NewComponentDefaults)
{
    TSkinData sd;
    EXPECT_FALSE(sd.Active());
    EXPECT_TRUE(sd.Empty());
    EXPECT_EQ(sd.DisableTag, 99);
    EXPECT_TRUE(sd.Options == (TSkinOptions{xoPreview, xoToolbarBK}));
    EXPECT_FALSE(sd.SkinControls.Has(xcMenuItem));
    EXPECT_FALSE(sd.SkinControls.Has(xcFastReport));
    // Walks all control kinds, so a kind added later must be on by default or be named here as an
    // exception.
    for (int k = 0; k < SkinControlTypeCount; ++k)
        EXPECT_EQ(sd.SkinControls.Has(TSkinControlType(k)), k != xcMenuItem && k != xcFastReport) << k;
    EXPECT_EQ(sd.SkinFormtype, sfMainform);
    EXPECT_TRUE(sd.MenuUpdate);
    EXPECT_FALSE(sd.MenuMerge);
    EXPECT_TRUE(sd.FramePainting);
    EXPECT_TRUE(sd.Skin3rd().isEmpty());
    EXPECT_EQ(sd.Version(), "3.82.12.06");
    EXPECT_EQ(sd.BorderTop.Name, "Top");
    EXPECT_EQ(sd.Buttons.Name, "Buttons");
    EXPECT_EQ(sd.AppIcon.size(), QSize(16, 16));
    ASSERT_EQ(sd.MenuImages.size(), 4);
    EXPECT_EQ(sd.MenuImages[0].size(), QSize(16, 16));
    EXPECT_EQ(qAlpha(sd.MenuImages[3].pixel(0, 0)), 0); // white is see-through
    // Making a component contacts no manager; registering waits for Loaded().
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(SkinDataTest, ActiveOnANeverLoadedComponentStoresButAppliesNothing)
{
    TSkinData sd;
    sd.Loaded();
    // Loaded() registers the component, and clearing the list leaves only what SetActive() asks
    // for.
    calls.clear();
    sd.SetActive(true);
    EXPECT_TRUE(sd.Active());
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(SkinDataTest, SettingTheSameValueDoesNothing)
{
    TSkinData sd;
    sd.Loaded();
    // The skin is loaded before switching on, since without one SetActive() would ask the manager
    // for nothing and the lists below would be empty.
    sd.SetSkinFile(SkinFile("blue.skn", Pack(BlueIni)));
    ASSERT_FALSE(sd.Empty());
    calls.clear();
    sd.SetActive(true);
    // In these tests action 1 is queued for switching on, 2 for switching off and 3 for a new skin
    // on an active component. Only switching on sets the state.
    EXPECT_EQ(calls, (QStringList{"pending", "queue 1 after 250", "state 1"}));
    calls.clear();
    sd.SetActive(true);
    EXPECT_TRUE(calls.isEmpty());
    sd.SetActive(false);
    EXPECT_EQ(calls, (QStringList{"pending", "queue 2 after 250"}));
}

TEST_F(SkinDataTest, StoredActiveWithoutASkinEndsOffAfterLoaded)
{
    TSkinData sd;
    // Between BeginRead() and Loaded() the component only keeps the values it is given. Loaded()
    // then finds no skin to go with the stored flag and turns it off.
    sd.BeginRead();
    sd.SetActive(true);
    EXPECT_TRUE(calls.isEmpty());
    sd.Loaded();
    EXPECT_FALSE(sd.Active());
    EXPECT_EQ(calls, (QStringList{"register", "hook"}));
}

TEST_F(SkinDataTest, StoredActiveWithAStoredSkinStartsIt)
{
    TSkinData sd;
    sd.BeginRead();
    // The stored form is a 4-byte little-endian length followed by the packed skin. The same bytes
    // must come back from WriteSkinStreamProperty() at the end.
    QByteArray stored(4, '\0');
    const QByteArray packed = Pack(BlueIni);
    qToLittleEndian<quint32>(quint32(packed.size()), stored.data());
    ASSERT_TRUE(sd.ReadSkinStreamProperty(stored + packed));
    sd.SetActive(true);
    sd.Loaded();
    EXPECT_TRUE(sd.Active());
    EXPECT_EQ(sd.SkinName, "Blue");
    // Started from Loaded(), the skin is queued straight after registering and hooking, without
    // the pending and state calls that a later SetActive(true) makes.
    EXPECT_EQ(calls, (QStringList{"register", "hook", "queue 1 after 250"}));
    EXPECT_EQ(sd.WriteSkinStreamProperty(), stored + packed);
}

TEST_F(SkinDataTest, StoredStreamsThatDoNotFitAreRefused)
{
    TSkinData sd;
    const QByteArray packed = Pack(BlueIni);
    // One claim is a single byte too long, the other has all bits set and would read as -1 if
    // taken as signed. Both must fail before anything is loaded.
    for (quint32 claimed : {quint32(packed.size() + 1), 0xFFFFFFFFu}) {
        QByteArray stored(4, '\0');
        qToLittleEndian<quint32>(claimed, stored.data());
        EXPECT_FALSE(sd.ReadSkinStreamProperty(stored + packed)) << claimed;
        EXPECT_TRUE(sd.Empty());
    }
    // Two bytes cannot hold the length. Four zero bytes are refused too, although that is just
    // what an empty component writes, so a reader gets false for "no skin" as well.
    EXPECT_FALSE(sd.ReadSkinStreamProperty("ab"));
    EXPECT_FALSE(sd.ReadSkinStreamProperty(QByteArray(4, '\0')));
    EXPECT_EQ(sd.WriteSkinStreamProperty(), QByteArray(4, '\0'));
}

TEST_F(SkinDataTest, LoadedAdjustsMenuKinds)
{
    // The main menu wins over single menu items, and where no main menu is listed the items win
    // over the system menu. A set with neither pair stays as it was.
    const struct {
        TSkinControls before, after;
    } cases[] = {
        {{xcMainMenu, xcMenuItem, xcSystemMenu}, {xcMainMenu, xcSystemMenu}},
        {{xcMenuItem, xcSystemMenu}, {xcMenuItem}},
        {{xcPopupMenu}, {xcPopupMenu}},
    };
    for (const auto &c : cases) {
        TSkinData sd;
        sd.SkinControls = c.before;
        sd.Loaded();
        EXPECT_TRUE(sd.SkinControls == c.after) << c.before.Bits();
    }
}

TEST_F(SkinDataTest, OtherFormTypesSkinTheirOwnerWhenLoaded)
{
    QObject plainOwner;
    // The component is a child of the owner but declared after it, so it is destroyed first and
    // the owner has no child left to delete.
    TSkinData sd(&plainOwner);
    sd.SkinFormtype = sfOnlyThisForm;
    sd.Loaded();
    // Unlike the main form type, these types enable skinning and set a state in place of
    // installing the hook.
    EXPECT_EQ(calls, (QStringList{"register", "enabled", "state 1"})); // the owner is no window
    sd.SetActive(true);                                                // no skin yet
    EXPECT_EQ(calls.mid(3), (QStringList{"pending"}));
    calls.clear();
    TSkinData dialog;
    dialog.SkinFormtype = sfDialog;
    dialog.Loaded();
    dialog.SetActive(true);
    // sfDialog asks for state 2 where sfOnlyThisForm asked for 1, and switching it on without a
    // skin adds no pending call.
    EXPECT_EQ(calls, (QStringList{"register", "enabled", "state 2"}));
}

TEST_F(SkinDataTest, WindowClassFilter)
{
    TSkinData sd;
    const auto accepts = [&](const QString &cls) {
        bool accept = true;
        sd.AcceptWindowClass(cls, accept);
        return accept;
    };
    EXPECT_TRUE(accepts("TfrPreviewForm"));
    EXPECT_FALSE(accepts("SysMonthCal32"));
    // The preview form is skinned by default; including xcFastReport is what leaves that class to
    // others, while an ordinary dialog still passes.
    sd.SkinControls.Include(xcFastReport);
    EXPECT_FALSE(accepts("TfrPreviewForm"));
    EXPECT_TRUE(accepts("TFRx"));
    EXPECT_TRUE(accepts("QDialog"));
    QStringList asked;
    // The handler has the last word: xcFastReport is still included, yet setting doSkin turns the
    // refusal into acceptance.
    sd.OnFormSkin = [&](TSkinData &, const QString &cls, bool &doSkin) {
        asked << cls;
        doSkin = true;
    };
    EXPECT_TRUE(accepts("TfrPreviewForm"));
    EXPECT_EQ(asked, QStringList{"TfrPreviewForm"});
}

TEST_F(SkinDataTest, StoreIndexOutsideTheStoreChangesNothing)
{
    TSkinStore store;
    FillBuiltInSkins(store);
    TSkinData sd;
    sd.Loaded();
    // A valid index first, so that there is a skin to lose when the wrong ones follow.
    sd.LoadSkinFromStore(store, 4);
    ASSERT_FALSE(sd.Empty());
    const QString name = sd.SkinName;
    calls.clear();
    for (int index : {10, -1, 11}) {
        sd.LoadSkinFromStore(store, index);
        EXPECT_EQ(sd.SkinName, name);
        // The raw stream is compared as well as the name, since a half-done load could change one
        // and not the other.
        EXPECT_EQ(sd.SkinStream(), store.Store().Item(4).Data());
    }
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(SkinDataTest, NewSkinIsHandedToTheManager)
{
    TSkinData sd;
    sd.Loaded();
    calls.clear();
    sd.SetSkinFile(SkinFile("blue.skn", Pack(BlueIni)));
    // Before any window ran, the reload waits for the windows' first activation.
    EXPECT_EQ(calls, (QStringList{"pending", "reload forms"}));
    sd.SetActive(true);
    calls.clear();
    sd.SetSkinFile(SkinFile("red.skn", Pack(RedIni)));
    // Now that the component is active, the same hand-over is followed by action 3, which brings
    // the new skin onto the windows.
    EXPECT_EQ(calls, (QStringList{"pending", "reload forms", "queue 3 after 250"}));
    EXPECT_EQ(sd.SkinName, "Red");
    EXPECT_EQ(sd.ColourButtonFace, 200u);
}

TEST_F(SkinDataTest, WithoutAManagerTheComponentOnlyKeepsItsState)
{
    // Undoes what SetUp() installed. With no maker SkinManager() stays null, so loading and
    // switching on must cope without one.
    SetSkinManagerMaker(nullptr);
    TSkinData sd;
    sd.Loaded();
    sd.SetSkinFile(SkinFile("blue.skn", Pack(BlueIni)));
    sd.SetActive(true);
    EXPECT_TRUE(sd.Active());
    EXPECT_FALSE(sd.Empty());
    EXPECT_FALSE(SkinManager());
}

TEST_F(SkinDataTest, FailedLoadsKeepTheCurrentSkin)
{
    TSkinData sd;
    sd.Loaded();
    const QString blue = SkinFile("blue.skn", Pack(BlueIni));
    sd.SetSkinFile(blue);
    ASSERT_EQ(sd.SkinName, "Blue");
    sd.SetActive(true);
    const QByteArray blueStream = sd.SkinStream();
    // Each case gives the file, whether a message box is due and a piece of the expected log line.
    // The first packs a sound red description, so a load that went too far would show as a changed
    // name or colour.
    const struct {
        const char *file;
        QByteArray bytes;
        bool message;
        const char *logged;
    } cases[] = {
        {"old.skn", Pack(RedIni, {}, 19999), true, "<LoadSkinData> the skin container was refused"},
        {"noini.skn", LzhPack(SkinContainerImage({{"top.bmp", Bmp(Ramp(4, 4))}})), false, "holds no description"},
        {"junk.skn", QByteArray("\x10\0\0\0junk", 8), true, "<LoadSkinData>"},
        {"empty.skn", QByteArray(), true, "<LoadSkinData>"},
    };
    for (const auto &c : cases) {
        shown.clear();
        calls.clear();
        sd.SetSkinFile(SkinFile(c.file, c.bytes));
        EXPECT_EQ(sd.SkinName, "Blue") << c.file;
        EXPECT_FALSE(sd.Empty()) << c.file;
        // The stored stream must stay blue too, because it is what the component would write out;
        // a refused container may not replace it.
        EXPECT_EQ(sd.SkinStream(), blueStream) << c.file;
        EXPECT_EQ(sd.ColourButtonFace, 0xC80000u) << c.file;
        EXPECT_EQ(!shown.isEmpty(), c.message) << c.file;
        EXPECT_TRUE(calls.isEmpty()) << c.file; // nothing is handed to the manager
        EXPECT_TRUE(logHas(folder, c.logged)) << c.file;
    }
    sd.SetSkinFile(folder.file("missing.skn"));
    EXPECT_EQ(sd.SkinName, "Blue");
    EXPECT_FALSE(sd.Empty());
    EXPECT_TRUE(logHas(folder, "<SetSkinFile> no skin file"));
    // The path is kept although nothing was loaded from it, so SkinFile() may name a file that is
    // not the skin in use.
    EXPECT_EQ(sd.SkinFile(), folder.file("missing.skn"));
}

TEST_F(SkinDataTest, SkinChangedIsSignalled)
{
    TSkinData sd;
    int fired = 0;
    QObject::connect(&sd, &TSkinData::SkinChanged, [&] { ++fired; });
    sd.DoSkinChanged();
    EXPECT_EQ(fired, 1);
}

TEST_F(SkinDataTest, UnregistersWhenDestroyed)
{
    {
        TSkinData sd;
        sd.Loaded();
    }
    // The list is read after the inner scope has closed, so the last entry comes from the
    // destructor.
    EXPECT_EQ(calls, (QStringList{"register", "hook", "unregister"}));
}
