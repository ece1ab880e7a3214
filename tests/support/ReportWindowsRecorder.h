/*
 * Lets a test check which report window the program asked for, and with what arguments, without a
 * window on screen. Constructing the recorder publishes it and destroying it withdraws it, so it
 * has to live as long as the code under test may ask for the service. Each override turns its
 * arguments into text and passes them to note(), which appends one entry to Calls.
 */
#pragma once
// A stand-in for the report windows while a test lives: published in its place, it records
// each window asked for as "Name(argument,...)" and opens nothing. The floor plan list
// answers the plans queued in FloorPlans, one per call.

#include "core/ReportWindows.h"
#include "core/TypedServices.h"

#include <QStringList>

struct TReportWindowsRecorder final : IReportWindows {
    TReportWindowsRecorder() { PublishService<IReportWindows>(this, QStringLiteral("report windows recorder")); }
    ~TReportWindowsRecorder() override { WithdrawService<IReportWindows>(this); }
    // A copy would not have published itself, yet its destructor would still withdraw, so copying
    // is ruled out.
    TReportWindowsRecorder(const TReportWindowsRecorder &) = delete;
    TReportWindowsRecorder &operator=(const TReportWindowsRecorder &) = delete;

    // The calls recorded since the last Take.
    QStringList Take()
    {
        QStringList taken;
        // The swap hands the entries over and leaves Calls empty, so a second Take straight after
        // returns nothing. FloorPlans is not touched.
        taken.swap(Calls);
        return taken;
    }

    void OpenReportSelection(const QString &caption, int reportNo, const QString &keyField, const QString &source) override
    {
        // Empty arguments keep their place: caption "Cards", number 3, no key field and source "x"
        // give "OpenReportSelection(Cards,3,,x)".
        note("OpenReportSelection", {caption, QString::number(reportNo), keyField, source});
    }
    void OpenReaderReportType(const QString &statement) override { note("OpenReaderReportType", {statement}); }
    void OpenCardReportSelection(const QString &reader) override { note("OpenCardReportSelection", {reader}); }
    void OpenCardReportByUserFields(const QString &user1, const QString &user2) override
    {
        note("OpenCardReportByUserFields", {user1, user2});
    }
    void OpenCardReportOnLevels(const QString &start, const QString &end) override { note("OpenCardReportOnLevels", {start, end}); }
    void OpenAccessReportSelection(const QString &reader) override { note("OpenAccessReportSelection", {reader}); }
    void OpenExportTransactions(const QDate &from, const QDate &to) override
    {
        // ISO dates read the same under any locale: 3 February 2025 is recorded as 2025-02-03.
        note("OpenExportTransactions", {from.toString(Qt::ISODate), to.toString(Qt::ISODate)});
    }
    // The flag is recorded as a word: true gives "OpenHolidayListing(sets)", false
    // "OpenHolidayListing(dates)".
    void OpenHolidayListing(bool sets) override { note("OpenHolidayListing", {sets ? "sets" : "dates"}); }
    void OpenSensorReport() override { note("OpenSensorReport", {}); }
    void OpenOutputReport() override { note("OpenOutputReport", {}); }
    void OpenModemReport() override { note("OpenModemReport", {}); }
    void OpenReaderSummaryReport() override { note("OpenReaderSummaryReport", {}); }
    QString ShowFloorPlanList() override
    {
        // Recorded before the queue is looked at, so the call shows in the log even when no plan
        // is queued and the answer is an empty string.
        note("ShowFloorPlanList", {});
        return FloorPlans.isEmpty() ? QString() : FloorPlans.takeFirst();
    }

    // A test fills FloorPlans before the calls that use it; plans are taken from the front, in the
    // order queued.
    QStringList Calls, FloorPlans;

private:
    // An empty argument list still gets its brackets, as in "OpenSensorReport()".
    void note(const char *name, const QStringList &args) { Calls << QLatin1String(name) + "(" + args.join(',') + ")"; }
};
