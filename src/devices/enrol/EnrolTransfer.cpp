// The enrolment units' template and special-card transfers: the store and lists, the
// module commands and their batches, what a completed transfer leaves, the add and remove
// the card commands call, and the server side of the client stations' jobs.
#include "devices/enrol/EnrolUnits.h"

#include "comm/commands/CardProgress.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/MainTimerWork.h"

#include "core/DbTransaction.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/StationRole.h"
#include "core/StationDb.h"
#include "platform/DurableFile.h"
#include "platform/GuardedPath.h"
#include "platform/QueryFields.h"
#include "core/StationLinkService.h"
#include "core/TypedServices.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace EnrolTransferText {
// Pads to six digits but does not cut: 42 gives "000042", while 1234567 keeps its seven.
QString card6(quint32 v) { return QStringLiteral("%1").arg(v, 6, 10, QLatin1Char('0')); }
// Reads four bytes, lowest first: 2A 01 00 00 gives 0x12A, 298. The caller must make sure that
// four bytes are there from at on. The cast to quint8 keeps a byte of 0x80 or more from being
// sign-extended over the higher ones.
quint32 le32(const QByteArray &b, int at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i) v |= quint32(quint8(b[at + i])) << (8 * i);
    return v;
}
// Keeps the list sorted and free of duplicates. The order is that of text, which matches the order
// of numbers only while the cards have the same width.
void sortedInsert(QStringList &list, const QString &card)
{
    if (list.contains(card)) return;
    list << card;
    list.sort();
}
} // namespace EnrolTransferText

using namespace EnrolTransferText;

// ---- store ----

QString TEnrolUnits::TemplatesFolder() const { return exeDir_ + QStringLiteral("templates/"); }

// Finger 0 has no suffix: card 000042 gives Q6_000042.tpl, and its finger 2 gives Q6_000042_2.tpl.
// Callers take an empty path as a refusal.
QString TEnrolUnits::TemplateFile(const QString &card, int finger) const
{
    QString name = QStringLiteral("Q6_") + card;
    if (finger > 0) name += QLatin1Char('_') + QString::number(finger);
    return GuardedJoin(TemplatesFolder(), name + QStringLiteral(".tpl"));
}

// tmpl is written only on success. A record is RecordSize bytes: a four-byte length, the template,
// then zeros as padding.
bool TEnrolUnits::ReadTemplate(const QString &card, int finger, QByteArray &tmpl) const
{
    const QString path = TemplateFile(card, finger);
    if (path.isEmpty()) return false;
    QFile f(path);
    if (!f.exists() || f.size() != RecordSize || !f.open(QIODevice::ReadOnly)) return false;
    const QByteArray rec = f.readAll();
    // The size was checked before opening, but the read itself can still come back short, and le32
    // and mid rely on a full record.
    if (rec.size() != RecordSize) return false;
    const quint32 length = le32(rec, 0);
    if (length == 0 || length >= quint32(EnrolFrame::MaxTemplate)) {
        DText(10, QStringLiteral("Template file refused: ") + path);
        return false;
    }
    // The length decides where the template ends, so the padding is not sent on to a unit.
    tmpl = rec.mid(4, int(length));
    return true;
}

// Applies the same bounds as ReadTemplate, empty and MaxTemplate or more being refused, so that
// what is stored here can be read back.
bool TEnrolUnits::WriteTemplate(const QString &card, int finger, const QByteArray &tmpl)
{
    if (tmpl.isEmpty() || tmpl.size() >= EnrolFrame::MaxTemplate) return false;
    const QString path = TemplateFile(card, finger);
    if (path.isEmpty() || !QDir().mkpath(TemplatesFolder())) return false;
    QByteArray rec;
    // Lowest byte first, as le32 reads it.
    for (int i = 0; i < 4; ++i) rec += char((quint32(tmpl.size()) >> (8 * i)) & 0xFF);
    rec += tmpl;
    rec += QByteArray(RecordSize - rec.size(), '\0');
    QString why;
    if (!ReplaceDurably(path, rec, &why)) {
        DText(999, QStringLiteral("<QJ.Store> ") + path + QStringLiteral(": ") + why);
        return false;
    }
    return true;
}

// Compares text exactly, so "42" does not match a listed "000042".
bool TEnrolUnits::IsSpecialCard(const QString &card) const { return SpecialList.contains(card); }

// Rewrites the whole file, one card a line. LoadLists splits at the line feed and trims the
// carriage return away.
bool TEnrolUnits::saveListFile(const QString &name, const QStringList &list)
{
    QByteArray text;
    for (const QString &c : list) text += c.toUtf8() + "\r\n";
    QString why;
    if (!ReplaceDurably(exeDir_ + name, text, &why)) {
        DText(999, QStringLiteral("<QJ.Save> ") + name + QStringLiteral(": ") + why);
        return false;
    }
    return true;
}

