// The main form's skin component starts the skin manager; with a skin chosen in the
// settings the main window wears it at its first activation, and without one it stays as
// it always was.
#include "skin/plug/StationSkinPlug.h"
#include "EveryEdition.h"
#include "StationGuard.h"
#include "TestSupport.h"
#include "app/KamuWinMain.h"
#include "platform/MessageBox.h"
#include "skin/container/SkinStore.h"
#include "skin/manager/SkinManage.h"
#include "skin/manager/SkinQuery.h"
#include "skin/painters/SkinStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QMdiArea>
#include <QPushButton>
#include <memory>
#include <random>
#include <gtest/gtest.h>

namespace {

class SkinStartTest : public ProgramFolderTest {
protected:
    StationGlobalsGuard guard;
    // Each test starts as the program does: no manager, no window activated yet.
    void SetUp() override { DropSkinManager(); }
    void TearDown() override { DropSkinManager(); }
    static void Activate(QWidget *w) { ActivateWindow(w); }
};

} // namespace

TEST_F(SkinStartTest, ChosenSkinIsWornByTheMainWindowAtItsFirstActivation)
{
    folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=1\r\nSkinNo=2\r\n");
    TKamuWinMain form;
    // The skin's installer starts the manager as the creation installs the edition's libraries.
    form.FormCreate({"kamuwin"});
    ASSERT_NE(SkinManage(), nullptr);
    EXPECT_TRUE(SkinManage()->HookInstalled());
    ASSERT_TRUE(form.Part<TStationSkin>()->Data.Active());
    form.resize(640, 480);
    Activate(&form);
    ASSERT_NE(SkinManage()->FindSkinForm(&form), nullptr);
    EXPECT_TRUE(isSkinned(&form));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(form.contentsRect().size(), QSize(640, 480));
}

TEST_F(SkinStartTest, WithoutASkinTheMainWindowStaysAsItWas)
{
    folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=0\r\n");
    TKamuWinMain form;
    form.FormCreate({"kamuwin"});
    const Qt::WindowFlags flags = form.windowFlags();
    form.resize(640, 480);
    Activate(&form);
    ASSERT_NE(SkinManage(), nullptr);
    EXPECT_EQ(SkinManage()->FindSkinForm(&form), nullptr);
    EXPECT_FALSE(isSkinned(&form));
    EXPECT_EQ(form.windowFlags(), flags);
    EXPECT_EQ(form.size(), QSize(640, 480));
}

// The skin is an option of the single station and of a networked client: the plain edition,
// a server and a communication station keep the plain look whatever their settings say, and
// have no skin part at all.
TEST_F(SkinStartTest, OnlyTheEditionsThatOfferASkinWearIt)
{
    const QStringList wearing{QStringLiteral("single station"), QStringLiteral("networked client")};
    for (const TEditionCase &edition : EveryEdition()) {
        SCOPED_TRACE(edition.Name);
        const bool worn = wearing.contains(QLatin1String(edition.Name));
        TEditionStation station(edition, "[Options]\r\nUseSkin=1\r\nSkinNo=2\r\n", [] { DropSkinManager(); });
        if (station.Skipped) continue;
        ASSERT_TRUE(station.Made) << station.Folder.logLines().join('\n').toStdString();
        TKamuWinMain &form = *station.Form;
        TStationSkin *skin = form.Part<TStationSkin>();
        EXPECT_EQ(skin != nullptr, worn);
        EXPECT_EQ(skin && skin->Data.Active(), worn);
        form.resize(640, 480);
        Activate(&form);
        EXPECT_EQ(isSkinned(&form), worn);
    }
}

TEST_F(SkinStartTest, ControlsOfADialogOfTheSkinnedMainWindowWearTheSkin)
{
    folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=1\r\nSkinNo=2\r\n");
    TKamuWinMain form;
    form.FormCreate({"kamuwin"});
    ASSERT_TRUE(form.Part<TStationSkin>()->Data.Active());
    // The main form made the application's style the skin painters' one.
    ASSERT_NE(qobject_cast<SkinStyle *>(QApplication::style()), nullptr);
    form.resize(640, 480);
    Activate(&form);
    QDialog dialog(&form);
    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    auto *check = new QCheckBox(QStringLiteral("Again"), &dialog);
    ok->setGeometry(10, 10, 80, 26);
    check->setGeometry(10, 50, 120, 21);
    dialog.resize(200, 100);
    dialog.show();
    Activate(&dialog);
    ASSERT_NE(SkinManage()->FindSkinForm(&dialog), nullptr);
    EXPECT_EQ(SkinStyle::PaintingSkin(ok), &form.Part<TStationSkin>()->Data);
    EXPECT_EQ(SkinStyle::PaintingSkin(check), &form.Part<TStationSkin>()->Data);
    const QImage skinned = ok->grab().toImage();
    EXPECT_TRUE(isSkinned(ok));
    // Switched off, the button looks exactly as under the style the painters stand on.
    SetSkinPainting(ok, false);
    const QImage off = ok->grab().toImage();
    EXPECT_NE(off, skinned);
    EXPECT_FALSE(isSkinned(ok));
    ok->setStyle(qobject_cast<SkinStyle *>(QApplication::style())->baseStyle());
    EXPECT_EQ(ok->grab().toImage(), off);
    ok->setStyle(nullptr);
}

