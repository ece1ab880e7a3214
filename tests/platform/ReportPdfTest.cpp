// The report's own PDF writer, read back with poppler's tools and FreeType: its pages against
// the same pages drawn by Qt's writer, what it leaves to Qt's writer, and its cut fonts.

#include "PdfPages.h"
#include "ReportListing.h"
#include "SmallDisk.h"
#include "TestSupport.h"

#include "platform/BandReport.h"
#include "platform/ReportPdf.h"

#include <QBuffer>
#include <QDir>
#include <QGlyphRun>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QStandardPaths>

#include <map>
#include <random>

#include <zlib.h>

namespace {

bool popplerMissing()
{
    for (const char *tool : {"pdftotext", "pdffonts", "pdfinfo", "pdftoppm"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) return true;
    return false;
}

struct PdfToolRun {
    int Exit = -1;
    QString Out, Err;
};

PdfToolRun runPdfTool(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(tool), args);
    PdfToolRun r;
    if (!p.waitForFinished(120000)) return r;
    r.Exit = p.exitCode();
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The listing in three faces, each aligned its own way, with a frame round its title and a
// rule under it, named with an accent.
TBandReport latinListing(const QStringList &texts)
{
    TBandReport r = TextColumnsListing(texts, {{0, 170, Qt::AlignLeft | Qt::AlignVCenter, ReportFont(QStringLiteral("Arial"), 9)},
                                               {175, 150, Qt::AlignHCenter | Qt::AlignVCenter, ReportFont(QStringLiteral("Times New Roman"), 9, false, true)},
                                               {330, 150, Qt::AlignRight | Qt::AlignVCenter, ReportFont(QStringLiteral("Arial"), 9, true)},
                                               {485, 125, Qt::AlignLeft | Qt::AlignBottom, ReportFont(QStringLiteral("Arial"), 8)}});
    r.Title = QStringLiteral("Scripts à l'écran");
    r.Bands[0].Elements << MakeReportElement(TReportElementKind::Frame, QStringLiteral("Box"), QRectF(190, 2, 220, 26), QString());
    r.Bands[0].Elements << MakeReportElement(TReportElementKind::Rule, QStringLiteral("Line"), QRectF(0, 36, 600, 1), QString());
    return r;
}

// The share of pixels of two renderings that differ by more than a quarter of the scale.
double pixelsApart(const QImage &a, const QImage &b)
{
    if (a.size() != b.size()) return 1;
    qint64 apart = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 64) ++apart;
    return double(apart) / (double(a.width()) * a.height());
}

class ReportPdf : public ProgramFolderTest {};

// Texts the writer draws itself (Latin with its accents and kerned pairs, Greek, Cyrillic,
// figures and signs, in a sans, a serif italic and a bold face, aligned every way, near the
// edge of their boxes too): every word stands where Qt's writer puts it, the texts read back
// alike, the fonts are embedded cut with their map to the text, and the pages render alike.
TEST_F(ReportPdf, ItsPagesReadBackAsQtsWriterDrawsThem)
{
    if (popplerMissing()) GTEST_SKIP() << "poppler-utils not installed";
    const QStringList texts = {
        QStringLiteral("Holder 00017"),
        QStringLiteral("AV Wa Ty To LT"),
        QStringLiteral("Ελληνικό κείμενο"),
        QStringLiteral("Кириллица 42"),
        QStringLiteral("Ærøskøbing naïve"),
        QStringLiteral("Tom & Jerry (100%)"),
        QStringLiteral("<tag> [x] {y} \\ / #"),
        QStringLiteral("   leading"),
        QStringLiteral("Ünïcödé 12:30 – 1/2"),
    };
    const TBandReport r = latinListing(texts);
    const TLaidReport laid = r.Layout();
    ASSERT_GE(laid.Pages.size(), 2);

    // Every page is the writer's own, and the file is the same drawn here or on threads aside.
    const auto writeOwn = [&](const QString &name, int threads) {
        QFile file(folder.file(name));
        if (!file.open(QIODevice::WriteOnly)) return false;
        TReportPdfWriter writer(file, r.Title, r.PageLayout(), threads);
        for (const TLaidPage &page : laid.Pages)
            if (writer.Page(page) != TReportPdfWriter::Drawn::Written) return false;
        return writer.End() == TReportPdfWriter::Drawn::Written;
    };
    const QString own = folder.file(QStringLiteral("own.pdf"));
    ASSERT_TRUE(writeOwn(QStringLiteral("own.pdf"), 0));
    ASSERT_TRUE(writeOwn(QStringLiteral("aside.pdf"), 3));
    EXPECT_EQ(folder.read(QStringLiteral("aside.pdf")), folder.read(QStringLiteral("own.pdf")));
    // The report's export writes the same file.
    const QString exported = folder.file(QStringLiteral("exported.pdf"));
    QString error;
    ASSERT_TRUE(r.ExportPdf(exported, error)) << error.toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("exported.pdf")), folder.read(QStringLiteral("own.pdf")));

    const QString qt = folder.file(QStringLiteral("qt.pdf"));
    ASSERT_TRUE(DrawnByQtsWriter(r, laid, qt));
    const TPdfPages ownPages = ReadPdfPages(own), qtPages = ReadPdfPages(qt);
    ASSERT_TRUE(ownPages.Read) << ownPages.Why.toStdString();
    EXPECT_EQ(ownPages.PageObjects, laid.Pages.size());
    EXPECT_EQ(ownPages.Texts, qtPages.Texts);
    EXPECT_TRUE(ownPages.Texts.join(QLatin1Char('\n')).contains(QStringLiteral("Page: 2 / %1").arg(laid.Pages.size())));
    ExpectWordsAlike(own, qt, true);

    const PdfToolRun info = runPdfTool(QStringLiteral("pdfinfo"), {own});
    EXPECT_EQ(info.Exit, 0);
    EXPECT_TRUE(info.Err.isEmpty()) << info.Err.toStdString();
    EXPECT_TRUE(info.Out.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(laid.Pages.size())))) << info.Out.toStdString();
    EXPECT_TRUE(info.Out.contains(QStringLiteral("Title:           Scripts à l'écran"))) << info.Out.toStdString();
    EXPECT_TRUE(info.Out.contains(QStringLiteral("595 x 842 pts")) || info.Out.contains(QStringLiteral("525 x 450 pts"))) << info.Out.toStdString();
    // Three faces, each a cut TrueType font with its map to the text.
    const PdfToolRun fonts = runPdfTool(QStringLiteral("pdffonts"), {own});
    EXPECT_TRUE(fonts.Err.isEmpty()) << fonts.Err.toStdString();
    const QStringList fontLines = fonts.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    EXPECT_EQ(fontLines.size(), 3) << fonts.Out.toStdString();
    for (const QString &line : fontLines)
        EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+\\S+\\s+CID TrueType\\s+Identity-H\\s+yes yes yes"))))
            << line.toStdString();

    // Rendered without a complaint, and alike.
    const PdfToolRun ownPng = runPdfTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"), own,
                                                                      folder.file(QStringLiteral("own"))});
    const PdfToolRun qtPng = runPdfTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"), qt,
                                                                     folder.file(QStringLiteral("qt"))});
    EXPECT_EQ(ownPng.Exit, 0);
    EXPECT_TRUE(ownPng.Err.isEmpty()) << ownPng.Err.toStdString();
    ASSERT_EQ(qtPng.Exit, 0);
    for (int n = 1; n <= laid.Pages.size(); ++n) {
        const QImage a(folder.file(QStringLiteral("own-%1.png").arg(n))), b(folder.file(QStringLiteral("qt-%1.png").arg(n)));
        ASSERT_FALSE(a.isNull());
        EXPECT_LT(pixelsApart(a, b), 0.0005) << "page " << n;
    }
}

