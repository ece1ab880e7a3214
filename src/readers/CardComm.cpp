/*
 * Puts cards on door readers, takes them off again, and checks what a reader holds against the
 * database. An install takes one route per call: the install-all window, the mini server, a list
 * download over a direct link, or commands to one reader after another. The two deletes hand a
 * whole target to the command layer at once, or the job to the mini server. The dialog, the
 * server's polling hold and some global flags are taken before the sends and given back
 * afterwards, on a caught exception too, with local flags saying what is still owed. The range
 * install works only after CardNumbers has run, as that sets where the range begins.
 */
#include "readers/CardComm.h"

#include "access/TurboFrames.h"
#include "comm/commands/SlotLookups.h"
#include "access/TurboDownload.h"
#include "comm/commands/CardProgress.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/LinkSocket.h"
#include "comm/wire/TcpLink.h"
#include "comm/commands/CommandGlobals.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/LanCipher.h"
#include "comm/wire/WireProtocol.h"
#include "core/AdminMessages.h"
#include "core/AuditTrail.h"
#include "core/Conversions.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationLinkService.h"
#include "core/StationServices.h"
#include "core/StatusWindow.h"
#include "core/TypedServices.h"
#include "platform/Compat.h"
#include "platform/Query.h"
#include "readers/CardVerifyDb.h"
#include "readers/ReaderCommand.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <utility>

namespace {
QString TrueFalse(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

TReaderTarget OneReader(const QString &reader)
{
    TTargetChoice one;
    one.Tag = reader;
    return one.Target();
}

// The whole choice becomes one target, so a delete is a single command for however many readers it
// covers. Install does not use this: it walks the readers itself, because each may need a
// different plan.
TReaderTarget ChosenTarget(const TCardCommChoice &c)
{
    TTargetChoice t;
    t.Tag = c.Reader;
    t.AllReaders = c.AllReaders;
    t.SelectedOnly = c.SelectedOnly;
    return t.Target();
}

// A second card goes out marked as one until the send returns.
struct SecondCardMark {
    // The destructor lowers the flag on every way out of the scope, an exception included. Marks
    // must not be nested: the end of an inner one would lower the flag while the outer one still
    // sends.
    SecondCardMark() { SendingSecondCard = true; }
    ~SecondCardMark() { SendingSecondCard = false; }
};

// 100 passes of 50 ms make a wait of about 5 seconds, plus whatever time the message handling
// takes. Where Hooks.Sleep is not set the passes follow each other without a pause and the wait is
// much shorter.
constexpr int LinkWaitPasses = 100;
constexpr int LinkWaitMs = 50;
} // namespace

TCardComm::TCardComm(StationDb &db) : db_(db) {}

// Gives the first field of each row, trimmed, in the order of the query. A query that fails gives
// an empty list, just as one that finds nothing does, so callers cannot tell the two apart.
QStringList TCardComm::column(const QString &sql, const QVariantMap &params)
{
    QStringList out;
    TQuery q(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, sql, params, true)) return out;
    for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString().trimmed();
    return out;
}

// Reads the first row's first field, so it is meant for a "select count(*)" query. A failed query
// counts as 0; that does no more than change the number in a status line, the one use made of it
// here.
int TCardComm::count(const QString &sql, const QVariantMap &params)
{
    TQuery q(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, sql, params, true)) return 0;
    return q.Fields(0).AsInteger();
}

// Lists the operator's cards in ascending order and, as a side effect, keeps the first as the
// start of the range install. With the filter on, just the operator's departments count; an empty
// department list, or one that holds "_ALL_", means no filter.
QStringList TCardComm::CardNumbers()
{
    QStringList depts = Hooks.OperatorDepartments ? Hooks.OperatorDepartments() : QStringList();
    QStringList cards;
    if (DeptFilterOn && !depts.isEmpty() && !depts.contains(QStringLiteral("_ALL_"))) {
        QStringList marks;
        QVariantMap params;
        for (int i = 0; i < depts.size(); ++i) {
            // The department names are bound, not pasted into the text: two departments give
            // "user1 in (:d0,:d1)" with d0 and d1 as parameters, so a quote in a name cannot break
            // the statement.
            marks << QStringLiteral(":d%1").arg(i);
            params.insert(QStringLiteral("d%1").arg(i), depts[i]);
        }
        cards = column(QStringLiteral("select card_number from cards where user1 in (") + marks.join(QLatin1Char(',')) +
                           QStringLiteral(") order by card_number"),
                       params);
    } else {
        cards = column(QStringLiteral("select card_number from cards order by card_number"));
    }
    // Becomes the lower end of the range in installOnReader. With no cards it is cleared, so that
    // the first card of an earlier install is not used again.
    firstCard_ = cards.isEmpty() ? QString() : cards.first();
    return cards;
}

// A single reader is returned as it is, without a look at whether it is active; the two lists hold
// active readers only. AllReaders wins where both flags are set.
QStringList TCardComm::PrepareRdrlist(const TCardCommChoice &c)
{
    if (!c.AllReaders && !c.SelectedOnly) return {c.Reader};
    const QVariant yes = ReaderYesNo(true);
    return c.AllReaders ? column(QStringLiteral("select tag_name from rdrmain where active=:y order by tag_name"), {{"y", yes}})
                        : column(QStringLiteral("select tag_name from rdrmain where active=:y and selected=:y order by tag_name"),
                                 {{"y", yes}});
}

