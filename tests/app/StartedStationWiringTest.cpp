// What an operator sees of a started station once its hooks are wired on the real path: the
// single station's web server listening as its setting says, the status line's panels, the
// online window's pictures in the image viewer, the server window's "Command Queue" entry,
// and a networked client that the server logs
// out ("_XMENU_") telling the operator, closing and no longer polling.

#include "TestPorts.h"
#include "DeskSim.h"
#include "net/station/plug/MessageChannelPlug.h"
#include "LoggedInForm.h"
#include "ScratchServerDb.h"
#include "net/station/StationLinkClient.h"
#include "net/station/StationLinkProof.h"
#include "SimTransport.h"
#include "StationGuard.h"
#include "TestSupport.h"
#include "TextFit.h"

#include "app/KamuWinMain.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/CommTimers.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/OnlineLines.h"
#include "comm/wire/LinkLeds.h"
#include "comm/wire/OVRACommDrv.h"
#include "cards/forms/CardHolderDlg.h"
#include "cards/forms/SQLCardHolderDlg.h"
#include "console/forms/ImgViewerForm.h"
#include "devices/deskreader/forms/UX787Form.h"
#include "devices/iomodule/IOModuleStation.h"
#include "devices/plug/IOModuleStationPlug.h"
#include "platform/SerialPortNames.h"
#include "devices/fpterm/forms/FpTemplatesForm.h"
#include "console/forms/TransOnlineForm.h"
#include "console/map/forms/MapForm.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/OperatorLogin.h"
#include "core/StationServices.h"
#include "core/TransOnlineWindow.h"
#include "core/TypedServices.h"
#include "core/forms/ReidxForm.h"
#include "platform/forms/ModalDialog.h"
#include "net/forms/StationLinkPanel.h"
#include "net/station/ClientLoginList.h"
#include "net/station/StationLinkServer.h"
#include "net/web/WebServer.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTcpServer>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <map>

namespace started_station_wiring_test {

class StartedStation : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (form) form->FreeThemUp();
        form.reset();
        server_.reset();
    }
    // Settings, one reader and the role start, as the program runs them.
    // beforeStart runs between the creation handler and the role start (the settings table).
    void Start(const QStringList &args, const QByteArray &ini, const std::function<void()> &beforeStart = {})
    {
        const bool net = !args.isEmpty();
        if (net) server_ = std::make_unique<ScratchServerDb>(folder);
        folder.write(net ? "ZarvPro.ini" : "Zarvwin.ini", "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=0\r\n" + ini);
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate(QStringList{QStringLiteral("kamuwin")} + args));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, "
                                                "log_trans, sbar_trans, photo_trans, alarm_trans, Location) "
                                                "values ('DOOR1', '1', 'OV5500', :a, '', :m, :m, :m, :m, 'Hall')"),
                                 {{"a", net ? QVariant(QStringLiteral("Y")) : QVariant(true)}, {"m", QString(30, QLatin1Char('1'))}}, false));
        if (beforeStart) beforeStart();
        form->show();
        form->ShowStart();
        ASSERT_FALSE(form->ExitRequested());
    }
    // A networked client station whose server, on this computer, is not listening yet.
    void StartClient(const QByteArray &serverIni)
    {
        const QByteArray port = QByteArray::number(FreeTestPort());
        Start({QStringLiteral("/ZQP")}, "[Server]\r\nCSMode=C\r\n" + serverIni + "ListenAddress=127.0.0.1\r\nServerPort=" + port +
                                            "\r\n[Options]\r\nRedirectServer=127.0.0.1\r\n");
    }
    QString panel(const char *name) const
    {
        auto *label = form->findChild<QLabel *>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<no panel>");
    }
    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> server_;
    std::unique_ptr<LoggedInForm> form;
    QStringList Shown;
};

