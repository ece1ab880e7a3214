// Skin descriptions read from packed fixture skins: defaults, clamps, caption buttons, picture
// names, the combo strip, the resources, and elements whose pictures do not fit their frames.
#include "SkinFixtures.h"
#include "TestSupport.h"
#include "platform/MessageBox.h"
#include "skin/container/SkinReader.h"
#include "skin/container/SkinStore.h"
#include "skin/data/SkinDescription.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace SkinFixture;

namespace {

// The description read from a fixture skin.
std::unique_ptr<TSkinDescription> ReadFixtureSkin(const QByteArray &ini, const QList<TSkinPackEntry> &entries = {})
{
    // Runs the same steps as a real load: unpack the container, find the description, parse it,
    // read the sections. A refused container gives null, which is why the tests assert the result
    // before using it.
    TSkinReader reader;
    if (!reader.LoadContainer(Pack(ini, entries))) return nullptr;
    QString name;
    TQuickIni parser;
    parser.LoadFromText(reader.ExtractEntryContaining(".ini", name));
    auto d = std::make_unique<TSkinDescription>();
    // The section reader works on the parser and the container only during this call; the
    // description returned is used after both are gone.
    TSkinSectionReader(parser, reader).ReadSkinSections(*d);
    return d;
}

// The top byte is masked off, so images that differ only in alpha or in the unused byte compare
// equal.
QRgb FixturePixel(const QImage &img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

class SkinDescriptionTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    // Answers any message box at once, so a refused picture or container cannot leave a test
    // waiting.
    void SetUp() override { MsgBox::SetResponder([](const MsgBox::Request &) { return 0; }); }
    void TearDown() override { MsgBox::SetResponder(nullptr); }
};

} // namespace

TEST_F(SkinDescriptionTest, TileClampsDifferBySection)
{
    // There are two rules for a value above 1. The edge and [Buttons] sections fall back to 0,
    // while the stretch keys, TileMenu and [Progress] are held at 1: Tile=2 gives 0 for
    // GroupBoxEdge but 1 for Progress.
    const auto d = ReadFixtureSkin("[GroupBoxEdge]\r\nImage=e.bmp\r\nTile=2\r\n[SunkEdge]\r\nImage=e.bmp\r\nTile=1\r\n"
                        "[Personality]\r\nTopStretch=2\r\nLeftStretch=0\r\nmenuBar=e.bmp\r\nTileMenu=5\r\n"
                        "[Progress]\r\nBitmap=e.bmp\r\nTile=2\r\n[Buttons]\r\nTile=2\r\n",
                        {Picture("e.bmp", Ramp(40, 20))});
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->GroupBoxEdge);
    EXPECT_EQ(d->GroupBoxEdge->Tile, 0);
    EXPECT_EQ(d->SunkEdge->Tile, 1);
    EXPECT_EQ(d->BorderTop.Tile, 1);
    EXPECT_EQ(d->BorderLeft.Tile, 0);
    EXPECT_EQ(d->BorderRight.Tile, 1); // absent: default 1
    ASSERT_TRUE(d->Progress);
    EXPECT_EQ(d->Progress->Tile, 1);
    ASSERT_TRUE(d->MenuBar);
    EXPECT_EQ(d->MenuBar->Tile, 1);
    EXPECT_EQ(d->Buttons.Tile, 0);
}

TEST_F(SkinDescriptionTest, StyleReadsBothHexFormsAndLettersGiveTheDefault)
{
    // Both spellings of hexadecimal 10 give 16, and a value that is no number gives the default 0
    // without dropping the element.
    const auto d = ReadFixtureSkin("[GroupBoxEdge]\r\nImage=e.bmp\r\nStyle=0x10\r\n[SunkEdge]\r\nImage=e.bmp\r\nStyle=$10\r\n"
                        "[Headerbar]\r\nImage=e.bmp\r\nStyle=abc\r\n[MenuItem]\r\nImage=e.bmp\r\nStyle=\r\nStyle=3\r\n",
                        {Picture("e.bmp", Ramp(40, 20))});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GroupBoxEdge->Style, 16);
    EXPECT_EQ(d->SunkEdge->Style, 16);
    EXPECT_EQ(d->Headerbar->Style, 0);
    EXPECT_EQ(d->MenuItem->Style, 0); // the first line of the key counts, empty as it is
}

