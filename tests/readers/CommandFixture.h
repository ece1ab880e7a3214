#pragma once
// Readers of either database kind with a command sender that records what it is handed
// and fails the codes (or code and reader pairs) a test names, and the audit rows read back.

#include "CommandSenderStandIn.h"
#include "ReaderFixture.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/AuditTrail.h"
#include "core/Globals.h"
#include "readers/ReaderCommand.h"

#include <QSet>
#include <functional>
#include <memory>

// The station's command layer over a wire of its own that is never opened, its sends handed
// to a test's function instead: for the logic that also asks the layer how a run ended and
// makes its sends one series of it.
class TRecordingLayer final : public TUserCommands {
public:
    TRecordingLayer(TCommEngine &engine, StationDb *db,
                    std::function<bool(quint8, const TReaderTarget &, const TSendCommandArgs &)> send)
        : TUserCommands(engine, db), send_(std::move(send))
    {
    }
    bool Send_Command(quint8 code, const TReaderTarget &target, const TSendCommandArgs &args) override
    {
        return send_(code, target, args);
    }

private:
    std::function<bool(quint8, const TReaderTarget &, const TSendCommandArgs &)> send_;
};

class ReaderCommandTest : public ReaderKindTest {
protected:
    void TearDown() override
    {
        NetEdition = savedNet_;
        StationRole = savedRole_;
        MiniSvrOn = false;
        ReaderKindTest::TearDown();
    }
    // Notes "code>tag" for one reader, "code>*" for all, "code>?" for the selected ones.
    bool record(quint8 code, const TReaderTarget &t)
    {
        const QString who = t.AllReaders ? "*" : t.SelectedOnly ? "?" : t.FromReader;
        Sent << QString::number(code) + ">" + who;
        if (OnSend) OnSend(code, t);
        return !FailCodes.contains(code) && !FailAt.contains(QString::number(code) + ">" + who);
    }
    // The recorder above in place of the station's command layer.
    TCommandSender *commands()
    {
        standIn_.Send = [this](quint8 code, const TReaderTarget &t, const TSendCommandArgs &) { return record(code, t); };
        return &standIn_;
    }
    // The station's command layer with its sends noted by the recorder above, and the table
    // each names in Tables.
    TUserCommands *layer()
    {
        if (!layer_)
            layer_ = std::make_unique<TRecordingLayer>(layerEngine_, &db, [this](quint8 code, const TReaderTarget &t, const TSendCommandArgs &a) {
                Tables << a.ReaderTable + "/" + a.CardTable;
                return record(code, t);
            });
        return layer_.get();
    }
    QStringList Tables;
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
    TOVRACommDrv layerWire_;
    TCommEngine layerEngine_{layerWire_};
    std::unique_ptr<TRecordingLayer> layer_;
    bool savedNet_ = NetEdition;
    QString savedRole_ = StationRole;
};