// A single station whose settings have the web server on listens once it has started; the
// status line shows the clock, the port, the buzzer and printer settings and the scan message,
// and a double click on the buzzer panel switches the buzzer.
TEST_F(StartedStation, ASingleStationStartsItsWebServerAndFillsItsStatusLine)
{
    Start({}, "[Web Server]\r\nWebEnabled=1\r\nIPPort=0\r\n");
    ASSERT_NE(form->Part<TWebServer>(), nullptr);
    EXPECT_TRUE(form->Part<TWebServer>()->IsListening());

    EXPECT_TRUE(PumpUntil([this] { return panel("TimePanel").contains(QLatin1Char(':')); })) << panel("TimePanel").toStdString();
    EXPECT_TRUE(panel("CommPanel").startsWith(QStringLiteral("COM1"))) << panel("CommPanel").toStdString();
    EXPECT_FALSE(panel("ScanMsg").isEmpty());
    form->Comm().TimerWork().Upd_BzrPrn();
    const QString buzzer = panel("BuzzerPanel");
    EXPECT_TRUE(buzzer == QStringLiteral("Bzr On") || buzzer == QStringLiteral("Bzr Off")) << buzzer.toStdString();
    EXPECT_TRUE(panel("PrinterPanel").startsWith(QStringLiteral("Prn "))) << panel("PrinterPanel").toStdString();
    auto *buzzerPanel = form->findChild<QLabel *>(QStringLiteral("BuzzerPanel"));
    ASSERT_NE(buzzerPanel, nullptr);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(2, 2), buzzerPanel->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(buzzerPanel, &dbl);
    EXPECT_NE(panel("BuzzerPanel"), buzzer);
}

// The single station's new interface: the clock, the LED panel the polls draw on, and the
// last-transaction panel with its start text, switched to the rate chart and back.
TEST_F(StartedStation, ASingleStationShowsItsNewInterfacePanels)
{
    Start({}, {});
    auto *bar = form->findChild<QToolBar *>(QStringLiteral("Panel1Bar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisibleTo(form.get()));
    auto image = [bar](const char *name) {
        auto *label = bar->findChild<QLabel *>(QLatin1String(name));
        return label ? label->pixmap().toImage() : QImage();
    };
    auto has = [](const QImage &img, const QColor &colour) {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) == colour) return true;
        return false;
    };
    const QColor green(0, 255, 0), yellow(255, 255, 0);
    // The start text is drawn green on black.
    const QImage start = image("Image4");
    ASSERT_FALSE(start.isNull());
    EXPECT_EQ(start.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_TRUE(has(start, green));

    // Sixteen LEDs in shades of one colour, none marked yet; a poll's mark draws one yellow.
    const QImage leds = image("Image3");
    ASSERT_FALSE(leds.isNull());
    EXPECT_EQ(leds.pixelColor(0, 0), QColor(Qt::black));
    const QRect first = TLedPanel::LedRect(leds.size(), 1, 1);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(leds.pixelColor(first.center()), QColor(Qt::black));
    EXPECT_FALSE(has(leds, yellow));
    SetLED(1, 1, QStringLiteral("DOOR1"));
    EXPECT_EQ(image("Image3").pixelColor(first.center()), yellow);

    // The clock is drawn by the system timer every second.
    EXPECT_TRUE(PumpUntil([&] { return !image("Image1").isNull(); }, 10000));

    auto *chart = bar->findChild<QToolButton *>(QStringLiteral("SpeedButton15"));
    auto *back = bar->findChild<QToolButton *>(QStringLiteral("SpeedButton14"));
    ASSERT_TRUE(chart && back);
    EXPECT_TRUE(chart->isVisibleTo(form.get()) && back->isVisibleTo(form.get()));
    chart->click();
    EXPECT_TRUE(has(image("Image4"), QColor(0, 64, 0))) << "the chart's grid";
    back->click();
    EXPECT_EQ(image("Image4"), start);
    // View's "Status Panel" hides and shows the pictures' bar.
    QAction *status = form->findChild<QAction *>(QStringLiteral("StatusPanel1"));
    ASSERT_NE(status, nullptr);
    status->trigger();
    EXPECT_FALSE(bar->isVisibleTo(form.get()));
    status->trigger();
    EXPECT_TRUE(bar->isVisibleTo(form.get()));
}

// The LED panel's picture is handed to the window only when it changed: with scanning off the
// engine says so at every step, and the label keeps its picture; the operator's double click on
// the scan message turns scanning on, and the LED of the unit served brings a new one.
TEST_F(StartedStation, TheLedPanelGetsANewPictureOnlyWhenItChanges)
{
    Start({}, {}); // scanning off, as the settings say
    auto *bar = form->findChild<QToolBar *>(QStringLiteral("Panel1Bar"));
    ASSERT_NE(bar, nullptr);
    auto *leds = bar->findChild<QLabel *>(QStringLiteral("Image3"));
    auto *scanMsg = form->findChild<QLabel *>(QStringLiteral("ScanMsg"));
    ASSERT_TRUE(leds && scanMsg);
    ASSERT_FALSE(ScanningOn);
    const QRect first = TLedPanel::LedRect(leds->pixmap().size(), 1, 1);
    const QColor silver(192, 192, 192), yellow(255, 255, 0);
    // The first step with scanning off draws every LED silver.
    ASSERT_TRUE(PumpUntil([&] { return leds->pixmap().toImage().pixelColor(first.center()) == silver; }, 10000));
    long long ticks = 0;
    // Counted only while this test runs: the station goes on stepping while it stops.
    QObject counting;
    QObject::connect(form->Comm().Timers().CommTimer, &QTimer::timeout, &counting, [&ticks] { ++ticks; });
    const qint64 shown = leds->pixmap().cacheKey();
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 10; }, 10000));
    EXPECT_EQ(leds->pixmap().cacheKey(), shown) << "ten steps that changed nothing";

    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(2, 2), scanMsg->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(scanMsg, &dbl);
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(PumpUntil([&] { return leds->pixmap().toImage().pixelColor(first.center()) == yellow; }, 10000))
        << "DOOR1, unit 1, served";
    EXPECT_NE(leds->pixmap().cacheKey(), shown);
    ScanningOn = false;
}

