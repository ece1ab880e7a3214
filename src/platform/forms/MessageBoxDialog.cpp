/*
 * Shows a message-box request as a QMessageBox and returns the index of the button pressed.
 * InstallMessageBoxDialog hands ShowStandardBox to the message-box layer, which needs this before
 * it can show requests this way. The box runs through ExecDialog, so a test's modal runner is not
 * asked.
 */
#include "platform/forms/MessageBoxDialog.h"

#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace MsgBox {

namespace {
int ShowStandardBox(const Request &req)
{
    // Widgets need a QApplication; without one the default index is the answer, or 0 for the
    // implied OK.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return req.buttons.isEmpty() ? 0 : req.defaultIndex;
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
    ExecDialog(box);
    // The answer is the position in captions: the second of two gives 1, no button clicked gives
    // -1.
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}
}
}

void InstallMessageBoxDialog() { MsgBox::SetStandardBox(MsgBox::ShowStandardBox); }
