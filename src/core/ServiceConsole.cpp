/*
 * Collects typed keys into one command line, runs it on Enter and answers the lines to show;
 * separate helpers turn a modem tester's text into port bytes and received bytes back into lines.
 * List commands query the station's tables at once. A pulse open instead becomes a job for the
 * line, sharing a turn record with the call that gave it. That record decides whether the answer
 * goes back with the typed command or later through LateLines, and its destructor answers for a
 * job dropped before its turn.
 */
#include "core/ServiceConsole.h"

#include "core/Globals.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Compat.h"

#include <optional>

QStringList ConsoleTokens(const QString &text)
{
    QStringList tokens;
    QString cur;
    for (const QChar c : text) {
        if (c == QLatin1Char(' ')) {
            tokens << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty()) tokens << cur;
    return tokens;
}

QStringList TRAZizoConsole::KeyPress(QChar key)
{
    if (key != QLatin1Char('\r') && key != QLatin1Char('\n')) {
        // The buffer grows to 101 characters; the next key empties it and is itself lost.
        if (buffer_.size() <= 100) {
            buffer_ += key;
            return {};
        }
        buffer_.clear();
        return {QStringLiteral("> Buffer size exceeded."), QStringLiteral(">")};
    }
    // Trimming keeps "list " from passing as two tokens, and puts a command typed after blanks at
    // position 1, where runCommand counts from.
    buffer_ = buffer_.trimmed();
    if (ConsoleTokens(buffer_).size() < 2) return {QStringLiteral("> Parameter missing.")};
    QStringList lines{QStringLiteral("> You said: ") + buffer_};
    lines << runCommand();
    buffer_.clear();
    return lines;
}

QStringList TRAZizoConsole::runCommand()
{
    QStringList out;
    const QString &b = buffer_;
    TQuery q(db_.Query1.DatabaseName);
    if (b.contains(QLatin1String("list")) && b.contains(QLatin1String("ctrl"))) {
        if (db_.RunSQL(q, QStringLiteral("select tag_name,logical_point,controller_type,spare3 from rdrmain"), true))
            for (q.First(); !q.Eof(); q.Next())
                out << QStringLiteral("> ") + q.Fields(0).AsString().trimmed() + QStringLiteral(", ") + q.Fields(1).AsString().trimmed() +
                           QStringLiteral(", ") + q.Fields(2).AsString().trimmed() + QStringLiteral(", ") + q.Fields(3).AsString().trimmed();
    } else if (b.contains(QLatin1String("list")) && b.contains(QLatin1String("card"))) {
        if (db_.RunSQL(q, QStringLiteral("select card_number,name,access_level from cards order by card_number"), true)) {
            int n = 0;
            for (q.First(); !q.Eof(); q.Next())
                out << QStringLiteral("> ") + QString::number(++n) + QStringLiteral(". ") + q.Fields(0).AsString().trimmed() +
                           QStringLiteral(", ") + q.Fields(1).AsString().trimmed() + QStringLiteral(", ") + q.Fields(2).AsString().trimmed();
        }
    } else if (b.contains(QLatin1String("pdo "))) {
        // Positions count from 1: "pdo " fills 1 to 4, so the tag is up to 12 characters from the
        // 5th; "pdo GATE1" gives "GATE1".
        out << givePulseOpen(Copy(b, 5, 12).trimmed());
    } else if (ConsoleTokens(b).value(0) == QLatin1String("table")) {
    } else if (b.contains(QLatin1String("psh"))) {
        // This station has no express mode, so nothing ever holds a push connection.
        out << QStringLiteral("> No remote connection.");
    } else {
        out << QStringLiteral("> Unknown command.");
    }
    return out;
}

namespace {
QString pulseAnswer(bool ok) { return ok ? QStringLiteral("> Success !") : QStringLiteral("> Failed."); }

// One pulse open given to the line: its turn comes once, or the line goes down before it.
struct TConsoleTurn {
    // Waits and Late point into the console, so they may be followed only while this has not
    // expired.
    std::weak_ptr<TRAZizoConsole *> Console;
    int *Waits = nullptr;
    QString What;
    bool Given = false;     // the giver's call has returned: the answer goes in LateLines
    bool Taken = false;     // the turn came
    std::optional<bool> Ok; // the answer, while the giver's call still runs
    std::function<void(const QStringList &)> *Late = nullptr;
    // Runs when the last holder lets go, so a job discarded by the line still lowers the count and
    // answers "> Failed."
    ~TConsoleTurn()
    {
        if (Taken) return;
        DText(10, QStringLiteral("Line: down, ") + What + QStringLiteral(" of the console not run"));
        if (Console.expired()) return;
        --*Waits;
        if (Given && *Late) (*Late)({pulseAnswer(false)});
    }
};
} // namespace

QStringList TRAZizoConsole::givePulseOpen(const QString &tag)
{
    auto turn = std::make_shared<TConsoleTurn>();
    turn->Console = alive_;
    turn->Waits = &waits_;
    turn->What = QStringLiteral("console pulse open ") + tag;
    turn->Late = &LateLines;
    // Counted before the job is handed over, because it may run, and count down, inside that call.
    ++waits_;
    const auto job = [turn, tag] {
        // Set before the console is looked up, so the destructor stays silent for a withdrawn job
        // too.
        turn->Taken = true;
        const std::shared_ptr<TRAZizoConsole *> console = turn->Console.lock();
        if (!console) {
            DText(10, QStringLiteral("Line: the console closed before its turn, ") + turn->What + QStringLiteral(" withdrawn"));
            return false;
        }
        TRAZizoConsole &self = **console;
        --self.waits_;
        const bool ok = self.pulseOpen(tag);
        // Until Given is set the caller can still return the answer itself; afterwards LateLines
        // is the only way.
        if (!turn->Given) turn->Ok = ok;
        else if (self.LateLines) self.LateLines({pulseAnswer(ok)});
        return ok;
    };
    if (hooks_.OnLine) hooks_.OnLine(turn->What, job);
    else job();
    turn->Given = true;
    if (turn->Ok) return {pulseAnswer(*turn->Ok)};
    // Empty means no answer yet, not a failure.
    return {};
}

bool TRAZizoConsole::pulseOpen(const QString &tag)
{
    // The earlier value is put back rather than true, so polling that was already off stays off.
    const bool saved = ScanningOn;
    bool ok = false;
    try {
        ScanningOn = false;
        ok = hooks_.SendPulseOpen && hooks_.SendPulseOpen(tag);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RAZizo.PDO>") + ExceptionText(e));
        ok = false;
    }
    // Polling comes back after a failure too.
    ScanningOn = saved;
    return ok;
}

int ModemPortNumber(const QString &portName)
{
    bool ok = false;
    // The first three characters are skipped unread: "COM12" gives 12, while "COM33" and "COM"
    // give 1.
    const int n = Copy(portName, 4, portName.size()).toInt(&ok);
    return ok && n >= 1 && n <= 32 ? n : 1;
}

QByteArray ModemCommandBytes(const QString &text, bool upperCaseOnly)
{
    return (upperCaseOnly ? text.toUpper() : text).toLatin1() + '\r';
}

QStringList ModemReplyLines(const QByteArray &bytes)
{
    QStringList lines;
    QString cur;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint8 b = quint8(bytes[i]);
        // The pair must lie within these bytes: a CR that comes last shows as "<0D>", so
        // "OK\r\n\r" gives "OK" and "<0D>".
        if (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            lines << cur;
            cur.clear();
            ++i;
        } else if (b < 0x20) {
            cur += QLatin1Char('<') + QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper() + QLatin1Char('>');
        } else {
            cur += QChar(b);
        }
    }
    if (!cur.isEmpty()) lines << cur;
    return lines;
}