// A new LED picture or the clock's next second repaints its own place only: not the bar under
// the pictures, nor the other panels of the status line (the clock's panel keeps its size
// and widens only for a longer text).
TEST_F(StartedStation, ANewPictureOrSecondRepaintsOnlyItsOwnPlace)
{
    Start({}, {});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    struct Paints : QObject {
        std::map<QString, int> counts;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Paint) ++counts[o->objectName()];
            return false;
        }
    } paints;
    // The pictures' bar and its own pictures (the main window has other widgets of their names).
    auto *bar = form->findChild<QToolBar *>(QStringLiteral("Panel1Bar"));
    ASSERT_NE(bar, nullptr);
    for (const char *name : {"Panel1Bar", "Panel1", "Image3", "TimePanel", "BuzzerPanel", "PrinterPanel", "CommPanel"}) {
        auto *w = QLatin1String(name) == QLatin1String("Panel1Bar") ? bar
                  : QByteArray(name).startsWith("Panel1") || QByteArray(name).startsWith("Image")
                      ? bar->findChild<QWidget *>(QLatin1String(name))
                      : form->findChild<QWidget *>(QLatin1String(name));
        ASSERT_NE(w, nullptr) << name;
        w->installEventFilter(&paints);
    }
    auto *clock = form->findChild<QLabel *>(QStringLiteral("TimePanel"));
    ASSERT_NE(clock, nullptr);
    PumpFor(200); // what the start left to paint
    paints.counts.clear();
    const int width = clock->width();
    // Two seconds of the clock, and scanning turned on: the served unit's LED.
    const QString first = clock->text();
    ASSERT_TRUE(PumpUntil([&] { return clock->text() != first; }, 5000));
    const QString second = clock->text();
    ASSERT_TRUE(PumpUntil([&] { return clock->text() != second; }, 5000));
    const auto counts = [&] {
        QString all;
        for (const auto &[name, n] : paints.counts) all += QStringLiteral(" %1=%2").arg(name).arg(n);
        return all.toStdString();
    };
    auto *leds = bar->findChild<QLabel *>(QStringLiteral("Image3"));
    const qint64 ledPicture = leds->pixmap().cacheKey();
    ScanningOn = true;
    ASSERT_TRUE(PumpUntil([&] { return leds->pixmap().cacheKey() != ledPicture; }, 10000));
    ASSERT_TRUE(PumpUntil([&] { return paints.counts["Image3"] > 0 && paints.counts["TimePanel"] >= 2; }, 10000)) << counts();
    ScanningOn = false;
    PumpFor(100);
    for (const char *name : {"Panel1Bar", "Panel1", "BuzzerPanel", "PrinterPanel", "CommPanel"})
        EXPECT_EQ(paints.counts[name], 0) << name << ":" << counts();
    EXPECT_EQ(clock->width(), width);

    // A clock text wider than its panel (a longer day name of another language) widens it.
    const QString longer = QString(60, QLatin1Char('W'));
    form->Comm().TimerWork().Hooks.ShowTime(longer);
    EXPECT_EQ(clock->text(), longer);
    EXPECT_GE(clock->width(), clock->fontMetrics().horizontalAdvance(longer));
}

