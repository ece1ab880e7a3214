#pragma once
// What the skin style hands to each group of control painters (bars and boxes, tabs and
// headers, scroll bars), and the entry points every group answers. Each entry answers
// false when the group leaves the element to the plain style.

#include "skin/data/SkinData.h"
#include "skin/window/SkinDiscovery.h"

#include <QStyle>

class QEvent;
class QPainter;
class QStyleOption;
class QStyleOptionComplex;

struct TSkinPaintCall {
    // The outermost style: nested drawing and measuring go through it.
    const QStyle *style = nullptr;
    const QWidget *widget = nullptr;
    const TSkinData &skin;
    TSkinPainterKind kind = TSkinPainterKind::None;
};

#define SKIN_PAINTER_FAMILY(Name)                                                                                          \
    struct Name {                                                                                                          \
    /* The skin has what the kind needs (else the control keeps the plain look). */                                       \
    static bool Usable(TSkinPainterKind kind, const TSkinData &skin);                                                             \
    static bool DrawPrimitive(const TSkinPaintCall &c, QStyle::PrimitiveElement e, const QStyleOption *o, QPainter *p);           \
    static bool DrawControl(const TSkinPaintCall &c, QStyle::ControlElement e, const QStyleOption *o, QPainter *p);               \
    static bool DrawComplexControl(const TSkinPaintCall &c, QStyle::ComplexControl cc, const QStyleOptionComplex *o, QPainter *p); \
    static bool SubControlRect(const TSkinPaintCall &c, QStyle::ComplexControl cc, const QStyleOptionComplex *o,                  \
                        QStyle::SubControl sc, QRect &out);                                                                \
    static bool SubElementRect(const TSkinPaintCall &c, QStyle::SubElement e, const QStyleOption *o, QRect &out);                 \
    static bool PixelMetric(const TSkinPaintCall &c, QStyle::PixelMetric m, const QStyleOption *o, int &out);                     \
    /* An event of a control of the group while it is painted from a skin (paint, press, show, */ \
    /* enter and hover-enter only: GroupEvent in SkinStyle.cpp); true eats it. */                               \
    static bool Event(const TSkinPaintCall &c, QWidget *w, QEvent *event);                                                 \
    };

SKIN_PAINTER_FAMILY(SkinBarPainters)
SKIN_PAINTER_FAMILY(SkinTabPainters)
SKIN_PAINTER_FAMILY(SkinScrollPainters)

#undef SKIN_PAINTER_FAMILY
