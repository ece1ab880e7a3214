#include "devices/plug/EnrolmentUnitsPlug.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/Logger.h"
#include "core/StationSleep.h"
#include "core/TypedServices.h"
#include "devices/enrol/EnrolInstall.h"
#include "devices/enrol/forms/EnrolConfigForm.h"
#include "devices/enrol/forms/EnrolForm.h"
#include "host/PlugContext.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "readers/EnrolTemplates.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace {
// The driver, while the family is on; it goes with the main window at the latest. The card
// holder control's template work goes to its units.
class TEnrolParts : public QObject, public IEnrolTemplates {
public:
    using QObject::QObject;
    std::unique_ptr<TEnrolDriver> Driver;

    bool KeepTemplates(bool keep) override
    {
        if (!Driver) return false;
        Driver->Units.KeepTemplates = keep;
        return true;
    }
    bool Template(QChar kind, const QString &readerTag, const QString &card) override
    {
        return Driver && !kind.isNull() && Driver->Units.AddDelTemplate(kind, readerTag, card);
    }
};

void OpenSetup(StationDb &db, QWidget *parent)
{
    try {
        TEnrolConfigForm form(db, parent);
        ShowModal(form);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QJ8.Open>") + ExceptionText(e));
    }
}
} // namespace

void InstallEnrolmentUnits(TPlugContext &ctx)
{
    auto *parts = new TEnrolParts(ctx.Parent);
    ctx.SetPartGetter<TEnrolDriver>([parts] { return parts->Driver.get(); });
    ctx.SetPart(parts);
    // The driver clears its hooks in the command layer as it goes: before the layer goes.
    ctx.AtEnd([parts] { parts->Driver.reset(); });
    // The card holder control's template work on the units, while their family is on.
    PublishService<IEnrolTemplates>(parts, QStringLiteral("enrolment units"));
    ctx.AtEnd([parts] { WithdrawService<IEnrolTemplates>(parts); });
}

bool OpenEnrolUnits(TPlugContext &ctx)
{
    try {
        auto *parts = ctx.Part<TEnrolParts>();
        if (!parts || !parts->Driver) return false;
        // Polling goes on while the window is open: each of its operations is a job on
        // the line that takes the line from the engine for its own link period.
        TEnrolForm form(*parts->Driver, ctx.Parent);
        form.Line = &ctx.Comm.LineJobs();
        ShowModal(form);
        form.LoopEnded();
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QJ.Open>") + ExceptionText(e));
        return false;
    }
}

// The driver, made at the role start when the family is on (false when it already is).
bool MakeEnrolUnits(TPlugContext &ctx)
{
    auto *parts = ctx.Part<TEnrolParts>();
    if (!parts || parts->Driver) return false;
    parts->Driver = InstallEnrolUnits(ctx.Db, ctx.Comm, ctx.Commands, ctx.ClientPoll, ExeDir);
    TEnrolHooks &h = parts->Driver->Units.Hooks;
    NoteHooks(QStringLiteral("enrolment units"), h, parts->Driver.get());
    h.Sleep = [](int ms) { ZW_Sleep(ms); };
    QWidget *parent = ctx.Parent;
    h.Ask = [parent](const QString &question) {
        // A box closed without an answer replaces nothing.
        return MsgBox::AskYesNo(parent->windowTitle(), question);
    };
    h.Inform = [parent](const QString &text) { MsgBox::Inform(parent->windowTitle(), text); };
    if (QAction *a = ctx.Menus.Find(QStringLiteral("UploadTemplates1"))) {
        a->setText(QStringLiteral("D&ownload Templates"));
        a->setVisible(true);
        if (!ctx.Menus.Find(QStringLiteral("QJ804Setup1"))) {
            auto *setup = new QAction(QStringLiteral("QJ804 Setup"), a->parent());
            setup->setObjectName(QStringLiteral("QJ804Setup1"));
            if (auto *menu = qobject_cast<QMenu *>(a->parent())) menu->addAction(setup);
            QObject::connect(setup, &QAction::triggered, parent, [&db = ctx.Db, parent] { OpenSetup(db, parent); });
        }
    }
    return true;
}

void EndEnrolUnits(TPlugContext &ctx)
{
    if (auto *parts = ctx.Part<TEnrolParts>()) parts->Driver.reset();
}