// What the writer does not draw as the painter does makes it refuse the page, and the report
// is then written whole by Qt's writer: its texts read back.
TEST_F(ReportPdf, WhatOnlyThePainterDrawsAlikeIsLeftToQtsWriter)
{
    if (popplerMissing()) GTEST_SKIP() << "poppler-utils not installed";
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // Without a face for these characters on the machine no writer can draw them: the
    // report still goes to Qt's writer, but they cannot be read back.
    const bool cjkFace = !QFontDatabase::families(QFontDatabase::Japanese).isEmpty();
    const struct {
        const char *what;
        QString text;
        QImage picture;
        QString readBack;
    } cases[] = {
        {"right to left", QStringLiteral("עברית טקסט"), {}, QStringLiteral("טקסט")},
        {"joined script", QStringLiteral("مرحبا بالعالم"), {}, QString()},
        {"a fallback face", QStringLiteral("Name 漢字かな"), {}, cjkFace ? QStringLiteral("漢字") : QStringLiteral("Name")},
        {"glyphs over one another", QStringLiteral("हिन्दी पाठ"), {}, QString()},
        {"cut at its end", QStringLiteral("A name far too long for the box it is printed in, cut at its end"), {}, QStringLiteral("A name far")},
        {"a tab", QStringLiteral("tab\there"), {}, QStringLiteral("tab")},
        {"a picture", QStringLiteral("Photo"), picture, QStringLiteral("Photo")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TBandReport r = latinListing({QStringLiteral("Plain text first"), c.text});
        if (!c.picture.isNull()) {
            TReportElement photo = MakeReportElement(TReportElementKind::Image, QStringLiteral("Photo"), QRectF(620, 0, 16, 16), QString());
            photo.Picture = c.picture;
            r.Bands[1].Elements << photo;
        }
        const TLaidReport laid = r.Layout();
        // Refused at that page here, and at the end at the latest when drawn aside.
        for (const int threads : {0, 2}) {
            QBuffer sink;
            sink.open(QIODevice::WriteOnly);
            TReportPdfWriter writer(sink, r.Title, r.PageLayout(), threads);
            TReportPdfWriter::Drawn drawn = TReportPdfWriter::Drawn::Written;
            for (const TLaidPage &page : laid.Pages)
                if ((drawn = writer.Page(page)) != TReportPdfWriter::Drawn::Written) break;
            if (threads == 0) EXPECT_EQ(drawn, TReportPdfWriter::Drawn::Refused);
            else if (drawn == TReportPdfWriter::Drawn::Written) EXPECT_EQ(writer.End(), TReportPdfWriter::Drawn::Refused);
            else EXPECT_EQ(drawn, TReportPdfWriter::Drawn::Refused);
        }

        const QString pdf = folder.file(QStringLiteral("left.pdf"));
        QString error;
        ASSERT_TRUE(r.ExportPdf(pdf, error)) << error.toStdString();
        const PdfToolRun info = runPdfTool(QStringLiteral("pdfinfo"), {pdf});
        EXPECT_TRUE(info.Out.contains(QRegularExpression(QStringLiteral("Producer:\\s+Qt")))) << info.Out.toStdString();
        const TPdfPages pages = ReadPdfPages(pdf);
        ASSERT_TRUE(pages.Read) << pages.Why.toStdString();
        EXPECT_EQ(pages.PageObjects, laid.Pages.size());
        const QString all = pages.Texts.join(QLatin1Char('\n'));
        EXPECT_TRUE(all.contains(QStringLiteral("Plain text first")));
        EXPECT_TRUE(all.contains(c.readBack)) << all.toStdString();
    }
}

// The writer's file (its pages drawn aside) on a write the system refuses part-way ("File too
// large") and stopped part-way: the file there before stays whole, nothing else is left, and
// the cause is named.
TEST_F(ReportPdf, AWriteRefusedOrAStopLeavesTheOldFile)
{
    QStringList many;
    for (int i = 0; i < 3000; ++i) many << QStringLiteral("Holder %1").arg(i);
    const TBandReport r = latinListing(many);
    const QString pdf = folder.file(QStringLiteral("long.pdf"));
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "write refused");
        folder.write(QStringLiteral("long.pdf"), "old");
        QString error;
        // Stopped once pages are being written (the count asks with none done).
        const TReportPace pace = [&](int done, int) { return !(stop && done > 0); };
        bool written = false;
        {
            const TFileSizeLimit limit(stop ? 0 : 20 * 1024);
            written = r.ExportPdf(pdf, error, pace);
        }
        EXPECT_FALSE(written);
        EXPECT_TRUE(error.contains(stop ? QStringLiteral("stopped") : QStringLiteral("File too large"))) << error.toStdString();
        EXPECT_EQ(folder.read(QStringLiteral("long.pdf")), QByteArray("old"));
        EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("long*")}, QDir::Files), QStringList{QStringLiteral("long.pdf")});
    }
}

