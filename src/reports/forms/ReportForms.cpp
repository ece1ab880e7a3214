/*
 * Answers requests for report windows by building a dialog on the stack, filling it from the
 * caller's arguments and running it modally, or by passing the request to a listing or preview
 * function. InstallReportForms first takes down any earlier installation, then publishes one
 * answer object as the IReportWindows service and fills the reader menu and card report hooks.
 * RemoveReportForms empties the same hooks and withdraws the object before destroying it. The
 * database is held by reference, so it must outlive the installation, while the owner window is
 * held by a guarded pointer.
 */
#include "reports/forms/ReportForms.h"

#include "cards/CardReportFilter.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/ReservedWords.h"
#include "comm/poll/CommStation.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/HookNotes.h"
#include "core/ReportWindows.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"
#include "reports/forms/XpExportTrForm.h"
#include "platform/Query.h"
#include "platform/forms/ModalDialog.h"
#include "readers/ReaderMenus.h"
#include "reports/forms/AccessReportForms.h"
#include "reports/forms/COSDialog.h"
#include "reports/forms/CardReportForms.h"
#include "reports/forms/ListingForms.h"
#include "reports/forms/ListingOpenerForms.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <memory>
#include <utility>

namespace reportforms {

// Exceptions pass through here, so the two hooks that call this decide for themselves: the reader
// menu hook logs them, ViewCardReport hands them on to its caller.
void previewStatement(StationDb &db, const TBoundStatement &s, QWidget *parent)
{
    PreviewCardHolderStatement(db, s, InIntern(922, QStringLiteral("Card Holder Report Filters")), parent);
}

// The report windows' answers: each window opens modally over the main window.
class TReportWindowsAnswer final : public IReportWindows {
public:
    // The parent goes into a QPointer, so a request made after that window is destroyed gets a
    // null parent instead of a dangling one.
    TReportWindowsAnswer(StationDb &db, QWidget *parent, TOperatorListsFn operatorLists, TExportFormHooks exports)
        : db_(db), owner_(parent), operatorLists_(std::move(operatorLists)), exports_(std::move(exports)) {}

    void OpenReportSelection(const QString &caption, int reportNo, const QString &, const QString &) override
    {
        TReportSelectionForm f(db_, reportNo, QString(), owner_);
        if (!caption.isEmpty()) f.setWindowTitle(caption);
        ShowModal(f);
    }
    void OpenReaderReportType(const QString &statement) override
    {
        TReaderReportTypeForm f(db_, owner_);
        // Set before ShowModal, which returns only when the window has closed.
        f.RdrSQL = statement;
        ShowModal(f);
    }
    void OpenCardReportSelection(const QString &printByReader) override
    {
        TCardRepSelForm f(db_, owner_);
        if (!printByReader.isEmpty()) f.SetPrintByReader(printByReader);
        ShowModal(f);
    }
    void OpenCardReportByUserFields(const QString &user1, const QString &user2) override
    {
        TCardRepSelForm f(db_, owner_);
        f.AddUserChoices(user1, user2);
        ShowModal(f);
    }
    void OpenCardReportOnLevels(const QString &startLevel, const QString &endLevel) override
    {
        TCardRepSelForm f(db_, owner_);
        // The enum value doubles as the combo row, so the order of TCardPrintBy and of the combo's
        // entries must stay the same.
        f.PrintByComboBox->setCurrentIndex(int(TCardPrintBy::Access));
        // The reserved level in the operator's language when a translation is loaded.
        const auto level = [](const QString &t) { return t == QLatin1String("No Acc") && !RSNoAcc.isEmpty() ? RSNoAcc : t; };
        f.StartEdit->setText(level(startLevel));
        f.EndEdit->setText(level(endLevel));
        ShowModal(f);
    }
    void OpenAccessReportSelection(const QString &readerTag) override
    {
        ShowAccessReportSelection(db_, owner_, operatorLists_, readerTag);
    }
    void OpenExportTransactions(const QDate &from, const QDate &to) override
    {
        ShowExportTransactions(db_, exports_, owner_, from, to);
    }
    void OpenHolidayListing(bool holidaySets) override { PreviewHolidayListing(db_, owner_, holidaySets); }
    void OpenSensorReport() override { PreviewSensorListing(db_, owner_); }
    void OpenOutputReport() override { PreviewOutputListing(db_, owner_); }
    void OpenModemReport() override { PreviewModemListing(db_, owner_); }
    void OpenReaderSummaryReport() override { PreviewReaderSummaryListing(db_, owner_); }
    QString ShowFloorPlanList() override { return ChooseFloorPlan(db_, owner_); }

private:
    StationDb &db_;
    QPointer<QWidget> owner_;
    TOperatorListsFn operatorLists_;
    TExportFormHooks exports_;
};

// Holds at most one object; it is empty before the first installation and after a removal, which
// RemoveReportForms tests.
std::unique_ptr<TReportWindowsAnswer> &reportWindowsAnswer()
{
    static std::unique_ptr<TReportWindowsAnswer> answer;
    return answer;
}

} // namespace reportforms

