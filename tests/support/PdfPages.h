#pragma once
// A PDF read back as a person would read it: the page objects in the file, and the text of
// each page as poppler's pdftotext gives it.

#include <QString>
#include <QStringList>

#include <QList>
#include <QRectF>

class QRegularExpression;

struct TPdfPages {
    bool Read = false;   // pdftotext ran on the file
    QString Why;         // why not
    int PageObjects = 0; // the "/Type /Page" objects in the file
    QStringList Texts;   // one per page, in order
};

// False in Read (and the reason) where poppler's tools are not installed.
TPdfPages ReadPdfPages(const QString &file);
// The first text of a page that the expression finds (its first group where it has one);
// empty when none.
QString FirstFound(const QString &pageText, const QRegularExpression &re);
// FirstFound on each page of the file, in order. Empty, with the reason in `why`, when the
// pages could not be read as text or their texts are not as many as the file's page objects.
QStringList FirstFoundOnEachPage(const QString &file, const QRegularExpression &re, QString *why);

// A word of a PDF as poppler places it: its page (from 0), its text and its box in points.
struct TPdfWord {
    int Page = 0;
    QString Text;
    QRectF Box;
};
// Every word of the file in poppler's order (pdftotext -bbox); empty, with the reason in
// `why`, when the file could not be read.
QList<TPdfWord> ReadPdfWords(const QString &file, QString *why);