// The operator's login shows on the last-transaction line; at the window's size on the
// test screen (800 px wide) that line and every status panel show their whole text.
TEST_F(StartedStation, TheLastTransactionLineAndTheStatusPanelsShowTheirWholeText)
{
    Start({}, {});
    auto *lastMsg = form->findChild<QLabel *>(QStringLiteral("LastMsg"));
    ASSERT_NE(lastMsg, nullptr);
    RecordOperatorEvent(CurUserID, 1, false); // as the login dialog records it
    ASSERT_TRUE(PumpUntil([lastMsg] { return lastMsg->text().endsWith(QStringLiteral("Operator Login")); }, 10000))
        << lastMsg->text().toStdString();
    EXPECT_TRUE(PumpUntil([this] { return panel("TimePanel").contains(QLatin1Char(':')); })) << panel("TimePanel").toStdString();
    const QStringList watched = {"LastMsg", "TimePanel", "CommPanel", "OVcomPanel", "BuzzerPanel", "PrinterPanel", "User_label"};
    QStringList cut;
    for (const QString &name : watched) {
        auto *label = form->findChild<QLabel *>(name);
        ASSERT_NE(label, nullptr) << name.toStdString();
        EXPECT_TRUE(label->isVisibleTo(form.get())) << name.toStdString();
        const int right = label->mapTo(form.get(), QPoint(label->width(), 0)).x();
        if (right > form->width()) cut << name + QStringLiteral(" ends at %1 px").arg(right);
    }
    for (const QString &finding : CutTexts(form.get()))
        for (const QString &name : watched)
            if (finding.contains(QLatin1Char('/') + name + QLatin1Char(':'))) cut << finding;
    EXPECT_TRUE(cut.isEmpty()) << "at " << form->width() << " px:\n" << cut.join('\n').toStdString();
}

// "Reindex" from its window rebuilds a table's indexes from the catalogue on the database the
// station works on, and says nothing when it went well.
TEST_F(StartedStation, ReindexFromItsWindowRebuildsTheIndexes)
{
    Start({}, {});
    ASSERT_TRUE(form->RunSQL(QStringLiteral("create table IMTable (TableName text, \"Primary\" boolean, IndexFields text, Index_Tag text)"), {}, false));
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into IMTable values ('CARDS', 1, 'staff_number', ''), ('CARDS', 0, 'card_number', 'ByCard')"), {}, false));
    Shown.clear();
    bool ran = false;
    SetModalRunner([&ran](QDialog &d) {
        auto *f = qobject_cast<TReidxForm *>(&d);
        if (!f) return 0;
        f->show();
        f->Edit1->setText(QStringLiteral("cards.db"));
        f->ReidxButton->click();
        ran = true;
        f->CloseButton->click();
        return 0;
    });
    QAction *reindex = form->findChild<QAction *>(QStringLiteral("Reindex1"));
    ASSERT_NE(reindex, nullptr);
    reindex->trigger();
    SetModalRunner(nullptr);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
    ASSERT_TRUE(form->RunSQL(QStringLiteral("select name from sqlite_master where type='index' and name='CARDS_ByCard'"), {}, true));
    EXPECT_EQ(form->Db().Query1.Fields(0).AsString(), QStringLiteral("CARDS_ByCard"));
}

