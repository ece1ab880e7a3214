// The station walked as an operator walks it, on the real main window of each edition (single
// station, server, networked client), by mouse and by keyboard: the Database picker's editors
// shown where they can be seen and polling given back however they close, the floor plan's
// frame closed and the map still there, Reindex on a fresh installation, the menu bar reachable
// while an editor is open, and what the station says when it cannot do what an item offers.

#include "TestPorts.h"
#include "LoggedInForm.h"
#include "ScratchServerDb.h"
#include "StationGuard.h"
#include "TestSupport.h"
#include "TextFit.h"

#include "app/KamuWinMain.h"
#include "cards/forms/CardHolderDlg.h"
#include "cards/forms/SQLCardHolderDlg.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/CommTimers.h"
#include "comm/wire/OVRACommDrv.h"
#include "console/forms/MainMenus.h"
#include "console/map/forms/MapForm.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/IniSettings.h"
#include "core/StationServices.h"
#include "core/forms/InfoForms.h"
#include "core/forms/ReidxForm.h"
#include "platform/MessageBox.h"
#include "platform/Mnemonics.h"
#include "platform/forms/ModalDialog.h"
#include "readers/forms/PointDBForm.h"
#include "readers/forms/RdrDBForm.h"
#include "reports/forms/XpExportTrForm.h"
#include "reports/plug/LocationReportsPlug.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QKeySequence>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSet>
#include <QStatusBar>
#include <QTcpServer>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QWindow>

namespace edition_walk_test {

enum class Edition { Single, Server, Client, Plain };

const char *editionName(Edition e)
{
    return e == Edition::Single ? "single station" : e == Edition::Server ? "server" : e == Edition::Client ? "networked client" : "plain";
}

class EditionWalk : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetModalRunner(nullptr);
        if (form) form->FreeThemUp();
        form.reset();
        server_.reset();
    }
    // Settings, one reader and the role start, as the program runs them.
    void Start(Edition edition, const QByteArray &ini = {}, const QStringList &extraArgs = {})
    {
        const bool net = edition == Edition::Server || edition == Edition::Client;
        QByteArray settings = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=0\r\n" + ini;
        if (net) {
            server_ = std::make_unique<ScratchServerDb>(folder);
            serverPort_ = FreeTestPort();
            ASSERT_NE(serverPort_, 0);
            const QByteArray port = QByteArray::number(serverPort_);
            settings += "[Server]\r\nCSMode=" + QByteArray(edition == Edition::Server ? "S" : "C") +
                        "\r\nListenAddress=127.0.0.1\r\nServerPort=" + port + "\r\n[Options]\r\nRedirectServer=127.0.0.1\r\n";
        }
        folder.write(net ? "ZarvPro.ini" : edition == Edition::Plain ? "Kamuwin.ini" : "Zarvwin.ini", settings);
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        form = std::make_unique<LoggedInForm>();
        QStringList args{QStringLiteral("kamuwin")};
        if (net) args << QStringLiteral("/ZQP");
        if (edition == Edition::Plain) args << QStringLiteral("/KMW");
        ASSERT_TRUE(form->FormCreate(args + extraArgs));
        // The program folder may hold the points of an earlier start.
        for (const char *table : {"rdrmain", "input", "output"}) form->RunSQL(QStringLiteral("delete from ") + QLatin1String(table), {}, false);
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, "
                                                "log_trans, sbar_trans, photo_trans, alarm_trans, Location) "
                                                "values ('DOOR1', '1', 'OV5500', :a, '', :m, :m, :m, :m, 'Hall')"),
                                 {{"a", net ? QVariant(QStringLiteral("Y")) : QVariant(true)}, {"m", QString(30, QLatin1Char('1'))}}, false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into input (Tag_Name, AttachDevice, State) values ('S1', 'DOOR1', 'NORMAL')"), {}, false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into output (Tag_Name, AttachDevice) values ('O1', 'DOOR1')"), {}, false));
        form->resize(800, 600);
        form->show();
        form->ShowStart();
        ASSERT_FALSE(form->ExitRequested()) << Shown.join('|').toStdString();
        activate(form.get());
    }
    static void activate(QWidget *w)
    {
        // The test platform gives activation back late, or not at all, after a dialog the
        // test showed in place of a modal run: the window is made active as a click on it would.
        w->activateWindow();
        if (!PumpUntil([w] { return QApplication::activeWindow() == w; }, 1000)) QApplication::setActiveWindow(w);
        QCoreApplication::processEvents();
    }
    QAction *action(const char *name) const { return FindControlAction(form.get(), QLatin1String(name)); }
    // Clicks the tool bar's button of an action, as the mouse does.
    void clickToolButton(const char *name)
    {
        auto *bar = form->findChild<QToolBar *>(QStringLiteral("MainPanel"));
        ASSERT_NE(bar, nullptr);
        QWidget *button = bar->widgetForAction(action(name));
        ASSERT_TRUE(button && button->isVisible()) << name << " is not on the tool bar";
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Opens a menu bar item by the mouse, then an item of its menu.
    void clickMenu(const char *menu, const char *item)
    {
        QMenuBar *bar = form->menuBar();
        QAction *top = action(menu);
        ASSERT_TRUE(top && top->isVisible()) << menu;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
        QMenu *popup = top->menu();
        ASSERT_TRUE(popup && PumpUntil([popup] { return popup->isVisible(); }, 2000)) << menu;
        QAction *a = action(item);
        ASSERT_TRUE(a && a->isVisible() && a->isEnabled()) << item;
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(a).center());
        PumpUntil([popup] { return !popup->isVisible(); }, 2000);
    }
    // The editor the Database picker opened for its button (1 card holders, 2 readers, 3
    // sensors, 4 outputs).
    QWidget *editor(int choice) const
    {
        switch (choice) {
        case 1:
            if (auto *sql = form->findChild<TSQL_CardHolderDlg *>()) return sql;
            return form->findChild<TCardHolderDlg *>();
        case 2: return form->findChild<TRdrDBForm *>();
        case 3: return form->findChild<TSenDBForm *>();
        default: return form->findChild<TOutDBForm *>();
        }
    }
    // Picks an editor with the Database button and the picker's button, both by the mouse.
    QWidget *pickEditor(int choice)
    {
        bool picked = false;
        SetModalRunner([&picked, choice](QDialog &d) {
            auto *f = qobject_cast<TdatabaseForm *>(&d);
            if (!f) return 0;
            f->show();
            QPushButton *button = choice == 1 ? f->CardBtn : choice == 2 ? f->ReaderBtn : choice == 3 ? f->SensorBtn : f->OutputBtn;
            picked = button->isEnabled();
            QTest::mouseClick(button, Qt::LeftButton);
            return f->result();
        });
        clickToolButton("DatabaseButton");
        SetModalRunner(nullptr);
        EXPECT_TRUE(picked);
        return editor(choice);
    }
    // A key pressed as the window system delivers it, shortcuts first, to the focused widget
    // of the active window.
    static void press(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        activate(window->window());
        QWidget *target = QApplication::focusWidget() && QApplication::focusWidget()->window() == window->window() ? QApplication::focusWidget()
                                                                                                                   : window;
        QTest::keyClick(target, key, modifiers);
        QCoreApplication::processEvents();
    }

    // The window system's request to close a window (a window manager's close), as it reaches
    // the window: a close event the program did not send itself.
    static void askedToCloseByWindowSystem(QWidget *window)
    {
        QCloseEvent asked;
        QSpontaneKeyEvent::setSpontaneous(&asked);
        QApplication::instance()->notify(window, &asked);
        QCoreApplication::processEvents();
    }

    // Each editor of the Database picker opened in turn: no caption of it takes a letter of
    // the menu bar, and every menu opens by its Alt letter while the editor has the focus.
    void menusOpenByKeyboardWithEachEditor()
    {
        // The menu bar's letters.
        QList<QPair<QChar, QAction *>> letters;
        for (QAction *top : form->menuBar()->actions()) {
            const QChar c = MnemonicOf(top->text());
            if (top->isVisible() && !c.isNull()) letters.append({c, top});
        }
        ASSERT_GE(letters.size(), 5);
        for (const int choice : {1, 2, 3, 4}) {
            SCOPED_TRACE(choice);
            QPointer<QWidget> opened = pickEditor(choice);
            ASSERT_TRUE(opened);
            for (QAbstractButton *b : opened->findChildren<QAbstractButton *>()) {
                const QChar c = MnemonicOf(b->text());
                for (const auto &[letter, top] : letters)
                    EXPECT_NE(c, letter) << b->text().toStdString() << " takes " << top->text().toStdString();
            }
            for (const auto &[letter, top] : letters) {
                QMenu *menu = top->menu();
                if (!menu) continue; // an item that acts at once; its letter was checked above
                opened->setFocus();
                // The key of the letter: a Latin letter is its own key.
                ASSERT_TRUE(letter >= QLatin1Char('A') && letter <= QLatin1Char('Z')) << top->text().toStdString();
                press(opened, Qt::Key(letter.unicode()), Qt::AltModifier);
                EXPECT_TRUE(PumpUntil([menu] { return menu->isVisible(); }, 2000)) << "Alt+" << QString(letter).toStdString();
                if (menu->isVisible()) QTest::keyClick(menu, Qt::Key_Escape);
                PumpUntil([menu] { return !menu->isVisible(); }, 2000);
                if (QWidget *grabber = QApplication::activePopupWidget()) grabber->close();
            }
            auto *frame = qobject_cast<QMdiSubWindow *>(opened->parentWidget());
            (frame ? static_cast<QWidget *>(frame) : opened.data())->close();
            ASSERT_TRUE(PumpUntil([&opened] { return opened.isNull(); }));
        }
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> server_;
    std::unique_ptr<LoggedInForm> form;
    QStringList Shown;
    quint16 serverPort_ = 0; // the networked editions' station link port (nobody listens on it)
};

