/*
 * Brings the cards on the controllers into line with their dates and with idle time. The dated
 * scans copy the card table into Row values, choose cards by date and by the first character of
 * spare2, send, and call mark only after a send succeeded, so a failed card comes up again at the
 * next scan. DeleteExpiredCards asks the operator and sends everything as one job;
 * InsDelStartExpiryCards runs without questions. For idle cards, PrepareInactiveCards keeps a row
 * per holder in cdactive and DeleteInactiveCards acts on the rows that are too old. RetrieveNotice
 * only reads.
 */
#include "access/CardValidity.h"

#include "access/CardSteps.h"
#include "access/ImportedCards.h"
#include "comm/commands/CardProgress.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/LineJobs.h"
#include "core/CardDates.h"
#include "core/CmsgLayout.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StopWaits.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"

#include <QCoreApplication>
#include <QtMath>

#include <algorithm>
#include <utility>

// A holder's fields as they were when the scan read them. mark builds the new name and spare2 from
// this copy, not from the row as it stands in the table by then.
struct TCardValidity::Row {
    QString Staff, Card, Name, Spare2;
    QDate Start, Expiry; // null: not given
};

namespace {
// A card whose start date has come (and that has not expired): only a card with a start date
// becomes valid on a day; one without has been valid since it was given and installed then.
bool StartDateHasCome(const QDate &start, const QDate &expiry, const QDate &today)
{
    // With a start on 10 March and an expiry on 20 March this holds from 10 to 19 March.
    return start.isValid() && CardValidOn(start, expiry, today);
}

// A column the table does not have reads as an empty string, so card tables with fewer columns can
// be scanned too.
QString text(const TQuery &q, const char *name)
{
    return q.HasField(QLatin1String(name)) ? q.FieldByName(QLatin1String(name)).AsString() : QString();
}

QDate dateField(const TQuery &q, const char *name)
{
    // A date that does not read is no date: the card is neither removed nor installed for it.
    return q.HasField(QLatin1String(name)) ? CardDateOf(q.FieldByName(QLatin1String(name))) : QDate();
}

// Year first and fixed width, so comparing two of these as text orders them by date. The skip
// dates and last_active_date are compared that way.
QString ymd(const QDate &d) { return d.toString(QStringLiteral("yyyyMMdd")); }

enum class Answer { Yes, No, Cancel, All };

// Both dialogs are reduced to the same four answers. A result that is none of the other three
// counts as Cancel, so nothing unexpected is taken for consent.
Answer ask(const QString &english, const QString &intl)
{
    if (IntlMode) {
        switch (CMessageDlg(intl, CmsgYesNoAllCancel)) {
        case CmsgAnswerYes: return Answer::Yes;
        case CmsgAnswerNo: return Answer::No;
        case CmsgAnswerAll: return Answer::All;
        default: return Answer::Cancel;
        }
    }
    MsgBox::Request r;
    r.title = EditionName;
    r.text = english;
    r.icon = MsgBox::Question;
    r.buttons = {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel"), QStringLiteral("All")};
    // The result is the position in r.buttons, so the cases must follow the order of that list.
    // Position 2, Cancel, falls to the default.
    switch (MsgBox::Show(r)) {
    case 0: return Answer::Yes;
    case 1: return Answer::No;
    case 3: return Answer::All;
    default: return Answer::Cancel;
    }
}
}

TCardValidity::TCardValidity(StationDb &db) : db_(db) {}

// Reads the whole table before any card is handled, so the updates and sends of a scan do not run
// while this query is still being walked.
QList<TCardValidity::Row> TCardValidity::readCards()
{
    QList<Row> rows;
    TQuery q(db_.Database1.DatabaseName);
    db_.RunSQL(q, QStringLiteral("select * from ") + ImportCardTable() + QStringLiteral(" order by staff_number"), true);
    for (q.First(); !q.Eof(); q.Next())
        rows << Row{text(q, "staff_number"), text(q, "card_number").trimmed(), text(q, "name"), text(q, "spare2"),
                    dateField(q, "starting_date"), dateField(q, "expiry_date")};
    return rows;
}

// "S" puts a "*" before the name, "T" takes a leading one away; the rest of spare2 stays.
void TCardValidity::mark(const Row &row, QChar m)
{
    QString name = row.Name;
    if (m == QLatin1Char('S') && !name.startsWith(QLatin1Char('*'))) name.prepend(QLatin1Char('*'));
    if (m == QLatin1Char('T') && name.startsWith(QLatin1Char('*'))) name.remove(0, 1);
    TQuery q(db_.Database1.DatabaseName);
    // The mark replaces the first character only: "SAB" marked with T is stored as "TAB", and an
    // empty spare2 becomes "T". As S and T share that place, installing a card clears its expiry
    // mark, and a later expiry is acted on again.
    db_.RunSQL(q, QStringLiteral("update ") + ImportCardTable() + QStringLiteral(" set spare2=:m, name=:n where card_number=:c"),
               {{QStringLiteral("m"), QString(m) + row.Spare2.mid(1)}, {QStringLiteral("n"), name}, {QStringLiteral("c"), row.Card}},
               false);
}

void TCardValidity::hideProgress()
{
    if (Progress) Progress->Show(false);
}

// Sends command 1 for the range from card to card, which is this one card. False means it was not
// sent or the command failed; callers then leave the holder's record as it was.
bool TCardValidity::DeleteThisCard(const QString &card)
{
    try {
        if (!Commands) {
            DText(10, QStringLiteral("<Zeviv.DeleteThisCard> no command layer: ") + card + QStringLiteral(" not sent"));
            return false;
        }
        TReaderTarget target;
        target.AllReaders = true;
        TSendCommandArgs args;
        args.FromCard = card;
        args.ToCard = card;
        args.CardTable = ImportCardTable();
        args.ReaderTable = QStringLiteral("rdrmain");
        return Commands->Send_Command(1, target, args);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Zeviv.DeleteThisCard>") + ExceptionText(e));
        return false;
    }
}

// Works in two phases. The loop only asks and gathers steps; the lambda sends afterwards does the
// sending and marking, as a job on Line or at once. A card answered No stays unmarked and is asked
// about again at the next scan.
void TCardValidity::DeleteExpiredCards()
{
    if (!IniCfg.Options.StartExpiryEnforce) return;
    try {
        if (Progress) Progress->ClearDisplay();
        const QDate today = Date();
        bool all = false;
        const auto stopped = [this] { return Progress && Progress->StopFlag; };
        // The operator answers every question first, with nothing held: the cards agreed to
        // reach the controllers afterwards, as one job on the line.
        struct Step {
            Row row;
            bool remove;
        };
        QList<Step> steps;
        for (const Row &row : readCards()) {
            bool remove = false;
            Answer a = Answer::No;
            // An expired card that already carries S falls through to the next test, which refuses
            // expired cards, and so ends at the continue.
            if (CardExpiredOn(row.Expiry, today) && !row.Spare2.startsWith(QLatin1Char('S'))) {
                remove = true;
                a = all ? Answer::All
                        : ask(QStringLiteral("Card ") + row.Card + QStringLiteral(" Expired, Delete from Readers ?"),
                              row.Card + QStringLiteral(" : ") + GetIText(453));
            } else if (StartDateHasCome(row.Start, row.Expiry, today) && !row.Spare2.startsWith(QLatin1Char('T'))) {
                a = all ? Answer::All
                        : ask(QStringLiteral("Card ") + row.Card + QStringLiteral(" Is Valid Now, Install to Readers ?"),
                              row.Card + QLatin1Char(' ') + GetIText(420) + QStringLiteral(", ") + GetIText(421) + QStringLiteral(" ?"));
            } else {
                continue;
            }
            // Cancel ends the questions but not the work: the steps gathered so far still go out.
            // With the answers Yes, No, Cancel for three cards, the first one is sent.
            if (a == Answer::Cancel) break;
            if (a == Answer::All) all = true;
            if (a == Answer::No) continue;
            // Stop pressed while a question was open ends the scan with nothing sent.
            if (stopped()) return;
            steps << Step{row, remove};
        }
        const bool onLine = Line != nullptr;
        // The job may run after this method has returned, so steps and stopped are captured by
        // value. The object itself is captured as a pointer and must outlive the job.
        const auto sends = [this, steps, stopped, onLine] {
            int expired = 0, valid = 0;
            bool first = true;
            for (const Step &step : steps) {
                // Between two cards the commands waiting for the line go first.
                if (!std::exchange(first, false)) CallBetweenCards();
                // Checked before each card, as the operator may press stop while the job runs. The
                // cards already done keep their marks, the others stay unmarked, and no summary is
                // shown.
                if (stopped() || DeviceWaitsAborted()) return false;
                if (step.remove) {
                    if (DeleteThisCard(step.row.Card)) {
                        mark(step.row, QLatin1Char('S'));
                        err_log(QStringLiteral("StartUp : Delete Expired Card ") + step.row.Card);
                    }
                    ++expired;
                } else {
                    if (CallDeleteSendOneCard(true, step.row.Card, QString())) {
                        mark(step.row, QLatin1Char('T'));
                        err_log(QStringLiteral("StartUp : Install Started Card ") + step.row.Card);
                    }
                    ++valid;
                }
            }
            if (expired > 0 || valid > 0) {
                const auto summary = [expired, valid] {
                    if (IntlMode)
                        CMessageDlg(QString::number(expired) + QLatin1Char(' ') + GetIText(454) + QStringLiteral(", ") + QString::number(valid) +
                                        QLatin1Char(' ') + GetIText(455),
                                    CmsgOkOnly);
                    else
                        MsgBox::Inform(EditionName, QString::number(expired) + QStringLiteral(" Cards Expired and ") + QString::number(valid) +
                                                        QStringLiteral(" Cards become Valid."));
                };
                // On the line the summary waits for the job's end: its box holds no command.
                if (onLine) QMetaObject::invokeMethod(QCoreApplication::instance(), summary, Qt::QueuedConnection);
                else summary();
            }
            hideProgress();
            return true;
        };
        // With nothing agreed to, no job is started, so the progress window has to be hidden here.
        if (steps.isEmpty()) hideProgress();
        else RunOnLine(Line, QStringLiteral("cards whose start or expiry date came"), sends);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<DeleteExpiredCards>") + ExceptionText(e));
    }
}

// The daily run asks nothing and sends directly from this loop instead of through Line. On a
// server database it makes two passes, installs first and then removals, each with its own skip
// date; on the other kinds one pass does both without skip dates. The closing log line is written
// also after a std::exception cut the run short.
void TCardValidity::InsDelStartExpiryCards()
{
    err_log(QStringLiteral("Start/Expiry Date Enforcement Started."));
    try {
        const QDate today = Date();
        const bool server = db_.Kind() == DbKind::Server;
        const QString card70 = InIntern(70, QStringLiteral("Card")) + QLatin1Char(':');
        const auto audit = [this](const QString &action, const QString &target) {
            if (Hooks.WriteToAuditTrail) Hooks.WriteToAuditTrail(action, target);
        };
        // Between two cards' sends the commands waiting for the line go first.
        bool sentBefore = false;
        // The first call only sets sentBefore; later calls let the waiting commands through first.
        // Once the station is stopping this answers false, and the remaining cards are passed over
        // without a mark or a log line, so the next run finds them.
        const auto pause = [&sentBefore] {
            if (std::exchange(sentBefore, true)) CallBetweenCards();
            return !DeviceWaitsAborted();
        };
        // The empty reader tag means every reader. who appears only in the log: the staff number
        // or the name, depending on the pass.
        const auto install = [&](const Row &row, const QString &who) {
            if (!pause()) return;
            if (CallDeleteSendOneCard(true, row.Card, QString())) {
                mark(row, QLatin1Char('T'));
                err_log(who + QStringLiteral(" Started & Installed."));
                audit(InIntern(823, QStringLiteral("Auto Install")), card70 + row.Card);
            } else {
                err_log(who + QStringLiteral(" - Failed to install."));
            }
        };
        const auto remove = [&](const Row &row, const QString &who, const QString &failure) {
            if (!pause()) return;
            if (CallDeleteSendOneCard(false, row.Card, QString())) {
                mark(row, QLatin1Char('S'));
                err_log(who + QStringLiteral(" Expired & Deleted."));
                audit(InIntern(824, QStringLiteral("Auto Delete")), card70 + row.Card);
            } else {
                err_log(who + failure);
            }
        };
        const QList<Row> rows = readCards();
        if (!server) {
            for (const Row &row : rows) {
                // A start counts only while the card has not expired, so this test and the next
                // exclude each other and a row causes at most one send.
                if (StartDateHasCome(row.Start, row.Expiry, today) && !row.Spare2.startsWith(QLatin1Char('T'))) install(row, row.Staff);
                if (CardExpiredOn(row.Expiry, today) && !row.Spare2.startsWith(QLatin1Char('S'))) remove(row, row.Staff, QStringLiteral(" Failed to delete."));
            }
        } else {
            // Cards that started (or expired) before these dates were dealt with long ago.
            const QString skipIns = IniCfg.Options.ExpSkipCardBef, skipDel = IniCfg.Options.ExpSkipDelCardBef;
            if (!skipIns.isEmpty()) DText(10, QStringLiteral("Ins.Ignore cards before ") + skipIns);
            for (const Row &row : rows) {
                if (!StartDateHasCome(row.Start, row.Expiry, today) || row.Spare2.startsWith(QLatin1Char('T'))) continue;
                // This compares text, so the setting has to be in yyyyMMdd form. With 20200101 a
                // card that started on 31 December 2019 is passed over, and one that started on 1
                // January 2020 is installed.
                if (!skipIns.isEmpty() && (row.Start.isNull() || ymd(row.Start) < skipIns)) continue;
                install(row, row.Name);
            }
            if (!skipDel.isEmpty()) DText(10, QStringLiteral("Del.Ignore cards before ") + skipDel);
            for (const Row &row : rows) {
                if (!CardExpiredOn(row.Expiry, today) || row.Spare2.startsWith(QLatin1Char('S'))) continue;
                if (!skipDel.isEmpty() && ymd(row.Expiry) < skipDel) continue;
                if (IniCfg.Email.ExpiredCardAlert) EmailExpiredCardInfo(row.Card);
                remove(row, row.Name, QStringLiteral(" - Failed to delete."));
            }
        }
        hideProgress();
    } catch (const std::exception &e) {
        err_log(QStringLiteral("<InsDelStartExpiryCards>") + ExceptionText(e));
    }
    err_log(QStringLiteral("Start/Expiry Date Enforcement Ended."));
}

// Called before the removal is tried, so a body here would run also for cards whose removal then
// fails.
void TCardValidity::EmailExpiredCardInfo(const QString &) {}

// Gives each holder without a cdactive row one dated today, so a new card counts its idle days
// from now and is not taken for idle at once. Then it deletes the rows whose holder is gone. Both
// steps match by staff number.
void TCardValidity::PrepareInactiveCards()
{
    if (CardInactiveDays <= 0) return;
    try {
        const QString table = ImportCardTable();
        // The inserts run while q is still being walked, so they need a query object of their own.
        TQuery q(db_.Database1.DatabaseName), ins(db_.Database1.DatabaseName);
        db_.RunSQL(q, QStringLiteral("select staff_number, card_number from ") + table +
                          QStringLiteral(" c where not exists (select 1 from cdactive a where a.staff_number=c.staff_number)"),
                   true);
        const QString today = ymd(Date());
        for (q.First(); !q.Eof(); q.Next())
            db_.RunSQL(ins, QStringLiteral("insert into cdactive(staff_number, card_number, last_active_date, status) values(:s, :c, :d, 'A')"),
                       {{QStringLiteral("s"), text(q, "staff_number")}, {QStringLiteral("c"), text(q, "card_number")}, {QStringLiteral("d"), today}},
                       false);
        db_.RunSQL(q, QStringLiteral("delete from cdactive where not exists (select 1 from ") + table +
                          QStringLiteral(" c where c.staff_number=cdactive.staff_number)"),
                   false);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Zeviv.PrepareInactiveCards>") + ExceptionText(e));
    }
}

void TCardValidity::DeleteInactiveCards()
{
    try {
        // With 30 days, a run on 31 March gives 1 March as the cutoff. A card last active on 1
        // March stays; one last active the day before is removed.
        const QString cutoff = ymd(Now().addDays(-CardInactiveDays).date());
        const QString table = ImportCardTable();
        TQuery idle(db_.Database1.DatabaseName), q(db_.Database1.DatabaseName);
        if (!db_.RunSQL(idle, QStringLiteral("select * from cdactive where last_active_date<:d and coalesce(status, '')<>'E'"),
                        {{QStringLiteral("d"), cutoff}}, true))
            return;
        for (idle.First(); !idle.Eof(); idle.Next()) {
            const QString card = text(idle, "card_number").trimmed(), staff = text(idle, "staff_number");
            // The holder is demoted only after the removal went out. Otherwise the table would say
            // "No Acc" while the controllers still let the card in.
            if (!DeleteThisCard(card)) {
                err_log(QStringLiteral("Inactive: card removal failed. [") + card + QLatin1Char(']'));
                continue;
            }
            // Read before the update below overwrites it, so that the log line can name the level
            // the holder had.
            QString level;
            if (db_.RunSQL(q, QStringLiteral("select access_level from ") + table + QStringLiteral(" where staff_number=:s"),
                           {{QStringLiteral("s"), staff}}, true))
                level = text(q, "access_level");
            err_log(QStringLiteral("Inactive: ") + card + QStringLiteral(" was removed from controllers for staff ") + staff +
                    QStringLiteral(" with accessibility [") + level + QLatin1Char(']'));
            db_.RunSQL(q, QStringLiteral("update ") + table + QStringLiteral(" set access_level='No Acc' where staff_number=:s"),
                       {{QStringLiteral("s"), staff}}, false);
        }
        hideProgress();
    } catch (const std::exception &e) {
        err_log(QStringLiteral("<DelInactive>") + ExceptionText(e));
    }
}

// The lines are returned and also put into the notices window. Without any line the window is not
// touched, so older notices stay in it.
QStringList TCardValidity::RetrieveNotice()
{
    QStringList lines;
    const int days = IniCfg.Notifications.ExpiryDays;
    if (days <= 0) return lines;
    try {
        const QDateTime now = Now();
        const QDate limit = now.addDays(days).date();
        // Read whole and compared here: the two kinds keep dates in different forms.
        QList<std::pair<QDate, QString>> due;
        // There is no lower limit: cards whose expiry date passed long ago are listed too.
        for (const Row &row : readCards())
            if (!row.Expiry.isNull() && row.Expiry <= limit) due << std::make_pair(row.Expiry, row.Card + QLatin1Char(' ') + row.Name.trimmed());
        // Earliest expiry first. The stable sort keeps the staff number order of readCards among
        // cards that expire on the same day.
        std::stable_sort(due.begin(), due.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[expiry, who] : due) {
            // A card expires at midnight, as its expiry date begins. At noon on 10 March an expiry
            // on 12 March is 1.5 days away and reads as 2 days; one on 10 March gives -0.5, which
            // rounds up to 0 and reads as already expired.
            const double left = now.msecsTo(QDateTime(expiry, QTime(0, 0))) / 86400000.0;
            const int whole = int(qCeil(left));
            lines << (whole > 0 ? who + QStringLiteral(" will expire in ") + QString::number(whole) + QStringLiteral(" days")
                                : who + QStringLiteral(" already expired."));
        }
        if (!lines.isEmpty()) {
            if (Hooks.ClearNotice) Hooks.ClearNotice();
            for (const QString &l : lines)
                if (Hooks.AddNotice) Hooks.AddNotice(l);
            if (Hooks.ShowNotice) Hooks.ShowNotice();
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RetrieveNotice>") + ExceptionText(e));
    }
    return lines;
}
