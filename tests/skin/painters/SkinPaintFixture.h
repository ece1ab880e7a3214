#pragma once
// The fixture of the control painter tests: a loaded skin on a skinned host window, the
// skin style over Fusion and a plain Fusion beside it, with helpers to add controls, grab
// them and paint one state through the style. Frame k of every test strip is painted in
// Shade(k), so a grabbed pixel tells which frame was drawn.
#include "TestSupport.h"
#include "data/SkinFixtures.h"
#include "skin/manager/SkinManage.h"
#include "skin/painters/SkinStyle.h"
#include "skin/window/WinSkinForm.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace SkinPaintTest {

using namespace SkinFixture;

// Frame k of every strip is painted in Shade(k), so a pixel tells the frame.
inline QRgb Shade(int k) { return qRgb(20 * k, 255 - 20 * k, (k * 37) % 256); }
constexpr QRgb Key = qRgb(255, 0, 255);
constexpr QRgb Face = qRgb(230, 220, 200);
constexpr QRgb BtnShadow = qRgb(128, 128, 128);

inline QImage Strip(int frameW, int frameH, int frames, int firstShade = 1)
{
    QImage img(frameW * frames, frameH, QImage::Format_RGB32);
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < frameH; ++y)
            for (int x = 0; x < frameW; ++x) img.setPixel(f * frameW + x, y, Shade(firstShade + f));
    return img;
}

inline QByteArray MinimalSkinStream()
{
    const QByteArray packed = Pack("[TitlebarSkin]\r\nSkinName=Controls\r\n");
    QByteArray stored(4, '\0');
    qToLittleEndian<quint32>(quint32(packed.size()), stored.data());
    return stored + packed;
}

class SkinPaintFixture : public ::testing::Test {
protected:
    TempProgramFolder folder;
    std::unique_ptr<TSkinData> skin;
    std::unique_ptr<SkinStyle> style;
    std::unique_ptr<QStyle> plain;

    // The pictures a test's skin carries, set before the skin goes active.
    virtual void FillPictures(TSkinData &) {}

    void SetUp() override
    {
        DropSkinManager();
        InstallSkinEngine();
        skin = std::make_unique<TSkinData>();
        skin->Loaded();
        ASSERT_TRUE(skin->ReadSkinStreamProperty(MinimalSkinStream()));
        skin->ColourButtonFace = SkinColourFromRgb(Face);
        FillPictures(*skin);
        skin->SetActive(true);
        style = std::make_unique<SkinStyle>(QStyleFactory::create(QStringLiteral("Fusion")));
        plain.reset(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    void TearDown() override
    {
        style.reset();
        skin.reset();
        DropSkinManager();
        SetSkinManagerMaker({});
    }
    template <class T>
    T *Add(QWidget &host, const QRect &geometry, QStyle *with = nullptr)
    {
        auto *w = new T(&host);
        w->setStyle(with ? with : style.get());
        w->setGeometry(geometry);
        QFont f = w->font();
        f.setStyleStrategy(QFont::NoAntialias);
        w->setFont(f);
        return w;
    }
    // Shows the host and lets the manager skin it as at its activation.
    void ShowSkinned(QWidget &host)
    {
        host.resize(320, 240);
        host.show();
        ActivateWindow(&host);
        ASSERT_NE(SkinManage()->FindSkinForm(&host), nullptr);
    }
    static QImage Grab(QWidget *w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    static bool HasColour(const QImage &img, QRgb c)
    {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF)) return true;
        return false;
    }
    // Draws one state of a control through the style into an image of the control's size.
    template <class Option>
    QImage Paint(QWidget *w, const Option &o, std::function<void(QPainter &, const Option &)> draw)
    {
        QImage img(w->size(), QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        p.setFont(w->font());
        draw(p, o);
        return img;
    }
};

inline QRgb Pixel(const QImage &img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }
inline QRgb Rgb(QRgb c) { return c & 0xFFFFFF; }

} // namespace SkinPaintTest
