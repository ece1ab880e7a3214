#pragma once
// The map window's installation tree (buses, controllers, I/O modules) and its staff grid
// (the card holders who may pass the controller chosen in the tree), without a window.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class StationDb;

namespace systree {

struct TTreeNode {
    QString Text;
    QList<TTreeNode> Children;
};

struct TTreeController {
    int LogicalPoint = 0;
    QString Description, Tag, Type, Address; // Address: 12 digits, or shorter for none
};

// The sort key of one controller: "%4.4d%40s%12s%12s%12s", each text cut to its width so
// that a long description cannot push the other fields out of their places.
QString TreeRowText(const TTreeController &c);

struct TTreeTexts {
    QString Root = QStringLiteral("QuiVas");
    QString Bus = QStringLiteral("Bus");
    QString LogicalPoint = QStringLiteral("Logical Point");
    std::function<int(int bus)> BusPort; // the COM port of a bus
};

// The root, the first bus node and, sorted by their row text, the readers then the modules,
// a new bus node wherever the bus ((logical point - 1) div 16 + 1) changes.
TTreeNode BuildSystemTree(const QList<TTreeController> &readers, const QList<TTreeController> &modules, const TTreeTexts &texts);

// The rows of rdrmain, or of UMZmain (type "UMZ30"); logged "<RefTView>" and empty on failure.
QList<TTreeController> ReadTreeControllers(StationDb &db, bool modules);

// The reader tag of a tree node text ("[01] R1" gives "R1"); empty for other nodes.
QString NodeReaderTag(const QString &nodeText);

// A statement of the staff grid with its values.
struct TStaffQuery {
    QString Sql;
    QVariantMap Params;
};
TStaffQuery AllCardsQuery();
// The card holders whose access level passes the reader (not the no-access level) and whose
// card has not expired by today.
TStaffQuery ReaderCardsQuery(const QString &readerTag, const QString &noAccessWord, const QDate &today);
// The statement limited to the departments of a quoted comma list ("'A','B'"), before its
// " order "; "_ALL_" leaves it as it is.
TStaffQuery WithDepartments(TStaffQuery query, const QString &departmentList);

struct TStaffRow {
    QString Name, Card, Staff, Photo;
};
struct TStaffList {
    bool Ok = false;
    QList<TStaffRow> Rows;
    int SecondCards = -1; // -1: not counted
};
// Runs the statement; Ok false (logged "<UpdateCardDisp>") when it failed.
TStaffList ReadStaff(StationDb &db, const TStaffQuery &query, bool countSecondCards);
// The memo: "[ title ] has N  cards installed." (localised with the international option),
// and a second line " and N Second Cards." when they were counted.
QStringList StaffMemoLines(const QString &title, const TStaffList &list);

} // namespace systree