TEST_F(SkinDescriptionTest, ElementsNeedTheirPictureKey)
{
    const auto d = ReadFixtureSkin("[GroupBoxEdge]\r\nLeftWidth=3\r\n[Headerbar]\r\nImage=missing.bmp\r\nLeftWidth=3\r\nNormalColour=5\r\n"
                        "[Colours]\r\nButtonText=1,2,3\r\n");
    ASSERT_TRUE(d);
    // Without the Image key there is no element at all, even though the section has other values.
    // Users must test the pointer.
    EXPECT_FALSE(d->GroupBoxEdge);
    // A named picture the container lacks gives an element without a picture.
    ASSERT_TRUE(d->Headerbar);
    EXPECT_TRUE(d->Headerbar->Image.isNull());
    EXPECT_EQ(d->Headerbar->LeftWidth, 3);
    EXPECT_EQ(d->Headerbar->NormalColour, 5);
    // An absent colour key reads as -1, which keeps it apart from a given 0, black.
    EXPECT_EQ(d->Headerbar->MouseOverColour, -1);
    // This default comes from ButtonText in [Colours], although that section stands later in the
    // text, so the order of sections does not matter.
    EXPECT_EQ(d->Headerbar->NormalColour2, 0x030201u);
    EXPECT_EQ(d->Headerbar->Name, "Headerbar");
}

TEST_F(SkinDescriptionTest, PictureNamesKeepTheirFileNamePartAndNeedALowerCaseExtension)
{
    // Everything up to the last backslash or colon is cut off, and the rest is matched to the
    // container without regard to case. Only the extension must be exactly ".bmp", so
    // "c:GROUPBOX.bmp" loads and "groupbox.Bmp" does not.
    const struct {
        const char *value;
        bool loads;
    } cases[] = {
        {"groupbox.bmp", true},        {"Skins\\Blue\\GroupBox.bmp", true}, {"c:GROUPBOX.bmp", true},
        {"C:\\x\\groupbox.BMP", false}, {"groupbox.Bmp", false},             {"groupbox", false},
        {"groupbox.png", false},       {"Skins\\", false},
    };
    for (const auto &c : cases) {
        const auto d = ReadFixtureSkin(QByteArray("[GroupBoxEdge]\r\nImage=") + c.value + "\r\n", {Picture("groupbox.bmp", Ramp(24, 12))});
        // The element exists in every case, because the key is present; the name decides only
        // whether it has a picture.
        ASSERT_TRUE(d && d->GroupBoxEdge) << c.value;
        EXPECT_EQ(!d->GroupBoxEdge->Image.isNull(), c.loads) << c.value;
        if (c.loads) {
            EXPECT_EQ(d->GroupBoxEdge->Image.size(), QSize(24, 12));
        }
    }
}

TEST_F(SkinDescriptionTest, CorruptAndOversizedPicturesLoadNothing)
{
    QByteArray huge = Bmp(Ramp(4, 4));
    // Only the header is changed, so a 4 x 4 file claims 100000 x 100000 pixels, about 40 GB at
    // four bytes each. The claim has to be refused before memory is taken for it.
    qToLittleEndian<qint32>(100000, huge.data() + 18); // width in the header
    qToLittleEndian<qint32>(100000, huge.data() + 22);
    // The first 60 bytes cover the 54 bytes of the two headers and hardly any pixels.
    const QByteArray cut = Bmp(Ramp(30, 30)).left(60);
    const auto d = ReadFixtureSkin("[GroupBoxEdge]\r\nImage=junk.bmp\r\n[SunkEdge]\r\nImage=huge.bmp\r\n[Headerbar]\r\nImage=cut.bmp\r\n"
                        "[MenuItem]\r\nImage=png.bmp\r\n",
                        {{"junk.bmp", QByteArray(300, '\x42')}, {"huge.bmp", huge}, {"cut.bmp", cut}, {"png.bmp", [] {
                              QByteArray png;
                              QBuffer b(&png);
                              b.open(QIODevice::WriteOnly);
                              // A sound PNG under a .bmp name: the entry's content decides, not
                              // its extension, so this picture is not loaded.
                              Ramp(10, 10).save(&b, "PNG");
                              return png;
                          }()}});
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->GroupBoxEdge->Image.isNull());
    EXPECT_TRUE(d->SunkEdge->Image.isNull());
    // A picture cut short reads no further than its bytes: whatever the decoder makes of it
    // keeps the size its header gives.
    ASSERT_TRUE(d->Headerbar);
    if (!d->Headerbar->Image.isNull()) {
        EXPECT_EQ(d->Headerbar->Image.size(), QSize(30, 30));
    }
    EXPECT_TRUE(d->MenuItem->Image.isNull());
}

