/*
 * Edits priority levels in one dialog: a list of tags beside the tag field and check boxes of the
 * selected level. EditMode steers everything. While it is empty, a row change loads that level
 * from levels_ into the boxes; while it is "I" or "E", the list is locked and the boxes are open
 * for input. Saving gathers the boxes into a TPriorityLevel, hands it to levels_ and reloads the
 * list from there. Each change of EditMode has to be followed by RefreshButtons, which brings
 * captions and enabled states into line with it.
 */
#include "core/forms/PriorSelForm.h"

#include "core/AdminMessages.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Any DBType other than "P" counts as a server database.
bool serverTables() { return DBType != QLatin1String("P"); }
}

TPriorSelForm::TPriorSelForm(StationDb &db, QWidget *parent) : QDialog(parent), db_(db), levels_(db)
{
    setObjectName(QStringLiteral("priorselForm"));
    setWindowTitle(IntlMode ? GetIText(34) : QStringLiteral("System User Priority Levels"));
    const bool server = serverTables();
    Grid = new QListWidget(this);
    TagEdit = new QLineEdit(this);
    TagEdit->setReadOnly(true);
    auto *top = new QGridLayout(this);
    top->addWidget(Grid, 0, 0, 3, 1);
    top->addWidget(TagEdit, 0, 1);

    auto *rights = new QHBoxLayout;
    QMap<QString, QVBoxLayout *> groups;
    QStringList order;
    for (int i = 1; i <= 28; ++i) {
        // RightBoxes[11] stays null because of this skip, so each loop over RightBoxes has to test
        // the pointer first.
        if (i == 11) continue;
        const TRightBox b = RightBox(i, server);
        // A group box is made when its first right turns up, so the groups stand left to right in
        // the order of their lowest right number.
        if (!groups.contains(b.group)) {
            auto *box = new QGroupBox(b.group, this);
            groups[b.group] = new QVBoxLayout(box);
            rights->addWidget(box);
        }
        auto *check = new QCheckBox(IntlMode && b.textNo > 0 ? GetIText(b.textNo) : b.caption, this);
        check->setObjectName(QStringLiteral("F") + QString::number(i));
        // A hidden right still gets its box: its value is loaded and saved with the others, though
        // the operator can't see it.
        check->setVisible(!b.hidden);
        groups[b.group]->addWidget(check);
        RightBoxes[i] = check;
    }
    top->addLayout(rights, 1, 1);
    WebGroup = new QGroupBox(QStringLiteral("[ Web Access ]"), this);
    auto *web = new QGridLayout(WebGroup);
    // The global ::WebBoxes table sets the count and captions, while the member of the same name
    // holds the widgets, so the table must not outgrow the member's 15 slots. Three boxes go to a
    // row: i = 7 lands in row 2, column 1.
    for (size_t i = 0; i < ::WebBoxes.size(); ++i) {
        WebBoxes[i] = new QCheckBox(QString::fromUtf8(::WebBoxes[i].caption), WebGroup);
        web->addWidget(WebBoxes[i], int(i) / 3, int(i) % 3);
    }
    top->addWidget(WebGroup, 2, 1);
    // Locally the web rights are kept only where the web server may control the station.
    WebGroup->setVisible(server || IniCfg.WebServer.WebControl);

    AddButton = new QPushButton(InIntern(63, QStringLiteral("&Add")), this);
    UpdButton = new QPushButton(InIntern(132, QStringLiteral("&Edit")), this);
    DelButton = new QPushButton(InIntern(58, QStringLiteral("&Del")), this);
    CloButton = new QPushButton(InIntern(41, QStringLiteral("&Close")), this);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {AddButton, UpdButton, DelButton, CloButton}) buttons->addWidget(b);
    top->addLayout(buttons, 3, 0, 1, 2);

    connect(AddButton, &QPushButton::clicked, this, &TPriorSelForm::AddButtonClick);
    connect(UpdButton, &QPushButton::clicked, this, &TPriorSelForm::UpdButtonClick);
    connect(DelButton, &QPushButton::clicked, this, &TPriorSelForm::DelButtonClick);
    connect(CloButton, &QPushButton::clicked, this, &TPriorSelForm::CloButtonClick);
    connect(Grid, &QListWidget::currentRowChanged, this, [this] {
        if (EditMode.isEmpty()) RefreshPrio();
    });
    ReloadList();
    RefreshButtons();
}

