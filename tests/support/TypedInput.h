#pragma once
// Types into a field as a person does: the old text selected and replaced key by key, then
// the field left.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QString>

inline void TypeIntoField(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(edit, &erase);
    for (const QChar c : text) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &key);
    }
    Q_EMIT edit->editingFinished();
}
