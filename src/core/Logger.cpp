#include "core/Logger.h"

#include "core/Globals.h"
#include "core/LogLevel.h"
#include "core/StopWaits.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/Paths.h"
#include "platform/PrivateFile.h"

#include <QFile>
#include <cstdio>
#include <stdexcept>

namespace {
LoggerHooks g_loggerHooks;

void appendLine(const QString &path, const QByteArray &line)
{
    QFile f(path);
    // The logs and raw files carry card numbers and operator names: this user's alone.
    if (!OpenPrivateFile(f, QIODevice::WriteOnly | QIODevice::Append))
        throw std::runtime_error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()).toStdString());
    // One write of the whole line, so a line is either on disk or not.
    if (f.write(line) != line.size() || !f.flush())
        throw std::runtime_error(QStringLiteral("I/O error writing \"%1\". %2").arg(path, f.errorString()).toStdString());
}

// Log and raw lines are UTF-8, so every character of a name, a folder or a message stays.
QByteArray toFileText(const QString &s) { return s.toUtf8(); }
}

QString MonthLogFileName(const QDate &day)
{
    return QStringLiteral("TRC_") + FormatDateTime(QStringLiteral("yymm"), day) + QStringLiteral(".Log");
}

void SetLoggerHooks(LoggerHooks hooks) { g_loggerHooks = std::move(hooks); }

void err_log(const QString &message)
{
    const QDateTime now = Now();
    QString stamp = FormatDateTime(QStringLiteral("dd/mm/yy hh:nn:ss"), now);
    if (DebugLevel == 31) stamp += QLatin1Char(' ') + FormatDateTime(QStringLiteral("zzz"), now);
    appendLine(ExeDir + LogFileName, toFileText(stamp + QStringLiteral("  ") + message + QStringLiteral("\r\n")));
}

void TryErrLog(const QString &message)
{
    try {
        err_log(message);
    } catch (const std::exception &) {
    }
}

QString ExceptionText(const std::exception &e) { return QString::fromUtf8(e.what()); }

QString ShownExcerpt(const QString &text, int limit)
{
    const bool cut = text.size() > limit;
    QString shown = text.left(limit);
    for (QChar &ch : shown)
        if (!ch.isPrint() || ch == QChar::ReplacementCharacter || ch.isSurrogate()) ch = QLatin1Char('?');
    return cut ? shown + QStringLiteral("...") : shown;
}

namespace {
// A log that cannot be written must not take its caller down with it.
void reportDTextFailure(const std::exception &e)
{
    try {
        err_log(QStringLiteral("<DText>") + QString::fromLocal8Bit(e.what()));
    } catch (const std::exception &e2) {
        std::fprintf(stderr, "<DText>%s\n", e2.what());
    }
}

// Each step of a read failure runs even when an earlier one failed (a full disk must not
// keep the station polling against a database that has gone away).
template <typename Step> void guarded(Step step)
{
    try {
        step();
    } catch (const std::exception &e) {
        reportDTextFailure(e);
    }
}
}

void DText(int level, const QString &message)
{
    guarded([&] {
        if (DTextOn(level)) err_log(message);
    });
    if (level != 999 || !NetEdition || !message.toUpper().contains(QLatin1String("READ FAILURE"))) return;
    SqlLinkDown = true;
    ScanningOn = false;
    // A failure logged by the reconnection itself is that same outage: it starts no second
    // reconnection inside the first.
    static bool reconnecting = false;
    if (reconnecting) return;
    // The station is stopping: its databases are being closed, not opened again.
    if (DeviceWaitsAborted()) return;
    if (StationRole == QLatin1String("S")) {
        guarded([] {
            if (g_loggerHooks.serverMemoLine)
                g_loggerHooks.serverMemoLine(FormatDateTime(QStringLiteral("dd/mm hh:nn:ss"), Now()) + QStringLiteral("  SQL Link Down."));
        });
        // The records of the poll under way are kept one by one by the saver, each in the
        // file of the device it came from, as the store refuses them.
    }
    guarded([] { err_log(QStringLiteral("Reconnect SQL.DB")); });
    reconnecting = true;
    guarded([] {
        if (g_loggerHooks.reconnectDatabases) g_loggerHooks.reconnectDatabases();
    });
    reconnecting = false;
}

void WriteRaw(const QString &line)
{
    try {
        appendLine(ExeDir + FormatDateTime(QStringLiteral("yymmdd"), Now()) + QStringLiteral(".raw"),
                   toFileText(line + QStringLiteral("\r\n")));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<WriteRaw>") + QString::fromLocal8Bit(e.what()));
    }
}
