#include "skin/painters/SkinPainterFamily.h"

bool SkinTabPainters::Usable(TSkinPainterKind, const TSkinData &) { return false; }
bool SkinTabPainters::DrawPrimitive(const TSkinPaintCall &, QStyle::PrimitiveElement, const QStyleOption *, QPainter *) { return false; }
bool SkinTabPainters::DrawControl(const TSkinPaintCall &, QStyle::ControlElement, const QStyleOption *, QPainter *) { return false; }
bool SkinTabPainters::DrawComplexControl(const TSkinPaintCall &, QStyle::ComplexControl, const QStyleOptionComplex *, QPainter *) { return false; }
bool SkinTabPainters::SubControlRect(const TSkinPaintCall &, QStyle::ComplexControl, const QStyleOptionComplex *, QStyle::SubControl, QRect &)
{
    return false;
}
bool SkinTabPainters::SubElementRect(const TSkinPaintCall &, QStyle::SubElement, const QStyleOption *, QRect &) { return false; }
bool SkinTabPainters::PixelMetric(const TSkinPaintCall &, QStyle::PixelMetric, const QStyleOption *, int &) { return false; }
bool SkinTabPainters::Event(const TSkinPaintCall &, QWidget *, QEvent *) { return false; }
