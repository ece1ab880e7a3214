/*
 * Copies a terminal's user templates into the templates folder by running an external program once
 * per command and reading the files it leaves in the exchange folder. Upload asks for the user
 * count with GU, launches RP, then repeats DU, which yields one user per run, until an answer is
 * too short to hold an ID. Every run shares the same uxcom.flg and uxcom.dat, so the steps must
 * follow one another and an answer has to be used before the next run removes it.
 */
#include "devices/fpctrl/UX8400Upload.h"

#include "comm/trans/ReaderDevice.h"
#include "core/Conversions.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/DurableFile.h"
#include "platform/GuardedPath.h"
#include "platform/QueryFields.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace ux8400 {
QString CommandLine(const QString &dottedAddress, int unit, const QString &command)
{
    return QStringLiteral("-T ") + dottedAddress + QStringLiteral(" 22000 ") + QString::asprintf("%2.2d", unit) + QLatin1Char(' ') + command +
           QStringLiteral(" x UX8400");
}

// An empty file counts as read and gives an empty line; line is cleared first, so a failure leaves
// no earlier answer in it.
bool ReadAnswer(const QString &path, QString &line)
{
    line.clear();
    QFile f(path);
    if (!f.exists() || f.size() > MaxAnswerBytes || !f.open(QIODevice::ReadOnly)) return false;
    QByteArray first = f.readLine(MaxAnswerBytes);
    while (first.endsWith('\n') || first.endsWith('\r')) first.chop(1);
    line = QString::fromLatin1(first);
    return true;
}

// "000125" followed by at least one more character gives 125.
int UserCount(const QString &line)
{
    if (line.size() < 7) return -1;
    bool ok = false;
    const int n = line.left(6).toInt(&ok);
    return ok && n >= 0 ? n : -1;
}

QString UserId(const QString &line)
{
    if (line.size() < 13) return QString();
    const QString id = line.mid(6, 6);
    // The ID becomes part of a file name, so only the ASCII digits pass.
    for (QChar c : id)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QString();
    return id;
}
} // namespace ux8400

TUX8400Upload::TUX8400Upload(const QString &exchangeFolder, const QString &templatesFolder)
    : folder_(exchangeFolder), templates_(templatesFolder)
{
    // Paths are made by plain concatenation, so both folders need the closing slash.
    if (!folder_.endsWith(QLatin1Char('/'))) folder_ += QLatin1Char('/');
    if (!templates_.endsWith(QLatin1Char('/'))) templates_ += QLatin1Char('/');
}

QList<TUX8400Entry> TUX8400Upload::Terminals(StationDb &db)
{
    QList<TUX8400Entry> out;
    TQuery q(db.Query1.DatabaseName);
    // A failed query gives an empty list, just as a table without such rows does.
    if (!db.RunSQL(q, QStringLiteral("select * from rdrmain where controller_type='UX8400' order by tag_name"), true)) return out;
    for (; !q.Eof(); q.Next()) {
        const TAddressedDevice device = ReaderRowDevice(q, query_fields::trimmedField(q, QStringLiteral("Tag_Name")), 0);
        out << TUX8400Entry{device.Name, device.Unit, device.Address};
    }
    return out;
}

void TUX8400Upload::message(const QString &text)
{
    if (Hooks.Message) Hooks.Message(text);
}

// With wait, true means that the flag file appeared; without it, only that the program was
// started. A failed start and a flag that never came both return false, and callers cannot tell
// them apart.
bool TUX8400Upload::run(const QString &address, int unit, const QString &command, bool wait)
{
    // A stale answer must not pass for this run's.
    QFile::remove(folder_ + QStringLiteral("uxcom.flg"));
    if (wait) QFile::remove(folder_ + QStringLiteral("uxcom.dat"));
    const QStringList args = QProcess::splitCommand(ux8400::CommandLine(address, unit, command));
    if (!Hooks.Start || !Hooks.Start(ProgramPath, args, folder_)) {
        DText(999, QStringLiteral("<UX8400Up> cannot start ") + ProgramPath);
        return false;
    }
    if (!wait) return true;
    // 100 checks 50 ms apart allow about five seconds; the check after the loop catches a flag
    // that came during the last pause.
    for (int i = 0; i < FlagChecks; ++i) {
        if (QFile::exists(folder_ + QStringLiteral("uxcom.flg"))) return true;
        if (Hooks.Sleep) Hooks.Sleep(CheckMs);
    }
    return QFile::exists(folder_ + QStringLiteral("uxcom.flg"));
}