// A double click on an online line that has camera pictures opens them in the image viewer.
TEST_F(StartedStation, AnOnlineLineWithPicturesOpensTheImageViewer)
{
    Start({}, "[CCTV]\r\nEnable=1\r\n");
    form->Comm().OnlineLines().AppendOneLine(QStringLiteral("DOOR1"), QStringLiteral("05/03/2024"), QStringLiteral("08:00"),
                                             QStringLiteral("S1"), QStringLiteral("000123"), QStringLiteral("Lee, Ann"),
                                             QStringLiteral("Valid Card"), QStringLiteral("0"), QStringLiteral("7"));
    ITransOnlineWindow *transactions = Service<ITransOnlineWindow>();
    ASSERT_NE(transactions, nullptr);
    ASSERT_TRUE(transactions->ShowTransOnline(true));
    auto *online = form->findChild<TTransOnlineForm *>();
    ASSERT_NE(online, nullptr);
    const int row = form->Comm().OnlineLines().LineCount;
    ASSERT_GE(row, 1);
    // The line's camera key, as the camera link marks it.
    form->Comm().OnlineLines().ThisTranHasImage(QStringLiteral("DOOR1"), QStringLiteral("05/03/2024"), QStringLiteral("08:00"),
                                                QStringLiteral("000123"), QStringLiteral("0"), QStringLiteral("IMG0001"));
    online->RefreshGrid();
    QTableWidgetItem *item = online->OnlineGrid->item(row - 1, 0);
    ASSERT_NE(item, nullptr);
    QCoreApplication::processEvents();
    QWidget *viewport = online->OnlineGrid->viewport();
    const QPointF at = online->OnlineGrid->visualItemRect(item).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    }
    EXPECT_TRUE(PumpUntil([] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<TImgViewerForm *>(w) && w->isVisible()) return true;
        return false;
    }));
}