// The net edition keeps its lists in QJList, and saving there only deletes the rows whose card has
// left the list. Otherwise the whole list is written to its file.
bool TEnrolUnits::SaveTemplateList() { return NetEdition ? CleanupQJList(QLatin1Char('T')) : saveListFile(QStringLiteral("TP.dat"), TemplateList); }
bool TEnrolUnits::SaveSpecialList() { return NetEdition ? CleanupQJList(QLatin1Char('S')) : saveListFile(QStringLiteral("SC.dat"), SpecialList); }

// Both lists are emptied first, so a query without rows or a file that does not open leaves that
// list empty instead of keeping old entries.
void TEnrolUnits::LoadLists()
{
    TemplateList.clear();
    SpecialList.clear();
    if (NetEdition) {
        for (const QChar kind : {QLatin1Char('T'), QLatin1Char('S')}) {
            TQuery q(db_.Query1.DatabaseName);
            if (!db_.RunSQL(q, QStringLiteral("select * from QJList where E_Data=:k order by E_Card"), {{QStringLiteral("k"), QString(kind)}}, true))
                continue;
            QStringList &list = kind == QLatin1Char('T') ? TemplateList : SpecialList;
            for (q.First(); !q.Eof(); q.Next()) sortedInsert(list, query_fields::trimmedField(q, QStringLiteral("E_Card")));
        }
        return;
    }
    for (const auto &[name, list] : {std::pair{QStringLiteral("SC.dat"), &SpecialList}, std::pair{QStringLiteral("TP.dat"), &TemplateList}}) {
        QFile f(exeDir_ + name);
        if (!f.open(QIODevice::ReadOnly)) continue;
        // One card a line; a damaged file does not fill memory.
        const QByteArray all = f.read(4 * 1024 * 1024);
        for (const QByteArray &line : all.split('\n')) {
            const QString card = QString::fromUtf8(line).trimmed();
            // Blank lines and anything longer than ten characters are skipped, and sortedInsert
            // drops a card listed twice.
            if (!card.isEmpty() && card.size() <= 10) sortedInsert(*list, card);
        }
    }
}

// Returns false at once outside the net edition, where there is no table to update.
bool TEnrolUnits::UpdateQJList(const QString &card, QChar kind)
{
    if (!NetEdition) return false;
    TQuery q(db_.Query1.DatabaseName);
    const QVariantMap p{{QStringLiteral("c"), card}, {QStringLiteral("k"), QString(kind)}};
    // The lookup is by card alone, so a card has one row here: one already stored as 'S' and now
    // given as 'T' changes its kind instead of getting a second row.
    if (db_.RunSQL(q, QStringLiteral("select * from QJList where E_Card=:c"), p, true))
        return db_.RunSQL(q, QStringLiteral("update QJList set E_Data=:k where E_Card=:c"), p, false);
    return db_.RunSQL(q, QStringLiteral("insert into QJList(E_Card,E_Data) values(:c,:k)"), p, false);
}

// Deletes the rows of one kind whose card is not in the list held in memory. It adds nothing:
// listed cards without a row must be written through UpdateQJList.
bool TEnrolUnits::CleanupQJList(QChar kind)
{
    const QStringList &keep = kind == QLatin1Char('T') ? TemplateList : SpecialList;
    TDbTransaction tx(db_);
    TQuery q(db_.Query1.DatabaseName);
    // The cards to delete are gathered first and deleted through a second query, so the result set
    // is not changed while it is being walked.
    QStringList gone;
    if (db_.RunSQL(q, QStringLiteral("select * from QJList where E_Data=:k"), {{QStringLiteral("k"), QString(kind)}}, true))
        for (q.First(); !q.Eof(); q.Next()) {
            const QString card = query_fields::trimmedField(q, QStringLiteral("E_Card"));
            if (!keep.contains(card)) gone << card;
        }
    TQuery d(db_.Query1.DatabaseName);
    for (const QString &card : gone)
        if (!db_.RunSQL(d, QStringLiteral("delete from QJList where E_Data=:k and E_Card=:c"),
                        {{QStringLiteral("k"), QString(kind)}, {QStringLiteral("c"), card}}, false))
            return false;
    return tx.TryCommit(QStringLiteral("<QJ.Cleanup>"));
}

// ---- module commands and batches ----

