#pragma once
// The levelled logger: one time-stamped line per message in the month log file beside
// the program, and the day raw file.

#include <QDate>
#include <QString>
#include <exception>
#include <functional>

// "TRC_" + yymm of the given date + ".Log".
QString MonthLogFileName(const QDate &day);

// Writes the line unconditionally. Throws std::runtime_error when the log file cannot be
// opened or written (the caller decides what to do with it).
void err_log(const QString &message);
// err_log for a line whose loss must not end the caller: a log file that cannot be written
// is passed over.
void TryErrLog(const QString &message);
// The message of a caught exception.
QString ExceptionText(const std::exception &e);
// Text from outside (a file's line, a field) as a log or window line may show it: at most
// limit characters, "..." after a cut, and every character that does not print (control
// codes, bytes that were no text) as "?", so a refused line can never flood or garble a log.
QString ShownExcerpt(const QString &text, int limit = 60);
// Written when level < DebugLevel or level == 999.
void DText(int level, const QString &message);
// One line in ExeDir + yymmdd + ".raw".
void WriteRaw(const QString &line);

// What a logged database read failure does in the networked edition: the main form
// installs the memo line and the reconnection; the logger stays free of windows.
struct LoggerHooks {
    std::function<void(const QString &)> serverMemoLine;
    std::function<void()> reconnectDatabases;
};
void SetLoggerHooks(LoggerHooks hooks);
