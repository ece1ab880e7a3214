/*
 * Feeds keys typed in a memo to a TRAZizoConsole and appends the lines it answers. The event
 * filter picks the keys out, Memo1KeyPress passes them on, and showWaiting locks the window while
 * the console has a pulse open pending. Answers that come later arrive through LateLines, which
 * also unlocks the window once nothing is waiting.
 */
#include "core/forms/RAZizoForm.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TRAZizoForm::TRAZizoForm(StationDb &db, TRazizoHooks hooks, QWidget *parent) : QDialog(parent), console_(db, std::move(hooks))
{
    setWindowTitle(QStringLiteral("RAZizo"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setPlainText(TRAZizoConsole::WelcomeLine());
    Memo1->installEventFilter(this);
    ClearBtn = new QPushButton(QStringLiteral("Clear"), this);
    auto *l = new QVBoxLayout(this);
    l->addWidget(Memo1);
    l->addWidget(ClearBtn);
    resize(520, 360);
    connect(ClearBtn, &QPushButton::clicked, Memo1, &QPlainTextEdit::clear);
    // A pulse open that waited for the line answers when its turn came.
    console_.LateLines = [this](const QStringList &lines) {
        for (const QString &line : lines) Memo1->appendPlainText(line);
        showWaiting();
    };
}

void TRAZizoForm::Memo1KeyPress(QChar key)
{
    const QStringList lines = console_.KeyPress(key);
    for (const QString &line : lines) Memo1->appendPlainText(line);
    showWaiting();
}

void TRAZizoForm::showWaiting()
{
    // The console takes no command while its pulse open waits for the line.
    const bool waiting = console_.Waiting() > 0;
    // Disabling the dialog takes the keyboard focus from the memo, so it is given back when the
    // wait ends.
    setEnabled(!waiting);
    if (!waiting) Memo1->setFocus();
}

bool TRAZizoForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Return is swallowed here: appendPlainText starts a new paragraph itself, and the
            // memo's own line break would add an empty line.
            Memo1KeyPress(QLatin1Char('\r'));
            return true;
        }
        // Printable keys go to the console and then on to the memo, which echoes them.
        if (!k->text().isEmpty() && k->text()[0].isPrint()) Memo1KeyPress(k->text()[0]);
    }
    return QDialog::eventFilter(watched, event);
}

void ShowRAZizoForm(QWidget *parent, StationDb &db, TRazizoHooks hooks)
{
    auto *f = new TRAZizoForm(db, std::move(hooks), parent);
    f->setAttribute(Qt::WA_DeleteOnClose);
    f->show();
}
