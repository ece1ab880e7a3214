#pragma once
// The photo wall without its window: the department column and its pages, the card
// holders of a department page by page, the moves, deletes and access changes the operator
// makes by dragging and by the photo menu, the finder of cards the database does not know
// yet, and the backdrop pictures.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class StationDb;

// "name (count)"; and the name of such a caption (the text before the first " (").
QString DeptCaption(const QString &name, int count);
QString DeptOfCaption(const QString &caption);

// The first and last name of a page of names (in name order): "N" pages forward while the
// page is below count / size + 1, anything else pages back while above 1. page is moved.
struct TNamePage {
    QString First, Last;
};
TNamePage CardPageNames(const QStringList &names, const QString &direction, int &page, int pageSize);

// The grid of photo tiles for a window of that size: columns, rows (at most 30 tiles).
struct TPhotoGrid {
    int Columns = 0, Rows = 0;
    int Tiles() const;
};
TPhotoGrid PhotoGridFor(int windowWidth, int windowHeight);

// The next backdrop picture number: index + 1, or 1 when "QVMain" + that + ".jpg" is missing.
int NextBackdrop(int index, const std::function<bool(const QString &file)> &exists);
QString BackdropFile(int index);

struct TWallHolder {
    QString Staff, Card, Name, Department, AccessLevel, Photo;
};

class TPhotoWall {
public:
    explicit TPhotoWall(StationDb &db) : db_(db) {}

    static constexpr int MaxDepartments = 100;
    static constexpr int MaxTiles = 30;

    // The departments of user1 in name order (the names of the first 99 are kept).
    bool LoadDepartments();
    const QStringList &Departments() const { return departments_; }
    int DeptCount() const { return deptCount_; }
    int DeptPage = 1;
    // "N" next page, "P" previous page; false when the page did not change.
    bool PageDepartments(const QString &direction);
    // The four departments of the current page for slots 2 to 5; empty where none.
    QStringList PageNames() const;

    // Card holders in all, and in one department; -1 when the count failed.
    int CountAll();
    int CountDepartment(const QString &department);
    // Caption of slot 1.
    QString EveryoneCaption();

    QStringList AccessLevels();
    // The holders of a department (empty: everyone) in name order, at most MaxTiles,
    // from the name range of a page when first/last are given.
    QList<TWallHolder> Holders(const QString &department, const QString &first = {}, const QString &last = {});
    // The names of a department's holders (empty: everyone) in name order.
    QStringList HolderNames(const QString &department);

    // The holder of a card; false when there is none.
    bool FindHolder(const QString &card, TWallHolder &holder);
    // Each change below is one statement of its own; false when it did not run.
    bool MoveToDepartment(const QString &card, const QString &department);
    bool DeleteHolder(const QString &card);
    bool ChangeAccess(const QString &card, const QString &level);
    bool SetPhotoName(const QString &card);

    // Card numbers that controllers reported today (entries, exits and refusals) without a
    // holder, each made a holder "Card" + number in the department given. The number added,
    // 0 when none was found, -1 when the look-up or an insert failed (nothing is then added).
    int AddNewCards(const QString &department, const QDate &today);

private:
    StationDb &db_;
    QStringList departments_;
    int deptCount_ = 0;
};
