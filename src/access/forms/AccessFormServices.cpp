/*
 * Publishes the access level windows, the finder and a few access jobs as named services that
 * other parts call with string arguments. InstallAccessWindows gathers what the windows need from
 * the plug context, hands it to InstallAccessForms, which registers the handlers, and then ties
 * menu items to them. The handlers hold references to the database and the parent window, so
 * RemoveAccessForms is queued to clear them at the end.
 */
#include "access/forms/AccessFormServices.h"

#include "access/CardValidity.h"
#include "access/SlotCompiler.h"
#include "access/ZoneWindows.h"
#include "access/forms/HolidayDateDlg.h"
#include "access/forms/HolidaySetDlg.h"
#include "access/forms/LevelDialogs.h"
#include "access/forms/LevelForms.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "core/DBIniSettings.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <utility>

// RemoveAccessForms walks this list, so it has to name each service InstallAccessForms registers.
// A name left out would keep its handler, with its reference to the database, after the removal.
QStringList AccessFormServiceNames()
{
    return {QStringLiteral("OpenAcclvlForm"), QStringLiteral("OpenFloorAcclvlForm"), QStringLiteral("GenerateTimer"),
            QStringLiteral("SQL_GenerateTimer"), QStringLiteral("RetrieveNotice"), QStringLiteral("ShowReaderDetail"),
            QStringLiteral("FindAccForm")};
}

namespace {
// Builds a new form for each call, so nothing carries over from the last opening, and returns its
// modal result. The line and command hooks are set before it is shown.
template <class Form> QVariant showLevels(StationDb &db, QWidget *parent, const TAccessFormServices &s, const QString &first)
{
    Form form(db, parent);
    form.SetSendCommand(s.SendCommand);
    form.OnLine = s.OnLine;
    form.FirstLevel = first;
    return QVariant(ShowModal(form));
}
} // namespace

// The handlers outlive this call: they copy services but keep db by reference, so db must live
// until RemoveAccessForms has run.
void InstallAccessForms(StationDb &db, QWidget *parent, TAccessFormServices services)
{
    SetServiceHandler(QStringLiteral("OpenAcclvlForm"), [&db, parent, services](const QStringList &a) {
        return showLevels<TAcclvlForm>(db, parent, services, a.value(0));
    });
    SetServiceHandler(QStringLiteral("OpenFloorAcclvlForm"), [&db, parent, services](const QStringList &a) {
        return showLevels<TFaccForm>(db, parent, services, a.value(0));
    });
    for (const bool sql : {false, true})
        SetServiceHandler(sql ? QStringLiteral("SQL_GenerateTimer") : QStringLiteral("GenerateTimer"),
                          [generate = services.GenerateTimer, sql](const QStringList &a) {
                              // An empty QVariant means that no generator was supplied, which a
                              // caller can tell from false, the generator's own answer.
                              if (!generate) return QVariant();
                              return QVariant(generate(a.value(0), sql));
                          });
    SetServiceHandler(QStringLiteral("RetrieveNotice"), [notices = services.RetrieveNotice](const QStringList &) {
        if (!notices) return QVariant();
        notices();
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("ShowReaderDetail"), [&db, parent](const QStringList &a) {
        TRdrDetailForm dlg(parent);
        // A reader that cannot be loaded opens no window and answers false.
        if (!dlg.Load(db, a.value(0))) return QVariant(false);
        ShowModal(dlg);
        return QVariant(true);
    });
    // The finder over the modem table (the level editors show theirs over the levels
    // themselves): the chosen tag, nothing when none was chosen.
    SetServiceHandler(QStringLiteral("FindAccForm"), [&db, parent](const QStringList &a) {
        // Only the modem table is served here, in any letter case; another table name gets an
        // empty QVariant.
        if (a.value(0).compare(QLatin1String("modmain"), Qt::CaseInsensitive) != 0) return QVariant();
        QStringList tags;
        TQuery q(db.Database1.DatabaseName);
        if (db.RunSQL(q, QStringLiteral("select tag_name from modmain order by tag_name"), {}, true))
            for (q.First(); !q.Eof(); q.Next()) tags << q.Fields(0).AsString().trimmed();
        TFindAccForm dlg(tags, QString(), parent);
        ShowModal(dlg);
        const QString chosen = dlg.Chosen();
        return chosen.isEmpty() ? QVariant() : QVariant(chosen);
    });
}

void RemoveAccessForms()
{
    for (const QString &name : AccessFormServiceNames()) SetServiceHandler(name, nullptr);
}

void InstallAccessWindows(TPlugContext &ctx)
{
    TAccessFormServices access;
    access.SendCommand = [&commands = ctx.Commands](quint8 code, const TReaderTarget &t) { return commands.Send_Command(code, t); };
    access.OnLine = LineJobGiver(ctx.Comm.LineJobs());
    // The compiler is looked up at each call, not once at install time, so a missing one simply
    // gives false.
    access.GenerateTimer = [&ctx](const QString &reader, bool sql) {
        TSlotCompiler *c = ctx.Part<TSlotCompiler>();
        return c && (sql ? c->SQL_GenerateTimer(reader) : c->GenerateTimer(reader));
    };
    access.RetrieveNotice = [&ctx] {
        if (TCardValidity *upkeep = ctx.Part<TCardValidity>()) upkeep->RetrieveNotice();
    };
    InstallAccessForms(ctx.Db, ctx.Parent, access);
    // The level editors and the time zone list open a zone's details and the zone finder.
    NeedService<IZoneWindows>(QStringLiteral("access windows"));
    // The Setup menu's level editors (their names answer the card holder editors' "Detail ..." too).
    for (const auto &[item, service] : {std::pair{"DoorAccessibility1", "OpenAcclvlForm"}, std::pair{"FloorAccessibility1", "OpenFloorAcclvlForm"}})
        if (QAction *a = ctx.Menus.Find(QLatin1String(item)))
            QObject::connect(a, &QAction::triggered, ctx.Parent, [name = service] { CallService(QLatin1String(name)); });
    // The holidays ("Holiday1", and the system picker's): with holiday sets in use the sets take
    // the place of the one holiday list.
    QWidget *parent = ctx.Parent;
    // A reference to the database itself, so showHolidays may capture it and still be valid after
    // this function has returned.
    StationDb &db = ctx.Db;
    const auto showHolidays = [parent, &db] {
        // Read at each opening, so a changed setting decides the next window without a new
        // install.
        if (HolidaySetOn) {
            THolidaySetDlg dlg(db, parent);
            ShowModal(dlg);
            return;
        }
        THolidayDateDlg dlg(db, parent);
        ShowModal(dlg);
    };
    OnMenuAction(ctx, QStringLiteral("Holiday1"), showHolidays);
    // Shares showHolidays with the menu item, so both ways in choose the same window. It is set
    // through ctx and is not in AccessFormServiceNames.
    ctx.SetService(QStringLiteral("ShowHolidays"), [showHolidays](const QStringList &) {
        showHolidays();
        return QVariant(true);
    });
    ctx.AtEnd(RemoveAccessForms);
}
