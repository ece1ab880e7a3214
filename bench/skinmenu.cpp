// Painting a popup menu of 20 items (a few checked, two separators, shortcuts) once per
// frame: skinned by the menu style from a built-in skin (the popup's ring, each item's
// background from the menu background and its frame from the menu item element) against the
// same menu drawn by the plain style.
#include "SkinBench.h"
#include "WidgetsBenchMain.h"
#include "skin/manager/SkinManage.h"
#include "skin/window/SkinMenuStyle.h"
#include "skin/window/WinSkinForm.h"

#include <QImage>
#include <QMenu>
#include <QStyleFactory>
#include <benchmark/benchmark.h>

namespace {

TBenchSkin &MenuSkin()
{
    static TBenchSkin s(false);
    return s;
}

void FillMenu(QMenu &menu)
{
    for (int i = 0; i < 20; ++i) {
        if (i == 6 || i == 13) menu.addSeparator();
        QAction *a = menu.addAction(QStringLiteral("Menu item number %1").arg(i + 1));
        if (i % 4 == 0) a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_A + i)));
        if (i % 5 == 0) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        if (i == 9) a->setEnabled(false);
    }
    menu.setActiveAction(menu.actions().at(3));
    menu.adjustSize();
}

void PaintMenu(benchmark::State &state, QMenu &menu)
{
    QImage target(menu.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        menu.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["menu_w"] = menu.width();
    state.counters["menu_h"] = menu.height();
}

void BM_PaintSkinnedPopup(benchmark::State &state)
{
    MenuSkin().Use(int(state.range(0)));
    TSkinMenuStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
    QMenu menu;
    menu.setStyle(&style);
    FillMenu(menu);
    if (!style.Choice(&menu).Skin || !MenuSkin().skin.MenuItem || !MenuSkin().skin.MenuBackground) {
        state.SkipWithError("the popup is not skinned");
        return;
    }
    PaintMenu(state, menu);
}

void BM_PaintPlainPopup(benchmark::State &state)
{
    std::unique_ptr<QStyle> style(QStyleFactory::create(QStringLiteral("Fusion")));
    QMenu menu;
    menu.setStyle(style.get());
    FillMenu(menu);
    PaintMenu(state, menu);
}

} // namespace

BENCHMARK(BM_PaintSkinnedPopup)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintPlainPopup)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) { return RunWidgetsBenchmarks(argc, argv, DropSkinManager); }
