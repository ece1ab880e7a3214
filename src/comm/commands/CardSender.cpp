/*
 * Runs one card command over a range of readers and, at each reader, over a range of cards.
 * Send_Card_Command checks the ranges, walks the readers and hands each card to oneCard, which
 * works out the card's access slot, dates and PIN, sends through sendCard and writes the outcome
 * to Progress; IncCard then gives the next card, or "END". The card table, the direct list and its
 * index are members shared by these steps, so letOthersThrough saves and restores them around
 * other jobs run between two cards. A card that may not be at a reader today is removed from it
 * instead of installed.
 */
#include "comm/commands/CardSender.h"

#include "comm/commands/CommandData.h"
#include "comm/commands/CommandGlobals.h"
#include "comm/commands/DeviceWalk.h"
#include "comm/trans/ReaderDevice.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/LanCipher.h"
#include "comm/wire/PollState.h"
#include "comm/wire/UserCommandTable.h"
#include "comm/wire/WireProtocol.h"
#include "core/CardDates.h"
#include "core/Conversions.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationSleep.h"
#include "core/StopWaits.h"
#include "platform/Clock.h"
#include "platform/Compat.h"

#include <QCoreApplication>
#include <exception>
#include "core/StationRole.h"

namespace {
using station_role::serverKind;
using station_role::intl;

// For these codes a card that has not started yet, or has no access at the reader, is taken off
// it. Code 2 sends only a PIN and is tested separately where it needs the same removal.
bool isInstallVerb(int code) { return code == 0 || code == 29 || code == 38 || code == 43 || code == 48; }

// True means the reader is to be skipped, and only then does notOnLine tell why: false when a
// modem is connected but the reader is not in its list, true when no modem is connected and the
// reader is a modem-linked one.
bool modemNotReachable(TUserCommands &cmds, const QString &reader, bool &notOnLine)
{
    if (ModemConnected) {
        for (const TModemReader &m : ModemReaderList)
            if (m.Name == reader) return false;
        notOnLine = false;
        return true;
    }
    notOnLine = true;
    return cmds.Drv.ScanList().IsModemLinked(reader) != 0;
}
} // namespace

// What one card of a run needs of its reader and what it reports back to the run.
struct TCardSender::CardRun {
    // Built anew for each card. The reference members are bound to variables of Send_Card_Command,
    // so counts and flags changed while handling one card are still there for the next.
    quint8 code;
    bool force;
    // The reader the run is at, as its row gives it.
    const TAddressedDevice &device;
    const QString &name, &past, &present;
    QDate today;
    bool cardDirect;
    int &successes, &failures;
    // readerFailed makes the whole run return false; stopped ends the cards at this reader. A
    // failed card sets the first alone, so the following cards are still tried.
    bool &readerFailed, &stopped;
    QString &step;
    // The readers of a client's run not carried out: withdrawn by its operator, or not sent
    // because its server was away.
    QStringList &withdrawn, &away;
};

// Called after a send has failed, to tell a real failure from a command that was never carried
// out. True means the outcome is reported here and the caller must not count it; false leaves the
// counting and the failure line to the caller.
bool TCardSender::notCarriedOut(CardRun &run, const QString &card)
{
    bool fromController = false;
    const TUserCommands::TTargetEnd end = cmds_.TakeTargetEnd(fromController);
    if (end == TUserCommands::TTargetEnd::Unanswered) {
        // Left as the failure it is counted as; the flags stay for whoever reads them.
        cmds_.LastOutcomeUnknown = true;
        cmds_.LastNoAnswerFromController = fromController;
        return false;
    }
    if (end == TUserCommands::TTargetEnd::Failed) return false;
    const bool withdrawn = end == TUserCommands::TTargetEnd::Withdrawn;
    (withdrawn ? run.withdrawn : run.away).append(run.device.Name);
    const QString line = run.device.Name + QStringLiteral(" : ") +
                         (withdrawn ? QStringLiteral("Withdrawn, not carried out") : QStringLiteral("Server not reachable, not sent")) +
                         QStringLiteral(" : ") + card;
    status(line);
    Progress.Edit3 = withdrawn ? QStringLiteral("Withdrawn") : QStringLiteral("Not sent");
    Progress.AddLines(line);
    DText(0, line);
    // The reader's cards after it go no further: nothing of the run reaches the server now.
    run.readerFailed = true;
    // Ends the card loop at this reader. The failure counter stays as it was, but readerFailed
    // still makes the run return false.
    run.stopped = true;
    return true;
}

TCardSender::TCardSender(TUserCommands &commands, TCommandData &data, StationDb &db)
    : cmds_(commands), data_(data), db_(db)
{
}

void TCardSender::status(const QString &text)
{
    if (cmds_.Hooks.ShowUserStatus) cmds_.Hooks.ShowUserStatus(text);
}