TEST_F(SkinDescriptionTest, CaptionButtonsAreFilteredAndFramed)
{
    // Hidden has a negative action and neither visibility nor picture, and is dropped; Kept has
    // the same action but survives. The bare [Buttons] and [BUTTON] headers and the radio and
    // check box sections are no caption buttons.
    const auto d = ReadFixtureSkin("[Button.Hidden]\r\nAction=-1\r\n"
                        "[Button.Kept]\r\nAction=-1\r\nVisibility=0\r\nButtonImage=narrow.bmp\r\n"
                        "[Button.Narrow]\r\nAction=1\r\nButtonImage=narrow.bmp\r\n"
                        "[Button.Wide]\r\nAction=2\r\nButtonImage=wide.bmp\r\n"
                        "[Button.Icon]\r\nAction=3\r\nButtonImage=narrow.bmp\r\n"
                        "[Button.Framed]\r\nAction=3\r\nframe=3\r\nButtonImage=narrow.bmp\r\nCombineOp=2\r\n"
                        "[Button.Bare]\r\nAction=0\r\n"
                        "[Buttons]\r\n[BUTTON]\r\n[Button.Radio]\r\n[button.checkbox]\r\n",
                        {Picture("narrow.bmp", Ramp(90, 30)), Picture("wide.bmp", Ramp(200, 30))});
    ASSERT_TRUE(d);
    // Six buttons from the description, in its order, then three more for child windows that are
    // appended to every skin. Indexes below rely on that order.
    ASSERT_EQ(d->SysButtons.size(), 6u + 3u);
    const auto &b = d->SysButtons;
    EXPECT_EQ(b[0]->Name, "BUTTON.KEPT");
    EXPECT_EQ(b[0]->Frames, 6); // a negative action always has six
    EXPECT_EQ(b[0]->Visibility1, -1);
    // With no frame key the count follows the picture: 90 x 30 gives 3 here and 200 x 30 gives 6
    // below.
    EXPECT_EQ(b[1]->Frames, 3);
    EXPECT_EQ(b[1]->Visibility1, 0);
    EXPECT_EQ(b[1]->CombineOp, -1);
    EXPECT_EQ(b[2]->Frames, 6);
    EXPECT_EQ(b[3]->Name, "BUTTON.ICON");
    // Action 3 without a frame key loses its picture, while the button itself stays in the list.
    EXPECT_TRUE(b[3]->Image.isNull());
    EXPECT_EQ(b[4]->Frames, 3);
    EXPECT_FALSE(b[4]->Image.isNull()); // a given frame count keeps the picture
    EXPECT_EQ(b[4]->CombineOp, 2);
    EXPECT_EQ(b[5]->Frames, 6);
    EXPECT_TRUE(b[5]->Image.isNull());
    for (int i = 0; i < 3; ++i) {
        // The appended buttons take actions 7, 8 and 9 and have four frames. They are present even
        // without a picture, so painting code must check for a null image.
        const TDataSkinSysButton &m = *b[6 + size_t(i)];
        EXPECT_EQ(m.Action, 7 + i);
        EXPECT_EQ(m.Align, 100);
        EXPECT_EQ(m.Visibility, 100);
        EXPECT_EQ(m.Visibility1, 100);
        EXPECT_EQ(m.Frames, 4);
        EXPECT_TRUE(m.Image.isNull()); // no [MDICONTROLS]
    }
}

TEST_F(SkinDescriptionTest, MdiButtonsCutTwelveCells)
{
    // The strip is 12 * 14 + 5 = 173 pixels wide. Dividing by 12 gives cells of 14, and the 5
    // pixels left over at the right are ignored.
    const auto d = ReadFixtureSkin("[MDICONTROLS]\r\nImage=mdi.bmp\r\n[Button.Close]\r\nAction=0\r\n", {Picture("mdi.bmp", Ramp(12 * 14 + 5, 14))});
    ASSERT_TRUE(d);
    ASSERT_EQ(d->SysButtons.size(), 4u);
    // Each button takes four neighbouring cells, 56 pixels. The ramp's red value is its column, so
    // red 0, 56 and 112 at the left edge show where each cut began. The positions run 54, 36, 18.
    for (int i = 0; i < 3; ++i) {
        const TDataSkinSysButton &m = *d->SysButtons[1 + size_t(i)];
        ASSERT_EQ(m.Image.size(), QSize(56, 14)) << i;
        EXPECT_EQ(qRed(m.Image.pixel(0, 0)), 56 * i);
        EXPECT_EQ(m.Xcoord, 18 * (3 - i));
    }
}

