/*
 * Edits which departments and controllers belong to each access group, leaving the reading and
 * storing to TDeptAccess. The two check lists are filled once with all names, and choosing a group
 * changes only their ticks. Editing is the state everything turns on: outside it the check lists
 * are locked and follow the chosen group, inside it they are open and the Edit and Close buttons
 * act as Save and Cancel. Ticks are handed over for storing only when EditButtonClick saves.
 */
#include "core/forms/DeptAccForm.h"

#include "core/Conversions.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {
void fill(QListWidget *list, const QStringList &items)
{
    list->clear();
    for (const QString &i : items) {
        auto *item = new QListWidgetItem(i, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // An item shows a check box only once it has a check state, so Unchecked is set outright.
        item->setCheckState(Qt::Unchecked);
    }
}
void tick(QListWidget *list, const QList<bool> &ticks)
{
    // Rows beyond the end of ticks are unticked: with three rows and {true, false} only the first
    // is ticked, and an empty list clears them all.
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(i < ticks.size() && ticks[i] ? Qt::Checked : Qt::Unchecked);
}
QStringList ticked(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) out << list->item(i)->text();
    return out;
}
}

TDeptAccForm::TDeptAccForm(StationDb &db, QWidget *parent) : QDialog(parent), db_(db), access_(db)
{
    setObjectName(QStringLiteral("DeptAccForm"));
    setWindowTitle(QStringLiteral("Departmental Access Rights"));
    GroupList = new QListWidget(this);
    TagEdit = new QLineEdit(QStringLiteral("All"), this);
    TagEdit->setReadOnly(true);
    DeptList = new QListWidget(this);
    CtrlList = new QListWidget(this);
    AddButton = new QPushButton(QStringLiteral("Add"), this);
    EditButton = new QPushButton(QStringLiteral("Edit"), this);
    DelButton = new QPushButton(QStringLiteral("Delete"), this);
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    auto *grid = new QGridLayout(this);
    grid->addWidget(GroupList, 0, 0, 3, 1);
    grid->addWidget(TagEdit, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Departments:"), this), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Controllers:"), this), 1, 2);
    grid->addWidget(DeptList, 2, 1);
    grid->addWidget(CtrlList, 2, 2);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {AddButton, EditButton, DelButton, CloseButton}) buttons->addWidget(b);
    grid->addLayout(buttons, 3, 0, 1, 3);
    connect(AddButton, &QPushButton::clicked, this, &TDeptAccForm::AddButtonClick);
    connect(EditButton, &QPushButton::clicked, this, &TDeptAccForm::EditButtonClick);
    connect(DelButton, &QPushButton::clicked, this, &TDeptAccForm::DelButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &TDeptAccForm::CloseButtonClick);
    // While editing, a click on another group must not overwrite ticks that are not saved yet. The
    // tag is empty when the list has no current item.
    connect(GroupList, &QListWidget::currentTextChanged, this, [this](const QString &tag) {
        if (!Editing && !tag.isEmpty()) RefreshCheckBoxes(tag);
    });

    access_.Prepare();
    // The check lists are filled before ReloadGroups, because RefreshCheckBoxes takes its row
    // names from them.
    fill(DeptList, access_.AllDepartments());
    fill(CtrlList, access_.AllControllers());
    ReloadGroups();
    RefreshButtons();
}

void TDeptAccForm::ReloadGroups()
{
    // Clearing and selecting would emit currentTextChanged; with the signals blocked, the first
    // group is shown once, by the direct call below.
    QSignalBlocker block(GroupList);
    GroupList->clear();
    GroupList->addItems(access_.Groups());
    if (GroupList->count() > 0) {
        GroupList->setCurrentRow(0);
        RefreshCheckBoxes(GroupList->item(0)->text());
    }
}

void TDeptAccForm::RefreshCheckBoxes(const QString &tag)
{
    TagEdit->setText(tag);
    QStringList depts, ctrls;
    // The names are collected in row order, so that entry i of the ticks belongs to row i.
    for (int i = 0; i < DeptList->count(); ++i) depts << DeptList->item(i)->text();
    for (int i = 0; i < CtrlList->count(); ++i) ctrls << CtrlList->item(i)->text();
    tick(DeptList, TicksForRows(depts, access_.GroupDepartments(tag)));
    tick(CtrlList, TicksForRows(ctrls, access_.GroupControllers(tag)));
}

void TDeptAccForm::RefreshButtons()
{
    // Nothing watches Editing, so a method that changes it has to call this afterwards.
    CloseButton->setText(Editing ? QStringLiteral("Cancel") : QStringLiteral("Close"));
    EditButton->setText(Editing ? QStringLiteral("Save") : QStringLiteral("Edit"));
    AddButton->setEnabled(!Editing);
    DelButton->setEnabled(!Editing);
    DeptList->setEnabled(Editing);
    CtrlList->setEnabled(Editing);
}

void TDeptAccForm::AddButtonClick()
{
    tick(DeptList, {});
    tick(CtrlList, {});
    // The tag can be typed only for a new group; editing an existing one leaves it read-only.
    TagEdit->setReadOnly(false);
    TagEdit->clear();
    TagEdit->setFocus();
    Editing = true;
    RefreshButtons();
}

void TDeptAccForm::EditButtonClick()
{
    // Blanks around the tag are dropped, so " Ops " is saved as "Ops".
    const QString tag = TagEdit->text().trimmed();
    if (IsRefusedGroupTag(tag)) {
        // The built-in group is never edited and a group needs a tag.
        TagEdit->setFocus();
        return;
    }
    // The first press only opens the lists for editing; the next one goes on to save. After Add,
    // Editing is already true, so the first press saves.
    if (!Editing) {
        Editing = true;
        RefreshButtons();
        return;
    }
    if (!access_.SaveGroup(tag, ticked(DeptList), ticked(CtrlList)) && !IsOneLineText(tag)) {
        // Refused (and said why): the tag stays for correcting.
        TagEdit->setFocus();
        return;
    }
    Editing = false;
    TagEdit->setReadOnly(true);
    // The groups are read again and the first one is selected, not the one just saved.
    ReloadGroups();
    RefreshButtons();
}

void TDeptAccForm::DelButtonClick()
{
    if (!GroupList->currentItem()) return;
    // With any result other than Deleted the list and its selection stay as they are.
    if (access_.DeleteGroup(GroupList->currentItem()->text()) == TDeptAccess::DeleteResult::Deleted) ReloadGroups();
}

void TDeptAccForm::CloseButtonClick()
{
    if (!Editing) {
        reject();
        return;
    }
    Editing = false;
    TagEdit->setReadOnly(true);
    RefreshButtons();
    // Cancel drops the unsaved ticks by asking access_ again. The group shown is the one selected
    // now, which may differ from the one being edited, as the group list stays usable meanwhile.
    if (GroupList->currentItem()) RefreshCheckBoxes(GroupList->currentItem()->text());
}
