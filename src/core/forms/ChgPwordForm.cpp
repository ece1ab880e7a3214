#include "core/forms/ChgPwordForm.h"

#include "core/LocalText.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TChgPwordForm::TChgPwordForm(StationDb &db, const QString &userId, QWidget *parent) : QDialog(parent), change_(db, userId)
{
    setObjectName(QStringLiteral("ChgPwordForm"));
    setWindowTitle(IntlMode ? GetIText(150) : QStringLiteral("Change Password"));
    auto *grid = new QGridLayout(this);
    const QString captions[] = {QStringLiteral("Old Password:"), QStringLiteral("New Password:"), QStringLiteral("Retype:")};
    QLineEdit **edits[] = {&Edit1, &Edit2, &Edit3};
    for (int i = 0; i < 3; ++i) {
        auto *label = new QLabel(IntlMode ? GetIText(151 + i) : captions[i], this);
        if (IntlMode) label->setFont(QFont(QStringLiteral("System")));
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        edit->setEchoMode(QLineEdit::Password);
        // Without a password rule the boxes upper-case what is typed.
        connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &t) {
            const QString shown = TPasswordChange::BoxText(t);
            if (shown != t) {
                const int pos = edit->cursorPosition();
                edit->setText(shown);
                edit->setCursorPosition(pos);
            }
        });
        edit->installEventFilter(this);
        grid->addWidget(label, i, 0);
        grid->addWidget(edit, i, 1);
        *edits[i] = edit;
    }
    // A changed old password has to pass the check again before anything is stored.
    connect(Edit1, &QLineEdit::textChanged, this, [this] { change_.OldChanged(); });
    Button1 = new QPushButton(IntlMode ? GetIText(41) : QStringLiteral("&Close"), this);
    Button1->setAutoDefault(false);
    // "&Close" takes no focus, so pressing it never counts as leaving the retype box.
    Button1->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(Button1, 3, 1);
    connect(Button1, &QPushButton::clicked, this, [this] {
        busy_ = true; // closing without saving: leaving the retype box stores nothing
        reject();
    });
}

bool TChgPwordForm::checkOld()
{
    // The focus moves while busy, so leaving the retype box here does not count as a save.
    busy_ = true;
    const bool ok = change_.CheckOld(Edit1->text());
    (ok ? Edit2 : Edit1)->setFocus();
    busy_ = false;
    return ok;
}

void TChgPwordForm::Edit1KeyDown() { checkOld(); }

void TChgPwordForm::Edit2Enter() { checkOld(); }

void TChgPwordForm::Edit3Enter()
{
    busy_ = true;
    const bool ok = change_.CheckRule(Edit2->text());
    busy_ = false;
    if (!ok) Edit2->setFocus();
}

void TChgPwordForm::Edit3Exit()
{
    // The retype box can be reached by a click past the new-password box: the old password is
    // checked here then, and a failure sends the operator back to it.
    if (!change_.OldChecked() && !checkOld()) return;
    busy_ = true;
    switch (change_.Save(Edit2->text(), Edit3->text())) {
    case TPasswordChange::SaveResult::Stored:
    case TPasswordChange::SaveResult::UserNotFound:
        accept();
        return; // closed: leaving the retype box now stores nothing
    case TPasswordChange::SaveResult::Mismatch:
    case TPasswordChange::SaveResult::Empty:
        Edit2->setFocus();
        break;
    case TPasswordChange::SaveResult::NotChecked:
        Edit1->setFocus();
        break;
    default:
        break;
    }
    busy_ = false;
}

bool TChgPwordForm::eventFilter(QObject *watched, QEvent *event)
{
    if (busy_) return QDialog::eventFilter(watched, event);
    const bool enter = event->type() == QEvent::KeyPress &&
                       (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return || static_cast<QKeyEvent *>(event)->key() == Qt::Key_Enter);
    if (watched == Edit1 && enter) {
        Edit1KeyDown();
        return true;
    }
    if (watched == Edit2 && enter) {
        Edit3->setFocus();
        return true;
    }
    if (watched == Edit3 && enter) {
        Edit3Exit();
        return true;
    }
    if (watched == Edit2 && event->type() == QEvent::FocusIn) {
        QMetaObject::invokeMethod(this, [this] { if (!busy_ && Edit2->hasFocus()) Edit2Enter(); }, Qt::QueuedConnection);
    } else if (watched == Edit3 && event->type() == QEvent::FocusIn) {
        QMetaObject::invokeMethod(this, [this] { if (!busy_ && Edit3->hasFocus()) Edit3Enter(); }, Qt::QueuedConnection);
    } else if (watched == Edit3 && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            QMetaObject::invokeMethod(this, [this] { if (!busy_ && isVisible()) Edit3Exit(); }, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void ShowChgPwordForm(QWidget *parent, StationDb &db, const QString &userId)
{
    TChgPwordForm form(db, userId, parent);
    form.exec();
}