// Each editor of the Database picker, on each edition: seen by the operator (on the server's
// window, which has no MDI area in view, as a window of its own), polling going on while it
// is open, and polling, the driver's line, the tool bar and the View menu's panels as they
// were once
// it has closed, by its X, by Ctrl+F4, by Escape, by its Close button or by Alt+F4, in the work
// area as on a window of its own. Closing it never closes the station nor asks for the
// station's password; the station's own close still does.
TEST_F(EditionWalk, EveryEditorShowsAndGivesPollingBackHoweverItCloses)
{
    // Alt+F4 comes two ways: as a key the station gets (a window manager that leaves it to
    // the program), or, where the window manager keeps it, as the window system's request to
    // close the window that has the keyboard: in the work area that is the station's window,
    // asked while Alt is down.
    enum class Way { X, CtrlF4, Escape, Button, AltF4Key, AltF4ByWindowManager };
    const struct {
        int choice;
        const char *name;
    } editors[] = {{1, "Card Holders"}, {2, "Readers"}, {3, "Sensors"}, {4, "Outputs"}};
    for (const Edition edition : {Edition::Single, Edition::Plain, Edition::Server, Edition::Client}) {
        if ((edition == Edition::Server || edition == Edition::Client) && PostgresConnInfo().isEmpty()) continue;
        SCOPED_TRACE(editionName(edition));
        ASSERT_NO_FATAL_FAILURE(Start(edition));
        auto *bar = form->findChild<QToolBar *>(QStringLiteral("MainPanel"));
        ASSERT_NE(bar, nullptr);
        const bool barShown = bar->isVisible();
        // The View menu's switches and the panels they show, as the operator left them.
        const auto panels = [this] {
            QStringList state;
            for (QAction *a : action("View1")->menu()->actions())
                if (a->isCheckable()) state << a->objectName() + (a->isChecked() ? QStringLiteral(" ticked") : QStringLiteral(" not ticked"));
            for (const char *panel : {"Panel4", "Panel1Bar"})
                if (auto *w = form->findChild<QWidget *>(QLatin1String(panel))) state << QLatin1String(panel) + (w->isVisible() ? QStringLiteral(" shown") : QStringLiteral(" hidden"));
            return state;
        };
        const QStringList panelsBefore = panels();
        // The other road first: the station's own close, asked without Alt while an editor is
        // open, is the station's exit, which asks for the password (answered here with Cancel).
        if (edition != Edition::Server) {
            QPointer<QWidget> opened = pickEditor(2);
            ASSERT_TRUE(opened);
            form->LoginsAsked.clear();
            form->CancelExitLogin = true;
            askedToCloseByWindowSystem(form.get());
            form->CancelExitLogin = false;
            EXPECT_EQ(form->LoginsAsked, QList<int>{2}) << "the station's close asks for the password";
            EXPECT_TRUE(opened) << "the editor is not what the station's close closes";
            EXPECT_TRUE(form->isVisible()) << "cancelled";
            if (opened) qobject_cast<QMdiSubWindow *>(opened->parentWidget())->close();
            ASSERT_TRUE(PumpUntil([&opened] { return opened.isNull(); }, 5000));
        }
        for (const auto &e : editors)
            for (const Way way : {Way::X, Way::CtrlF4, Way::Escape, Way::Button, Way::AltF4Key, Way::AltF4ByWindowManager}) {
                SCOPED_TRACE(std::string(e.name) + (way == Way::X                      ? " by its X"
                                                    : way == Way::CtrlF4               ? " by Ctrl+F4"
                                                    : way == Way::AltF4Key             ? " by Alt+F4 as a key"
                                                    : way == Way::AltF4ByWindowManager ? " by Alt+F4 of the window manager"
                                                    : way == Way::Button               ? " by its Close button"
                                                                                       : " by Escape"));
                ScanningOn = true;
                Shown.clear();
                QPointer<QWidget> opened = pickEditor(e.choice);
                ASSERT_TRUE(opened);
                EXPECT_TRUE(opened->isVisible()) << "the editor can be seen";
                EXPECT_TRUE(opened->window()->isVisible());
                // The editors' saves and sends are jobs on the line: polling goes on while
                // they are open.
                EXPECT_TRUE(ScanningOn) << "polling goes on while the editor is open";

                // A window the close shows (the station's exit asking for the password) is
                // noted and answered with Cancel.
                QStringList dialogs;
                SetModalRunner([&dialogs](QDialog &d) {
                    dialogs << QLatin1String(d.metaObject()->className());
                    return 0;
                });
                auto *frame = qobject_cast<QMdiSubWindow *>(opened->parentWidget());
                QWidget *closable = frame ? static_cast<QWidget *>(frame) : opened->window();
                if (way == Way::X) {
                    closable->close(); // what the title bar's X does
                } else if (way == Way::AltF4ByWindowManager) {
                    QWidget *focus = QApplication::focusWidget() && opened->isAncestorOf(QApplication::focusWidget()) ? QApplication::focusWidget()
                                                                                                                        : opened.data();
                    if (!frame) {
                        // The editor's own window is the one asked.
                        ASSERT_NE(opened->window()->windowHandle(), nullptr);
                        opened->window()->windowHandle()->close();
                    } else {
                        QPointer<QWidget> typedIn = focus;
                        QTest::keyPress(focus, Qt::Key_Alt, Qt::AltModifier);
                        askedToCloseByWindowSystem(form.get());
                        QTest::keyRelease(typedIn ? typedIn.data() : static_cast<QWidget *>(form.get()), Qt::Key_Alt);
                    }
                } else if (way == Way::Button) {
                    QPushButton *close = nullptr;
                    for (QPushButton *b : opened->findChildren<QPushButton *>())
                        if (b->objectName() == QLatin1String("CloseButton") || QString(b->text()).remove(QLatin1Char('&')) == QLatin1String("Close"))
                            close = b;
                    ASSERT_TRUE(close && close->isVisible()) << "the editor has its Close button";
                    // Clicked as the window system delivers a click: from the event loop.
                    QTimer::singleShot(0, close, [close] { QTest::mouseClick(close, Qt::LeftButton); });
                } else {
                    const Qt::Key key = way == Way::Escape ? Qt::Key_Escape : Qt::Key_F4;
                    press(opened, key, way == Way::CtrlF4 ? Qt::ControlModifier : way == Way::AltF4Key ? Qt::AltModifier : Qt::NoModifier);
                }
                ASSERT_TRUE(PumpUntil([&opened] { return opened.isNull(); }, 5000)) << "the editor closed";
                SetModalRunner(nullptr);
                EXPECT_TRUE(dialogs.isEmpty()) << "closing the editor showed " << dialogs.join(',').toStdString();
                EXPECT_TRUE(ScanningOn) << "polling comes back";
                EXPECT_FALSE(form->Comm().CommDrv1().AbortFlag) << "the line is given back";
                EXPECT_TRUE(form->Comm().Timers().CommTimer->isActive());
                EXPECT_EQ(bar->isVisible(), barShown) << "the tool bar is as it was";
                EXPECT_EQ(panels(), panelsBefore) << "the View menu's panels are as they were";
                EXPECT_TRUE(form->isVisible()) << "the station is still there";
                EXPECT_FALSE(form->ExitRequested());
                EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
                activate(form.get());
            }

        TearDown();
    }
}

