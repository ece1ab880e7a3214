#include "TestSupport.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "platform/Clock.h"
#include "platform/forms/WindowActivation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QWidget>
#include <QWindow>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <vector>

TempProgramFolder::TempProgramFolder()
    : savedExeDir_(ExeDir), savedPhotoDir_(PhotoDir), savedLogFile_(LogFileName), savedDebug_(DebugLevel), savedHome_(qgetenv("STATION_HOME"))
{
    ExeDir = path();
    // The photo folder follows the program folder unless a test names another.
    PhotoDir.clear();
    LogFileName = MonthLogFileName(Date());
    qputenv("STATION_HOME", dir_.path().toLocal8Bit());
}

TempProgramFolder::~TempProgramFolder()
{
    ExeDir = savedExeDir_;
    PhotoDir = savedPhotoDir_;
    LogFileName = savedLogFile_;
    DebugLevel = savedDebug_;
    if (savedHome_.isEmpty()) qunsetenv("STATION_HOME");
    else qputenv("STATION_HOME", savedHome_);
}

QString TempProgramFolder::path() const { return dir_.path() + QLatin1Char('/'); }

void TempProgramFolder::write(const QString &name, const QByteArray &content) const
{
    QFile f(file(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(content);
}

QByteArray TempProgramFolder::read(const QString &name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList TempProgramFolder::logLines() const
{
    const QByteArray all = read(LogFileName);
    QStringList lines = QString::fromUtf8(all).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

namespace {
// One turn of the test's events. On the application's thread the test sleeps until an event
// comes or the tick wakes it to look again, instead of spinning for the core the program or
// the peer it waits for needs; on another thread (no timers there) it gives the pending events
// a turn and yields briefly.
class EventTurns {
public:
    EventTurns()
        : onAppThread_(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
    {
        if (onAppThread_) tick_.start(2);
    }
    void next()
    {
        if (onAppThread_) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
    }

private:
    bool onAppThread_;
    QTimer tick_;
};
} // namespace

bool PumpUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    EventTurns turns;
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        turns.next();
    }
    return true;
}

bool LoopbackPortAccepts(quint16 port, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        // A refused connection ends the wait at once; the next try follows shortly.
        PumpUntil([&] { return probe.state() == QAbstractSocket::ConnectedState || probe.state() == QAbstractSocket::UnconnectedState; },
                  2000);
        if (probe.state() == QAbstractSocket::ConnectedState) {
            probe.abort();
            return true;
        }
        probe.abort();
        if (t.elapsed() > timeoutMs) return false;
        PumpFor(100);
    }
}

bool ActivateWindow(QWidget *window)
{
    if (!window) return false;
    if (!window->isVisible()) {
        // Never shown (a main window kept from its start-up): no window system reports it.
        TellWindowActivated(window);
        QCoreApplication::processEvents();
        return true;
    }
    window->activateWindow();
    const bool active =
        PumpUntil([window] { return window->windowHandle() && QGuiApplication::focusWindow() == window->windowHandle(); }, 10000);
    QCoreApplication::processEvents();
    return active;
}

void PumpFor(int ms)
{
    QElapsedTimer t;
    t.start();
    EventTurns turns;
    while (t.elapsed() < ms) turns.next();
}

namespace {
std::vector<std::function<void()>> &EndOfTests()
{
    static std::vector<std::function<void()>> work;
    return work;
}
} // namespace

void AtEndOfTests(std::function<void()> work) { EndOfTests().push_back(std::move(work)); }

void RunEndOfTests()
{
    for (const auto &work : EndOfTests()) work();
    EndOfTests().clear();
}

QString PostgresConnInfo() { return qEnvironmentVariable("STATION_PG_CONNINFO"); }

QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("<no file>")};
    return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}
