// Painting a window shaped like the station's main window (a status bar of three panels and
// a progress bar, tab pages, a grid with headers and both scroll bars, a few buttons), one
// frame per iteration, skinned from a built-in skin by the control painters, against the
// same window drawn by the plain style. Discovery decides each control's painter once per
// skin; the frames measure the painting itself.
#include "SkinBench.h"
#include "WidgetsBenchMain.h"
#include "skin/manager/SkinManage.h"
#include "skin/painters/SkinStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

TBenchSkin &Skin()
{
    static TBenchSkin s(true);
    return s;
}

// The built-in skins carry no progress picture: one of two frames (groove, bar) is added so
// the progress painter has something to draw.
void AddProgressPicture(TSkinData &skin)
{
    if (skin.Progress) return;
    skin.Progress = std::make_unique<TDataSkinBorder>(QStringLiteral("Progress"));
    QImage strip(2 * 12, 12, QImage::Format_RGB32);
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x) strip.setPixel(x, y, x < 12 ? qRgb(200, 210, 220) : qRgb(40, 120, 200));
    skin.Progress->Image = strip;
    skin.Progress->Frames = 2;
    skin.Progress->SetMargins({2, 2, 2, 2});
}

void FillWindow(QMainWindow &window)
{
    auto *tabs = new QTabWidget;
    auto *gridPage = new QWidget;
    auto *layout = new QVBoxLayout(gridPage);
    auto *grid = new QTableWidget(200, 12);
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 12; ++c) grid->setItem(r, c, new QTableWidgetItem(QStringLiteral("%1.%2").arg(r).arg(c)));
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(grid);
    auto *buttons = new QWidget;
    auto *row = new QHBoxLayout(buttons);
    for (int i = 0; i < 3; ++i) row->addWidget(new QPushButton(QStringLiteral("Action %1").arg(i)));
    row->addWidget(new QCheckBox(QStringLiteral("Live")));
    layout->addWidget(buttons);
    tabs->addTab(gridPage, QStringLiteral("Transactions"));
    tabs->addTab(new QWidget, QStringLiteral("Alarms"));
    tabs->addTab(new QWidget, QStringLiteral("Doors"));
    window.setCentralWidget(tabs);
    QStatusBar *status = window.statusBar();
    for (const char *text : {"Online", "12 readers", "Operator"}) status->addWidget(new QLabel(QString::fromLatin1(text)), 1);
    auto *progress = new QProgressBar;
    progress->setValue(60);
    status->addPermanentWidget(progress);
}

int CountControls(const QWidget &window) { return int(window.findChildren<QWidget *>().size()); }

void Measure(benchmark::State &state, QWidget &window)
{
    QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        window.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["widgets"] = CountControls(window);
}

void BM_PaintSkinnedWindow(benchmark::State &state)
{
    AddProgressPicture(Skin().skin);
    QMainWindow window;
    FillWindow(window);
    window.resize(800, 600);
    window.show();
    if (!ActivateAsWindowSystem(window)) {
        state.SkipWithError("the window did not become active");
        return;
    }
    auto *button = window.findChild<QPushButton *>();
    if (!SkinManage() || !SkinManage()->FindSkinForm(&window) || !SkinStyle::PaintingSkin(button)) {
        state.SkipWithError("the window's controls are not skinned");
        return;
    }
    int painted = 0;
    for (const QWidget *w : window.findChildren<QWidget *>()) painted += SkinStyle::PaintingSkin(w) ? 1 : 0;
    state.counters["painted"] = painted;
    Measure(state, window);
}

void BM_PaintPlainWindow(benchmark::State &state)
{
    Skin();
    std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
    QMainWindow window;
    window.setProperty("Tag", 99); // never skinned
    FillWindow(window);
    window.setStyle(plain.get());
    for (QWidget *w : window.findChildren<QWidget *>()) w->setStyle(plain.get());
    window.resize(800, 600);
    window.show();
    QCoreApplication::processEvents();
    Measure(state, window);
}

} // namespace

BENCHMARK(BM_PaintSkinnedWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintPlainWindow)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) { return RunWidgetsBenchmarks(argc, argv, DropSkinManager); }
