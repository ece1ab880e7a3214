#pragma once
// The card holder report filter of the SQL database (seven ranges, each used only when
// ticked, the sort order, "Excluding No Access", "Save as Excel File") and the extended
// card listing, the landscape card holder listing with the four extra user fields.

#include "cards/CardReportFilter.h"
#include "core/StationDb.h"
#include "platform/BandReport.h"
#include "readers/ReaderMenus.h"

#include <QString>
#include <QStringList>
#include <array>
#include <memory>

struct TCardFilterRowDef {
    const char *Name;       // the check box
    int TextNo;
    const char *Caption;
    const char *LookUp;     // the statement of both look-ups
};
inline constexpr int CardFilterRows = 7;
// Controller, staff number, card number, name, department, job title, door accessibility.
const TCardFilterRowDef &CardFilterRow(int row);
// The order list's items (index 0 to 4).
QStringList CardFilterOrderItems();

class TCardRepFilter {
public:
    // The look-ups are read in the networked edition only; elsewhere they stay empty.
    void Load(StationDb &db);
    std::array<QStringList, CardFilterRows> Choices;

    std::array<bool, CardFilterRows> On{};
    std::array<QString, CardFilterRows> From, To;
    int Order = 0;
    bool ExcludeNoAccess = false;
    bool Excel = false;
    bool Ok = false;

    // The card holder window's filters: only ticked rows count; nothing ticked, no range.
    TCardReportFilters Filters(bool cardUserFieldsOn) const;
    // The reader window's filter.
    TCardReportFilter ReaderFilter() const;
};

struct TExtCardListingOptions {
    QString UserLabels[4];
    QString CompanyName;
    bool HidePin = false;
    bool SecondCard = false;
    int InactiveDays = 0;
    bool TenDigits = false;
    QString NoAcc = QStringLiteral("No Acc");
    // The station's settings and, from the database, the company name and the extra
    // fields' captions.
    static TExtCardListingOptions FromStation(StationDb &db);
};

// The listing of the rows (columns of cards joined with CardsExt: staff_number,
// card_number, name, pin, access_level, user1, user2, UF1 .. UF4). Second cards and last
// active dates are read once when the options need them.
TBandReport ExtCardListing(StationDb &db, std::shared_ptr<TReportData> rows, const TExtCardListingOptions &o);
