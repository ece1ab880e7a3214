#pragma once
// What an imported card holder line does to the card tables and to the pending card jobs.
// Shared by the card file import and the import table of an outside system: both add or
// update a holder and queue one job per card in cardmgmt; the jobs themselves are carried
// out later (TScheduledImports::InsDelImportedCards).
//
// Every value is bound: staff numbers, names and cards from files or outside tables may
// hold any character.

#include <QDate>
#include <QSet>
#include <utility>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class StationDb;

// One card holder as an import gives it; texts as read (the file parser has already cut
// and cleaned them, the import table gives them raw).
struct TImportedCard {
    QString Op, Staff, Card;
    QString Name;     // the name, or the first name in first/last-name mode
    QString LastName; // first/last-name mode only
    QString Dept, Position, User4, Pin, AccessLevel, StartDate, ExpiryDate, Photo, FloorAccess;
    QString UF1, UF2, UF3, UF4;
};

// The pending card jobs: "A" install, "D" remove and delete the holder, "S" remove only.
namespace CardJobs {
// Adds the job unless the card already has one of this code waiting that no station has taken
// yet: a file imported twice (or again after a crash) asks for the same work once, and a
// change made while a station carries the card's job out is sent again after it.
void AddOnce(StationDb &db, const QString &card, const QString &code);
// The statement AddOnce runs, its values put into params under names that begin with
// prefix, for a statement that writes a row and queues the job together.
QString AddOnceStatement(const QString &prefix, const QString &card, const QString &code, QVariantMap &params);
// Queues the job after the card's jobs no station has taken yet, read together with them as a
// run reads them (ClaimCard): of those and this one, the one that decides what the card ends
// with stays and the others go. A removal thus replaces an install waiting for the card, and a
// deletion waiting before a suspension stays (the holder goes); a job of the same code waiting
// last stands for this one. A job a station has taken stays: this one waits behind it.
void Queue(StationDb &db, const QString &card, const QString &code);

// The table is shared by the stations of an installation: a server's scheduled import and a
// client's own file import may both hold the same card's job. A station takes a card's jobs
// before it carries them out, marking them with its run's claim (the row's fourth column), so
// the card goes once: a card one of whose jobs another station took lately is left to it. A
// claim older than ClaimStaleSecs by the database's clock is that of a station that stopped in
// the middle of the job, and is taken over; so is at once one whose process, on this computer,
// is gone (the station was killed, and started again or another one of the computer runs the
// jobs). A job whose sends failed is given back for the next run; one carried out leaves with
// its claim, a job queued for the card meanwhile staying.
constexpr qint64 ClaimStaleSecs = 600;
// A new claim for one run of the jobs: when it was made, by the database's clock, and a mark
// of its own.
QString NewClaim(StationDb &db);

// What a run holds of one card once it has claimed the card's jobs (ClaimCard).
struct TCardClaim {
    enum class Outcome {
        Taken,         // the card's jobs are this run's: Act is carried out
        HeldElsewhere, // another station's run has one of them: the card waits for it
        None,          // no job of a known code waits (or, for the removals alone, none of them)
        Failed,        // the database did not answer: left for a later run
    };
    Outcome Result = Outcome::None;
    // The job that decides what the controllers end with, the one row of the card's jobs left.
    QString Act;
    // The text on that row, which Release, DeleteClaimed and MarkCarriedOut match.
    QString Claim;
    // A station carried the job out already (its row's claim says so, or it is among the
    // carriedOut claims given): only its row is left to remove, nothing is sent again.
    bool CarriedOut = false;
    // The codes of the card's earlier jobs that the deciding one replaced, in their order;
    // their rows went with the claim.
    QStringList Superseded;
};
// Takes all of the card's jobs for the run holding claim, in one transaction: the jobs free,
// the run's own, or left by a stopped station, unless another station's run has one of them.
// The jobs are then what they mean together: the last of them decides whether the card ends on
// the controllers or off them (a deletion before it taking its holder too, unless an install
// came after it), and that one job stays, stamped with the database's time, while the rows of
// the jobs it replaced go. A card's order therefore never rests on where its rows lie in the
// table. revocationsOnly: taken only when one of the jobs takes access away. carriedOut: claims
// of jobs this station carried out whose rows it could not remove.
TCardClaim ClaimCard(StationDb &db, const QString &card, const QString &claim, bool revocationsOnly = false,
                     const QSet<QString> &carriedOut = {});
// Gives a claimed job back: its sends failed, it waits for the next run. A job of the card
// stored while it was out came after it and is read with it: the one that decides stays free,
// the others go, so the job given back never comes after a later one.
void Release(StationDb &db, const QString &card, const QString &code, const QString &claim);
// The claimed job carried out: its row goes. False when the statement failed (the row stays
// for a later run).
bool DeleteClaimed(StationDb &db, const QString &card, const QString &code, const QString &claim);
// The claimed job carried out and its row could not go: the row's claim is made to say so, so
// no station sends it again and a later run only removes it. True when the claim now says so
// (or the row is gone); done holds the text written.
bool MarkCarriedOut(StationDb &db, const QString &card, const QString &code, const QString &claim, QString &done);
// The card's install job also takes access away (its holder's levels, dates or card
// changed): it is carried out with the removals, not left for a later run.
void MarkRevoking(StationDb &db, const QString &card);
}

