// Painting a dialog of 40 mixed controls (push and tool buttons, check boxes, radio
// buttons, combo boxes, edits and spin boxes), skinned from a built-in skin by the control
// painters, against the same dialog drawn by the plain style.
#include "SkinBench.h"
#include "WidgetsBenchMain.h"
#include "skin/manager/SkinManage.h"
#include "skin/painters/SkinStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleFactory>
#include <QToolButton>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Both benchmarks build the same grid of controls with FillDialog, show it and pass it to Measure,
// which renders the dialog into one image per iteration. The skinned run picks a skin by its
// argument and measures only once the window is active and a push button is known to be painted
// from the skin. The plain run marks its dialog with Tag and gives the dialog and its controls a
// Fusion style. Both call Skin() before creating a widget, and share the one TBenchSkin it holds.
TBenchSkin &Skin()
{
    static TBenchSkin s(true);
    return s;
}

// Ten push buttons, two tool buttons and six each of the other kinds, on a grid.
void FillDialog(QWidget &dialog, QStyle *style)
{
    auto *grid = new QGridLayout(&dialog);
    int n = 0;
    const auto place = [&](QWidget *w) {
        // A style set on a parent does not reach its children, so the plain run has to set it on
        // each control. The widget does not take ownership of it.
        if (style) w->setStyle(style);
        // Five controls to a row: n = 7 lands in row 1, column 2, and 40 controls fill eight rows.
        grid->addWidget(w, n / 5, n % 5);
        ++n;
    };
    for (int i = 0; i < 10; ++i) place(new QPushButton(QStringLiteral("Button %1").arg(i)));
    for (int i = 0; i < 2; ++i) {
        auto *t = new QToolButton;
        t->setText(QStringLiteral("Tool"));
        t->setAutoRaise(i == 1);
        place(t);
    }
    for (int i = 0; i < 6; ++i) {
        auto *c = new QCheckBox(QStringLiteral("Check %1").arg(i));
        c->setChecked(i % 2 == 0);
        // Only the last box is disabled, and as 5 is odd it is also unchecked.
        c->setEnabled(i != 5);
        place(c);
    }
    for (int i = 0; i < 6; ++i) place(new QRadioButton(QStringLiteral("Radio %1").arg(i)));
    for (int i = 0; i < 6; ++i) {
        auto *c = new QComboBox;
        c->addItems({QStringLiteral("One"), QStringLiteral("Two")});
        c->setEditable(i % 3 == 0);
        place(c);
    }
    for (int i = 0; i < 6; ++i) place(new QLineEdit(QStringLiteral("Edit %1").arg(i)));
    for (int i = 0; i < 4; ++i) place(new QSpinBox);
}

void Measure(benchmark::State &state, QWidget &dialog)
{
    QImage target(dialog.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        dialog.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    // 10 + 2 + 6 + 6 + 6 + 6 + 4 from FillDialog; the number is fixed here and must follow any
    // change there.
    state.counters["controls"] = 40;
}

void BM_PaintSkinnedControls(benchmark::State &state)
{
    Skin().Use(int(state.range(0)));
    QWidget dialog;
    FillDialog(dialog, nullptr);
    dialog.resize(640, 360);
    dialog.show();
    if (!ActivateAsWindowSystem(dialog)) {
        state.SkipWithError("the window did not become active");
        return;
    }
    auto *button = dialog.findChild<QPushButton *>();
    if (!SkinManage() || !SkinManage()->FindSkinForm(&dialog) || !SkinStyle::PaintingSkin(button)) {
        state.SkipWithError("the dialog's controls are not skinned");
        return;
    }
    Measure(state, dialog);
}

void BM_PaintPlainControls(benchmark::State &state)
{
    Skin();
    // Declared before the dialog so that it is destroyed after it, since the widgets keep using a
    // style they do not own.
    std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
    QWidget dialog;
    dialog.setProperty("Tag", 99); // never skinned
    dialog.setStyle(plain.get());
    FillDialog(dialog, plain.get());
    dialog.resize(640, 360);
    dialog.show();
    QCoreApplication::processEvents();
    Measure(state, dialog);
}

} // namespace

BENCHMARK(BM_PaintSkinnedControls)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintPlainControls)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) { return RunWidgetsBenchmarks(argc, argv, DropSkinManager); }