TEST_F(SkinStartTest, MainWindowKeepsItsMdiAreaPlainAndDialogsDiscoverTheirControls)
{
    folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=1\r\nSkinNo=2\r\n");
    TKamuWinMain form;
    form.FormCreate({"kamuwin"});
    ASSERT_TRUE(form.Part<TStationSkin>()->Data.Active());
    EXPECT_EQ(form.Part<TStationSkin>()->Data.Skin3rd(), DefaultSkinClassMap());
    form.resize(640, 480);
    Activate(&form);
    ASSERT_NE(SkinManage()->FindSkinForm(&form), nullptr);
    // The MDI client area is the window's own, not a control of it.
    auto *mdi = form.findChild<QMdiArea *>();
    ASSERT_NE(mdi, nullptr);
    EXPECT_EQ(SkinStyle::KindOf(mdi), TSkinPainterKind::None);
    QDialog dialog(&form);
    auto *group = new QGroupBox(QStringLiteral("Door"), &dialog);
    auto *check = new QCheckBox(QStringLiteral("Open"), group);
    group->setGeometry(10, 10, 160, 60);
    check->setGeometry(10, 20, 120, 21);
    dialog.resize(200, 100);
    dialog.show();
    Activate(&dialog);
    ASSERT_NE(SkinManage()->FindSkinForm(&dialog), nullptr);
    EXPECT_EQ(SkinStyle::KindOf(group), TSkinPainterKind::GroupBox);
    EXPECT_EQ(SkinStyle::KindOf(check), TSkinPainterKind::CheckBox);
    EXPECT_EQ(SkinStyle::PaintingSkin(check), &form.Part<TStationSkin>()->Data);
}

// A skin file damaged on disk (cut short, bits flipped) at start: the station finishes
// starting without a box, in the plain look when the skin cannot be read, with the reason
// in the log; a damage the reader cannot see (a flipped bit in a picture) may still load,
// and then the skin is worn. The damages are a table and a seeded fuzz of a built-in skin.
TEST_F(SkinStartTest, ADamagedSkinFileStartsWithoutABoxInThePlainLook)
{
    TSkinStore store;
    FillBuiltInSkins(store);
    ASSERT_GT(store.Store().Count(), 4);
    const QByteArray good = store.Store().Item(4).Data();
    ASSERT_GT(good.size(), 1000);
    const auto flipped = [&](std::initializer_list<qsizetype> bits) {
        QByteArray b = good;
        for (const qsizetype bit : bits) b[bit / 8] = char(b[bit / 8] ^ (1 << (bit % 8)));
        return b;
    };
    struct Damage {
        std::string what;
        QByteArray bytes;
        bool unreadable; // known to be refused
    };
    std::vector<Damage> damages = {
        {"empty file", QByteArray(), true},
        {"three bytes", good.left(3), true},
        {"size field only", good.left(4), true},
        {"cut to 100 bytes", good.left(100), true},
        {"cut in half", good.left(good.size() / 2), true},
        {"last byte missing", good.left(good.size() - 1), false},
        {"size field's top bit", flipped({31}), true},
        {"size field's low bit", flipped({0}), false},
        {"first packed bit", flipped({39}), true},
        {"a bit in the middle", flipped({good.size() * 4}), false},
        {"not a skin at all", QByteArray("[Options]\r\nthis is text\r\n").repeated(40), true},
    };
    std::mt19937 rnd(110);
    for (int i = 0; i < 10; ++i) {
        QByteArray b = good;
        if (i % 3 == 0) b.truncate(qsizetype(rnd() % quint32(good.size())));
        const int flips = 1 + int(rnd() % 8);
        for (int f = 0; f < flips && !b.isEmpty(); ++f) {
            const qsizetype at = qsizetype(rnd() % quint32(b.size()));
            b[at] = char(b[at] ^ (1 << (rnd() % 8)));
        }
        damages.push_back({"fuzz " + std::to_string(i), b, false});
    }
    folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=1\r\nSkinNo=5\r\nSkinFile=damaged.skn\r\n");
    int plain = 0;
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        DropSkinManager();
        MsgBox::TakeShown();
        folder.write("damaged.skn", d.bytes);
        TKamuWinMain form;
        ASSERT_TRUE(form.FormCreate({"kamuwin"}));
        form.resize(640, 480);
        Activate(&form);
        const QList<MsgBox::Request> shown = MsgBox::TakeShown();
        EXPECT_TRUE(shown.isEmpty()) << shown.value(0).text.toStdString();
        if (d.unreadable) EXPECT_TRUE(form.Part<TStationSkin>()->Data.Empty());
        if (form.Part<TStationSkin>()->Data.Empty()) {
            ++plain;
            EXPECT_FALSE(form.Part<TStationSkin>()->Data.Active());
            EXPECT_EQ(SkinManage()->FindSkinForm(&form), nullptr);
            EXPECT_FALSE(isSkinned(&form));
            EXPECT_FALSE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
        } else {
            EXPECT_TRUE(form.Part<TStationSkin>()->Data.Active());
            EXPECT_NE(SkinManage()->FindSkinForm(&form), nullptr);
        }
    }
    EXPECT_GE(plain, 8);
    EXPECT_TRUE(logHas(folder, "<Skin> the chosen skin could not be read, the plain look is used"));
    EXPECT_TRUE(logHas(folder, "<LoadContainer> skin refused: "));
}
