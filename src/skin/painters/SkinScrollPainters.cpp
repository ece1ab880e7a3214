#include "skin/painters/SkinPainterFamily.h"

bool SkinScrollPainters::Usable(TSkinPainterKind, const TSkinData &) { return false; }
bool SkinScrollPainters::DrawPrimitive(const TSkinPaintCall &, QStyle::PrimitiveElement, const QStyleOption *, QPainter *) { return false; }
bool SkinScrollPainters::DrawControl(const TSkinPaintCall &, QStyle::ControlElement, const QStyleOption *, QPainter *) { return false; }
bool SkinScrollPainters::DrawComplexControl(const TSkinPaintCall &, QStyle::ComplexControl, const QStyleOptionComplex *, QPainter *) { return false; }
bool SkinScrollPainters::SubControlRect(const TSkinPaintCall &, QStyle::ComplexControl, const QStyleOptionComplex *, QStyle::SubControl, QRect &)
{
    return false;
}
bool SkinScrollPainters::SubElementRect(const TSkinPaintCall &, QStyle::SubElement, const QStyleOption *, QRect &) { return false; }
bool SkinScrollPainters::PixelMetric(const TSkinPaintCall &, QStyle::PixelMetric, const QStyleOption *, int &) { return false; }
bool SkinScrollPainters::Event(const TSkinPaintCall &, QWidget *, QEvent *) { return false; }
