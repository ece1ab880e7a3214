#pragma once
// Shared fixtures: a temporary program folder that stands in for the folder of the
// program (log, INI and data files land there), and small helpers.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

class QWidget;

// Points ExeDir (and STATION_HOME) at a fresh temporary folder for the life of the object,
// and restores the globals it touched afterwards.
class TempProgramFolder {
public:
    TempProgramFolder();
    ~TempProgramFolder();
    QString path() const; // with trailing "/"
    QString file(const QString &name) const { return path() + name; }
    void write(const QString &name, const QByteArray &content) const;
    QByteArray read(const QString &name) const;
    // Lines of the current month log file (CR LF removed).
    QStringList logLines() const;

private:
    QTemporaryDir dir_;
    QString savedExeDir_, savedPhotoDir_, savedLogFile_;
    int savedDebug_;
    QByteArray savedHome_;
};

// Whether a line of the folder's month log contains piece.
inline bool logHas(const TempProgramFolder &folder, const QString &piece)
{
    for (const QString &l : folder.logLines())
        if (l.contains(piece)) return true;
    return false;
}

// A text as UTF-16 bytes without a mark, little- or big-endian, as other programs write it.
inline QByteArray Utf16Bytes(const QString &text, bool bigEndian)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        bytes += bigEndian ? QByteArray() + hi + lo : QByteArray() + lo + hi;
    }
    return bytes;
}

// The CR LF lines of a file the station wrote ("<no file>" when it cannot be read).
QStringList fileLines(const QString &path);

class ProgramFolderTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
};

// Runs the event loop until pred() holds or timeoutMs elapsed; true when it held.
bool PumpUntil(const std::function<bool()> &pred, int timeoutMs = 5000);
// Runs the event loop for ms milliseconds.
void PumpFor(int ms);
// Runs the event loop until a connection to the loopback port is taken (a program started
// aside listens only some time after it says so) or timeoutMs elapsed; true once taken. The
// probe's connection is closed at once.
bool LoopbackPortAccepts(quint16 port, int timeoutMs);
// Makes the shown window the active one as the window system does (its focus window
// changes) and lets what the activation starts run; true once it is the active window. A
// window never shown is reported active to the station's watchers as the window system would.
bool ActivateWindow(QWidget *window);
// Work to do once the program's tests have all run, while the application still lives (a
// helper process shared by the tests, ended in order); run in the order added.
void AtEndOfTests(std::function<void()> work);
void RunEndOfTests();

// libpq connection text of the PostgreSQL server for tests (env STATION_PG_CONNINFO), empty
// when none is configured. Tests that need it call SkipWithoutPostgres().
QString PostgresConnInfo();
#define SKIP_WITHOUT_POSTGRES()                                                                  \
    do {                                                                                         \
        if (PostgresConnInfo().isEmpty()) {                                                      \
            if (qEnvironmentVariableIsSet("CI")) FAIL() << "CI must provide STATION_PG_CONNINFO"; \
            GTEST_SKIP() << "no PostgreSQL server configured (set STATION_PG_CONNINFO)";         \
        }                                                                                        \
    } while (0)

// Readable failure messages for Qt texts.
#include <ostream>
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << b.toStdString() << '"'; }