// Stands in for a device hook that is not set: the false it returns goes through sendCard as a
// failed send, so the card is reported as failed.
bool TCardSender::notAvailable(const QString &family, const QString &reader)
{
    DText(999, QStringLiteral("<SCC> ") + family + QStringLiteral(" not available for ") + reader);
    return false;
}

// Models that get no PIN command. OV5010 matches the family test by its fifth character, a digit,
// and its sixth, a 0; OV5300 does not match, as it does not begin with OV50.
bool TCardSender::NoPinModel(const QString &model)
{
    for (const char *m : {"OV4000", "OV4500", "YBF7", "YBF18", "JW764"})
        if (model == QLatin1String(m)) return true;
    // The OV50x0 family: OV5000, OV5010, ... OV5090.
    if (model.size() == 6 && model.startsWith(QLatin1String("OV50")) && model.at(4).isDigit() && model.at(5) == QLatin1Char('0'))
        return true;
    // These match anywhere in the name, so PD4000 is covered by "PD" and every lift model, known
    // by "0L", is covered too.
    return model.contains(QLatin1String("CX")) || model.contains(QLatin1String("PD")) || model.contains(QLatin1String("0L"));
}

// ====================================================================== checks and walkers

bool TCardSender::Verify_Cards(QString &fromCard, QString &toCard, bool allCards)
{
    try {
        // Ten-digit cards are only checked for being present. With allCards an empty start widens
        // the range to the full span, while a given start keeps the caller's range.
        if (TenDigitCard) {
            if (allCards) {
                if (fromCard.isEmpty()) {
                    fromCard = QStringLiteral("0000000000");
                    toCard = QStringLiteral("4294967295");
                }
                return true;
            }
            return !fromCard.isEmpty() && !toCard.isEmpty();
        }
        if (allCards) {
            if (fromCard.isEmpty()) {
                fromCard = QStringLiteral("000000");
                toCard = QStringLiteral("999999");
            }
            return true;
        }
        // An empty text passes this test, which is why a blank end card is still caught by its own
        // check further down.
        const auto digits = [](const QString &t) {
            for (QChar ch : t)
                if (!ch.isDigit()) return false;
            return true;
        };
        QString problem;
        // The first problem found is the one logged. The range is compared as text, which agrees
        // with number order while both ends have the same width: "000045" is below "000123".
        if (fromCard.isEmpty()) problem = QStringLiteral("Invalid start card number (blank)");
        else if (!digits(fromCard)) problem = QStringLiteral("Invalid start card number (non-number: ") + fromCard + QLatin1Char(')');
        else if (!digits(toCard)) problem = QStringLiteral("Invalid end card number (non-number)");
        else if (toCard.isEmpty()) problem = QStringLiteral("Invalid end card number (blank)");
        else if (toCard < fromCard) problem = QStringLiteral("Invalid card number range!");
        if (!problem.isEmpty()) {
            DText(999, problem);
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.Verify_Cards>") + ExceptionText(e));
        return false;
    }
}

// Gives the card after this one, or "END" when there is none or an exception occurs. It knows
// nothing of the range's end; the loop in Send_Card_Command compares the answer with toCard.
QString TCardSender::IncCard(const QString &card)
{
    QString answer = QStringLiteral("END");
    try {
        // A direct run steps through the list built for the reader and ignores the card passed in.
        if (cardDirectRun_) {
            ++CardDirectIndex;
            return CardDirectIndex < CardDirectList.size() ? CardDirectList.at(CardDirectIndex) : answer;
        }
        QString next;
        bool ok = false;
        const qint64 value = card.toLongLong(&ok);
        if (TenDigitCard) {
            if (!ok || card < QLatin1String("0000000000") || card > QLatin1String("4294967295") || value >= 4294967295LL) return answer;
            next = QString::number(value + 1).rightJustified(10, QLatin1Char('0'));
        } else {
            // Nothing follows 999999, so the walk ends there, also when that number was handed out
            // below as the magic card.
            if (!ok || card < QLatin1String("000000") || card >= QLatin1String("999999")) return answer;
            next = QString::number(value + 1).rightJustified(6, QLatin1Char('0'));
        }
        // Guards against a walk that does not move forward. An unpadded "5" gives "000006", which
        // as text is below "5", so the walk ends instead of going back.
        if (next <= card) return answer;
        // Searching from the next number upward skips gaps: after 000123 the search starts at
        // 000124 and may find 000200. When nothing is found and the magic card is on, 999999 is
        // offered last; a six-digit range takes it only if it reaches that far.
        TQuery q(db_.Database1.DatabaseName);
        if (db_.RunSQL(q, QStringLiteral("select card_number from ") + cardTable_ +
                              QStringLiteral(" where card_number >= :c order by card_number"),
                       {{QStringLiteral("c"), next}}, true))
            answer = q.FieldByName(QStringLiteral("card_number")).AsString().trimmed();
        else if (MagicCardOn)
            answer = QStringLiteral("999999");
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.IncCard>") + ExceptionText(e));
    }
    return answer;
}

// Goes from the card to its access level, from level and reader to a time zone name, and from that
// name to its number at the reader. A missing card, a missing level row or an exception gives 0,
// which oneCard treats as no access.
int TCardSender::GetCardTZinRdr(const QString &reader, const QString &card)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        DText(30, QStringLiteral("cardstr=") + card);
        if (!db_.RunSQL(q, QStringLiteral("select * from ") + cardTable_ + QStringLiteral(" where card_number=:c"),
                        {{QStringLiteral("c"), card}}, true))
            return 0;
        const QString level = q.FieldByName(QStringLiteral("access_level")).AsString().trimmed();
        DText(30, level + QLatin1Char(',') + reader);
        if (!db_.RunSQL(q, QStringLiteral("select * from acclvl where reader_tag=:r and acc_tag=:a"),
                        {{QStringLiteral("r"), reader}, {QStringLiteral("a"), level}}, true))
            return 0;
        const QString tz = q.FieldByName(QStringLiteral("acc_Tz")).AsString().trimmed();
        DText(30, reader + QLatin1Char(',') + tz);
        return data_.Lookups.GetTZNo(reader, tz);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.GetCardTZinRdr>") + ExceptionText(e));
        return 0;
    }
}