// fileType is written even when the dialog was cancelled, so callers must judge by the returned
// path. Its value on entry is not read.
QString AskFileName(const QString &folder, const QString &proposed, QWidget *parent, int *fileType)
{
    TCOSDialog dlg(folder, proposed, parent);
    ShowModal(dlg);
    if (fileType) *fileType = dlg.FileType();
    return dlg.FileName;
}

void InstallReportForms(StationDb &db, QWidget *parent, TOperatorListsFn operatorLists, TExportFormHooks exports)
{
    using namespace reportforms;
    // A second installation replaces the first. Without this, the assignment below would destroy
    // an object that is still published.
    RemoveReportForms();
    QPointer<QWidget> owner(parent);
    InstallListingOpeners(db, parent);
    reportWindowsAnswer() = std::make_unique<TReportWindowsAnswer>(db, parent, std::move(operatorLists), std::move(exports));
    // The service gets a plain pointer; ownership stays with the unique_ptr.
    PublishService<IReportWindows>(reportWindowsAnswer().get(), QStringLiteral("report windows"));
    ReaderMenuHooks().PreviewCardHolders = [&db, owner](const QString &, const TBoundStatement &s) {
        try {
            reportforms::previewStatement(db, s, owner);
        } catch (const std::exception &e) {
            // A failed preview ends in the log and does not reach the menu that called the hook.
            DText(999, QStringLiteral("<RdrOpr.CardReport> ") + ExceptionText(e));
        }
    };
    TCardReportViews &views = StationCardReportViews();
    views.ViewCardReport = [&db, owner](const TBoundStatement &s, const QString &, const QString &) { reportforms::previewStatement(db, s, owner); };
    views.WithProgress = [owner](const std::function<void(TLongWork &)> &read) {
        RunWithStatusProgress(owner, InIntern(922, QStringLiteral("Card Holder Report Filters")), read);
    };
    views.AskSaveFile = [owner](const QString &proposed) {
        // "C:/Rep/cards.txt" is split into folder "C:/Rep" and name "cards.txt"; a bare name gets
        // the current directory as its folder.
        const QFileInfo f(proposed);
        return AskFileName(f.absolutePath(), f.fileName(), owner);
    };
}

// May be called with nothing installed: the hooks are cleared first, then the missing answer
// object ends the work.
void RemoveReportForms()
{
    RemoveListingOpeners();
    ReaderMenuHooks().PreviewCardHolders = nullptr;
    StationCardReportViews().ViewCardReport = nullptr;
    StationCardReportViews().AskSaveFile = nullptr;
    StationCardReportViews().WithProgress = nullptr;
    if (!reportforms::reportWindowsAnswer()) return;
    // Withdrawn before the reset, so the service never points to a destroyed object.
    WithdrawService<IReportWindows>(reportforms::reportWindowsAnswer().get());
    reportforms::reportWindowsAnswer().reset();
}
