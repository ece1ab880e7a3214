#include "net/station/ClientCommands.h"

#include "comm/commands/CommandGlobals.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/WireProtocol.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationLinkService.h"
#include "core/StationSleep.h"
#include "core/StopWaits.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/Paths.h"
#include "readers/CmdQueue.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>

namespace client_commands {
enum class Extra { None, Card, Outputs, Inputs, Upload, UploadCard, DupCard };
struct Row {
    const char *code;
    int number;
    Extra extra;
};
// The device command codes a client may send and the command numbers they run.
constexpr Row Table[] = {
    {"AC", 0, Extra::Card},     {"DC", 1, Extra::Card},     {"VP", 2, Extra::Card},     {"SH", 3, Extra::None},
    {"HD", 4, Extra::None},     {"SC", 5, Extra::None},     {"CC", 6, Extra::None},     {"ST", 7, Extra::None},
    {"AT", 8, Extra::None},     {"SA", 9, Extra::None},     {"SD", 11, Extra::None},    {"PZ", 12, Extra::None},
    {"PR", 13, Extra::None},    {"SP", 14, Extra::None},    {"LG", 15, Extra::None},    {"PC", 16, Extra::None},
    {"CZ", 17, Extra::None},    {"TZ", 18, Extra::None},    {"RC", 19, Extra::Upload},  {"LS", 20, Extra::Card},
    {"CF", 21, Extra::Card},    {"CT", 22, Extra::Card},    {"LH", 24, Extra::None},    {"PB", 25, Extra::None},
    {"FZ", 26, Extra::None},    {"ON", 30, Extra::Outputs}, {"OF", 31, Extra::Outputs}, {"OT", 32, Extra::Outputs},
    {"AR", 33, Extra::Inputs},  {"DS", 34, Extra::Inputs},  {"AS", 35, Extra::Inputs},  {"IS", 36, Extra::Inputs},
    {"IT", 37, Extra::Inputs},  {"LR", 39, Extra::None},    {"PE", 42, Extra::None},    {"UT", 43, Extra::Card},
    {"ID", 48, Extra::DupCard}, {"_D", 50, Extra::Card},    {"GD", 51, Extra::UploadCard},
};

const Row *find(const QString &code)
{
    for (const Row &r : Table)
        if (code == QLatin1String(r.code)) return &r;
    return nullptr;
}

bool isJCode(const QString &code)
{
    return code == QLatin1String("J1") || code == QLatin1String("J2") || code == QLatin1String("J3") || code == QLatin1String("J4");
}

bool queueCode(const QString &code)
{
    return code.size() == 2 && code.at(0) == QLatin1Char('$') && code.at(1) >= QLatin1Char('1') && code.at(1) <= QLatin1Char('5');
}
} // namespace client_commands

bool TStationCommandLine::Send(quint8 number, const TReaderTarget &target, const TSendCommandArgs &args)
{
    return commands_.Send_Command(number, target, args);
}

bool TStationCommandLine::LastUnanswered() const { return commands_.LastRun.OutcomeUnknown() && commands_.LastRun.FromController; }

bool TStationCommandLine::LineStopped() const { return commands_.Engine.AllLinesOff(); }

void TStationCommandLine::CloseLanLink() { commands_.Engine.socketClose(); }

bool TStationCommandLine::ExchangeUnderWay() const { return commands_.Engine.CycleUnderWay(); }

quint64 TStationCommandLine::EngineSteps() const { return commands_.Engine.Steps; }

QString TStationCommandLine::UploadFile() const { return commands_.Drv.TmpPath + commands_.Drv.UserCommFileName; }

int TClientCommandRunner::CommandNumber(const QString &code)
{
    const client_commands::Row *r = client_commands::find(code);
    return r ? r->number : -1;
}

int TClientCommandRunner::CommandRight(const QString &code)
{
    // As the Control menu gives them: the output commands under Output Control, the
    // sensor commands under Sensor Control, every other one under the reader's commands.
    const client_commands::Row *r = client_commands::find(code);
    if (!r) return -1;
    if (r->extra == client_commands::Extra::Outputs) return OutputControlRight;
    if (r->extra == client_commands::Extra::Inputs) return SensorControlRight;
    return ReaderCommandRight;
}