TEST_F(SkinDescriptionTest, BordersReadTheirKeysFromPersonality)
{
    const auto d = ReadFixtureSkin("[Personality]\r\nTop=top.bmp\r\nTopFrame=2\r\nTopTopHeight=30\r\nTopBotHeight=20\r\nTopTrans=0\r\n"
                        "Left=left.bmp\r\nLeftTopHeight=5\r\nLeftBotHeight=6\r\nLeftFrame=2\r\n",
                        {Picture("top.bmp", Ramp(120, 52)), Picture("left.bmp", Ramp(8, 40))});
    ASSERT_TRUE(d);
    // The key names do not match the sides: on the top border the TopHeight and BotHeight values
    // are the left and right margins, 30 and 20, while on the left border they really are top and
    // bottom.
    EXPECT_EQ(d->BorderTop.Margins(), QMargins(30, 0, 20, 0));
    EXPECT_EQ(d->BorderTop.Frames, 2);
    EXPECT_EQ(d->BorderTop.Trans, 0);
    EXPECT_EQ(d->BorderLeft.Margins(), QMargins(0, 5, 0, 6));
    EXPECT_EQ(d->BorderLeft.Trans, 1);
    // A border that is not described still exists, with one frame and no picture, because borders
    // are members and not optional elements.
    EXPECT_EQ(d->BorderRight.Frames, 1);
    EXPECT_TRUE(d->BorderRight.Image.isNull());
    EXPECT_EQ(d->BorderTop.Name, "Top");
    // The tool bar's base colour is sampled from the first frame of the caption strip.
    EXPECT_EQ(BaseColour(*d), SkinColourFromRgb(qRgb(40, 8, 0)));
}

TEST_F(SkinDescriptionTest, ColoursAndTheirDefaults)
{
    const auto d = ReadFixtureSkin("[Colours]\r\nButtonFace=1,2,3\r\nMenu=\r\nMenu=9,9,9\r\n"
                        "[Colour.Selection]\r\ncolor=4 5 6\r\n[COLOURS]\r\ncolor=1,1,1\r\n[colour2]\r\n"
                        "[Customcolors]\r\nColor0=7,8,9\r\nColor9=10,\r\n"
                        "[Personality]\r\nActiveTextR=255\r\nActiveTextG=256\r\nActiveTextB=0\r\nInActiveTextR=1\r\nInActiveTextG=-1\r\nInActiveTextB=1\r\n");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->ColourButtonFace, 0x030201u);
    EXPECT_EQ(d->ColourMenubar, 0x030201u); // follows the face just read
    // The empty Menu line comes first and counts, so the 9,9,9 after it is never used and the
    // default stays.
    EXPECT_EQ(d->ColourMenu, 0x80000004u);
    EXPECT_EQ(d->ColourWindowText, 0x80000008u);
    EXPECT_EQ(d->ColourTitleTextNoActive, 0x80000013u);
    // Sections whose names begin with the word in the singular are collected, a missing color key
    // giving the default. [COLOURS] is the main table and adds no entry, so the list has two.
    EXPECT_EQ(d->ColourSections, (QList<TSkinColour>{0x060504, 0x80000008}));
    EXPECT_EQ(d->CustomColors[0], 0x090807u);
    // Custom colours that are not given are white.
    EXPECT_EQ(d->CustomColors[5], 0xFFFFFFu);
    EXPECT_EQ(d->CustomColors[9], 10u);
    // Green 256 leaves nothing in its byte, so the colour is pure red, 0x0000FF.
    EXPECT_EQ(d->Title.ActiveText, 0x0000FFu);
    // One negative part is enough to make the whole colour count as not given.
    EXPECT_EQ(d->Title.InActiveText, TDataSkinTitle::NoTextColour);
    EXPECT_EQ(d->Title.FontHeight, 14);
    EXPECT_EQ(d->FaceBrush.color(), QColor(1, 2, 3));
    // The button text colours default to the skin's button text.
    EXPECT_FALSE(d->Buttons.HasNormalColour2);
    // The flag above tells a given colour from this filled-in one; the value alone cannot, since
    // both are ordinary colours.
    EXPECT_EQ(d->Buttons.NormalColour2, d->ColourButtonText);
}