// The two cards are tied through the holder's staff number: card to staff_number in cards, then
// staff_number to cp_card in cardext. Empty when the holder has no second card; where several rows
// match, the first one returned is taken.
QString TCardComm::SecondCardOf(const QString &card)
{
    const QStringList second = column(QStringLiteral("select cp_card from cardext where staff_number in "
                                                     "( select staff_number from cards where card_number=:c)"),
                                      {{"c", card}});
    return second.isEmpty() ? QString() : second.first();
}

void TCardComm::enable(bool on)
{
    if (Hooks.EnableDialog) Hooks.EnableDialog(on);
}

void TCardComm::clearProgress()
{
    if (Progress) Progress->ClearDisplay();
}

bool TCardComm::stopPressed() const { return Progress && Progress->StopFlag; }

QString TCardComm::readerVersion(const QString &reader) const { return Wire ? Wire->ScanList().GetVersion(reader) : QString(); }

QString TCardComm::readerAddress(const QString &reader) const { return Wire ? Wire->ScanList().GetAddress(reader) : QString(); }

// Sends one command to one reader for the cards from `from` to `to`; a single card is given as
// both ends. False also when there is no command layer, which is logged rather than thrown, so a
// caller's loop simply sees a failed send.
bool TCardComm::send(quint8 code, const QString &reader, const QString &from, const QString &to, bool all)
{
    TReaderTarget target = OneReader(reader);
    TSendCommandArgs args;
    args.FromCard = from;
    args.ToCard = to;
    args.AllCards = all;
    args.CardTable = QStringLiteral("cards");
    args.ReaderTable = QStringLiteral("rdrmain");
    if (!Commands) {
        DText(999, QStringLiteral("<CardComm> no command layer for ") + QString::number(code));
        return false;
    }
    return Commands->Send_Command(code, target, args);
}

// Each card is removed before it is installed, except for code 2, which skips the removal. If the
// removal fails, a fingerprint terminal still gets the install, while on another reader the card
// is passed over and counts as failed. A failure does not stop the cards after it; the answer is
// true only if none failed, so an empty list gives true.
bool TCardComm::sendCardByCard(int installCode, const QString &reader, bool fingerprint, const QStringList &cards)
{
    bool ok = true;
    for (const QString &card : cards) {
        // The PIN-only install goes out alone.
        const bool removed = installCode == 2 || send(CodeRemoveCard, reader, card, card, false);
        // The send stands to the left of "&& ok" on purpose: the other way round, the first failed
        // card would keep all later ones from being sent.
        if (removed || fingerprint) ok = send(quint8(installCode), reader, card, card, false) && ok;
        else ok = false;
    }
    return ok;
}

// Finds out what kind of controller the reader is, has InstallPlanFor choose the steps, and runs
// them through a callback that turns each step's scope into a send. Install ignores the returned
// result and goes by noteFailed, which is set for lists only; a single reader's refused clear is
// told to the operator here.
bool TCardComm::installOnReader(const QString &reader, bool list, bool all, int installCode, const TCardCommChoice &c,
                                bool &noteFailed)
{
    const QString type = GetControllerType(db_, reader);
    TReaderKind kind;
    kind.ov8000 = type == QLatin1String("OV8000");
    // The hook is asked only for an OV8000 with the setting on; for other controllers the test
    // ends early and they are never masters.
    kind.master = kind.ov8000 && IniCfg.OV8KS.UpdateMTZ && Hooks.IsMaster8KS && Hooks.IsMaster8KS(reader);
    kind.fingerprint = IsFingerprintTerminal(type);
    const TInstallPlan plan = InstallPlanFor(reader, kind, list, all, IniCfg.Cards.InstallAllMode == 1, installCode);
    bool clearFailed = false;
    const bool ok = RunInstallPlan(
        plan, installCode,
        [&](int code, TPlanScope scope) {
            bool sent = false;
            switch (scope) {
            // One command covers every card from the operator's first one up to 999999, which is
            // why CardNumbers has to run before this.
            case TPlanScope::Range: sent = send(quint8(code), reader, firstCard_, QStringLiteral("999999"), true); break;
            case TPlanScope::Card: sent = send(quint8(code), reader, c.Card, c.Card, false); break;
            case TPlanScope::CardByCard:
                sent = sendCardByCard(code, reader, kind.fingerprint,
                                      column(QStringLiteral("select card_number from cards order by card_number")));
                break;
            case TPlanScope::Reader: sent = send(quint8(code), reader, QString(), QString(), false); break;
            }
            // The clear is remembered apart from the plan's overall result, because
            // plan.clearFailureFails decides afterwards whether a refused clear makes the reader a
            // failed one.
            if (code == CodeClearReader && !sent) clearFailed = true;
            return sent;
        },
        [](const QString &line) { DText(0, line); });
    const bool readerRefused = clearFailed && plan.clearFailureFails;
    // In a list, an OV8000 is noted for any failed plan, another controller only when its clear
    // was refused and the plan counts that. So a reader of another kind with one failed card step
    // does not appear in the list of failures.
    noteFailed = list && ((kind.ov8000 && !ok) || readerRefused);
    if (!list && readerRefused)
        TellOperator(QStringLiteral("Failed to Send: ") + reader, 549, QStringLiteral(" : ") + reader, MsgBox::Error);
    // Second cards follow the main ones, and not at all after a refused clear. Their results are
    // not added to ok, so a second card that fails does not make the reader a failed one.
    if (plan.secondCards && !readerRefused && c.IncludeSecond && SecondCardOn) {
        SecondCardMark mark;
        if (all) {
            for (const QString &second : column(QStringLiteral("select cp_card from cardext order by cp_card"))) {
                // Stop is looked at between two second cards, so a card whose removal has gone out
                // still gets its install.
                if (stopPressed()) break;
                if (!second.isEmpty()) sendCardByCard(installCode, reader, kind.fingerprint, {second});
            }
        } else {
            const QString second = SecondCardOf(c.Card);
            if (!second.isEmpty()) sendCardByCard(installCode, reader, kind.fingerprint, {second});
        }
    }
    return ok;
}