// Each edition offers the menu items of its features: the plain edition runs no attendance
// program, web agent or terminal template upload, and has no alarm acknowledgement on its
// menu; the others keep them. Attendance, where it cannot start, says which setting names
// its folder, and the web agent where its program was looked for.
TEST_F(EditionWalk, EachEditionOffersTheMenuItemsOfItsFeatures)
{
    const char *const items[] = {"TMS1", "WebAgent1", "UX8400Templates1", "AcknowledgeAlarm1"};
    for (const Edition edition : {Edition::Single, Edition::Plain, Edition::Client}) {
        if (edition == Edition::Client && PostgresConnInfo().isEmpty()) continue;
        SCOPED_TRACE(editionName(edition));
        ASSERT_NO_FATAL_FAILURE(Start(edition));
        for (const char *item : items) {
            QAction *a = action(item);
            ASSERT_NE(a, nullptr) << item;
            EXPECT_EQ(a->isVisible(), edition != Edition::Plain) << item;
        }
        if (edition != Edition::Plain) {
            // The attendance folder of another platform, as a default installation has it.
            Shown.clear();
            QAction *attendance = action("TMS1");
            QMenuBar *bar = form->menuBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(attendance).center());
            ASSERT_TRUE(PumpUntil([this] { return !Shown.isEmpty(); }, 5000)) << "Attendance says why it cannot start";
            EXPECT_TRUE(Shown.first().contains(QStringLiteral("[Access Report] PeskarPath in ") +
                                               QLatin1String(edition == Edition::Single ? "Zarvwin.ini" : "ZarvPro.ini")))
                << Shown.first().toStdString();
            // The web agent, whose program is not installed, says where it was looked for.
            Shown.clear();
            ASSERT_NO_FATAL_FAILURE(clickMenu("Help1", "WebAgent1"));
            ASSERT_TRUE(PumpUntil([this] { return !Shown.isEmpty(); }, 5000)) << "Web Agent says why it cannot start";
            EXPECT_EQ(Shown.first(), QStringLiteral("Error Running Web Agent.\nThe web agent program \"VIzaDivuz.exe\" is not in ") +
                                         folder.path() + QLatin1Char('.'));
        }
        TearDown();
    }
}

