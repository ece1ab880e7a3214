#include "reports/forms/ReportForms.h"

#include "cards/CardReportFilter.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/ReservedWords.h"
#include "comm/poll/CommStation.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/HookNotes.h"
#include "core/StationServices.h"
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

namespace reportforms {

const char *const Services[] = {"OpenReportSelection", "OpenReaderReportType", "OpenCardReportSelection", "CardReportSelection"};

void previewStatement(StationDb &db, const TBoundStatement &s, QWidget *parent)
{
    TQuery q(db.Database1.DatabaseName);
    q.SetSQL(s.Sql);
    q.SetParams(s.Params);
    q.Open();
    PreviewCardHolderListing(db, CardHolderRowsOf(q), false, parent);
}

} // namespace reportforms

QString AskFileName(const QString &folder, const QString &proposed, QWidget *parent, int *fileType)
{
    TCOSDialog dlg(folder, proposed, parent);
    ShowModal(dlg);
    if (fileType) *fileType = dlg.FileType();
    return dlg.FileName;
}

void InstallReportForms(StationDb &db, QWidget *parent, TOperatorListsFn operatorLists)
{
    QPointer<QWidget> owner(parent);
    InstallAccessReportForms(db, parent, std::move(operatorLists));
    InstallListingOpeners(db, parent);
    SetServiceHandler(QStringLiteral("OpenReportSelection"), [&db, owner](const QStringList &args) {
        TReportSelectionForm f(db, args.value(1).toInt(), QString(), owner);
        if (!args.value(0).isEmpty()) f.setWindowTitle(args.value(0));
        ShowModal(f);
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("OpenReaderReportType"), [&db, owner](const QStringList &args) {
        TReaderReportTypeForm f(db, owner);
        f.RdrSQL = args.value(0);
        ShowModal(f);
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("OpenCardReportSelection"), [&db, owner](const QStringList &args) {
        TCardRepSelForm f(db, owner);
        if (!args.value(0).isEmpty()) f.SetPrintByReader(args.value(0));
        ShowModal(f);
        return QVariant(true);
    });
    // From a card holder window: ("Door Accessibility", start, end) opens on that range;
    // otherwise the user field labels are added to the print-by list.
    SetServiceHandler(QStringLiteral("CardReportSelection"), [&db, owner](const QStringList &args) {
        TCardRepSelForm f(db, owner);
        if (args.value(0) == QLatin1String("Door Accessibility")) {
            f.PrintByComboBox->setCurrentIndex(int(TCardPrintBy::Access));
            // The reserved level in the operator's language when a translation is loaded.
            const auto level = [](const QString &t) { return t == QLatin1String("No Acc") && !RSNoAcc.isEmpty() ? RSNoAcc : t; };
            f.StartEdit->setText(level(args.value(1)));
            f.EndEdit->setText(level(args.value(2)));
        } else {
            f.AddUserChoices(args.value(1), args.value(2));
        }
        ShowModal(f);
        return QVariant(true);
    });
    ReaderMenuHooks().PreviewCardHolders = [&db, owner](const QString &, const TBoundStatement &s) {
        try {
            reportforms::previewStatement(db, s, owner);
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<RdrOpr.CardReport> ") + ExceptionText(e));
        }
    };
    TCardReportViews &views = StationCardReportViews();
    views.ViewCardReport = [&db, owner](TQuery &q, const QString &, const QString &) {
        PreviewCardHolderListing(db, CardHolderRowsOf(q), false, owner);
    };
    views.WithProgress = [owner](const std::function<void(TLongWork &)> &read) {
        RunWithStatusProgress(owner, InIntern(922, QStringLiteral("Card Holder Report Filters")), read);
    };
    views.AskSaveFile = [owner](const QString &proposed) {
        const QFileInfo f(proposed);
        return AskFileName(f.absolutePath(), f.fileName(), owner);
    };
}

void RemoveReportForms()
{
    for (const char *name : reportforms::Services) SetServiceHandler(QLatin1String(name), nullptr);
    RemoveAccessReportForms();
    RemoveListingOpeners();
    ReaderMenuHooks().PreviewCardHolders = nullptr;
    StationCardReportViews().ViewCardReport = nullptr;
    StationCardReportViews().AskSaveFile = nullptr;
    StationCardReportViews().WithProgress = nullptr;
}