// Ends what Install began, under the same conditions: "J2" answers the "J1" hold, which is asked
// only in the net edition for an install of all cards, and a client station lowers its own batch
// hold before it asks for the scan again. `all` must therefore be the value Install was called
// with.
void TCardComm::finishBatch(bool all)
{
    if (NetEdition && all)
        if (IStationLink *link = Service<IStationLink>()) link->SendToServer(QStringLiteral("J2"), QStringLiteral("XX"));
    if (ClientStationRole()) {
        ClientBatchHold = false;
        if (IStationLink *link = Service<IStationLink>()) link->SendScanOnRequest();
    }
}

// Turns the choice into one job for the mini server: "$2" for a card to all controllers, "$9" for
// a card to one reader, "$1" for all cards to one reader. AllReaders is tested first. The counts
// are only for the line in the status window; the server is sent no number.
TCardComm::TEnd TCardComm::miniServerInstall(const TCardCommChoice &c, bool all)
{
    QString code, data, line;
    if (c.AllReaders) {
        DText(10, QStringLiteral("MiniSvr: Install One to All Ctrl"));
        code = QStringLiteral("$2");
        data = c.Card;
        const int n = count(QStringLiteral("select count(*) from acclvl where acc_tag in "
                                           "(select access_level from cards where  card_number=:c)"),
                            {{"c", c.Card}});
        line = QStringLiteral("> Install ") + c.Card + QStringLiteral(" to All Controllers (") + QString::number(n) + QLatin1Char(')');
    } else if (!all || c.SelectedOnly) {
        DText(10, QStringLiteral("MiniSvr: install ") + c.Card + QStringLiteral(" to ") + c.Reader);
        code = QStringLiteral("$9");
        // Card and reader go as one string with nothing between them: card 000123 and reader R01
        // make "000123R01". The order matters, card first.
        data = c.Card + c.Reader;
        line = QStringLiteral("> Install ") + c.Card + QStringLiteral(" to ") + c.Reader;
    } else {
        DText(10, QStringLiteral("MiniSvr: Install All to ") + c.Reader);
        code = QStringLiteral("$1");
        data = c.Reader;
        const int n = count(QStringLiteral("select count(*) from cards where Access_level in  "
                                           "(select acc_tag from acclvl where reader_tag=:r and Acc_Tz<>'No Acc')"),
                            {{"r", c.Reader}});
        line = QStringLiteral("> Install All (") + QString::number(n) + QStringLiteral(") Cards to ") + c.Reader;
    }
    return handToServer(code, data, line);
}

TCardComm::TEnd TCardComm::handToServer(const QString &code, const QString &data, const QString &line)
{
    // The station link answers true once the job is on its way; without it nothing goes and
    // the status window is not told otherwise.
    IStationLink *link = Service<IStationLink>();
    // The status line is added only after the link has accepted the job, so the window lists no
    // job that stayed here. HandedToServer says that the job is on its way, not that a card has
    // reached a reader.
    if (!link || !link->SendToServer(code, data)) {
        DText(10, QStringLiteral("<CardComm> no mini-server link: ") + code + QLatin1Char(' ') + data + QStringLiteral(" not handed over"));
        return TEnd::NothingSent;
    }
    if (IStatusWindow *status = Service<IStatusWindow>()) {
        status->AddLine(line);
        status->Show();
    }
    return TEnd::HandedToServer;
}

// Answers 1 for connected, 2 for active but not yet connected, 0 for idle, and -1 for no link or a
// failed one. The connected test comes first, so an error left from earlier cannot hide a working
// connection.
int TCardComm::linkState() const
{
    TTcpLink *link = Engine ? Engine->Link() : nullptr;
    if (!link) return -1;
    if (link->Connected()) return 1;
    const TLinkSocket *s = link->IPSocket1();
    // Qt uses UnknownSocketError as the value of a socket that has had no error yet, so an
    // unconnected socket with that value is merely idle, while any other value there means that
    // the last attempt failed.
    if (s && s->state() == QAbstractSocket::UnconnectedState && s->error() != QAbstractSocket::UnknownSocketError) return -1;
    return link->Active() ? 2 : 0;
}