void TPriorSelForm::ReloadList(const QString &tag)
{
    // Refilling the list would fire currentRowChanged along the way; with signals blocked, the
    // level is loaded just once, by the RefreshPrio call at the end.
    QSignalBlocker block(Grid);
    Grid->clear();
    Grid->addItems(levels_.Tags());
    // Row 0 is the fallback when the tag is empty or no longer in the list.
    int row = 0;
    for (int i = 0; i < Grid->count(); ++i)
        if (Grid->item(i)->text() == tag) row = i;
    if (Grid->count() > 0) Grid->setCurrentRow(row);
    RefreshPrio();
}

void TPriorSelForm::RefreshPrio()
{
    // With an empty list there is no current row, and the fields keep what they show.
    if (!Grid->currentItem()) return;
    TPriorityLevel level;
    levels_.Load(Grid->currentItem()->text(), level);
    TagEdit->setText(level.Tag);
    for (int i = 1; i <= 28; ++i)
        if (RightBoxes[i]) RightBoxes[i]->setChecked(level.F[i]);
    for (size_t i = 0; i < WebBoxes.size(); ++i) WebBoxes[i]->setChecked(level.Web[i]);
}

void TPriorSelForm::RefreshButtons()
{
    const bool editing = !EditMode.isEmpty();
    CloButton->setText(editing ? InIntern(14, QStringLiteral("Cancel")) : InIntern(41, QStringLiteral("Close")));
    UpdButton->setText(editing ? InIntern(65, QStringLiteral("Save")) : InIntern(187, QStringLiteral("Edit")));
    AddButton->setEnabled(!editing);
    DelButton->setEnabled(!editing);
    Grid->setEnabled(!editing);
    for (QCheckBox *b : RightBoxes)
        if (b) b->setEnabled(editing);
    for (QCheckBox *b : WebBoxes) b->setEnabled(editing);
    // The tag can be typed only while adding; in editing it stays fixed, so the save goes to the
    // level that was picked.
    TagEdit->setReadOnly(EditMode != QLatin1String("I"));
}

TPriorityLevel TPriorSelForm::boxes() const
{
    TPriorityLevel level;
    level.Tag = TagEdit->text().trimmed();
    // F[11] has no box and so comes out false.
    for (int i = 1; i <= 28; ++i) level.F[i] = RightBoxes[i] && RightBoxes[i]->isChecked();
    for (size_t i = 0; i < WebBoxes.size(); ++i) level.Web[i] = WebBoxes[i]->isChecked();
    return level;
}

void TPriorSelForm::AddButtonClick()
{
    EditMode = QStringLiteral("I");
    TagEdit->setText(levels_.NextTag());
    for (QCheckBox *b : RightBoxes)
        if (b) b->setChecked(false);
    for (QCheckBox *b : WebBoxes) b->setChecked(false);
    TagEdit->setFocus();
    RefreshButtons();
}

void TPriorSelForm::UpdButtonClick()
{
    // The administrator test runs before the mode is looked at, so it stops both the start of an
    // edit and the saving of a new level under such a tag. In the second case the dialog stays in
    // adding mode.
    const TPriorityLevel level = boxes();
    if (IsAdministratorLevel(level.Tag)) {
        TellOperator(QStringLiteral("Read Only."), 709, QStringLiteral("."));
        return;
    }
    if (EditMode.isEmpty()) {
        EditMode = QStringLiteral("E");
        RefreshButtons();
        return;
    }
    // Taken before EditMode is cleared, since it tells Save whether the tag has to be new.
    const bool adding = EditMode == QLatin1String("I");
    // A tag already defined keeps the dialog in adding mode.
    if (levels_.Save(level, adding) == TPriorityLevels::SaveResult::AlreadyDefined) return;
    EditMode.clear();
    ReloadList(level.Tag);
    RefreshButtons();
}

void TPriorSelForm::DelButtonClick()
{
    if (!Grid->currentItem()) return;
    // Any result other than Deleted leaves the list and selection alone; after a deletion the
    // first row is selected.
    if (levels_.Delete(Grid->currentItem()->text()) == TPriorityLevels::DeleteResult::Deleted) ReloadList();
}

void TPriorSelForm::CloButtonClick()
{
    if (EditMode.isEmpty()) {
        reject();
        return;
    }
    // Cancel drops the input by loading the current row again. The list was locked meanwhile, so
    // that is the row selected before Add or Edit.
    EditMode.clear();
    RefreshButtons();
    RefreshPrio();
}
