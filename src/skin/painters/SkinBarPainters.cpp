#include "skin/painters/SkinPainterFamily.h"

bool SkinBarPainters::Usable(TSkinPainterKind, const TSkinData &) { return false; }
bool SkinBarPainters::DrawPrimitive(const TSkinPaintCall &, QStyle::PrimitiveElement, const QStyleOption *, QPainter *) { return false; }
bool SkinBarPainters::DrawControl(const TSkinPaintCall &, QStyle::ControlElement, const QStyleOption *, QPainter *) { return false; }
bool SkinBarPainters::DrawComplexControl(const TSkinPaintCall &, QStyle::ComplexControl, const QStyleOptionComplex *, QPainter *) { return false; }
bool SkinBarPainters::SubControlRect(const TSkinPaintCall &, QStyle::ComplexControl, const QStyleOptionComplex *, QStyle::SubControl, QRect &)
{
    return false;
}
bool SkinBarPainters::SubElementRect(const TSkinPaintCall &, QStyle::SubElement, const QStyleOption *, QRect &) { return false; }
bool SkinBarPainters::PixelMetric(const TSkinPaintCall &, QStyle::PixelMetric, const QStyleOption *, int &) { return false; }
bool SkinBarPainters::Event(const TSkinPaintCall &, QWidget *, QEvent *) { return false; }
