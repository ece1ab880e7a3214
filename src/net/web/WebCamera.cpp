/*
 * Grabs a camera frame, marks what moved since the last saved one and writes the result as a JPEG.
 * SnapShot drives the sequence and owns the reference picture; MotionDetect keeps no state and
 * works only on the three images it is given. The reference moves on only after a successful
 * write, so a failed snapshot does not lose the comparison base.
 */
#include "net/web/WebCamera.h"

#include "core/Globals.h"
#include "core/Logger.h"
#include "platform/DurableFile.h"
#include "platform/VideoCapture.h"

#include <QBuffer>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace web_camera {
constexpr int RedThreshold = 60;
constexpr int MinBoxSide = 30;
constexpr int Lighten = 80;

// Red values of a frame row by row, so the comparison reads plain bytes.
struct TRedPlane {
    int W = 0, H = 0;
    std::vector<quint8> Red;
    // The plane starts filled with 255, so the part a smaller image does not cover reads the same
    // as a place outside the picture. A null image leaves the whole plane at 255.
    explicit TRedPlane(const QImage &img, int w, int h) : W(w), H(h), Red(size_t(w) * size_t(h), 255)
    {
        if (img.isNull()) return;
        const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
        const int cw = qMin(w, rgb.width()), ch = qMin(h, rgb.height());
        for (int y = 0; y < ch; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
            quint8 *out = Red.data() + size_t(y) * size_t(w);
            for (int x = 0; x < cw; ++x) out[x] = quint8(qRed(line[x]));
        }
    }
    // Outside places read 255 in both planes, so their difference is 0 and the pixel next to them
    // does not count as changed. With the offsets used below, the two outermost columns on each
    // side and the first and last row can therefore never start a box.
    int At(int x, int y) const { return (x < 0 || y < 0 || x >= W || y >= H) ? 255 : Red[size_t(y) * size_t(W) + size_t(x)]; }
};
} // namespace web_camera

void MotionDetect(const QImage &previous, const QImage &current, QImage &frame)
{
    using namespace web_camera;
    try {
        const int w = previous.width(), h = previous.height();
        // The limits start inside out: if no pixel changed, right - left is -w, which fails the
        // size test below and leaves frame alone.
        int left = w, right = 0, top = h, bottom = 0;
        if (w <= 0 || h <= 0) return;
        const TRedPlane p(previous, w, h), c(current, w, h);
        static constexpr int dx[7] = {0, 1, -1, -2, 2, 0, 0};
        static constexpr int dy[7] = {0, 0, 0, 0, 0, -1, 1};
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                bool changed = true;
                // The pixel and its six neighbours must all have changed; the first one that has
                // not ends the loop, which drops single noisy pixels.
                for (int k = 0; k < 7 && changed; ++k) {
                    const int px = x + dx[k], py = y + dy[k];
                    changed = std::abs(c.At(px, py) - p.At(px, py)) > RedThreshold;
                }
                if (!changed) continue;
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
        // Both sides must exceed the limit: columns 100 to 130 give 30 and are ignored, 100 to 131
        // give 31 and go on.
        if (right - left <= MinBoxSide || bottom - top <= MinBoxSide) return;
        // The marked frame has the previous frame's size; a smaller current frame leaves
        // the rest black rather than reading past its rows.
        QImage out(w, h, QImage::Format_RGB32);
        out.fill(Qt::black);
        const QImage cur = current.convertToFormat(QImage::Format_RGB32);
        const int cw = qMin(w, cur.width()), ch = qMin(h, cur.height());
        for (int y = 0; y < ch; ++y)
            std::memcpy(out.scanLine(y), cur.constScanLine(y), size_t(cw) * sizeof(QRgb));
        for (int y = top + 1; y < bottom; ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
            for (int x = left + 1; x < right; ++x) {
                const QRgb v = line[x];
                // Clamped, because a channel of 200 would become 280 and spill over into the next
                // one.
                line[x] = qRgb(qMin(255, qRed(v) + Lighten), qMin(255, qGreen(v) + Lighten), qMin(255, qBlue(v) + Lighten));
            }
        }
        const QRgb red = qRgb(255, 0, 0);
        const int r = right - 1, b = bottom - 1;
        for (int x = left; x <= r; ++x) {
            out.setPixel(x, top, red);
            out.setPixel(x, b, red);
        }
        for (int y = top; y <= b; ++y) {
            out.setPixel(left, y, red);
            out.setPixel(r, y, red);
        }
        frame = out;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MotionDetect>") + ExceptionText(e));
    }
}

bool TWebCamera::SnapShot()
{
    try {
        if (!CameraOn || !CameraOn()) return false;
        QImage frame = VideoCapture::GrabFrame();
        if (frame.isNull()) return false;
        if (ShowFrame) ShowFrame(frame);
        const bool motion = MotionOn && MotionOn();
        if (motion) {
            // Copied before the marking, so that the box drawn on frame is not taken for movement
            // at the next snapshot.
            current_ = frame.copy();
            // Before the first snapshot there is nothing to compare with: the frame is
            // saved unmarked and becomes the reference.
            if (!previous_.isNull()) MotionDetect(previous_, current_, frame);
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        const QString target = FileName.isEmpty() ? ExeDir + QStringLiteral("1.jpg") : FileName;
        QString why;
        // The picture is encoded in memory first, so a failed encoding never touches the file on
        // disk.
        if (!frame.save(&buffer, "JPG", 90) || !ReplaceDurably(target, jpeg, &why)) {
            DText(999, QStringLiteral("<SnapShot>cannot write ") + target + QStringLiteral(" ") + why);
            return false;
        }
        if (motion) previous_ = current_;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SnapShot>") + ExceptionText(e));
        return false;
    }
}

TWebCamera &StationWebCamera()
{
    static TWebCamera camera;
    return camera;
}
