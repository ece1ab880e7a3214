/*
 * Draws the clock, the transaction line and the chart off screen and hands the finished pictures
 * to the window through hooks that may be unset. The line and the chart share one panel image;
 * TranPanelMode decides which of them may draw, and a call for the other returns at once. The two
 * button methods therefore set the mode first and draw afterwards. Exceptions raised while drawing
 * are logged and go no further.
 */
#include "comm/trans/NewInterface.h"

#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "platform/Clock.h"
#include "platform/Compat.h"

#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPoint>
#include <QRandomGenerator>

namespace {
const QString kAlert = QStringLiteral("_ALERT_");
QColor rgb(quint32 c) { return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)); }
} // namespace

quint32 TNewInterface::PanelBackColour(const QString &photoFile) { return photoFile == kAlert ? 0x800000 : 0x000000; }

// The first match wins: white for an alert, then red by code, otherwise green, also for a null
// code. The search is case-sensitive, so outside alerts 'M' is red at any setting while 'm' needs
// QJ804 enabled.
quint32 TNewInterface::PanelTextColour(QChar code, const QString &photoFile)
{
    if (photoFile == kAlert) return 0xFFFFFF;
    if (!code.isNull() && QStringLiteral("1234678AM/WDLMX").contains(code)) return 0xFF0000;
    if (IniCfg.QJ804.Enable && (code == QLatin1Char('m') || code == QLatin1Char('n'))) return 0xFF0000;
    return 0x00FF00;
}

void TNewInterface::ShowNewTranPanel(const QString &text, QChar code, const QString &photoFile)
{
    // Leaving here also skips LastPanelText and LastPanelCode, so they hold the last line that was
    // really drawn, not one that came in while the chart was up.
    if (TranPanelMode != 'T') return;
    try {
        QImage img(PanelSize, QImage::Format_RGB32);
        img.fill(rgb(PanelBackColour(photoFile)));
        {
            // The inner block ends the painter before the image is assigned to Panel; a QImage
            // copied under an active painter has to be copied in full.
            QPainter p(&img);
            p.setPen(rgb(PanelTextColour(code, photoFile)));
            p.drawText(10, 20, text);
        }
        // The previous holder's photo goes first, with its visibility unchanged, so a line without
        // a photo never stands beside the wrong face.
        PanelPhoto.clear();
        if (showPhoto) showPhoto(QString(), PhotoVisible);
        if (!code.isNull() && QStringLiteral("091").contains(code) && !photoFile.isEmpty() && photoFile != kAlert && QFile::exists(photoFile)) {
            PanelPhoto = photoFile;
            PhotoVisible = true;
            if (showPhoto) showPhoto(photoFile, true);
        }
        Panel = img;
        // Tells InitTranChart that its picture is gone; otherwise unchanged counts would make it
        // skip the redraw and leave this line on the panel.
        chartOnPanel_ = false;
        if (panelChanged) panelChanged(Panel);
        LastPanelText = text;
        LastPanelCode = code;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Kmain.ShowNewTranPanel>") + ExceptionText(e));
    }
}

void TNewInterface::ShowNewClock()
{
    try {
        const QDateTime now = Now();
        // The date line, then the time line, each with its place.
        struct Line {
            QPoint at;
            QString text;
        };
        Line lines[2];
        if (LangIDs.LanguageID == 1) {
            lines[0] = {QPoint(20, 28), FormatDateTime(YmdDates ? QStringLiteral("yyyy mmm d") : QStringLiteral("d mmm yyyy"), now)};
            lines[1] = {QPoint(20, 6), FormatDateTime(QStringLiteral("hh:mm:ss  ddd"), now)};
        } else {
            lines[0] = {QPoint(14, 28), FormatDateTime(YmdDates ? QStringLiteral("yyyy mmm d  ddd") : QStringLiteral("ddd   d mmm yyyy"), now)};
            lines[1] = {QPoint(45, 6), FormatDateTime(QStringLiteral("hh:mm:ss"), now)};
        }
        // The language is part of the comparison because it also decides where the two lines
        // stand.
        const QStringList shown{lines[0].text, lines[1].text, QString::number(LangIDs.LanguageID)};
        // The same second again (a late timer catching up) leaves the picture as it is.
        if (shown == clockShown_ && Clock.size() == ClockSize) return;
        QImage img(ClockSize, QImage::Format_RGB32);
        img.fill(Qt::black);
        {
            QPainter p(&img);
            QFont f = p.font();
            f.setPointSize(12);
            p.setFont(f);
            // Red varies from 150 to 249 with each redraw.
            p.setPen(QColor(150 + int(QRandomGenerator::global()->bounded(100)), 200, 20));
            // Positions are the text's top left; the painter draws from the base line.
            const int ascent = p.fontMetrics().ascent();
            for (const Line &l : lines) p.drawText(l.at.x(), l.at.y() + ascent, l.text);
        }
        Clock = img;
        clockShown_ = shown;
        if (clockChanged) clockChanged(Clock);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Kmain.ShowNewClock>") + ExceptionText(e));
    }
}