// The server window shows its button bar without menus: every button answers its Alt letter
// (Transactions F2 too) and Tab reaches each of them.
TEST_F(EditionWalk, TheServerWindowsButtonsAnswerTheKeyboard)
{
    SKIP_WITHOUT_POSTGRES();
    ASSERT_NO_FATAL_FAILURE(Start(Edition::Server));
    const struct {
        const char *button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *opens; // the dialog's class, or "log:" and a line of the log
    } cases[] = {{"SystemButton", Qt::Key_S, Qt::AltModifier, "TMenuForm"},
                 {"DatabaseButton", Qt::Key_D, Qt::AltModifier, "TdatabaseForm"},
                 {"reportbutton", Qt::Key_R, Qt::AltModifier, "TAccRepSelForm"},
                 {"UtilButton", Qt::Key_U, Qt::AltModifier, "TMenuForm"},
                 {"TransMonitorButton", Qt::Key_F2, Qt::NoModifier, "window"},
                 {"mHelpButton", Qt::Key_H, Qt::AltModifier, "Thelpselform"},
                 {"logoutbutton", Qt::Key_L, Qt::AltModifier, "log: Logout."}};
    auto *bar = form->findChild<QToolBar *>(QStringLiteral("MainPanel"));
    ASSERT_TRUE(bar && bar->isVisible());
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.button) + " by " + QKeySequence(c.key | c.modifiers).toString().toStdString());
        QStringList opened;
        SetModalRunner([&opened](QDialog &d) {
            opened << QLatin1String(d.metaObject()->className());
            return 0;
        });
        // A dialog run by itself is seen, and closed, from inside its own loop.
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, &watcher, [&opened] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                opened << QLatin1String(d->metaObject()->className());
                d->reject();
            }
        });
        watcher.start(20);
        press(form.get(), c.key, c.modifiers);
        const QString want = QLatin1String(c.opens);
        // A button answers its letter as a click, shown pressed a moment first.
        const auto transactions = [this]() -> QWidget * {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w != form.get() && w->isVisible() && QByteArray(w->metaObject()->className()).startsWith("TTrans")) return w;
            return nullptr;
        };
        if (want.startsWith(QLatin1String("log:"))) {
            EXPECT_TRUE(PumpUntil([&] { return logHas(folder, want.mid(5)); }, 5000));
        } else if (want == QLatin1String("window")) {
            ASSERT_TRUE(PumpUntil([&] { return transactions() != nullptr; }, 5000)) << "the transaction window";
            transactions()->close();
            PumpUntil([&] { return transactions() == nullptr; }, 5000);
        } else {
            EXPECT_TRUE(PumpUntil([&] { return !opened.isEmpty(); }, 5000));
            EXPECT_EQ(opened, QStringList{want});
        }
        SetModalRunner(nullptr);
    }
    // Tab goes round the window's buttons.
    QSet<QString> reached;
    form->findChild<QWidget *>(QStringLiteral("ServerMemo"))->setFocus();
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(form->windowHandle(), Qt::Key_Tab);
        if (QWidget *f = QApplication::focusWidget())
            if (f->parentWidget() == bar)
                for (QAction *a : bar->actions())
                    if (bar->widgetForAction(a) == f) reached << a->objectName();
    }
    for (const char *b : {"SystemButton", "DatabaseButton", "reportbutton", "UtilButton", "TransMonitorButton", "logoutbutton", "mHelpButton"})
        EXPECT_TRUE(reached.contains(QLatin1String(b))) << b << " is not reached by Tab";
}

// A client station whose server is away says so on its main window, in red where it says
// what it polls and in the map's server panel, for as long as it is away; once the server
// answers, the panel names it again.
TEST_F(EditionWalk, AClientShowsItsServerAwayAndBack)
{
    SKIP_WITHOUT_POSTGRES();
    ASSERT_NO_FATAL_FAILURE(Start(Edition::Client));
    auto *scan = form->findChild<QLabel *>(QStringLiteral("ScanMsg"));
    auto *panel = form->findChild<QLabel *>(QStringLiteral("MapStatusPanel1"));
    ASSERT_TRUE(scan && panel);
    form->Comm().BuildScanList();
    ScanningOn = true;
    const QString away = QStringLiteral("Server: DOWN");
    ASSERT_TRUE(PumpUntil([&] { return scan->text() == away && panel->text() == away; }, 30000))
        << scan->text().toStdString() << " | " << panel->text().toStdString();
    EXPECT_TRUE(scan->isVisible() && panel->isVisible()) << "shown on the main window";
    // It stays so while the server is away: the polling goes on asking.
    PumpFor(3000);
    EXPECT_EQ(scan->text(), away);
    EXPECT_EQ(panel->text(), away);

    // The server comes back on its port.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, serverPort_));
    EXPECT_TRUE(PumpUntil([&] { return panel->text().startsWith(QStringLiteral("Server: ")) && panel->text() != away; }, 30000))
        << panel->text().toStdString();
}

// The transaction windows F2 opens, the monitor and the online window, are windows of the
// station's (kept above it) and close by Escape, Ctrl+F4 and Alt+F4 as by their X.
TEST_F(EditionWalk, TheTransactionWindowsCloseByEscapeAndStayAboveTheStation)
{
    for (const bool onlineGrid : {false, true}) {
        SCOPED_TRACE(onlineGrid ? "online window" : "transaction monitor");
        ASSERT_NO_FATAL_FAILURE(Start(Edition::Single, onlineGrid ? "[Options]\r\nNewOnlineGrid=1\r\n" : ""));
        // The program makes the monitor at its start where the online grid is off.
        std::unique_ptr<QWidget> monitor;
        if (!onlineGrid) monitor = MakeTransMonitorForm(form->Plug());
        const auto shown = [this]() -> QWidget * {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w != form.get() && w->isVisible() && QByteArray(w->metaObject()->className()).startsWith("TTrans")) return w;
            return nullptr;
        };
        const struct {
            const char *name;
            Qt::Key key; // none: its X
            Qt::KeyboardModifiers modifiers;
        } ways[] = {{"by Escape", Qt::Key_Escape, Qt::NoModifier},
                    {"by Ctrl+F4", Qt::Key_F4, Qt::ControlModifier},
                    {"by Alt+F4", Qt::Key_F4, Qt::AltModifier},
                    {"by its X", Qt::Key_unknown, Qt::NoModifier}};
        for (const auto &way : ways) {
            SCOPED_TRACE(way.name);
            press(form.get(), Qt::Key_F2);
            ASSERT_TRUE(PumpUntil([&] { return shown() != nullptr; }, 5000)) << "F2 shows the transaction window";
            QWidget *w = shown();
            EXPECT_EQ(QByteArray(w->metaObject()->className()), onlineGrid ? QByteArray("TTransOnlineForm") : QByteArray("TTransMonitorForm"));
            EXPECT_EQ(w->parentWidget(), form.get()) << "kept above the station's window";
            if (way.key != Qt::Key_unknown) press(w, way.key, way.modifiers);
            else w->close();
            EXPECT_TRUE(PumpUntil([&] { return shown() == nullptr; }, 10000)) << "the window closed";
            EXPECT_TRUE(form->isVisible());
            EXPECT_FALSE(form->ExitRequested());
        }
        monitor.reset();
        TearDown();
    }
}

// On the server, where each editor is a window of its own, every editor opens at least as
// large as its controls need: no button runs past the window's edge.
TEST_F(EditionWalk, TheServersEditorsOpenLargeEnoughForTheirButtons)
{
    SKIP_WITHOUT_POSTGRES();
    ASSERT_NO_FATAL_FAILURE(Start(Edition::Server));
    for (const int choice : {1, 2, 3, 4}) {
        SCOPED_TRACE(choice);
        QPointer<QWidget> opened = pickEditor(choice);
        ASSERT_TRUE(opened);
        ASSERT_NE(opened->window(), form.get()) << "a window of its own";
        for (QPushButton *b : opened->findChildren<QPushButton *>()) {
            if (!b->isVisibleTo(opened)) continue;
            const QRect r(b->mapTo(opened, QPoint(0, 0)), b->size());
            EXPECT_LE(r.right(), opened->width()) << b->text().toStdString() << " runs past the edge";
            EXPECT_LE(r.bottom(), opened->height()) << b->text().toStdString() << " runs past the edge";
        }
        opened->close();
        ASSERT_TRUE(PumpUntil([&opened] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); return opened.isNull(); }, 5000));
    }
}