// A client station's map status line: the card, door and transaction counts in their own
// panels and the clock in its own, so neither overwrites the other; a double click shows the
// online window and a right click stops or resumes polling, unless polling goes by token.
TEST_F(StartedStation, AClientMapStatusLineKeepsItsCountsAndAnswersClicks)
{
    ASSERT_NO_FATAL_FAILURE(StartClient(QByteArray()));
    TMapForm *map = form->Part<TMapForm>();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->StatusBar1->isVisible());
    EXPECT_TRUE(map->StatusPanel(2)->text().startsWith(QStringLiteral("Card: "))) << map->StatusPanel(2)->text().toStdString();
    EXPECT_EQ(map->StatusPanel(3)->text(), QStringLiteral("Door: 1"));
    EXPECT_TRUE(map->StatusPanel(4)->text().startsWith(QStringLiteral("Trans: "))) << map->StatusPanel(4)->text().toStdString();
    const QString cards = map->StatusPanel(2)->text();
    // The station's one-second timer shows the clock.
    ASSERT_TRUE(PumpUntil([map] { return !map->StatusPanel(7)->text().isEmpty(); }, 10000));
    EXPECT_EQ(map->StatusPanel(2)->text(), cards);
    QApplication::processEvents();
    for (int n = 0; n < 8; ++n) {
        const QLabel *p = map->StatusPanel(n);
        EXPECT_GE(p->width(), p->fontMetrics().horizontalAdvance(p->text())) << n << " " << p->text().toStdString();
    }

    const auto click = [map](Qt::MouseButton button, bool twice) {
        QWidget *target = map->StatusPanel(3);
        const QPointF at(3, 3);
        QList<QEvent::Type> types{QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
        if (twice) types << QEvent::MouseButtonDblClick << QEvent::MouseButtonRelease;
        for (const QEvent::Type type : types) {
            QMouseEvent e(type, at, target->mapToGlobal(at), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
            QApplication::sendEvent(target, &e);
        }
    };
    auto *online = form->findChild<TTransOnlineForm *>();
    if (online) online->hide();
    click(Qt::LeftButton, true);
    online = form->findChild<TTransOnlineForm *>();
    ASSERT_NE(online, nullptr);
    EXPECT_TRUE(online->isVisible());

    ScanningOn = false;
    click(Qt::RightButton, false);
    EXPECT_TRUE(ScanningOn);
    click(Qt::RightButton, false);
    EXPECT_FALSE(ScanningOn);
    TokenLogin = true;
    click(Qt::RightButton, false);
    EXPECT_FALSE(ScanningOn) << "polling by token is not switched from the status line";
    TokenLogin = false;
}

// The server window, made by the server's start, has its own "Command Queue" entry that
// shows the "Status" window.
TEST_F(StartedStation, TheServerWindowsCommandQueueEntryShowsTheStatusWindow)
{
    const QByteArray port = QByteArray::number(FreeTestPort());
    Start({QStringLiteral("/ZQP")}, "[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=" + port + "\r\n");
    ASSERT_EQ(StationRole, QStringLiteral("S"));
    QAction *entry = nullptr;
    // The server window's own entry, not the main menu's item of the same caption.
    for (QAction *a : form->findChildren<QAction *>())
        if (a->text() == QLatin1String("Command Queue") && qobject_cast<TStationLinkPanel *>(a->parent())) entry = a;
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    ASSERT_NE(form->Part<TMessagePlug>()->Form, nullptr);
    EXPECT_TRUE(form->Part<TMessagePlug>()->Form->isVisible());
}

// The time clock's reports need an attendance program in their folder: a station whose folder
// has none starts with them off and says so in the log, one whose folder has one (its name in
// any letter case) keeps them on.
class TimeClockStart : public StartedStation {
protected:
    void StartWithProgram(bool present)
    {
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("tms")));
        if (present) folder.write(QStringLiteral("tms/ZWTMS.EXE"), QByteArray());
        Start({}, "[Access Report]\r\nTimeClock=1\r\nPeskarPath=tms\r\n");
    }
};

TEST_F(TimeClockStart, TheReportsGoOffWithoutAnAttendanceProgram)
{
    StartWithProgram(false);
    EXPECT_FALSE(IniCfg.AccessReport.TimeClock);
    EXPECT_TRUE(folder.read(LogFileName).contains("TMS disabled: Exe not found in "));
}

TEST_F(TimeClockStart, TheReportsStayOnWithAnAttendanceProgram)
{
    StartWithProgram(true);
    EXPECT_TRUE(IniCfg.AccessReport.TimeClock);
    EXPECT_FALSE(folder.read(LogFileName).contains("TMS disabled"));
}