// A text of Latin letters, figures and signs is put together from its characters and the
// pairs they form: in every face and size of the listings, aligned every way, its glyphs,
// their places and its place in the box are those of the text laid out whole, and a text the
// writer leaves to the painter is left alike. Seen once and seen again (kept) alike.
TEST(ReportPdfTexts, TextsPutTogetherStandAsLaidOutWhole)
{
    const QList<QFont> fonts = {ReportFont(QStringLiteral("Arial"), 9),
                                ReportFont(QStringLiteral("Arial"), 10, true),
                                ReportFont(QStringLiteral("Arial"), 10, false, true),
                                ReportFont(QStringLiteral("Times New Roman"), 16, false, true),
                                ReportFont(QStringLiteral("Courier New"), 10),
                                ReportFont(QStringLiteral("Arial"), 8, true)};
    QStringList texts = {
        QStringLiteral("Holder 00017"), QStringLiteral("AV Wa Ty To LT Yo P. F, r."), QStringLiteral("office fluff affix ffi ffl"),
        QStringLiteral("   leading"), QStringLiteral("trailing   "), QStringLiteral("a\u00a0b \u00a0"), QStringLiteral("Ærøskøbing naïve ÿ ×÷"),
        QStringLiteral("Tom & Jerry (100%)"), QStringLiteral("<tag> [x] {y} \\ / #"), QStringLiteral("W"), QStringLiteral(" "),
        QStringLiteral("soft\u00adhyphen"), QStringLiteral("Name 漢字"), QStringLiteral("Ελληνικό AV"), QStringLiteral("e\u0301t\u00e9"),
        QStringLiteral("31/12/2030 23:59:59"), QStringLiteral("S000123"), QStringLiteral("A name far too long for the box it is printed in, cut"),
    };
    // Texts drawn at random from the characters put together, kerned pairs among them.
    QString alphabet = QStringLiteral("AVWTYLPFaeoyw.,-");
    for (char16_t c = 0x20; c < 0x7f; ++c) alphabet += QChar(c);
    for (char16_t c = 0xa0; c < 0x100; ++c) alphabet += QChar(c);
    std::mt19937 random(20261217);
    for (int n = 0; n < 1500; ++n) {
        QString t;
        for (int k = 1 + int(random() % 16); k > 0; --k) t += alphabet[qsizetype(random() % alphabet.size())];
        texts << t;
    }
    const QList<Qt::Alignment> aligns = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignHCenter | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignBottom,
                                         Qt::AlignLeft | Qt::AlignTop};
    int together = 0;
    for (const QFont &font : fonts) {
        TReportTextCache composing, whole;
        whole.SetComposing(false);
        for (int pass = 0; pass < 2; ++pass)
            for (qsizetype n = 0; n < texts.size(); ++n) {
                const QString &text = texts[n];
                // Boxes from a narrow one that cuts the text to a wide one.
                const QRectF box(12.5, 30, n % 3 == 0 ? 40 : n % 3 == 1 ? 160 : 400, 18);
                const Qt::Alignment align = aligns[n % aligns.size()];
                QPointF atTogether(-1, -1), atWhole(-2, -2);
                const QList<QGlyphRun> *a = composing.FittingRuns(font, box, align, text, &atTogether);
                const QList<QGlyphRun> *b = whole.FittingRuns(font, box, align, text, &atWhole);
                SCOPED_TRACE(QStringLiteral("%1 %2px: \"%3\" pass %4").arg(font.family()).arg(font.pixelSize()).arg(text).arg(pass).toStdString());
                ASSERT_EQ(a == nullptr, b == nullptr);
                if (!a) continue;
                EXPECT_EQ(atTogether, atWhole);
                ASSERT_EQ(a->size(), b->size());
                for (qsizetype r = 0; r < a->size(); ++r) {
                    EXPECT_EQ((*a)[r].glyphIndexes(), (*b)[r].glyphIndexes());
                    EXPECT_EQ((*a)[r].positions(), (*b)[r].positions());
                    EXPECT_EQ((*a)[r].rawFont(), (*b)[r].rawFont());
                    EXPECT_EQ((*a)[r].flags(), (*b)[r].flags());
                }
                ++together;
            }
    }
    EXPECT_GT(together, texts.size() * 4);
}