// Every editor opens at least as large as its controls need and is whole on the screens of
// 800 x 600 and 1024 x 768, in every edition and skin: each button shows its whole caption, lies
// inside the editor and, where the work area is smaller than the editor, the work area's
// scroll bars reach it; an editor of its own window (the server's) lies on the screen.
TEST_F(EditionWalk, EveryEditorIsWholeOnSmallScreensInEveryEditionAndSkin)
{
    const QSize screens[] = {{800, 600}, {1024, 768}};
    for (const Edition edition : {Edition::Single, Edition::Plain, Edition::Server, Edition::Client}) {
        if ((edition == Edition::Server || edition == Edition::Client) && PostgresConnInfo().isEmpty()) continue;
        for (int skin = 0; skin <= 9; ++skin) {
            SCOPED_TRACE(std::string(editionName(edition)) + (skin ? ", skin " + std::to_string(skin) : ", no skin"));
            ASSERT_NO_FATAL_FAILURE(Start(edition, skin ? "[Options]\r\nUseSkin=1\r\nSkinNo=" + QByteArray::number(skin) + "\r\n" : QByteArray()));
            for (const QSize &screen : screens) {
                SCOPED_TRACE(std::to_string(screen.width()) + " x " + std::to_string(screen.height()));
                // The station's window as maximized on that screen.
                EXPECT_LE(form->minimumSizeHint().width(), screen.width());
                EXPECT_LE(form->minimumSizeHint().height(), screen.height());
                form->setGeometry(QRect(QPoint(0, 0), screen));
                QCoreApplication::processEvents();
                for (const int choice : {1, 2, 3, 4}) {
                    SCOPED_TRACE(choice == 1 ? "Card Holders" : choice == 2 ? "Readers" : choice == 3 ? "Sensors" : "Outputs");
                    QPointer<QWidget> opened = pickEditor(choice);
                    ASSERT_TRUE(opened);
                    QCoreApplication::processEvents();
                    QStringList unseen;
                    for (const QString &cut : CutTexts(opened)) unseen << cut;
                    auto *frame = qobject_cast<QMdiSubWindow *>(opened->parentWidget());
                    // What scrolls the editor where it is larger than its room: the work area,
                    // or the window of its own that holds it.
                    QAbstractScrollArea *area = frame ? static_cast<QAbstractScrollArea *>(form->mdiArea())
                                                      : qobject_cast<QAbstractScrollArea *>(opened->window());
                    for (QAbstractButton *b : opened->findChildren<QAbstractButton *>()) {
                        if (!b->isVisibleTo(opened) || b->window() != opened->window()) continue;
                        const QString name = QString(b->text()).remove(QLatin1Char('&'));
                        const QRect inEditor(b->mapTo(opened, QPoint(0, 0)), b->size());
                        if (!opened->rect().contains(inEditor)) unseen << name + QStringLiteral(" runs past the editor's edge");
                        if (area) {
                            // Within the view, or within reach of its scroll bars.
                            const QRect inView(b->mapTo(area->viewport(), QPoint(0, 0)), b->size());
                            const QRect reach = area->viewport()->rect().adjusted(
                                area->horizontalScrollBar()->minimum() - area->horizontalScrollBar()->value(),
                                area->verticalScrollBar()->minimum() - area->verticalScrollBar()->value(),
                                area->horizontalScrollBar()->isVisible() ? area->horizontalScrollBar()->maximum() - area->horizontalScrollBar()->value() : 0,
                                area->verticalScrollBar()->isVisible() ? area->verticalScrollBar()->maximum() - area->verticalScrollBar()->value() : 0);
                            if (!reach.contains(inView)) unseen << name + QStringLiteral(" cannot be reached");
                        }
                    }
                    if (!frame) {
                        const QRect onScreen = opened->window()->frameGeometry();
                        const QRect available = opened->window()->screen()->availableGeometry();
                        if (onScreen.width() > available.width() || onScreen.height() > available.height())
                            unseen << QStringLiteral("the window is larger than the screen");
                    }
                    EXPECT_TRUE(unseen.isEmpty()) << unseen.join('\n').toStdString();
                    (frame ? static_cast<QWidget *>(frame) : opened->window())->close();
                    ASSERT_TRUE(PumpUntil([&opened] { return opened.isNull(); }, 5000));
                    if (frame)
                        EXPECT_TRUE(PumpUntil([area] { return !area->horizontalScrollBar()->isVisible() && !area->verticalScrollBar()->isVisible(); }, 2000))
                            << "the work area keeps scroll bars after the editor closed";
                    activate(form.get());
                }
            }
            TearDown();
        }
    }
}

// The station's window asks the window system for its least size before it is shown: a least
// size that grew afterwards would have the window grow itself once shown, and a window
// manager takes that for the end of the maximized state the station starts in.
TEST_F(EditionWalk, TheMainWindowsLeastSizeIsSetBeforeItShows)
{
    for (const int skin : {0, 2, 9}) {
        SCOPED_TRACE(skin);
        folder.write("Zarvwin.ini", "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=0\r\n" +
                                        (skin ? "[Options]\r\nUseSkin=1\r\nSkinNo=" + QByteArray::number(skin) + "\r\n" : QByteArray()));
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")}));
        EXPECT_TRUE(form->windowState().testFlag(Qt::WindowMaximized));
        form->show(); // the role start runs as the window is first shown
        ASSERT_FALSE(form->ExitRequested()) << Shown.join('|').toStdString();
        const QSize leastAsShown = form->minimumSize();
        QCoreApplication::processEvents();
        EXPECT_EQ(form->minimumSize(), leastAsShown);
        EXPECT_LE(form->minimumSize().width(), 800);
        EXPECT_LE(form->minimumSize().height(), 600);
        TearDown();
    }
}

