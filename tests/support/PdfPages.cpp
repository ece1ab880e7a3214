/*
 * Reads a finished PDF back through poppler's pdftotext, which writes to standard output and is
 * parsed here. One path takes plain text page by page and searches it with an expression, the
 * other takes words with their boxes. A missing tool, a failed run or a timeout comes back as a
 * reason in words, not as a test failure, so the caller decides whether to skip or fail.
 */
#include "PdfPages.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

TPdfPages ReadPdfPages(const QString &file)
{
    TPdfPages out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        out.Why = file + QStringLiteral(": ") + f.errorString();
        return out;
    }
    // "/Type /Page" and not "/Type /Pages" (the page tree).
    out.PageObjects = int(QString::fromLatin1(f.readAll()).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
    // PageObjects is already set here, so it holds the count even when the tool is missing and
    // Read stays false.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) {
        out.Why = QStringLiteral("poppler-utils not installed");
        return out;
    }
    QProcess p;
    p.start(tool, {QStringLiteral("-layout"), file, QStringLiteral("-")});
    // False as well when the program did not start or is still running after 120 seconds.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        out.Why = QStringLiteral("pdftotext failed: ") + QString::fromUtf8(p.readAllStandardError());
        return out;
    }
    // Each page ends with a form feed.
    out.Texts = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    // The split leaves an empty piece after the last form feed: "A\fB\f" gives "A", "B" and "".
    // Just that one piece goes, so a blank last page keeps its own entry.
    if (!out.Texts.isEmpty() && out.Texts.last().trimmed().isEmpty()) out.Texts.removeLast();
    out.Read = true;
    return out;
}

QString FirstFound(const QString &pageText, const QRegularExpression &re)
{
    const QRegularExpressionMatch m = re.match(pageText);
    if (!m.hasMatch()) return {};
    // On "Page: 3 / 7", the expression "Page: (\d+)" gives "3" and "Page: \d+" gives "Page: 3".
    return m.lastCapturedIndex() >= 1 ? m.captured(1) : m.captured(0);
}

QStringList FirstFoundOnEachPage(const QString &file, const QRegularExpression &re, QString *why)
{
    const TPdfPages read = ReadPdfPages(file);
    if (!read.Read || read.Texts.size() != read.PageObjects) {
        *why = read.Read ? QStringLiteral("%1 page objects, %2 pages of text").arg(read.PageObjects).arg(read.Texts.size()) : read.Why;
        return {};
    }
    QStringList out;
    // A page without a match adds an empty string, so that the index in the list stays the page's
    // index.
    for (const QString &text : read.Texts) out << FirstFound(text, re);
    return out;
}

QList<TPdfWord> ReadPdfWords(const QString &file, QString *why)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) {
        *why = QStringLiteral("poppler-utils not installed");
        return {};
    }
    QProcess p;
    p.start(tool, {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        *why = QStringLiteral("pdftotext failed: ") + QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression token(
        QStringLiteral("<page |<word xMin=\"([-\\d.]+)\" yMin=\"([-\\d.]+)\" xMax=\"([-\\d.]+)\" yMax=\"([-\\d.]+)\">([^<]*)</word>"));
    QList<TPdfWord> words;
    // The first "<page " tag makes this 0. Pages are counted by their tags, so a page without
    // words still moves the number on for the words after it.
    int page = -1;
    for (auto it = token.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QStringLiteral("<page"))) {
            ++page;
            continue;
        }
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        // The tool gives two corners while QRectF takes a corner and a size: xMin 72 and xMax 100
        // make a box 28 wide.
        words << TPdfWord{page, m.captured(5), QRectF(x0, y0, m.captured(3).toDouble() - x0, m.captured(4).toDouble() - y0)};
    }
    return words;
}
