#pragma once
// The server's hidden text console and the modem tester's line handling, without windows.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class StationDb;

// ---- Text console ----

struct TRazizoHooks {
    // Command 13 (pulse open) to exactly one reader; true when the controller took it.
    std::function<bool(const QString &)> SendPulseOpen;
    // Waits while the line is given up (20 x 50 ms, pumping events).
    std::function<void()> WaitForLine;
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

private:
    QStringList runCommand();
    bool pulseOpen(const QString &tag);
    StationDb &db_;
    TRazizoHooks hooks_;
    QString buffer_;
};

// ---- Modem tester ----

// The port number of a port name "COMn": 1 to 32, anything else 1.
int ModemPortNumber(const QString &portName);
// The command as written to the port: the text (upper-cased when asked) and CR.
QByteArray ModemCommandBytes(const QString &text, bool upperCaseOnly);
// Received bytes as memo lines: CR LF ends a line, every other byte below 0x20 shows as
// "<" + two hex digits + ">", and what is left when the bytes run out is a line too.
QStringList ModemReplyLines(const QByteArray &bytes);
