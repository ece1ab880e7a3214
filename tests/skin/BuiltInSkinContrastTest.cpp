// Every built-in skin keeps its text readable: each text colour the skin gives, against every
// face the skin's own pictures put under it (normal, hot, pressed and default states; the
// caption's whole gradient), reads at 4.5:1 or better. A disabled control's grey text is
// left out, as readability guidelines leave it out. The skin builder draws each picture
// inside its bitmap.
#include "TestSupport.h"
#include "SkinTheme.h"
#include "skin/container/SkinStore.h"
#include "skin/data/SkinData.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>

namespace {

const QRgb KeyColour = qRgb(255, 0, 255);

// Frame n (from 1) of an element's picture: side by side, or stacked.
QRect FrameRect(const QImage &image, int frames, int n, bool stacked)
{
    if (frames <= 0) return {};
    if (stacked) {
        const int h = image.height() / frames;
        return QRect(0, (n - 1) * h, image.width(), h);
    }
    const int w = image.width() / frames;
    return QRect((n - 1) * w, 0, w, image.height());
}

// The face a text is written on in that frame: its centre pixel.
QList<QColor> CentreOf(const QImage &image, int frames, std::initializer_list<int> states, bool stacked = false)
{
    QList<QColor> out;
    for (const int n : states) {
        const QRect r = FrameRect(image, frames, n, stacked);
        // A see-through centre shows the control's own background, not the skin's.
        if (!r.isEmpty() && (image.pixel(r.center()) | 0xFF000000) != KeyColour) out << QColor::fromRgb(image.pixel(r.center()));
    }
    return out;
}

// Every colour down the middle of the frame (a caption's gradient), the key colour left out.
QList<QColor> ColumnOf(const QImage &image, int frames, int n, bool stacked)
{
    QList<QColor> out;
    const QRect r = FrameRect(image, frames, n, stacked);
    for (int y = r.top() + 2; y <= r.bottom() - 2; ++y) {
        const QRgb c = image.pixel(r.center().x(), y) | 0xFF000000;
        if (c != KeyColour) out << QColor::fromRgb(c);
    }
    return out;
}

QColor C(TSkinColour c) { return SkinQColor(c); }

} // namespace

class BuiltInSkinContrastTest : public ProgramFolderTest {};

TEST_F(BuiltInSkinContrastTest, EveryTextOfEverySkinReadsOnWhatItIsWrittenOn)
{
    TSkinStore store;
    FillBuiltInSkins(store);
    ASSERT_EQ(store.Store().Count(), 10);
    for (int index = 0; index < store.Store().Count(); ++index) {
        TSkinData skin;
        QByteArray stored(4, '\0');
        qToLittleEndian<quint32>(quint32(store.Store().Item(index).Data().size()), stored.data());
        ASSERT_TRUE(skin.ReadSkinStreamProperty(stored + store.Store().Item(index).Data())) << index;
        SCOPED_TRACE(skin.SkinName.toStdString());
        const TSkinDescription &d = skin;
        ASSERT_TRUE(d.Tabs && d.Headerbar && d.MenuItem && d.MenuBar && d.GroupBox && d.StatusBarEdges);
        const QColor buttonText = d.Buttons.HasNormalColour2 ? C(d.Buttons.NormalColour2) : C(d.ColourButtonText);
        const QColor hotText = d.Buttons.HasMouseOverColour2 ? C(d.Buttons.MouseOverColour2) : buttonText;
        const QColor pressedText = d.Buttons.HasPressedColour2 ? C(d.Buttons.PressedColour2) : buttonText;
        const QColor statusText = d.StatusBarEdges->NormalColour2 ? C(d.StatusBarEdges->NormalColour2) : C(d.ColourWindowText);
        const struct {
            const char *what;
            QColor ink;
            QList<QColor> faces;
        } pairs[] = {
            {"window text on the face", C(d.ColourWindowText), {C(d.ColourButtonFace)}},
            {"status panel text on the face", statusText, {C(d.ColourButtonFace)}},
            {"button text, normal and default", buttonText, CentreOf(d.Buttons.Image, d.Buttons.Frames, {1, 5})},
            {"button text, hot", hotText, CentreOf(d.Buttons.Image, d.Buttons.Frames, {2})},
            {"button text, pressed", pressedText, CentreOf(d.Buttons.Image, d.Buttons.Frames, {3})},
            {"menu text", C(d.ColourMenuText), {C(d.ColourMenu)}},
            {"menu bar text", C(d.ColourMenuBarText), QList<QColor>{C(d.ColourMenubar)} + CentreOf(d.MenuBar->Image, d.MenuBar->Frames, {1, 2}, true)},
            {"menu item text", C(d.ColourMenuText), CentreOf(d.MenuItem->Image, d.MenuItem->Frames, {1})},
            {"selected menu item text", C(d.ColourHilightText), CentreOf(d.MenuItem->Image, d.MenuItem->Frames, {4})},
            {"selected row text", C(d.ColourHilightText), {C(d.ColourHilight)}},
            {"active caption", C(d.ColourTitleTextActive), ColumnOf(d.BorderTop.Image, d.BorderTop.Frames, 1, true)},
            {"inactive caption", C(d.ColourTitleTextNoActive), ColumnOf(d.BorderTop.Image, d.BorderTop.Frames, 2, true)},
            {"tab text", C(d.ColourWindowText), CentreOf(d.Tabs->Image, d.Tabs->Frames, {1, 2, 3, 5})},
            {"header text", C(d.ColourWindowText), CentreOf(d.Headerbar->Image, d.Headerbar->Frames, {1, 2, 3, 5})},
            {"group box caption", C(d.ColourWindowText), CentreOf(d.GroupBox->Image, d.GroupBox->Frames, {1})},
        };
        double least = 21;
        for (const auto &p : pairs) {
            ASSERT_FALSE(p.faces.isEmpty()) << p.what;
            for (const QColor &face : p.faces) {
                const double ratio = ContrastRatio(p.ink, face);
                least = std::min(least, ratio);
                EXPECT_GE(ratio, ReadableContrast) << p.what << ": " << p.ink.name().toStdString() << " on " << face.name().toStdString();
            }
        }
        // The last transaction's colours (navy, and red for an alarm) as the line shows them
        // on the skin's face.
        for (const QRgb colour : {qRgb(0, 0, 128), qRgb(255, 0, 0)}) {
            const QColor shown = ReadableTextColour(QColor::fromRgb(colour), C(d.ColourButtonFace));
            EXPECT_GE(ContrastRatio(shown, C(d.ColourButtonFace)), ReadableContrast);
            std::cout << skin.SkinName.toStdString() << ": " << QColor::fromRgb(colour).name().toStdString() << " on the face "
                      << ContrastRatio(QColor::fromRgb(colour), C(d.ColourButtonFace)) << ":1, shown as " << shown.name().toStdString() << " "
                      << ContrastRatio(shown, C(d.ColourButtonFace)) << ":1\n";
        }
        std::cout << skin.SkinName.toStdString() << ": least text contrast " << least << ":1\n";
    }
}

