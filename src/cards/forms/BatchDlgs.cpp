/*
 * Builds the dialogs that add or delete a range of cards, and the small form from which one of
 * them is opened. A batch dialog copies its fields as text into a request and hands it to its
 * batch_, which does the work and reports back through the hooks set in the constructor. During a
 * run the hook from showAtPace lets events through, so the Start button is off until the run ends.
 * The selection form hides while a batch dialog is open, passes RefreshEditor to it beforehand and
 * takes CardsChanged from it afterwards. The kind of database decides which pickers accept typed
 * text and where the card lists come from.
 */
#include "cards/forms/BatchDlgs.h"

#include "access/AccessWindows.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/LongWork.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "core/forms/LongWorkDialog.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

namespace {

// Taken from the global DBType, and used both for the layout of the dialogs and for the batch
// object they create.
bool sqlKind() { return DBType == QLatin1String("S"); }

QComboBox *picker(QWidget *parent, const QStringList &items, bool editable, bool presetFirst)
{
    auto *c = new QComboBox(parent);
    c->setEditable(editable);
    c->addItems(items);
    // Index -1 leaves the picker without a choice. An empty list always ends up there, even when
    // the first entry was asked for.
    c->setCurrentIndex(presetFirst && !items.isEmpty() ? 0 : -1);
    if (!presetFirst) c->setCurrentText(QString());
    return c;
}

QStringList column(StationDb &db, const QString &sql)
{
    QStringList out;
    TQuery q(db.Database1.DatabaseName);
    // A failed statement gives an empty list, so the picker is simply empty and the dialog still
    // opens.
    if (db.RunSQL(q, sql, true))
        for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString().trimmed();
    return out;
}

// "label  from  to  to" on one row of the grid.
void addRange(QGridLayout *grid, QWidget *parent, int row, const QString &label, QWidget *from, QWidget *to)
{
    grid->addWidget(new QLabel(label, parent), row, 0);
    grid->addWidget(from, row, 1);
    grid->addWidget(new QLabel(InIntern(78, QStringLiteral("to")), parent), row, 2);
    grid->addWidget(to, row, 3);
}

// "&Start" and "&Close" at the foot of a batch dialog; Close rejects it.
void addStartClose(QDialog *dlg, QGridLayout *grid, int row, QPushButton *&start, QPushButton *&close)
{
    // The buttons come back through references to pointers, so the dialog's own members are set.
    // They belong to the dialog, which deletes them.
    start = new QPushButton(InIntern(98, QStringLiteral("&Start")), dlg);
    close = new QPushButton(InIntern(41, QStringLiteral("&Close")), dlg);
    grid->addWidget(start, row, 2);
    grid->addWidget(close, row, 3);
    QObject::connect(close, &QPushButton::clicked, dlg, &QDialog::reject);
}

// The level, department and position choices both batch requests carry.
template <class Request>
void takeChoices(Request &r, const QComboBox *door, const QComboBox *floor, const QComboBox *dept, const QComboBox *pos)
{
    // A template, because the add and the delete request are separate types that share these four
    // field names. The callers pass the user1 picker as department and the user2 picker as
    // position.
    r.DoorLevel = door->currentText();
    r.FloorLevel = floor->currentText();
    r.Department = dept->currentText();
    r.Position = pos->currentText();
}

// The run's hook for showing itself: at the long work's pace the gauge and the panel are
// painted and the station's events run; between those moments it costs nothing.
std::function<void()> showAtPace()
{
    // The pace is held inside the function and changes with each call, hence mutable. Every dialog
    // gets a pace of its own; without it the events would run for each card and slow the batch
    // down.
    return [pace = TProgressPace()]() mutable {
        if (pace.Due()) TLongWorkDialog::LetStationRun();
    };
}

} // namespace

