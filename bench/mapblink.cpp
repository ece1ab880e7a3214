// One blink step of the floor-plan map: a plan with 20 sensor icons in alarm, each step
// reading the point state list and choosing every icon's next picture, then the map panel
// painted offscreen; against painting the same 20 pictures unchanged.

#include "WidgetsBenchMain.h"
#include "BenchSupport.h"

#include "comm/trans/IORunList.h"
#include "console/map/forms/MapForm.h"
#include "core/IniSettings.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace {

// The form is declared after the store and the run list it works on, so it is destroyed before
// them.
struct MapBench {
    BenchStationDb store{false};
    TIORunList io;
    std::unique_ptr<TMapForm> form;
    QImage canvas{800, 600, QImage::Format_ARGB32_Premultiplied};

    // The picture, the rows and the alarm states must all be in place before the form is built and
    // Redraw is called.
    MapBench()
    {
        IniCfg.Server.MapPath = ExeDir;
        QImage plan(800, 600, QImage::Format_RGB32);
        plan.fill(Qt::white);
        plan.save(ExeDir + QStringLiteral("plan.bmp"), "BMP");
        StationDb &db = *store.db;
        db.RunSQL(db.Query1, QStringLiteral("insert into flrplan (tag_name, Filename) values ('A', 'plan.bmp')"), false);
        IORunList = &io;
        // Five icons to a row: i = 7 lands at x = 340, y = 180, and the last, i = 19, at 640, 460,
        // still inside the 800 by 600 plan.
        for (int i = 0; i < 20; ++i) {
            const QString tag = QStringLiteral("IN%1").arg(i);
            db.RunSQL(db.Query1, QStringLiteral("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State, Fp_x, Fp_y) values ('A', :t, 'Sensor', 'ALARM', :x, :y)"),
                      {{QStringLiteral("t"), tag}, {QStringLiteral("x"), 40 + (i % 5) * 150}, {QStringLiteral("y"), 40 + (i / 5) * 140}}, false);
            IOInputRec in;
            // Same tag as the row's Point_Tag, which ties the icon to its state here.
            in.Name = tag;
            in.AlarmMode = true;
            io.AddInput(in);
            io.SetInputAlarm(tag, IOAlarm);
        }
        form = std::make_unique<TMapForm>(db);
        form->resize(800, 650);
        form->Redraw();
    }
    // The global would otherwise keep pointing at the destroyed io member.
    ~MapBench() { IORunList = nullptr; }
    void paint()
    {
        QPainter p(&canvas);
        form->MapPanel->render(&p);
    }
};

MapBench &bench()
{
    // Built on the first call, ahead of the timed loop, and kept, since the library may run a
    // benchmark function several times while settling its iteration count.
    static MapBench b;
    return b;
}

void BM_BlinkStep(benchmark::State &state)
{
    MapBench &b = bench();
    for (auto _ : state) {
        b.form->Model().FlashAlarms();
        b.paint();
    }
}

void BM_PaintUnchanged(benchmark::State &state)
{
    MapBench &b = bench();
    for (auto _ : state) b.paint();
}

BENCHMARK(BM_BlinkStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintUnchanged)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) { return RunWidgetsBenchmarks(argc, argv); }