// Looks at the link until it reaches the wanted state or the passes run out. A state of -1 is
// logged but does not end the wait, so the failure line can appear many times. Messages are
// handled between the looks, so other code of the program may run before this returns.
bool TCardComm::waitLink(int wanted, const QString &done, const QString &failed)
{
    if (!Engine || !Engine->Link()) return false;
    for (int i = 0; i < LinkWaitPasses; ++i) {
        const int state = linkState();
        if (state == wanted) {
            DText(20, done);
            return true;
        }
        if (state == -1) DText(20, failed);
        if (Hooks.ProcessMessages) Hooks.ProcessMessages();
        if (Hooks.Sleep) Hooks.Sleep(LinkWaitMs);
    }
    return false;
}

// Sends one reader its whole card or PIN list as a download. In the net edition the controller is
// first borrowed from the server, reached over a direct link and given back at the end; elsewhere
// the download uses the link as it stands. The operator is told the result here, except when he
// withdrew the ask, and Install does not look at the answer.
bool TCardComm::turbo(const TCardCommChoice &c)
{
    const QString list = c.UpdatePin ? QStringLiteral("CPINLIST") : QStringLiteral("CARDLIST");
    // True while the server has let go of the controller and is owed its return. Both lambdas go
    // by it, and so does the test that tells a withdrawn ask from a link that did not open.
    bool released = false;
    bool ok = false;
    const QString host = NetEdition ? AddressShownIP(readerAddress(c.Reader)) : QString();
    // The mark of the server's loan, which the giving back names so that it can only end this
    // loan ("XX" when the server gave none).
    QString loanMark;
    // The server lets go of the controller ("J3") and the link opens to it; false when the
    // operator withdrew the ask while it waited on the server (the server keeps the
    // controller, nothing goes to it and nothing is given back) or the link did not open.
    const auto takeController = [this, &c, &host, &released, &loanMark] {
        if (!AskServerHold(QStringLiteral("J3"), [&c] { return QStringList{c.Reader}; })) return false;
        // Set as soon as the server agrees and before the link is tried, so that a link that fails
        // to open still leads to the controller being given back.
        released = true;
        const IStationLink *server = Service<IStationLink>();
        const quint32 mark = server ? ConverterLoanMark(server->LastReplyData()) : 0;
        // Set anew for each loan, and emptied when the server gave no mark, so the mark of an
        // earlier loan is never sent with a later return.
        loanMark = mark ? QString::number(mark) : QString();
        if (Hooks.Sleep) Hooks.Sleep(LinkWaitMs);
        TTcpLink *link = Engine ? Engine->Link() : nullptr;
        if (link) link->Open(host, quint16(LanPort));
        return link && waitLink(1, QStringLiteral("Reload.Cards: Socket Connected"), QStringLiteral("Reload.Cards: IP Open failed."));
    };
    // The server takes the controller back ("J4"), whatever happened on the link.
    const auto giveControllerBack = [this, &released, &loanMark] {
        // The exchange makes the return happen once per loan: the list may have given the
        // controller back between two blocks, and the call at the end of turbo then does nothing.
        // Taking it again sets the flag anew.
        if (!std::exchange(released, false)) return;
        // This station's link is closed, and the closing waited for, before "J4" goes out, so the
        // server is not told to take over while the link here is still closing. The outcome of the
        // wait is not looked at: after the last pass "J4" is sent all the same.
        if (TTcpLink *link = Engine ? Engine->Link() : nullptr) link->Close();
        waitLink(0, QStringLiteral("Reload.Cards: Socket Disconnected"), QStringLiteral("Reload.Cards: IP Close failed."));
        if (IStationLink *link = Service<IStationLink>())
            link->SendToServer(QStringLiteral("J4"), loanMark.isEmpty() ? QStringLiteral("XX") : loanMark);
    };
    // While the list holds the controller the server cannot reach it: the server's door
    // commands (its browsers', its other clients') and this station's own wait. The list gives
    // it back between two blocks once this station's jobs wait, and at least every
    // ConverterLoanMs, so the server's waiting jobs run within seconds.
    QElapsedTimer held;
    // The three functions hold references to locals of turbo, the clock and the flags among them,
    // so the loan must not be kept after this call returns.
    TConverterLoan loan;
    loan.Due = [this, &held] { return held.hasExpired(ConverterLoanMs) || (Turbo && Turbo->Line && Turbo->Line->Waiting() > 0); };
    loan.GiveBack = giveControllerBack;
    loan.TakeAgain = [&] {
        const bool taken = takeController();
        // The clock starts again for each new loan; otherwise the time of the first would still
        // count and the next would be due at once.
        held.restart();
        return taken;
    };
    try {
        bool linked = true;
        if (NetEdition) {
            DText(0, QStringLiteral("Reload.ip/port=") + host + QLatin1Char(',') + QString::number(LanPort) + QLatin1Char(',') + c.Reader);
            linked = takeController();
            // Neither linked nor released means that the operator withdrew the ask: nothing was
            // borrowed, so there is nothing to return or report. With released set, the link did
            // not open, and the code goes on to the failure message and the return of the
            // controller.
            if (!linked && !released) return false;
            held.start();
        }
        if (!linked) DText(10, QStringLiteral("<Card.All> no link to ") + c.Reader + QStringLiteral(": ") + list + QStringLiteral(" not sent"));
        else if (!Turbo) DText(10, QStringLiteral("<Card.All> no turbo download: ") + list + QStringLiteral(" not sent to ") + c.Reader);
        else ok = Turbo->TurboIPComm(list, c.Reader, NetEdition ? &loan : nullptr);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Card.All>") + ExceptionText(e) + QStringLiteral(" 004"));
    }
    if (ok) ShowSuccess();
    else MsgBox::Inform(EditionName, QStringLiteral("Failed to send !"), MsgBox::Error);
    // Placed after the catch, so a download that ended in an exception gives the controller back
    // too.
    giveControllerBack();
    return ok;
}

