// Skin files written to hurt the station, chosen as the station's skin: each is either
// refused with a line in the log, the station keeping its plain look, or worn with its
// numbers held within sane ranges and its pictures within the memory budget; the main
// window and a dialog of it paint either way.
#include "skin/plug/StationSkinPlug.h"
#include "SkinFixtures.h"
#include "StationGuard.h"
#include "TestSupport.h"
#include "app/KamuWinMain.h"
#include "skin/data/SkinDescription.h"
#include "skin/manager/SkinManage.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QtEndian>
#include <gtest/gtest.h>

namespace HostileSkin {

using namespace SkinFixture;

// A w x h 8-bit run-length picture of one colour: a few hundred bytes, w * h * 4 once
// decoded.
QByteArray RleBmp(int w, int h)
{
    QByteArray pixels;
    for (int y = 0; y < h; ++y) {
        // A run is a count byte followed by a palette index, and the count cannot pass 255, so a
        // row of 4096 pixels becomes sixteen runs of 255 and one of 16: 34 bytes before its end
        // mark.
        for (int left = w; left > 0; left -= 255) pixels += char(std::min(left, 255)), pixels += char(1);
        // Zero, zero ends a row. The length is given because a QByteArray made from a bare literal
        // would stop at the first zero byte; the end-of-picture mark below needs it for the same
        // reason.
        pixels += QByteArray("\0\0", 2);
    }
    pixels += QByteArray("\0\1", 2);
    // 14 bytes of file header, 40 of picture header and 256 palette entries of 4 bytes make 1078,
    // which is also the pixel offset stored at byte 10.
    QByteArray bmp(14 + 40 + 256 * 4, '\0');
    char *d = bmp.data();
    d[0] = 'B', d[1] = 'M';
    qToLittleEndian<quint32>(quint32(bmp.size() + pixels.size()), d + 2);
    qToLittleEndian<quint32>(quint32(bmp.size()), d + 10);
    qToLittleEndian<quint32>(40, d + 14);
    qToLittleEndian<qint32>(w, d + 18);
    qToLittleEndian<qint32>(h, d + 22);
    qToLittleEndian<quint16>(1, d + 26);
    qToLittleEndian<quint16>(8, d + 28);
    qToLittleEndian<quint32>(1, d + 30); // BI_RLE8
    qToLittleEndian<quint32>(quint32(pixels.size()), d + 34);
    qToLittleEndian<quint32>(256, d + 46);
    // A grey palette; the runs use index 1, and the fourth byte of an entry stays zero.
    for (int i = 0; i < 256; ++i) d[54 + i * 4] = d[54 + i * 4 + 1] = d[54 + i * 4 + 2] = char(i);
    return bmp + pixels;
}

// The pictures every hostile description may name.
QList<TSkinPackEntry> Pictures()
{
    // The small pictures suit cases that must be worn. The huge one takes 4096 * 4096 * 4 bytes,
    // 64 MB, at four bytes a pixel, although its file is small.
    QImage small(64, 16, QImage::Format_RGB32);
    small.fill(qRgb(120, 130, 140));
    QImage top(120, 52, QImage::Format_RGB32);
    top.fill(qRgb(40, 60, 90));
    return {Picture(QStringLiteral("small.bmp"), small), Picture(QStringLiteral("top.bmp"), top),
            {QStringLiteral("huge.bmp"), RleBmp(4096, 4096)}};
}

QByteArray Frame(const QByteArray &more)
{
    // The text ends with [Personality] still open, so a case that begins with bare keys, such as
    // TopTopHeight, adds them to the borders, while one that begins with a header starts its own
    // section.
    return "[TitlebarSkin]\r\nSkinName=Hostile\r\n[Personality]\r\nTop=top.bmp\r\nTopFrame=2\r\nLeft=small.bmp\r\nLeftFrame=2\r\n"
           "Right=small.bmp\r\nRightFrame=2\r\nBottom=small.bmp\r\nBottomFrame=2\r\n" +
           more;
}

QByteArray ManySections(int n, const char *name)
{
    QByteArray ini;
    for (int i = 0; i < n; ++i) ini += "[" + QByteArray(name) + QByteArray::number(i) + "]\r\nImage=small.bmp\r\nLeftWidth=1\r\n";
    return ini;
}

QByteArray HugeButtons()
{
    QByteArray ini;
    // Sixteen buttons name the same 64 MB picture, so the test needs only one such entry in the
    // container to ask for far more than the budget.
    for (int i = 0; i < 16; ++i)
        ini += "[Button" + QByteArray::number(i) + "]\r\nAction=0\r\nframe=4\r\nButtonImage=huge.bmp\r\n";
    return ini;
}

// Adds up the decoded sizes of the border, caption button and [Buttons] pictures. A null image
// counts as 0 bytes, so elements without a picture need no check here.
qint64 PictureBytes(const TSkinDescription &d)
{
    qint64 n = 0;
    const auto add = [&](const QImage &img) { n += img.sizeInBytes(); };
    const TDataSkinObject *borders[] = {&d.BorderLeft, &d.BorderTop, &d.BorderRight, &d.BorderBottom};
    for (const TDataSkinObject *e : borders) add(e->Image);
    for (const auto &b : d.SysButtons) add(b->Image);
    add(d.Buttons.Image);
    add(d.Buttons.CheckImage);
    add(d.Buttons.RadioImage);
    return n;
}

// The refused flag picks which half of the checks runs: an empty skin with a log line, or a worn
// skin whose numbers are measured.
struct THostileCase {
    const char *name;
    QByteArray ini;
    bool refused;
};

class HostileSkinTest : public ProgramFolderTest {
protected:
    StationGlobalsGuard guard;
    QString styleName;
    void SetUp() override
    {
        // The manager is dropped before the style name is noted, so the name is taken with no
        // manager from an earlier test in place.
        DropSkinManager();
        styleName = QApplication::style()->name();
    }
    void TearDown() override
    {
        // The manager goes first, then a fresh style of the noted name is set; the application
        // takes ownership of it.
        DropSkinManager();
        QApplication::setStyle(QStyleFactory::create(styleName));
    }
};

} // namespace HostileSkin

