#include "access/plug/AccessWindowsPlug.h"

#include "access/AccessWindows.h"
#include "access/CardValidity.h"
#include "access/ZoneWindows.h"
#include "access/forms/LevelDialogs.h"
#include "access/forms/LevelForms.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "core/DBIniSettings.h"
#include "core/ReportWindows.h"
#include "core/SetupWindows.h"
#include "core/StationDb.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <memory>
#include <utility>

namespace {
// The access windows' answers: each window opens modally over the main window.
class TAccessWindowsAnswer final : public IAccessWindows {
public:
    TAccessWindowsAnswer(StationDb &db, QWidget *parent, TAccessFormServices services)
        : db_(db), parent_(parent), services_(std::move(services)) {}

    int OpenDoorLevels(const QString &firstLevel) override { return showLevels<TAcclvlForm>(firstLevel); }
    int OpenFloorLevels(const QString &firstLevel) override { return showLevels<TFaccForm>(firstLevel); }
    bool ShowReaderDetail(const QString &readerTag) override
    {
        TRdrDetailForm dlg(parent_);
        if (!dlg.Load(db_, readerTag)) return false;
        ShowModal(dlg);
        return true;
    }
    // The finder over the modem table (the level editors show theirs over the levels
    // themselves).
    QString ChooseModem() override
    {
        QStringList tags;
        TQuery q(db_.Database1.DatabaseName);
        if (db_.RunSQL(q, QStringLiteral("select tag_name from modmain order by tag_name"), {}, true))
            for (q.First(); !q.Eof(); q.Next()) tags << q.Fields(0).AsString().trimmed();
        TFindAccForm dlg(tags, QString(), parent_);
        ShowModal(dlg);
        return dlg.Chosen();
    }
    void RetrieveNotice() override
    {
        if (services_.RetrieveNotice) services_.RetrieveNotice();
    }

private:
    template <class Form> int showLevels(const QString &first)
    {
        Form form(db_, parent_);
        form.SetCommands(services_.Commands);
        form.Line = services_.Line;
        form.FirstLevel = first;
        return ShowModal(form);
    }
    StationDb &db_;
    QWidget *parent_;
    TAccessFormServices services_;
};

std::unique_ptr<TAccessWindowsAnswer> &accessWindowsAnswer()
{
    static std::unique_ptr<TAccessWindowsAnswer> answer;
    return answer;
}
} // namespace

void InstallAccessForms(StationDb &db, QWidget *parent, TAccessFormServices services)
{
    RemoveAccessForms();
    accessWindowsAnswer() = std::make_unique<TAccessWindowsAnswer>(db, parent, services);
    PublishService<IAccessWindows>(accessWindowsAnswer().get(), QStringLiteral("access windows"));
}

void RemoveAccessForms()
{
    if (!accessWindowsAnswer()) return;
    WithdrawService<IAccessWindows>(accessWindowsAnswer().get());
    accessWindowsAnswer().reset();
}

void InstallAccessWindows(TPlugContext &ctx)
{
    TAccessFormServices access;
    access.Commands = &ctx.Commands;
    access.Line = &ctx.Comm.LineJobs();
    access.RetrieveNotice = [&ctx] {
        if (TCardValidity *upkeep = ctx.Part<TCardValidity>()) upkeep->RetrieveNotice();
    };
    InstallAccessForms(ctx.Db, ctx.Parent, access);
    // The level editors and the time zone list open a zone's details and the zone finder.
    NeedService<IZoneWindows>(QStringLiteral("access windows"));
    // The card holder windows and the modem window open the level editors, a reader's detail
    // and the modem finder.
    NeedService<IAccessWindows>(QStringLiteral("access windows"));
    // The level, zone, timer and holiday windows print through the report windows.
    NeedService<IReportWindows>(QStringLiteral("access windows"));
    // The Setup menu's level editors, the same the card holder editors open.
    for (const bool floor : {false, true})
        if (QAction *a = ctx.Menus.Find(floor ? QStringLiteral("FloorAccessibility1") : QStringLiteral("DoorAccessibility1")))
            QObject::connect(a, &QAction::triggered, ctx.Parent, [floor] {
                IAccessWindows *windows = Service<IAccessWindows>();
                if (!windows) return;
                if (floor) windows->OpenFloorLevels({});
                else windows->OpenDoorLevels({});
            });
    // The Setup menu's holidays, the same the system picker opens.
    NeedService<ITimeWindows>(QStringLiteral("access windows"));
    OnMenuAction(ctx, QStringLiteral("Holiday1"), [] {
        if (ITimeWindows *windows = Service<ITimeWindows>()) windows->EditHolidays();
    });
    ctx.AtEnd(RemoveAccessForms);
}