// Tries the routes in a fixed order, and the first that fits takes the whole job. The early
// returns all come before the dialog is disabled or `held` is set, so they leave nothing to undo.
// `step` is kept only for the log line of an exception, to show how far the install had come.
TCardComm::TEnd TCardComm::Install(const TCardCommChoice &c, bool all)
{
    QString step = QStringLiteral("001");
    FailedReaders.clear();
    TimingText.clear();
    InstallAllFlag = all;
    bool held = false, enabledOff = false;
    const bool savedShow = ShowSendFailures;
    TEnd end = TEnd::NothingSent;
    try {
        if (StdEdition && IniCfg.Cards.OptInstallAll == 1 && all) {
            if (!Hooks.OptInsAllSetDevice) {
                DText(10, QStringLiteral("<Card.All> no install-all window: ") + c.Reader + QStringLiteral(" not handed over"));
                return TEnd::NothingSent;
            }
            // Changed from 1 to 2 before the window is called, so an install that starts while the
            // value is 2 passes this branch and takes one of the routes below.
            IniCfg.Cards.OptInstallAll = 2;
            Hooks.OptInsAllSetDevice(c.Reader);
            return TEnd::HandedOver;
        }
        step = QStringLiteral("002");
        if (MiniSvrOn) return miniServerInstall(c, all);
        step = QStringLiteral("003");
        if (CardDirectMode && Progress) {
            Progress->ClearDisplay();
            Progress->MemoYellow = true;
            Progress->Refresh();
        }
        const QDateTime started = QDateTime::currentDateTime();
        if (IniCfg.QJ804.Enable && Hooks.QJ804KeepTemplates) Hooks.QJ804KeepTemplates(true);
        const QString version = readerVersion(c.Reader).left(10);
        DText(30, QStringLiteral("<ReloadAll.ver=") + version + QStringLiteral(" LanCommand=") +
                      TrueFalse(IniCfg.CommSetting.LANCommand) + QStringLiteral("  f_Card_All=") + TrueFalse(all));
        step = QStringLiteral("004");
        // The list download is for all cards to a single reader, on a model and setting that allow
        // it. A lift, or ten-digit cards that do not fit, falls through to the ordinary commands
        // with a line in the log.
        if (IsLanCipherModel(version) && IniCfg.CommSetting.LANCommand && all && !c.AllReaders && !c.SelectedOnly) {
            if (!TurboFitsReader(GetControllerType(db_, c.Reader)))
                DText(10, QStringLiteral("<Card.All> a lift's floor zones do not fit the list download; card by card to ") + c.Reader);
            else if (TurboFitsCards(TenDigitCard)) {
                turbo(c);
                return TEnd::HandedOver;
            } else
                DText(10, QStringLiteral("<Card.All> ten-digit cards do not fit the list download; card by card to ") + c.Reader);
        }
        step = QStringLiteral("005");
        // Its operator withdrew the server's polling hold while it waited there: no card goes,
        // and no hold the server never took is given back.
        if (NetEdition && all && !AskServerHold(QStringLiteral("J1"), [this, &c] { return PrepareRdrlist(c); })) return TEnd::NothingSent;
        if (ClientStationRole()) ClientBatchHold = true;
        // From here on finishBatch is owed, and the catch goes by this flag. It is set only after
        // the server's hold has been granted.
        held = true;
        step = QStringLiteral("006");
        enable(false);
        enabledOff = true;
        if (Hooks.SetUserLabel) Hooks.SetUserLabel(QString());
        const bool list = c.AllReaders || c.SelectedOnly;
        const QStringList readers = PrepareRdrlist(c);
        // Called for its side effect alone: it sets firstCard_, which the range install needs. The
        // returned list is not used, but without the call the range would begin at an old or empty
        // number.
        CardNumbers();
        step = QStringLiteral("007");
        const std::optional<int> code = InstallCode(c.InstallCard, c.UpdatePin);
        // With no code the clean-up below still runs, since the hold and the disabled dialog are
        // already in place; only `end` stays NothingSent.
        if (!code) {
            TellOperator(QStringLiteral("Send Options not checked !"), 689, QStringLiteral(" !"), MsgBox::Warning);
        } else {
            step = QStringLiteral("008");
            // Lowered while the readers are gone through, as failures in a list are gathered and
            // told in one message at the end. Step 010 puts the saved value back, and so does the
            // catch.
            ShowSendFailures = false;
            clearProgress();
            step = QStringLiteral("009");
            const QString action = InIntern(116, all ? QStringLiteral("Install All Cards") : QStringLiteral("Install One Card"));
            // A reader that fails does not stop the ones after it. The audit entry is written for
            // each reader tried, whatever the outcome, and names the card only when one card was
            // installed.
            for (const QString &reader : readers) {
                bool noteFailed = false;
                installOnReader(reader, list, all, *code, c, noteFailed);
                if (noteFailed) FailedReaders << reader;
                WriteToAuditTrail(db_, action, all ? reader : c.Card + QStringLiteral(" to ") + reader);
            }
            end = TEnd::Done;
        }
        step = QStringLiteral("010");
        // Flag, dialog and server hold are given back before the failure message, so the server
        // does not wait while the operator reads it. Each local flag is lowered after its step, so
        // an exception later on does not give the same thing back twice.
        ShowSendFailures = savedShow;
        enable(true);
        enabledOff = false;
        finishBatch(all);
        held = false;
        if (!FailedReaders.isEmpty()) {
            QString names;
            for (const QString &r : FailedReaders) names += QLatin1Char(' ') + r;
            TellOperator(QStringLiteral("Failed to Send: ") + names, 549, QStringLiteral(" : ") + names, MsgBox::Error);
        }
        // The start was taken before the server's hold was asked for, so the time shown includes
        // that wait and the reading of the failure message as well as the sends.
        if (end == TEnd::Done && DebugLevel > 30) {
            const QDateTime ended = QDateTime::currentDateTime();
            TimingText = FormatDateTime(QStringLiteral("hh:nn:ss"), started) + QStringLiteral(" to ") +
                         FormatDateTime(QStringLiteral("hh:nn:ss"), ended) + QStringLiteral(", It tooked ") +
                         QString::number(started.secsTo(ended)) + QStringLiteral(" sec !");
            MsgBox::Inform(EditionName, TimingText, MsgBox::Information);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Card.All>") + ExceptionText(e) + QLatin1Char(' ') + step);
        ShowSendFailures = savedShow;
        SendingSecondCard = false;
        if (enabledOff) enable(true);
        // A held server is always released.
        if (held) finishBatch(all);
    }
    return end;
}

// Asks, writes the audit entry, then hands the job to the mini server or sends it as a command to
// the whole target. Done means that the sending was reached, not that a reader took the command:
// the results are not looked at, and an exception on the way still gives Done.
TCardComm::TEnd TCardComm::DeleteOneCard(const TCardCommChoice &c)
{
    bool enabledOff = false;
    try {
        const QString &card = c.Card;
        if (!AskOperator(QStringLiteral("Delete card ") + card + QStringLiteral(" from the Reader(s) ?"),
                         GetIText(568) + QLatin1Char(' ') + card + QLatin1Char(' ') + GetIText(570)))
            return TEnd::NothingSent;
        const QString action = InIntern(118, QStringLiteral("Delete One Card"));
        const QString from = InIntern(91, QStringLiteral("from"));
        // Written before anything is sent, so the trail shows what the operator ordered even when
        // the sending then fails.
        if (c.AllReaders) WriteToAuditTrail(db_, action, card + QLatin1Char(' ') + from + QStringLiteral(" ALL"));
        else if (c.SelectedOnly) AddSelecttoAuditTrail(db_, action, card + QStringLiteral(" from selected: "));
        else WriteToAuditTrail(db_, action, card + QLatin1Char(' ') + from + QLatin1Char(' ') + c.Reader);
        if (MiniSvrOn) {
            if (c.AllReaders) {
                DText(10, QStringLiteral("MiniSvr: Delete ") + card + QStringLiteral(" to All Ctrl"));
                const int n = count(QStringLiteral("select count(*) from acclvl where acc_tag in "
                                                   "(select access_level from cards where card_number=:c)"),
                                    {{"c", card}});
                return handToServer(QStringLiteral("$3"), card,
                                    QStringLiteral("> Remove ") + card + QStringLiteral(" from All Controllers (") +
                                        QString::number(n) + QLatin1Char(')'));
            }
            DText(10, QStringLiteral("MiniSvr: Delete ") + card + QStringLiteral(" from ") + c.Reader);
            return handToServer(QStringLiteral("$A"), card + c.Reader, QStringLiteral("> Remove ") + card + QStringLiteral(" from ") + c.Reader);
        }
        enable(false);
        enabledOff = true;
        if (IniCfg.QJ804.Enable && Hooks.QJ804KeepTemplates) Hooks.QJ804KeepTemplates(false);
        const TReaderTarget target = ChosenTarget(c);
        clearProgress();
        sendTo(CodeRemoveCard, target, card);
        if (c.IncludeSecond && SecondCardOn) {
            const QString second = SecondCardOf(card);
            if (!second.isEmpty()) {
                clearProgress();
                // Raised only around the second card's own send, so the main card above goes out
                // unmarked.
                SecondCardMark mark;
                sendTo(CodeRemoveCard, target, second);
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CC.DelO>") + ExceptionText(e));
    }
    if (enabledOff) enable(true);
    return enabledOff ? TEnd::Done : TEnd::NothingSent;
}

// As send, but for a target that may cover several readers, and with AllCards left at its default.
// The clear command passes an empty card, as it concerns no single one.
bool TCardComm::sendTo(quint8 code, const TReaderTarget &target, const QString &card)
{
    if (!Commands) {
        DText(999, QStringLiteral("<CardComm> no command layer for ") + QString::number(code));
        return false;
    }
    TSendCommandArgs args;
    args.FromCard = card;
    args.ToCard = card;
    args.CardTable = QStringLiteral("cards");
    args.ReaderTable = QStringLiteral("rdrmain");
    return Commands->Send_Command(code, target, args);
}

// Works in one of three ways: expired cards one at a time, a single clear command, or, for a
// fingerprint terminal, every card of the database one at a time. The dialog is disabled only
// after the operator has agreed, and that same flag decides between Done and NothingSent.
TCardComm::TEnd TCardComm::DeleteAll(const TCardCommChoice &c)
{
    bool enabledOff = false;
    try {
        const bool list = c.AllReaders || c.SelectedOnly;
        const QString question = QStringLiteral("Delete ALL cards from the ") +
                                 (list ? QStringLiteral("Readers ?") : c.Reader + QStringLiteral(" ?")) +
                                 (c.ExpiredOnly ? QStringLiteral(" (Expired Cards Only)") : QString());
        if (!AskOperator(question, GetIText(612))) return TEnd::NothingSent;
        const TReaderTarget target = ChosenTarget(c);
        if (c.ExpiredOnly) {
            WriteToAuditTrail(db_, InIntern(819, QStringLiteral("Delete Expired Cards")),
                              QLatin1Char(' ') + InIntern(91, QStringLiteral("from")) + QLatin1Char(' ') + c.Reader);
            enable(false);
            enabledOff = true;
            // A card expiring today is gone by the end of it.
            for (const QString &card : column(QStringLiteral("select card_number from cards where expiry_date <=:d order by card_number"),
                                              {{"d", QDate::currentDate()}})) {
                clearProgress();
                sendTo(CodeRemoveCard, target, card);
            }
        } else {
            const QString action = InIntern(119, QStringLiteral("Delete All Cards"));
            const QString from = InIntern(91, QStringLiteral("From"));
            if (c.AllReaders) WriteToAuditTrail(db_, action, from + QStringLiteral(" ALL"));
            else if (c.SelectedOnly) AddSelecttoAuditTrail(db_, action, QStringLiteral("From selected: "));
            else WriteToAuditTrail(db_, action, from + QLatin1Char(' ') + c.Reader);
            enable(false);
            enabledOff = true;
            if (!IsFingerprintTerminal(GetControllerType(db_, c.Reader))) {
                // The templates are dropped, and success shown, only once the clear has been
                // accepted; a refused clear leaves the templates as they were. The card-by-card
                // ways show no success message.
                if (sendTo(CodeClearReader, target, QString())) {
                    if (IniCfg.QJ804.Enable && !ClientStationRole()) {
                        if (Hooks.QJ804Template) Hooks.QJ804Template(QStringLiteral("R"), c.Reader, QString());
                        else DText(10, QStringLiteral("<CardComm> no enrolment units: templates of ") + c.Reader + QStringLiteral(" kept"));
                    }
                    ShowSuccess();
                }
            } else {
                clearProgress();
                DText(0, QStringLiteral("YBF7: Delete ALL cards "));
                for (const QString &card : column(QStringLiteral("select card_number from cards order by card_number")))
                    sendTo(CodeRemoveCard, target, card);
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CC.DelA>") + ExceptionText(e));
    }
    if (enabledOff) enable(true);
    return enabledOff ? TEnd::Done : TEnd::NothingSent;
}

// Collects the cards that have no access at the reader, asks, then removes them one by one. The
// answer is the number really removed: 0 when the operator declines or no card is found, and the
// number so far when a send fails or the run is stopped.
int TCardComm::RemoveNoAccCards(const QString &reader)
{
    int removed = 0;
    try {
        // Cleared first, or a stop pressed in an earlier run would end this one before its first
        // card.
        RemoveStop = false;
        // A level gives no access here when it has no row for the reader, or only rows marked 'No
        // Acc'. Levels with at least one other row are in the inner list, so their cards are left
        // out.
        const QString noAcc = QStringLiteral(" where access_level not in (select acc_tag from acclvl where reader_tag=:r and acc_tz <>'No Acc')");
        QStringList cards = column(QStringLiteral("select card_number from cards") + noAcc, {{"r", reader}});
        if (GetControllerType(db_, reader).contains(QLatin1String("0L"))) {
            // At a lift a card whose level gives it hours there but whose floor level gives it
            // no floor opens nothing either.
            TSlotLookups lookups(db_);
            lookups.ShowMessage = [](const QString &m) { DText(10, QStringLiteral("<RemNA>") + m); };
            const QString withAcc =
                QStringLiteral(" where access_level in (select acc_tag from acclvl where reader_tag=:r and acc_tz <>'No Acc')");
            for (const QString &card : column(QStringLiteral("select card_number from cards") + withAcc, {{"r", reader}}))
                if (lookups.CardLiftZone(card, reader).isEmpty()) cards << card;
        }
        DText(10, QStringLiteral("Total NoAcc.Cards = ") + QString::number(cards.size()));
        // The backup table need not exist, so it is looked for first, whatever the case of its
        // name; a query on a table that is not there would fail.
        if (db_.Database1.Handle().tables().contains(QStringLiteral("cards_tempbak"), Qt::CaseInsensitive)) {
            const QStringList bak = column(QStringLiteral("select card_number from cards_tempbak") + noAcc, {{"r", reader}});
            DText(10, QStringLiteral("Total NoAcc.Cards_tempbak = ") + QString::number(bak.size()));
            cards += bak;
        }
        if (!MsgBox::AskYesNo(EditionName,
                              QStringLiteral("Remove all ") + QString::number(cards.size()) + QStringLiteral(" <No Acc> cards from ") +
                                  reader + QStringLiteral(" ?"),
                              MsgBox::NoByDefault))
            return 0;
        clearProgress();
        if (cards.isEmpty()) {
            MsgBox::Inform(EditionName, QStringLiteral("No card to be removed."), MsgBox::Information);
            return 0;
        }
        for (int i = 0; i < cards.size() && !RemoveStop; ++i) {
            // The first failed send ends the run, so the cards after it stay on the reader and the
            // operator is not shown a message for each.
            if (!send(CodeRemoveCard, reader, cards[i], cards[i], false)) {
                MsgBox::Inform(EditionName, QStringLiteral("Failed to remove card !"), MsgBox::Error);
                return removed;
            }
            ++removed;
            // The factor 100.0 makes this a floating-point division; in whole numbers the quotient
            // alone would be 0 until the last card. The third of 12 cards shows 25 %.
            if (Hooks.StatusPanel2) Hooks.StatusPanel2(Format(QStringLiteral("%4.0f"), 100.0 * (i + 1) / cards.size()) + QStringLiteral(" %"));
        }
        MsgBox::Inform(EditionName, QStringLiteral("Total ") + QString::number(removed) + QStringLiteral(" cards removed."),
                       MsgBox::Information);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RemNA>") + ExceptionText(e));
    }
    return removed;
}

// Has the reader upload its cards to a file, then has TCardVerifyDb compare that file with the
// database and opens the view on the result. True means that the comparison was made, not that the
// cards agree; it is true even where no view can be opened.
bool TCardComm::Verify(const QString &reader)
{
    bool enabledOff = false, ok = false;
    try {
        WriteToAuditTrail(db_, InIntern(112, QStringLiteral("Verify & Rectify")), reader);
        if (Hooks.SetUserLabel) Hooks.SetUserLabel(QString());
        if (!Wire) {
            DText(999, QStringLiteral("<CrdCom.Start> no upload folder for ") + reader);
            return false;
        }
        // An old upload must not pass for this reader's.
        const QString old = UploadFilePath(*Wire);
        // An old file that cannot be deleted ends the run, because the checks after the upload go
        // only by the file being there and by its size, and would accept the old one.
        if (QFile::exists(old) && !QFile::remove(old)) {
            DText(999, QStringLiteral("<CrdCom.Start> cannot delete ") + old);
            MsgBox::Inform(EditionName, QStringLiteral("No Record Received !"), MsgBox::Error);
            return false;
        }
        if (!send(19, reader, QString(), QString(), false)) return false;
        const QString path = UploadFilePath(*Wire);
        if (!QFile::exists(path)) {
            TellOperator(QStringLiteral("No Cards Uploaded From ") + reader, 690, QStringLiteral(" : ") + reader);
            return false;
        }
        // A file that exists but is shorter than the least size counts as an upload without
        // records, and is kept from the conversion.
        if (QFileInfo(path).size() < MinUploadBytes) {
            MsgBox::Inform(EditionName, QStringLiteral("No Record Received !"), MsgBox::Error);
            return false;
        }
        // The dialog is disabled only for the comparison, so the returns above have nothing to
        // enable again.
        enable(false);
        enabledOff = true;
        TCardVerifyDb verify(db_);
        verify.ShowProgress = Hooks.SetUserLabel;
        int compared = 0;
        VerifyOptions options;
        options.magicCard = MagicCardOn;
        options.tenDigit = TenDigitCard;
        ok = verify.ConvertRawDatatoDatabase(reader, path, options, compared);
        if (!ok) {
            // The verify table would show the last reader's rows: no view.
            MsgBox::Inform(EditionName, QStringLiteral("Error Accessing User.DB!"), MsgBox::Error);
        } else if (Hooks.OpenVerifyView) {
            Hooks.OpenVerifyView(reader, compared);
        } else {
            DText(10, QStringLiteral("<CrdCom.Start> no verify view: ") + QString::number(compared) + QStringLiteral(" records of ") + reader);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CrdCom.Start>") + ExceptionText(e));
        // The exception may come from opening the view, after the comparison had already set ok to
        // true; the caller is then told that the verify failed.
        ok = false;
    }
    if (enabledOff) enable(true);
    return ok;
}