// True means that the end of the user list was reached, not that every user was stored: skipped
// users and failed writes are noted and the copy goes on.
bool TUX8400Upload::Upload(const TUX8400Entry &entry)
{
    try {
        const QString failed = InIntern(360, QStringLiteral("Failed to Connect."));
        QString address;
        // A conversion error leaves the address empty, so it ends in the same message as an empty
        // result.
        try {
            address = DigitsToIP(entry.Address12.left(12));
        } catch (const EConvertError &) {
        }
        if (address.isEmpty()) {
            message(failed);
            return false;
        }
        QString line;
        if (!run(address, entry.Unit, QStringLiteral("GU"), true) || !ux8400::ReadAnswer(folder_ + QStringLiteral("uxcom.dat"), line) ||
            ux8400::UserCount(line) < 0) {
            message(failed);
            return false;
        }
        if (Hooks.MemoLine) Hooks.MemoLine(QStringLiteral("Total Templates = ") + QString::number(ux8400::UserCount(line)));
        run(address, entry.Unit, QStringLiteral("RP"), false);
        if (Hooks.Sleep) Hooks.Sleep(500);
        int retries = 0;
        // A terminal never holds more users than this; the bound ends a program that never
        // reports the end of its list.
        for (int users = 0; users < 1000000; ++users) {
            if (!run(address, entry.Unit, QStringLiteral("DU"), true)) {
                // With MaxDuRetries at 10, the eleventh failure in a row gives up. Any successful
                // run sets the count back to zero.
                if (++retries > MaxDuRetries) {
                    message(failed);
                    return false;
                }
                // Cancels the loop's increment, so a failed run does not count as a user.
                --users;
                continue;
            }
            retries = 0;
            if (!ux8400::ReadAnswer(folder_ + QStringLiteral("uxcom.dat"), line)) {
                DText(999, QStringLiteral("<UX8400Up> uxcom.dat unreadable"));
                message(failed);
                return false;
            }
            if (line.size() < 13) return true;
            const QString id = ux8400::UserId(line);
            // A long enough answer with a bad ID is logged and passed over; the next DU run goes
            // on with the list.
            if (id.isEmpty()) {
                DText(999, QStringLiteral("<UX8400Up> bad answer: ") + line.left(40));
                continue;
            }
            const QString target = GuardedJoin(templates_, id + QStringLiteral(".Tmp"));
            if (target.isEmpty()) continue;
            // Without an AskOverwrite hook an existing template is replaced unasked.
            if (QFile::exists(target) && Hooks.AskOverwrite && !Hooks.AskOverwrite(QStringLiteral("Template for ") + id + QStringLiteral(" exists, overwrite ?"))) {
                if (Hooks.MemoLine) Hooks.MemoLine(id + QStringLiteral(" Skipped."));
                continue;
            }
            // The whole answer file is stored, not just the line read above, so it is opened again
            // before the next run deletes it.
            QFile src(folder_ + QStringLiteral("uxcom.dat"));
            QString why;
            if (src.size() > ux8400::MaxAnswerBytes || !src.open(QIODevice::ReadOnly) || !QDir().mkpath(templates_) ||
                !ReplaceDurably(target, src.readAll(), &why)) {
                DText(999, QStringLiteral("<UX8400Up> ") + id + QLatin1Char(' ') + why);
                if (Hooks.MemoLine) Hooks.MemoLine(id + QStringLiteral(" not stored."));
                continue;
            }
            if (Hooks.MemoLine) Hooks.MemoLine(id + QStringLiteral(" Retrieved."));
        }
        // Reached only when the loop's bound is used up without an end of the list.
        return false;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UX8400Up>") + QString::fromUtf8(e.what()));
        return false;
    }
}
