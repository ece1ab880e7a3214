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

class TTimeModel {
public:
    TTimeModel(StationDb &db, TSlotCompiler &compiler);

    TTimeModelHooks Hooks;
    // The station's command layer the tables go out through. Unset: nothing is sent and every
    // reader is listed as failed.
    TUserCommands *Commands = nullptr;
    // Whom its commands tell their outcome (the operator unless a peer asked).
    TCommandReport Report = TCommandReport::Operator;
    // The line's job queue: a download is a job, run at once when the line is free, else in
    // its turn once the command before it ends (its result is shown when it ran). Unset: at once.
    TLineJobs *Line = nullptr;
    TSlotCompiler &Compiler() { return compiler_; }
    StationDb &Db() { return db_; }
    bool Sql() const;

    // Command 7 to each reader whose timer slots hold the timer, once per reader. On the
    // SQL database with the progress window and the list of readers that did not answer.
    void SendTimerIfNeeded(const QString &timer);
    // Rebuilds and sends (8, 11, 7) each reader holding the zone (see above); a reader whose
    // rebuild fails gets nothing. On the SQL database
    // a "JW764" gets only 7.
    void SendTzoneIfNeeded(const QString &zone);

    // The readers the last send reached, each "tag:code" in order (for the progress line and tests).
    QStringList Sent;
    // Readers whose timer send failed in the last SendTimerIfNeeded (SQL database), or that
    // did not get every table of the last SendTzoneIfNeeded.
    QStringList Failed;

private:
    void sendTimerNow(const QString &timer);
    void sendTzoneNow(const QString &zone);
    bool send(quint8 code, const QString &readerTag);
    void progress(int percent);
    void showError(const QString &text);

    StationDb &db_;
    TSlotCompiler &compiler_;
};