// The number a text is kept under names that text in that font and its glyphs only: given
// from a text's second sight on, the same while it is kept, and never given again to another
// text or font, also once the cache has let its texts go to make room (the PDF writer writes a
// kept text again from what it wrote under its number).
TEST(ReportPdfTexts, AKeptTextsNumberNamesThatTextAlone)
{
    const QList<QFont> fonts = {ReportFont(QStringLiteral("Arial"), 9), ReportFont(QStringLiteral("Arial"), 10, true)};
    QStringList texts;
    for (int n = 0; n < 1500; ++n) texts << QStringLiteral("Holder %1").arg(n);
    texts << QStringLiteral("Ελληνικό AV") << QStringLiteral("office fluff");
    TReportTextCache cache;
    struct Named {
        int Font;
        QString Text;
        QList<quint32> Glyphs;
        QList<QPointF> Positions;
    };
    std::map<quint64, Named> named;
    int seen = 0, again = 0;
    const QRectF box(10, 10, 400, 18);
    // Three rounds over more texts than the cache keeps per font, fonts taking turns; after
    // the first, each text is looked at twice.
    for (int round = 0; round < 3; ++round)
        for (qsizetype n = 0; n < texts.size(); ++n)
            for (int look = 0; look < 2 * fonts.size(); ++look) {
                const int f = look % int(fonts.size());
                if (round == 0 && look >= fonts.size()) continue;
                const QString &text = texts[n];
                QPointF at;
                quint64 kept = ~quint64(0);
                const QList<QGlyphRun> *runs = cache.FittingRuns(fonts[f], box, Qt::AlignLeft | Qt::AlignVCenter, text, &at, &kept);
                SCOPED_TRACE(QStringLiteral("round %1 font %2 \"%3\"").arg(round).arg(f).arg(text).toStdString());
                ASSERT_TRUE(runs);
                ASSERT_NE(kept, ~quint64(0));
                if (round == 0) {
                    EXPECT_EQ(kept, 0u) << "kept from its first sight";
                    continue;
                }
                if (!kept) continue;
                Named now{f, text, {}, {}};
                for (const QGlyphRun &run : *runs) {
                    now.Glyphs += run.glyphIndexes();
                    now.Positions += run.positions();
                }
                const auto was = named.find(kept);
                if (was == named.end()) {
                    named.emplace(kept, now);
                    ++seen;
                } else {
                    EXPECT_EQ(was->second.Font, f);
                    EXPECT_EQ(was->second.Text, text);
                    EXPECT_EQ(was->second.Glyphs, now.Glyphs);
                    EXPECT_EQ(was->second.Positions, now.Positions);
                    ++again;
                }
            }
    // Texts were kept, let go and kept again under new numbers, and found again while kept.
    EXPECT_GT(seen, texts.size() * 2);
    EXPECT_GT(again, texts.size() * 2);
    // A text looked at twice in a row keeps its number.
    for (int f = 0; f < fonts.size(); ++f) {
        QPointF at;
        quint64 first = 0, second = 0;
        cache.FittingRuns(fonts[f], box, Qt::AlignLeft, QStringLiteral("Twice"), &at, &first);
        cache.FittingRuns(fonts[f], box, Qt::AlignLeft, QStringLiteral("Twice"), &at, &first);
        cache.FittingRuns(fonts[f], box, Qt::AlignRight, QStringLiteral("Twice"), &at, &second);
        EXPECT_NE(first, 0u);
        EXPECT_EQ(first, second);
        EXPECT_EQ(named.count(first), 0u);
    }
}