// The Utilities menu and the Export Transactions window are walked by keyboard on every
// edition with a menu bar (the server's window has its buttons' picker instead): each item and
// each field or choice has an Alt letter of its own, and the letter does what a click does (the
// menu's E opens the export, the window's letters tick a filter, reach a date, choose the kind
// of file and close it).
TEST_F(EditionWalk, TheUtilitiesMenuAndTheExportWindowAnswerTheirLetters)
{
    for (const Edition edition : {Edition::Single, Edition::Plain, Edition::Client}) {
        if (edition == Edition::Client && PostgresConnInfo().isEmpty()) continue;
        SCOPED_TRACE(editionName(edition));
        ASSERT_NO_FATAL_FAILURE(Start(edition));
        QMenu *utilities = form->findChild<QMenu *>(QStringLiteral("Utilities1Menu"));
        ASSERT_NE(utilities, nullptr);
        press(form.get(), Qt::Key_U, Qt::AltModifier);
        ASSERT_TRUE(PumpUntil([utilities] { return utilities->isVisible(); }, 2000)) << "Utilities opens";
        QMap<QChar, QString> letters;
        QStringList without;
        for (QAction *a : utilities->actions()) {
            if (a->isSeparator() || !a->isVisible()) continue;
            const QChar c = MnemonicOf(a->text()).toUpper();
            if (c.isNull()) without << a->text();
            else if (letters.contains(c)) without << a->text() + QStringLiteral(" shares ") + QString(c) + QStringLiteral(" with ") + letters[c];
            else letters.insert(c, a->text());
        }
        EXPECT_TRUE(without.isEmpty()) << without.join(" | ").toStdString();

        QStringList walked;
        SetModalRunner([&walked](QDialog &d) {
            auto *f = qobject_cast<TExportTrForm *>(&d);
            if (!f) return 0;
            f->show();
            ActivateWindow(f);
            // Every caption of the window has a letter of its own.
            QMap<QChar, QString> own;
            for (QWidget *w : f->findChildren<QWidget *>()) {
                QString caption;
                if (auto *b = qobject_cast<QAbstractButton *>(w)) caption = b->text();
                else if (auto *l = qobject_cast<QLabel *>(w); l && l->buddy()) caption = l->text();
                if (caption.isEmpty() || !w->isVisibleTo(f)) continue;
                const QChar c = MnemonicOf(caption).toUpper();
                if (c.isNull()) walked << QStringLiteral("no letter: ") + caption;
                else if (own.contains(c)) walked << caption + QStringLiteral(" shares ") + QString(c) + QStringLiteral(" with ") + own[c];
                else own.insert(c, caption);
            }
            // A letter reaches a field at once and clicks a button as the mouse does, the
            // release a moment after the press.
            const auto key = [f](Qt::Key k, const std::function<bool()> &done) {
                QWidget *target = QApplication::focusWidget() && QApplication::focusWidget()->window() == f ? QApplication::focusWidget() : f;
                QTest::keyClick(target, k, Qt::AltModifier);
                return PumpUntil(done, 2000);
            };
            if (!key(Qt::Key_S, [f] { return f->FilterBoxes[0]->isChecked(); })) walked << QStringLiteral("Alt+S did not tick Staff Number");
            if (!key(Qt::Key_T, [f] { return QApplication::focusWidget() == f->MaskEdit2; })) walked << QStringLiteral("Alt+T did not reach the To date");
            if (!key(Qt::Key_L, [f] { return f->Excel_RB->isChecked(); })) walked << QStringLiteral("Alt+L did not choose the spreadsheet");
            if (!key(Qt::Key_C, [f] { return !f->isVisible(); })) walked << QStringLiteral("Alt+C did not close it");
            walked << QStringLiteral("walked");
            return f->result();
        });
        QTest::keyClick(utilities, Qt::Key_E);
        ASSERT_TRUE(PumpUntil([&walked] { return !walked.isEmpty(); }, 5000)) << "E opens Export Transactions";
        SetModalRunner(nullptr);
        EXPECT_EQ(walked, QStringList{QStringLiteral("walked")});
        if (QWidget *grabber = QApplication::activePopupWidget()) grabber->close();
        TearDown();
    }
}

// Two editors open at once: polling goes on while both are open, whichever closes first,
// and after the last has closed.
TEST_F(EditionWalk, PollingGoesOnWhileTwoEditorsAreOpenWhicheverClosesFirst)
{
    ASSERT_NO_FATAL_FAILURE(Start(Edition::Single));
    for (const bool firstClosesFirst : {true, false}) {
        SCOPED_TRACE(firstClosesFirst ? "first opened closes first" : "last opened closes first");
        ScanningOn = true;
        QPointer<QWidget> readers = pickEditor(2);
        // The tool bar gives way to the first editor: the second comes from the menu.
        ASSERT_NO_FATAL_FAILURE(clickMenu("Database3", "Sensors1"));
        QPointer<QWidget> sensors = editor(3);
        ASSERT_TRUE(readers && sensors);
        QPointer<QWidget> first = firstClosesFirst ? readers : sensors, second = firstClosesFirst ? sensors : readers;
        qobject_cast<QMdiSubWindow *>(first->parentWidget())->close();
        EXPECT_TRUE(ScanningOn) << "polling goes on with both open";
        ASSERT_TRUE(PumpUntil([&first] { return first.isNull(); }));
        EXPECT_TRUE(ScanningOn) << "polling goes on with the other still open";
        qobject_cast<QMdiSubWindow *>(second->parentWidget())->close();
        ASSERT_TRUE(PumpUntil([&second] { return second.isNull(); }));
        EXPECT_TRUE(ScanningOn);
    }
}

// The floor plan's frame closed by its X (or Ctrl+F4) takes the map apart, not away: "Floor
// Plan Panel" loses its tick, Area Trace (F3), Locate Card Holder and Full Expand still work,
// and the item brings the map back.
TEST_F(EditionWalk, ClosingTheFloorPlanLeavesTheMapToBeShownAgain)
{
    // The single station, and a networked client with the new look: both dock the map.
    for (const Edition edition : {Edition::Single, Edition::Client}) {
    if (edition != Edition::Single && PostgresConnInfo().isEmpty()) continue;
    SCOPED_TRACE(editionName(edition));
    ASSERT_NO_FATAL_FAILURE(Start(edition, "[System]\r\nNewUI=1\r\n[Options]\r\nMainScreenMode=1\r\n"));
    QAction *panel = action("FloorPlanPanel1");
    ASSERT_TRUE(panel && panel->isChecked());
    QPointer<TMapForm> map = form->Part<TMapForm>();
    ASSERT_TRUE(map);
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Ctrl+F4" : "its X");
        auto *frame = qobject_cast<QMdiSubWindow *>(map->parentWidget());
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(map->isVisible());
        if (byKey) {
            form->mdiArea()->setActiveSubWindow(frame);
            press(form.get(), Qt::Key_F4, Qt::ControlModifier);
        } else {
            frame->close();
        }
        ASSERT_TRUE(PumpUntil([&map] { return map && !map->isVisible(); })) << "the map goes from view";
        ASSERT_TRUE(map) << "the map itself stays";
        EXPECT_FALSE(panel->isChecked()) << "the tick says what is shown";

        // F3: the area trace; Locate Card Holder's points window, from the Utilities menu.
        QList<QByteArray> shown;
        SetModalRunner([&shown](QDialog &d) {
            shown << d.metaObject()->className();
            return 0;
        });
        press(form.get(), Qt::Key_F3);
        ASSERT_NO_FATAL_FAILURE(clickMenu("Utilities1", "Locate1"));
        SetModalRunner(nullptr);
        EXPECT_EQ(shown, (QList<QByteArray>{"TmapLststForm", "TmaplstrdForm"}));
        // Full Expand and Full Collapse work on the map's tree (offered on the networked edition).
        if (edition == Edition::Client) {
            ASSERT_GT(map->Sys_TV->topLevelItemCount(), 0);
            ASSERT_NO_FATAL_FAILURE(clickMenu("View1", "ExpandAll1"));
            EXPECT_TRUE(map->Sys_TV->topLevelItem(0)->isExpanded());
            ASSERT_NO_FATAL_FAILURE(clickMenu("View1", "CollapseAll1"));
            EXPECT_FALSE(map->Sys_TV->topLevelItem(0)->isExpanded());
        }

        // The View menu's item shows it again.
        ASSERT_NO_FATAL_FAILURE(clickMenu("View1", "FloorPlanPanel1"));
        EXPECT_TRUE(panel->isChecked());
        EXPECT_TRUE(PumpUntil([&map] { return map && map->isVisible(); }));
        EXPECT_NE(qobject_cast<QMdiSubWindow *>(map->parentWidget()), nullptr);
    }
    TearDown();
    }
}

