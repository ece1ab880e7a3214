/*
 * Shows a TCardProgress as a window of its own and passes the operator's clicks back. The form
 * keeps no second copy of the run's state: its text methods change progress_, and Refresh, hooked
 * to progress_.Changed, copies the fields into the widgets and shows or hides the window. Failed
 * cards are sent again through the TCardRectify that SetCommands creates, as a job on Line. The
 * form holds progress_ by reference and writes to it in its destructor, so the progress must
 * outlive the form.
 */
#include "comm/forms/SCSCardForm.h"

#include "comm/commands/CardProgress.h"
#include "comm/commands/CardRectify.h"
#include "comm/poll/LineJobs.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <memory>

// CustomizeWindowHint with the title hint alone leaves the frame without a close button, so
// closing goes through Button1 and progress_.
TSCSCardForm::TSCSCardForm(TCardProgress &progress, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      progress_(progress)
{
    setObjectName(QStringLiteral("SCSCardForm"));
    setWindowTitle(QStringLiteral("Installing Card"));
    auto *grid = new QGridLayout(this);
    const char *captions[] = {"Reader:", "Card Number:", "Status:", "Successful:", "Failed:"};
    for (int i = 0; i < 5; ++i) Labels[i] = new QLabel(QLatin1String(captions[i]), this);
    Edit1 = new QLineEdit(this);
    Edit2 = new QLineEdit(this);
    Edit3 = new QLineEdit(this);
    SuccEdit = new QLineEdit(this);
    FailEdit = new QLineEdit(this);
    for (QLineEdit *e : {Edit1, Edit2, Edit3, SuccEdit, FailEdit}) e->setReadOnly(true);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Button1 = new QPushButton(QStringLiteral("&Close"), this);
    RectifyButton = new QPushButton(QStringLiteral("&Rectify"), this);
    grid->addWidget(Labels[0], 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(Labels[1], 1, 0);
    grid->addWidget(Edit2, 1, 1);
    grid->addWidget(Labels[2], 2, 0);
    grid->addWidget(Edit3, 2, 1);
    grid->addWidget(Memo1, 3, 0, 1, 2);
    grid->addWidget(Labels[3], 4, 0);
    grid->addWidget(SuccEdit, 4, 1);
    grid->addWidget(Labels[4], 5, 0);
    grid->addWidget(FailEdit, 5, 1);
    grid->addWidget(RectifyButton, 6, 0);
    grid->addWidget(Button1, 6, 1);
    connect(Button1, &QPushButton::clicked, this, [this] { progress_.StopClick(); });
    connect(RectifyButton, &QPushButton::clicked, this, [this] { RectifyTheseCards(); });
    // QLabel has no double-click signal, so eventFilter catches the event on the "Successful:"
    // label.
    Labels[3]->installEventFilter(this);
    progress_.Changed = [this] { Refresh(); };
    SCS_SwitchLang();
    progress_.DisplayStatus(false);
    RectifyButton->setVisible(IniCfg.Cards.RectifyButton);
    Refresh();
}

// The hook captures this; left set, the next change of the progress would call Refresh on a
// destroyed form.
TSCSCardForm::~TSCSCardForm() { progress_.Changed = nullptr; }

void TSCSCardForm::SetCommands(TUserCommands *commands)
{
    // A job in hand holds its own share of the old re-sender, so replacing it here does not
    // disturb that job. Null commands leave nothing to send through.
    rectify_ = commands ? std::make_shared<TCardRectify>(*commands) : nullptr;
}

void TSCSCardForm::AddLines(const QString &text) { progress_.AddLines(text); }
void TSCSCardForm::ClearDisplay() { progress_.ClearDisplay(); }
void TSCSCardForm::DisplayStatus(bool running) { progress_.DisplayStatus(running); }

void TSCSCardForm::RectifyTheseCards(std::function<void(int sent)> done)
{
    if (!rectify_) {
        DText(999, QStringLiteral("<SCS.DbkClk>no command layer to re-send through"));
        if (done) done(0);
        return;
    }
    // The re-sends are a job on the line like every card send: never a command beside the
    // one in hand, whose line they would find taken. They are work on a stack of its own,
    // so a window the operator opens while a card waits for its controller never holds
    // them; the job keeps the re-sender (and what it sends through) until it ends.
    const QPointer<TSCSCardForm> self(this);
    // The job gets copies instead of this because it may run after the form is gone. progress is a
    // plain pointer, so the job reads it only once self has proved the form alive.
    std::shared_ptr<TCardRectify> rectify = rectify_;
    TCardProgress *progress = &progress_;
    RunWindowJob(
        Line, QStringLiteral("rectify the failed cards"),
        [self, rectify, progress, done = std::move(done)] {
            bool ran = false;
            int sent = 0;
            if (!self) {
                DText(10, QStringLiteral("Line: the card window is gone, the failed cards are not re-sent"));
            } else if (progress->Running) {
                // Let through between two cards of a run still going: its result list is not whole.
                DText(10, QStringLiteral("<SCS.Rectify> a card run is still going: the failed cards are not re-sent"));
            } else {
                sent = rectify->RectifyTheseCards();
                ran = true;
            }
            // Called even when the form is gone or a run is still going, with sent at 0, so a
            // callback must not assume that the window exists.
            if (done) done(sent);
            return ran;
        });
}

bool TSCSCardForm::InsDelOneCard(const QString &reader, const QString &card)
{
    // Goes straight to the re-sender on the caller's stack, not through Line; without a command
    // layer the answer is false.
    return rectify_ && rectify_->InsDelOneCard(reader, card);
}

bool TSCSCardForm::eventFilter(QObject *watched, QEvent *event)
{
    // Works whether or not the settings show RectifyButton; returning true keeps the double click
    // from the label itself.
    if (watched == Labels[3] && event->type() == QEvent::MouseButtonDblClick) {
        RectifyTheseCards();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TSCSCardForm::SCS_SwitchLang()
{
    // Outside IntlMode the English captions from the constructor stay.
    if (!IntlMode) return;
    setWindowTitle(GetIText(114));
    // Same order as Labels: 84 replaces "Reader:", 359 "Successful:".
    const int ids[] = {84, 103, 190, 359, 360};
    for (int i = 0; i < 5; ++i) Labels[i]->setText(GetIText(ids[i]));
    Button1->setText(GetIText(361));
}

void TSCSCardForm::Refresh()
{
    if (!progress_.Caption.isEmpty()) setWindowTitle(progress_.Caption);
    Button1->setText(progress_.ButtonCaption);
    Edit1->setText(progress_.Edit1);
    Edit2->setText(progress_.Edit2);
    Edit3->setText(progress_.Edit3);
    SuccEdit->setText(progress_.SuccEdit);
    FailEdit->setText(progress_.FailEdit);
    const QString lines = progress_.Lines.join(QLatin1Char('\n'));
    // setPlainText resets the cursor and scroll position, so unchanged text is left alone.
    if (Memo1->toPlainText() != lines) Memo1->setPlainText(lines);
    QPalette pal = Memo1->palette();
    pal.setColor(QPalette::Base, progress_.MemoYellow ? QColor(Qt::yellow) : palette().color(QPalette::Window));
    Memo1->setPalette(pal);
    // Must come before setVisible, so that the window first appears in its place.
    if (progress_.Visible && !isVisible() && !placed_) placeOverOwner();
    if (progress_.Visible != isVisible()) setVisible(progress_.Visible);
}

void TSCSCardForm::placeOverOwner()
{
    QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    // Leaves placed_ false, so a later show tries again once the owner is visible.
    if (!owner || !owner->isVisible()) return;
    placed_ = true;
    QRect area(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    if (auto *main = qobject_cast<QMainWindow *>(owner); main && main->centralWidget() && main->centralWidget()->isVisible())
        area = QRect(main->centralWidget()->mapToGlobal(QPoint(0, 0)), main->centralWidget()->size());
    // The window has not been shown yet, so its hint stands in for its final size.
    const QSize size = sizeHint();
    QPoint at = area.center() - QPoint(size.width() / 2, size.height() / 2);
    // A window larger than the area keeps its top left corner inside: with left 100, width 300 and
    // a hint of 400, the centre 249 gives 49, raised to 100.
    at.setX(qMax(at.x(), area.left()));
    at.setY(qMax(at.y(), area.top()));
    move(at);
}