// With the I/O modules on, the server window shows their poll status in a panel of its own,
// made once however often the modules are made, and written by the modules' poll.
TEST_F(StartedStation, AServerWithItsIOModulesOnShowsTheirPollStatus)
{
    const QByteArray port = QByteArray::number(FreeTestPort());
    Start({QStringLiteral("/ZQP")}, "[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=" + port + "\r\n", [this] {
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("UMZ"), QStringLiteral("Enable"), QStringLiteral("1"));
    });
    ASSERT_EQ(StationRole, QStringLiteral("S"));
    TIOModuleStation *modules = form->Part<TIOModuleStation>();
    ASSERT_NE(modules, nullptr);
    EXPECT_TRUE(modules->Created());
    MakeIOModules(form->Plug(), true);
    const QList<QLabel *> shown = form->findChildren<QLabel *>(QStringLiteral("UMZPoll_Panel"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(form->centralWidget()->isAncestorOf(shown[0]));
    ASSERT_TRUE(bool(modules->Modules().Hooks.ShowPollStatus));
    for (const char *text : {"UMZ-A", "UMZ.OK", "UMZ.Error"}) {
        modules->Modules().Hooks.ShowPollStatus(QString::fromLatin1(text));
        EXPECT_EQ(shown[0]->text(), QString::fromLatin1(text));
    }
}

// The server ends a client's login: the client tells the operator, logs it, closes without the
// confirming login and polls no more.
TEST_F(StartedStation, AClientLoggedOutByTheServerSaysSoClosesAndStopsPolling)
{
    ASSERT_NO_FATAL_FAILURE(StartClient("UseToken=1\r\nTokenMode=1\r\n"));
    ASSERT_TRUE(form->Comm().Timers().CommTimer->isActive());
    // The start-up connection finds no server and is given up, and the registration that
    // waited for it with it.
    ASSERT_TRUE(PumpUntil([this] { return !form->Part<TStationLinkClient>()->Connecting() && !form->Part<TStationLinkClient>()->RegistrationAwaited(); }));
    // The server, on this computer, knows nobody: the client's next poll is refused.
    TStationLinkServer server;
    // The installation's server: it reads the link key from the database its stations share.
    server.SetLinkKey(StationLinkKey(form->Db()));
    TClientLoginList logins;
    server.SetLogins(&logins);
    ASSERT_TRUE(server.Listen());
    ScanningOn = true;
    ASSERT_TRUE(PumpUntil([this] { return form->CanClose(); }, 30000)) << folder.logLines().join('\n').toStdString();
    EXPECT_TRUE(Shown.contains(QStringLiteral("Session Invalid - terminate now."))) << Shown.join('|').toStdString();
    EXPECT_TRUE(logHas(folder, QStringLiteral("Login replaced/expired - forced logout")));
    EXPECT_FALSE(form->Comm().Timers().CommTimer && form->Comm().Timers().CommTimer->isActive());
}

// With the desk reader set up, the card holder editor opens it: the single station's editor
// and a networked client's SQL editor alike. A card shown to the reader is found in the editor that
// is open, and an unknown one starts a new holder there, stored only when the operator saves.
TEST_F(StartedStation, TheDeskReaderWorksOnTheCardHolderEditorThatIsOpen)
{
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "client station's SQL editor" : "single station's editor");
        if (server && PostgresConnInfo().isEmpty()) continue;
        TDeskSim sim;
        TSimPty pty{&sim};
        ASSERT_TRUE(pty.IsOpen());
        const QByteArray port = QByteArray::number(FreeTestPort());
        const QByteArray desk = "[Cards]\r\nUX787Reader=1\r\nUX787CommPort=9\r\n";
        // The networked edition's editor is a client station's: no server answers it here.
        if (server) Start({QStringLiteral("/ZQP")}, desk + "[Server]\r\nCSMode=C\r\nServerPort=" + port + "\r\n[Options]\r\nRedirectServer=127.0.0.1\r\n");
        else Start({}, desk);
        // The settings name the port paths as they are read: the reader's line is set after.
        SetComPortPath(9, pty.SlavePath());
        ScanningOn = false;
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into accmain (tag_name) values ('Staff')"), {}, false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, spare2) "
                                                "values ('S1', '000101', 'Ann', '1234', 'Staff', 'No Acc', ' '), ('S2', '000102', 'Bob', '1234', 'Staff', 'No Acc', ' ')"),
                                 {}, false));
        QAction *holders = form->findChild<QAction *>(QStringLiteral("Cardholders1"));
        ASSERT_TRUE(holders && holders->isEnabled());
        holders->trigger();
        QWidget *editor = server ? static_cast<QWidget *>(form->findChild<TSQL_CardHolderDlg *>()) : form->findChild<TCardHolderDlg *>();
        ASSERT_NE(editor, nullptr);
        QLineEdit *staff = server ? form->findChild<TSQL_CardHolderDlg *>()->StaffEdit : form->findChild<TCardHolderDlg *>()->StaffEdit;
        QLineEdit *name = server ? form->findChild<TSQL_CardHolderDlg *>()->NameEdit : form->findChild<TCardHolderDlg *>()->NameEdit;
        auto *reader = form->findChild<TUX787Form *>();
        ASSERT_NE(reader, nullptr) << "the editor opened the desk reader";
        EXPECT_TRUE(reader->isVisible());
        EXPECT_NE(staff->text().trimmed(), "S2");
        sim.Card = "000102";
        EXPECT_TRUE(PumpUntil([&] { return staff->text().trimmed() == "S2"; }, 15000)) << staff->text().toStdString();
        sim.Card = "000777";
        EXPECT_TRUE(PumpUntil([&] { return staff->text() == "000777"; }, 15000))
            << staff->text().toStdString() << folder.logLines().join('\n').toStdString();
        EXPECT_TRUE(name->text().contains("000777")) << name->text().toStdString();
        EXPECT_FALSE(form->RunSQL(QStringLiteral("select * from cards where staff_number='000777'"), {}, true))
            << "nothing is stored before the operator saves";
        QMetaObject::invokeMethod(editor, "close");
        TearDown();
        SetComPortPath(9, QString());
    }
}