// Rewrites the slot text for a reader in the reject-exit list: "05" becomes "R5", and a second
// character that is not a digit gives "RA". Anything after the second character is dropped; other
// readers keep their text.
void TCardSender::ModTZ(const QString &reader, QString &tzText)
{
    if (tzText.size() < 2 || !RejectExitList.contains(reader)) return;
    tzText = tzText.at(1).isDigit() ? QStringLiteral("R") + tzText.at(1) : QStringLiteral("RA");
    DText(0, QStringLiteral("RejectExit: ") + reader + QLatin1Char(' ') + tzText);
}

// Packs two flags into the first character and keeps the second, so slot text "05" becomes "B5",
// or "@5" with anti-passback.
void TCardSender::ModTZB(const QString &reader, bool visitor, bool antiPassback, QString &tzText)
{
    if (tzText.size() < 2) return;
    DText(0, QStringLiteral("Bits.antiPB = ") + BoolToTrueFalse(antiPassback) + QStringLiteral("  V=") + BoolToTrueFalse(visitor));
    char letter = antiPassback ? '@' : 'B';
    if (visitor && RejectExitList.contains(reader)) {
        // Setting the lowest bit moves the letter on by one: '@' becomes 'A' and 'B' becomes 'C'.
        // A visitor at a reject-exit reader therefore gets "A5" or "C5" for slot 5.
        letter = char(letter | 1);
        tzText = QLatin1Char(letter) + tzText.mid(1, 1);
        DText(0, QStringLiteral("Bits.RejectExit: ") + reader + QLatin1Char(' ') + tzText);
    } else {
        tzText = QLatin1Char(letter) + tzText.mid(1, 1);
        DText(0, QStringLiteral("Bits.AntiPB: ") + reader + QLatin1Char(' ') + tzText);
    }
}

// Called once per reader, since the walk uses up the index. CardDirectIndex always points at the
// card in hand, and IncCard moves it on.
void TCardSender::buildCardDirectList(quint8 code, const QString &reader, const QString &model, bool range, const QString &card)
{
    CardDirectList.clear();
    CardDirectIndex = 0;
    // With one card the list holds just that card, so the first IncCard answers "END" without any
    // query.
    if (!range) {
        CardDirectList.append(card);
        return;
    }
    DText(999, QStringLiteral("Svr.CardDirect.InstALL to ") + reader);
    // Every card of the table is walked, not only those with access at the reader: one that
    // lost its access there (demoted, its level without the reader, its floors gone, out of
    // its dates) is taken off the reader by the card step, as on the ordinary walk.
    const QString sql = QStringLiteral("select card_number from ") + cardTable_ + QStringLiteral(" order by card_number");
    TQuery q(db_.Database1.DatabaseName);
    if (db_.RunSQL(q, sql, true))
        for (q.First(); !q.Eof(); q.Next()) CardDirectList.append(q.FieldByName(QStringLiteral("card_number")).AsString().trimmed());
    DText(30, QStringLiteral("CardDirect: DevType=") + model + QStringLiteral("  Total=") + QString::number(CardDirectList.size()) +
                  QStringLiteral(" s=") + sql);
    Q_UNUSED(code);
}

// ====================================================================== one card to one reader

