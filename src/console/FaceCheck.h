#pragma once
// The image viewer's picture tests: a count of skin-coloured pixels and the face check
// through an optional library that finds a face box in a grey picture.

#include <QImage>
#include <QLibrary>
#include <QRect>
#include <QString>

// Pixels whose chromaticity lies in the skin band (G < R, B < G, inside the two
// parabolas, within a small circle round r 0.4, g 0.3).
int CheckSkin(const QImage &picture);

// The optional face library, loaded at run time. Its C export GetEyePosition(result,
// grey, width, height) receives a 16-byte buffer holding "000000000000" and a grey picture
// of width x height bytes, rows from the top; it writes the box as 12 digits (left, top,
// right, bottom, three each).
class TFaceLibrary {
public:
    explicit TFaceLibrary(const QString &fileName);
    ~TFaceLibrary();
    TFaceLibrary(const TFaceLibrary &) = delete;
    TFaceLibrary &operator=(const TFaceLibrary &) = delete;

    bool Loaded() const { return entry_ != nullptr; }
    // The library's answer for a 320 x 240 grey buffer; empty when not loaded.
    QString Ask(const QByteArray &grey, int width, int height);

private:
    using TGetEyePosition = int (*)(char *result, const unsigned char *grey, int width, int height);
    QLibrary lib_;
    TGetEyePosition entry_ = nullptr;
};

// The box an answer names; invalid for "000000000000", a short answer or junk.
QRect FaceBoxOf(const QString &answer);
// The grey buffer for the library: the picture cut or extended to 320 x 240 at its right and
// bottom, each pixel's red value x 230 / 255 + 10.
QByteArray FaceGreyBuffer(const QImage &picture);
// True when the library finds a box whose skin count exceeds its area / 30. The picture
// gets the box outlined.
bool ContainFace(TFaceLibrary &lib, QImage &picture);