TEST_F(SkinDescriptionTest, ButtonFramesFromTheirPictures)
{
    const auto d = ReadFixtureSkin("[Buttons]\r\nBitmap=b.bmp\r\nCheckButton=check.bmp\r\nRadioButton=radio.bmp\r\nNormalColour2=1,2,3\r\n",
                        {Picture("b.bmp", Ramp(120, 22)), Picture("check.bmp", Ramp(128, 16)), Picture("radio.bmp", Ramp(26, 13))});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Buttons.Frames, 5);
    // Check box frames are taken as square: 128 div 16 = 8.
    EXPECT_EQ(d->Buttons.CheckFrames, 8);
    EXPECT_EQ(d->Buttons.RadioFrames, 4); // 26 div 13 = 2, raised to 4
    EXPECT_TRUE(d->Buttons.HasNormalColour2);
    EXPECT_EQ(d->Buttons.NormalColour2, 0x030201u);
}

TEST_F(SkinDescriptionTest, TabPaneMarginsAreCappedAtFour)
{
    const auto d = ReadFixtureSkin("[Tab.Pane]\r\nImage=p.bmp\r\nLeftWidth=6\r\nTopHeight=6\r\nRightWidth=3\r\nBottomHeight=60\r\n"
                        "[Tabs]\r\nImage=p.bmp\r\nBorder=b.bmp\r\nLeftWidth=6\r\n",
                        {Picture("p.bmp", Ramp(30, 30)), Picture("b.bmp", Ramp(12, 12))});
    ASSERT_TRUE(d && d->TabPane && d->Tabs);
    // The cap works on each side alone: 6, 6 and 60 come down to 4, and the 3 is left as given.
    EXPECT_EQ(d->TabPane->Margins(), QMargins(4, 4, 3, 4));
    // The cap belongs to the pane only, as [Tabs] keeps its 6.
    EXPECT_EQ(d->Tabs->LeftWidth, 6);
    // The Border picture of [Tabs] is held as the element's second image.
    EXPECT_EQ(d->Tabs->Image2.size(), QSize(12, 12));
}

TEST_F(SkinDescriptionTest, NoComboButtonBuildsNoStrip)
{
    const auto d = ReadFixtureSkin("[SunkEdge]\r\nImage=s.bmp\r\nLeftWidth=2\r\nRightWidth=3\r\n", {Picture("s.bmp", Ramp(84, 21))});
    ASSERT_TRUE(d && d->SunkEdge);
    EXPECT_FALSE(d->ComboButton);
    // The combined strip is built only from both sections together. With [ComboButton] missing,
    // the sunken edge must come through with the size, pixels and margins the file gave.
    EXPECT_EQ(d->SunkEdge->Image.size(), QSize(84, 21));
    EXPECT_EQ(FixturePixel(d->SunkEdge->Image, 0, 0), FixturePixel(Ramp(84, 21), 0, 0));
    EXPECT_EQ(d->SunkEdge->LeftWidth, 2);
    EXPECT_EQ(d->SunkEdge->RightWidth, 3);
}

