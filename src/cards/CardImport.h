#pragma once
// The card file import and export runs behind the "Card Import" window, the scheduled
// imports and the companion interfacer: an import writes the card holders of a file and
// queues one card job per card; an export writes every holder as a comma line.

#include "access/ImportedCards.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class StationDb;
class TLineJobs;
class TScheduledImports;

struct TCardImportHooks {
    std::function<void(const QString &action, const QString &target)> WriteToAuditTrail;
    // A client station's map window shows the new holders.
    std::function<void()> RefreshMap;
    // Stores a holder's photo in the database (kind "C"); true when it was stored.
    std::function<bool(const QString &staff, const QString &path)> LoadCardPhoto;
};

class TCardImport {
public:
    explicit TCardImport(StationDb &db);

    TCardImportHooks Hooks;
    // What carries out the queued card jobs, and the line's queue they go out on as long work
    // on a stack of its own once the import has returned, in their turn, the jobs staying in
    // cardmgmt until carried out (each one's outcome is logged as it is). A run that read its
    // file through has the jobs carried out without a question where [Options]
    // AutoInsDelImportedCards asks for it; every other run has the jobs that take access away
    // carried out. Without a carrier the jobs wait for the next one and the run says so by its
    // result; without a queue they go at once, the run's result theirs.
    TScheduledImports *CardJobs = nullptr;
    TLineJobs *Line = nullptr;
    // The progress lines of the run, one per processed line or exported row. An import gives
    // a slice's lines once the slice is stored.
    QStringList Memo;
    std::function<void(const QString &)> MemoAdded;
    // An import's progress: the lines read so far of all (an export's: the rows written); at
    // most about ten times a second and once at the end.
    std::function<void(int done, int total)> Progress;
    // Called between the import's slices, each stored in a transaction of its own: the
    // window lets the station's events run here (its clock, polling, the Cancel button).
    std::function<void()> Yield;
    // Set (from Yield) to end an import after the slice that is being stored.
    bool Cancel = false;
    // A slice ends after this many lines or this many milliseconds, whichever comes first.
    int SliceLines = 2000;
    qint64 SliceMs = 100;

    // What the last import did.
    struct Outcome {
        TCardFileRun Run = TCardFileRun::Missing;
        int Lines = 0;    // lines in the file
        int Read = 0;     // lines read, the refused ones among them
        int Refused = 0;  // lines skipped with their reason shown
    };
    Outcome LastRun;

    // Imports fileName. False when the file is missing (after telling the operator when
    // showMissing is set), another import is running, or the run stopped before the file's
    // end; else the jobs' result when they are carried out at once (no queue), true
    // otherwise. A line that cannot be taken is skipped and shown with its number and why,
    // in the memo, the log and the audit trail; the run goes on.
    bool ImportCards(const QString &fileName, bool showMissing = true);
    // True while an import runs anywhere in the station (one at a time).
    static bool Running() { return running_; }
    // Writes every holder of table cards to fileName after asking before overwriting; the
    // number of rows written, -1 when the run was declined, failed or cancelled (Cancel, seen
    // at the pace of Progress and Yield; the file is then left as it was).
    int ExportCards(const QString &fileName);

private:
    struct Slice;
    void memo(const QString &line);
    void photo(const QString &folder, const QString &staff, const QString &file);
    // One line into the open slice; false when the database did not store it.
    bool importLine(Slice &slice, int n, const QString &line);
    // Counts line n as refused and records why (the log, the audit trail, and the import
    // window unless `shown` says the line is there already).
    void refuse(Slice &slice, int n, const QString &reason, bool shown = false);
    // Lines that go on a quoted field of the line before them are read with it.
    void joinQuotedLineBreaks(QStringList &lines);
    // The queued card jobs (revocationsOnly: those that take access away) given to the line;
    // true once given there, their outcome without a queue.
    // onlyCards: the jobs of these cards alone; all of the table's without.
    bool cardJobsOnLine(const QString &what, bool revocationsOnly, const std::optional<QSet<QString>> &onlyCards);
    StationDb &db_;
    // The lines of the file being read that are not valid in its encoding, and its name.
    QSet<int> badLines_;
    QString encoding_;
    static inline bool running_ = false;
};
