#pragma once
// What the door and the floor access level editors share: the level list and its rows,
// the name proposal and the new-name store, the built-in levels that stay untouched, the
// readers whose tables changed while the editor is open, and the close that sends them.
// No window: the editors are thin views over TAccessLevels and TFloorLevels.

#include "comm/commands/SlotLookups.h" // NoAccWord
#include "comm/commands/UserCommands.h"
#include "platform/Query.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class StationDb;
class TDbTransaction;

// One reader assignment of a level: the zone at the reader (a time zone for door
// levels, a floor zone with its number for floor levels).
struct TLevelRow {
    QString Reader, Zone, FzNo;
    bool operator==(const TLevelRow &) const = default;
};

enum class TLookup { Failed, None, Found };

// What a new name came to in TNewAccForm.
enum class TNewLevel { Stored, Blank, NotOneLine, Exists, Failed };

// The built-in levels "Acc All" and "No Acc", also under their translated names.
bool ProtectAcc(const QString &level);
// The duplicate's proposal: "Access" + the first of 001 to 999 not in the list, else "Access999".
QString DupAccName(const QStringList &existing);

class TLevelService {
public:
    enum Kind { Door, Floor };
    TLevelService(StationDb &db, bool sqlDatabase, Kind kind);
    virtual ~TLevelService() = default;

    // The station's command layer the close sends through (set by the opener); unset,
    // nothing is sent and every reader is reported unsent.
    TUserCommands *Commands = nullptr;
    // Whom the commands it sends tell their outcome (the operator unless a peer asked).
    TCommandReport Report = TCommandReport::Operator;

    bool SqlDatabase() const { return sql_; }
    // accmain or faccmain, in tag order.
    QStringList Levels();
    // The level's rows in table order.
    QList<TLevelRow> Rows(const QString &level);
    // The readers the editor offers and the zones of its second list, in tag order.
    virtual QStringList Readers() = 0;
    virtual QStringList Zones() = 0;

    // The proposal of a new level's name; empty when none is free.
    QString NewAccName();
    // TNewAccForm's "&Update": stores the name as a new level.
    TNewLevel NewLevel(const QString &name);

    // Readers whose tables changed while the editor is open, in order of first change.
    QStringList PendingReaders;
    // Readers left unsent by the last close.
    QStringList FailedReaders;

    // The rdrmain row of a reader exists.
    TLookup ReaderExists(const QString &reader);

    // The close: asks whether to send what changed (AskToSend) and sends it (SendChanges).
    // True when the operator chose to send. A window gives the sends as a job on the line
    // once the operator agreed, so it calls the two on their own.
    bool Close();
    // Something changed and the operator agreed to send it.
    virtual bool AskToSend() = 0;
    // Sends the tables of each pending reader, reports the failures once and carries the
    // level's changes to its cards.
    virtual void SendChanges() = 0;
    // What the close sends whatever the operator answers: the pairs a level lost or whose
    // zone was replaced, with their readers' tables. The answer decides only about what
    // grants access alone (a pair added).
    virtual bool HasRevocations() const = 0;
    virtual void SendRevocations() = 0;
    // The revocations as a job of their own, for a window closed before its sends had their
    // turn on the line: it holds its own copy of what is pending and needs no window. What is
    // pending here is left empty.
    virtual std::function<void()> TakeRevocations() = 0;

protected:
    // Runs a select; Failed when the statement did not run.
    TLookup lookup(TQuery &q, const QString &sql, const QVariantMap &params = {});
    // Runs a change; a failure is logged and reported to the operator.
    bool change(const QString &sql, const QVariantMap &params, const QString &what);
    // Commits an operator action's transaction; a failed commit is logged and shown as
    // "Database Error: " + what + " not saved." (everything is then rolled back).
    bool commit(TDbTransaction &transaction, const QString &what);
    // Runs the statements in one database transaction; false (rolled back) when one failed.
    bool together(const QList<std::pair<QString, QVariantMap>> &steps);
    void addPending(const QString &reader);
    // A detail row can be saved: the level may be edited and a controller and a zone are
    // chosen (the operator is told which is missing).
    bool rowChoiceOk(const QString &level, const QString &reader, const QString &zone);
    // Sends each pending reader with sendOne (ShowSendFailures off), keeps the failed ones
    // and reports them in one message: caption + the tags joined by ",".
    void sendPending(const std::function<bool(const QString &reader)> &sendOne, const QString &failCaption);
    bool send(quint8 code, const QString &reader);
    QStringList tags(const QString &sql);

    StationDb &db_;
    bool sql_;
    Kind kind_;
    QString mainTable_;
};
