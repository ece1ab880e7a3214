#pragma once
// Card holder changes that arrive without an operator on a server station: rows an outside
// system writes into int_card_import, a card file dropped into the interface folder, and the
// store interface's card and transaction files. Every import queues one job per card in
// cardmgmt; InsDelImportedCards carries the jobs out on every controller.
//
// The two timers are owned here; the main form starts them and drives the table import
// from its comm engine (CardImportState) and action timer.

#include "access/ImportedCards.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class StationDb;
class TCardProgress;
class TQuery;
class TLineJobs;
class TUserCommands;

struct TScheduledImportHooks {
    // Imports one card file with the file rules (the card holder side) and says how the run ended.
    std::function<TCardFileRun(const QString &fileName)> INT_ImportCard;
    std::function<void(const QString &action, const QString &target)> WriteToAuditTrail;
    // Files the answer to a station's request in the command queue.
    std::function<void(const QString &answer)> Queue_PutDone;
};

class TScheduledImports : public QObject {
    Q_OBJECT
public:
    explicit TScheduledImports(StationDb &db, QObject *parent = nullptr);
    ~TScheduledImports() override;

    TScheduledImportHooks Hooks;
    // The station's command layer: between two holders' sends the commands waiting for the
    // line (a door opened by an operator, a browser or a phone) go first, and the jobs go on
    // after them. While it or its line's queue holds the line (the action timer's turn came
    // inside a job's or a command's wait) the table import's next slice waits for a turn
    // where the line is free. With the queue, each slice of the table import's jobs is long
    // work on the line, on a stack of its own (a window opened meanwhile does not hold it).
    // The card-install progress window is hidden after the jobs. Each may be null: nothing
    // is let through, nothing is waited for, the slices run from the action timer, nothing
    // is hidden.
    TUserCommands *Commands = nullptr;
    TLineJobs *Line = nullptr;
    TCardProgress *Progress = nullptr;
    QTimer SQLCardTimer;
    QTimer CardImportTimer; // every 1000 ms

    // 0 idle; 1 rows wait in int_card_import; 2 polling has stopped for the import.
    int CardImportState = 0;
    int CardImportCountdown = 0;   // seconds to the next file or store import
    QString PendingStoreImport;    // a "$A" request waiting for the store import
    bool StoreImportBusy = false;
    QString StoreCode;

    // Carries out the jobs of cardmgmt; asks first unless automatic. True when at least one
    // job succeeded. revocationsOnly: only the jobs that take access away (removals, and
    // installs marked as revoking), which never wait for the operator or the option.
    // onlyCards: the jobs of these cards alone (a client's own file import: the other jobs
    // of the shared table are its server's, which may be carrying them out this moment).
    bool InsDelImportedCards(bool automatic, bool revocationsOnly = false, const std::optional<QSet<QString>> &onlyCards = std::nullopt);
    // The jobs of cardmgmt carried out without a question (as InsDelImportedCards) as long
    // work on line, on a stack of its own: it starts from the event loop and each of its
    // sends' waits gives the thread back, so a window the operator opens meanwhile never
    // holds it; the commands waiting for the line go between two holders; a stop ends it
    // where it stands, the jobs not reached staying in their table. True once given (each
    // job's outcome is logged as it is carried out), false when no job waits (nothing is
    // given). Without a line the jobs are carried out now and the result is theirs.
    bool CarryOutOnLine(TLineJobs *line, const QString &what, bool revocationsOnly = false,
                        const std::optional<QSet<QString>> &onlyCards = std::nullopt);
    // Asks the operator whether the jobs waiting in cardmgmt go to the controllers now; false
    // when none waits. The caller then carries them out (automatic) where it holds nothing.
    bool ConfirmCardJobs();
    // The timers of a server station: the table import when its interval is above 4
    // seconds, the file or store import when CardImportInterval is above 0. Jobs left in
    // cardmgmt by the last run are carried out at the first turn polling gives.
    void StartTimers();
    // The station stops: a run of the import's card jobs in hand ends where it stands, the
    // jobs not reached staying in their table for the next start (said in the log).
    void EndJobsAtStop();
    void SQLCardTimerTimer();
    // The action timer's share: once polling has stopped for it, the table import takes one
    // slice of the import table's rows a turn (each slice one transaction), and carries the
    // jobs out after the last.
    void ActionTimerStep();
    // The whole table import now, slice after slice.
    void SQLImportCards();
    // Whether a table import has begun and not yet ended (its jobs included).
    bool SqlImportRunning() const { return sqlRun_ != nullptr || jobsRun_ != nullptr; }
    void CardImportTimerTimer();
    // A station's "$A" request: answered at the next tick of the card import timer (started
    // for it when the periodic imports are off).
    void TakeStoreImport(const QString &request);