// A page's content deflated on the kept stream is, byte for byte, what zlib's compress2 at its
// fastest level makes of it, whatever the stream deflated before: sizes round the Adler-32's
// blocks and zlib's own, bytes that make its sums largest, nothing, and contents of many
// pages' size (a large one before small ones).
TEST(ReportPdfDeflate, TheKeptStreamWritesWhatCompress2Writes)
{
    std::mt19937 random(1217);
    const auto randomBytes = [&](size_t n) {
        QByteArray b(qsizetype(n), Qt::Uninitialized);
        for (char &c : b) c = char(random() & 0xff);
        return b;
    };
    QByteArray page;
    for (int n = 0; page.size() < 400000; ++n)
        page += "BT /F1a2b 11 Tf 1 0 0 -1 " + QByteArray::number(48 + n % 700) + '.' + QByteArray::number(n % 97) + " 120.5 Tm [<0021>-12.5<0035>] TJ ET\n";
    const QList<QByteArray> inputs = {QByteArray(),
                                      QByteArray("x"),
                                      QByteArray(1023, '\xff'),
                                      QByteArray(1024, '\xff'),
                                      QByteArray(1025, '\xff'),
                                      QByteArray(5552, '\xff'),
                                      QByteArray(5553, '\xff'),
                                      QByteArray(300000, '\xff'),
                                      randomBytes(70000),
                                      page,
                                      page.left(777),
                                      randomBytes(3),
                                      page.mid(1000, 65536),
                                      QByteArray(2, '\0')};
    TPdfDeflater kept;
    for (int round = 0; round < 2; ++round)
        for (qsizetype k = 0; k < inputs.size(); ++k) {
            const QByteArray &in = inputs[k];
            SCOPED_TRACE(QStringLiteral("input %1 of %2 bytes, round %3").arg(k).arg(in.size()).arg(round).toStdString());
            uLongf size = compressBound(uLong(in.size()));
            QByteArray expected(qsizetype(size), Qt::Uninitialized);
            ASSERT_EQ(compress2(reinterpret_cast<Bytef *>(expected.data()), &size, reinterpret_cast<const Bytef *>(in.constData()), uLong(in.size()),
                                Z_BEST_SPEED),
                      Z_OK);
            expected.resize(qsizetype(size));
            QByteArray got;
            ASSERT_TRUE(kept.Deflate(in.constData(), size_t(in.size()), got));
            EXPECT_EQ(got, expected);
        }
}