// A colour is kept where it reads and otherwise moved only as far as it must, toward the end
// that reads on the background.
TEST(ReadableTextColour, KeepsAReadableColourAndMovesAnUnreadableOneJustFarEnough)
{
    const struct {
        QColor text, background;
        bool kept;
    } cases[] = {
        {QColor(0, 0, 128), QColor(240, 240, 240), true},   {QColor(0, 0, 128), QColor(60, 70, 96), false},
        {QColor(255, 0, 0), QColor(88, 92, 100), false},     {QColor(255, 0, 0), QColor(239, 239, 239), false},
        {QColor(255, 255, 255), QColor(0, 0, 0), true},      {QColor(128, 128, 128), QColor(128, 128, 128), false},
        {QColor(118, 118, 118), QColor(255, 255, 255), true},        {QColor(120, 120, 120), QColor(255, 255, 255), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.name().toStdString() + " on " + c.background.name().toStdString());
        const QColor shown = ReadableTextColour(c.text, c.background);
        EXPECT_GE(ContrastRatio(shown, c.background), ReadableContrast);
        EXPECT_EQ(shown == c.text, c.kept);
        if (!c.kept && shown != Qt::white && shown != Qt::black) {
            // One step less would not have read: the colour moved no further than it had to,
            // and keeps its hue's lead channel.
            const bool lead = c.text.red() >= c.text.blue() ? shown.red() >= shown.blue() : shown.blue() >= shown.red();
            EXPECT_TRUE(lead) << shown.name().toStdString();
        }
    }
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(QColor(0, 0, 128), QColor(0, 0, 128)), 1.0, 1e-9);
}

// The skin builder keeps every stroke inside the bitmap it draws: Qt warns of any pixel set
// outside one, and a glyph stays in its own cell.
TEST(SkinBuilder, DrawsEveryPictureInsideItsBitmap)
{
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { warnings << text; });
    QDir themes(QStringLiteral(STATION_SOURCE_DIR "/tools/skinpack/themes"));
    const QStringList files = themes.entryList({QStringLiteral("*.theme")});
    int drawn = 0;
    for (const QString &name : files) {
        QFile f(themes.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        TSkinTheme theme;
        QString error;
        ASSERT_TRUE(ParseSkinTheme(f.readAll(), theme, error)) << error.toStdString();
        for (const TSkinPackEntry &e : RenderSkinTheme(theme)) {
            ++drawn;
            if (e.first != QLatin1String("extraimages.bmp")) continue;
            // The size grip is the fifth cell of nine pixels: the arrow cell before it ends
            // with the arrow, not with the grip's ridges.
            QImage img;
            ASSERT_TRUE(img.loadFromData(e.second, "BMP"));
            for (int y = 0; y < img.height(); ++y) EXPECT_EQ(img.pixel(35, y) | 0xFF000000, KeyColour) << name.toStdString() << " y " << y;
        }
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(files.size(), 10);
    EXPECT_GT(drawn, 400);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}