bool TEnrolUnits::FP_Command(int code, const QString &id)
{
    try {
        // Must come before the send: it sets the rule by which the reply is ended and gives up any
        // frame still open, whose bytes would otherwise mix with the new reply.
        Parser.StartModuleCommand(code);
        CurrentId = id;
        const int unit = Unit.toInt();
        // An empty id gives 0.
        const quint32 user = id.toUInt();
        switch (code) {
        case EnrolCmd::DAP:
            // Replaces the rule just set, so that no module reply is taken for this command
            // itself. The templates then follow one by one from Timer3Timer, starting at index 0.
            Parser.EndRule = EnrolCmd::None;
            RedirMessage(QStringLiteral("> Upload ALL templates."));
            UploadIndex = 0;
            Timer3On = true;
            return QJ804SendString(EnrolModuleFrame(unit, EnrolCmd::DAP, 0, 0));
        case EnrolCmd::UAP:
            RedirMessage(QStringLiteral("> Download ALL templates."));
            return QJ804SendString(EnrolModuleFrame(unit, code, 0, 0));
        case EnrolCmd::RAP:
            RedirMessage(QStringLiteral("> Remove ALL templates."));
            return QJ804SendString(EnrolModuleFrame(unit, code, 0, 0));
        case EnrolCmd::RTP:
            RedirMessage(QStringLiteral("> Remove template: ") + id);
            return QJ804SendString(EnrolModuleFrame(unit, code, user, 1));
        case EnrolCmd::UTP:
            // A download starts with finger 0; ProcessFPData counts up as further templates of the
            // same card arrive.
            Finger = 0;
            RedirMessage(QStringLiteral("> Download template: ") + id);
            return QJ804SendString(EnrolModuleFrame(unit, code, user, 0));
        case EnrolCmd::DTP: {
            DText(10, QStringLiteral("Upload template: ") + id + QStringLiteral(" (") + QString::number(Finger) + QLatin1Char(')'));
            QByteArray tmpl;
            if (!ReadTemplate(id, Finger, tmpl)) {
                QString name = id;
                if (Finger > 0) name += QLatin1Char('_') + QString::number(Finger);
                DText(10, QStringLiteral("No template file:") + name);
                if (Progress) Progress->AddLines(id + QStringLiteral(": no template."));
                return false;
            }
            // The header announces the size of the template itself, not of the text that
            // EnrolTemplateText makes of it.
            return QJ804SendString(EnrolModuleFrame(unit, code, user, quint32(tmpl.size())) + EnrolTemplateText(tmpl));
        }
        default: return false;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<FP.Comd>") + ExceptionText(e));
        return false;
    }
}

// Asks for the next card of a full download. The timer fires once and is set again by
// ProcessFPData when the card is complete, so two cards are not requested at the same time.
void TEnrolUnits::Timer2Timer()
{
    Timer2On = false;
    if (DownloadIndex >= UnitIdList.size()) return;
    DText(10, QStringLiteral("T2.UA Idx=") + QString::number(DownloadIndex) + QStringLiteral("  Cnt=") + QString::number(UnitIdList.size()));
    // The index moves on before the reply comes, so during the transfer the current card is at
    // DownloadIndex - 1. ProcessFPData relies on this.
    const QString card = UnitIdList[DownloadIndex++];
    FP_Command(EnrolCmd::UTP, card);
}

// Sends finger 0 of the next listed card. UploadIndex moves on whether or not the command could be
// sent.
void TEnrolUnits::Timer3Timer()
{
    Timer3On = false;
    if (UploadIndex >= TemplateList.size()) return;
    Finger = 0;
    FP_Command(EnrolCmd::DTP, TemplateList[UploadIndex++]);
}

// Sends one special card a tick with the '+' command. The tick that finds the list used up ends
// the batch and sets the index back to Idle.
void TEnrolUnits::Timer4Timer()
{
    Timer4On = false;
    if (SpecialIndex >= SpecialList.size()) {
        SpecialBatch = false;
        SpecialIndex = Idle;
        return;
    }
    QJ804_Send(Unit, QLatin1Char('+'), SpecialList[SpecialIndex++]);
}

// The list in memory is changed in each edition; the net edition also writes the row at once,
// because its later save only deletes.
void TEnrolUnits::templateListAdd(const QString &card)
{
    sortedInsert(TemplateList, card);
    if (NetEdition) UpdateQJList(card, QLatin1Char('T'));
}

// Handles the data of a finished transfer. A UAP reply becomes the list of cards to fetch and
// starts Timer2; a UTP reply is one template, stored under id and the current Finger. Other codes
// are ignored.
void TEnrolUnits::ProcessFPData(const QByteArray &data, const QString &id, int code, int length)
{
    try {
        if (code == EnrolCmd::UAP) {
            if (data.size() < 4) return;
            UnitIdList.clear();
            ExtraFingerList.clear();
            TemplateView.clear();
            QStringList cards;
            // Four bytes a card; up to three bytes left over at the end are ignored.
            for (int at = 0; at + 4 <= data.size(); at += 4) cards << card6(le32(data, at));
            // Sorting brings equal cards together, which the counting below needs: each repeat
            // stands for one more finger of the card before it.
            cards.sort();
            QString previous;
            int extra = 0;
            const auto closePrevious = [&] {
                // The entry is the card followed by two digits for its extra fingers. The ids 12,
                // 12, 12 and 45 give the cards 000012 and 000045 and the single entry "00001202".
                if (!previous.isEmpty() && extra > 0) ExtraFingerList << previous + QStringLiteral("%1").arg(extra, 2, 10, QLatin1Char('0'));
            };
            for (const QString &card : cards) {
                if (UnitIdList.contains(card)) {
                    ++extra;
                    continue;
                }
                closePrevious();
                previous = card;
                extra = 0;
                TemplateView << (NetEdition ? QStringLiteral("*") : QString()) + QStringLiteral("%1").arg(UnitIdList.size() + 1, 4) +
                                    QStringLiteral(". ") + card;
                UnitIdList << card;
            }
            // The last card has no successor to close it, so its extra fingers are added here.
            closePrevious();
            if (DebugLevel > 10) {
                for (int n = 0; n < UnitIdList.size(); ++n)
                    DText(999, QStringLiteral("[") + QString::number(n) + QStringLiteral("]: ") + UnitIdList[n]);
                for (int n = 0; n < ExtraFingerList.size(); ++n)
                    DText(999, QStringLiteral(">1 Temp: [") + QString::number(n) + QStringLiteral("]: ") + ExtraFingerList[n]);
            }
            // The download begins from the first card at the next Timer2 tick, not inside this
            // handler.
            DownloadIndex = 0;
            Timer2On = true;
            CardDone = false;
            return;
        }
        if (code != EnrolCmd::UTP) return;
        // The announced length must fit both the store and the data really received, otherwise
        // nothing is stored and the batch is not moved on.
        if (length <= 0 || length >= EnrolFrame::MaxTemplate || length > data.size()) return;
        // Restarts the wait in ServerDownloadATemplate, whose limit therefore runs from the last
        // template accepted.
        JobTick = 1;
        const QString card = id;
        if (!WriteTemplate(card, Finger, data.left(length))) {
            RedirMessage(QStringLiteral("> ") + card + QStringLiteral(" F") + QString::number(Finger) + QStringLiteral(" not stored."));
        } else {
            templateListAdd(card);
            RedirMessage(QStringLiteral("> ") + card + QStringLiteral(" F") + QString::number(Finger) + QStringLiteral(" Downloaded."));
            DText(10, QStringLiteral("ProFP: ") + card + QStringLiteral(" F") + QString::number(Finger) + QStringLiteral(" Downloaded. "));
        }
        // The card is complete unless its extra entry promises a higher finger. With "00001202",
        // fingers 0 and 1 leave it open and finger 2 completes it.
        bool complete = true;
        const int current = DownloadIndex - 1;
        // A single download has an empty UnitIdList and index 0, so current is -1 and its first
        // template counts as complete.
        if (current >= 0 && current < UnitIdList.size()) {
            const QString &unitCard = UnitIdList[current];
            for (const QString &e : ExtraFingerList)
                if (e.left(e.size() - 2) == unitCard && e.right(2).toInt() > Finger) complete = false;
        }
        if (complete && !ExtraFingerList.isEmpty()) CardDone = true;
        if (complete) {
            DText(10, QStringLiteral("Temp Done"));
            DText(10, QString());
            // The next card is requested only after the last finger of this one; otherwise
            // FP_Command would set Finger back to 0 with templates still to come.
            if (DownloadIndex < UnitIdList.size()) Timer2On = true;
            else ListDone = true;
        }
        // Comes after the store and the check, which both need the number of the finger just
        // received.
        ++Finger;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Proc.FP>") + ExceptionText(e));
    }
}

// Takes the reply to the 'U' command: five leading bytes, then six hex characters a card. A frame
// of 17 bytes holds (17 - 5) / 6 = 2 cards, and an incomplete group at the end is left out.
void TEnrolUnits::SpecialListStep(const QByteArray &frame)
{
    const int n = frame.size() >= 5 ? int((frame.size() - 5) / 6) : 0;
    QStringList cards;
    for (int i = 0; i < n; ++i) {
        const QString card = HexToCardNo(frame.mid(5 + 6 * i, 6));
        if (card.isEmpty()) continue; // not a hex group: not a card
        cards << card;
        RedirMessage((NetEdition ? QStringLiteral("#  ") : QStringLiteral("   ")) + QStringLiteral("%1").arg(cards.size(), 2) +
                     QStringLiteral(": ") + card);
    }
    if (cards.isEmpty()) RedirMessage(QStringLiteral("   No Special Card Defined."));
    else SpecialChanged = true;
    ReceivedSpecial = cards;
    // A list already held is replaced only on the operator's word, asked once the link
    // period is over: the box never keeps the line from the engine.
    SpecialAwaitsAnswer = StdEdition && !SpecialList.isEmpty() && Hooks.Ask;
    if (!SpecialAwaitsAnswer) keepReceivedSpecial();
    // Set for an empty list as well, so a unit without special cards does not end in a timeout in
    // DownloadAllSpecialCards.
    SpecialReceived = true;
}

// Makes the received cards the current list and stores it at once, without waiting for FormClose.
// Duplicates are removed before sorting, since a unit may name a card twice.
void TEnrolUnits::keepReceivedSpecial()
{
    SpecialList = ReceivedSpecial;
    SpecialList.removeDuplicates();
    SpecialList.sort();
    ReceivedSpecial.clear();
    if (NetEdition) {
        for (const QString &c : SpecialList) UpdateQJList(c, QLatin1Char('S'));
    } else {
        saveListFile(QStringLiteral("SC.dat"), SpecialList);
    }
}

// Asks the question left open by SpecialListStep. True only when the list was replaced; with
// nothing pending, or on a refusal, the list held stays as it is.
bool TEnrolUnits::SettleReceivedSpecial()
{
    if (!SpecialAwaitsAnswer) return false;
    // Cleared before asking, so a further call while the question is on screen does not ask it
    // again.
    SpecialAwaitsAnswer = false;
    if (!Hooks.Ask || !Hooks.Ask(QStringLiteral("Replacing Special Cards ?"))) {
        ReceivedSpecial.clear();
        return false;
    }
    keepReceivedSpecial();
    return true;
}

// Switches the unit to 'I' mode, requests its special cards with 'U' and then sends 'F' for module
// mode, also after a timeout. The result says whether the list arrived.
bool TEnrolUnits::DownloadAllSpecialCards()
{
    QJ804_Send(Unit, QLatin1Char('I'));
    // unitByte sets Mode once the unit has echoed the letter. The request below is sent even if
    // this wait runs out.
    wait(40, 50, [this] { return Parser.Mode == QLatin1Char('I'); });
    sleep(100);
    // Cleared before the request, so that an earlier list is not taken for the answer.
    SpecialReceived = false;
    QJ804_Send(Unit, QLatin1Char('U'));
    const bool got = wait(40, 50, [this] { return SpecialReceived; });
    if (!got) RedirMessage(QStringLiteral("> TimeOut"));
    QJ804_Send(Unit, QLatin1Char('F'));
    return got;
}

// Takes unit number and address from the QJDev row marked as master. Without such a row the lists
// are loaded all the same, but the result is false.
bool TEnrolUnits::LoadMaster()
{
    try {
        TQuery q(db_.Query1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from QJDev where InAsMaster='Y'"), true)) {
            const QString text = QStringLiteral("No Master QJ804 is Defined.");
            if (NetEdition) DText(999, text);
            else if (Hooks.Inform) Hooks.Inform(text);
            if (Hooks.CloseForm) Hooks.CloseForm();
            LoadLists();
            return false;
        }
        MasterTag = query_fields::trimmedField(q, QStringLiteral("Tag_Name"));
        const QString unit = query_fields::trimmedField(q, QStringLiteral("InUnitNo"));
        // Two digits, so 3 becomes "03". An empty field leaves Unit as it was.
        if (!unit.isEmpty()) Unit = QStringLiteral("%1").arg(unit.toInt(), 2, 10, QLatin1Char('0'));
        Address = query_fields::trimmedField(q, QStringLiteral("In_IPAddr"));
        LoadLists();
        return true;
    } catch (const std::exception &e) {
        DText(10, QStringLiteral("<Prep804.1>") + ExceptionText(e));
        return false;
    }
}

// ---- operations ----

bool TEnrolUnits::CheckUserId(const QString &text, QString &id)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < 1 || v > 999999) {
        if (Hooks.Inform) Hooks.Inform(QStringLiteral("Invalid User ID."));
        return false;
    }
    id = card6(quint32(v));
    return true;
}

