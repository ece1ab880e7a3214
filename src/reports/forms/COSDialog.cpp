/*
 * Lets the user pick a folder, a file type and a name to save under, with choice_ as the one place
 * the selection is kept. The widgets hand their changes to it and are then filled again from it,
 * so label, tree and file list follow the same folder and type. OK turns the choice into a full
 * path in FileName and Cancel empties it, which is what the caller reads once the dialog has
 * closed.
 */
#include "reports/forms/COSDialog.h"

#include "platform/forms/FileDialogs.h"

#include "core/LocalText.h"

#include <QComboBox>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>

TCOSDialog::TCOSDialog(const QString &folder, const QString &fileName, QWidget *parent)
    : TFormBase<QDialog>(parent), folder_(folder), proposed_(fileName)
{
    setObjectName(QStringLiteral("TCOSDialog"));
    setWindowTitle(InIntern(89, QStringLiteral("Save as")));
    auto *g = new QGridLayout(this);
    dirs_ = FolderTreeModel();
    DirectoryListBox1 = new QTreeView(this);
    DirectoryListBox1->setModel(dirs_);
    // The file system model brings further columns besides the name; only column 0 is wanted in a
    // folder tree.
    for (int c = 1; c < dirs_->columnCount(); ++c) DirectoryListBox1->hideColumn(c);
    DirectoryListBox1->setHeaderHidden(true);
    Label2 = new QLabel(this);
    FileListBox1 = new QListWidget(this);
    FilterComboBox1 = new QComboBox(this);
    for (const TSaveFileType &t : TSaveChoice::FileTypes()) FilterComboBox1->addItem(t.Text);
    // No type is picked at the start. The handler below listens to activated, which only a user's
    // choice raises, so this call does not reach FileTypeChosen.
    FilterComboBox1->setCurrentIndex(-1);
    Edit1 = new QLineEdit(this);
    OKButton = new QPushButton(InIntern(54, QStringLiteral("OK")), this);
    CancelButton = new QPushButton(InIntern(14, QStringLiteral("Cancel")), this);
    g->addWidget(new QLabel(InIntern(409, QStringLiteral("File name:")), this), 0, 0);
    g->addWidget(Edit1, 1, 0);
    g->addWidget(FileListBox1, 2, 0);
    g->addWidget(new QLabel(InIntern(785, QStringLiteral("Files of type:")), this), 3, 0);
    g->addWidget(FilterComboBox1, 4, 0);
    g->addWidget(new QLabel(InIntern(377, QStringLiteral("Folder:")), this), 0, 1);
    g->addWidget(Label2, 1, 1);
    g->addWidget(DirectoryListBox1, 2, 1, 3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    g->addLayout(buttons, 5, 0, 1, 2);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    connect(FileListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem *i) { Edit1->setText(i->text()); });
    connect(FileListBox1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *i) {
        Edit1->setText(i->text());
        OKButtonClick();
    });
    connect(DirectoryListBox1, &QTreeView::clicked, this, [this](const QModelIndex &i) { FolderChosen(dirs_->filePath(i)); });
    connect(FilterComboBox1, &QComboBox::activated, this, [this](int i) { FileTypeChosen(i); });
    choice_.Show(folder_, proposed_);
}

void TCOSDialog::FormShow()
{
    choice_.Show(folder_, proposed_);
    Edit1->setText(choice_.Name);
    FolderChosen(choice_.Folder);
}

void TCOSDialog::FolderChosen(const QString &folder)
{
    choice_.SetFolder(folder);
    Label2->setText(choice_.Folder);
    const QModelIndex i = dirs_->index(choice_.Folder);
    // A folder the model cannot find gives an invalid index: the tree then stays where it was,
    // while the label and the file list still change.
    if (i.isValid()) {
        DirectoryListBox1->setCurrentIndex(i);
        DirectoryListBox1->scrollTo(i);
    }
    refreshFiles();
}

void TCOSDialog::FileTypeChosen(int index)
{
    choice_.SetFileType(index);
    refreshFiles();
}

void TCOSDialog::refreshFiles()
{
    FileListBox1->clear();
    FileListBox1->addItems(choice_.Files());
}

void TCOSDialog::OKButtonClick()
{
    // Typing in Edit1 does not touch choice_, so the name has to be copied over before Accept
    // builds the path from it.
    choice_.Name = Edit1->text();
    FileName = choice_.Accept();
    accept();
}

void TCOSDialog::CancelButtonClick()
{
    FileName.clear();
    reject();
}
