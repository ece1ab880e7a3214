#include "comm/plug/NewInterfacePlug.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/NewInterface.h"
#include "comm/trans/NewInterfaceStart.h"
#include "core/TypedServices.h"
#include "comm/wire/LinkLeds.h"
#include "host/PlugContext.h"

#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <memory>

namespace {

// The LED panel the polls draw on; it goes with the main window.
class TNewInterfaceParts : public QObject {
public:
    using QObject::QObject;
    TLedPanel Leds;
};

bool start(TCommStation &comm, QWidget *main, TLedPanel &leds)
{
    auto *bar = main->findChild<QToolBar *>(QStringLiteral("Panel1Bar"));
    QWidget *panel = bar ? bar->findChild<QWidget *>(QStringLiteral("Panel1")) : nullptr;
    if (!panel) return false;
    auto picture = [panel](const char *name) { return panel->findChild<QLabel *>(QLatin1String(name)); };
    QLabel *clock = picture("Image1"), *ledImage = picture("Image3"), *tran = picture("Image4"), *photo = picture("Image5");
    if (!clock || !ledImage || !tran || !photo) return false;
    TNewInterface &ui = comm.NewInterface();
    const QSize ledSize(120, ui.PanelSize.height());
    clock->setFixedSize(ui.ClockSize);
    ledImage->setFixedSize(ledSize);
    photo->setFixedSize(ui.PanelSize.height() * 5 / 6, ui.PanelSize.height());
    tran->setFixedSize(ui.PanelSize);
    // Each of the three is covered by its picture, drawn at its size: a new picture repaints
    // the picture alone, not the bar beneath it.
    for (QLabel *covered : {clock, ledImage, tran}) covered->setAttribute(Qt::WA_OpaquePaintEvent);
    ui.clockChanged = [clock](const QImage &img) { clock->setPixmap(QPixmap::fromImage(img)); };
    ui.panelChanged = [tran](const QImage &img) { tran->setPixmap(QPixmap::fromImage(img)); };
    ui.showPhoto = [photo](const QString &file, bool shown) {
        photo->setPixmap(file.isEmpty() ? QPixmap() : QPixmap(file));
        photo->setVisible(shown && !file.isEmpty());
    };
    leds.Changed = [ledImage](const QImage &img) { ledImage->setPixmap(QPixmap::fromImage(img)); };
    leds.InitLED(ledSize);
    leds.Install();
    TMainTimerWork &work = comm.TimerWork();
    auto *last = panel->findChild<QToolButton *>(QStringLiteral("SpeedButton14"));
    auto *chart = panel->findChild<QToolButton *>(QStringLiteral("SpeedButton15"));
    // The switches are connected once, however often the panels are started.
    if (last && chart && !last->isVisibleTo(panel)) {
        QObject::connect(last, &QToolButton::clicked, main, [&ui] { ui.SpeedButton14Click(); });
        QObject::connect(chart, &QToolButton::clicked, main, [&ui, &work] { ui.SpeedButton15Click(work.TranRateHistory); });
        last->show();
        chart->show();
    }
    // The transaction panel gives up width where the screen has too little for the whole bar
    // (the photo's place counted, for the photo comes and goes): everything else keeps its size.
    if (QScreen *screen = main->screen()) {
        const int photoRoom = photo->isHidden() ? photo->width() + panel->layout()->spacing() : 0;
        const int frameRoom = 32; // the window's frame and the bar's own margins
        const int over = panel->sizeHint().width() + photoRoom + frameRoom - screen->availableGeometry().width();
        if (over > 0) {
            ui.PanelSize.setWidth(qMax(240, ui.PanelSize.width() - over));
            tran->setFixedSize(ui.PanelSize);
        }
    }
    ui.ShowNewClock();
    return true;
}

} // namespace

void InstallNewInterface(TPlugContext &ctx)
{
    // The LED panel stops drawing before the main window's own parts go.
    const QPointer<TNewInterfaceParts> parts(new TNewInterfaceParts(ctx.Parent));
    ctx.AtEnd([parts] { delete parts; });
    struct TStartAnswer : INewInterfaceStart {
        TStartAnswer(TCommStation &c, QWidget *m, QPointer<TNewInterfaceParts> p) : comm(c), main(m), parts(std::move(p)) {}
        bool StartNewInterface(const QString &firstLine) override
        {
            const bool started = parts && start(comm, main, parts->Leds);
            comm.NewInterface().ShowNewTranPanel(firstLine, QChar(), QString());
            return started;
        }
        TCommStation &comm;
        QWidget *main;
        QPointer<TNewInterfaceParts> parts;
    };
    auto answer = std::make_shared<TStartAnswer>(ctx.Comm, ctx.Parent, parts);
    PublishService<INewInterfaceStart>(answer.get(), QStringLiteral("new interface"));
    ctx.AtEnd([answer] { WithdrawService<INewInterfaceStart>(answer.get()); });
}
