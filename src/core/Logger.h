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