TEST_F(SkinDescriptionTest, ComboStripJoinsSunkenEdgeAndButton)
{
    const auto d = ReadFixtureSkin("[SunkEdge]\r\nImage=s.bmp\r\nLeftWidth=2\r\nRightWidth=2\r\nTopHeight=2\r\nBottomHeight=2\r\n"
                        "[ComboButton]\r\nImage=c.bmp\r\nLeftWidth=1\r\nRightWidth=1\r\n",
                        {Picture("s.bmp", Ramp(84, 21, 10)), Picture("c.bmp", Ramp(68, 21, 20))});
    ASSERT_TRUE(d && d->SunkEdge && d->ComboButton);
    const int b = SkinScrollArrowWidth() + 2;
    const TDataSkinBorder &combo = *d->ComboButton;
    EXPECT_EQ(combo.Style, 2);
    // The right margin has to hold the button, b pixels wide, as well as the 2 pixels of edge, so
    // that stretching touches only the edit area. These margins replace the 1 and 1 given in
    // [ComboButton].
    EXPECT_EQ(combo.Margins(), QMargins(2, 2, b + 2, 2));
    // Four states of 50 pixels each side by side make 200; the height is that of the edge picture.
    ASSERT_EQ(combo.Image.size(), QSize(200, 21));
    // Each cell: edge at the left, button at the right, the edit area see-through.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(qBlue(combo.Image.pixel(50 * k, 0)), 10) << k;
        EXPECT_EQ(qBlue(combo.Image.pixel(50 * k + 49, 10)), 20) << k;
        EXPECT_EQ(FixturePixel(combo.Image, 50 * k + 10, 10), SkinColourToRgb(SkinKeyColour) & 0xFFFFFF) << k;
    }
    // The image the file gave, mirrored, stays as the second picture.
    ASSERT_EQ(combo.Image2.size(), QSize(68, 21));
    // The picture is 68 wide and the ramp's red is its column, so after mirroring the first pixel
    // shows column 67.
    EXPECT_EQ(qRed(combo.Image2.pixel(0, 0)), 67);
    const TDataSkinObject &sunk = *d->SunkEdge;
    ASSERT_EQ(sunk.Image.size(), QSize(200, 21));
    // The sunken edge receives the combo strip mirrored, its first column matching the combo's
    // last. That is why its wide margin, b + 2, is on the left here.
    EXPECT_EQ(sunk.Image.pixel(0, 10), combo.Image.pixel(199, 10));
    EXPECT_EQ(sunk.LeftWidth, b + 2);
    EXPECT_EQ(sunk.RightWidth, 2);
}

TEST_F(SkinDescriptionTest, PicturesThatDoNotFitTheirFramesAreRefused)
{
    // Every picture is 10 x 10, so frame counts of zero, below zero or above ten cannot give a
    // frame one pixel. The reader must refuse them before anything divides by the count.
    const auto d = ReadFixtureSkin("[Scrollbar]\r\nImage=small.bmp\r\n[HorzScrollThumb]\r\nImage=small.bmp\r\nFrameCount=0\r\n"
                        "[VertScrollThumb]\r\nImage=small.bmp\r\nFrameCount=-4\r\n[HorzScroll]\r\nImage=small.bmp\r\n"
                        "[Buttons]\r\nRadioButton=small.bmp\r\nRadioButtonFrame=-2\r\nCheckButton=small.bmp\r\nCheckButtonFrame=1000\r\n"
                        "[Personality]\r\nTop=small.bmp\r\nTopFrame=0\r\nLeft=small.bmp\r\nLeftFrame=-1\r\nRight=small.bmp\r\nRightFrame=2\r\n"
                        "[Button.Close]\r\nframe=-3\r\nButtonImage=small.bmp\r\n"
                        "[Colours]\r\nButtonFace=9,8,7\r\n",
                        {Picture("small.bmp", Ramp(10, 10))});
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->Scrollbar);        // 23 frames in 10 pixels
    EXPECT_FALSE(d->HorzScrollThumb);  // no frames
    EXPECT_FALSE(d->VertScrollThumb);
    ASSERT_TRUE(d->HorzScroll);        // 4 frames fit
    // Buttons, borders and caption buttons lose only the picture, since the objects themselves are
    // always there, while the optional scroll bar elements above vanish entirely.
    EXPECT_TRUE(d->Buttons.RadioImage.isNull());
    EXPECT_TRUE(d->Buttons.CheckImage.isNull());
    EXPECT_TRUE(d->BorderTop.Image.isNull());
    EXPECT_TRUE(d->BorderLeft.Image.isNull());
    // Two frames fit into ten pixels, so the same picture is kept where the count is sound.
    EXPECT_FALSE(d->BorderRight.Image.isNull());
    ASSERT_EQ(d->SysButtons.size(), 4u);
    EXPECT_TRUE(d->SysButtons[0]->Image.isNull());
    // The load completes; the tool bar's base colour falls back to the face.
    EXPECT_EQ(BaseColour(*d), 0x070809u);
    ASSERT_TRUE(d->Toolbar);
    // The tool bar has no picture in the description; one is made from the base colour, 10 wide
    // and 40 high.
    EXPECT_EQ(d->Toolbar->Image.size(), QSize(10, 40));
}

