#pragma once
// A report's laid pages written as a PDF by our own writer, each page deflated and written
// as it is drawn: texts as the painter's fitting lines draw them (one run of glyphs each,
// placed exactly), rules and frames, TrueType fonts embedded with only the glyphs used and a
// map back to the text, so the text reads back as it was written. What it does not draw the
// way the painter does (a picture, a text the painter cuts, sets smaller or lays out on its
// own, a font it cannot embed, a run whose glyphs do not map one to one onto the text) makes
// it refuse the page; the caller then writes the whole report with Qt's writer.

#include "platform/BandReport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPageLayout>
#include <QRawFont>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

class QIODevice;

// A TrueType font cut down to the glyphs asked for (and the glyphs they are made of), glyph
// numbers kept, from the tables of a face. Empty where the tables are not those of a TrueType
// face with outlines this cut understands.
QByteArray TrueTypeSubset(const QHash<QByteArray, QByteArray> &tables, const QSet<quint32> &glyphs);

// A page's content deflated in zlib's format as compress2 deflates it at its fastest level
// (the same bytes), on one stream made once and reset for each content.
class TPdfDeflater {
public:
    TPdfDeflater();
    ~TPdfDeflater();
    TPdfDeflater(const TPdfDeflater &) = delete;
    TPdfDeflater &operator=(const TPdfDeflater &) = delete;
    // False (out undefined) when the stream could not be made or the content is over 2 GB.
    bool Deflate(const char *in, size_t size, QByteArray &out);

private:
    struct Stream;
    std::unique_ptr<Stream> z_;
};

class TReportPdfWriter {
public:
    // layout gives the paper; pages are in design pixels from its top left. With `threads`,
    // pages are drawn and deflated on that many threads aside (a few pages ahead of the one
    // written), and written in their order; the file is the same however many there are.
    TReportPdfWriter(QIODevice &out, const QString &title, const QPageLayout &layout, int threads = 0);
    ~TReportPdfWriter();
    TReportPdfWriter(const TReportPdfWriter &) = delete;
    TReportPdfWriter &operator=(const TReportPdfWriter &) = delete;

    enum class Drawn { Written, Refused, Failed };
    // Refused: the page (or one before it, drawn aside) holds what this writer does not draw
    // (see above); the file is then of no use. Failed: a write failed. Either stays. The page
    // is taken: one drawn aside shares nothing with the caller's next page.
    Drawn Page(TLaidPage page);
    // The pages still drawn aside, the fonts, the page tree and the cross-reference table.
    Drawn End();

private:
    struct Face;
    struct Sized;
    struct Drawer;
    // A page drawn: its deflated content, what it draws with (each glyph of each face and the
    // character it stands for, where its thread has not told it so before), or that it was
    // refused.
    struct Drawing {
        bool Refused = false;
        bool Packed = false;
        QByteArray Content;
        std::vector<std::tuple<Face *, quint32, QChar>> Uses;
    };
    bool put(const QByteArray &bytes);
    int reserve();
    bool object(int id, const QByteArray &body);
    bool stream(int id, const QByteArray &dictionary, const QByteArray &data, bool deflate);
    bool packedStream(int id, const QByteArray &dictionary, const QByteArray &body, bool deflated);
    Sized &face(const QRawFont &font, Drawer &drawer);
    Face *byTables(const QRawFont &font);
    static bool glyphsAsMapped(const QRawFont &raw, Sized &sized, const QString &text, const QList<quint32> &glyphs);
    Drawing draw(const TLaidPage &page, Drawer &drawer);
    bool writeDrawn(Drawing &d);
    bool writeReady(bool wait, int upTo);
    void drawAside();
    void stopThreads();
    Drawn state() const;
    bool writeFace(Face &f);

    QIODevice &out_;
    qint64 written_ = 0;
    bool failed_ = false, refused_ = false;
    QList<qint64> offsets_;   // by object number (0 unused)
    QList<int> pages_;
    int catalog_ = 0, tree_ = 0, info_ = 0, resources_ = 0;
    double width_ = 0, height_ = 0;   // points
    QByteArray packed_;
    std::unique_ptr<Drawer> here_;   // drawing on the caller's thread

    // The faces, found by any thread.
    std::mutex facesLock_;
    std::map<QByteArray, std::unique_ptr<Face>> faces_;

    // The pages handed to the threads and those they drew, by their place in the file.
    std::mutex lock_;
    std::condition_variable more_, done_;
    std::deque<std::pair<int, TLaidPage>> queued_;
    std::map<int, Drawing> drawn_;
    bool stopping_ = false;
    int nextQueued_ = 0, nextWritten_ = 0;
    std::vector<std::thread> threads_;
};