    bool Zantrel_GetStoreCode();
    bool Zantrel_ImportCard(bool manual, const QString &request);
    bool Zantrel_ExpTran();

private:
    struct SqlRun;
    void beginSqlImport();
    // One slice of the table import; true once the run has taken its last row (or failed,
    // or the station is stopping).
    bool sqlImportSlice();
    void endSqlImport();
    std::unique_ptr<SqlRun> sqlRun_;
    // The jobs after a table import taken by the action timer, a slice a turn: begun from
    // cardmgmt as it stands; a slice answers true once the last job is done (or the station
    // is stopping).
    struct JobsRun;
    void beginJobs();
    bool jobsSlice();
    // With the line's queue, each slice is long work on the line that runs on a stack of
    // its own; the run ends (polling back, the timer again) after the last.
    void jobsSliceOnLine();
    void endJobs();
    // The jobs of cardmgmt (revocationsOnly: those that take access away) as they stand,
    // read a block at a time; false when none waits. The next job, false after the last.
    bool openJobs(JobsRun &run, bool revocationsOnly);
    bool nextJob(JobsRun &run, QString &card, QString &act);
    std::unique_ptr<JobsRun> jobsRun_;
    bool inJobsSlice_ = false;
    // The queue a run of CarryOutOnLine is being carried out on, while it is.
    QPointer<TLineJobs> carryingOn_;
    bool sliceOnLine_ = false;
    // The queue a slice on a stack of its own was given to, while it runs.
    QPointer<TLineJobs> sliceLine_;
    bool scanningAfterJobs_ = false;
    // A card's jobs of cardmgmt carried out (its sends, its rows, its log lines); true when
    // the job that decides succeeded. The jobs are taken by the run's claim first
    // (CardJobs::ClaimCard): a card one of whose jobs another station has is left to it, and
    // the card's later jobs in the run wait behind it.
    bool carryOutJob(const QString &card, TQuery &q, JobsRun &run);
    // A job the controllers took: its row removed (a few tries), or marked as carried out, or
    // else remembered; the log line says which, beginning with done ("Installed").
    bool carriedOut(const QString &card, const QString &act, const QString &claim, const QString &done);
    // The row of a job carried out removed, tried a few times; true once it is gone.
    bool carriedOutRowGone(const QString &card, const QString &act, const QString &claim);
    // The claims of jobs this station carried out whose rows could be neither removed nor
    // marked: a later run removes the row and does not send the job again.
    QSet<QString> unremoved_;
    bool storeMode() const;
    // The interface folder's card file after its run: removed once read, set aside when the
    // run stopped; either way never imported again.
    void importFileDone(const QString &file, TCardFileRun run);
    bool alreadyImported(const QString &file) const;
    StationDb &db_;
    bool jobsRunning_ = false;
    // A run of the jobs asked for while another was in hand (let through between two of its
    // jobs, or asked by an import meanwhile): it goes once the run in hand has ended, in the
    // same turn on the line. Two asks make one run of what either asked.
    struct AskedRun {
        bool revocationsOnly = false;
        std::optional<QSet<QString>> onlyCards;
    };
    std::optional<AskedRun> askedMeanwhile_;
    void askMeanwhile(bool revocationsOnly, const std::optional<QSet<QString>> &onlyCards);
    bool resumeJobs_ = false;
    // The last card file that could be neither removed nor set aside, as it was then.
    struct FileStamp {
        QString Path;
        qint64 Size = -1;
        QDateTime Modified;
    } stuck_;
};
