/*
 * Answers two service interfaces, one for reader windows and one for zone windows, with a single
 * object that builds a fresh dialog for each call and reads the result from it after it closes.
 * That object sits in a static pointer, so that the free functions for installing and removing
 * reach the same instance. Installing takes down a former instance before publishing the new one
 * under both interfaces, and removal withdraws both before the object is destroyed.
 */
#include "readers/plug/ReaderWindowsPlug.h"

#include "access/ZoneWindows.h"
#include "core/ReportWindows.h"
#include "core/SetupWindows.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"
#include "platform/forms/ModalDialog.h"
#include "readers/forms/PinCodeDlg.h"
#include "readers/forms/RdrDB1Form.h"
#include "readers/CardCommWindow.h"
#include "readers/ReaderWindows.h"
#include "readers/forms/ReaderDetailForms.h"

#include <QLineEdit>
#include <memory>

namespace {
// The reader windows' answers: each window opens modally over the main window.
class TReaderWindowsAnswer final : public IReaderWindows, public IZoneWindows {
public:
    TReaderWindowsAnswer(StationDb &db, QWidget *parent, TReaderFormServices services)
        : db_(db), parent_(parent), services_(std::move(services)) {}

    void OpenZoneSlots(const QString &readerTag) override
    {
        TRdrTzForm form(db_, readerTag, parent_);
        // The callback holds a bare this, which suffices because the form that keeps it is local
        // to this call.
        form.ShowDetail = [this](TTzDetailForm &detail) { showZone(detail); };
        ShowModal(form);
    }
    void OpenTimerSlots(const QString &readerTag) override
    {
        TRdrTmrForm form(db_, readerTag, parent_);
        ShowModal(form);
    }
    void OpenFloorZones(const QString &readerTag) override
    {
        // Only the first 23 characters of the tag reach the form: a tag of 30 loses its last 7, a
        // shorter one passes whole.
        TRdrFzForm form(db_, readerTag.left(23), parent_);
        ShowModal(form);
    }
    int OpenPinCodes(const QString &readerTag) override
    {
        TPinCodeDlg dlg(db_, readerTag, parent_);
        return ShowModal(dlg);
    }
    // The reader menus' "&Setting" opens the reader's setting dialog.
    int OpenReaderSetting(const QString &readerTag) override
    {
        TRdrDB1Form dlg(db_, parent_);
        dlg.Locate(readerTag);
        return ShowModal(dlg);
    }
    bool OpenZoneDetail(const QString &zone) override
    {
        TTzDetailForm detail(db_, parent_);
        detail.Locate(zone);
        showZone(detail);
        // Read after the modal run has ended, while the dialog object still exists.
        return detail.Changed;
    }
    void OpenFloorZoneDetail(const QString &floorZone) override
    {
        TFzDetailForm detail(db_, parent_);
        detail.Locate(floorZone);
        ShowModal(detail);
    }
    QString LocateZone(const QString &fromTag) override
    {
        TLocateTzForm form(db_, parent_);
        form.SearchEdit->setText(fromTag);
        form.SearchChanged(fromTag);
        // Any result but Accepted gives an empty string, so a caller takes an empty answer as no
        // zone chosen.
        if (ShowModal(form) != QDialog::Accepted) return {};
        return form.SearchEdit->text().trimmed();
    }

private:
    // A time zone's details, wherever they open from, edit its day timers the same way.
    void showZone(TTzDetailForm &detail)
    {
        detail.EditTimer = services_.EditTimer;
        ShowModal(detail);
    }
    StationDb &db_;
    QWidget *parent_;
    TReaderFormServices services_;
};

std::unique_ptr<TReaderWindowsAnswer> &readerWindowsAnswer()
{
    static std::unique_ptr<TReaderWindowsAnswer> answer;
    return answer;
}
} // namespace

void InstallReaderForms(StationDb &db, QWidget *parent, TReaderFormServices services)
{
    // Assigning over a live instance would destroy it while its pointers are still published, so
    // the former one is withdrawn first.
    RemoveReaderForms();
    readerWindowsAnswer() = std::make_unique<TReaderWindowsAnswer>(db, parent, std::move(services));
    PublishService<IReaderWindows>(readerWindowsAnswer().get(), QStringLiteral("reader windows"));
    PublishService<IZoneWindows>(readerWindowsAnswer().get(), QStringLiteral("reader windows"));
}

void RemoveReaderForms()
{
    // Nothing installed is a normal case here: the first installation calls this before there is
    // an instance.
    if (!readerWindowsAnswer()) return;
    WithdrawService<IReaderWindows>(readerWindowsAnswer().get());
    WithdrawService<IZoneWindows>(readerWindowsAnswer().get());
    // Destroyed last, since the services hold bare pointers into this object until both are
    // withdrawn.
    readerWindowsAnswer().reset();
}

void InstallReaderWindows(TPlugContext &ctx)
{
    // A reader's command window and the reader menus open the card holder control.
    NeedService<ICardCommWindow>(QStringLiteral("reader windows"));
    TReaderFormServices readers;
    readers.EditTimer = [](const QString &timerTag) {
        // The service is looked up at each call and not at installation, so its installer may run
        // later than this one. Without it the answer is false, the same as for a timer that was
        // not saved.
        ITimeWindows *windows = Service<ITimeWindows>();
        return windows && windows->EditTimers(timerTag);
    };
    NeedService<ITimeWindows>(QStringLiteral("reader windows"));
    InstallReaderForms(ctx.Db, ctx.Parent, readers);
    // The reader windows and the access level editors open these.
    NeedService<IReaderWindows>(QStringLiteral("reader windows"));
    NeedService<IZoneWindows>(QStringLiteral("reader windows"));
    // The reader, point and modem windows print through the report windows.
    NeedService<IReportWindows>(QStringLiteral("reader windows"));
    ctx.AtEnd(RemoveReaderForms);
}
