#pragma once
// The new interface's panels on the main window: the clock, the last-transaction panel
// (with the holder's photo beside it) and the transaction-rate chart of the last 60
// seconds. Each is drawn on a picture of its own; the window shows the pictures. The clock
// and the chart are drawn again only when what they show changed.

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

class TNewInterface {
public:
    // Sizes of the window's clock image (Image1) and panel image (Image4).
    QSize ClockSize{180, 50};
    QSize PanelSize{420, 60};

    // 'T' the last transaction, 'C' the chart.
    char TranPanelMode = 'T';
    QString LastPanelText;
    QChar LastPanelCode;

    QImage Clock, Panel;
    // The photo beside the panel (Image5): its file, empty when cleared, and whether shown.
    QString PanelPhoto;
    bool PhotoVisible = false;

    // The window shows a new picture; showPhoto loads the photo (an empty name clears it)
    // and shows or hides it.
    std::function<void(const QImage &)> clockChanged;
    std::function<void(const QImage &)> panelChanged;
    std::function<void(const QString &file, bool shown)> showPhoto;

    // "_ALERT_" as photo file draws an alert line.
    void ShowNewTranPanel(const QString &text, QChar code, const QString &photoFile);
    void ShowNewClock();
    // history: 60 counts of saved records per second, newest last.
    void InitTranChart(const QList<int> &history);
    void SpeedButton14Click();
    void SpeedButton15Click(const QList<int> &history);

    // The text colour of a panel line (0xRRGGBB) and its background.
    static quint32 PanelTextColour(QChar code, const QString &photoFile);
    static quint32 PanelBackColour(const QString &photoFile);

private:
    // The clock's two lines as drawn last; the chart's counts and texts as drawn last, while
    // the panel shows the chart.
    QStringList clockShown_;
    QList<int> chartHistory_;
    QStringList chartTexts_;
    bool chartOnPanel_ = false;
};