bool TClientCommandRunner::ExecClientCommand(const QString &tag, const QString &code, const QString &data, QString &reply,
                                             const TStationClient &client, bool lineHeld)
{
    reply.clear();
    ClientCmdUnanswered = false;
    try {
        if (Hooks.MiniServerOn && Hooks.MiniServerOn()) {
            if (Hooks.TellMSvr) return Hooks.TellMSvr(tag, code, data, reply, client);
            DText(999, QStringLiteral("<ExecClient> no mini-server link for ") + tag + QLatin1Char(' ') + code);
            return false;
        }
        if (CmdQueueMode && client_commands::queueCode(code)) {
            if (CardQueue) return CardQueue->QCommand(tag, code, data, reply, client.Address);
            DText(999, QStringLiteral("<ExecClient> no card queue for ") + tag + QLatin1Char(' ') + code);
            return false;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ExecClient>") + ExceptionText(e));
        return false;
    }
    ClientCmdBusy = false;
    if (ClientCmdRunning) {
        ClientCmdBusy = true;
        DText(10, QStringLiteral("ExecClient.Reentrant"));
        return false;
    }
    ClientCmdRunning = true;
    // The converter is let go of only between two poll cycles: the one under way ends first,
    // its reply stored and acknowledged as any other.
    if (code == QLatin1String("J3") && !ConverterLentTo(client.Socket.data()) && ScanningOn && !letExchangeEnd())
        DText(10, QStringLiteral("J003: the poll cycle under way did not end; polling goes off all the same"));
    if (!ScanHold) SavedScanning = ScanningOn;
    ScanningOn = false;
    // Whatever happens below, the command ends here: polling comes back unless a J code
    // holds it, and the next command may run.
    struct Ending {
        TClientCommandRunner &r;
        ~Ending()
        {
            if (!r.ScanHold) ScanningOn = r.SavedScanning;
            r.ClientCmdRunning = false;
            r.serving_ = TStationClient{};
        }
    } ending{*this};
    try {
        return runCommand(tag, code, data, reply, client, lineHeld);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ExecClient>") + ExceptionText(e));
        return false;
    }
}

void TClientCommandRunner::LendLine(const std::function<void()> &others)
{
    if (!others) return;
    if (!ClientCmdRunning) {
        others();
        return;
    }
    const struct Back {
        TClientCommandRunner &r;
        bool saved;
        TStationClient serving;
        ~Back()
        {
            r.ClientCmdRunning = true;
            r.SavedScanning = saved;
            r.serving_ = serving;
        }
    } back{*this, SavedScanning, serving_};
    ClientCmdRunning = false;
    serving_ = TStationClient{};
    others();
}

bool TClientCommandRunner::ClientGone(QTcpSocket *socket)
{
    // A client killed or cut off between the two codes would otherwise leave polling off
    // for every station until the server is restarted.
    if (socket && lentTo_.data() == socket) {
        DText(10, QStringLiteral("J3: the converter comes back, its client's connection closed before giving it back (loan ") +
                      QString::number(lentMark_) + QLatin1Char(')'));
        lentTo_ = nullptr;
    }
    if (!ScanHold || !socket || holder_.data() != socket) return false;
    DText(10, QStringLiteral("J hold ended: its client's connection closed before giving polling back"));
    ScanHold = false;
    holder_ = nullptr;
    return true;
}

bool TClientCommandRunner::TakeConverterBack(qint64 now)
{
    if (!lentTo_ || now - lentAt_ < ConverterLoanBoundMs) return false;
    DText(10, QStringLiteral("J3: the converter taken back from its client ") + lentAddress_ + QStringLiteral(" (loan ") +
                  QString::number(lentMark_) + QStringLiteral("), not given back within ") + QString::number(ConverterLoanBoundMs / 1000) +
                  QStringLiteral(" s"));
    if (holder_ == lentTo_) {
        ScanHold = false;
        holder_ = nullptr;
    }
    lentTo_ = nullptr;
    return true;
}

bool TClientCommandRunner::HoldersGivingBack(const QString &mark, QTcpSocket *socket) const
{
    if (!lentTo_) return false;
    if (const quint32 m = ConverterLoanMark(mark)) return m == lentMark_;
    return ConverterLentTo(socket);
}

void TClientCommandRunner::giveConverterBack(const QString &mark, const TStationClient &client)
{
    const quint32 m = ConverterLoanMark(mark);
    const QString named = m ? QStringLiteral(" (loan ") + QString::number(m) + QLatin1Char(')') : QString();
    if (!lentTo_) {
        DText(10, QStringLiteral("J004: ") + client.Address + named +
                      QStringLiteral(" gives back a converter that is not lent (taken back, or given back already); nothing changes"));
        // Its own polling hold, should one stand without the loan, ends as before.
        if (ScanHold && client.Socket && holder_ == client.Socket) {
            ScanHold = false;
            holder_ = nullptr;
        }
        return;
    }
    if (!HoldersGivingBack(mark, client.Socket.data())) {
        DText(10, QStringLiteral("J004: a late giving back from ") + client.Address + named + QStringLiteral(" ignored; the converter is lent to ") +
                      lentAddress_ + QStringLiteral(" (loan ") + QString::number(lentMark_) + QLatin1Char(')'));
        return;
    }
    DText(20, QStringLiteral("J004: the converter given back by ") + client.Address + QStringLiteral(" (loan ") + QString::number(lentMark_) +
                  (m ? QStringLiteral(", named)") : QStringLiteral(", on its connection)")));
    if (holder_ == lentTo_) {
        ScanHold = false;
        holder_ = nullptr;
    }
    lentTo_ = nullptr;
    if (!ScanHold) ScanningOn = true;
}

bool TClientCommandRunner::letExchangeEnd()
{
    if (!Commands) return true;
    QElapsedTimer waited, still;
    waited.start();
    still.start();
    quint64 seen = Commands->EngineSteps();
    while (Commands->ExchangeUnderWay()) {
        if (DeviceWaitsAborted()) return false;
        const quint64 steps = Commands->EngineSteps();
        if (steps != seen) {
            seen = steps;
            still.restart();
        }
        if (still.hasExpired(EngineStillBoundMs) || waited.hasExpired(ExchangeEndBoundMs)) return false;
        // Each turn ends at the next event: the engine's step that ends the cycle is seen
        // before the one that would begin the next.
        if (LineWait) LineWait(50);
        else WaitForEvents(50);
    }
    return true;
}

bool TClientCommandRunner::waitForLine()
{
    for (int i = 0; i < LineChecks; ++i) {
        if (Commands && Commands->LineStopped()) return true;
        if (LineWait) LineWait(50);
        else ZW_Sleep(50);
    }
    return false;
}

QString TClientCommandRunner::userFile() const
{
    return Commands ? Commands->UploadFile() : ExeDir + QStringLiteral("USER.TMP");
}

bool TClientCommandRunner::send(quint8 number, const TReaderTarget &target, const TSendCommandArgs &args)
{
    if (!Commands) {
        DText(999, QStringLiteral("<ExecClient> no command layer for command ") + QString::number(number));
        return false;
    }
    return Commands->Send(number, target, args);
}

bool TClientCommandRunner::runCommand(const QString &tag, const QString &code, const QString &data, QString &reply,
                                      const TStationClient &client, bool lineHeld)
{
    using client_commands::Extra;
    // A card the client installs or removes reaches the controllers even when this attempt
    // fails: the client has changed the holder already.
    QString card = data.left(6);
    if (TenDigitCard) card = Conv6to10(card);
    const bool cardCommand = code == QLatin1String("AC") || code == QLatin1String("DC");
    const auto resendOnFailure = [&](bool ok) {
        if (!ok && cardCommand && CardQueue) {
            DText(10, QStringLiteral("Client: ") + code + QLatin1Char(' ') + card + QStringLiteral(" failed, sent again later"));
            CardQueue->QueueResend(card.trimmed(), code == QLatin1String("AC"));
        }
        return ok;
    };
    // A job on the line starts only once the engine is between its steps and no command holds
    // the line, and the command layer takes the line from there itself: nothing to wait for.
    if (!lineHeld && !client_commands::isJCode(code) && !waitForLine()) {
        DText(10, QStringLiteral("Client: failed to get line."));
        return resendOnFailure(false);
    }
    TReaderTarget target;
    if (tag == QLatin1String("_*ALL*_")) {
        target.AllReaders = true;
    } else {
        target.FromReader = tag;
        target.ToReader = tag;
    }
    TSendCommandArgs args;
    args.ReaderTable = QStringLiteral("rdrmain");
    args.CardTable = QStringLiteral("output");
    // A command that went out to its controller and was never answered may have been
    // carried out (nothing of its run failing outright).
    const auto sendOnce = [this, &target, &args](int number) {
        if (send(quint8(number), target, args)) return true;
        ClientCmdUnanswered = Commands && Commands->LastUnanswered();
        return false;
    };

    if (code == QLatin1String("J1")) {
        DText(20, QStringLiteral("J001 - Off Scan"));
        ScanningOn = false;
        ScanHold = true;
        holder_ = client.Socket;
        return false;
    }
    if (code == QLatin1String("J2")) {
        DText(20, QStringLiteral("J002 - On Scan : old = ") + (SavedScanning ? QStringLiteral("true") : QStringLiteral("false")));
        ScanHold = false;
        holder_ = nullptr;
        return false;
    }
    if (code == QLatin1String("J3")) {
        // The holder asking again is still within the loan it has: answered with that loan's
        // mark, its bound still running from the loan's start. Otherwise a client repeating
        // its J3 would keep the converter, and every job waiting for the line, for ever.
        if (ConverterLentTo(client.Socket.data())) {
            ScanningOn = false;
            ScanHold = true;
            holder_ = client.Socket;
            reply = QString::number(lentMark_);
            DText(10, QStringLiteral("J003: ") + client.Address + QStringLiteral(" asks again for the converter it holds (loan ") + reply +
                          QStringLiteral("); the loan goes on, ") + QString::number((TickCount() - lentAt_) / 1000) +
                          QStringLiteral(" s of its ") + QString::number(ConverterLoanBoundMs / 1000) + QStringLiteral(" s gone"));
            return false;
        }
        DText(20, QStringLiteral("J003 - Off Scan & Off Connection"));
        ScanningOn = false;
        // The engine ends the exchange under way and gives the converter up before the link
        // closes: closed under a connect or a poll, the engine would count its controller down
        // and try the converter again, taking it from the client that asked for it.
        if (!waitForLine()) DText(10, QStringLiteral("J003: the line did not come to rest; the link is closed all the same"));
        if (Commands) Commands->CloseLanLink();
        ScanHold = true;
        holder_ = client.Socket;
        lentTo_ = client.Socket;
        lentAddress_ = client.Address;
        lentAt_ = TickCount();
        // Each loan has a mark of its own, which the client's J4 names.
        if (lastMark_ == 0) lastMark_ = QRandomGenerator::global()->bounded(1u, 500000000u);
        lastMark_ = lastMark_ >= 999999999u ? 1 : lastMark_ + 1;
        lentMark_ = lastMark_;
        reply = QString::number(lentMark_);
        DText(20, QStringLiteral("J003: the converter lent to ") + client.Address + QStringLiteral(" (loan ") + reply + QLatin1Char(')'));
        return false;
    }
    if (code == QLatin1String("J4")) {
        DText(20, QStringLiteral("J004 - Connect & On Scan"));
        giveConverterBack(tag, client);
        return false;
    }
    const client_commands::Row *row = client_commands::find(code);
    if (!row) {
        DText(0, QStringLiteral("Command not supported yet: ") + code);
        return false;
    }
    const auto cardArgs = [this, &args](const QString &c) {
        args.FromCard = c;
        args.ToCard = c;
        args.CardTable = Hooks.CardTableName ? Hooks.CardTableName() : QStringLiteral("cards");
    };
    int number = row->number;
    switch (row->extra) {
    case Extra::Card:
        cardArgs(card);
        break;
    case Extra::Outputs:
        args.CardTable = QStringLiteral("output");
        break;
    case Extra::Inputs:
        args.CardTable = QStringLiteral("input");
        break;
    case Extra::DupCard:
        DupEntryText = data.left(20);
        cardArgs(Copy(data, 9, 6));
        break;
    case Extra::UploadCard:
        cardArgs(card);
        [[fallthrough]];
    case Extra::Upload:
        return upload(quint8(number), target, args, reply, client);
    case Extra::None:
        break;
    }
    // A lift controller takes the anti-passback delay under another number.
    if (code == QLatin1String("SA") && db_ && GetControllerType(*db_, tag).contains(QLatin1String("0L"))) number = 11;
    return resendOnFailure(sendOnce(number));
}

bool TClientCommandRunner::upload(quint8 number, const TReaderTarget &target, const TSendCommandArgs &args, QString &reply,
                                  const TStationClient &client)
{
    const QString path = userFile();
    const QString existing = FindFileNoCase(path);
    if (QFile::exists(existing) && !QFile::remove(existing)) {
        DText(999, QStringLiteral("<ExecClient> cannot delete ") + existing);
        return false;
    }
    serving_ = client;
    if (!send(number, target, args)) return false;
    serving_ = TStationClient{};
    QFile f(FindFileNoCase(path));
    if (!f.exists()) return true;
    if (!f.open(QIODevice::ReadOnly)) {
        DText(999, QStringLiteral("<ExecClient> ") + f.fileName() + QStringLiteral(": ") + f.errorString());
        return false;
    }
    QString lines;
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        keepAliveTo(client);
        lines += QString::fromLatin1(line) + QLatin1Char(';');
    }
    reply = lines;
    return true;
}

bool TClientCommandRunner::KeepAlive()
{
    if (!serving_.Socket) return false;
    if (keepAliveTo(serving_)) ++KeepAlivesSent;
    return true;
}

bool TClientCommandRunner::keepAliveTo(const TStationClient &client)
{
    if (!client.Socket || (KeepAliveAllowed && !KeepAliveAllowed(client.Socket.data()))) return false;
    client.Socket->write(QByteArray(1, '\0'));
    return true;
}