TBatchAddDlg::TBatchAddDlg(StationDb &db, QWidget *parent) : QDialog(parent), db_(db), batch_(db, sqlKind())
{
    setObjectName(QStringLiteral("BatchAddDlg"));
    setWindowTitle(IntlMode ? GetIText(96) : QStringLiteral("Card Batch Add "));
    auto *grid = new QGridLayout(this);
    // In a Qt mask "0" allows a digit without requiring it, and the blank "_" is left out of
    // text(). A field with cleared places therefore gives a shorter text than six or ten digits.
    const QString mask = TenDigitCard ? QStringLiteral("0000000000;_") : QStringLiteral("000000;_");
    const QString zero = TenDigitCard ? QStringLiteral("0000000000") : QStringLiteral("000000");
    StartCardNo = new QLineEdit(zero, this);
    EndCardNo = new QLineEdit(zero, this);
    // The mask is set first and the zeros again after it, so the text is laid out under the mask.
    for (QLineEdit *e : {StartCardNo, EndCardNo}) e->setInputMask(mask), e->setText(zero);
    const QDate today = Now().date();
    start_dt = new QLineEdit(today.toString(QStringLiteral("dd/MM/yyyy")), this);
    // The expiry is 365 days on, not the same date next year: from 10/03/2023 it is 09/03/2024,
    // because 29 February lies between. Both dates stay plain text that the user can change.
    Expire_dt = new QLineEdit(today.addDays(365).toString(QStringLiteral("dd/MM/yyyy")), this);
    AcclvlField = picker(this, BatchTagList(db, QStringLiteral("accmain")), false, true);
    FlrAccField = picker(this, BatchTagList(db, QStringLiteral("faccmain")), false, true);
    // Department and position can be typed in only when the database is not the server kind. On
    // the server the user has to choose from the list.
    User1Field = picker(this, BatchTagList(db, QStringLiteral("user1")), !sqlKind(), true);
    User2Field = picker(this, BatchTagList(db, QStringLiteral("user2")), !sqlKind(), true);
    AcclvlButton = new QPushButton(InIntern(26, QStringLiteral("D&oor Accessibility")), this);
    addRange(grid, this, 0, InIntern(70, QStringLiteral("Card #")), StartCardNo, EndCardNo);
    grid->addWidget(new QLabel(InIntern(97, QStringLiteral("Starting / Expiry Date")), this), 1, 0);
    grid->addWidget(start_dt, 1, 1);
    grid->addWidget(Expire_dt, 1, 3);
    grid->addWidget(AcclvlButton, 2, 0);
    grid->addWidget(AcclvlField, 2, 1);
    grid->addWidget(new QLabel(InIntern(28, QStringLiteral("F&loor Accessibility")), this), 3, 0);
    grid->addWidget(FlrAccField, 3, 1);
    grid->addWidget(new QLabel(InIntern(72, QStringLiteral("Department")), this), 4, 0);
    grid->addWidget(User1Field, 4, 1);
    grid->addWidget(new QLabel(InIntern(73, QStringLiteral("Position")), this), 5, 0);
    grid->addWidget(User2Field, 5, 1);
    MessagePanel = new QLabel(InIntern(99, QStringLiteral("Ready..")), this);
    Gauge1 = new QProgressBar(this);
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    grid->addWidget(MessagePanel, 6, 0, 1, 4);
    grid->addWidget(Gauge1, 7, 0, 1, 4);
    addStartClose(this, grid, 8, StartButton, CloseButton);
    connect(StartButton, &QPushButton::clicked, this, [this] { StartButtonClick(); });
    // The access level window of its own subsystem.
    connect(AcclvlButton, &QPushButton::clicked, this, [] {
        // The window is looked up at each click, and when no such service is registered the button
        // does nothing.
        if (IAccessWindows *windows = Service<IAccessWindows>()) windows->OpenDoorLevels({});
    });
    // This condition must match the one that made the pickers editable: lineEdit() is null for a
    // picker that is not, and there would be nothing to connect to.
    if (!sqlKind()) {
        connect(User1Field->lineEdit(), &QLineEdit::editingFinished, this, [this] { UserFieldExit(User1Field, QStringLiteral("user1")); });
        connect(User2Field->lineEdit(), &QLineEdit::editingFinished, this, [this] { UserFieldExit(User2Field, QStringLiteral("user2")); });
    }
    // The hooks capture this dialog and are stored in its own member, so they do not outlive it.
    batch_.Hooks.Message = [this](const QString &t) { MessagePanel->setText(t); };
    batch_.Hooks.Gauge = [this](int p) { Gauge1->setValue(p); };
    // The gauge and the panel are painted as the run goes on.
    batch_.Hooks.ProcessMessages = showAtPace();
}

