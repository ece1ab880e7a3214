// Every menu item of the networked editions opened and closed as an operator does it, by the
// mouse through the real main window, while the station polls: the server polling a
// simulated controller on a pseudo-terminal, a client station polling its server. Polling
// goes on before each item and comes back after each, whatever the item opened; the tool
// bar's pickers are walked through every button they offer.

#include "TestPorts.h"
#include "LoggedInForm.h"
#include "ScratchServerDb.h"
#include "SimTransport.h"
#include "StationGuard.h"
#include "TestSupport.h"
#include "UrlCatcher.h"

#include "app/KamuWinMain.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/CommTimers.h"
#include "comm/wire/OVRACommDrv.h"
#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "net/station/StationLinkProof.h"
#include "net/station/StationLinkServer.h"
#include "platform/MessageBox.h"
#include "platform/SerialPortNames.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScrollArea>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <iostream>

namespace menu_polling_walk_test {

quint16 freePort() { return FreeTestPort(); }

// One thing the operator opens: a menu bar entry (with its menu's item, if any), a tool bar
// button, or a button of the server's panel; a picker's button is chosen inside the window
// the tool bar button opened.
struct Item {
    QString menu, entry, tool, choice, panel;
    QString name() const
    {
        if (!panel.isEmpty()) return QStringLiteral("panel ") + panel;
        if (!tool.isEmpty()) return QStringLiteral("tool bar ") + tool + (choice.isEmpty() ? QString() : QStringLiteral(" > ") + choice);
        return menu + (entry.isEmpty() ? QString() : QStringLiteral(" > ") + entry);
    }
};

// What the operator saw for one item: each window that came up (class and title).
struct Seen {
    QStringList windows, stuck;
    QStringList quiet; // windows behind which no poll went out
    QStringList choices; // a picker's buttons offered, by text
};

enum class Role { Server, Client };

class MenuPollingWalk : public ::testing::TestWithParam<Role> {
protected:
    void TearDown() override
    {
        operator_.stop();
        if (form) form->FreeThemUp();
        form.reset();
        link.reset();
        server_.reset();
        SetComPortPath(5, QString());
    }
    void start(Role role)
    {
        SKIP_WITHOUT_POSTGRES();
        client_ = role == Role::Client;
        server_ = std::make_unique<ScratchServerDb>(folder);
        QByteArray ini = "[Options]\r\nDebug=31\r\n";
        if (client_) {
            // The client's server: a station link on this computer that answers its polls.
            link = std::make_unique<TStationLinkServer>();
            IniCfg.Server.ListenAddress = QStringLiteral("127.0.0.1");
            IniCfg.Server.ServerPort = freePort();
            ini += "[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[Server]\r\nCSMode=C\r\nServerPort=" +
                   QByteArray::number(IniCfg.Server.ServerPort) + "\r\n[Options]\r\nRedirectServer=127.0.0.1\r\nClientDelaySec=5\r\n";
        } else {
            ASSERT_TRUE(pty.IsOpen());
            ini += "[Comm Ports]\r\nCOM5=" + pty.SlavePath().toLocal8Bit() + "\r\n[Comm Setting]\r\nCommPort=5\r\nOnLine=1\r\n";
            ini += "[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=" + QByteArray::number(freePort()) + "\r\n";
        }
        folder.write("ZarvPro.ini", ini);
        // The help the station offers once it is installed beside the program.
        folder.write("QuiVas.chm", "help");
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            messages << r.text;
            return 0;
        });
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin"), QStringLiteral("/ZQP")}));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) "
                                                "values ('DOOR1', '1', 'OV5500', 'Y', '', 'Hall')"),
                                 {}, false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into input (Tag_Name, AttachDevice, State) values ('S1', 'DOOR1', 'NORMAL')"), {}, false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into output (Tag_Name, AttachDevice, State) values ('O1', 'DOOR1', 'OFF')"), {}, false));
        bus.AddController(1, QStringLiteral("OV5500"));
        form->resize(800, 600);
        form->show();
        form->ShowStart();
        ASSERT_FALSE(form->ExitRequested()) << messages.join('|').toStdString();
        form->Comm().BuildScanList();
        ScanningOn = true;
        if (client_) {
            link->SetLinkKey(StationLinkKey(form->Db()));
            ASSERT_TRUE(link->Listen());
        }
        activate(form.get());
        ASSERT_TRUE(PumpUntil([this] { return polls() > 1; }, 30000)) << folder.logLines().join('\n').toStdString();
        if (!operatorWired_) {
            operatorWired_ = true;
            QObject::connect(&operator_, &QTimer::timeout, &operator_, [this] { look(); });
        }
        operator_.start(20);
    }
    // The station's polls as the other end counts them: the controller's frames other than
    // commands, or the requests the client's server answered.
    int polls() const
    {
        if (client_) return link ? link->RequestsServed() : 0;
        int n = 0;
        for (const QByteArray &f : bus.AllFrames)
            if (f.mid(1, 2) != "PR" && f.mid(1, 2) != "RC") ++n;
        return n;
    }
    static void activate(QWidget *w)
    {
        // The offscreen platform gives activation back late after a window has gone; a window
        // manager gives it as the window under it is clicked.
        w->activateWindow();
        if (!PumpUntil([w] { return QApplication::activeWindow() == w; }, 1000)) QApplication::setActiveWindow(w);
        QCoreApplication::processEvents();
    }
    static void click(QWidget *w, QPoint at = {})
    {
        QWidget *top = w->window();
        if (at.isNull()) at = w->rect().center();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, at));
    }
    // A window closed as its title bar's X closes it: the window system asks the window to
    // close; a window inside the main window's work area is closed by its frame.
    static void closeByX(QWidget *w)
    {
        if (auto *frame = qobject_cast<QMdiSubWindow *>(w->parentWidget())) {
            frame->close();
            return;
        }
        if (w->isWindow() && w->windowHandle()) w->windowHandle()->close();
        else w->close();
    }

    // The items the operator can reach on the menu bar, the tool bar and the server's panel.
    QList<Item> items() const
    {
        QList<Item> out;
        for (QAction *top : form->menuBar()->actions()) {
            if (!top->isVisible() || !top->isEnabled() || top->isSeparator()) continue;
            if (!top->menu()) {
                out << Item{top->objectName(), {}, {}, {}, {}};
                continue;
            }
            // A menu fills itself as it opens.
            Q_EMIT top->menu()->aboutToShow();
            for (QAction *a : top->menu()->actions()) {
                if (a->isSeparator() || !a->isVisible() || !a->isEnabled() || a->menu()) continue;
                // The exit ends the station.
                if (a->objectName() == QLatin1String("Exit1")) continue;
                out << Item{top->objectName(), a->objectName(), {}, {}, {}};
            }
        }
        if (auto *bar = form->findChild<QToolBar *>(QStringLiteral("MainPanel")); bar && bar->isVisible())
            for (QAction *a : bar->actions()) {
                QWidget *button = bar->widgetForAction(a);
                if (a->isVisible() && a->isEnabled() && button && button->isVisible()) out << Item{{}, {}, a->objectName(), {}, {}};
            }
        for (QAbstractButton *b : form->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->isEnabled() && b->window() == form.get() && !b->parentWidget()->inherits("QToolBar") &&
                !b->parentWidget()->inherits("QMdiSubWindow") && (b->objectName() == QLatin1String("Button1") || b->objectName() == QLatin1String("CardDirect_Btn")))
                out << Item{{}, {}, {}, {}, b->objectName()};
        return out;
    }

    // Opens the item by the mouse; the windows it brings up are handled by the operator's
    // timer as they come, inside their own loops.
    void open(const Item &item)
    {
        if (!item.panel.isEmpty()) {
            auto *b = form->findChild<QAbstractButton *>(item.panel);
            ASSERT_NE(b, nullptr);
            click(b);
            return;
        }
        if (!item.tool.isEmpty()) {
            auto *bar = form->findChild<QToolBar *>(QStringLiteral("MainPanel"));
            QWidget *button = bar->widgetForAction(FindControlAction(form.get(), item.tool));
            ASSERT_TRUE(button && button->isVisible());
            click(button);
            return;
        }
        QMenuBar *bar = form->menuBar();
        QAction *top = FindControlAction(form.get(), item.menu);
        ASSERT_TRUE(top && top->isVisible());
        click(bar, bar->actionGeometry(top).center());
        if (item.entry.isEmpty()) return;
        QMenu *popup = top->menu();
        ASSERT_TRUE(popup && PumpUntil([popup] { return popup->isVisible(); }, 5000)) << item.menu.toStdString();
        QAction *a = FindControlAction(form.get(), item.entry);
        ASSERT_TRUE(a && a->isVisible() && a->isEnabled()) << item.entry.toStdString();
        click(popup, popup->actionGeometry(a).center());
    }

    // The operator's eyes and hands: each modal window as it comes up is noted and closed by
    // its X, unless it is the picker whose button the item chooses.
    void look()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) return;
        handled_.removeAll(nullptr);
        for (const QPointer<QWidget> &p : std::as_const(handled_))
            if (p == w) return;
        handled_ << w;
        const QString cls = QString::fromLatin1(w->metaObject()->className());
        seen_.windows << cls + QStringLiteral(" \"") + w->windowTitle() + QLatin1Char('"');
        QPointer<QWidget> p(w);
        QTimer::singleShot(50, w, [this, p, cls] {
            if (!p || !p->isVisible()) return;
            if (!choice_.isEmpty() && pickers().contains(cls)) {
                for (QAbstractButton *b : p->findChildren<QAbstractButton *>())
                    if (b->isVisible() && b->isEnabled() && plain(b->text()) == choice_) {
                        choice_.clear();
                        click(b);
                        return;
                    }
                seen_.stuck << cls + QStringLiteral(" has no ") + choice_;
                choice_.clear();
            }
            if (pickers().contains(cls))
                for (QAbstractButton *b : p->findChildren<QAbstractButton *>())
                    if (b->isVisible() && b->isEnabled() && !closeText(plain(b->text()))) seen_.choices << plain(b->text());
            // The operator reads the window a while: polling goes on behind it.
            waitForPollThenClose(p, cls, polls(), 0);
        });
    }
    void waitForPollThenClose(QPointer<QWidget> p, const QString &cls, int atOpen, int waited)
    {
        if (!p || !p->isVisible()) return;
        if (polls() <= atOpen && waited < 10000) {
            QTimer::singleShot(50, &operator_, [this, p, cls, atOpen, waited] { waitForPollThenClose(p, cls, atOpen, waited + 50); });
            return;
        }
        if (polls() <= atOpen && !pausesPolling().contains(cls)) seen_.quiet << cls;
        closeByX(p);
        QTimer::singleShot(2000, &operator_, [this, p, cls] {
            if (!p || !p->isVisible()) return;
            seen_.stuck << cls;
            if (auto *d = qobject_cast<QDialog *>(p.data())) d->done(QDialog::Rejected);
            else p->hide();
        });
    }
    // The windows that hold the line while they are shown: the controllers' card window of the
    // server's panel talks to them itself.
    static QStringList pausesPolling() { return {QStringLiteral("TCardCommForm")}; }
    static QStringList pickers() { return {QStringLiteral("TMenuForm"), QStringLiteral("TdatabaseForm"), QStringLiteral("Thelpselform")}; }
    static QString plain(QString text) { return text.remove(QLatin1Char('&')).trimmed(); }
    // The buttons that close a picker, or end the station.
    static bool closeText(const QString &t)
    {
        return t.compare(QLatin1String("Close"), Qt::CaseInsensitive) == 0 || t.compare(QLatin1String("Exit"), Qt::CaseInsensitive) == 0 ||
               t.compare(QLatin1String("Cancel"), Qt::CaseInsensitive) == 0;
    }

    // One item: polling runs before it, the item is opened and whatever it opened is closed
    // by its X, and polling comes back after it.
    Seen walk(const Item &item)
    {
        SCOPED_TRACE(item.name().toStdString());
        if (qEnvironmentVariableIsSet("STATION_WALK_TRACE")) std::cerr << "walk: " << item.name().toStdString() << std::endl;
        seen_ = {};
        choice_ = item.choice;
        const int before = polls();
        EXPECT_TRUE(PumpUntil([&] { return polls() > before; }, 30000)) << "polling before " << item.name().toStdString();
        const QList<QMdiSubWindow *> mdiBefore = form->mdiArea()->subWindowList();
        QList<QWidget *> topBefore;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible()) topBefore << w;
        open(item);
        PumpUntil([] { return QApplication::activeModalWidget() == nullptr && QApplication::activePopupWidget() == nullptr; }, 30000);
        PumpFor(100);
        // What opened without a loop of its own: children of the work area and windows of
        // their own (the server's editors).
        for (QMdiSubWindow *sub : form->mdiArea()->subWindowList())
            if (!mdiBefore.contains(sub) && sub->isVisible() && sub->widget()) {
                seen_.windows << QString::fromLatin1(sub->widget()->metaObject()->className()) + QStringLiteral(" \"") + sub->windowTitle() + QLatin1Char('"');
                QPointer<QMdiSubWindow> p(sub);
                sub->close();
                PumpUntil([&p] { return !p || !p->isVisible(); }, 3000);
                if (p && p->isVisible()) seen_.stuck << p->widget()->metaObject()->className();
            }
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != form.get() && !topBefore.contains(w) && !qobject_cast<QMenu *>(w)) {
                // A window larger than the screen shows inside one that scrolls it: named by
                // what it holds, as a child of the work area is.
                auto *scroller = qobject_cast<QScrollArea *>(w);
                const QWidget *held = scroller && scroller->widget() ? scroller->widget() : w;
                seen_.windows << QString::fromLatin1(held->metaObject()->className()) + QStringLiteral(" \"") + w->windowTitle() + QLatin1Char('"');
                QPointer<QWidget> p(w);
                closeByX(w);
                PumpUntil([&p] { return !p || !p->isVisible(); }, 3000);
                if (p && p->isVisible()) seen_.stuck << p->metaObject()->className();
            }
        if (QWidget *popup = QApplication::activePopupWidget()) popup->close();
        activate(form.get());
        EXPECT_TRUE(seen_.stuck.isEmpty()) << "still open after its X: " << seen_.stuck.join(',').toStdString();
        EXPECT_TRUE(seen_.quiet.isEmpty()) << "no poll while open: " << seen_.quiet.join(',').toStdString();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // Polling comes back: the line is given back and the other end is asked again.
        EXPECT_TRUE(PumpUntil([] { return ScanningOn; }, 10000)) << "polling is back after " << item.name().toStdString();
        EXPECT_FALSE(form->Comm().CommDrv1().AbortFlag) << "the line is given back";
        const int after = polls();
        EXPECT_TRUE(PumpUntil([&] { return polls() > after + 1; }, 30000))
            << "polls after " << item.name().toStdString() << " (" << seen_.windows.join(',').toStdString() << ")";
        return seen_;
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> server_;
    std::unique_ptr<LoggedInForm> form;
    std::unique_ptr<TStationLinkServer> link;
    TSimBus bus;
    TSimPty pty{&bus};
    QStringList messages;
    bool client_ = false;

