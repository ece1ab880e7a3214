#include "platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

namespace MsgBox {
namespace {
Responder g_responder;
QList<Request> g_shown;

bool canShowDialogs()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}
}

int Show(const Request &req)
{
    g_shown.append(req);
    if (g_shown.size() > 200) g_shown.removeFirst();
    if (g_responder) return g_responder(req);
    if (!canShowDialogs()) {
        // Nobody can answer: the text goes to the error stream and the default button is taken.
        fprintf(stderr, "[%s] %s\n", qPrintable(req.title), qPrintable(req.text));
        return req.buttons.isEmpty() ? 0 : req.defaultIndex;
    }
    if (req.present) return req.present(req);
    QMessageBox box;
    box.setWindowTitle(req.title);
    box.setText(req.text);
    switch (req.icon) {
    case Information: box.setIcon(QMessageBox::Information); break;
    case Warning: box.setIcon(QMessageBox::Warning); break;
    case Error: box.setIcon(QMessageBox::Critical); break;
    case Question: box.setIcon(QMessageBox::Question); break;
    }
    QList<QAbstractButton *> buttons;
    const QStringList captions = req.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : req.buttons;
    for (const QString &c : captions) buttons.append(box.addButton(c, QMessageBox::AcceptRole));
    if (req.defaultIndex >= 0 && req.defaultIndex < buttons.size())
        box.setDefaultButton(qobject_cast<QPushButton *>(buttons[req.defaultIndex]));
    box.exec();
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

void Inform(const QString &title, const QString &text, Icon icon)
{
    Show(Request{title, text, icon, {QStringLiteral("OK")}, 0});
}

void SetResponder(Responder r) { g_responder = std::move(r); }

QList<Request> TakeShown()
{
    QList<Request> r;
    r.swap(g_shown);
    return r;
}

}