TEST_F(SkinDescriptionTest, EmptyDescriptionGivesDefaultsAndTheResources)
{
    const auto d = ReadFixtureSkin("[TitlebarSkin]\r\nSkinName=Bare\r\n");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->SkinName, "Bare");
    EXPECT_EQ(d->ColourButtonFace, 0x8000000Fu);
    // Only the three child window buttons, which need no section of their own.
    EXPECT_EQ(d->SysButtons.size(), 3u);
    EXPECT_FALSE(d->Progress);
    EXPECT_FALSE(d->MenuBar);
    EXPECT_EQ(d->Buttons.Frames, 5);
    EXPECT_EQ(d->Title.Frames, 2);
    ASSERT_TRUE(d->Track && d->TrackVert);
    // The track pictures come from the built-in resources, not from the container, so even a bare
    // skin has them. The upright one has the same sides swapped.
    EXPECT_EQ(d->Track->Image.size(), QSize(16, 4));
    EXPECT_EQ(d->TrackVert->Image.size(), QSize(4, 16));
    EXPECT_EQ(d->Track->Margins(), QMargins(3, 3, 3, 3));
    EXPECT_EQ(d->Track->Frames, 1);
    EXPECT_EQ(d->Track->Name, "TRACK");
    // A plain face gives a gradient from near white at the top to darker at the bottom.
    ASSERT_TRUE(d->Toolbar);
    EXPECT_GT(qGray(d->Toolbar->Image.pixel(0, 0)), qGray(d->Toolbar->Image.pixel(0, 39)));
}

TEST_F(SkinDescriptionTest, ResourcePictures)
{
    EXPECT_EQ(SkinResourceBitmap("TRACK").size(), QSize(16, 4));
    EXPECT_EQ(SkinResourceBitmap("TRACKVERT").size(), QSize(4, 16));
    const QImage menu = SkinResourceBitmap("DORNALKMENU");
    ASSERT_EQ(menu.size(), QSize(64, 16));
    // Counting black pixels guards against a blank sheet, which would pass the size check and the
    // two-colour check alike.
    int black = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) {
            const QRgb p = menu.pixel(x, y) & 0xFFFFFF;
            EXPECT_TRUE(p == 0 || p == 0xFFFFFF);
            black += p == 0;
        }
    EXPECT_GT(black, 20);
    // Resource names are matched with their case, and an unknown name gives a null image without
    // failing.
    EXPECT_TRUE(SkinResourceBitmap("track").isNull());
    EXPECT_TRUE(SkinResourceBitmap("OTHER").isNull());
}

TEST_F(SkinDescriptionTest, EveryBuiltInSkinReadsWhole)
{
    // Unlike the fixture skins, these are loaded from the stored bytes of the built-in store, so
    // they test the store and the reader together.
    TSkinStore store;
    FillBuiltInSkins(store);
    for (int i = 0; i < BuiltInSkinCount; ++i) {
        TSkinReader reader;
        ASSERT_TRUE(reader.LoadContainer(store.Store().Item(i).Data())) << i;
        QString name;
        TQuickIni ini;
        ini.LoadFromText(reader.ExtractEntryContaining(".ini", name));
        TSkinDescription d;
        TSkinSectionReader(ini, reader).ReadSkinSections(d);
        EXPECT_FALSE(d.SkinName.isEmpty()) << i;
        EXPECT_FALSE(d.BorderTop.Image.isNull()) << i;
        EXPECT_FALSE(d.Buttons.Image.isNull()) << i;
        // All the optional elements are listed, so a built-in skin that lacks a section, or whose
        // picture is refused, is reported by its index and element name.
        const std::vector<const TDataSkinObject *> elements{
            d.Progress.get(),  d.MenuBar.get(),     d.GroupBoxEdge.get(),    d.GroupBox.get(),        d.Tabs.get(),
            d.StatusBarEdges.get(), d.TabPane.get(), d.ToolBars.get(),       d.ComboButton.get(),     d.SunkEdge.get(),
            d.ExtraImages.get(), d.Headerbar.get(), d.MenuItem.get(),        d.MenuBackground.get(),  d.Scrollbar.get(),
            d.HorzScroll.get(), d.VertScroll.get(), d.HorzScrollThumb.get(), d.VertScrollThumb.get(), d.TrackbarThumbHorz.get(),
            d.TrackbarThumbDown.get(), d.UpDownVert.get()};
        for (const TDataSkinObject *e : elements) {
            ASSERT_TRUE(e) << i;
            EXPECT_FALSE(e->Image.isNull()) << i << " " << e->Name.toStdString();
        }
        // A width of 200, four cells of 50, shows that the joined combo strip was built and the
        // button's own picture was replaced.
        EXPECT_EQ(d.ComboButton->Image.width(), 200) << i;
        EXPECT_EQ(d.SysButtons.size(), 5u + 3u) << i;
        // Index 5 is the first appended button. A picture there means that the skin brings its own
        // [MDICONTROLS] strip.
        EXPECT_FALSE(d.SysButtons[5]->Image.isNull()) << i;
    }
}