QHash<QByteArray, QByteArray> faceTables(const QRawFont &font)
{
    QHash<QByteArray, QByteArray> tables;
    for (const char *tag : {"head", "hhea", "hmtx", "maxp", "loca", "glyf", "cvt ", "fpgm", "prep", "OS/2", "name", "post"})
        if (const QByteArray t = font.fontTable(tag); !t.isEmpty()) tables.insert(tag, t);
    return tables;
}

// A cut font read back by FreeType: the glyphs asked for (one made of others among them)
// have their outlines and widths, the others are empty; a face without outlines to cut
// gives nothing.
TEST(ReportPdfFonts, ACutFontKeepsTheGlyphsAskedForAndTheirParts)
{
    const QRawFont whole = QRawFont::fromFont(ReportFont(QStringLiteral("Arial"), 30));
    ASSERT_TRUE(whole.isValid());
    const QHash<QByteArray, QByteArray> tables = faceTables(whole);
    ASSERT_TRUE(tables.contains("glyf")) << "the report font is not a TrueType face";
    const QList<quint32> asked = whole.glyphIndexesForString(QStringLiteral("Hé"));
    const QList<quint32> left = whole.glyphIndexesForString(QStringLiteral("Zq"));
    const QByteArray cut = TrueTypeSubset(tables, QSet<quint32>(asked.cbegin(), asked.cend()));
    ASSERT_FALSE(cut.isEmpty());
    EXPECT_LT(cut.size(), tables.value("glyf").size() / 4);
    QRawFont back;
    back.loadFromData(cut, whole.pixelSize(), whole.hintingPreference());
    ASSERT_TRUE(back.isValid());
    for (const quint32 g : asked) {
        EXPECT_FALSE(back.pathForGlyph(g).isEmpty()) << g;
        EXPECT_EQ(back.pathForGlyph(g), whole.pathForGlyph(g)) << g;
    }
    EXPECT_EQ(back.advancesForGlyphIndexes(asked, QRawFont::UseDesignMetrics), whole.advancesForGlyphIndexes(asked, QRawFont::UseDesignMetrics));
    for (const quint32 g : left) EXPECT_TRUE(back.pathForGlyph(g).isEmpty()) << g;

    QHash<QByteArray, QByteArray> noOutlines = tables;
    noOutlines.remove("glyf");
    EXPECT_TRUE(TrueTypeSubset(noOutlines, {asked[0]}).isEmpty());
    EXPECT_TRUE(TrueTypeSubset(tables, {0xfffe}).isEmpty());
}

