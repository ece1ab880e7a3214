/*
 * Reads and stores the names and rows of door or floor access levels and sends the readers' tables
 * that changed. The kind given to the constructor picks the main table, and the selects go through
 * lookup, which keeps an empty result apart from a failed one. Changed readers gather in
 * PendingReaders through addPending. Close puts the question to the derived class and lets it
 * send; sendPending then works through the list and leaves in it the readers that failed, so a
 * later close can try them again.
 */
#include "access/LevelService.h"

#include "comm/commands/UserCommands.h"
#include "core/DbTransaction.h"
#include "comm/commands/CommandGlobals.h"
#include "core/AdminMessages.h"
#include "core/AuditTrail.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/ReservedWords.h"
#include "core/StationDb.h"
#include "platform/Compat.h"

#include <QSet>

// Compares without regard to case or outer blanks, so " acc all " is protected. The English names
// stay protected when translated ones are in use. A blank level answers false, so a caller that
// must refuse blanks tests for them itself, as rowChoiceOk does.
bool ProtectAcc(const QString &level)
{
    const QString l = level.trimmed();
    if (l.isEmpty()) return false;
    QStringList builtIn{QStringLiteral("Acc All"), QStringLiteral("No Acc")};
    if (ReservedWordsTranslated()) builtIn << RSAccAll << RSNoAcc;
    for (const QString &b : builtIn)
        if (!b.isEmpty() && l.compare(b.trimmed(), Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString DupAccName(const QStringList &existing)
{
    QSet<QString> present;
    // Trimmed and upper-cased, so a stored "access001 " still takes the number 1. With Access001
    // and Access003 in the list the proposal is Access002.
    for (const QString &e : existing) present.insert(e.trimmed().toUpper());
    for (int n = 1; n <= 999; ++n) {
        const QString name = QStringLiteral("Access") + Format(QStringLiteral("%3.3d"), n);
        if (!present.contains(name.toUpper())) return name;
    }
    // Reached only when all 999 numbers are taken, so this name is itself in the list.
    return QStringLiteral("Access999");
}

// The table name is joined into the SQL text because a table name cannot be a bound value; it is
// one of these two literals. The database is held by reference and must outlive the service.
TLevelService::TLevelService(StationDb &db, bool sqlDatabase, Kind kind)
    : db_(db), sql_(sqlDatabase), kind_(kind),
      mainTable_(kind == Door ? QStringLiteral("accmain") : QStringLiteral("faccmain"))
{
}

TLookup TLevelService::lookup(TQuery &q, const QString &sql, const QVariantMap &params)
{
    // Callers pass a query built without a database, so it is set here before the statement runs.
    // On Found the rows stay in the caller's query to be walked.
    q.DatabaseName = db_.Database1.DatabaseName;
    if (db_.RunSQL(q, sql, params, true)) return TLookup::Found;
    // RunSQL answers false for an empty result and for a failure; only a failure leaves
    // the query closed.
    return q.Active() ? TLookup::None : TLookup::Failed;
}

// Tells the operator about the failure itself, so a caller only passes the false on and shows no
// second message.
bool TLevelService::change(const QString &sql, const QVariantMap &params, const QString &what)
{
    TQuery q(db_.Database1.DatabaseName);
    if (db_.RunSQL(q, sql, params, false)) return true;
    MsgBox::Inform(EditionName, QStringLiteral("Database Error: ") + what + QStringLiteral(" not saved."), MsgBox::Error);
    return false;
}

QStringList TLevelService::tags(const QString &sql)
{
    QStringList list;
    TQuery q;
    // An empty list stands for a table without rows and for a failed read alike; a caller that
    // must tell them apart uses lookup.
    if (lookup(q, sql) != TLookup::Found) return list;
    for (q.First(); !q.Eof(); q.Next()) list << q.Fields(0).AsString().trimmed();
    return list;
}

QStringList TLevelService::Levels()
{
    return tags(QStringLiteral("select tag_name from ") + mainTable_ + QStringLiteral(" order by tag_name"));
}

QList<TLevelRow> TLevelService::Rows(const QString &level)
{
    QList<TLevelRow> rows;
    TQuery q;
    // The door and floor tables name their level and zone columns differently, and only the floor
    // table is asked for FzNo, which stays empty in door rows.
    const bool door = kind_ == Door;
    const QString sql = door ? QStringLiteral("select * from acclvl where acc_tag=:l")
                             : QStringLiteral("select * from facclvl where facc_tag=:l");
    if (lookup(q, sql, {{QStringLiteral("l"), level}}) != TLookup::Found) return rows;
    for (q.First(); !q.Eof(); q.Next()) {
        TLevelRow r;
        r.Reader = q.FieldByName(QStringLiteral("Reader_Tag")).AsString().trimmed();
        r.Zone = q.FieldByName(door ? QStringLiteral("Acc_Tz") : QStringLiteral("Flr_Zone")).AsString().trimmed();
        if (!door) r.FzNo = q.FieldByName(QStringLiteral("FzNo")).AsString().trimmed();
        rows << r;
    }
    return rows;
}

TLookup TLevelService::ReaderExists(const QString &reader)
{
    TQuery q;
    // The three-way answer is passed on, so a failed read is not mistaken for a reader that does
    // not exist.
    return lookup(q, QStringLiteral("select * from rdrmain where tag_name=:r"), {{QStringLiteral("r"), reader}});
}

QString TLevelService::NewAccName()
{
    try {
        QSet<QString> taken;
        // Upper-cased like the candidates below, so a stored "ACCLVL1" takes Acclvl1. With Acclvl0
        // and Acclvl2 stored in the local door table, the proposal is Acclvl1.
        for (const QString &t : Levels()) taken.insert(t.toUpper());
        // The server's names count from 1, the local tables' from 0; the floor levels of the
        // local tables carry their own prefix.
        const QString prefix = (!sql_ && kind_ == Floor) ? QStringLiteral("FAcclvl") : QStringLiteral("Acclvl");
        const int first = sql_ ? 1 : 0;
        // Both ranges hold 99999 names: 1 to 99999 on the server, 0 to 99998 locally. The local
        // error text shows last + 1, the number of names tried.
        const int last = sql_ ? 99999 : 99998;
        for (int n = first; n <= last; ++n) {
            const QString name = prefix + QString::number(n);
            if (!taken.contains(name.toUpper())) return name;
        }
        if (!sql_) {
            if (kind_ == Door)
                DText(999, QStringLiteral("Access Level DataBase Error ! [") + QString::number(last + 1) + QLatin1Char(']'));
            else
                MsgBox::Inform(EditionName, QStringLiteral("Access Level DataBase Error!!"), MsgBox::Warning);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<NewAccName> ") + ExceptionText(e));
    }
    return {};
}

TNewLevel TLevelService::NewLevel(const QString &name)
{
    const QString n = name.trimmed();
    if (n.isEmpty()) return TNewLevel::Blank;
    if (!IsOneLineText(n)) {
        TellOperator(NotOneLineMessage(n), 0, QString(), MsgBox::Error);
        return TNewLevel::NotOneLine;
    }
    TQuery q;
    // Looked up before the insert so that a duplicate gets its own answer and message. A failed
    // lookup ends here too: without knowing whether the name exists, nothing is inserted.
    switch (lookup(q, QStringLiteral("select * from ") + mainTable_ + QStringLiteral(" where tag_name=:n"), {{QStringLiteral("n"), n}})) {
    case TLookup::Failed: return TNewLevel::Failed;
    case TLookup::Found:
        TellOperator(n + QStringLiteral(" Already Defined."), 845, QString(), MsgBox::Error);
        if (IntlMode) DText(10, n + QStringLiteral(" Already Defined."));
        return TNewLevel::Exists;
    case TLookup::None: break;
    }
    if (!change(QStringLiteral("insert into ") + mainTable_ + QStringLiteral(" (tag_name) values (:n)"), {{QStringLiteral("n"), n}}, n))
        return TNewLevel::Failed;
    // Written only after the insert took, and for door levels only; a new floor level leaves no
    // entry here.
    if (kind_ == Door) WriteToAuditTrail(db_, QStringLiteral("Acc.Level: New"), n);
    return TNewLevel::Stored;
}

bool TLevelService::together(const QList<std::pair<QString, QVariantMap>> &steps)
{
    // Inside a caller's transaction the caller commits; a failed step still answers false.
    TDbTransaction transaction(db_);
    TQuery q(db_.Database1.DatabaseName);
    // The first failed step returns before the commit, so the steps already run are rolled back
    // with the transaction and the later ones never start.
    for (const auto &[sql, params] : steps)
        if (!db_.RunSQL(q, sql, params, false)) return false;
    return transaction.TryCommit(QStringLiteral("<Level.Commit>"));
}

bool TLevelService::commit(TDbTransaction &transaction, const QString &what)
{
    if (transaction.TryCommit(QStringLiteral("<Level.Commit>"))) return true;
    MsgBox::Inform(EditionName, QStringLiteral("Database Error: ") + what + QStringLiteral(" not saved."), MsgBox::Error);
    return false;
}

bool TLevelService::Close()
{
    try {
        if (!AskToSend()) {
            // Refusing holds back only added access. The answer stays false even when revocations
            // were sent.
            if (HasRevocations()) SendRevocations();
            return false;
        }
        SendChanges();
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<LevelClose>") + ExceptionText(e));
        return false;
    }
}

void TLevelService::addPending(const QString &reader)
{
    if (!PendingReaders.contains(reader)) PendingReaders << reader;
}

bool TLevelService::send(quint8 code, const QString &reader)
{
    const TReaderTarget t = TReaderTarget::One(reader);
    // False makes sendPending keep the reader in its list as unsent.
    if (!Commands) {
        DText(10, QStringLiteral("<LevelSend> no command layer: ") + reader + QStringLiteral(" not sent"));
        return false;
    }
    TSendCommandArgs args;
    args.Report = Report;
    return Commands->Send_Command(code, t, args);
}

void TLevelService::sendPending(const std::function<bool(const QString &reader)> &sendOne, const QString &failCaption)
{
    const bool saved = ShowSendFailures;
    // Switched off so that failures are gathered into one message at the end. Exceptions are
    // caught for each reader, so one failure neither stops the others nor skips the restore below.
    ShowSendFailures = false;
    QStringList left;
    // The loop walks the member list itself and the list is replaced afterwards, so sendOne must
    // not add or remove pending readers.
    for (const QString &reader : PendingReaders) {
        bool ok = false;
        try {
            ok = sendOne(reader);
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<AccClo>") + ExceptionText(e));
        }
        if (!ok) left << reader;
    }
    ShowSendFailures = saved;
    // With R1, R2 and R3 pending and only R2 failing, both lists end as just R2.
    PendingReaders = left;
    FailedReaders = left;
    if (!left.isEmpty()) {
        const QString list = left.join(QLatin1Char(','));
        // The caption must begin with "Fail to Send": its 12 characters are cut off for the last
        // argument, so "Fail to Send Tz: " with R2 left passes " Tz: R2".
        if (IntlMode) TellOperator(failCaption + list, 549, failCaption.mid(QStringLiteral("Fail to Send").size()) + list);
        else MsgBox::Inform(EditionName, failCaption + list, MsgBox::Error);
    }
}

bool TLevelService::rowChoiceOk(const QString &level, const QString &reader, const QString &zone)
{
    // A protected or empty level is refused without a message; only a missing reader or zone is
    // told, the reader first, so the operator sees one message at a time.
    if (ProtectAcc(level) || level.isEmpty()) return false;
    if (reader.trimmed().isEmpty()) {
        TellOperator(QStringLiteral("Please Select Controller."), 843);
        return false;
    }
    if (zone.trimmed().isEmpty()) {
        TellOperator(QStringLiteral("Please Select Time Zone."), 844);
        return false;
    }
    return true;
}
