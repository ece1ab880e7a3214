/*
 * Puts every message through Show(), which records the request and then picks who answers: the
 * responder if one is set, the default button where no dialog can appear, the request's own
 * dialog, and last the standard box. Inform() and Ask() only build requests for it. The shared
 * globals carry no lock.
 */
#include "platform/MessageBox.h"

#include <QGuiApplication>
#include <cstdio>

namespace MsgBox {
namespace {
Responder g_responder;
Responder g_standardBox;
QList<Request> g_shown;

// A person can answer only where the window side is installed and a real display exists.
bool canShowDialogs()
{
    // The cast also fails for a missing or non-GUI application, so platformName() is asked only of
    // a QGuiApplication.
    if (!g_standardBox || !qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}
}

int Show(const Request &req)
{
    g_shown.append(req);
    // Keeps the newest 200, so a run that never calls TakeShown() stays bounded: the 201st pushes
    // out the first.
    if (g_shown.size() > 200) g_shown.removeFirst();
    if (g_responder) return g_responder(req);
    if (!canShowDialogs()) {
        // Nobody can answer: the text goes to the error stream and the default button is taken.
        fprintf(stderr, "[%s] %s\n", qPrintable(req.title), qPrintable(req.text));
        return req.buttons.isEmpty() ? 0 : req.defaultIndex;
    }
    // Even this dialog needs the standard box installed, since canShowDialogs() checks that first.
    if (req.present) return req.present(req);
    return g_standardBox(req);
}

void Inform(const QString &title, const QString &text, Icon icon)
{
    Show(Request{title, text, icon, {QStringLiteral("OK")}, 0});
}

QStringList YesNoButtons() { return {QStringLiteral("Yes"), QStringLiteral("No")}; }

QStringList AccelYesNoButtons() { return {QStringLiteral("&Yes"), QStringLiteral("&No")}; }

QStringList OkCancelButtons() { return {QStringLiteral("OK"), QStringLiteral("Cancel")}; }

bool Ask(const QString &title, const QString &text, const QStringList &buttons, DefaultAnswer preset, Icon icon)
{
    return Show(Request{title, text, icon, buttons, preset}) == 0;
}

bool AskYesNo(const QString &title, const QString &text, DefaultAnswer preset, Icon icon)
{
    return Ask(title, text, YesNoButtons(), preset, icon);
}

void SetResponder(Responder r) { g_responder = std::move(r); }

void SetStandardBox(Responder box) { g_standardBox = std::move(box); }

QList<Request> TakeShown()
{
    QList<Request> r;
    // Swapping empties the record too, so a second call straight after returns nothing.
    r.swap(g_shown);
    return r;
}

}