// Tables changed at random (bytes, sizes, indexes) are cut or refused, never read past.
TEST(ReportPdfFonts, DamagedTablesAreRefusedOrCutWithoutReadingPastThem)
{
    const QRawFont whole = QRawFont::fromFont(ReportFont(QStringLiteral("Arial"), 30));
    const QHash<QByteArray, QByteArray> tables = faceTables(whole);
    ASSERT_TRUE(tables.contains("glyf"));
    const QList<quint32> asked = whole.glyphIndexesForString(QStringLiteral("Aé&ﬁ"));
    const QList<QByteArray> tags = tables.keys();
    std::mt19937 random(20251217);
    int cut = 0;
    for (int round = 0; round < 400; ++round) {
        QHash<QByteArray, QByteArray> damaged = tables;
        for (int change = 0; change < 1 + int(random() % 6); ++change) {
            QByteArray &t = damaged[tags[qsizetype(random() % tags.size())]];
            if (t.isEmpty()) continue;
            switch (random() % 3) {
            case 0: t[qsizetype(random() % t.size())] = char(random()); break;
            case 1: t.truncate(qsizetype(random() % t.size())); break;
            default:
                // The index and the counts are where the reads are steered from.
                for (const char *tag : {"loca", "maxp", "hhea", "head"}) {
                    QByteArray &s = damaged[tag];
                    if (!s.isEmpty()) s[qsizetype(random() % std::min<qsizetype>(s.size(), 64))] = char(random());
                }
            }
        }
        QSet<quint32> glyphs(asked.cbegin(), asked.cend());
        glyphs.insert(quint32(random() % 4000));
        if (!TrueTypeSubset(damaged, glyphs).isEmpty()) ++cut;
    }
    EXPECT_GT(cut, 0);
}

} // namespace