bool TCardSender::sendCard(quint8 code, const TAddressedDevice &device, const QString &card, const QString &tz,
                           const QString &pin)
{
    // Picks the route to the reader by model and settings. A client station uses SendDataToRdr for
    // every model; the device hooks are called only when the station is not a client.
    TUserCommCommand c;
    c.Device = device;
    c.Code = code;
    const bool client = cmds_.ClientStation();
    const QString &reader = device.Name, &model = device.Model;
    // The device hooks know just these two operations, so every code other than 1 counts as an
    // install for them.
    const QString op = code == 1 ? QStringLiteral("DEL") : QStringLiteral("INS");
    if (model == QLatin1String("YBF7") || model == QLatin1String("YBF18")) {
        if (client) return data_.SendDataToRdr(c, card, tz, pin, {}, reader);
        DText(0, QStringLiteral("YBF7 - delete/ins"));
        return Hooks.ZKF7Send ? Hooks.ZKF7Send(device, tz, card, op) : notAvailable(QStringLiteral("YBF7"), reader);
    }
    if (model == QLatin1String("JW764")) {
        if (client) return data_.SendDataToRdr(c, card, tz, pin, {}, reader);
        return Hooks.JWSend ? Hooks.JWSend(device, tz, card, op) : notAvailable(QStringLiteral("JW764"), reader);
    }
    if (model == QLatin1String("OV8000") && IniCfg.OV8KS.Enable) {
        if (client) return data_.SendDataToRdr(c, card, tz, pin, {}, reader);
        DText(0, reader + QStringLiteral(": OV8KS - Del/Ins:"));
        const auto tmpl = [&](const QString &what) {
            return Hooks.OV8KSTemplate ? Hooks.OV8KSTemplate(reader, card, what) : notAvailable(QStringLiteral("OV8KS"), reader);
        };
        bool ok = true;
        if (code == 1) ok = tmpl(QStringLiteral("D"));
        else if (code != 43) {
            // Unless express install is on, the old template is deleted before the new one is
            // added. A failed delete leaves out the add and, through the return below, the card
            // command as well.
            if (!IniCfg.Cards.ExpressInstall) ok = tmpl(QStringLiteral("D"));
            if (ok) ok = tmpl(QStringLiteral("A"));
        }
        // Code 43 comes here without any template work and sends only the card command.
        return ok && data_.SendDataToRdr(c, card, tz, pin, {}, reader);
    }
    bool ok = data_.SendDataToRdr(c, card, tz, pin, {}, reader);
    if (ok && IniCfg.QJ804.Enable) {
        if (client) {
            ok = data_.SendDataToRdr(c, card, tz, pin, {}, reader);
        } else if (code == 1) {
            // While the QJ804 side is busy a removal leaves out the template and keeps the
            // reader's own result; an install has no such test.
            if (!(Hooks.QJ804Busy && Hooks.QJ804Busy()))
                ok = Hooks.QJ804Template ? Hooks.QJ804Template(reader, card, QStringLiteral("D")) : notAvailable(QStringLiteral("QJ804"), reader);
        } else {
            ok = Hooks.QJ804Template ? Hooks.QJ804Template(reader, card, QStringLiteral("A")) : notAvailable(QStringLiteral("QJ804"), reader);
        }
    }
    return ok;
}

