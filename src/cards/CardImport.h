#pragma once
// The card file import and export runs behind the "Card Import" window, the scheduled
// imports and the companion interfacer: an import writes the card holders of a file and
// queues one card job per card; an export writes every holder as a comma line.

#include <QString>
#include <QStringList>
#include <functional>

class StationDb;

struct TCardImportHooks {
    std::function<void(const QString &action, const QString &target)> WriteToAuditTrail;
    // Carries out the queued card jobs without a question; the import's result.
    std::function<bool()> InsDelImportedCards;
    // A client station's map window shows the new holders.
    std::function<void()> RefreshMap;
    // Stores a holder's photo in the database (kind "C"); true when it was stored.
    std::function<bool(const QString &staff, const QString &path)> LoadCardPhoto;
};

class TCardImport {
public:
    explicit TCardImport(StationDb &db);

    TCardImportHooks Hooks;
    // The progress lines of the run, one per processed line or exported row.
    QStringList Memo;
    std::function<void(const QString &)> MemoAdded;

    // Imports fileName. False when the file is missing (after telling the operator when
    // showMissing is set) or the run failed; else the jobs' result when they are carried out
    // after each import, true otherwise.
    bool ImportCards(const QString &fileName, bool showMissing = true);
    // Writes every holder of table cards to fileName after asking before overwriting; the
    // number of rows written, -1 when the run was declined or failed.
    int ExportCards(const QString &fileName);

private:
    void memo(const QString &line);
    void photo(const QString &folder, const QString &staff, const QString &file);
    StationDb &db_;
};
