/*
 * Keeps the list of operators and the boxes that show and edit one of them. ReloadList reads the
 * rows from TSysUsers into rows_ and the grid, RefreshSysUsers copies the current row into the
 * boxes, and boxes() gathers them again for saving. EditMode decides what Update does: "I" inserts
 * a new operator, empty changes the shown one. RefreshButtons must follow each change of EditMode,
 * as it locks or frees the controls by it. Grid rows and rows_ share their index, so both are
 * always filled together.
 */
#include "core/forms/SysUserForm.h"

#include "core/ReportWindows.h"
#include "core/TypedServices.h"
#include "platform/forms/FileDialogs.h"
#include "platform/forms/DataControls.h"

#include "core/forms/DeptAccForm.h"
#include "core/forms/PriorSelForm.h"
#include "core/Conversions.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/StationServices.h"
#include "platform/PrivateFile.h"
#include "platform/forms/ModalDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>

namespace {
// DBType "P" is the local kind; every other value counts as a server.
bool serverKind() { return DBType != QLatin1String("P"); }
}

TSysUserForm::TSysUserForm(StationDb &db, QWidget *parent) : QDialog(parent), db_(db), users_(db)
{
    setObjectName(QStringLiteral("SysUserForm"));
    setWindowTitle(IntlMode ? GetIText(34) : QStringLiteral("System User Data"));
    // Separate first and last names exist only with a local database. The choice is fixed here for
    // the window's life: ReloadList later recognises it by the grid's four columns.
    const bool firstLast = !serverKind() && FirstLastNames;
    Grid = new QTableWidget(this);
    Grid->setColumnCount(firstLast ? 4 : 3);
    Grid->setHorizontalHeaderLabels(firstLast ? QStringList{QStringLiteral("User ID"), QStringLiteral("First Name"), QStringLiteral("Last Name"), QStringLiteral("Priority Level")}
                                              : QStringList{InIntern(12, QStringLiteral("User ID")), InIntern(75, QStringLiteral("Name")), InIntern(390, QStringLiteral("Priority Level"))});
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    UserIDEdit = new QLineEdit(this);
    NameEdit = new QLineEdit(this);
    // All name boxes are made whatever the layout, and the unused ones are hidden below.
    // RefreshSysUsers and boxes() can therefore use each of them without a check.
    FirstNameEdit = new QLineEdit(this);
    LastNameEdit = new QLineEdit(this);
    PasswordEdit = new TDBMaskEdit(this);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PriorityList = new QComboBox(this);
    GroupList = new QComboBox(this);
    GroupLabel = new QLabel(QStringLiteral("Access rights:"), this);
    PhotoImage = new QLabel(this);
    PhotoImage->setFixedSize(120, 150);
    AddButton = new QPushButton(InIntern(63, QStringLiteral("&Add")), this);
    DeleteButton = new QPushButton(InIntern(58, QStringLiteral("&Del")), this);
    ReportButton = new QPushButton(InIntern(5, QStringLiteral("Re&port")), this);
    UpdateButton = new QPushButton(InIntern(132, QStringLiteral("&Update")), this);
    CancelButton = new QPushButton(InIntern(41, QStringLiteral("Clos&e")), this);
    PhotoButton = new QPushButton(InIntern(130, QStringLiteral("P&hoto")), this);
    Button1 = new QPushButton(IntlMode ? GetIText(391) + QStringLiteral("...") : QStringLiteral("Define ..."), this);
    DeptAcc_Btn = new QPushButton(QStringLiteral("Define ..."), this);

    auto *grid = new QGridLayout(this);
    grid->addWidget(Grid, 0, 0, 1, 4);
    int row = 1;
    grid->addWidget(new QLabel(InIntern(12, QStringLiteral("User ID:")), this), row, 0);
    grid->addWidget(UserIDEdit, row++, 1);
    grid->addWidget(new QLabel(firstLast ? QStringLiteral("First/Last Name:") : InIntern(75, QStringLiteral("Name:")), this), row, 0);
    if (firstLast) {
        grid->addWidget(FirstNameEdit, row, 1);
        grid->addWidget(LastNameEdit, row++, 2);
        NameEdit->hide();
    } else {
        grid->addWidget(NameEdit, row++, 1);
        FirstNameEdit->hide();
        LastNameEdit->hide();
    }
    grid->addWidget(new QLabel(InIntern(13, QStringLiteral("Password:")), this), row, 0);
    grid->addWidget(PasswordEdit, row++, 1);
    grid->addWidget(new QLabel(InIntern(390, QStringLiteral("Priority Level:")), this), row, 0);
    grid->addWidget(PriorityList, row, 1);
    grid->addWidget(Button1, row++, 2);
    grid->addWidget(GroupLabel, row, 0);
    grid->addWidget(GroupList, row, 1);
    grid->addWidget(DeptAcc_Btn, row++, 2);
    // The boxes fill rows 1 to 5: user ID, name, password, priority and access rights. The picture
    // spans rows 1 to 4 in the last column, its button sits in row 5, and the row of buttons comes
    // to row 6.
    grid->addWidget(PhotoImage, 1, 3, 4, 1);
    grid->addWidget(PhotoButton, 5, 3);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {AddButton, DeleteButton, ReportButton, UpdateButton, CancelButton}) buttons->addWidget(b);
    grid->addLayout(buttons, row, 0, 1, 4);

    const bool groups = serverKind() && DeptFilterOn;
    GroupLabel->setVisible(groups);
    GroupList->setVisible(groups);
    DeptAcc_Btn->setVisible(groups);
    // Locally user IDs are kept in upper case unless texts of other languages are typed.
    if (!serverKind() && !IntlMode)
        connect(UserIDEdit, &QLineEdit::textEdited, UserIDEdit, [this](const QString &t) {
            // textEdited comes only from typing, not from setText, so this does not call itself
            // and an ID loaded from the list is shown as stored.
            if (t != t.toUpper()) UserIDEdit->setText(t.toUpper());
        });
    // Locally the password keeps the typed case only where the web server checks it too.
    if (!serverKind() && !IniCfg.WebServer.WebEnabled)
        connect(PasswordEdit, &QLineEdit::textEdited, PasswordEdit, [this](const QString &t) {
            if (t != t.toUpper()) PasswordEdit->setText(t.toUpper());
        });

    connect(AddButton, &QPushButton::clicked, this, &TSysUserForm::AddButtonClick);
    connect(UpdateButton, &QPushButton::clicked, this, &TSysUserForm::UpdateButtonClick);
    connect(DeleteButton, &QPushButton::clicked, this, &TSysUserForm::DeleteButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TSysUserForm::CancelButtonClick);
    connect(PhotoButton, &QPushButton::clicked, this, &TSysUserForm::PhotoButtonClick);
    connect(ReportButton, &QPushButton::clicked, this, &TSysUserForm::ReportButtonClick);
    connect(Button1, &QPushButton::clicked, this, &TSysUserForm::Button1Click);
    connect(DeptAcc_Btn, &QPushButton::clicked, this, &TSysUserForm::DeptAcc_BtnClick);
    connect(Grid, &QTableWidget::currentCellChanged, this, [this] {
        // While a new operator is typed, a change of the current row must not overwrite the boxes.
        if (EditMode.isEmpty()) RefreshSysUsers();
    });

    // The lists are filled before the first ReloadList, because setCurrentText on a box that
    // cannot be edited selects only an entry it already holds.
    PriorityList->addItems(users_.PriorityLevels());
    if (groups) GroupList->addItems(users_.AccessGroups());
    ReloadList();
    RefreshButtons();
}

