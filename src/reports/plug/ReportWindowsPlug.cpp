/*
 * Hands the operator list function and the export hooks to the report forms, and the same export
 * hooks to the hook notes. Removal of the forms is queued for the end of the context.
 */
#include "reports/plug/ReportWindowsPlug.h"

#include "cards/CardReportFilter.h"
#include "comm/poll/CommStation.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/HookNotes.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/ReservedWords.h"
#include "core/ReportWindows.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"
#include "platform/Query.h"
#include "platform/forms/ModalDialog.h"
#include "readers/ReaderMenus.h"
#include "reports/forms/AccessReportForms.h"
#include "reports/forms/COSDialog.h"
#include "reports/forms/CardReportForms.h"
#include "reports/forms/ListingForms.h"
#include "reports/forms/ListingOpenerForms.h"
#include "reports/forms/ReportForms.h"
#include "reports/forms/XpExportTrForm.h"
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>

void InstallReportWindows(TPlugContext &ctx)
{
    const TOperatorListsFn operatorLists = ctx.Main.GetARDeptList;
    TExportFormHooks exports;
    exports.GetARDeptList = operatorLists;
    // The driver and its scan list are looked up at each call, so the unit number follows the list
    // as it stands then. The object behind ctx.Comm must outlive the hooks.
    exports.UnitOf = [&comm = ctx.Comm](const QString &device) { return comm.CommDrv1().ScanList().GetUnitNo(device); };
    InstallReportForms(ctx.Db, ctx.Parent, operatorLists, exports);
    NoteHooksMaker<TExportFormHooks>(QStringLiteral("transaction export"), [exports] { return exports; });
    // The access report's export button opens the export through the same service.
    NeedService<IReportWindows>(QStringLiteral("report windows"));
    ctx.AtEnd(RemoveReportForms);
}