// One card of the run at one reader: its slot, dates, PIN and result lines.
void TCardSender::oneCard(CardRun &run, const QString &card)
{
    const quint8 code = run.code;
    const bool force = run.force;
    const QString &reader = run.device.Name, &model = run.device.Model, &name = run.name, &past = run.past, &present = run.present;
    const QDate today = run.today;
    const bool cardDirect = run.cardDirect;
    int &successes = run.successes, &failures = run.failures;
    bool &readerFailed = run.readerFailed, &stopped = run.stopped;
    QString &step = run.step;
    step = QStringLiteral("007");
    // The empty-list test also keeps the division from a zero size. Card index 50 of 200 shows as
    // 25 %.
    if (cardDirect && Hooks.ServerStatusPanel && !CardDirectList.isEmpty())
        Hooks.ServerStatusPanel(Format(QStringLiteral("%4.0f"), 100.0 * CardDirectIndex / CardDirectList.size()) +
                                QStringLiteral(" %"));
    TQuery cq(db_.Database1.DatabaseName);
    const bool found = db_.RunSQL(cq, QStringLiteral("select * from ") + cardTable_ + QStringLiteral(" where card_number=:c"),
                                  {{QStringLiteral("c"), card}}, true);
    // Gives an empty field when the card is not in the table or the table lacks the column, so the
    // code below can read any column without asking first, for example when removing a card that
    // is no longer there.
    const auto col = [&](const char *n) {
        return found && cq.HasField(QLatin1String(n)) ? cq.FieldByName(QLatin1String(n)) : TField{};
    };
    const QDate start = CardDateOf(col("starting_date"));
    // Neither a removal nor a PIN-only send is held back by the starting date.
    if (isInstallVerb(code) && CardNotStartedOn(start, today)) {
        const QString shown = serverKind() ? FormatDateTime(QStringLiteral("dd/mm/yyyy"), start)
                                           : FormatDateTime(QStringLiteral("dd/mm/yy"), start);
        Progress.AddLines(reader + QStringLiteral(" : ") + card + QStringLiteral(" Invalid Before ") + shown);
        // Installing means the reader holds what the card may do today: nothing yet.
        removeFromReader(run, card);
        return;
    }
    // The magic card is number 999999 while MagicCardOn is set. It skips the expiry check, its
    // card send is neither counted nor shown, and it always gets slot 9.
    const bool magic = MagicCardOn && card == QLatin1String("999999");
    if (!magic) {
        Progress.Edit2 = card;
        Progress.Edit3 = intl(283, QStringLiteral("Processing"));
        Progress.Refresh();
        status(IntlMode ? name + QLatin1Char(' ') + GetIText(78) + QLatin1Char(' ') + reader
                        : name + QStringLiteral(" to ") + reader);
    }
    step = QStringLiteral("008");
    // Slot 0 means no access and 1 to 9 are usable. A card registered as a second card takes its
    // slot from that lookup rather than from its access level.
    int slot = 0;
    TQuery sq(db_.Database1.DatabaseName);
    if (cmds_.Networked() && SecondCardOn && !SCAllowDupOn &&
        db_.RunSQL(sq, QStringLiteral("select cp_card from cardext where cp_card=:c"), {{QStringLiteral("c"), card}}, true)) {
        slot = data_.Lookups.GetSecondCardTZNo(card, reader);
        DText(20, card + QStringLiteral(" is a second card with TZ") + QString::number(slot));
    } else if (SendingSecondCard) {
        slot = data_.Lookups.GetSecondCardTZNo(card, reader);
    } else {
        slot = GetCardTZinRdr(reader, card);
    }
    if (magic) slot = 9;
    QString floor;
    // At a lift reader the floor zone is added to the slot text, and an empty lift zone overrides
    // the slot found above.
    if (model.contains(QLatin1String("0L"))) {
        floor = data_.Lookups.GetCardFZone(card, reader);
        // A card that may select no floor has no access at the lift.
        if (!magic && data_.Lookups.CardLiftZone(card, reader).isEmpty()) slot = 0;
    }
    status(intl(662, QStringLiteral("Processing")) + QLatin1Char(' ') + card + QStringLiteral(" ..."));

    // A forced send and codes 1 and 48 go on even without a usable slot, so the slot may be 0
    // inside this branch.
    if ((slot >= 1 && slot <= 9) || force || code == 1 || code == 48 || magic) {
        step = QStringLiteral("009");
        // The slot is padded to two digits, the floor text is appended and blanks become zeros:
        // slot 3 alone gives "03", and with floor " 5" it gives "0305".
        QString tz = Format(QStringLiteral("%02d%s"), slot, floor).replace(QLatin1Char(' '), QLatin1Char('0'));
        const bool visitor = col("user1").AsString().trimmed().toUpper() == QLatin1String("VISITOR");
        if (model.contains(QLatin1String("OV5300"))) {
            // With card-based bits every card's slot text is rewritten; otherwise only a visitor's
            // is, and only when a reject-exit list exists.
            if (IniCfg.Cards.CardBasedBits)
                ModTZB(reader, visitor, Copy(col("spare2").AsString(), 2, 1) == QLatin1String("1"), tz);
            else if (visitor && !RejectExitList.isEmpty())
                ModTZ(reader, tz);
        }
        // A forced send overrides the card's own PIN and a blank PIN is replaced, so pin is never
        // empty from here on.
        QString pin = col("pin").AsString().trimmed();
        if (force) pin = QStringLiteral("0000");
        else if (pin.isEmpty()) pin = QStringLiteral("7351");
        bool expired = false;
        if (!magic) {
            // An expired card is taken off the reader and nothing more is sent for it. A removal
            // ignores the expiry, since it has the same aim.
            expired = CardExpiredOn(CardDateOf(col("expiry_date")), today);
            if (expired && code != 1) {
                Progress.AddLines(reader + QStringLiteral(" : ") + card + QStringLiteral(" Expired."));
                removeFromReader(run, card);
            }
        }
        if (!expired || code == 1) {
            if (code != 2) {
                step = QStringLiteral("010");
                // Cleared before the send, so that the DB FULL text below cannot come from an
                // earlier card's failure.
                CardDBFull = false;
                bool ok = sendCard(code, run.device, card, tz, pin);
                // Asked only after the reader accepted the card. For a removal the duplicate is
                // just logged; for other codes the register's entry follows as a second send, and
                // its result replaces the first.
                if (ok && !cmds_.ClientStation() && IniCfg.Cards.MIFAREDupCardDB && Hooks.IsDupCard &&
                    Hooks.IsDupCard(card)) {
                    DText(10, QStringLiteral("SCC.Dup Card : ") + card);
                    if (code != 1) {
                        // Command 48 installs the register's entry of the card, not the card alone.
                        data_.DupCardText = DupEntryText.toUtf8();
                        ok = sendCard(48, run.device, card, tz, pin);
                        data_.DupCardText.clear();
                    }
                }
                // Failures of the magic card are left out too: they do not mark the reader as
                // failed.
                if (!magic) {
                    if (ok) {
                        status(reader + QStringLiteral(" : ") + card + QLatin1Char(' ') + past);
                        Progress.Edit3 = intl(359, QStringLiteral("Successful"));
                        ++successes;
                    } else if (!notCarriedOut(run, card)) {
                        // stopped is not set here, so the walk goes on with the next card.
                        readerFailed = true;
                        ++failures;
                        status(reader + QStringLiteral(" : Failed to ") + present + QStringLiteral(" : ") + card);
                        Progress.Edit3 = intl(360, QStringLiteral("Failed"));
                        if (IntlMode)
                            Progress.AddLines(reader + QStringLiteral(" : ") + GetIText(664) + QLatin1Char(' ') + present +
                                              QLatin1Char(' ') + card);
                        else if (CardDBFull)
                            Progress.AddLines(reader + QStringLiteral(" : DB FULL - Failed to ") + present +
                                              QStringLiteral(" : ") + card);
                        else
                            Progress.AddLines(reader + QStringLiteral(" : Failed to ") + present + QStringLiteral(" : ") + card);
                    }
                }
            }
            // Code 2 sends only the PIN, while 38 has sent the card above and adds its PIN here.
            // Each part counts for itself, so one card under 38 can add 2 to the successes.
            if ((code == 2 || code == 38) && !readerFailed && !expired) {
                step = QStringLiteral("011");
                if (NoPinModel(model)) {
                    // For a PIN-only run the line is written once and the reader's remaining cards
                    // are dropped, without marking the reader as failed. Code 38 just leaves out
                    // the PIN, as the card itself is installed.
                    if (code == 2) {
                        Progress.AddLines(reader + QStringLiteral(" : ") +
                                          intl(668, QStringLiteral("Programmable PIN not supported")));
                        stopped = true;
                    }
                } else {
                    status(intl(665, QStringLiteral("Install PIN for")) + QLatin1Char(' ') + card + QStringLiteral(" to ") + reader);
                    TUserCommCommand p;
                    p.Device = run.device;
                    p.Code = 2;
                    if (data_.SendDataToRdr(p, card, tz, pin, {}, reader)) {
                        status(reader + QStringLiteral(" : PIN Installed."));
                        Progress.Edit3 = intl(666, QStringLiteral("PIN Installed"));
                        ++successes;
                    } else if (!notCarriedOut(run, card)) {
                        status(reader + QStringLiteral(" : Failed to install PIN"));
                        Progress.Edit3 = intl(667, QStringLiteral("PIN Failed"));
                        Progress.AddLines(reader + QStringLiteral(" : Failed to Install PIN for ") + card);
                        ++failures;
                        readerFailed = true;
                        // Unlike a failed card, a failed PIN ends the cards at this reader.
                        stopped = true;
                    }
                }
            }
        }
    } else {
        step = QStringLiteral("012");
        // This line begins with the card and is not worded as a failure, so in English
        // FailedCardsOf does not pick it up for a re-send.
        const QString line = card + QStringLiteral(" : ") + intl(669, QStringLiteral("No Access to")) + QLatin1Char(' ') + reader;
        status(line);
        Progress.AddLines(line);
        Progress.Edit3 = QStringLiteral("No Access");
        DText(0, QStringLiteral("No access to ") + reader + QStringLiteral(" (") + QString::number(slot) + QLatin1Char(')'));
        // The card may have held access here before: the reader must not keep it.
        if (isInstallVerb(code) || code == 2) removeFromReader(run, card);
        DText(20, QStringLiteral("<SCC> No Access to ") + reader + QStringLiteral(" TZ=") + QString::number(slot));
    }
}