void TSysUserForm::ReloadList(const QString &userId)
{
    rows_ = users_.Rows();
    // Holds back currentCellChanged until the method ends. Otherwise filling the grid and setting
    // the current cell would refresh the boxes midway; the one call at the end does it, even when
    // the current row keeps its number.
    QSignalBlocker block(Grid);
    Grid->setRowCount(int(rows_.size()));
    int current = 0;
    for (int i = 0; i < rows_.size(); ++i) {
        const TOperatorRow &r = rows_[i];
        const QStringList cells = Grid->columnCount() == 4 ? QStringList{r.UserID, r.FirstName, r.LastName, r.Priority}
                                                           : QStringList{r.UserID, r.Name, r.Priority};
        for (int c = 0; c < cells.size(); ++c) Grid->setItem(i, c, new QTableWidgetItem(cells[c]));
        if (r.UserID == userId) current = i;
    }
    if (!rows_.isEmpty()) Grid->setCurrentCell(current, 0);
    RefreshSysUsers();
}

void TSysUserForm::RefreshSysUsers()
{
    const int i = Grid->currentRow();
    // An empty list has no current row, and an index outside rows_ must not be used.
    if (i < 0 || i >= rows_.size()) return;
    const TOperatorRow &r = rows_[i];
    UserIDEdit->setText(r.UserID);
    PasswordEdit->setText(r.Password);
    NameEdit->setText(r.Name);
    FirstNameEdit->setText(r.FirstName);
    LastNameEdit->setText(r.LastName);
    PriorityList->setCurrentText(r.Priority);
    // isVisible is false while the constructor runs, as the window is not shown yet. The second
    // condition lets the first fill choose the group as well.
    if (GroupList->isVisible() || (serverKind() && DeptFilterOn)) GroupList->setCurrentText(r.Group);
    PhotoFile = r.FileName;
    showPicture();
}