// Files a job for the server in place of working the unit from this station. Without a command
// layer it is logged and refused.
bool TEnrolUnits::queueJob(const QString &code, const QString &card)
{
    if (!Commands) {
        DText(999, QStringLiteral("<QJ804> no command layer: job ") + code + QStringLiteral(" not queued"));
        return false;
    }
    return Commands->QueueDeviceCommand(QStringLiteral("QJ804"), code, QString(), card, 0);
}

// A client station only queues job 3N. Elsewhere the command goes out directly, and true means
// that it was sent, not that the template has arrived; ProcessFPData stores it later.
bool TEnrolUnits::DownloadOne(const QString &userId)
{
    QString id;
    if (!CheckUserId(userId, id)) return false;
    if (station_role::clientStation()) {
        ScanningOn = true;
        const bool queued = queueJob(QStringLiteral("3N"), id);
        RedirMessage(queued ? QStringLiteral("<Download> ") + id + QStringLiteral(" is queued.") : QStringLiteral("<Download One> failed to queue."));
        if (queued) DText(10, QStringLiteral("Q: Download ") + id);
        return queued;
    }
    // What is left of an earlier full download would make ProcessFPData treat this template as
    // part of that batch and go on to its next card.
    UnitIdList.clear();
    ExtraFingerList.clear();
    DownloadIndex = 0;
    return FP_Command(EnrolCmd::UTP, id);
}