using namespace HostileSkin;

TEST_F(HostileSkinTest, HostileSkinFilesAreRefusedOrWornWithinBounds)
{
    // The values sit at both ends of the 32-bit range, where adding two margins or negating one
    // would overflow. Too many sections are no ground for refusal; going past the picture budget
    // is.
    const THostileCase cases[] = {
        {"overflowing margin", Frame("[SunkEdge]\r\nImage=small.bmp\r\nLeftWidth=2147483647\r\nRightWidth=2147483647\r\n"
                                     "[ComboButton]\r\nImage=small.bmp\r\nLeftWidth=-2147483648\r\n"),
         false},
        {"negative border ends", Frame("TopTopHeight=-1000000\r\nTopBotHeight=-10000000\r\nLeftTopHeight=2147483647\r\n"), false},
        {"huge caption shifts", Frame("TextShift=2147483647\r\nTextRightClip=-2147483648\r\nTextShiftVert=2147483647\r\n"
                                      "TXTBackleft=2147483647\r\nTXTBackRight=2147483647\r\n[Fonts]\r\nFontHeight=-2147483648\r\n"),
         false},
        {"huge frame counts", Frame("TopFrame=2147483647\r\n[Buttons]\r\nBitmap=small.bmp\r\nCheckButton=small.bmp\r\n"
                                    "CheckButtonFrame=2147483647\r\nRadioButton=small.bmp\r\nRadioButtonFrame=-2147483648\r\n"
                                    "[HorzScrollThumb]\r\nImage=small.bmp\r\nFrameCount=2147483647\r\n"
                                    "[Button.Close]\r\nAction=0\r\nframe=2147483647\r\nXcoord=-2147483648\r\nButtonImage=small.bmp\r\n"),
         false},
        {"ten thousand sections", Frame(ManySections(10000, "Colour") + ManySections(200, "Button")), false},
        {"pictures past the memory budget", Frame(HugeButtons()), true},
    };
    for (const THostileCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The form of the previous round is already destroyed here, so each case starts with
        // neither a form nor a manager left from the one before.
        DropSkinManager();
        folder.write("hostile.skn", Pack(c.ini, Pictures()));
        folder.write("Zarvwin.ini", "[Options]\r\nUseSkin=1\r\nSkinNo=1\r\nSkinFile=hostile.skn\r\n");
        // The log grows over all cases, so the count taken here lets mid() below return only the
        // lines this case wrote.
        const int logBefore = int(folder.logLines().size());
        TKamuWinMain form;
        form.FormCreate({"kamuwin"});
        // A reference into the form's own part, so the checks after painting see the skin as it is
        // then. It must not outlive the form.
        const TSkinData &skin = form.Part<TStationSkin>()->Data;
        form.resize(640, 480);
        ActivateWindow(&form);
        // Declared after the form, the dialog is destroyed first and leaves its parent's child
        // list, so it is not deleted twice. The combo box and scroll bar belong to the dialog.
        QDialog dialog(&form);
        auto *combo = new QComboBox(&dialog);
        combo->addItem(QStringLiteral("Door"));
        combo->setGeometry(10, 10, 150, 24);
        auto *bar = new QScrollBar(Qt::Horizontal, &dialog);
        bar->setGeometry(10, 50, 150, 16);
        dialog.resize(200, 100);
        dialog.show();
        ActivateWindow(&dialog);
        // grab() renders the window and its children, so the painting code runs with the hostile
        // numbers still in place.
        EXPECT_FALSE(form.grab().isNull());
        EXPECT_FALSE(dialog.grab().isNull());
        const QStringList log = folder.logLines().mid(logBefore);
        if (c.refused) {
            EXPECT_TRUE(skin.Empty());
            EXPECT_EQ(SkinManage()->FindSkinForm(&form), nullptr);
            EXPECT_TRUE(log.join(QLatin1Char('\n')).contains(QStringLiteral("need more than 64 MB"))) << log.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        ASSERT_FALSE(skin.Empty());
        EXPECT_LE(PictureBytes(skin), TSkinSectionReader::MaxDecodedBytes);
        // Both ends are compared directly, since taking the absolute value of -2147483648 would
        // itself overflow.
        const auto within = [](qint32 v) { return v >= -TSkinSectionReader::MaxMetric && v <= TSkinSectionReader::MaxMetric; };
        const TDataSkinObject *elements[] = {&skin.BorderTop, &skin.BorderLeft, &skin.Title, skin.SunkEdge.get(), skin.ComboButton.get()};
        for (const TDataSkinObject *e : elements) {
            // SunkEdge and ComboButton exist only where the description has their sections; the
            // borders and the title are plain members.
            if (!e) continue;
            EXPECT_TRUE(within(e->LeftWidth) && within(e->RightWidth) && within(e->TopHeight) && within(e->BottomHeight)) << e->Name.toStdString();
            EXPECT_TRUE(within(e->Frames));
        }
        // The three child window buttons are added to those the description names, so they come on
        // top of the cap; the case with 200 button sections is the one that presses on it.
        EXPECT_LE(int(skin.SysButtons.size()), TSkinSectionReader::MaxSysButtons + 3);
    }
}
