#pragma once
// Fixture skins for the skin data tests: a description and a few pictures packed into a
// real container by the skin packer's own routines.

#include "LzhEncode.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

namespace SkinFixture {

inline QByteArray Bmp(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP");
    return bytes;
}

// A w x h picture whose pixel (x, y) has red x and green y (blue as given), so a test can
// tell which part of it ended where.
inline QImage Ramp(int w, int h, int blue = 0)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x % 256, y % 256, blue));
    return img;
}

// The packed container of a description (first entry "skin.ini") and the given entries.
inline QByteArray Pack(const QByteArray &ini, const QList<TSkinPackEntry> &entries = {}, quint32 version = 20000)
{
    QList<TSkinPackEntry> all{{QStringLiteral("skin.ini"), ini}};
    all += entries;
    return LzhPack(SkinContainerImage(all, version));
}

inline TSkinPackEntry Picture(const QString &name, const QImage &image) { return {name, Bmp(image)}; }

} // namespace SkinFixture