bool TBatchAddDlg::UserFieldExit(QComboBox *field, const QString &table)
{
    const QString text = field->currentText();
    // The list is read from the table again and not from the picker, so a value added elsewhere in
    // the meantime passes without a question. An empty text passes too.
    if (text.isEmpty() || BatchTagList(db_, table).contains(text)) return true;
    if (AskAddToList(text)) {
        TQuery q(db_.Database1.DatabaseName);
        // The value is bound, but a table name cannot be, so it is joined into the statement. It
        // must stay one of the fixed names passed by the constructor. The picker gets the entry
        // only when the insert succeeded.
        if (db_.RunSQL(q, QStringLiteral("insert into ") + table + QStringLiteral(" (tag_name) values (:t)"), {{QStringLiteral("t"), text}}, false))
            field->addItem(text);
    }
    field->setFocus(); // the focus stays in the picker whatever the answer
    return false;
}

void TBatchAddDlg::StartButtonClick()
{
    TBatchAddRequest r;
    r.StartCard = StartCardNo->text();
    r.EndCard = EndCardNo->text();
    r.StartDate = start_dt->text();
    r.ExpiryDate = Expire_dt->text();
    takeChoices(r, AcclvlField, FlrAccField, User1Field, User2Field);
    // The run lets events through, so a second click could otherwise start another run inside this
    // one.
    StartButton->setEnabled(false);
    batch_.Add(r);
    StartButton->setEnabled(true);
}

TBatchDelDlg::TBatchDelDlg(StationDb &db, QWidget *parent) : QDialog(parent), db_(db), batch_(db, sqlKind())
{
    setObjectName(QStringLiteral("BatchDelDlg"));
    setWindowTitle(IntlMode ? GetIText(100) : QStringLiteral("Card Batch Delete"));
    auto *grid = new QGridLayout(this);
    // The local database with separate first and last names keeps its holders in IntCards; in all
    // other cases the lists come from cards.
    const QString table = !sqlKind() && FirstLastNames ? QStringLiteral("IntCards") : QStringLiteral("cards");
    // Staff and card numbers are sorted separately, so the same position in the two lists need not
    // be the same holder.
    const QStringList staff = column(db, QStringLiteral("select staff_number from ") + table + QStringLiteral(" order by staff_number"));
    const QStringList cards = column(db, QStringLiteral("select card_number from ") + table + QStringLiteral(" order by card_number"));
    StartStaff = picker(this, staff, true, false);
    EndStaff = picker(this, staff, true, false);
    StartCard = picker(this, cards, true, false);
    EndCard = picker(this, cards, true, false);
    // These pickers are editable, so they can show "000000" even when no holder has that number.
    // On the server they start empty.
    if (!sqlKind())
        for (QComboBox *c : {StartStaff, EndStaff, StartCard, EndCard}) c->setCurrentText(QStringLiteral("000000"));
    AcclvlField = picker(this, BatchTagList(db, QStringLiteral("accmain")), false, false);
    FlrAccField = picker(this, BatchTagList(db, QStringLiteral("faccmain")), false, false);
    User1Field = picker(this, BatchTagList(db, QStringLiteral("user1")), false, false);
    User2Field = picker(this, BatchTagList(db, QStringLiteral("user2")), false, false);
    // These pickers cannot be typed in, so an empty entry is put on top. It is the starting choice
    // and the way back to no choice after one was made.
    for (QComboBox *c : {AcclvlField, FlrAccField, User1Field, User2Field}) c->insertItem(0, QString()), c->setCurrentIndex(0);
    // Off the server the floor picker stays on its empty entry, so the request carries an empty
    // floor level.
    FlrAccField->setEnabled(sqlKind());
    grid->addWidget(new QLabel(InIntern(101, QStringLiteral("Delete Cards Where:")), this), 0, 0, 1, 4);
    addRange(grid, this, 1, InIntern(102, QStringLiteral("Staff Number")), StartStaff, EndStaff);
    addRange(grid, this, 2, InIntern(103, QStringLiteral("Card Number")), StartCard, EndCard);
    const std::pair<int, const char *> labels[] = {{26, "Door Accessibility"}, {28, "Floor Accessibility"}, {72, "User1"}, {73, "User2"}};
    QComboBox *const filters[] = {AcclvlField, FlrAccField, User1Field, User2Field};
    // Labels and pickers are paired by position, so both arrays must keep the same order. The rows
    // run from 3 to 6, directly above the message panel in row 7.
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(InIntern(labels[i].first, QLatin1String(labels[i].second)), this), 3 + i, 0);
        grid->addWidget(filters[i], 3 + i, 1);
    }
    MessagePanel = new QLabel(InIntern(99, QStringLiteral("Ready..")), this);
    grid->addWidget(MessagePanel, 7, 0, 1, 4);
    addStartClose(this, grid, 8, StartButton, CloseButton);
    connect(StartButton, &QPushButton::clicked, this, [this] { StartButtonClick(); });
    // Only the message and the event hook are set, since this dialog has no gauge.
    batch_.Hooks.Message = [this](const QString &t) { MessagePanel->setText(t); };
    batch_.Hooks.ProcessMessages = showAtPace();
}

