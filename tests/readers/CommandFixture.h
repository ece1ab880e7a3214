#pragma once
// Readers of either database kind with a command sender that records what it is handed
// and fails the codes (or code and reader pairs) a test names, and the audit rows read back.

#include "CommandSenderStandIn.h"
#include "ReaderFixture.h"
#include "core/AuditTrail.h"
#include "core/Globals.h"
#include "readers/ReaderCommand.h"

#include <QSet>

class ReaderCommandTest : public ReaderKindTest {
protected:
    void TearDown() override
    {
        NetEdition = savedNet_;
        StationRole = savedRole_;
        MiniSvrOn = false;
        ReaderKindTest::TearDown();
    }
    // "code>tag" for one reader, "code>*" for all, "code>?" for the selected ones.
    TSendCommandFn sender()
    {
        return [this](quint8 code, const TReaderTarget &t) {
            const QString who = t.AllReaders ? "*" : t.SelectedOnly ? "?" : t.FromReader;
            Sent << QString::number(code) + ">" + who;
            if (OnSend) OnSend(code, t);
            return !FailCodes.contains(code) && !FailAt.contains(QString::number(code) + ">" + who);
        };
    }
    // The recorder above in place of the station's command layer.
    TCommandSender *commands()
    {
        standIn_.Send = [this](quint8 code, const TReaderTarget &t, const TSendCommandArgs &) { return sender()(code, t); };
        return &standIn_;
    }
    QStringList codes() const
    {
        QStringList c;
        for (const QString &s : Sent) c << s.section('>', 0, 0);
        return c;
    }
    QStringList auditTargets()
    {
        const QString table = server() ? QStringLiteral("audit_trail") : AuditTableName(QDate::currentDate());
        QStringList rows;
        TQuery q(db.Database1.DatabaseName);
        if (db.RunSQL(q, "select * from " + table, true))
            for (q.First(); !q.Eof(); q.Next())
                rows << q.FieldByName("ACode").AsString().trimmed() + "|" + q.FieldByName("ADesc").AsString();
        return rows;
    }
    QStringList Sent;
    QSet<quint8> FailCodes;
    QSet<QString> FailAt;
    std::function<void(quint8, const TReaderTarget &)> OnSend;
    TCommandSenderStandIn standIn_;
    bool savedNet_ = NetEdition;
    QString savedRole_ = StationRole;
};
