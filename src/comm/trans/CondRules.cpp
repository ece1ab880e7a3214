/*
 * Turns one saved transaction into queued actions by matching its code against the rules stored
 * for a device. Run chooses the branch by DBType; each branch copies the rules out of Query1 into
 * a list, then looks up a delay for every match through Query2. The server branch can narrow a
 * match further by sensor point and card list, while the local branch tests the code alone.
 * Entries are positional text, so each part must keep its width.
 */
#include "comm/trans/CondRules.h"

#include "comm/trans/ActionQueue.h"
#include "comm/trans/TransFanOut.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Compat.h"

#include <QList>

namespace {
struct Rule {
    QString code, list;
};

QString ruleField(const TQuery &q, const char *name) { return q.FieldByName(QLatin1String(name)).AsString().trimmed(); }

// Rule codes are three characters wide in the entry, so what follows stays in its place.
QString ruleCodeText(const QString &code) { return code.leftJustified(3, QLatin1Char(' '), true); }
} // namespace

QString ActionDelayText(int seconds) { return Format(QStringLiteral("%3d"), seconds); }

TCondRules::TCondRules(StationDb &db) : db_(db) {}

bool TCondRules::Apply(const QString &device) { return IniCfg.Options.CondIOEnabled && !device.isEmpty(); }

void TCondRules::Run(const TSavedTrans &t, const QString &device, const QString &statusLine)
{
    try {
        if (!Apply(device)) return;
        if (DBType == QLatin1String("S")) runServer(t, device, statusLine);
        else runLocal(t, device, statusLine);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CondRules>") + ExceptionText(e));
    }
}

// Query2 is reused here, so whatever it held before the call is gone. A missing row gives a zero
// delay of the same width; text that is no number also counts as 0, and 1200 is held to 999.
QString TCondRules::delayOf(const QString &device, const QString &ruleCode, QChar code)
{
    if (!db_.RunSQL(db_.Query2, QStringLiteral("select * from cond_trn where cd_device=:d and cd_code=:c and cd_tcode=:t"),
                    {{QStringLiteral("d"), device}, {QStringLiteral("c"), ruleCode}, {QStringLiteral("t"), QString(code)}}, true))
        return QStringLiteral("  0");
    // A delay wider than three characters would shift the entry's kind out of its place.
    return ActionDelayText(qBound(0, StrToIntDef(ruleField(db_.Query2, "cd_delay"), 0), 999));
}

void TCondRules::runServer(const TSavedTrans &t, const QString &device, const QString &statusLine)
{
    DText(20, QStringLiteral("Cond I/O Start:"));
    QList<Rule> rules;
    if (db_.RunSQL(db_.Query1, QStringLiteral("select * from cond_pck where cd_device=:d"), {{QStringLiteral("d"), device}}, true)) {
        for (db_.Query1.First(); !db_.Query1.Eof(); db_.Query1.Next()) rules.append({ruleField(db_.Query1, "cd_code"), ruleField(db_.Query1, "Trans")});
    } else {
        DText(20, QStringLiteral("SR.SaveTr.PCK: ") + device + QStringLiteral(" not found."));
    }
    const bool longForm = IniCfg.Options.CondEmail || IniCfg.Options.CondSMS || IniCfg.CCTV.Enable;
    for (const Rule &r : rules) {
        DText(20, QStringLiteral("Found: Cdcode=") + r.code + QStringLiteral("  TranList=") + r.list + QStringLiteral("  Tcode=") + t.code +
                      QStringLiteral(" ts1=") + t.seqKey + QStringLiteral(" dev=") + device + QStringLiteral(" crd=") + t.card);
        bool match = !t.code.isNull() && r.list.contains(t.code);
        if (match && IniCfg.Options.ExtendedIO && QStringLiteral("AIJ").contains(t.code)) {
            const QString n = QString::number(t.card.mid(4, 2).toInt());
            match = db_.RunSQL(db_.Query2, QStringLiteral("select * from cond_ios where cd_device=:d and SensorPnt=:n"),
                               {{QStringLiteral("d"), device}, {QStringLiteral("n"), n}}, true);
            DText(10, QStringLiteral("Found extended I/O: ") + n);
        }
        // A rule without a cond_crd row accepts any card. With one, an empty shownCard has to be
        // refused explicitly, because contains() is true for an empty string.
        if (IniCfg.Options.CondCards && QStringLiteral("0136789").contains(t.code) &&
            db_.RunSQL(db_.Query2, QStringLiteral("select * from cond_crd where cd_code=:c"), {{QStringLiteral("c"), r.code}}, true)) {
            const QString list = ruleField(db_.Query2, "CardList");
            DText(10, QStringLiteral("CondCards: C=") + t.card + QStringLiteral("  L=") + list);
            if (t.shownCard.isEmpty() || !list.contains(t.shownCard)) {
                DText(10, QStringLiteral("Card not in the list - No Reaction."));
                match = false;
            }
        }
        if (!match) continue;
        // A delay of 5 and rule code "12" give "  5" followed by "12 ", six characters in all.
        QString entry = delayOf(device, r.code, t.code) + ruleCodeText(r.code);
        // The key is filled with zeros or cut to 14 characters, so the status line starts at
        // offset 20.
        if (longForm) entry += t.seqKey.leftJustified(14, QLatin1Char('0'), true) + statusLine;
        ActionQueue.append(entry);
    }
}

void TCondRules::runLocal(const TSavedTrans &t, const QString &device, const QString &statusLine)
{
    DText(10, QStringLiteral("Looking for ") + device + QStringLiteral(" in CDTable[Cond_pck.db]"));
    QList<Rule> rules;
    if (!db_.RunSQL(db_.Query1, QStringLiteral("select * from cond_pck where cd_device=:d"), {{QStringLiteral("d"), device}}, true)) {
        DText(20, QStringLiteral("Not found."));
        return;
    }
    for (db_.Query1.First(); !db_.Query1.Eof(); db_.Query1.Next()) rules.append({ruleField(db_.Query1, "cd_code"), ruleField(db_.Query1, "Trans")});
    const bool longForm = IniCfg.Options.CondEmail || IniCfg.Options.CondSMS;
    for (const Rule &r : rules) {
        DText(10, QStringLiteral("Found: code=") + r.code + QStringLiteral(", trans=") + r.list);
        if (t.code.isNull() || !r.list.contains(t.code)) continue;
        QString entry = delayOf(device, r.code, t.code) + ruleCodeText(r.code);
        // Fourteen zeros stand where the server branch puts the sequence key, which keeps the
        // status line at the same offset. Camera settings do not ask for the long form here.
        if (longForm) entry += QStringLiteral("00000000000000") + statusLine;
        ActionQueue.append(entry);
    }
}
