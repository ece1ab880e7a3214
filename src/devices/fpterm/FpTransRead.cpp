// Reading a terminal's attendance log into the station's transactions.
#include "devices/fpterm/FpTerminals.h"

#include "comm/poll/CommEngine.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LogEvery.h"
#include "core/Logger.h"
#include "core/StationRole.h"
#include "devices/fpterm/FpTermClient.h"

#include "platform/DurableFile.h"
#include "platform/GuardedPath.h"
#include "platform/PrivateFile.h"

#include <QDate>
#include <QFile>
#include <optional>
#include <stdexcept>

namespace {
// Every field a log record carries, so the same record delivered again is known.
QString identityOf(const QString &user, const TFpLogRecord &r)
{
    return user + QLatin1Char('|') + QString::asprintf("%d|%d|%d|%d|%04d-%02d-%02d %02d:%02d:%02d|%d", r.Before, r.Mode1, r.Mode2, r.After,
                                                       r.Year, r.Month, r.Day, r.Hour, r.Minute, r.Second, r.Last);
}
}

bool TFpTerminals::BuildTransRecord(const TFpLogRecord &r, int userId, int logicalPoint, QString &record)
{
    record.clear();
    if (userId < 0 || userId > 999999 || !QDate::isValid(r.Year, r.Month, r.Day) || r.Hour < 0 || r.Hour > 23 ||
        r.Minute < 0 || r.Minute > 59)
        return false;
    QChar code = QLatin1Char('0');
    if (r.Mode2 == 7) code = QLatin1Char('7');
    else if (IniCfg.ZKFP.F18Ext && r.Mode1 == 101) code = QLatin1Char('9');
    else if (!IniCfg.ZKFP.F18Ext && r.Mode2 == 255) code = QLatin1Char('7');
    else if (IniCfg.ZKFP.EvenUnitAsExit && logicalPoint % 2 == 0) code = QLatin1Char('9');
    record = QString::asprintf("%2.2d%2.2d%2.2d%2.2d%6.6d", r.Day, r.Month, r.Hour, r.Minute, userId) + code;
    return true;
}

void TFpTerminals::StartGetTransactions(int logicalPoint, const QString &tag, const QString &address, std::function<void(bool)> done)
{
    read_ = GetTransactions(logicalPoint, tag, address);
    read_.OnFinished([this, done = std::move(done)] {
        bool answered = false;
        try {
            answered = read_.Result();
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<YBF7.GetTR>") + QString::fromUtf8(e.what()));
        }
        if (done) done(answered);
    });
}

