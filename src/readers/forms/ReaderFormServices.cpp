/*
 * Registers the reader windows as named services, so that callers can open them by name with a
 * list of strings. Each handler builds its dialog on the stack, shows it modally and returns a
 * QVariant with the outcome. InstallReaderWindows supplies the timer editor, registers the
 * handlers and arranges for their removal at the end of the plug context.
 */
#include "readers/forms/ReaderFormServices.h"

#include "core/StationServices.h"
#include "host/PlugContext.h"
#include "platform/forms/ModalDialog.h"
#include "readers/forms/PinCodeDlg.h"
#include "readers/forms/RdrDB1Form.h"
#include "readers/forms/ReaderDetailForms.h"

#include <QLineEdit>

// Removal goes through this list, so a service added in InstallReaderForms must be named here too
// or its handler would stay registered.
QStringList ReaderFormServiceNames()
{
    return {QStringLiteral("OpenRdrTzForm"), QStringLiteral("OpenRdrTmrForm"), QStringLiteral("OpenRdrFzForm"),
            QStringLiteral("OpenTzDetail"),  QStringLiteral("OpenFzDetail"),   QStringLiteral("LocateTz"),
            QStringLiteral("OpenPinCodeDlg"), QStringLiteral("OpenRdrDB1Form"), QStringLiteral("OpenReaderSetting")};
}

// The handlers keep a reference to db and the bare parent pointer, so both must outlive them until
// RemoveReaderForms has run. The EditTimer callback is copied into the handlers, so the services
// argument itself need not last.
void InstallReaderForms(StationDb &db, QWidget *parent, TReaderFormServices services)
{
    // A time zone's details, wherever they open from, edit its day timers the same way.
    const auto showZone = [editTimer = services.EditTimer](TTzDetailForm &detail) {
        detail.EditTimer = editTimer;
        ShowModal(detail);
    };
    SetServiceHandler(QStringLiteral("OpenRdrTzForm"), [&db, parent, showZone](const QStringList &a) {
        // Here and in the other handlers value(0) gives an empty string when the caller passes no
        // argument, where indexing would be out of range.
        TRdrTzForm form(db, a.value(0), parent);
        form.ShowDetail = showZone;
        ShowModal(form);
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("OpenRdrTmrForm"), [&db, parent](const QStringList &a) {
        TRdrTmrForm form(db, a.value(0), parent);
        ShowModal(form);
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("OpenRdrFzForm"), [&db, parent](const QStringList &a) {
        // Only the first 23 characters of the reader tag are used for this window.
        TRdrFzForm form(db, a.value(0).left(23), parent);
        ShowModal(form);
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("OpenTzDetail"), [&db, parent, showZone](const QStringList &a) {
        TTzDetailForm detail(db, parent);
        // The result is not checked, so the window opens for an unknown zone as well, with an
        // empty name.
        detail.Locate(a.value(0));
        showZone(detail);
        return QVariant(detail.Changed);
    });
    SetServiceHandler(QStringLiteral("OpenFzDetail"), [&db, parent](const QStringList &a) {
        TFzDetailForm detail(db, parent);
        detail.Locate(a.value(0));
        ShowModal(detail);
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("LocateTz"), [&db, parent](const QStringList &a) {
        TLocateTzForm form(db, parent);
        // Setting the text from code does not emit textEdited, so the search is called by hand to
        // move the grid to the starting tag.
        form.SearchEdit->setText(a.value(0));
        form.SearchChanged(a.value(0));
        // Cancel answers with an invalid QVariant, which a caller can tell apart from an accepted
        // but empty tag.
        if (ShowModal(form) != QDialog::Accepted) return QVariant();
        return QVariant(form.SearchEdit->text().trimmed());
    });
    SetServiceHandler(QStringLiteral("OpenPinCodeDlg"), [&db, parent](const QStringList &a) {
        TPinCodeDlg dlg(db, a.value(0), parent);
        return QVariant(ShowModal(dlg));
    });
    // The reader menus' "&Setting" opens the same dialog.
    for (const char *name : {"OpenRdrDB1Form", "OpenReaderSetting"})
        SetServiceHandler(QLatin1String(name), [&db, parent](const QStringList &a) {
            TRdrDB1Form dlg(db, parent);
            dlg.Locate(a.value(0));
            return QVariant(ShowModal(dlg));
        });
}

void RemoveReaderForms()
{
    for (const QString &name : ReaderFormServiceNames()) SetServiceHandler(name, nullptr);
}

void InstallReaderWindows(TPlugContext &ctx)
{
    TReaderFormServices readers;
    // The timer window is reached by service name at the moment of the click. An invalid answer
    // converts to false and so counts as not saved.
    readers.EditTimer = [](const QString &timerTag) { return CallService(QStringLiteral("ShowSysTmrForm"), {timerTag}).toBool(); };
    InstallReaderForms(ctx.Db, ctx.Parent, readers);
    ctx.AtEnd(RemoveReaderForms);
}
