/*
 * Builds a skin's description from its parsed INI text and packed pictures. ReadSkinSections sets
 * the order: borders, colours, buttons and the other elements are read, frame counts are set,
 * pictures too small for their frames are removed, and derived pictures are drawn last. Colours
 * come early because later elements use them as defaults. The reading methods share the section
 * names, the default text colour and a running total of decoded bytes, which start afresh with
 * each description. Optional elements sit in slots that stay null when their section names no
 * picture.
 */
#include "skin/data/SkinDescription.h"

#include "skin/container/SkinReader.h"
#include "skin/draw/SkinElements.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <stdexcept>

namespace SkinDescriptionUnit {

// Shared by all skins in the process. BuildComboImages reads it while drawing, so a new width
// shows only in skins loaded afterwards.
int ScrollArrowWidth = 16;

const QString Personality = QStringLiteral("Personality");

// Tells whether every frame gets at least one pixel along the strip: 5 frames need a width of 5
// or, when stacked, a height of 5. Otherwise dividing the size by the count would give frames of
// size 0. A missing picture passes, as there is nothing to cut; a count below 1 fails for a
// picture that exists.
bool IsFramedAlong(const QImage &image, qint32 frames, bool stacked)
{
    if (image.isNull()) return true;
    const int along = stacked ? image.height() : image.width();
    return frames >= 1 && along >= frames;
}

// For optional elements: the whole element goes, so it looks as if the skin had no such section.
template <class T>
void DropMisframed(std::unique_ptr<T> &slot, bool stacked = false)
{
    if (slot && !IsFramedAlong(slot->Image, slot->Frames, stacked)) slot.reset();
}

// For elements that must stay in the description: only the picture goes, while margins, colours
// and actions are kept.
void ClearMisframed(TDataSkinObject &e, bool stacked)
{
    if (!IsFramedAlong(e.Image, e.Frames, stacked)) e.Image = QImage();
}

} // namespace SkinDescriptionUnit

// The resource pictures are compiled into the skin library next to the built-in skins (the
// resource's registration names no namespace).
static void InitSkinDescriptionResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(skins);
        return true;
    }();
    (void)done;
}

int SkinScrollArrowWidth() { return SkinDescriptionUnit::ScrollArrowWidth; }
void SetSkinScrollArrowWidth(int width)
{
    // A width outside 1 to 199 is ignored and the previous one stays.
    if (width > 0 && width < 200) SkinDescriptionUnit::ScrollArrowWidth = width;
}

// Reads up to three runs of digits as red, green and blue, with red in the lowest byte: "10, 20,
// 30" gives 0x1E140A. Any other character only separates runs, so a minus sign has no effect.
// Numbers past the third are ignored, and 300 becomes 44.
TSkinColour ParseColour(const QString &text)
{
    int numbers[3] = {0, 0, 0};
    int stored = 0;
    int run = 0;
    bool inRun = false;
    for (QChar c : text.trimmed()) {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9') {
            // Only the value modulo 256 is kept, so no run of digits can overflow.
            run = (run * 10 + (u - '0')) % 256;
            inRun = true;
            continue;
        }
        if (inRun && stored < 3) numbers[stored++] = run;
        inRun = false;
        run = 0;
    }
    // A run closed by the end of the text is stored only as the third number; earlier numbers need
    // a separator after them.
    if (inRun && stored == 2) numbers[stored++] = run;
    return TSkinColour(numbers[0]) | (TSkinColour(numbers[1]) << 8) | (TSkinColour(numbers[2]) << 16);
}

// The default is for an empty text only. A text without digits is still parsed and gives 0, which
// is black.
TSkinColour ReadColour(const QString &text, TSkinColour def) { return text.isEmpty() ? def : ParseColour(text); }

QImage SkinResourceBitmap(const QString &name)
{
    InitSkinDescriptionResources();
    // Only these three names are looked up; any other gives a null image.
    for (const char *known : {"TRACK", "TRACKVERT", "DORNALKMENU"}) {
        if (name != QLatin1String(known)) continue;
        QImage image;
        image.load(QStringLiteral(":/skinbitmaps/") + name.toLower() + QStringLiteral(".bmp"), "BMP");
        return image;
    }
    return QImage();
}