// The card holder table of the mode: "IntCards" with first and last names, else "cards".
QString ImportCardTable();
// A date as the card table stores it: "yyyymmdd" text on the server, a date locally.
QVariant CardDateValue(StationDb &db, const QDate &date);
// "yyyymmdd" (year 1-4, month 5-6, day 7-8); throws std::runtime_error when it is no date.
QDate ReadYmd(const QString &text);
// Why the card's starting or expiry date would be refused by AddCard; empty when both are
// blank or real dates. An import refuses such a line before anything of it is written.
QString ImportedCardDateFault(const TImportedCard &c);

// How a card file import ended: the file was not there, another import was running (the
// file waits), the file was read to its end (refused lines shown and skipped), or the run
// stopped before its end (the file refused whole, cancelled, the database failing).
enum class TCardFileRun { Missing, Busy, ReadThrough, Stopped };

class TImportedCardWriter {
public:
    enum class Source { File, Table };
    TImportedCardWriter(StationDb &db, Source source);

    // The table read and written; ImportCardTable() for a file, "cards" for the import table.
    QString Table;
    // Audit rows (action, target) and numbered progress lines; either may stay empty.
    std::function<void(const QString &, const QString &)> Audit;
    std::function<void(const QString &)> Memo;

    // Opcode "D": queues the removal; the holder row stays until the job is carried out.
    void DeleteCard(int n, const TImportedCard &c);
    // Opcode "S": the card comes off every controller and its holder stays, with the
    // reserved "No Acc" level from now on (a second card: its own level), so no later
    // download, card send or daily upkeep puts the card back while it is suspended. An "A"
    // line for the holder gives it a level again. The removal is queued as an "S" job.
    void SuspendCard(int n, const TImportedCard &c);
    // Opcode "A": adds the holder or updates the one with this staff number, keeps the
    // department and position lists, queues the install. False when another staff number
    // holds the card (nothing is written): the import window is told, and the reason goes to
    // `refusal` when given (the caller records it), else to the log. Throws on a date that is
    // no date.
    bool AddCard(int n, const TImportedCard &c, QString *refusal = nullptr);
    // Forgets the list entries it knows to be stored: a transaction that wrote some was
    // rolled back.
    void ForgetListed() { listed_.clear(); }
    // The cards whose jobs it queued since the last call: the caller keeps them once their
    // transaction is stored and drops them when it was rolled back.
    QSet<QString> TakeQueued() { return std::exchange(queued_, {}); }

private:
    void memo(const QString &line) const;
    void audit(const QString &action, const QString &target) const;
    void keepListEntry(const QString &table, const QString &value);
    // The holder's row written; with queueInstall, the card's install job is queued (once)
    // by the same statement.
    void update(int n, const TImportedCard &c, const QVariantMap &values, bool queueInstall);
    void insert(int n, const TImportedCard &c, const QVariantMap &values, bool queueInstall);

    StationDb &db_;
    Source source_;
    QSet<QString> listed_; // list entries known to be there
    QSet<QString> queued_; // cards whose jobs were queued
};
