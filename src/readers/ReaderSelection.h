#pragma once
// The model of the reader selection dialog: every reader of rdrmain with one yes/no
// column (Selected, Active, Sbar_selected or Photo_selected), shown 64 to a page, and
// written back to every row on OK.

#include <QString>
#include <QStringList>
#include <array>

class StationDb;

constexpr int ReadersPerPage = 64;
constexpr int DesignPages = 4;

enum TSelectionMode : int { SelSelected = 0, SelActive = 1, SelSbar = 2, SelPhoto = 3 };

// The column a mode reads and writes: "Selected", "Active", "sbar_selected", "photo_selected".
QString SelectionColumn(int mode);

struct TSelectionBox {
    bool Visible = false;
    QString Tag;
    bool Checked = false;
};
using TSelectionPage = std::array<TSelectionBox, ReadersPerPage>;

class TReaderSelection {
public:
    TReaderSelection(StationDb &db, int mode);

    // Reads every reader in the order of the dialog's data set: by tag with local tables;
    // on the SQL database as stored, or by tag with [Controllers] SelectionSort 1.
    // False (logged) when the readers could not be read.
    bool Load(bool sqlDatabase, int selectionSort);

    int Mode() const { return mode_; }
    QString Column() const { return SelectionColumn(mode_); }
    // Pages of the tab set: four at design, more only on the SQL database.
    int PageCount() const { return pageCount_; }
    QStringList PageNames() const;
    int CurrentPage() const { return page_; }
    int ReaderCount() const { return int(tags_.size()); }
    const QStringList &Tags() const { return tags_; }
    const QStringList &Flags() const { return flags_; }

    // The 64 boxes of a page (counted from 0).
    TSelectionPage Page(int page) const;
    // The boxes on view go back into the flags (entries beyond the list are skipped).
    void StorePage(const std::array<bool, ReadersPerPage> &checked);
    // Stores the boxes on view, then makes another page the one on view.
    TSelectionPage ChangePage(const std::array<bool, ReadersPerPage> &checked, int page);
    // "All" and "None": every flag on every page.
    void SetAll(bool on);
    // Writes every reader's flag, changed or not, one statement per reader in list order.
    // Stops at the first statement that fails and answers false (logged).
    bool Write(const std::array<bool, ReadersPerPage> &checked);

private:
    StationDb &db_;
    int mode_;
    bool sql_ = false;
    QStringList tags_, flags_;
    int pageCount_ = DesignPages;
    int page_ = 0;
};
