/*
 * Lists the timers in a grid and edits one of them in the fields below it. Reload copies the rows
 * from timers_ into rows_ and the grid, then hands one row to SelectRow, which fills the fields
 * and has setButtons decide what may be touched. The handlers share adding_: while it is set, the
 * fields hold a timer that has no row yet, and SelectRow leaves them alone. Code that ends add
 * mode must therefore clear adding_ before it calls Reload or SelectRow.
 */
#include "access/forms/SysTmrForm.h"

#include "access/TimeModel.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/LocalText.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <iterator>

namespace {
QString masked(const QString &hhmm) { return hhmm.left(2) + QLatin1Char(':') + hhmm.mid(2, 2); }
// The reverse of masked, for saving: "08:30" gives "0830". A masked field leaves its blanks out of
// text(), so a time typed only in part comes back with fewer than four digits.
QString digits(const QLineEdit *e) { return QString(e->text()).remove(QLatin1Char(':')).trimmed(); }
} // namespace

TSysTmrForm::TSysTmrForm(TTimeModel &model, QWidget *parent) : QDialog(parent), timers_(model)
{
    setObjectName(QStringLiteral("SysTmrForm"));
    setWindowTitle(InIntern(24, QStringLiteral("System Timer")));
    resize(470, 380);
    Grid = new QTableWidget(0, 5, this);
    Grid->setGeometry(8, 8, 454, 220);
    Grid->setHorizontalHeaderLabels({InIntern(164, QStringLiteral("Timer Name")), InIntern(383, QStringLiteral("Start #1")),
                                     InIntern(384, QStringLiteral("End #1")), InIntern(385, QStringLiteral("Start #2")),
                                     InIntern(386, QStringLiteral("End #2"))});
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->verticalHeader()->hide();
    // All five columns share the grid's width, so the last one is never out of sight.
    Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The rows are chosen with the arrow keys; Tab leaves the grid for the timer's fields and
    // buttons (Ctrl+Tab too, as out of any table), so every one is reachable by keyboard.
    Grid->setTabKeyNavigation(false);
    Grid->installEventFilter(this);

    auto label = [this](int text, const char *english, int x) {
        auto *l = new QLabel(InIntern(text, QLatin1String(english)), this);
        l->setGeometry(x, 236, 88, 18);
    };
    auto time = [this](int x) {
        auto *e = new QLineEdit(this);
        e->setInputMask(QStringLiteral("99:99"));
        e->setGeometry(x, 256, 80, 22);
        return e;
    };
    label(164, "Timer Tag", 8);
    label(432, "Start #1", 100);
    label(433, "End #1", 190);
    label(434, "Start #2", 280);
    label(435, "End #2", 370);
    TagEdit = new QLineEdit(this);
    TagEdit->setMaxLength(12);
    TagEdit->setGeometry(8, 256, 88, 22);
    Start1Edit = time(100);
    End1Edit = time(190);
    Start2Edit = time(280);
    End2Edit = time(370);

    auto button = [this](int text, const char *english, int x) {
        auto *b = new QPushButton(InIntern(text, QLatin1String(english)), this);
        b->setGeometry(x, 300, 84, 26);
        return b;
    };
    ReportButton = button(5, "Re&port", 8);
    UpdateButton = button(132, "&Update", 98);
    CloseButton = button(41, "&Close", 188);
    AddButton = button(63, "&Add", 278);
    DelButton = button(58, "&Del", 368);

    // Keyboard order: the grid, the fields left to right, then the buttons left to right.
    QWidget *order[] = {Grid, TagEdit, Start1Edit, End1Edit, Start2Edit, End2Edit,
                        ReportButton, UpdateButton, CloseButton, AddButton, DelButton};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    connect(Grid, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) { SelectRow(row); });
    connect(AddButton, &QPushButton::clicked, this, &TSysTmrForm::AddButtonClick);
    connect(UpdateButton, &QPushButton::clicked, this, &TSysTmrForm::UpdateButtonClick);
    connect(DelButton, &QPushButton::clicked, this, &TSysTmrForm::DelButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &TSysTmrForm::CloseButtonClick);
    connect(ReportButton, &QPushButton::clicked, this, [this] { timers_.Report(); });
    // Comes last because it ends in setButtons, which touches the fields and buttons made above.
    // StartTag cannot be set yet, so this shows the first timer and showEvent moves on from there.
    Reload(QString());
}

void TSysTmrForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!StartTag.isEmpty()) {
        // Reads the rows again and looks for the tag; if no row has it, the first timer stays
        // current.
        Reload(StartTag);
        Start1Edit->setFocus();
    }
}

QString TSysTmrForm::CurrentTag() const
{
    const int row = Grid->currentRow();
    return row >= 0 && row < rows_.size() ? rows_[row].Tag : QString();
}