private:
    QTimer operator_;
    bool operatorWired_ = false;
    QList<QPointer<QWidget>> handled_;
    Seen seen_;
    QString choice_;
};

// The walk of one edition: every item, then every button of each picker the tool bar opens.
// What each item showed is answered by the item's name, the picker's buttons as
// "tool bar X > button".
QMap<QString, Seen> walkAll(const QList<Item> &items, const std::function<Seen(const Item &)> &walk)
{
    QMap<QString, Seen> all;
    for (const Item &item : items) {
        const Seen s = walk(item);
        all.insert(item.name(), s);
        if (!item.tool.isEmpty())
            for (const QString &choice : s.choices) {
                const Item chosen{{}, {}, item.tool, choice, {}};
                all.insert(chosen.name(), walk(chosen));
            }
    }
    return all;
}

// The server (its tool bar, its pickers and its panel; its menus are the client's) and a
// client station (every menu item, then the tool bar and its pickers): each item opened by the
// mouse and what it showed closed by its X, polls counted before, behind and after it.
TEST_P(MenuPollingWalk, EveryItemOfTheServerAndClientOpensAndClosesWhilePollingGoesOn)
{
    const Role role = GetParam();
    {
        ASSERT_NO_FATAL_FAILURE(start(role));
        if (IsSkipped()) return;
        UrlCatcher urls;
        LocalFileCatcher files;
        const QList<Item> items = this->items();
        const QMap<QString, Seen> all = walkAll(items, [this](const Item &i) { return walk(i); });
        if (qEnvironmentVariableIsSet("STATION_WALK_TRACE")) {
            for (auto it = all.cbegin(); it != all.cend(); ++it)
                std::cerr << it.key().toStdString() << ": " << it.value().windows.join(',').toStdString() << "\n";
            std::cerr << messages.join('\n').toStdString() << std::endl;
        }
        const auto shown = [&all](const char *item) { return all.value(QLatin1String(item)).windows.join(QLatin1Char(',')); };
        // The editors of the Database picker, the help picker's about box and, on the
        // server, its panel's settings.
        EXPECT_EQ(shown("tool bar DatabaseButton > Card Holders"), QStringLiteral("TdatabaseForm \"DataBase\",TSQL_CardHolderDlg \"Card Holders\""));
        EXPECT_EQ(shown("tool bar DatabaseButton > Readers"), QStringLiteral("TdatabaseForm \"DataBase\",TRdrDBForm \"Reader DB\""));
        EXPECT_EQ(shown("tool bar DatabaseButton > Sensors"), QStringLiteral("TdatabaseForm \"DataBase\",TSenDBForm \"Sensor DB\""));
        EXPECT_EQ(shown("tool bar DatabaseButton > Output"), QStringLiteral("TdatabaseForm \"DataBase\",TOutDBForm \"Output DB\""));
        EXPECT_EQ(shown("tool bar mHelpButton > About ..."), QStringLiteral("Thelpselform \"Help\",TAboutBox \"About QuiVas\""));
        if (role == Role::Server) {
            EXPECT_EQ(shown("panel Button1"), QStringLiteral("TQVSvrSettingForm \"Settings\""));
            // Its menus are not offered: the server window shows its memo.
            EXPECT_FALSE(all.contains(QStringLiteral("Setup1 > Timers1")));
        } else {
            // The help and Door Accessibility, walked from the menu bar: the help file is
            // opened, the about box and the levels window come up under their items' names.
            EXPECT_EQ(shown("Setup1 > DoorAccessibility1"), QStringLiteral("TAcclvlForm \"Door Accessibility\""));
            EXPECT_EQ(shown("Help1 > About1"), QStringLiteral("TAboutBox \"About QuiVas\""));
            EXPECT_TRUE(all.contains(QStringLiteral("Help1 > Contents1")));
            ASSERT_EQ(files.Opened.size(), 1) << files.Opened.join(',').toStdString();
            EXPECT_TRUE(files.Opened.first().endsWith(QLatin1String("/QuiVas.chm"))) << files.Opened.first().toStdString();
            EXPECT_EQ(shown("Database3 > Cardholders1"), QStringLiteral("TSQL_CardHolderDlg \"Card Holders\""));
            EXPECT_GE(all.size(), 70);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Roles, MenuPollingWalk, ::testing::Values(Role::Server, Role::Client),
                         [](const ::testing::TestParamInfo<Role> &i) { return std::string(i.param == Role::Server ? "Server" : "Client"); });

} // namespace menu_polling_walk_test
