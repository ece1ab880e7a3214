/*
 * Paints the station's icon from vector shapes, so a single drawing routine serves both direct
 * painting and pixmap requests at whatever size Qt asks for.
 */
#include "app/AppIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace {

// Draws the icon in a square of side s.
void PaintStationIcon(QPainter &p, const QRectF &box)
{
    const qreal s = std::min(box.width(), box.height());
    p.save();
    p.translate(box.topLeft());
    // The shapes below are laid out on a 32-unit grid. A 48 by 48 box gives a scale of 1.5, so the
    // 18 by 28 frame comes out 27 by 42. In a box that is not square the shorter side decides, and
    // the drawing stays at the top left.
    p.scale(s / 32.0, s / 32.0);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The door frame and leaf.
    p.setPen(QPen(QColor(40, 52, 70), 1.5));
    p.setBrush(QColor(70, 110, 160));
    p.drawRoundedRect(QRectF(3, 2, 18, 28), 2, 2);
    p.setBrush(QColor(120, 165, 215));
    p.drawRect(QRectF(6, 5, 12, 22));
    // The handle.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 200, 60));
    p.drawEllipse(QRectF(14.5, 15, 3, 3));
    // The reader beside the door, its light green.
    p.setPen(QPen(QColor(40, 52, 70), 1.5));
    p.setBrush(QColor(60, 64, 72));
    p.drawRoundedRect(QRectF(23, 10, 7, 12), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(80, 220, 100));
    p.drawEllipse(QRectF(25, 12, 3, 3));
    p.restore();
}

class TStationIconEngine : public QIconEngine {
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override { PaintStationIcon(*painter, rect); }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A new QPixmap starts with undefined pixels; without this fill they would show around the
        // door.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    QIconEngine *clone() const override { return new TStationIconEngine; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(64, 64)}; }
};

} // namespace

// QIcon takes ownership of the engine, so nothing here deletes it.
QIcon StationAppIcon() { return QIcon(new TStationIconEngine); }