void TSysUserForm::showPicture()
{
    // The picture is either a file in the photo folder or, with a server and MapFromDB, a blob
    // written to a work file first. The work file takes the last four characters of the name:
    // anna.jpg becomes _P$$$.jpg. The blob is looked up by the ID in the box, so UserIDEdit must
    // be filled before this is called.
    QString file = HolderPhotoFolder() + PhotoFile;
    if (serverKind() && IniCfg.MapSetting.MapFromDB) {
        file = ExeDir + QStringLiteral("_P$$$") + PhotoFile.right(4);
        if (!SaveBlobToFile(db_, QStringLiteral("S"), UserIDEdit->text(), file)) file.clear();
    }
    // PhotoFile is tested as well as the file, because with no name the path is just the folder,
    // and QFile::exists is true for a folder too.
    if (!PhotoFile.isEmpty() && !file.isEmpty() && QFile::exists(file)) PhotoImage->setPixmap(QPixmap(file).scaled(PhotoImage->size(), Qt::KeepAspectRatio));
    else PhotoImage->clear();
}

void TSysUserForm::RefreshButtons()
{
    const bool adding = EditMode == QLatin1String("I");
    CancelButton->setText(adding ? InIntern(14, QStringLiteral("Cancel")) : InIntern(41, QStringLiteral("Close")));
    // The ID can be typed only for a new operator. For an existing one it is the key by which the
    // row is saved, deleted and given its picture.
    UserIDEdit->setReadOnly(!adding);
    for (QWidget *w : {static_cast<QWidget *>(AddButton), static_cast<QWidget *>(DeleteButton), static_cast<QWidget *>(ReportButton),
                       static_cast<QWidget *>(Grid)})
        w->setEnabled(!adding);
}

TOperatorRow TSysUserForm::boxes() const
{
    TOperatorRow r;
    r.UserID = UserIDEdit->text();
    r.Name = NameEdit->text();
    r.FirstName = FirstNameEdit->text();
    r.LastName = LastNameEdit->text();
    r.Password = PasswordEdit->text();
    r.FileName = PhotoFile;
    r.Priority = PriorityList->currentText();
    r.Group = GroupList->currentText();
    return r;
}

// Only clears the boxes and changes the mode; nothing is stored until Update. The grid is locked
// meanwhile, so its current row is still there for Cancel to return to.
void TSysUserForm::AddButtonClick()
{
    EditMode = QStringLiteral("I");
    for (QLineEdit *e : {UserIDEdit, NameEdit, FirstNameEdit, LastNameEdit, PasswordEdit}) e->clear();
    PhotoFile.clear();
    PhotoImage->clear();
    UserIDEdit->setFocus();
    RefreshButtons();
}