bool TEnrolUnits::DownloadAll()
{
    if (station_role::clientStation()) {
        ScanningOn = true;
        const bool queued = queueJob(QStringLiteral("3U"), QString());
        if (queued) {
            RedirMessage(QStringLiteral("<Download All> is queued."));
            DText(10, QStringLiteral("Q: Download All"));
            // Emptied only once the job is queued, so a failed request leaves the list on this
            // station intact.
            TemplateList.clear();
        } else {
            RedirMessage(QStringLiteral("<Download All> failed to queue."));
        }
        return queued;
    }
    TemplateView.clear();
    return FP_Command(EnrolCmd::UAP, QString());
}

bool TEnrolUnits::DownloadSpecial()
{
    if (station_role::clientStation()) {
        ScanningOn = true;
        const bool queued = queueJob(QStringLiteral("3S"), QString());
        RedirMessage(queued ? QStringLiteral("<Download S.Card> is queued.") : QStringLiteral("<Download S.Card> failed to queue."));
        if (queued) DText(10, QStringLiteral("Q: Download SCard"));
        SpecialList.clear();
        return queued;
    }
    // Unlike the template downloads, this waits for the reply before it returns.
    return DownloadAllSpecialCards();
}

// Adds or removes one card at the unit now addressed and waits for the reply. side only labels the
// progress lines. The unit must already be in the right mode, which AddDelTemplate sees to.
bool TEnrolUnits::HandleOneTemplate(QChar kind, bool special, const QString &card, const QString &side)
{
    const auto progress = [this](const QString &t) {
        if (Progress) Progress->AddLines(t);
    };
    try {
        if (special) {
            // Cleared before each send, so a reply to an earlier command does not confirm this
            // one.
            Parser.ReplyFlag = false;
            QJ804_Send(Unit, kind == QLatin1Char('A') ? QLatin1Char('+') : QLatin1Char('-'), card);
            const bool ok = wait(40, 50, [this] { return Parser.ReplyFlag; });
            if (ok)
                progress(side + QStringLiteral(": Special Card ") + card +
                         (kind == QLatin1Char('A') ? QStringLiteral(" Installed.") : QStringLiteral(" Remove.")));
            return ok;
        }
        Finger = 0;
        Parser.ReplyFlag = false;
        // 'A' uploads and 'D' removes one template. Any other kind falls through to RAP, which
        // removes all of them, so a new kind needs its own case here.
        const int code = kind == QLatin1Char('A') ? EnrolCmd::DTP : kind == QLatin1Char('D') ? EnrolCmd::RTP : EnrolCmd::RAP;
        // A template that is not in the store is not sent, and nothing is confirmed.
        if (!FP_Command(code, card)) return false;
        if (!wait(60, 50, [this] { return Parser.ReplyFlag; })) {
            DText(10, QStringLiteral("HOne.") + card + QStringLiteral(": Failed to ") + kind);
            return false;
        }
        progress(kind == QLatin1Char('A') ? side + QStringLiteral(": Template (0) ") + card + QStringLiteral(" Uploaded.")
                                          : side + QStringLiteral(": Template ") + card + QStringLiteral(" Removed."));
        // Only an upload has further fingers to handle.
        if (kind != QLatin1Char('A')) return true;
        for (int n = 1; n <= 9; ++n) {
            QFile f(TemplateFile(card, n));
            // The fingers must be numbered without a gap: with files for 0, 1 and 3, finger 3 is
            // not sent.
            if (!f.exists()) break;
            // FP_Command picks the file by Finger, so it is set before the call.
            Finger = n;
            Parser.ReplyFlag = false;
            if (!FP_Command(EnrolCmd::DTP, card) || !wait(60, 50, [this] { return Parser.ReplyFlag; })) {
                DText(10, QStringLiteral("HOne.") + card + QLatin1Char('.') + QString::number(n - 1) + QStringLiteral(": Failed to ") + kind);
                // Fingers already sent stay on the unit; nothing is taken back here.
                return false;
            }
            DText(10, QStringLiteral("Mode=") + kind + QLatin1Char(' ') + card + QStringLiteral(" Temp") + QString::number(n) + QStringLiteral(" OK "));
            progress(side + QStringLiteral(": Template (") + QString::number(n) + QStringLiteral(") ") + card + QStringLiteral(" Uploaded."));
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QJ.HandleOne>") + ExceptionText(e));
        return false;
    }
}

// Carries out one add or remove at the entry reader and, if that worked and an exit reader is set,
// at the exit reader too. The result is true only when each reader involved confirmed. Unit and
// Address are overwritten and not put back here.
bool TEnrolUnits::AddDelTemplate(QChar kind, const QString &tag, const QString &card)
{
    bool result = false;
    bool tookLine = false;
    try {
        TQuery q(db_.Query1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from QJDev where Tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) return false;
        const QString inUnit = query_fields::trimmedField(q, QStringLiteral("InUnitNo"));
        Unit = QStringLiteral("%1").arg(inUnit.toInt(), 2, 10, QLatin1Char('0'));
        Address = query_fields::trimmedField(q, QStringLiteral("In_IPAddr"));
        QString outUnit, outAddress;
        if (query_fields::trimmedField(q, QStringLiteral("OutRdr")) == QLatin1String("Y")) {
            outAddress = query_fields::trimmedField(q, QStringLiteral("Out_IPAddr"));
            outUnit = query_fields::trimmedField(q, QStringLiteral("OutUnitNo"));
        }
        bool special = false;
        // Set before the switch is tried, so that an exception from there on still gives the line
        // back in the handler below.
        tookLine = true;
        if (!SetCtrlToProperMode(card, special)) {
            DText(10, QStringLiteral("QJ804.AD: Failed to switch ") + kind);
            ExitQJ804(QLatin1Char('N'));
            return false;
        }
        result = HandleOneTemplate(kind, special, card, QStringLiteral("IN"));
        // The exit reader is left alone when the entry reader failed.
        if (result && !outUnit.isEmpty()) {
            ExitQJ804(QLatin1Char('C'));
            if (!outAddress.isEmpty()) {
                // The open connection belongs to the entry reader's address, so it is closed
                // before Address changes. With no exit address both units are reached through the
                // same one.
                closeSocket();
                Address = outAddress;
            }
            DText(10, QStringLiteral("Out QJ804 - ") + Address + QLatin1Char(',') + outUnit);
            Unit = QStringLiteral("%1").arg(outUnit.toInt(), 2, 10, QLatin1Char('0'));
            if (SetCtrlToProperMode(card, special)) result = HandleOneTemplate(kind, special, card, QStringLiteral("OUT"));
            else {
                DText(10, QStringLiteral("QJ804.AD.Out: Failed to switch"));
                result = false;
            }
        }
        ExitQJ804(QLatin1Char('N'));
        return result;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QJ.ADT>") + ExceptionText(e));
        if (tookLine) ExitQJ804(QLatin1Char('N'));
        return false;
    }
}

// Runs a client station's download on the server: 'A' for all templates, 'O' for one card, any
// other kind for the special cards.
bool TEnrolUnits::ServerDownloadATemplate(QChar kind, const QString &card, const QString &client)
{
    // Set first, because RedirMessage uses it to send the progress lines to the station that
    // asked.
    ClientAddress = client;
    CardDone = ListDone = false;
    Parser.ReplyFlag = false;
    if (kind == QLatin1Char('S')) {
        PrepareQJ804(QChar(), QLatin1Char('U'));
    } else {
        PrepareQJ804(QLatin1Char('F'), QLatin1Char('U'));
        if (!wait(100, 50, [this] { return Parser.ReplyFlag; })) {
            DText(10, QStringLiteral("Svr.QJ804: Failed to Switch"));
            // The line goes back to the engine whatever the unit did.
            ExitQJ804(QLatin1Char('N'));
            return false;
        }
    }
    // The reply to the mode switch has raised this flag, so it is cleared again before the actual
    // command.
    Parser.ReplyFlag = false;
    if (kind == QLatin1Char('A')) {
        TemplateView.clear();
        FP_Command(EnrolCmd::UAP, QString());
    } else if (kind == QLatin1Char('O')) {
        UnitIdList.clear();
        ExtraFingerList.clear();
        DownloadIndex = 0;
        FP_Command(EnrolCmd::UTP, card);
    } else {
        DownloadAllSpecialCards();
    }
    JobTick = 1;
    // Ends after 119 rounds without news. ProcessFPData sets JobTick back to 1 for each template
    // it accepts, so a long download is not cut off while templates keep coming.
    while (JobTick < 120) {
        ++JobTick;
        sleep(50);
        if (kind == QLatin1Char('S') && Parser.ReplyFlag) break;
        if (kind == QLatin1Char('O') && CardDone) break;
        if (kind == QLatin1Char('A') && ListDone && CardDone) break;
    }
    // A tick left pending would send another command after the line has been given back.
    Timer2On = Timer3On = Timer4On = false;
    // With these arguments no question is asked and the changed flags stay, but a held line is
    // released.
    FormClose(true, false);
    return true;
}

void TEnrolUnits::SetTempChangeStatus(QChar which, bool value)
{
    if (which == QLatin1Char('S')) SpecialChanged = value;
    else TemplatesChanged = value;
}

// Only a 3N job answered with "Done" adds its card. The list changes in memory alone;
// TemplatesChanged makes FormClose offer to save it.
void TEnrolUnits::UpdateFor3NOnly(const QString &result, const QString &userId)
{
    if (result != QLatin1String("Done")) return;
    if (userId.isEmpty() || TemplateList.contains(userId)) return;
    sortedInsert(TemplateList, userId);
    TemplatesChanged = true;
}

// Outside the net edition the text goes to the memo. In the net edition it goes to the server's
// display and, when a client is set, into a job answer: "> TimeOut" for client WS1 is filed as
// "WS1_S_3S> TimeOut", while a text starting with '*' is filed under 3U.
void TEnrolUnits::RedirMessage(const QString &text)
{
    if (!NetEdition) {
        Memo << text;
        if (Hooks.MemoLine) Hooks.MemoLine(text);
    } else {
        if (Timers) Timers->ShowServerMemo(text);
        // The station that asked is told through the station link's job answers.
        if (!ClientAddress.isEmpty())
            if (IStationLink *link = Service<IStationLink>()) link->FileJobAnswer(ClientAddress + QStringLiteral("_S_") + (text.startsWith(QLatin1Char('*')) ? QStringLiteral("3U") : QStringLiteral("3S")) + text);
    }
    if (Hooks.Changed) Hooks.Changed();
}

void TEnrolUnits::FormShow() { LoadMaster(); }

void TEnrolUnits::FormClose(bool serverStation, bool clientStation)
{
    // With no Ask hook the answer counts as yes, so changes are saved. SettleReceivedSpecial does
    // the opposite and keeps the old list.
    const auto ask = [this](const QString &q) { return !Hooks.Ask || Hooks.Ask(q); };
    if (!serverStation) {
        if (TemplatesChanged && ask(QStringLiteral("Templates List Changed, Saved ?"))) {
            SaveTemplateList();
            if (ask(QStringLiteral("Create newly uploaded IDs in Card database ?"))) AddCardByTempList();
        }
        // Cleared after a refusal too, so the same change is not asked about again.
        TemplatesChanged = false;
        if (SpecialChanged && ask(QStringLiteral("Special Card List Changed, Saved ?"))) {
            SaveSpecialList();
            if (ask(QStringLiteral("Create newly uploaded Special Cards in Card database ?"))) AddCardBySCardList();
        }
        SpecialChanged = false;
    }
    // The line is the units' only inside an operation's link period.
    if (!clientStation && LineHeld) ExitQJ804(QLatin1Char('N'));
}

// Creates a card record for each listed card that has none yet, and returns how many were added.
// It is all or nothing: one failed insert or commit returns 0.
int TEnrolUnits::addCards(const QStringList &list, const QString &prefix, const char *tag)
{
    int added = 0;
    try {
        const QDate start = today();
        // 18250 days are 50 times 365, so the date falls some days short of 50 calendar years.
        const QDate expiry = start.addDays(18250);
        const bool local = DBType == QLatin1String("P");
        // With DBType "P" the date is bound as a date, otherwise as text such as 20300105.
        const auto date = [local](const QDate &d) { return local ? QVariant(d) : QVariant(d.toString(QStringLiteral("yyyyMMdd"))); };
        // Messages are held back until the commit has succeeded, so no card is reported as added
        // that was not kept.
        QStringList lines;
        {
            TDbTransaction tx(db_);
            TQuery q(db_.Query1.DatabaseName);
            for (const QString &card : list) {
                // A card already on file is passed over, and its record is not changed.
                if (db_.RunSQL(q, QStringLiteral("select * from cards where card_number=:c"), {{QStringLiteral("c"), card}}, true)) continue;
                const QVariantMap p{{QStringLiteral("s"), card},
                                    {QStringLiteral("c"), card},
                                    {QStringLiteral("n"), prefix + card},
                                    {QStringLiteral("p"), QStringLiteral("0000")},
                                    {QStringLiteral("sd"), date(start)},
                                    {QStringLiteral("ed"), date(expiry)},
                                    {QStringLiteral("u1"), QStringLiteral("Marketing")},
                                    {QStringLiteral("u2"), QStringLiteral("Executive")},
                                    {QStringLiteral("a"), QStringLiteral("Acc All")},
                                    {QStringLiteral("f"), QStringLiteral("Acc All")}};
                if (!db_.RunSQL(q, QStringLiteral("insert into cards(staff_number,card_number,name,pin,starting_date,expiry_date,user1,user2,"
                                                  "access_level,floor_access) values(:s,:c,:n,:p,:sd,:ed,:u1,:u2,:a,:f)"),
                                p, false))
                    return 0;
                lines << card + QStringLiteral(" Added.");
            }
            if (!tx.TryCommit(QLatin1String(tag))) return 0;
        }
        for (const QString &l : lines) RedirMessage(l);
        added = int(lines.size());
    } catch (const std::exception &e) {
        DText(999, QLatin1String(tag) + ExceptionText(e));
    }
    return added;
}

// The prefix goes before the card to form the name, so 000042 becomes "Staff000042". The tag marks
// the commit and any logged exception.
int TEnrolUnits::AddCardByTempList() { return addCards(TemplateList, QStringLiteral("Staff"), "<QJ.AddC>"); }
int TEnrolUnits::AddCardBySCardList() { return addCards(SpecialList, QStringLiteral("SCard"), "<QJ.AddC.SC>"); }
