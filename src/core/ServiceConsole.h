#pragma once
// The server's hidden text console and the modem tester's line handling, without windows.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class StationDb;

// ---- Text console ----

struct TRazizoHooks {
    // Command 13 (pulse open) to exactly one reader; true when the controller took it.
    std::function<bool(const QString &)> SendPulseOpen;
    // Gives the pulse open as a job on the line: it runs at once when the line is free, else
    // in its turn once the command before it ends. Unset: at once.
    std::function<void(const QString &what, std::function<bool()> job)> OnLine;
};

// Blank-separated tokens: every blank ends a token (two blanks give an empty one), and a
// last non-empty token is added too.
QStringList ConsoleTokens(const QString &text);

class TRAZizoConsole {
public:
    TRAZizoConsole(StationDb &db, TRazizoHooks hooks) : db_(db), hooks_(std::move(hooks)) {}
    static QString WelcomeLine() { return QStringLiteral("> Welcome to RAZizo !"); }
    // One typed key ('\r' is Enter); answers the lines to add to the memo.
    QStringList KeyPress(QChar key);
    QString Buffer() const { return buffer_; }
    // The answer of a pulse open that waited for its turn on the line, when it comes. A
    // console closed before the turn withdraws the pulse open with a log line.
    std::function<void(const QStringList &lines)> LateLines;
    // Pulse opens still waiting for their turn.
    int Waiting() const { return waits_; }

private:
    QStringList runCommand();
    QStringList givePulseOpen(const QString &tag);
    bool pulseOpen(const QString &tag);
    StationDb &db_;
    TRazizoHooks hooks_;
    QString buffer_;
    int waits_ = 0;
    // Lives as long as the console: a job given to the line finds it gone once it closed.
    std::shared_ptr<TRAZizoConsole *> alive_ = std::make_shared<TRAZizoConsole *>(this);
};

// ---- Modem tester ----

// The port number of a port name "COMn": 1 to 32, anything else 1.
int ModemPortNumber(const QString &portName);
// The command as written to the port: the text (upper-cased when asked) and CR.
QByteArray ModemCommandBytes(const QString &text, bool upperCaseOnly);
// Received bytes as memo lines: CR LF ends a line, every other byte below 0x20 shows as
// "<" + two hex digits + ">", and what is left when the bytes run out is a line too.
QStringList ModemReplyLines(const QByteArray &bytes);