TDevTask<bool> TFpTerminals::GetTransactions(int logicalPoint, QString tag, QString addressText)
{
    try {
        QString address, why;
        int port = 4370;
        if (!ParseFpAddress(addressText, IPByDomainName, address, port, &why)) {
            DText(999, QStringLiteral("No such IP address defined: ") + addressText + QStringLiteral(" (") + why + QLatin1Char(')'));
            co_return false;
        }
        // A unit held back after failures is passed over poll after poll: its lines are told
        // once in a while, with the count of those left out.
        const QString key = address + QLatin1Char(':') + QString::number(port);
        const FPTerminalUnit *held = findUnit(address, port);
        const int every = held && held->Retry > 0 ? 10000 : 0;
        DTextEvery(20, QStringLiteral("ZKF7.GetTrans ") + key, QStringLiteral("ZKF7.GetTrans: ") + address + QStringLiteral(" unit_no=") + QString::number(logicalPoint), every);
        // An operator's command on the terminal goes first; the read then runs alone on it.
        IFpTermA *turnOf = controlFor(address, port);
        if (turnOf) co_await turnOf->Turn.PollTurn();
        std::optional<TDeviceTurn::TPoll> hold;
        if (turnOf) hold.emplace(turnOf->Turn);
        bool connected = false;
        if (!co_await SwitchToCurrentF8Async(tag, address, port, connected)) {
            DTextEvery(999, QStringLiteral("ZK.Not connected ") + key,
                       QStringLiteral("No such IP address defined: ") + address + QStringLiteral(", P=") + QString::number(port), every);
            co_return false;
        }
        // What the read needs is its own: a command on another terminal may set the current
        // terminal while this read waits.
        IFpTermA *c = curControl_;
        if (!c) co_return false;
        const int machine = MachineNo = logicalPoint % 16;
        const bool f18 = IsF18;
        const QDateTime start = now();
        if (IniCfg.ZKFP.BlockIfPoll) co_await c->TermEnableAsync(machine, false);
        DText(30, QStringLiteral("F8.ReadAll.Start"));
        if (co_await c->TermReadLogAsync(machine)) {
            DText(30, QStringLiteral("F8.ReadAll.End"));
            // The whole log is taken first and handed on only once it was read to its end: a
            // read cut short hands on nothing, and the terminal, not told the read ended,
            // hands the same records over again on the next poll.
            QList<TReadLine> read;
            for (;;) {
                TFpLogRecord r;
                int id = 0;
                TReadLine line;
                if (f18) {
                    QString text;
                    if (!co_await c->TermNextLogAsync(machine, text, r)) break;
                    line.identity = identityOf(text, r);
                    bool ok = false;
                    id = text.toInt(&ok);
                    if (!ok) {
                        DText(999, QStringLiteral("<YBF7.GetTR>'") + text + QStringLiteral("' is not a valid user ID, record skipped"));
                        read << line;
                        continue;
                    }
                } else {
                    if (!co_await c->TermNextLogAsync(machine, id, r)) break;
                    line.identity = identityOf(QString::number(id), r);
                }
                DText(30, QStringLiteral("F8.RAW: ") +
                              QString::asprintf("%5d %d %d %4d-%2d-%2d %2d:%2d %d", id, r.Mode1, r.Mode2, r.Year, r.Month, r.Day,
                                                r.Hour, r.Minute, f18 ? r.Last : 0));
                if (!BuildTransRecord(r, id, logicalPoint, line.record)) {
                    DText(999, QStringLiteral("ZK.Bad record of ") + tag + QStringLiteral(" skipped"));
                } else {
                    DText(20, QStringLiteral("ZK.Data=") + line.record);
                }
                read << line;
            }
            if (!FpTermLineOpen(c)) {
                lineLost(address, port);
                DText(0, QStringLiteral("TR.Line lost during read, ") + address + QStringLiteral(", ") +
                             QString::number(read.size()) + QStringLiteral(" records left on the terminal"));
                co_return false;
            }
            if (!HandOnNotedRead(Poll, ReadMarkFile(address, port), QStringLiteral("ZK"), QStringLiteral("<YBF7.GetTR>"), logicalPoint,
                                 tag, address, read))
                co_return false;
            // Only a read the terminal took the end of is forgotten; otherwise the note stays
            // and the records, delivered again, are known by it.
            if (co_await c->TermEndLogAsync(machine)) QFile::remove(ReadMarkFile(address, port));
            DText(30, QStringLiteral("No More."));
        } else {
            const double days = double(start.msecsTo(now())) / 86400000.0;
            if (days > 0.00018) {
                // A fetch that failed this slowly is no empty log: the terminal is held back
                // for the retry wait and the poll failed (it must not report the terminal up).
                const int wait = IniCfg.ZKFP.RetryWaitSec;
                if (FPTerminalUnit *u = findUnit(address, port)) {
                    u->Connected = false;
                    u->Retry = wait;
                }
                CurConnected = false;
                if (FPTerminalUnit *u = findUnit(address, port); u && u->Control) u->Control->TermDisconnect();
                DText(0, QStringLiteral("TR.Failed to ReadGeneral, ") + address + QStringLiteral(" Retry in ") + QString::number(wait) +
                             QStringLiteral(" sec. [") + QString::asprintf("%12.6f", days) + QLatin1Char(']'));
                co_return false;
            } else if (!FpTermLineOpen(c)) {
                // A terminal that closed its connection has not said its log is empty: the
                // unit is connected again at the next poll, and this poll failed.
                lineLost(address, port);
                DTextEvery(0, QStringLiteral("TR.Line lost ") + address + QLatin1Char(':') + QString::number(port),
                           QStringLiteral("TR.Line lost, ") + address + QStringLiteral(", connecting again after a pause"), 10000);
                co_return false;
            } else {
                DTextEvery(20, QStringLiteral("ZK.NoData ") + address + QLatin1Char(':') + QString::number(port), QStringLiteral("ZK.NoData "));
            }
        }
        if (IniCfg.ZKFP.BlockIfPoll) co_await c->TermEnableAsync(machine, true);
        if (FPTerminalUnit *u = findUnit(address, port)) u->Failures = 0;
        const QString ok = tag + QStringLiteral(" - OK");
        if (Poll) {
            if (StdEdition) Poll->SetLED(machine, 1, ok);
            else Poll->ShowServerPoll(ok);
        }
        co_return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<YBF7.GetTR>") + QString::fromUtf8(e.what()));
    }
    co_return false;
}

void TFpTerminals::lineLost(const QString &address, int port)
{
    if (FPTerminalUnit *u = findUnit(address, port)) {
        u->Connected = false;
        u->Retry = RetryPause(++u->Failures, IniCfg.ZKFP.RetryWaitSec);
    }
    CurConnected = false;
}

