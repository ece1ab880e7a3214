#pragma once
// A report's laid pages written as a PDF by our own writer, each page deflated and written
// as it is drawn: texts as the painter's fitting lines draw them (one run of glyphs each,
// placed exactly), rules and frames, TrueType fonts embedded with only the glyphs used and a
// map back to the text, so the text reads back as it was written. What it does not draw the
// way the painter does (a picture, a text the painter cuts, sets smaller or lays out on its
// own, a font it cannot embed, a run whose glyphs do not map one to one onto the text) makes
// it refuse the page; the caller then writes the whole report with Qt's writer.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPageLayout>
#include <QRawFont>
#include <QSet>
#include <QString>

#include <map>
#include <memory>

class QIODevice;
class TReportTextCache;
struct TLaidPage;

// A TrueType font cut down to the glyphs asked for (and the glyphs they are made of), glyph
// numbers kept, from the tables of a face. Empty where the tables are not those of a TrueType
// face with outlines this cut understands.
QByteArray TrueTypeSubset(const QHash<QByteArray, QByteArray> &tables, const QSet<quint32> &glyphs);

class TReportPdfWriter {
public:
    // layout gives the paper; pages are in design pixels from its top left.
    TReportPdfWriter(QIODevice &out, const QString &title, const QPageLayout &layout);
    ~TReportPdfWriter();
    TReportPdfWriter(const TReportPdfWriter &) = delete;
    TReportPdfWriter &operator=(const TReportPdfWriter &) = delete;

    enum class Drawn { Written, Refused, Failed };
    // Refused: nothing of the page is written (see above). Failed: a write failed.
    Drawn Page(const TLaidPage &page, TReportTextCache &texts);
    // The fonts, the page tree and the cross-reference table; false when a write failed.
    bool End();

private:
    struct Face;
    bool put(const QByteArray &bytes);
    int reserve();
    bool object(int id, const QByteArray &body);
    bool stream(int id, const QByteArray &dictionary, const QByteArray &data, bool deflate);
    Face *face(const QRawFont &font);
    Face *byTables(const QRawFont &font);
    bool writeFace(Face &f);

    QIODevice &out_;
    qint64 written_ = 0;
    bool failed_ = false;
    QList<qint64> offsets_;   // by object number (0 unused)
    QList<int> pages_;
    int catalog_ = 0, tree_ = 0, info_ = 0, resources_ = 0;
    double width_ = 0, height_ = 0;   // points
    std::map<QByteArray, std::unique_ptr<Face>> faces_;
    QHash<QRawFont, Face *> bySize_;
    QByteArray content_, packed_;
};