// Sends command 1 with slot text "00" and no PIN. A success is only logged and does not raise the
// success counter, as the operator asked for something else; a failure counts like any other.
// oneCard does not use the returned value.
bool TCardSender::removeFromReader(CardRun &run, const QString &card)
{
    if (sendCard(1, run.device, card, QStringLiteral("00"), QString())) {
        DText(10, QStringLiteral("<SCC> ") + card + QStringLiteral(" removed from ") + run.device.Name);
        return true;
    }
    if (notCarriedOut(run, card)) return false;
    run.readerFailed = true;
    ++run.failures;
    const QString line = run.device.Name + QStringLiteral(" : Failed to ") + intl(58, QStringLiteral("Delete")) + QStringLiteral(" : ") + card;
    status(line);
    Progress.Edit3 = intl(360, QStringLiteral("Failed"));
    Progress.AddLines(line);
    return false;
}

// ====================================================================== the run

void TCardSender::letOthersThrough()
{
    // A job let through here may run a card command on this same object and overwrite these
    // members, so copies are taken first. Without them IncCard would go on in the other job's
    // table or list.
    const QString table = cardTable_;
    const bool direct = cardDirectRun_;
    const QStringList list = CardDirectList;
    const int index = CardDirectIndex;
    const TCardProgress shown = Progress;
    cmds_.LetWaitingJobsThrough();
    cardTable_ = table;
    cardDirectRun_ = direct;
    CardDirectList = list;
    CardDirectIndex = index;
    // Done last, so that the window shows this run's reader, card and lines again while a Stop
    // asked for meanwhile still holds.
    Progress.ShowRunAgain(shown);
}

