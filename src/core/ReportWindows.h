#pragma once
// The report windows that configuration and card holder windows open, owned by the report
// windows' installer (published as a service; see core/TypedServices.h). Each opens modally
// over the main window, or previews its listing, and returns when the operator is done.

#include <QDate>
#include <QString>

struct IReportWindows {
    static constexpr const char *ServiceName = "IReportWindows";
    virtual ~IReportWindows() = default;
    // The listing-report selection: its caption (empty: the window's own), the report's
    // number, its key field, and the local table or the statement its rows come from.
    virtual void OpenReportSelection(const QString &caption, int reportNo, const QString &keyField,
                                     const QString &tableOrStatement) = 0;
    // The complete/summary reader report choice; the networked edition gives its statement.
    virtual void OpenReaderReportType(const QString &statement) = 0;
    // The card holder report selection: on one reader (empty: every reader); with the two
    // user fields' labels added to the print-by list; or printed by door access from level
    // start to level end.
    virtual void OpenCardReportSelection(const QString &printByReader) = 0;
    virtual void OpenCardReportByUserFields(const QString &user1, const QString &user2) = 0;
    virtual void OpenCardReportOnLevels(const QString &startLevel, const QString &endLevel) = 0;
    // The access report selection, on one reader (empty: the operator's choice).
    virtual void OpenAccessReportSelection(const QString &readerTag) = 0;
    // The transaction export, on the dates given when both are valid.
    virtual void OpenExportTransactions(const QDate &from, const QDate &to) = 0;
    // The listings previewed at once: the holidays (or the holiday sets), the sensors, the
    // outputs, the modems, and the readers' summary.
    virtual void OpenHolidayListing(bool holidaySets) = 0;
    virtual void OpenSensorReport() = 0;
    virtual void OpenOutputReport() = 0;
    virtual void OpenModemReport() = 0;
    virtual void OpenReaderSummaryReport() = 0;
    // The floor plan list: the plan the operator picked, empty when none was.
    virtual QString ShowFloorPlanList() = 0;
};