// Where the map is the main screen (a networked client without the new look), its frame
// offers no close, and a close asked of it leaves the map where it is.
TEST_F(EditionWalk, TheClientsMapFrameCannotBeClosedAway)
{
    SKIP_WITHOUT_POSTGRES();
    ASSERT_NO_FATAL_FAILURE(Start(Edition::Client));
    QPointer<TMapForm> map = form->Part<TMapForm>();
    ASSERT_TRUE(map);
    auto *frame = qobject_cast<QMdiSubWindow *>(map->parentWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->windowFlags() & Qt::WindowCloseButtonHint);
    form->mdiArea()->setActiveSubWindow(frame);
    press(form.get(), Qt::Key_F4, Qt::ControlModifier);
    frame->close();
    QCoreApplication::processEvents();
    ASSERT_TRUE(map);
    EXPECT_TRUE(map->isVisible());
}

// Reindex on a fresh installation of either kind: every table of the station is rebuilt and
// the window says how many; nothing is reported as failed.
TEST_F(EditionWalk, ReindexWorksOnAFreshInstallation)
{
    for (const Edition edition : {Edition::Single, Edition::Client}) {
        if (edition != Edition::Single && PostgresConnInfo().isEmpty()) continue;
        SCOPED_TRACE(editionName(edition));
        ASSERT_NO_FATAL_FAILURE(Start(edition));
        Shown.clear();
        QString said;
        SetModalRunner([&said](QDialog &d) {
            auto *f = qobject_cast<TReidxForm *>(&d);
            if (!f) return 0;
            f->show();
            QTest::mouseClick(f->AllFile_CB, Qt::LeftButton, {}, QPoint(4, f->AllFile_CB->height() / 2));
            QTest::mouseClick(f->ReidxButton, Qt::LeftButton);
            said = f->ProgressEdit->text();
            QTest::mouseClick(f->CloseButton, Qt::LeftButton);
            return 0;
        });
        ASSERT_NO_FATAL_FAILURE(clickMenu("Utilities1", "Reindex1"));
        SetModalRunner(nullptr);
        EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(\\d+) of (\\d+) tables reindexed\\.$")).match(said);
        ASSERT_TRUE(m.hasMatch()) << said.toStdString();
        EXPECT_EQ(m.captured(1), m.captured(2));
        TearDown();
    }
}

// While an editor is open, every menu of the menu bar opens by its Alt key: no button of the
// editor takes the menu's letter.
TEST_F(EditionWalk, TheMenusOpenByKeyboardWhileAnEditorIsOpen)
{
    for (const Edition edition : {Edition::Single, Edition::Client}) {
        if (edition != Edition::Single && PostgresConnInfo().isEmpty()) continue;
        SCOPED_TRACE(editionName(edition));
        ASSERT_NO_FATAL_FAILURE(Start(edition));
        ASSERT_NO_FATAL_FAILURE(menusOpenByKeyboardWithEachEditor());
        TearDown();
    }
}