bool TCardSender::Send_Card_Command(quint8 code, TReaderTarget target, QString fromCard, QString toCard, bool allCards,
                                    const QString &cardTable)
{
    // Holds the number of the last stage reached; the outer catch writes it to the log beside the
    // exception text.
    QString step = QStringLiteral("001");
    bool runFailed = false;
    // The run's own walk: a command started while this one waits never moves it.
    TDeviceWalk walk = cmds_.NewWalk();
    try {
        // Whatever name is passed, cardTable_ becomes one of these two literals. It has to,
        // because the queries join it straight into their SQL text.
        cardTable_ = cardTable.compare(QLatin1String("IntCards"), Qt::CaseInsensitive) == 0 || (cardTable.isEmpty() && FirstLastNames)
                         ? QStringLiteral("IntCards")
                         : QStringLiteral("cards");
        status(intl(557, QStringLiteral("Verifying Devices ...")));
        // Both checks return before the window is switched to running, so a refused command leaves
        // nothing to undo there.
        if (!walk.Verify_Devices(target, QStringLiteral("rdrmain"))) return false;
        status(intl(558, QStringLiteral("Verifying Cards ...")));
        if (!Verify_Cards(fromCard, toCard, allCards)) return false;

        step = QStringLiteral("002");
        QString past, present;
        if (code == 1) {
            Progress.Caption = intl(560, QStringLiteral("Deleting Cards"));
            past = intl(561, QStringLiteral("Deleted"));
            present = intl(58, QStringLiteral("Delete"));
        } else if (code == 2) {
            Progress.Caption = intl(562, QStringLiteral("Installing PIN"));
            past = intl(559, QStringLiteral("Sent"));
            present = intl(133, QStringLiteral("Send"));
        } else {
            Progress.Caption = intl(563, QStringLiteral("Installing Cards"));
            past = intl(564, QStringLiteral("Installed"));
            present = intl(111, QStringLiteral("Install"));
        }
        Progress.ButtonCaption = intl(361, QStringLiteral("&Stop"));
        Progress.DisplayStatus(true);
        // A Stop left from an earlier run would end this one before its first card. Callers that
        // chain runs must read the flag between them, as InsDelOneCard does.
        Progress.StopFlag = false;
        QStringList withdrawn, away;
        // Counting goes on from the window's figures: with 12 successes shown, the first good card
        // makes 13.
        int successes = Progress.Successes();
        int failures = Progress.Failures();
        const QString name = (IntlMode ? GetIProt(code) : UserCommandName(code)).toUpper();
        const QDate today = Now().date();

        step = QStringLiteral("003");
        // Without a first reader the loop is left out, but the closing steps still run and the
        // result is true.
        if (walk.PointToFirstRdr(target)) {
            if (cmds_.ServerStation()) {
                Progress.Show(IniCfg.Server.ShowCardStatus);
            } else if (CardProgressOn && !cmds_.Quiet()) {
                Progress.MemoYellow = true;
                Progress.Show(true);
            }
            QString reader = target.FromReader;
            while (!reader.isEmpty()) {
                step = QStringLiteral("004");
                TQuery r(db_.Database1.DatabaseName);
                // A reader without a row ends the whole run as failed; the readers after it are
                // not tried.
                if (!db_.RunSQL(r, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), reader}}, true)) {
                    const QString text = IntlMode ? GetIText(548) + QLatin1Char(' ') + reader : reader + QStringLiteral(" Not Found !");
                    if (cmds_.Quiet()) TryErrLog(text);
                    else if (cmds_.Hooks.MessageBox) cmds_.Hooks.MessageBox(text);
                    runFailed = true;
                    break;
                }
                const bool active = r.FieldByName(QStringLiteral("Active")).AsBoolean();
                const TAddressedDevice device = ReaderRowDevice(r, reader, 0);
                const QString &model = device.Model;
                const bool cardDirect = IniCfg.Server.CardDirect && (code == 0 || code == 2 || code == 38);
                // Tells IncCard which walk to use, so it must be set before the first card of each
                // reader.
                cardDirectRun_ = cardDirect;
                if (cardDirect) buildCardDirectList(code, reader, model, fromCard != toCard, fromCard);

                step = QStringLiteral("005");
                if (IniCfg.OV8KS.Enable && model == QLatin1String("OV8000") && Hooks.IsMaster8KS && Hooks.IsMaster8KS(reader) &&
                    !(code == 43 && IniCfg.OV8KS.UpdateMTZ)) {
                    DText(0, reader + QStringLiteral(" is OV8KS master Unit - skipped."));
                    Progress.AddLines(reader + QStringLiteral(": MasterUnit - Skipped."));
                    break;
                }
                bool notOnLine = false;
                // A reader that cannot be reached by modem is passed over without making the run
                // fail.
                if (modemNotReachable(cmds_, reader, notOnLine)) {
                    if (notOnLine) {
                        status(name + QStringLiteral(" - ") + reader + QStringLiteral(" : ") + intl(565, QStringLiteral("MODEM NOT ON-LINE")) + QLatin1Char('.'));
                    } else {
                        status(name + QStringLiteral(" - ") + reader + QStringLiteral(" : ") + intl(566, QStringLiteral("NOT LINK TO THIS LINE")) + QLatin1Char('.'));
                        Progress.AddLines(reader + QStringLiteral(" : ") + intl(566, QStringLiteral("NOT LINK TO THIS LINE")));
                    }
                    reader = walk.GetNextDeviceforSend();
                    continue;
                }

                // Starts fresh at each reader; its value is merged into runFailed after the cards.
                bool readerFailed = false;
                // An inactive reader gets no cards and no result line, and the walk simply moves
                // on.
                if (active) {
                    step = QStringLiteral("006");
                    Progress.Edit1 = reader;
                    Progress.Refresh();
                    QString card = fromCard;
                    if (cardDirect) {
                        if (Hooks.ServerStatusPanel) Hooks.ServerStatusPanel(QString());
                        // An empty list gives "END", so the loop below does not start.
                        card = CardDirectList.value(0, QStringLiteral("END"));
                    }
                    bool stopped = false;
                    // Cards are compared as text, like the range check. The stop conditions are
                    // tested between cards only, so the card in hand is always finished.
                    while (card != QLatin1String("END") && card <= toCard && !stopped && !Progress.StopFlag && !DeviceWaitsAborted()) {
                        try {
                            CardRun run{code, target.ForceSend != 0, device, name, past, present, today, cardDirect,
                                        successes, failures, readerFailed, stopped, step, withdrawn, away};
                            oneCard(run, card);
                        } catch (const std::exception &e) {
                            // An exception costs only the card it occurred in: it is logged, no
                            // failure is counted here, and the walk goes on.
                            TryErrLog(QStringLiteral("Send Card Exception : ") + ExceptionText(e));
                        }
                        step = QStringLiteral("013");
                        if (!stopped) card = IncCard(card);
                        // Serving events between two cards lets a click on Stop set the flag
                        // before the loop tests it.
                        ServeEventsOnce();
                        letOthersThrough();
                        // Comes after the other jobs, which may have changed the shown counters;
                        // the run's own counts are in local variables and are written back here.
                        Progress.SetCounters(successes, failures);
                        // The pause applies only to the listed models and those IsCompatModel
                        // accepts, and only when a delay is configured.
                        if (IniCfg.Options.OV4x00CardDelayMsec > 0 &&
                            (model == QLatin1String("OV4800") || model == QLatin1String("OV4500") || model == QLatin1String("PD4000") ||
                             IsCompatModel(model)))
                            cmds_.Engine.sleep(IniCfg.Options.OV4x00CardDelayMsec);
                    }
                }
                if (readerFailed) runFailed = true;
                step = QStringLiteral("014");
                // A client's operator withdrew the run: no reader after it is sent to.
                if (Progress.StopFlag || cmds_.RunWithdrawn()) break;
                // The station is stopping: the run ends with the card in hand, not carried out.
                if (DeviceWaitsAborted()) {
                    TryErrLog(name + QStringLiteral(": the station is stopping, the run ends at ") + reader);
                    // A stopping station makes the run fail because cards were left undone,
                    // whereas an operator's Stop leaves the result as the readers made it.
                    runFailed = true;
                    break;
                }
                reader = walk.GetNextDeviceforSend();
                ServeEventsOnce();
            }
        }
        step = QStringLiteral("015");
        // Reset so that a later IncCard goes back to the table instead of this run's list.
        cardDirectRun_ = false;
        withdrawn.removeDuplicates();
        away.removeDuplicates();
        cmds_.TellNotCarriedOut(name, withdrawn, away);
        cmds_.LastRun.Withdrawn = withdrawn;
        cmds_.LastRun.Away = away;
        // The figures include earlier runs not yet cleared from the window, so one old failure is
        // enough to keep the text from being "Successful."
        status(TCardProgress::Summary(name, successes, failures, IntlMode));
        Progress.MemoYellow = false;
        Progress.ButtonCaption = intl(41, QStringLiteral("&Close"));
        Progress.DisplayStatus(false);
        step = QStringLiteral("016");
        return !runFailed;
    } catch (const std::exception &e) {
        // The normal closing steps were skipped, so the window is taken out of its running state
        // here.
        TryErrLog(QStringLiteral("<SR.Send_Card_Command>") + ExceptionText(e) + QLatin1Char(' ') + step);
        Progress.MemoYellow = false;
        Progress.DisplayStatus(false);
        return false;
    }
}
