#pragma once
// The card holder report: the holders chosen by one print-by criterion and a from/to
// range, their grid and their printed "Card Holders Listing". With local tables the card
// table is walked and the range compared as texts; with the SQL database the range is a
// bound condition on the print-by column (holders of the readers' access levels for
// "Reader"). The sort columns come from a fixed list.

#include "core/StationDb.h"
#include "platform/BandReport.h"

#include <QDate>

class TQuery;
#include <QList>
#include <QString>
#include <QStringList>
#include <QTypeInfo>
#include <functional>
#include <memory>
#include <utility>

enum class TCardPrintBy { Reader = 0, Staff = 1, Card = 2, Name = 3, Access = 4, User1 = 5, User2 = 6 };

struct TCardPrintByRow {
    int TextNo;
    const char *Text;
    const char *PickTable;    // the range picker's table
    const char *PickField;    // the range picker's list field
    const char *SortSql;      // the order of the SQL rows
};
// The row of a print-by choice (0 to 6), or null.
const TCardPrintByRow *CardPrintByRow(int index);
// The print-by list as (choice, text): the five choices, then the user field labels that
// are given (choices 5 and 6).
QList<std::pair<int, QString>> CardPrintByChoices(const QString &user1Label = {}, const QString &user2Label = {});

struct TCardSelection {
    int PrintBy = 0;
    QString PrintByText = QStringLiteral("Reader");
    QString Start, End;
    bool ExpiredOnly = false;
    QDate Today = QDate::currentDate();
};

struct TCardHolderRow {
    QString Staff, Card, Name, Pin, Access, User1, User2, Expiry; // Expiry as stored yyyymmdd
};
// Texts only: a list of holders grows by moving their bytes.
Q_DECLARE_TYPEINFO(TCardHolderRow, Q_RELOCATABLE_TYPE);

struct TCardSelectionProgress {
    std::function<void(const QString &status)> Status;
    // At most about ten times a second; the window lets the station's events run here.
    std::function<void(int read, int taken)> Counts;
    // True once the person cancelled: the selection ends with no rows (error "Cancelled.").
    std::function<bool()> Stopped;
};

// The report title: "Full Database " or start + " to " + end, then "( By " + choice + " )".
QString CardReportTitle(const TCardSelection &s);

// The access levels that grant one of the readers from first to last (text order), sorted.
QStringList AccessibleLevels(StationDb &db, const QString &firstReader, const QString &lastReader);

// The selected holders in report order. On a failure the rows taken so far are answered,
// the failure logged and error set.
QList<TCardHolderRow> SelectCardHolders(StationDb &db, const TCardSelection &s, const TCardSelectionProgress &progress,
                                        QString *error = nullptr);

// "dd/mm/yyyy" of a stored "yyyymmdd" text; empty when it is not a date.
QString CardReportDate(const QString &ymd);

struct TCardListingOptions {
    bool ExpiredOnly = false;
    bool HidePin = false;
    bool SecondCard = false;
    int InactiveDays = 0;
    bool TenDigits = false;
    QString NoAcc = QStringLiteral("No Acc");
    QString CompanyName;
    // The options of the station's settings (HidePIN, SecondCard, InactiveDays, 10Digits,
    // the reserved word in its language).
    static TCardListingOptions FromSettings(bool expiredOnly);
};

// The column names of the listing's data.
QStringList CardListingColumns();
// The printed listing of the rows. Second-card numbers and last active dates are read
// once from the database when the options need them.
TBandReport CardHolderListing(StationDb &db, const QList<TCardHolderRow> &rows, const TCardListingOptions &o);
// The same over rows given as the listing's columns (CardListingColumns), such as those of
// CardHolderRowsAside.
TBandReport CardHolderListingOf(StationDb &db, std::shared_ptr<TReportData> rows, const TCardListingOptions &o);
// The holders of a statement of the card table, read on a thread and a connection of their
// own each time the listing is laid out, as the pages are drawn; `count` their number.
std::shared_ptr<TReportData> CardHolderRowsAside(StationDb &db, const TBoundStatement &holders, qint64 count);