QImage TSkinSectionReader::LoadSkinBitmap(const QString &value) const
{
    // Descriptions may name a picture with a path, but the container is asked for the bare name:
    // "C:\skins\Left.bmp" becomes "Left.bmp". With neither separator cut is -1 and the whole value
    // is used.
    const qsizetype cut = std::max(value.lastIndexOf(QLatin1Char('\\')), value.lastIndexOf(QLatin1Char(':')));
    const QString name = value.mid(cut + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The extension is compared with its letter case, so "Left.BMP" gives no picture.
    if (name.isEmpty() || dot < 0 || name.mid(dot) != QLatin1String(".bmp")) return QImage();
    QByteArray bytes = reader_.ExtractEntry(name);
    if (bytes.isEmpty()) return QImage();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader image(&buffer, "BMP");
    // The size comes from the picture's header, so oversized or unreadable pictures are turned
    // away before memory for their pixels is needed.
    const QSize size = image.size();
    if (!size.isValid() || size.width() > MaxBitmapSide || size.height() > MaxBitmapSide) return QImage();
    // Counted before decoding: a skin of a few kilobytes can name pictures of gigabytes.
    const qint64 cost = qint64(size.width()) * size.height() * 4;
    // Other failures here cost the skin one picture, but this one throws and ends the whole load;
    // TSkinData::LoadSkinData catches it and keeps the former skin. The cost is four bytes a
    // pixel, so a picture of 1000 by 500 adds 2,000,000 bytes.
    if (decodedBytes_ + cost > MaxDecodedBytes)
        throw std::runtime_error(QStringLiteral("the skin's pictures need more than %1 MB once decoded (at %2), the skin is refused")
                                     .arg(MaxDecodedBytes / (1024 * 1024))
                                     .arg(name)
                                     .toStdString());
    // Added before decoding, so a picture whose pixels then fail to decode counts as well.
    decodedBytes_ += cost;
    QImage out;
    if (!image.read(&out) || out.isNull()) return QImage();
    return out.convertToFormat(QImage::Format_RGB32);
}

// Changes colour only when all three keys are present and not negative; -1 stands for a missing
// one. The caller must therefore set its default first.
void TSkinSectionReader::ReadRGB(const QString &section, const QString &prefix, TSkinColour &colour) const
{
    const qint32 r = Int(section, prefix + QLatin1Char('R'), -1), g = Int(section, prefix + QLatin1Char('G'), -1),
                 b = Int(section, prefix + QLatin1Char('B'), -1);
    if (r >= 0 && g >= 0 && b >= 0) colour = TSkinColour(r % 256) | (TSkinColour(g % 256) << 8) | (TSkinColour(b % 256) << 16);
}

void TSkinSectionReader::ReadMarginsAndTrans(TDataSkinObject &e, const QString &section) const
{
    e.LeftWidth = Extent(section, QStringLiteral("LeftWidth"), 0);
    e.RightWidth = Extent(section, QStringLiteral("RightWidth"), 0);
    e.TopHeight = Extent(section, QStringLiteral("TopHeight"), 0);
    e.BottomHeight = Extent(section, QStringLiteral("BottomHeight"), 0);
    e.Trans = Int(section, QStringLiteral("Trans"), 0);
}

void TSkinSectionReader::ReadElementFields(TDataSkinObject &e, const QString &section, TSkinColour textColour) const
{
    e.Style = Int(section, QStringLiteral("Style"), 0);
    ReadMarginsAndTrans(e, section);
    e.Tile = Int(section, QStringLiteral("Tile"), 0);
    // A value above 1 falls back to 0 here, whereas the progress bar, menu bar and borders reduce
    // it to 1: "Tile=3" gives 0 for a plain element and 1 for those.
    if (e.Tile > 1) e.Tile = 0;
    // These three are plain integers with -1 when absent, while the keys ending in 2 hold colour
    // texts and fall back to the given text colour.
    e.NormalColour = Int(section, QStringLiteral("NormalColour"), -1);
    e.MouseOverColour = Int(section, QStringLiteral("MouseOverColour"), -1);
    e.PressedColour = Int(section, QStringLiteral("PressedColour"), -1);
    e.NormalColour2 = ReadColour(Str(section, QStringLiteral("NormalColour2")), textColour);
    e.MouseOverColour2 = ReadColour(Str(section, QStringLiteral("MouseOverColour2")), textColour);
    e.PressedColour2 = ReadColour(Str(section, QStringLiteral("PressedColour2")), textColour);
}

// Gives null when the section has no "Image" key, so callers must test the result before reading
// fields of their own.
template <class T>
std::unique_ptr<T> TSkinSectionReader::ReadElementRecord(const QString &section) const
{
    auto e = NewElement<T>(section, QStringLiteral("Image"));
    if (e) ReadElementFields(*e, section, textColour_);
    return e;
}

void TSkinSectionReader::ReadElement(std::unique_ptr<TDataSkinObject> &slot, const QString &section) const
{
    // The assignment also empties a slot that was filled before, when this skin lacks the section.
    slot = ReadElementRecord<TDataSkinObject>(section);
}

void TSkinSectionReader::ReadBorderElement(std::unique_ptr<TDataSkinBorder> &slot, const QString &section, const QString &secondKey) const
{
    slot = ReadElementRecord<TDataSkinBorder>(section);
    // An empty key means that the element has no second picture in the description; the combo
    // button is read that way and gets its Image2 later.
    if (slot && !secondKey.isEmpty()) slot->Image2 = LoadSkinBitmap(Str(section, secondKey));
}

void TSkinSectionReader::ReadBoxLabel(std::unique_ptr<TDataSkinBoxLabel> &slot, const QString &section) const
{
    slot = ReadElementRecord<TDataSkinBoxLabel>(section);
    if (!slot) return;
    slot->BackgroundAlignment = Int(section, QStringLiteral("BackgroundAlignment"), 0);
    slot->BackgroundLeftShift = Offset(section, QStringLiteral("BackgroundLeftShift"), 0);
    slot->BackgroundRightShift = Offset(section, QStringLiteral("BackgroundRightShift"), 0);
}

// The element exists as soon as the key names a picture, even when that picture cannot be loaded.
// Its Image is then null, but its margins and colours still count, and the frame check lets it
// pass.
template <class T>
std::unique_ptr<T> TSkinSectionReader::NewElement(const QString &section, const QString &pictureKey) const
{
    const QString picture = Str(section, pictureKey);
    if (picture.isEmpty()) return nullptr;
    auto e = std::make_unique<T>(section);
    e->Image = LoadSkinBitmap(picture);
    return e;
}

void TSkinSectionReader::ReadProgress(std::unique_ptr<TDataSkinBorder> &slot, const QString &section) const
{
    slot = NewElement<TDataSkinBorder>(section, QStringLiteral("Bitmap"));
    TDataSkinBorder *e = slot.get();
    if (!e) return;
    e->Image2 = LoadSkinBitmap(Str(section, QStringLiteral("Chunk")));
    // Besides its own meaning for drawing, Style decides the frame count later: SetFrameCounts
    // gives 2 frames for 0 and 1 frame for anything else.
    e->Style = Int(section, QStringLiteral("Style"), 0);
    ReadMarginsAndTrans(*e, section);
    e->Tile = std::min(Int(section, QStringLiteral("Tile"), 0), 1);
}

void TSkinSectionReader::ReadMenuBar(std::unique_ptr<TDataSkinObject> &slot, const QString &section) const
{
    // The menu bar has no section of its own: its keys stand among those of the borders and title,
    // under names that differ from the usual "Image" and "Tile".
    slot = NewElement<TDataSkinObject>(section, QStringLiteral("menuBar"));
    TDataSkinObject *e = slot.get();
    if (!e) return;
    e->TopHeight = e->BottomHeight = 0;
    e->Tile = std::min(Int(section, QStringLiteral("TileMenu"), 1), 1);
    // For the menu bar these two hold the fill modes of its ends, not widths.
    e->LeftWidth = Extent(section, QStringLiteral("TileLeftMenu"), 1);
    e->RightWidth = Extent(section, QStringLiteral("TileRightMenu"), 1);
}

void TSkinSectionReader::ReadBorders(TSkinDescription &d) const
{
    using SkinDescriptionUnit::Personality;
    const struct {
        TDataSkinBorder *border;
        const char *name;
        bool horizontal;
    } borders[] = {{&d.BorderLeft, "Left", false}, {&d.BorderRight, "Right", false}, {&d.BorderTop, "Top", true}, {&d.BorderBottom, "Bottom", true}};
    for (const auto &b : borders) {
        const QString n = QLatin1String(b.name);
        // The key names are the same for upright and level borders, but the numbers end up on
        // different sides: "LeftTopHeight=20" becomes a top margin of 20, "TopTopHeight=20" a left
        // margin of 20.
        const qint32 start = Extent(Personality, n + QStringLiteral("TopHeight"), 0), end = Extent(Personality, n + QStringLiteral("BotHeight"), 0);
        // The horizontal borders keep their fixed lengths at the start and end of the strip.
        if (b.horizontal) b.border->SetMargins(QMargins(start, 0, end, 0));
        else b.border->SetMargins(QMargins(0, start, 0, end));
        // A count of 0 is not worked out for borders; RefuseMisframedElements takes the picture
        // away instead.
        b.border->Frames = Bounded(Personality, n + QStringLiteral("Frame"), 1, 0, MaxMetric);
        b.border->Tile = std::min(Int(Personality, n + QStringLiteral("Stretch"), 1), 1);
        b.border->Trans = Int(Personality, n + QStringLiteral("Trans"), 1);
        b.border->Image = LoadSkinBitmap(Str(Personality, n));
    }
}

void TSkinSectionReader::ReadColours(TSkinDescription &d) const
{
    const QString s = QStringLiteral("Colours");
    const auto colour = [&](const char *key, TSkinColour def) { return ReadColour(Str(s, QLatin1String(key)), def); };
    d.ColourWindowText = colour("WindowText", 0x80000008);
    d.ColourButtonFace = colour("ButtonFace", 0x8000000F);
    d.ColourScrollbar = colour("Scrollbar", 0x80000000);
    d.ColourHilightText = colour("HilightText", 0x8000000E);
    d.ColourHilight = colour("Hilight", 0x8000000D);
    // Falls back to the button face colour read above, so that line must stay ahead of this one.
    d.ColourMenubar = colour("Menubar", d.ColourButtonFace);
    d.ColourMenu = colour("Menu", 0x80000004);
    d.ColourMenuText = colour("MenuText", 0x80000007);
    d.ColourButtonText = colour("ButtonText", 0x80000012);
    d.ColourButtonHilight = colour("ButtonHilight", 0x80000014);
    d.ColourButtonlight = colour("Buttonlight", 0x80000014);
    d.ColourButtonShadow = colour("ButtonShadow", 0x80000010);
    d.ColourButtonDkShadow = colour("ButtonDkShadow", 0x80000015);
    d.ColourMenuBarText = colour("MenuBarText", 0x80000007);
    d.ColourTitleTextActive = colour("TitleTextActive", 0x80000009);
    d.ColourTitleTextNoActive = colour("TitleTextNoActive", 0x80000013);
    d.ColourSections.clear();
    // Each section whose name starts with "Colour", except "Colours" itself, adds one entry in
    // file order. A section without a "color" key still adds the default, so the entries stay in
    // step with the sections.
    for (const QString &name : sectionNames_) {
        const QString upper = name.toUpper();
        if (upper.startsWith(QLatin1String("COLOUR")) && upper != QLatin1String("COLOURS"))
            d.ColourSections.append(ReadColour(Str(name, QStringLiteral("color")), 0x80000008));
    }
    // Reads the keys "Color0" to "Color9"; a missing one becomes white.
    for (int i = 0; i < 10; ++i)
        d.CustomColors[size_t(i)] = ReadColour(Str(QStringLiteral("Customcolors"), QStringLiteral("Color") + QString::number(i)), 0xFFFFFF);
}

void TSkinSectionReader::ReadSysButtons(TSkinDescription &d) const
{
    d.SysButtons.clear();
    QStringList kept;
    // A first pass picks the sections that describe a window button, in file order. "Buttons" is
    // passed over because ReadButtons reads it as the push button element.
    for (const QString &name : sectionNames_) {
        const QString upper = name.toUpper();
        if (!upper.startsWith(QLatin1String("BUTTON"))) continue;
        if (upper == QLatin1String("BUTTON") || upper == QLatin1String("BUTTONS") || upper == QLatin1String("BUTTON.RADIO") ||
            upper == QLatin1String("BUTTON.CHECKBOX"))
            continue;
        // A button with Action -1 is kept only when its Visibility is written as 0. A missing
        // Visibility reads as -1 here and drops the button too.
        if (Int(name, QStringLiteral("Action"), 0) == -1 && Int(name, QStringLiteral("Visibility"), -1) != 0) continue;
        // The cap covers the skin's own buttons; the three added below come on top of it.
        if (kept.size() >= MaxSysButtons) break;
        kept.append(name);
    }
    for (const QString &name : kept) {
        auto b = std::make_unique<TDataSkinSysButton>(name.toUpper());
        b->Action = Int(name, QStringLiteral("Action"), 0);
        b->Align = Int(name, QStringLiteral("Align"), 0);
        b->Xcoord = Offset(name, QStringLiteral("Xcoord"), 0);
        b->Ycoord = Offset(name, QStringLiteral("Ycoord"), 0);
        b->Visibility = Int(name, QStringLiteral("Visibility"), 0);
        // The default depends on the action read above: -1 for a button with Action -1, otherwise
        // 0.
        b->Visibility1 = Int(name, QStringLiteral("Visibility1"), b->Action == -1 ? -1 : 0);
        b->CombineOp = Int(name, QStringLiteral("CombineOp"), -1);
        // 0 asks for the count to be worked out; below 0 the picture is refused.
        b->Frames = Bounded(name, QStringLiteral("frame"), 0, -1, MaxMetric);
        b->Image = LoadSkinBitmap(Str(name, QStringLiteral("ButtonImage")));
        // With 0 the count follows from the picture's shape: 100 by 30 gives 500 <= 570 and so 3
        // frames, 120 by 30 gives 600 > 570 and so 6. Without a picture it is 6.
        if (b->Frames == 0) {
            b->Frames = 6;
            // Three frames while the picture is at most 3.8 times as wide as it is high.
            if (!b->Image.isNull()) b->Frames = qint64(b->Image.width()) * 5 <= qint64(b->Image.height()) * 19 ? 3 : 6;
            // A negative action overrides the count found from the shape.
            if (b->Action < 0) b->Frames = 6;
            // Applies only when the count was left open; with a frame count of its own such a
            // button keeps its picture.
            if (b->Action == 3 || b->Action == 11) b->Image = QImage();
        }
        d.SysButtons.push_back(std::move(b));
    }
    // These three are added for every skin, right behind the kept ones. ReadMdiButtons finds them
    // by that position, so nothing may be inserted between.
    for (qint32 action : {7, 8, 9}) {
        auto b = std::make_unique<TDataSkinSysButton>(QStringLiteral("MDICONTROLS"));
        b->Action = action;
        b->Align = b->Visibility = b->Visibility1 = 100;
        b->Frames = 4;
        d.SysButtons.push_back(std::move(b));
    }
    ReadMdiButtons(d, size_t(kept.size()));
}

void TSkinSectionReader::ReadMdiButtons(TSkinDescription &d, size_t first) const
{
    const QImage all = LoadSkinBitmap(Str(QStringLiteral("MDICONTROLS"), QStringLiteral("Image")));
    // Without the shared picture the three buttons stay in the list with no picture of their own.
    if (all.isNull() || d.SysButtons.size() < first + 3) return;
    // Twelve equal cells in one row: four state frames for each of the three buttons.
    const int w = all.width() / 12, h = all.height();
    for (int i = 0; i < 3; ++i) {
        TDataSkinSysButton &b = *d.SysButtons[first + size_t(i)];
        // Button i takes cells 4i to 4i+3. A picture 240 wide has cells of 20, so the second
        // button gets the pixels from 80 to 159. Below 12 pixels the cell width is 0 and the
        // buttons get no picture.
        b.Image = w > 0 ? all.copy(4 * w * i, 0, 4 * w, h) : QImage();
        // Places the buttons one cell plus 4 pixels apart, the first with the largest value: for
        // cells of 20 the coordinates are 72, 48 and 24.
        b.Xcoord = (w + 4) * (3 - i);
    }
}

void TSkinSectionReader::ReadButtons(TSkinDescription &d) const
{
    const QString s = QStringLiteral("Buttons");
    TDataSkinButton &b = d.Buttons;
    ReadMarginsAndTrans(b, s);
    b.Image = LoadSkinBitmap(Str(s, QStringLiteral("Bitmap")));
    b.Tile = Int(s, QStringLiteral("Tile"), 0);
    if (b.Tile > 1) b.Tile = 0;
    b.CheckImage = LoadSkinBitmap(Str(s, QStringLiteral("CheckButton")));
    b.RadioImage = LoadSkinBitmap(Str(s, QStringLiteral("RadioButton")));
    b.NormalColour = Int(s, QStringLiteral("NormalColour"), -1);
    b.MouseOverColour = Int(s, QStringLiteral("MouseOverColour"), -1);
    b.PressedColour = Int(s, QStringLiteral("PressedColour"), -1);
    // 0 asks SetFrameCounts to work the count out from the picture. A negative count is left alone
    // there and makes RefuseMisframedElements remove the picture.
    b.RadioFrames = Bounded(s, QStringLiteral("RadioButtonFrame"), 0, -1, MaxMetric);
    b.CheckFrames = Bounded(s, QStringLiteral("CheckButtonFrame"), 0, -1, MaxMetric);
    const QString normal = Str(s, QStringLiteral("NormalColour2")), over = Str(s, QStringLiteral("MouseOverColour2")),
                  pressed = Str(s, QStringLiteral("PressedColour2"));
    // The colours below are filled in either way, so these flags are what tells a colour set by
    // the skin from the fallback.
    b.HasNormalColour2 = !normal.isEmpty();
    b.HasMouseOverColour2 = !over.isEmpty();
    b.HasPressedColour2 = !pressed.isEmpty();
    // The default is taken from the description itself, because textColour_ is set only after this
    // method has run.
    b.NormalColour2 = ReadColour(normal, d.ColourButtonText);
    b.MouseOverColour2 = ReadColour(over, d.ColourButtonText);
    b.PressedColour2 = ReadColour(pressed, d.ColourButtonText);
}

void TSkinSectionReader::ReadTitle(TDataSkinTitle &t, const QString &s) const
{
    t.Image = LoadSkinBitmap(Str(s, QStringLiteral("TextBack")));
    // For the title the margin fields hold text offsets and the clip at the right, not the fixed
    // edges of a picture.
    t.LeftWidth = Offset(s, QStringLiteral("TextShift"), 0);
    t.TopHeight = Offset(s, QStringLiteral("TextShiftVert"), 0);
    t.RightWidth = Offset(s, QStringLiteral("TextRightClip"), 0);
    t.BottomHeight = 0;
    t.TextAlignment = Int(s, QStringLiteral("TextAlignment"), 0);
    t.Textbackground = Int(s, QStringLiteral("Textbackground"), 0);
    t.FontHeight = Bounded(QStringLiteral("Fonts"), QStringLiteral("FontHeight"), 14, 1, 256);
    t.TXTBackleft = Extent(s, QStringLiteral("TXTBackleft"), 0);
    t.TXTBackRight = Extent(s, QStringLiteral("TXTBackRight"), 0);
    // Must come before the two reads, which leave a colour as it is when one of its parts is
    // missing. The marker then shows that the skin names no colour.
    t.ActiveText = t.InActiveText = TDataSkinTitle::NoTextColour;
    ReadRGB(s, QStringLiteral("ActiveText"), t.ActiveText);
    ReadRGB(s, QStringLiteral("InActiveText"), t.InActiveText);
}

void TSkinSectionReader::ReadSkinSections(TSkinDescription &d)
{
    // The decoding limit applies to a whole skin, not to a single picture.
    decodedBytes_ = 0;
    sectionNames_ = ini_.ReadSectionNames();
    d.SkinName = Str(QStringLiteral("TitlebarSkin"), QStringLiteral("SkinName"));
    ReadBorders(d);
    ReadColours(d);
    ReadSysButtons(d);
    ReadButtons(d);
    ReadTitle(d.Title, SkinDescriptionUnit::Personality);
    // Must be set before the elements below are read, as ReadElementRecord passes it on as the
    // default for their second colours.
    textColour_ = d.ColourButtonText;
    ReadProgress(d.Progress, QStringLiteral("Progress"));
    ReadMenuBar(d.MenuBar, SkinDescriptionUnit::Personality);
    ReadElement(d.GroupBoxEdge, QStringLiteral("GroupBoxEdge"));
    ReadBoxLabel(d.GroupBox, QStringLiteral("GroupBox"));
    ReadBorderElement(d.Tabs, QStringLiteral("Tabs"), QStringLiteral("Border"));
    ReadElement(d.StatusBarEdges, QStringLiteral("StatusBarEdges"));
    ReadElement(d.TabPane, QStringLiteral("Tab.Pane"));
    if (d.TabPane) {
        const QMargins m = d.TabPane->Margins();
        // Caps each side at 4 pixels: margins of 10, 2, 7 and 4 become 4, 2, 4 and 4.
        d.TabPane->SetMargins(QMargins(std::min(m.left(), 4), std::min(m.top(), 4), std::min(m.right(), 4), std::min(m.bottom(), 4)));
    }
    ReadElement(d.ToolBars, QStringLiteral("ToolBars"));
    ReadBorderElement(d.ComboButton, QStringLiteral("ComboButton"), QString());
    ReadElement(d.SunkEdge, QStringLiteral("SunkEdge"));
    // Done here because BuildComboImages may replace Image: Image2 is made from the skin's own
    // button picture, not from the composed one.
    if (d.ComboButton && !d.ComboButton->Image.isNull()) {
        d.ComboButton->Image2 = d.ComboButton->Image.convertToFormat(QImage::Format_RGB32);
        MirrorBitmap(d.ComboButton->Image2);
    }
    const struct {
        std::unique_ptr<TDataSkinObject> *slot;
        const char *section;
    } plain[] = {{&d.ExtraImages, "ExtraImages"},
                 {&d.Headerbar, "Headerbar"},
                 {&d.MenuItem, "MenuItem"},
                 {&d.MenuBackground, "MenuBackground"},
                 {&d.Scrollbar, "Scrollbar"},
                 {&d.HorzScroll, "HorzScroll"},
                 {&d.VertScroll, "VertScroll"},
                 {&d.HorzScrollThumb, "HorzScrollThumb"},
                 {&d.VertScrollThumb, "VertScrollThumb"},
                 {&d.TrackbarThumbHorz, "Trackbar.ThumbHorz"},
                 {&d.TrackbarThumbVert, "Trackbar.ThumbVert"},
                 {&d.TrackbarThumbLeft, "Trackbar.ThumbLeft"},
                 {&d.TrackbarThumbRight, "Trackbar.ThumbRight"},
                 {&d.TrackbarThumbUp, "Trackbar.ThumbUp"},
                 {&d.TrackbarThumbDown, "Trackbar.ThumbDown"}};
    for (const auto &p : plain) ReadElement(*p.slot, QLatin1String(p.section));
    ReadBorderElement(d.UpDownHorz, QStringLiteral("UpDown.Horz"), QStringLiteral("GlyphImage"));
    ReadBorderElement(d.UpDownVert, QStringLiteral("UpDown.Vert"), QStringLiteral("GlyphImage"));
    // The track pictures come from the program's resources, not from the container, so they are
    // the same for every skin and do not count towards the decoding limit.
    d.Track = LoadResourceElement(QStringLiteral("TRACK"));
    d.TrackVert = LoadResourceElement(QStringLiteral("TRACKVERT"));
    // The counts must be known before pictures are checked against them. The combo and toolbar
    // pictures follow, since they are drawn from elements that passed the check.
    SetFrameCounts(d);
    RefuseMisframedElements(d);
    BuildComboImages(d);
    BuildToolbarGradient(d);
    d.FaceBrush = QBrush(QColor::fromRgb(SkinColourToRgb(d.ColourButtonFace)));
    sectionNames_.clear();
}

// The result is never null; if the resource cannot be loaded, the element just has a null picture.
std::unique_ptr<TDataSkinObject> LoadResourceElement(const QString &name)
{
    auto e = std::make_unique<TDataSkinObject>(name);
    e->Image = SkinResourceBitmap(name).convertToFormat(QImage::Format_RGB32);
    e->SetMargins(QMargins(3, 3, 3, 3));
    e->Tile = 0;
    e->Frames = 1;
    return e;
}

// Most counts are fixed by the kind of element. The two scrollbar thumbs read theirs from the
// description, and the radio and check pictures are measured only when no count was given.
void TSkinSectionReader::SetFrameCounts(TSkinDescription &d) const
{
    TDataSkinButton &b = d.Buttons;
    b.Frames = 5;
    // Takes cells 16 pixels wide when the picture is at least 16 high, otherwise 13: a picture of
    // 104 by 13 gives 8 frames. The result is at least 4, so a missing picture gives 4 as well.
    const auto cells = [](const QImage &image) {
        const int c = image.height() >= 16 ? 16 : 13;
        return std::max(image.width() / c, 4);
    };
    if (b.RadioFrames == 0) b.RadioFrames = cells(b.RadioImage);
    if (b.CheckFrames == 0) b.CheckFrames = cells(b.CheckImage);
    d.Title.Frames = 2;
    // Generic because the slots hold different element types; an empty slot is passed over.
    const auto set = [](auto &slot, qint32 frames) {
        if (slot) slot->Frames = frames;
    };
    if (d.Progress) d.Progress->Frames = d.Progress->Style != 0 ? 1 : 2;
    set(d.MenuBar, 2);
    set(d.GroupBoxEdge, 2);
    set(d.Toolbar, 1);
    set(d.ToolBars, 5);
    set(d.Tabs, 5);
    set(d.TabPane, 1);
    set(d.StatusBarEdges, 3);
    set(d.GroupBox, 1);
    set(d.ComboButton, 4);
    set(d.SunkEdge, 4);
    set(d.ExtraImages, 5);
    set(d.Headerbar, 5);
    set(d.MenuItem, 5);
    set(d.MenuBackground, 1);
    set(d.Scrollbar, 23);
    set(d.HorzScroll, 4);
    set(d.VertScroll, 4);
    set(d.UpDownHorz, 8);
    set(d.UpDownVert, 8);
    for (auto *thumb : {&d.TrackbarThumbHorz, &d.TrackbarThumbVert, &d.TrackbarThumbLeft, &d.TrackbarThumbRight,
                        &d.TrackbarThumbUp, &d.TrackbarThumbDown})
        set(*thumb, 5);
    set(d.HorzScrollThumb, Bounded(QStringLiteral("HorzScrollThumb"), QStringLiteral("FrameCount"), 3, 0, MaxMetric));
    set(d.VertScrollThumb, Bounded(QStringLiteral("VertScrollThumb"), QStringLiteral("FrameCount"), 3, 0, MaxMetric));
}

// The frames of the top and bottom borders, the title and the menu bar are stacked, so their
// height is checked; the others lie side by side and are checked by width. A flag that does not
// match the layout would remove good pictures or let through ones that are too small. The toolbar
// is absent here because its picture is made later.
void RefuseMisframedElements(TSkinDescription &d)
{
    using namespace SkinDescriptionUnit;
    ClearMisframed(d.BorderLeft, false);
    ClearMisframed(d.BorderRight, false);
    ClearMisframed(d.BorderTop, true);
    ClearMisframed(d.BorderBottom, true);
    ClearMisframed(d.Title, true);
    ClearMisframed(d.Buttons, false);
    // The radio and check pictures have frame counts of their own, apart from the count of the
    // button picture checked above.
    if (!IsFramedAlong(d.Buttons.RadioImage, d.Buttons.RadioFrames, false)) d.Buttons.RadioImage = QImage();
    if (!IsFramedAlong(d.Buttons.CheckImage, d.Buttons.CheckFrames, false)) d.Buttons.CheckImage = QImage();
    for (auto &b : d.SysButtons) ClearMisframed(*b, false);
    DropMisframed(d.Progress);
    DropMisframed(d.MenuBar, true);
    DropMisframed(d.GroupBoxEdge);
    DropMisframed(d.GroupBox);
    DropMisframed(d.Tabs);
    DropMisframed(d.StatusBarEdges);
    DropMisframed(d.TabPane);
    DropMisframed(d.ToolBars);
    DropMisframed(d.ComboButton);
    for (auto *slot : {&d.SunkEdge, &d.ExtraImages, &d.Headerbar, &d.MenuItem, &d.MenuBackground, &d.Scrollbar, &d.HorzScroll,
                       &d.VertScroll, &d.HorzScrollThumb, &d.VertScrollThumb, &d.TrackbarThumbHorz, &d.TrackbarThumbVert,
                       &d.TrackbarThumbLeft, &d.TrackbarThumbRight, &d.TrackbarThumbUp, &d.TrackbarThumbDown, &d.Track,
                       &d.TrackVert})
        DropMisframed(*slot);
    DropMisframed(d.UpDownHorz);
    DropMisframed(d.UpDownVert);
}

// Composes a combo box from the sunken edge, the combo button and, when present, the glyph of
// ExtraImages, one cell of 50 by 21 for each frame. The combo button element receives the strip
// and the sunken edge its mirror image, so both lose their own pictures. Without either element
// nothing changes.
void BuildComboImages(TSkinDescription &d)
{
    if (!d.SunkEdge || !d.ComboButton) return;
    TDataSkinObject &sunk = *d.SunkEdge;
    TDataSkinBorder &combo = *d.ComboButton;
    // With the default arrow width of 16 this is 18: the button covers x 32 to 49, and the
    // see-through edit area runs from 2 to 30 across and 2 to 17 down.
    const int b = SkinScrollArrowWidth() + 2;
    const int frames = std::max(sunk.Frames, 1);
    QImage cell(50, 21, QImage::Format_RGB32);
    cell.fill(SkinColourToRgb(SkinKeyColour));
    QImage strip(50 * frames, 21, QImage::Format_RGB32);
    strip.fill(SkinColourToRgb(SkinKeyColour));
    // Frames are numbered from 1 for the drawing calls, so the cell's place in the strip uses k -
    // 1.
    for (int k = 1; k <= frames; ++k) {
        {
            // The inner block ends this painter before the cell is drawn into the strip.
            QPainter p(&cell);
            DrawSkinImage(p, QRect(0, 0, 50, 21), sunk.Image, sunk.Margins(), k, sunk.Frames, sunk.Trans != 0, false, false);
            const QRect button(50 - b, 0, b, 21);
            DrawSkinImage(p, button, combo.Image, combo.Margins(), k, combo.Frames, true, false, false);
            if (d.ExtraImages) DrawFrameCentred(p, button, d.ExtraImages->Image, k, d.ExtraImages->Frames, true);
            // The edit area inside the edge stays see-through.
            p.fillRect(QRect(QPoint(2, 2), QPoint(48 - b, 17)), QColor::fromRgb(SkinColourToRgb(SkinKeyColour)));
        }
        QPainter s(&strip);
        s.drawImage(50 * (k - 1), 0, cell);
    }
    combo.Style = 2;
    // Top and bottom come from the sunken edge, so they are read before its fields change below.
    // The right margin covers the button and 2 pixels of edge, 20 by default, which makes the
    // button part of the fixed end.
    QMargins m = sunk.Margins();
    m.setLeft(2);
    m.setRight(b + 2);
    combo.SetMargins(m);
    combo.Image = strip;
    QImage mirrored = strip;
    MirrorBitmap(mirrored);
    // The sources may be replaced only now, after the loop has drawn every frame from them. In the
    // mirror image the button is on the left, so the two side margins change places.
    sunk.Image = mirrored;
    sunk.LeftWidth = b + 2;
    sunk.RightWidth = 2;
}

// Samples one pixel of the top border's first frame, a third of the way across and down: a picture
// of 90 by 60 with 2 frames is read at (30, 10). Without a usable picture the button face colour
// stands in.
TSkinColour BaseColour(const TSkinDescription &d)
{
    const TDataSkinBorder &top = d.BorderTop;
    if (top.Image.isNull() || top.Frames < 1) return d.ColourButtonFace;
    const QPoint at(top.Image.width() / 3, (top.Image.height() / top.Frames) / 3);
    if (!top.Image.rect().contains(at)) return d.ColourButtonFace;
    return SkinColourFromRgb(top.Image.pixel(at));
}

// Gives each skin a toolbar background, since the description has no picture for it. The upper
// colour comes from the button face and the lower one from the top border's sampled colour.
void BuildToolbarGradient(TSkinDescription &d)
{
    const TSkinColour base = BaseColour(d);
    TSkinColour bottom = Blend(0x808080, base, 150);
    const TSkinColour top = Blend(d.ColourButtonFace, 0xFFFFFF, 150);
    const int s = SaturationLevel(base);
    // For a strongly coloured base the lower colour is mixed with white instead of grey. The
    // weight drops as saturation rises, in whole numbers: 111 gives 70, 120 gives 68 and 225 gives
    // 50.
    if (s > 110) bottom = Blend(base, 0xFFFFFF, (225 - s) * 25 / 140 + 50);
    QImage image(10, 40, QImage::Format_RGB32);
    {
        QPainter p(&image);
        GradientFill(p, image.rect(), top, bottom, true);
    }
    d.Toolbar = std::make_unique<TDataSkinObject>(QStringLiteral("Toolbar"));
    d.Toolbar->Image = image;
    // Set by hand, because SetFrameCounts ran before this element was made.
    d.Toolbar->Frames = 1;
}