void TSysUserForm::UpdateButtonClick()
{
    const TOperatorRow row = boxes();
    // Any result but Saved leaves EditMode as it was, so after a correction the next Update is
    // still an insert or still a change. The typed texts also stay in the boxes.
    switch (users_.Save(row, EditMode == QLatin1String("I"))) {
    case TSysUsers::SaveResult::Saved:
        EditMode.clear();
        // EditMode is already empty here, and the saved ID is passed on so that the same operator
        // stays selected wherever the new list places it.
        ReloadList(row.UserID);
        RefreshButtons();
        return;
    case TSysUsers::SaveResult::PasswordRule:
        PasswordEdit->setFocus();
        return;
    case TSysUsers::SaveResult::AlreadyDefined:
        UserIDEdit->setFocus();
        return;
    case TSysUsers::SaveResult::NotOneLine:
        // The first box refused, for correcting.
        for (QLineEdit *e : {UserIDEdit, NameEdit, FirstNameEdit, LastNameEdit})
            if (!IsOneLineText(e->text())) {
                e->setFocus();
                break;
            }
        return;
    default:
        return;
    }
}

void TSysUserForm::DeleteButtonClick()
{
    // The list is read again only after a real deletion, and its first row is then shown. With any
    // other result the grid and the boxes stay as they are.
    if (users_.Delete(UserIDEdit->text()) == TSysUsers::DeleteResult::Deleted) ReloadList();
}

void TSysUserForm::CancelButtonClick()
{
    // While adding, the button only gives up the new operator: the mode ends, the controls are
    // freed and the boxes are filled again from the current row. Otherwise it closes the window.
    if (EditMode == QLatin1String("I")) {
        EditMode.clear();
        RefreshButtons();
        RefreshSysUsers();
        return;
    }
    reject();
}

void TSysUserForm::PhotoButtonClick()
{
    const QString chosen = AskOpenFileName(this, PhotoButton->text(), ExeDir, QStringLiteral("Pictures (*.jpg *.jpeg *.bmp)"));
    if (chosen.isEmpty()) return;
    // The picture is kept in the program's photo folder under its own name.
    QDir().mkpath(HolderPhotoFolder());
    const QString name = QFileInfo(chosen).fileName();
    const QString target = HolderPhotoFolder() + name;
    // A picture chosen from the photo folder itself is already in place; without this check the
    // remove below would delete the very file that was chosen. For any other source the remove is
    // needed, because QFile::copy does not overwrite an existing file.
    if (QFileInfo(chosen).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
        QFile::remove(target);
        // A copy takes the source's mode: an operator's picture is kept to the station's user.
        if (QFile::copy(chosen, target)) KeepFilePrivate(target, QString(), false);
    }
    PhotoFile = name;
    // With pictures in the database the blob is stored at once, and the row is saved with it so
    // that the file name is kept too. Otherwise the new name stays in PhotoFile until Update is
    // pressed.
    if (serverKind() && IniCfg.MapSetting.MapFromDB) {
        LoadBlobFromFile(db_, QStringLiteral("S"), UserIDEdit->text(), target);
        UpdateButtonClick();
    }
    showPicture();
}

void TSysUserForm::Button1Click()
{
    {
        // The inner block destroys the dialog before the levels are read again.
        TPriorSelForm form(db_, this);
        form.exec();
    }
    const QString current = PriorityList->currentText();
    PriorityList->clear();
    PriorityList->addItems(users_.PriorityLevels());
    // The refill loses the selection, so it is put back by its text. If that level is gone,
    // setCurrentText finds nothing and the first entry stays chosen.
    PriorityList->setCurrentText(current);
}

void TSysUserForm::DeptAcc_BtnClick()
{
    {
        // The access groups may change in this dialog, so their list is refilled and its choice
        // restored in the same way as the priority levels.
        TDeptAccForm form(db_, this);
        ShowModal(form);
    }
    const QString current = GroupList->currentText();
    GroupList->clear();
    GroupList->addItems(users_.AccessGroups());
    GroupList->setCurrentText(current);
}

void TSysUserForm::ReportButtonClick()
{
    // Without a report service the click does nothing. Kind "S" gets a select sorted by user ID,
    // the other kinds the bare table name.
    if (IReportWindows *reports = Service<IReportWindows>()) reports->OpenReportSelection(InIntern(880, QStringLiteral("System User Report")), 5, QStringLiteral("UserID"),
                                     DBType == QLatin1String("S") ? QStringLiteral("select * from SysOpr order by userID") : QStringLiteral("sysopr"));
}
