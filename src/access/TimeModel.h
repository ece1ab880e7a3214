#pragma once
// Re-sending a changed timer or time zone to the readers that hold it. A changed timer goes
// out as command 7 to every reader whose timer slots hold it; a changed zone makes every
// reader holding it rebuild its timer slots and get commands 8, 11 and 7, in that order. A
// reader holds a zone when any field its timer rebuild reads names it (zone slots, PIN-entry
// zones, automatic lock release or PIN zone) or when one of its points arms or switches in
// it. On the SQL database a client station asks the server to hold polling around the
// series ("J1" ... "J2").

#include "access/SlotCompiler.h"
#include "comm/commands/UserCommands.h"

#include <QString>
#include <QStringList>
#include <functional>

class StationDb;
class TLineJobs;

// What the sends need of the station's windows: the shared progress window, one turn of the
// event loop, and the error box.
struct TTimeModelHooks {
    std::function<void(const QString &caption, const QString &text)> ShowProgress;
    std::function<void(int percent)> SetProgress;
    std::function<void()> HideProgress;
    std::function<void()> ProcessMessages;
    std::function<void(const QString &text)> ShowError;
};

// What a download came to: the readers it reached, each "tag:code" in order, those it did
// not, and whether the station's stop ended it before its last reader.
struct TTimeModelOutcome {
    QStringList Sent;
    QStringList Failed;
    bool Stopped = false;
    // Given to the line, it never ran: the line went down while it waited.
    bool NotRun = false;
};
using TTimeModelDone = std::function<void(const TTimeModelOutcome &outcome)>;

class TTimeModel {
public:
    TTimeModel(StationDb &db, TSlotCompiler &compiler);
    // A download still going on (the model taken down with the station) ends where it stands
    // first.
    ~TTimeModel();
    TTimeModel(const TTimeModel &) = delete;
    TTimeModel &operator=(const TTimeModel &) = delete;

    TTimeModelHooks Hooks;
    // The station's command layer the tables go out through. Unset: nothing is sent and every
    // reader is listed as failed.
    TUserCommands *Commands = nullptr;
    // Whom its commands tell their outcome (the operator unless a peer asked).
    TCommandReport Report = TCommandReport::Operator;
    // The line's job queue: a download is a job, in its turn once the command before it ends,
    // and work on a stack of its own, so a window the operator opens while a reader is asked
    // never holds it. Its outcome is told once the job has ended (done, the log, and for a
    // timer the box naming the readers that failed). Unset: at once, in the caller's call.
    TLineJobs *Line = nullptr;
    TSlotCompiler &Compiler() { return compiler_; }
    StationDb &Db() { return db_; }
    bool Sql() const;

    // Command 7 to each reader whose timer slots hold the timer, once per reader. On the
    // SQL database with the progress window and, after the download, the list of readers that
    // did not answer. done is told the outcome once the download has ended.
    void SendTimerIfNeeded(const QString &timer, TTimeModelDone done = {});
    // Rebuilds and sends (8, 11, 7) each reader holding the zone (see above); a reader whose
    // rebuild fails gets nothing. On the SQL database
    // a "JW764" gets only 7. done as above.
    void SendTzoneIfNeeded(const QString &zone, TTimeModelDone done = {});
    // The station's stop ends a download after the reader in hand: the readers not reached
    // are listed as failed, and the outcome is logged, not shown.

    // The readers the last download that ended reached, each "tag:code" in order (for the
    // progress line and tests).
    QStringList Sent;
    // Readers whose timer send failed in the last timer download that ended (SQL database), or
    // that did not get every table of the last zone download.
    QStringList Failed;

private:
    // The download itself, its outcome filled in as it goes.
    void sendTimerNow(const QString &timer, TTimeModelOutcome &out);
    void sendTzoneNow(const QString &zone, TTimeModelOutcome &out);
    // Runs a download now or as a job on the line, and tells its outcome once it has ended.
    void download(const QString &what, bool timer, void (TTimeModel::*run)(const QString &, TTimeModelOutcome &), const QString &name,
                  TTimeModelDone done);
    void ended(const QString &what, bool timer, const TTimeModelOutcome &out, const TTimeModelDone &done);
    bool send(quint8 code, const QString &readerTag, QStringList &sent);
    void progress(int percent);
    void showError(const QString &text);

    StationDb &db_;
    TSlotCompiler &compiler_;
    // A download runs as a job on its own stack now.
    bool working_ = false;
};