// A client station with the USB scanner asks the server for the scanner's templates ("8Z")
// as its templates dialog opens.
TEST_F(StartedStation, AClientsTemplatesDialogAsksTheServerForTheScannersTemplates)
{
    const QByteArray port = QByteArray::number(FreeTestPort());
    // The server listens before the client starts, so that the client's first connect finds it.
    IniCfg.Server.ServerPort = port.toInt();
    IniCfg.Server.ListenAddress = QStringLiteral("127.0.0.1");
    TStationLinkServer server;
    TClientLoginList logins;
    server.SetLogins(&logins);
    // The server's timer work, which hands the scanner's templates to the client that asks.
    TOVRACommDrv serverDrv;
    TCommEngine serverEngine{serverDrv};
    TMainTimerWork serverWork(serverEngine);
    server.TimerWork = &serverWork;
    ASSERT_TRUE(server.Listen());
    Start({QStringLiteral("/ZQP")}, "[Server]\r\nCSMode=C\r\nListenAddress=127.0.0.1\r\nServerPort=" + port +
                                        "\r\n[Options]\r\nRedirectServer=127.0.0.1\r\n[ZKFP]\r\nEnable=1\r\nUSBScanner=1\r\n");
    ASSERT_TRUE(PumpUntil([this] { return form->Part<TStationLinkClient>() && form->Part<TStationLinkClient>()->IsConnected(); }, 30000))
        << folder.logLines().join('\n').toStdString();
    // The server stood in for before the installation's database existed: it learns the
    // installation's link key now, and the client connects again and proves itself.
    server.SetLinkKey(StationLinkKey(form->Db()));
    ASSERT_TRUE(form->Part<TStationLinkClient>()->Open());
    ASSERT_TRUE(PumpUntil([this] { return form->Part<TStationLinkClient>()->Proof() == TStationLinkClient::TProof::Proved; }, 30000))
        << folder.logLines().join('\n').toStdString();
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3) "
                                            "values ('T1', '2', 'YBF7', 'Y', '127000000001')"),
                             {}, false));
    QAction *item = form->findChild<QAction *>(QStringLiteral("UploadTemplates1"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isVisible());
    item->trigger();
    EXPECT_TRUE(PumpUntil([&serverWork] { return serverWork.PendingZKTemplates == QStringLiteral("127.0.0.1"); }, 30000))
        << folder.logLines().join('\n').toStdString();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<TFpTemplatesForm *>(w)) {
            EXPECT_EQ(f->Label1->text(), QStringLiteral("Templates from ZK USB Scanner"));
            f->close();
        }
}

} // namespace started_station_wiring_test
