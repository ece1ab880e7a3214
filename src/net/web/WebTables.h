#pragma once
// The setup tables in the browser: the controller list, the card holder list, one list page
// for the eight configuration tables and the photo wall, all paged ten rows at a time by a
// boundary key carried in the links; with web control on, their edit forms and the actions
// behind them (search, store, delete with the in-use checks).
//
// The page text is made by plain functions from rows (first half); TWebTables reads the
// tables with bound values and hands the rows to them. Table and column names come only
// from the fixed table list below, never from a request.

#include "comm/commands/UserCommands.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class TFloorLevels;
class TWebServer;
struct TWebRequestContext;

// ---- the eight configuration tables ----

struct TWebColumnDef {
    const char *Field;
    int Text;            // localised heading number (0: composed, see Heading)
    const char *Heading; // default heading
    char Kind;           // 'A' text, 'T' time "hhmm", 'D' date "yyyymmdd"
};

struct TWebTableDef {
    int No = 0;
    const char *Table = "";
    const char *Key = "";
    int TitleText = 0;
    const char *Title = "";
    const char *ListCommand = "";
    const char *UpdateCommand = "";
    const char *SearchCommand = "";
    int Right = 0;       // web right that edits the table
    bool Paired = false; // one row per level and controller: keyed by (tag, reader_tag)
    QList<TWebColumnDef> Columns; // FLD1 is the key, then the others
};

// Table 1 to 8; nullptr for any other number.
const TWebTableDef *WebTableDef(int no);
// The table number of a list, update or search command; 0 when none.
int WebTableOfCommand(const QString &command);
// The column heading as shown (localised).
QString WebColumnHeading(const TWebColumnDef &column, int index);
// Built-in rows that carry no edit or delete buttons.
bool WebReservedRow(int table, const QString &key);

// A paired key "tag,reader" of a link argument: each part percent-escaped on its own, so the
// first literal "," separates them. reader is empty when there is none.
QString WebPairedArgument(const QString &tag, const QString &reader);
void WebSplitPairedArgument(const QString &argument, QString &tag, QString &reader);

// ---- paging ----

constexpr int WebPageSize = 10;

// The modes of the paged lists: 0 next page after the key, 1 first page from a menu, 2 first
// page, 3 card list by department, 4 previous page before the key, 5 last page, 6 first page
// with the edit form of the key.
// WebEndingAt (the page that ends with the key) shows a search's result.
enum TWebListMode { WebNext = 0, WebMenu = 1, WebFirst = 2, WebByDept = 3, WebPrevious = 4, WebLast = 5, WebEdit = 6, WebEndingAt = 7 };

// Where the page begins among the rows the mode's statement yields (count rows, in order):
// next takes the rows after the key, previous the rows up to and including the key, the
// others all rows. The page is the next up to page size rows from there.
int WebPageStart(int mode, int count, bool hasKey);
// How many rows of the statement's start (next, others) or end (previous, last) a page can
// need: fetching only these gives the same page.
int WebPageFetch(int mode);

// ---- page builders ----

struct TWebListRow {
    QStringList Cells;  // text, escaped when drawn
    QString Actions;    // the action cell's markup (empty: an empty cell)
    QString CellColour; // font colour of every cell, empty for none
};

struct TWebListView {
    QString Title; // already counted, escaped when drawn
    QStringList Headings;
    QString HeadColour, OddColour, EvenColour, BlankColour;
    bool ActionColumn = false;
    bool ActionHeading = false; // an empty heading over the action column
    QList<TWebListRow> Rows;
    // Links of the navigation row; an empty previous or next link greys its button.
    QString FirstLink, PreviousLink, NextLink, LastLink;
    QString SearchAction;
    QString SearchExtra; // markup after the search field (the card list's radio buttons)
};
// The list table, the blank rows up to the page size, the navigation row and the search form.
QString WebListTable(const TWebListView &view);

struct TWebFormField {
    QString Label;  // escaped when drawn
    QString Name;
    QString Value;
    int MaxLength = 25;
    QString Input;  // ready markup in place of a text field (drop-downs)
    QString Colour; // cell background, empty for none
};
// The edit form: hidden fields, labelled fields (a new row after every fourth), the submit
// button and the close link.
QString WebEditForm(const QString &action, const QList<QPair<QString, QString>> &hidden, const QList<TWebFormField> &fields,
                    const QString &closeLink);
// A drop-down of values with current selected; without values the fallback: a select holding
// only "No Acc" (levels), or a text field of at most 25 characters holding current.
QString WebDropDown(const QString &control, const QStringList &values, const QString &current, bool levelTable);

struct TWebPhoto {
    QString Photo, Name, Department;
};
// The photo wall's table: eight to a row, at most 100 holders; each picture's link carries
// session, the "?" and token of the page's session, as a holder's picture is served only to it.
QString WebPhotoTable(const QList<TWebPhoto> &photos, const QString &session);

// ---- form values ----

// A card number of digits only (at most ten) written with at least six digits; false when it
// is not such a number.
bool WebCardNumber(const QString &text, QString &card);
// The longest text a form field may store.
constexpr int WebMaxFieldChars = 50;

// ---- the pages from the tables ----

class TWebTables {
public:
    explicit TWebTables(TWebServer &server) : server_(server) {}
    // The station's command layer a stored change goes to the controllers through, each
    // command as the browser's (TCommandReport::Peer). Unset: no change reaches a controller
    // and the page says so.
    TUserCommands *Commands = nullptr;

    QString GetRdrList(int mode, const QString &key);
    QString GetCardList(int mode, const QString &key);
    QString GetAList(int mode, const QString &key, int table);
    QString GetTableDDBox(const QString &table, const QString &control, const QString &column, const QString &current);
    QString GetPhotoList(const QString &filter);

    // The actions behind the forms and links.
    QString W_SearchTable(int table);
    QString W_SearchCard();
    QString W_SearchCtrl();
    QString W_UpdateTable(int table);
    QString W_UpdateCard();
    QString W_UpdateCtrl();
    QString W_DelTable(const QString &argument);
    QString W_DelCard(const QString &staff);

private:
    struct Pager;
    QString pagedList(Pager &p, int mode, QString key, QString reader);
    // The condition that keeps the rows to the served operator's departments or controllers
    // (its values bound in params); empty when he may see all.
    QString limitCondition(const QString &column, bool byController, QVariantMap &params);
    QString message(const QString &text);
    // The page after a stored change: the list when everything reached the controllers, else
    // the message that names what did not.
    // The page after a stored change: the page itself when every send went out, else a
    // message that says the change is stored and what became of the send (retried: the card
    // queue sends it again by itself).
    QString afterSend(bool sent, const QString &what, const QString &page, bool retried = false);
    // The card sends of a stored holder change (removed from every controller, and installed
    // again where its level gives access when install is set).
    bool sendCards(const QStringList &cards, bool install);
    // The time model sends of a stored table change, as the station's own editors make them.
    bool sendLevelPair(const QString &level, const QString &reader, int change);
    bool sendZone(const QString &zone);
    // The lifts and cards of the floor-level pairs a stored change left pending.
    bool sendFloorPairs(TFloorLevels &floors);
    QString updateFloorPair(const QStringList &values);
    bool sendTimer(const QString &timer);
    QString searchPage(int list, const QString &key, const QString &reader, const QString &argument);
    QString field(const QString &name);
    QString keyLink(const QString &argument, const char *command) const;
    bool sql() const;
    TWebServer &server_;
};

// Registers the list, edit, search, store and delete commands and the photo wall; the
// commands that change a table need web control on and the table's web right.
void InstallWebTables(TWebServer &server, TWebTables &tables);