void TSysTmrForm::Reload(const QString &tag)
{
    rows_ = timers_.Rows();
    // Filling the grid can move its current cell, which would run SelectRow on a half-filled grid.
    // The signals stay off until the end of the method, and SelectRow is called once by hand.
    const QSignalBlocker block(Grid);
    Grid->setRowCount(int(rows_.size()));
    // The row to end on: -1 with no timers, otherwise the first unless a tag matches below.
    int at = rows_.isEmpty() ? -1 : 0;
    for (int i = 0; i < rows_.size(); ++i) {
        const TTimerRow &r = rows_[i];
        const QString texts[5] = {r.Tag, masked(r.Start1), masked(r.End1), masked(r.Start2), masked(r.End2)};
        // The table owns its items and deletes the one it replaces, so a repeated Reload leaks
        // nothing.
        for (int c = 0; c < 5; ++c) Grid->setItem(i, c, new QTableWidgetItem(texts[c]));
        if (r.Tag == tag) at = i;
    }
    Grid->setCurrentCell(at, 0);
    // Needed even when the current row keeps its number, as after an Update: the fields must take
    // the values just read.
    SelectRow(at);
}

void TSysTmrForm::SelectRow(int row)
{
    // Keeps a half-typed new timer from being overwritten by a row of the grid.
    if (adding_) return;
    // A row out of range, such as -1 for an empty grid, gives a default row in place of a read
    // past the list.
    const TTimerRow r = row >= 0 && row < rows_.size() ? rows_[row] : TTimerRow{};
    TagEdit->setText(r.Tag);
    Start1Edit->setText(r.Start1);
    End1Edit->setText(r.End1);
    Start2Edit->setText(r.Start2);
    End2Edit->setText(r.End2);
    setButtons();
}

void TSysTmrForm::setButtons()
{
    // A new timer is never locked, even if the grid's current row, which CurrentTag still reports,
    // is a built-in one.
    const bool locked = !adding_ && (TSysTimers::IsBuiltIn(CurrentTag()) || CurrentTag().isEmpty());
    // The tag can be typed only for a new timer; an existing one is saved under the tag it has.
    TagEdit->setReadOnly(!adding_);
    for (QLineEdit *e : {Start1Edit, End1Edit, Start2Edit, End2Edit}) e->setReadOnly(locked);
    UpdateButton->setEnabled(!locked);
    DelButton->setEnabled(!adding_ && !locked);
    AddButton->setEnabled(!adding_);
    ReportButton->setEnabled(!adding_);
    Grid->setEnabled(!adding_);
    CloseButton->setText(adding_ ? InIntern(14, QStringLiteral("&Cancel")) : InIntern(41, QStringLiteral("&Close")));
}

void TSysTmrForm::AddButtonClick()
{
    adding_ = true;
    TagEdit->clear();
    // The input mask supplies the colon, so "0000" shows as 00:00.
    for (QLineEdit *e : {Start1Edit, End1Edit, Start2Edit, End2Edit}) e->setText(QStringLiteral("0000"));
    setButtons();
    // Follows setButtons, which disables the clicked Add button and would otherwise move the focus
    // elsewhere.
    TagEdit->setFocus();
}

void TSysTmrForm::UpdateButtonClick()
{
    const TTimerRow row{TagEdit->text().trimmed(), digits(Start1Edit), digits(End1Edit), digits(Start2Edit), digits(End2Edit)};
    const TEditResult r = timers_.Save(row, adding_);
    // Unless it was saved, the form stays in its mode with the typed values in place, so the
    // operator can correct them and press Update again.
    if (r != TEditResult::Saved) {
        if (!IsOneLineText(row.Tag)) TagEdit->setFocus();
        return;
    }
    // Must precede Reload: with adding_ still set, SelectRow would return early and the grid and
    // buttons would stay disabled.
    adding_ = false;
    TimerSaved = true;
    Reload(row.Tag);
}

void TSysTmrForm::DelButtonClick()
{
    const QString tag = CurrentTag();
    // Repeated here because the grid's Delete key calls this method without regard to whether the
    // Del button is enabled.
    if (tag.isEmpty() || adding_) return;
    if (timers_.Delete(tag)) Reload(QString());
}

void TSysTmrForm::CloseButtonClick()
{
    if (adding_) {
        adding_ = false;
        // Cancel needs no new read: the grid kept its current row during the add, so the fields
        // are refilled from rows_.
        SelectRow(Grid->currentRow());
        return;
    }
    accept();
}

bool TSysTmrForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Grid && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && key->modifiers().testFlag(Qt::ControlModifier)) {
            // Shift+Tab can arrive as Backtab or as Tab with Shift held; both go backwards, and
            // only a plain Ctrl+Tab goes forwards.
            focusNextPrevChild(key->key() == Qt::Key_Tab && !key->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        }
    }
    // On the local tables the grid's Delete key deletes as the Del button does: checked,
    // confirmed and audited ("Read Only" on a built-in timer).
    if (watched == Grid && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete &&
        DBType != QLatin1String("S")) {
        DelButtonClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
