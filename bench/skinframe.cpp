// Painting the frame of an 800 x 600 window: skinned (borders and caption from a built-in
// skin, composed by the frame layer over the window's contents) against the same window
// unskinned, its frame and title bar drawn by the plain style.
#include "SkinBench.h"
#include "WidgetsBenchMain.h"
#include "skin/manager/SkinManage.h"
#include "skin/window/WinSkinForm.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>
#include <benchmark/benchmark.h>

namespace {

// The two runs reach a framed window by different routes. The skinned window is checked to be
// frameless, so its borders and caption lie inside the widget and one render call paints
// everything. The plain run computes an outer size from style metrics, draws frame and title bar
// itself, then renders the widget inside them. Both paint into an image allocated before the timed
// loop.
TBenchSkin &Skin()
{
    static TBenchSkin s(false);
    return s;
}

void BM_PaintSkinnedFrame(benchmark::State &state)
{
    Skin().Use(int(state.range(0)));
    QWidget w;
    w.setWindowTitle(QStringLiteral("Access Control Station"));
    w.resize(800, 600);
    w.show();
    if (!ActivateAsWindowSystem(w)) {
        state.SkipWithError("the window did not become active");
        return;
    }
    if (!SkinManage() || !SkinManage()->FindSkinForm(&w) || !w.windowFlags().testFlag(Qt::FramelessWindowHint)) {
        state.SkipWithError("the window was not skinned");
        return;
    }
    // Sized only after the window is shown and checked, so it follows the size the window has by
    // then, which need not be the 800 x 600 asked for.
    QImage target(w.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        w.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["outer_w"] = w.width();
    state.counters["outer_h"] = w.height();
}

void BM_PaintPlainFrame(benchmark::State &state)
{
    QWidget w;
    w.setProperty("Tag", 99); // never skinned
    w.setWindowTitle(QStringLiteral("Access Control Station"));
    w.resize(800, 600);
    w.show();
    QStyle *style = w.style();
    const int frame = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &w);
    const int title = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &w);
    // The title bar takes the place of the top border, so the height counts the frame once. With a
    // frame of 4 and a title of 24 the image is 808 x 628.
    const QSize outer(800 + 2 * frame, 600 + title + frame);
    QImage target(outer, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        {
            // The inner block ends this painter before w.render() paints on the same image, as a
            // paint device takes only one active painter at a time.
            QPainter p(&target);
            QStyleOptionFrame f;
            f.initFrom(&w);
            // initFrom() has just filled in the widget's own rectangle and state, so the outer
            // rectangle and the active flag must be set after it.
            f.rect = QRect(QPoint(0, 0), outer);
            f.lineWidth = frame;
            f.state |= QStyle::State_Active;
            style->drawPrimitive(QStyle::PE_FrameWindow, &f, &p, &w);
            QStyleOptionTitleBar t;
            t.initFrom(&w);
            t.rect = QRect(frame, 0, 800, title);
            t.text = w.windowTitle();
            t.titleBarFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                              Qt::WindowCloseButtonHint;
            t.titleBarState = Qt::WindowActive;
            t.subControls = QStyle::SC_All;
            t.state |= QStyle::State_Active;
            style->drawComplexControl(QStyle::CC_TitleBar, &t, &p, &w);
        }
        // The contents start right of the left border and below the title, at (4, 24) in the
        // example above, which leaves the drawn frame uncovered on all sides.
        w.render(&target, QPoint(frame, title));
        benchmark::DoNotOptimize(target.constBits());
    }
}

} // namespace

BENCHMARK(BM_PaintSkinnedFrame)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintPlainFrame)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) { return RunWidgetsBenchmarks(argc, argv, DropSkinManager); }