// Built-in skins with mutated descriptions and damaged pictures: every load completes, and
// every element left with a picture has at least one pixel per frame.
TEST_F(SkinDescriptionTest, SeededFuzzOfWholeSkins)
{
    TSkinStore store;
    FillBuiltInSkins(store);
    TSkinReader original;
    ASSERT_TRUE(original.LoadContainer(store.Store().Item(2).Data()));
    QList<TSkinPackEntry> entries;
    for (int i = 0; i < original.Count(); ++i) entries.append({original.Names()[i], original.ExtractEntry(original.Names()[i])});
    // The rounds below edit entry 0 as the description and damage only entries from 1 on, so the
    // order in the container matters.
    ASSERT_TRUE(entries[0].first.endsWith(".ini"));
    const QList<QByteArray> tokens{"=", "\r\n", "[", "]", "-1", "0", "99999999999", "$FFFF", "0x7FFFFFFF", "frame=", "Image=",
                                   ".bmp", "\\", "Action=-1", "FrameCount=0", "Tile=2"};
    QRandomGenerator rng(6903);
    // Gives an index below n, or 0 for an empty range, because bounded() cannot take a limit of
    // zero.
    const auto pick = [&](qsizetype n) { return n > 0 ? int(rng.bounded(int(n))) : 0; };
    for (int round = 0; round < 80; ++round) {
        QList<TSkinPackEntry> skin = entries;
        QByteArray &ini = skin[0].second;
        for (int e = int(rng.bounded(1, 30)); e > 0; --e) {
            // The extra one lets tokens be added at the very end; a removal there has nothing to
            // take.
            const int at = pick(ini.size() + 1);
            if (rng.bounded(2)) ini.insert(at, tokens[pick(tokens.size())]);
            else ini.remove(at, int(rng.bounded(1, 6)));
        }
        for (int e = int(rng.bounded(3)); e > 0; --e) {
            QByteArray &bmp = skin[int(rng.bounded(1, int(skin.size())))].second;
            if (bmp.isEmpty()) continue;
            // Damage is kept to the first 64 bytes, where the headers with size, depth and offsets
            // lie, because a changed pixel would hardly test the decoder. One time in four the
            // picture is cut short as well.
            bmp[pick(std::min<qsizetype>(bmp.size(), 64))] = char(rng.bounded(256));
            if (rng.bounded(4) == 0) bmp.truncate(pick(bmp.size()));
        }
        TSkinReader reader;
        QString error;
        // The image is handed over unpacked, and the container around the damaged entries is well
        // formed, so this step must succeed in every round. A failure here points to the fixture
        // or the container reader.
        ASSERT_TRUE(reader.LoadImage(SkinContainerImage(skin), error)) << error.toStdString();
        TQuickIni parser;
        parser.LoadFromText(skin[0].second);
        TSkinDescription d;
        TSkinSectionReader(parser, reader).ReadSkinSections(d);
        // Stacked frames share the height and side-by-side frames share the width, so the caller
        // says which applies. An absent element or picture passes, since dropping it is a proper
        // answer to damage.
        const auto framed = [&](const TDataSkinObject *e, bool stacked) {
            if (!e || e->Image.isNull()) return true;
            return e->Frames >= 1 && (stacked ? e->Image.height() : e->Image.width()) >= e->Frames;
        };
        EXPECT_TRUE(framed(&d.BorderTop, true) && framed(&d.BorderBottom, true) && framed(&d.BorderLeft, false) &&
                    framed(&d.Title, true) && framed(&d.Buttons, false) && framed(d.MenuBar.get(), true))
            << round;
        const std::vector<const TDataSkinObject *> elements{d.Progress.get(), d.HorzScrollThumb.get(), d.VertScrollThumb.get(),
                                                         d.Scrollbar.get(), d.SunkEdge.get()};
        // These elements, like the caption buttons below, have their frames side by side, so the
        // width is what must hold them.
        for (const TDataSkinObject *e : elements)
            EXPECT_TRUE(framed(e, false)) << round;
        for (const auto &b : d.SysButtons) EXPECT_TRUE(framed(b.get(), false)) << round;
    }
}