void TNewInterface::InitTranChart(const QList<int> &history)
{
    if (TranPanelMode != 'C') return;
    try {
        const QString ago = InIntern(888, QStringLiteral("sec ago"));
        const QString nowText = InIntern(889, QStringLiteral("Now"));
        const QStringList texts{ago, nowText};
        // Every second brings the counts again: a chart that shows them already stays.
        if (chartOnPanel_ && history == chartHistory_ && texts == chartTexts_ && Panel.size() == PanelSize) return;
        QImage img(PanelSize, QImage::Format_RGB32);
        // Whole pixels per second: a panel of 420 x 60 gives w = 415 / 60 = 6 and h = 40, so the
        // graph spans x 5 to 365 and the 20 rows left over hold the labels.
        const int w = (img.width() - 5) / 60;
        const int h = img.height() - 20;
        img.fill(Qt::black);
        {
            QPainter p(&img);
            const QColor frame(0, 64, 0);
            // A frame of the rectangle (left, top) to (right, bottom), the last pixel excluded.
            auto frameRect = [&](int l, int t, int r, int b) {
                p.setPen(frame);
                p.setBrush(Qt::NoBrush);
                p.drawRect(l, t, r - l - 1, b - t - 1);
            };
            frameRect(5, h / 4 + 6, 60 * w + 5, 3 * h / 4 + 6);
            frameRect(5, h / 2 + 5, 60 * w + 5, h + 5);
            frameRect(5, 5, 60 * w + 5, h + 5);
            // Thirty boxes, one for every other second, are enough for all the grid lines, as both
            // sides of a box fall on one.
            for (int i = 0; i <= 58; i += 2) frameRect(5 + i * w, 5, 5 + i * w + w + 1, h + 5);
            QPoint pen(5, h + 4);
            for (int i = 1; i <= 60; ++i) {
                p.setPen(QColor(qMin(2 * i, 255), 135, 0));
                const int v = i - 1 < history.size() ? history.at(i - 1) : 0;
                // Ten records a second fill the height. With h = 40 a count of 3 rises 12 pixels,
                // from y 44 to 32; much higher counts run off the top of the image and are
                // clipped.
                const int y = v < 1 ? 0 : v * h / 10;
                const QPoint to(5 + i * w, h + 4 - y);
                p.drawLine(pen, to);
                pen = to;
            }
            p.setPen(QColor(0, 0, 255));
            const int base = h + 6 + p.fontMetrics().ascent();
            p.drawText(10, base, QStringLiteral("60 ") + ago);
            p.drawText(30 * w - 10, base, QStringLiteral("30 ") + ago);
            p.drawText(59 * w - 10, base, nowText);
        }
        Panel = img;
        chartOnPanel_ = true;
        chartHistory_ = history;
        chartTexts_ = texts;
        if (panelChanged) panelChanged(Panel);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<InitTranChart>") + ExceptionText(e));
    }
}

// Draws the remembered line again with no photo file, so the panel's photo is cleared.
void TNewInterface::SpeedButton14Click()
{
    TranPanelMode = 'T';
    ShowNewTranPanel(LastPanelText, LastPanelCode, QString());
}

// Hides the photo but keeps PanelPhoto; the next transaction line drawn clears it.
void TNewInterface::SpeedButton15Click(const QList<int> &history)
{
    TranPanelMode = 'C';
    PhotoVisible = false;
    if (showPhoto) showPhoto(PanelPhoto, false);
    InitTranChart(history);
}