QString ReadNoteFolder(const QString &templatesFolder)
{
    QString parent = templatesFolder;
    parent.chop(1);
    return parent.left(parent.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ReadNoteFile(const QString &folder, const QString &prefix, const QString &address, int port)
{
    return GuardedJoin(folder, prefix + QStringLiteral("READ_") + address + QLatin1Char('_') + QString::number(port) + QStringLiteral(".$$$"));
}

QString TFpTerminals::ReadMarkFile(const QString &address, int port) const { return ReadNoteFile(ReadMarkFolder, QStringLiteral("ZK"), address, port); }

namespace {
// The lines of the read noted in that file; empty when none.
QList<TFpReadLine> readNote(const QString &path, const QString &who)
{
    QList<TFpReadLine> lines;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return lines;
    // A note is a few lines per record of one read; anything far beyond that is not one.
    if (f.size() > 16 * 1024 * 1024) {
        DText(999, who + QStringLiteral(".Read note too large, ignored: ") + f.fileName());
        return lines;
    }
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QStringList parts = QString::fromUtf8(raw).split(QLatin1Char('\t'));
        if (parts.size() != 3) continue;
        lines << TFpReadLine{parts[1], parts[2], parts[0]};
    }
    return lines;
}

bool writeNote(const QString &path, const QString &who, const QList<TFpReadLine> &lines)
{
    if (path.isEmpty()) return false;
    QByteArray data;
    for (const TFpReadLine &l : lines) data += (l.key + QLatin1Char('\t') + l.identity + QLatin1Char('\t') + l.record).toUtf8() + '\n';
    // The work copy is made private before the records go into it.
    KeepFilePrivate(path + QStringLiteral(".new"), QString(), true);
    QString why;
    if (ReplaceDurably(path, data, &why)) return true;
    DText(999, who + QStringLiteral(".Read note not written, ") + path + QStringLiteral(": ") + why);
    return false;
}
}

bool HandOnNotedRead(TCommEngine *poll, const QString &notePath, const QString &who, const QString &errorTag,
                     int logicalPoint, const QString &tag, const QString &address, QList<TFpReadLine> &read)
{
    if (!poll) {
        DText(999, errorTag + QStringLiteral(" no store for the records of ") + tag + QStringLiteral(", read left on the terminal"));
        return false;
    }
    const QList<TFpReadLine> noted = readNote(notePath, who);
    qsizetype known = 0;
    while (known < noted.size() && known < read.size() && !read[known].identity.isEmpty() &&
           noted[known].identity == read[known].identity && noted[known].record == read[known].record)
        ++known;
    QStringList records, keys;
    for (qsizetype i = 0; i < read.size(); ++i) {
        TFpReadLine &l = read[i];
        if (l.record.isEmpty()) continue;
        if (i < known && !noted[i].key.isEmpty()) {
            l.key = noted[i].key;
            bool stored = true;
            try {
                stored = poll->AlreadyStored(l.record.toLatin1(), l.key, tag);
            } catch (const std::exception &e) {
                DText(999, errorTag + QString::fromUtf8(e.what()) + QStringLiteral(", read of ") + tag +
                               QStringLiteral(" left on the terminal"));
                return false;
            }
            if (stored) {
                DText(20, who + QStringLiteral(".Data known, stored before: ") + l.record);
                continue;
            }
        } else {
            l.key = poll->newKey();
        }
        records << l.record;
        keys << l.key;
    }
    if (known > 0) DText(0, who + QStringLiteral(".Read of ") + tag + QStringLiteral(" delivered again: ") + QString::number(known) +
                                QStringLiteral(" records known"));
    if (read.isEmpty()) return true;
    if (!writeNote(notePath, who, read)) return false;
    for (const QString &record : records) WriteRaw(QString::asprintf("%3d", logicalPoint) + record + QLatin1Char(' ') + address);
    if (!records.isEmpty()) {
        QList<QByteArray> batch;
        for (const QString &r : records) batch << r.toLatin1();
        bool kept = true;
        poll->HandOnJournalled(logicalPoint, tag, batch, keys, &kept);
        if (!kept) {
            // Neither journalled nor stored: the terminal keeps the read, and the note makes
            // the records stored meanwhile known when it is delivered again.
            DText(999, errorTag + QStringLiteral(" records of ") + tag + QStringLiteral(" neither journalled nor stored, left on the terminal"));
            return false;
        }
    }
    if (station_role::serverStation())
        for (qsizetype i = 0; i < records.size(); ++i) poll->CountServerTran();
    return true;
}
