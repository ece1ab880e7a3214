/*
 * Counts skin-coloured pixels and decides whether a picture shows a face, using a library loaded
 * at run time to find the box. ContainFace puts the picture on a 320 x 240 canvas, sends its grey
 * copy through Ask, turns the digits of the answer into a box and counts the skin inside it.
 * Without a loaded library it returns false and leaves the picture alone.
 */
#include "console/FaceCheck.h"

#include "core/Logger.h"

#include <QByteArray>
#include <QPainter>

namespace face_check {
constexpr int FaceW = 320;
constexpr int FaceH = 240;
constexpr int AnswerBytes = 16;

bool isSkin(int R, int G, int B)
{
    // Past this test R is at least 2, so the sum cannot be zero.
    if (!(G < R && B < G)) return false;
    const int s = R + G + B;
    const double r = s == 0 ? 0.0 : double(R) / s;
    const double g = s == 0 ? 0.0 : double(G) / s;
    if (!(g > -0.776 * r * r + 0.5601 * r + 0.1776)) return false;
    if (!(g < -1.3767 * r * r + 1.0743 * r + 0.1452)) return false;
    // 0.001 is the squared radius. R 120, G 90, B 80 gives r 0.414 and g 0.310, a squared distance
    // of about 0.0003, which passes.
    return (r - 0.4) * (r - 0.4) + (g - 0.3) * (g - 0.3) <= 0.001;
}
} // namespace face_check

int CheckSkin(const QImage &picture)
{
    if (picture.isNull()) return 0;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (face_check::isSkin(qRed(line[x]), qGreen(line[x]), qBlue(line[x]))) ++count;
    }
    return count;
}

TFaceLibrary::TFaceLibrary(const QString &fileName) : lib_(fileName)
{
    if (fileName.isEmpty()) return;
    if (!lib_.load()) {
        DText(10, QStringLiteral("<FaceLib> not loaded: ") + lib_.errorString());
        return;
    }
    entry_ = reinterpret_cast<TGetEyePosition>(lib_.resolve("GetEyePosition"));
    if (!entry_) {
        DText(10, QStringLiteral("<FaceLib> no GetEyePosition in ") + fileName);
        lib_.unload();
    }
}

TFaceLibrary::~TFaceLibrary()
{
    if (lib_.isLoaded()) lib_.unload();
}

QString TFaceLibrary::Ask(const QByteArray &grey, int width, int height)
{
    // A buffer smaller than width x height would let the library read past its end.
    if (!entry_ || grey.size() < qsizetype(width) * height) return {};
    char result[face_check::AnswerBytes + 1] = "000000000000";
    entry_(result, reinterpret_cast<const unsigned char *>(grey.constData()), width, height);
    // The library may leave the text unterminated: only the buffer is read.
    result[face_check::AnswerBytes] = 0;
    return QString::fromLatin1(result, qstrnlen(result, face_check::AnswerBytes));
}

QRect FaceBoxOf(const QString &answer)
{
    if (answer.size() < 12 || answer.startsWith(QLatin1String("000000000000"))) return {};
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = answer.mid(i * 3, 3).toInt(&ok);
        if (!ok || v[i] < 0) return {};
    }
    // Right and bottom are exclusive: "010020110140" gives a box at 10,20 that is 100 wide and 120
    // high.
    if (v[2] <= v[0] || v[3] <= v[1]) return {};
    return QRect(QPoint(v[0], v[1]), QPoint(v[2] - 1, v[3] - 1));
}

QByteArray FaceGreyBuffer(const QImage &picture)
{
    using namespace face_check;
    // 10 is also what black maps to, so uncovered pixels look black; red 255 becomes 240.
    QByteArray grey(FaceW * FaceH, char(10));
    if (picture.isNull()) return grey;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const int w = qMin(FaceW, rgb.width()), h = qMin(FaceH, rgb.height());
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < w; ++x) grey[y * FaceW + x] = char(qRed(line[x]) * 230 / 255 + 10);
    }
    return grey;
}

bool ContainFace(TFaceLibrary &lib, QImage &picture)
{
    using namespace face_check;
    try {
        if (!lib.Loaded() || picture.isNull()) return false;
        QImage work(FaceW, FaceH, QImage::Format_RGB32);
        work.fill(Qt::black);
        {
            QPainter p(&work);
            p.drawImage(0, 0, picture);
        }
        const QString answer = lib.Ask(FaceGreyBuffer(work), FaceW, FaceH);
        DText(0, QStringLiteral("E1=") + answer);
        const QRect box = FaceBoxOf(answer).intersected(work.rect());
        if (box.isEmpty()) return false;
        // Count before the outline is drawn, as its white line would cover skin pixels.
        const int skin = CheckSkin(work.copy(box));
        {
            QPainter p(&work);
            p.setPen(Qt::white);
            p.drawRect(box);
        }
        // The caller gets the canvas even when the skin test then fails.
        picture = work;
        const int area = box.width() * box.height();
        DText(0, QStringLiteral("siz=") + QString::number(skin) + QStringLiteral(" of ") + QString::number(area));
        // A box of 100 x 120 has 12000 pixels and needs at least 401 of skin.
        return skin > area / 30;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ContainFace>") + ExceptionText(e));
        return false;
    }
}