void TBatchDelDlg::StartButtonClick()
{
    TBatchDelRequest r;
    r.StartStaff = StartStaff->currentText();
    r.EndStaff = EndStaff->currentText();
    r.StartCard = StartCard->currentText();
    r.EndCard = EndCard->currentText();
    takeChoices(r, AcclvlField, FlrAccField, User1Field, User2Field);
    // Off for the length of the run, for the same reason as in the add dialog: clicks are handled
    // while it works.
    StartButton->setEnabled(false);
    batch_.Delete(r);
    StartButton->setEnabled(true);
}

TBatchSelForm::TBatchSelForm(StationDb &db, QWidget *parent) : QDialog(parent), db_(db)
{
    setObjectName(QStringLiteral("BatchSelForm"));
    setWindowTitle(QStringLiteral("Card Batch "));
    auto *row = new QHBoxLayout(this);
    AddButton = new QPushButton(QStringLiteral("Batch Add"), this);
    DeleteButton = new QPushButton(QStringLiteral("Batch Delete"), this);
    CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    for (QPushButton *b : {AddButton, DeleteButton, CancelButton}) row->addWidget(b);
    connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TBatchSelForm::showEvent(QShowEvent *event)
{
    // Done at each show, which includes the return from a batch dialog, so the captions follow the
    // language setting of that moment.
    if (IntlMode) {
        setWindowTitle(GetIText(104));
        AddButton->setText(GetIText(105));
        DeleteButton->setText(GetIText(106));
        CancelButton->setText(GetIText(14));
    }
    QDialog::showEvent(event);
}

// Works for any dialog type that takes the database and a parent and offers Batch() and
// CardsChanged(). The dialog lives on the stack, so its result has to be read before the block
// ends.
template <class TBatchDialog> void TBatchSelForm::runBatchDialog()
{
    try {
        hide();
        // Lets the hiding take effect on the screen before the constructor of the dialog reads its
        // lists from the database.
        QCoreApplication::processEvents();
        // The parent is this form's own parent, because the form itself is hidden by now.
        TBatchDialog dlg(db_, parentWidget());
        // Has to be set before ShowModal, which returns only when the dialog is closed and its
        // runs are over.
        dlg.Batch().Hooks.RefreshEditor = RefreshEditor;
        ShowModal(dlg);
        CardsChanged = dlg.CardsChanged();
        show();
    } catch (const std::exception &e) {
        MsgBox::Inform(QString(), QString::fromStdString(e.what()), MsgBox::Error);
        DText(999, QStringLiteral("<Batch Add>") + QString::fromStdString(e.what()));
    }
}

void TBatchSelForm::AddButtonClick() { runBatchDialog<TBatchAddDlg>(); }

void TBatchSelForm::DeleteButtonClick() { runBatchDialog<TBatchDelDlg>(); }