// The same in every language the station offers, with captions as a translator writes them:
// a word's own letter marked in a Latin script ("&Laporan", the same text as the menu bar's
// Report), a letter in brackets after words in another script ("报表(&R)"). The menu bar keeps
// its letters; the editors' captions give theirs up.
TEST_F(EditionWalk, TheMenusOpenByKeyboardWhileAnEditorIsOpenInEveryLanguage)
{
    // Texts of the menu bar (3 Database, 4 Help, 5 Report, 7 Utilities, 168 Setup, 631 View,
    // 740 Control) and of the editors' buttons and labels.
    const QMap<int, const char *> malay{
        {3, "Pangkalan &Data"}, {4, "&Bantuan"}, {5, "&Laporan"}, {7, "&Utiliti"}, {168, "&Tetapan"}, {631, "&Paparan"},
        {740, "&Kawalan"}, {58, "&Padam"}, {63, "&Tambah"}, {130, "&Foto"}, {41, "&Tutup"}, {132, "&Kemaskini"}, {133, "&Hantar"},
        {131, "&Kelompok"}, {134, "&Cari"}, {135, "Se&mentara"}, {40, "Pilihan"}, {72, "&Jabatan"}, {73, "Ja&watan"},
        {254, "&Kod PIN"}, {295, "Transaksi &Dilog"}, {296, "Transaksi &Amaran"}, {27, "&Zon Tingkat"}, {25, "Zon &Masa"},
        {24, "&Pemasa"}, {297, "Tempat &Letak Kereta"}, {14, "&Batal"}, {26, "Tahap Akses"}, {28, "Akses Tingkat"}};
    const QMap<int, const char *> chinese{
        {3, "数据库(&D)"}, {4, "帮助(&H)"}, {5, "报表(&R)"}, {7, "工具(&U)"}, {168, "设置(&S)"}, {631, "查看(&V)"}, {740, "控制(&C)"},
        {58, "删除(&D)"}, {63, "增加(&A)"}, {130, "照片(&H)"}, {41, "关闭(&C)"}, {132, "更新(&U)"}, {133, "发送(&N)"},
        {131, "批量(&B)"}, {134, "查找"}, {135, "临时(&T)"}, {40, "选项"}, {72, "部门(&P)"}, {73, "职位(&I)"}, {254, "密码(&P)"},
        {295, "记录交易(&L)"}, {296, "警报交易(&M)"}, {27, "楼层区(&F)"}, {25, "时区(&Z)"}, {24, "定时器(&T)"}, {297, "停车场(&K)"},
        {14, "取消(&E)"}, {26, "门禁级别"}, {28, "楼层门禁"}};
    const QMap<int, const char *> thai{
        {3, "ฐานข้อมูล(&D)"}, {4, "ช่วยเหลือ(&H)"}, {5, "รายงาน(&R)"}, {7, "เครื่องมือ(&U)"}, {168, "ตั้งค่า(&S)"}, {631, "มุมมอง(&V)"},
        {740, "ควบคุม(&C)"}, {58, "ลบ(&D)"}, {63, "เพิ่ม(&A)"}, {130, "รูปถ่าย(&H)"}, {41, "ปิด(&C)"}, {132, "ปรับปรุง(&U)"},
        {133, "ส่ง(&N)"}, {131, "ชุด(&B)"}, {134, "ค้นหา"}, {135, "ชั่วคราว"}, {40, "ตัวเลือก"}, {72, "แผนก(&P)"}, {73, "ตำแหน่ง(&I)"},
        {254, "รหัส PIN(&P)"}, {295, "รายการบันทึก(&L)"}, {296, "รายการเตือน(&M)"}, {27, "โซนชั้น(&F)"}, {25, "โซนเวลา(&Z)"},
        {24, "ตัวจับเวลา(&T)"}, {297, "ที่จอดรถ(&K)"}, {14, "ยกเลิก(&E)"}, {26, "ระดับการเข้า"}, {28, "การเข้าชั้น"}};
    const struct {
        const char *file;
        int id;
        const QMap<int, const char *> *texts;
    } languages[] = {{"chi_gb.txt", 1, &chinese}, {"chi_b5.txt", 2, &chinese}, {"malay.txt", 3, &malay}, {"thai.txt", 4, &thai}};
    const auto english = qScopeGuard([ids = LangIDs] {
        IntlMode = false;
        LangIDs = ids;
    });
    for (const auto &l : languages) {
        SCOPED_TRACE(l.file);
        QByteArray file;
        for (auto it = l.texts->cbegin(); it != l.texts->cend(); ++it)
            file += QByteArray::number(it.key()) + ",English," + QByteArray(it.value()) + ",\r\n";
        folder.write(l.file, file);
        ASSERT_NO_FATAL_FAILURE(Start(Edition::Single, "[Options]\r\nInternational=1\r\nLanguageFile=" + QByteArray(l.file) +
                                                           "\r\nLanguageID=" + QByteArray::number(l.id) + "\r\nPrevLID=" +
                                                           QByteArray::number(l.id) + "\r\n"));
        ASSERT_TRUE(IntlMode) << "the language file was taken";
        ASSERT_EQ(action("Report1")->text(), QString::fromUtf8(l.texts->value(5))) << "the menu bar speaks the language";
        ASSERT_NO_FATAL_FAILURE(menusOpenByKeyboardWithEachEditor());
        // A caption the window changes while it is open (Reader DB's Close becomes Cancel
        // while a record is edited) gives the menu bar's letter up too, by the time Alt is pressed.
        QPointer<QWidget> readers = pickEditor(2);
        ASSERT_TRUE(readers);
        auto *close = static_cast<TRdrDBForm *>(readers.data())->CloseButton;
        close->setText(QString::fromUtf8(l.texts->value(740)));
        QMenu *control = action("Controllers1")->menu();
        const QChar letter = MnemonicOf(action("Controllers1")->text());
        ASSERT_TRUE(letter >= QLatin1Char('A') && letter <= QLatin1Char('Z'));
        readers->setFocus();
        press(readers, Qt::Key(letter.unicode()), Qt::AltModifier);
        EXPECT_TRUE(PumpUntil([control] { return control->isVisible(); }, 2000))
            << "Alt+" << QString(letter).toStdString() << " with " << close->text().toStdString();
        if (control->isVisible()) QTest::keyClick(control, Qt::Key_Escape);
        PumpUntil([control] { return !control->isVisible(); }, 2000);
        if (QWidget *grabber = QApplication::activePopupWidget()) grabber->close();
        qobject_cast<QMdiSubWindow *>(readers->parentWidget())->close();
        ASSERT_TRUE(PumpUntil([&readers] { return readers.isNull(); }));
        TearDown();
        IntlMode = false;
    }
}

// On a screen 800 pixels wide the main window of each edition fits, and every picture, lamp
// and panel of its bars and status line shows inside it.
TEST_F(EditionWalk, TheMainWindowFitsAnEightHundredPixelScreen)
{
    for (const Edition edition : {Edition::Single, Edition::Server, Edition::Client}) {
        if (edition != Edition::Single && PostgresConnInfo().isEmpty()) continue;
        SCOPED_TRACE(editionName(edition));
        ASSERT_NO_FATAL_FAILURE(Start(edition));
        EXPECT_LE(form->minimumSizeHint().width(), 800);
        form->setGeometry(0, 0, 800, 560);
        QCoreApplication::processEvents();
        EXPECT_LE(form->width(), 800);
        QStringList outside;
        for (QWidget *w : form->findChildren<QWidget *>()) {
            if (!w->isVisible() || w->isWindow() || qobject_cast<QMenu *>(w)) continue;
            // The bars and the status line, not what the work area holds.
            bool barred = false;
            for (QWidget *p = w->parentWidget(); p && p != form.get(); p = p->parentWidget())
                if (qobject_cast<QToolBar *>(p) || qobject_cast<QStatusBar *>(p)) barred = true;
            if (!barred) continue;
            const QRect r(w->mapTo(form.get(), QPoint(0, 0)), w->size());
            if (r.right() >= form->width() || r.left() < 0)
                outside << QStringLiteral("%1 %2 [%3..%4]").arg(QLatin1String(w->metaObject()->className()), w->objectName()).arg(r.left()).arg(r.right());
        }
        EXPECT_TRUE(outside.isEmpty()) << "window " << form->width() << " px:\n" << outside.join('\n').toStdString();
        TearDown();
    }
}

// A communication station whose automatic login names nobody in the operator list says why it
// cannot start instead of ending without a word.
TEST_F(EditionWalk, ACommunicationStationWithoutItsOperatorSaysWhy)
{
    SKIP_WITHOUT_POSTGRES();
    server_ = std::make_unique<ScratchServerDb>(folder);
    folder.write("ZarvPro.ini", "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=0\r\n[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=0\r\n");
    MsgBox::SetResponder([this](const MsgBox::Request &r) {
        Shown << r.text;
        return 0;
    });
    form = std::make_unique<LoggedInForm>();
    ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin"), QStringLiteral("/CST")}));
    ASSERT_TRUE(form->RunSQL(QStringLiteral("delete from sysopr"), {}, false));
    form->show(); // the role start runs as the window first shows
    EXPECT_TRUE(form->ExitRequested());
    ASSERT_EQ(Shown.size(), 1) << Shown.join('|').toStdString();
    EXPECT_TRUE(Shown.first().contains(QStringLiteral("AutoLoginUser"))) << Shown.first().toStdString();
    EXPECT_TRUE(logHas(folder, QStringLiteral("QuiVas Server Ended. (Cancel Login)")));
}

} // namespace edition_walk_test
