/*
 * Builds the small modal windows used by the card holder editors and offers them as one
 * ICardHolderDialogs service. Each request creates its window on the stack, runs it with exec()
 * and then reads the result from the window's members. The list and loan windows keep their state
 * in List and Loan: handlers pass typed text in, the logic answers, and the widgets are set from
 * it. The picture and camera windows write photo files instead. InstallCardCompanionForms
 * publishes the service, and RemoveCardCompanionForms withdraws it before destroying the object
 * behind it.
 */
#include "cards/forms/CardCompanionForms.h"
#include "host/PlugContext.h"

#include "cards/Photos.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/StationDb.h"
#include "cards/CameraCapture.h"
#include "cards/CardHolderDialogs.h"
#include "core/TypedServices.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Query.h"
#include "platform/VideoCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>

namespace {
// The id counts only in IntlMode; otherwise the literal is shown, so a new caption needs both.
QString caption(int id, const char *text) { return IntlMode ? GetIText(id) : QString::fromUtf8(text); }
} // namespace

// ---- departments and positions ----

TDeptForm::TDeptForm(StationDb &db, const QString &listTable, QWidget *parent) : QDialog(parent), List(db)
{
    // The table name has to be in place before Positions() picks the title and FormShow() prepares
    // the list.
    List.ListTable = listTable;
    setWindowTitle(List.Positions() ? InIntern(73, QStringLiteral("Position List")) : InIntern(72, QStringLiteral("Department")));
    Grid = new QListWidget(this);
    Edit1 = new QLineEdit(this);
    Edit1->setMaxLength(25);
    Edit1->setVisible(false);
    AButton = new QPushButton(caption(63, "&Add"), this);
    DButton = new QPushButton(caption(58, "&Del"), this);
    EButton = new QPushButton(caption(187, "&Edit"), this);
    CButton = new QPushButton(caption(41, "&Close"), this);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {AButton, DButton, EButton, CButton}) buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Grid);
    layout->addWidget(Edit1);
    layout->addLayout(buttons);
    connect(Grid, &QListWidget::currentRowChanged, this, [this](int row) {
        // Qt reports row -1 when no row is current. The guard keeps List.Current at its last real
        // row in that case.
        if (row >= 0) List.Current = row;
        RefreshButtons();
    });
    connect(AButton, &QPushButton::clicked, this, [this] {
        List.AButtonClick();
        // RefreshButtons shows the edit box if the click opened an edit, so it runs before the box
        // is given the focus.
        RefreshButtons();
        Edit1->setFocus();
    });
    connect(EButton, &QPushButton::clicked, this, [this] {
        // The typed text must reach List before the click is handled, since RefreshButtons later
        // overwrites the box with List.Edit1.
        List.Edit1 = Edit1->text();
        // One button both opens and saves an edit. The state is read before EButtonClick, which
        // may change it, so the list is refilled only when an open edit was accepted, not when one
        // has just begun.
        const bool saving = List.Editing();
        if (List.EButtonClick() && saving) showList();
        RefreshButtons();
        if (List.Editing()) Edit1->setFocus();
    });
    connect(CButton, &QPushButton::clicked, this, [this] {
        // A false answer keeps the window open, and the refresh then shows whatever state the
        // click left in List.
        if (List.CbuttonClick()) accept();
        RefreshButtons();
    });
    connect(DButton, &QPushButton::clicked, this, [this] {
        if (List.DButtonClick()) showList();
        RefreshButtons();
    });
    List.FormShow();
    showList();
}

void TDeptForm::showList()
{
    // Clearing and refilling would fire currentRowChanged and could change List.Current before
    // setCurrentRow reads it below. The block lasts until the method returns, so the row handler
    // does not refresh the buttons either; the click handlers do that themselves after calling
    // this.
    const QSignalBlocker block(Grid);
    Grid->clear();
    Grid->addItems(List.Tags);
    Grid->setCurrentRow(List.Current);
}

// Copies state one way, from List to the widgets. Any handler that needs the typed text has to
// store it in List.Edit1 before calling this.
void TDeptForm::RefreshButtons()
{
    AButton->setEnabled(List.AddEnabled());
    DButton->setEnabled(List.DelEnabled());
    EButton->setText(List.EditCaption());
    CButton->setText(List.CloseCaption());
    Edit1->setVisible(List.Editing());
    // Setting equal text again would still move the cursor to the end, so the box is touched only
    // when the text differs.
    if (Edit1->text() != List.Edit1) Edit1->setText(List.Edit1);
}

// ---- temporary replacement card ----

TTempCardForm::TTempCardForm(StationDb &db, const QString &staffNo, const QString &origCard, const QString &dept, const QString &name,
                             QWidget *parent)
    : QDialog(parent), Loan(db), db_(db)
{
    // Longer values are cut, not refused: an original card of "12345678" is kept as "123456".
    Loan.StaffNo = staffNo.left(12);
    Loan.OrigCardNo = origCard.left(6);
    Loan.DepLabel = dept;
    Loan.NamLabel = name;
    setWindowTitle(caption(616, "Temporary Replacement Card"));
    MaskEdit1 = new QLineEdit(this);
    // The pattern admits zero to six digits, so an empty box passes the validator and it is left
    // to Loan.Button1Click to accept or refuse it.
    MaskEdit1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), MaskEdit1));
    Button1 = new QPushButton(caption(618, "&Issue"), this);
    Button2 = new QPushButton(caption(619, "&Return"), this);
    Button3 = new QPushButton(caption(14, "&Cancel"), this);
    Grid = new QTableWidget(this);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *form = new QGridLayout;
    form->addWidget(new QLabel(caption(72, "Department :"), this), 0, 0);
    form->addWidget(new QLabel(dept, this), 0, 1);
    form->addWidget(new QLabel(caption(75, "Name :"), this), 1, 0);
    form->addWidget(new QLabel(name, this), 1, 1);
    form->addWidget(new QLabel(caption(617, "Temporary Card Number :"), this), 2, 0);
    form->addWidget(MaskEdit1, 2, 1);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {Button1, Button2, Button3}) buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Grid);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, [this] {
        Loan.CardText = MaskEdit1->text();
        // A refused issue leaves the window open with the typed number still there and the cursor
        // back in the box.
        if (Loan.Button1Click()) accept();
        else MaskEdit1->setFocus();
    });
    connect(Button2, &QPushButton::clicked, this, [this] {
        if (Loan.Button2Click()) accept();
    });
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
    // FormShow sets up Loan first, because refresh only copies its flags, card text and grid query
    // into the widgets.
    Loan.FormShow();
    refresh();
}

void TTempCardForm::refresh()
{
    Button1->setEnabled(Loan.IssueEnabled);
    Button2->setEnabled(Loan.ReturnEnabled);
    MaskEdit1->setText(Loan.CardText);
    MaskEdit1->setReadOnly(Loan.CardReadOnly);
    MaskEdit1->setFocus();
    // Field names and titles are matched by position, so "date_issue" at index 1 fills the "Issue
    // Date" column. Both lists must keep the same order and length: the loop below runs to the
    // number of titles and would read past this array if a title were added alone.
    static const char *const fields[] = {"staff_number", "date_issue", "temp_card", "date_return", "original_card", "status", "name"};
    const QStringList titles{caption(102, "Staff #"), caption(620, "Issue Date"), caption(617, "Temporary Card"), caption(621, "Return Date"),
                             caption(622, "Own Card"), caption(190, "Status"), caption(75, "Name")};
    Grid->setColumnCount(int(titles.size()));
    Grid->setHorizontalHeaderLabels(titles);
    TQuery q(db_.Database1.DatabaseName);
    db_.RunSQL(q, Loan.GridSQL(), true);
    // The rows must exist before the loop, because setItem does not create them. The table takes
    // ownership of the items.
    Grid->setRowCount(q.RecordCount());
    int row = 0;
    for (q.First(); !q.Eof(); q.Next(), ++row)
        for (int c = 0; c < int(titles.size()); ++c)
            Grid->setItem(row, c, new QTableWidgetItem(q.FieldByName(QString::fromLatin1(fields[c])).AsString().trimmed()));
}

// ---- picture picker ----

TLoadImageDlg::TLoadImageDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(caption(205, "Image"));
    FolderEdit = new QLineEdit(this);
    FileListBox1 = new QListWidget(this);
    Edit1 = new QLineEdit(this);
    Image1 = new QLabel(this);
    Image1->setFixedSize(97, 119);
    Image1->setAlignment(Qt::AlignCenter);
    Edit2 = new QLineEdit(this);
    Edit3 = new QLineEdit(this);
    Edit4 = new QLineEdit(this);
    for (QLineEdit *e : {Edit2, Edit3, Edit4}) e->setReadOnly(true);
    auto *load = new QPushButton(caption(206, "&Load"), this);
    ok_ = new QPushButton(caption(54, "&OK"), this);
    auto *cancel = new QPushButton(caption(14, "Canc&el"), this);
    auto *grid = new QGridLayout(this);
    grid->addWidget(FolderEdit, 0, 0, 1, 2);
    grid->addWidget(FileListBox1, 1, 0, 4, 1);
    grid->addWidget(Image1, 1, 1);
    grid->addWidget(new QLabel(caption(207, "Width"), this), 2, 1);
    grid->addWidget(Edit2, 2, 2);
    grid->addWidget(new QLabel(caption(208, "Height"), this), 3, 1);
    grid->addWidget(Edit3, 3, 2);
    grid->addWidget(new QLabel(caption(209, "Bits per Pixel"), this), 4, 1);
    grid->addWidget(Edit4, 4, 2);
    grid->addWidget(Edit1, 5, 0);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {load, ok_, cancel}) buttons->addWidget(b);
    grid->addLayout(buttons, 6, 0, 1, 3);
    connect(FolderEdit, &QLineEdit::editingFinished, this, [this] { SetFolder(FolderEdit->text()); });
    connect(FileListBox1, &QListWidget::currentTextChanged, Edit1, &QLineEdit::setText);
    connect(FileListBox1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        // Double-clicking the row that is already current sends no text change, so the name is set
        // here; otherwise a name typed by hand would be loaded instead of the clicked file.
        Edit1->setText(item->text());
        Button1Click();
    });
    connect(load, &QPushButton::clicked, this, &TLoadImageDlg::Button1Click);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Fills the file list at once, so the picker opens on the home folder.
    SetFolder(QDir::homePath());
}

// Setting FolderEdit from code does not raise editingFinished, so this cannot call itself through
// that connection. A folder that does not exist simply gives an empty list. The name patterns
// ignore case, so "A.JPG" is listed too.
void TLoadImageDlg::SetFolder(const QString &folder)
{
    Folder = folder;
    FolderEdit->setText(folder);
    FileListBox1->clear();
    FileListBox1->addItems(QDir(folder).entryList({QStringLiteral("*.bmp"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, QDir::Files,
                                                  QDir::Name | QDir::IgnoreCase));
}

void TLoadImageDlg::Button1Click()
{
    const QString name = Edit1->text().trimmed();
    // An empty name or one that is not a file ends the call early, leaving the preview, PickedPath
    // and the photo folder as they were.
    if (name.isEmpty() || !QFileInfo(PickedSourcePath(Folder, name)).isFile()) return;
    PickedPath = name;
    QImageReader reader(PickedSourcePath(Folder, name));
    Picture = reader.read();
    if (Picture.isNull()) {
        MsgBox::Inform(QString(), QStringLiteral("Image Display Error : ") + reader.errorString());
        Edit2->setText(QStringLiteral("0"));
        Edit3->setText(QStringLiteral("0"));
        Edit4->setText(QStringLiteral("0"));
        Image1->clear();
    } else {
        Edit2->setText(QString::number(Picture.width()));
        Edit3->setText(QString::number(Picture.height()));
        Edit4->setText(QString::number(Picture.depth()));
        // The picture is fitted into the 97 x 119 label without distortion: one of 400 x 300 is
        // limited by the width and becomes 97 x 72.
        Image1->setPixmap(QPixmap::fromImage(Picture.scaled(Image1->size(), Qt::KeepAspectRatio)));
    }
    // The copy goes where the editors, the camera and the delete look for it.
    PutIntoDir(BaseFolder == ExeDir ? HolderPhotoFolder() : BaseFolder + QStringLiteral("photo/"), QString(), Folder, name, PickedPath);
}

// ---- camera snapshot ----

TSnapShotForm::TSnapShotForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("SnapShot"));
    Panel4 = new QLabel(this);
    Panel4->setFixedSize(160, 120);
    Panel4->setAlignment(Qt::AlignCenter);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Button9 = new QPushButton(QStringLiteral("Snap"), this);
    Button1 = new QPushButton(QStringLiteral("Settings"), this);
    Button12 = new QPushButton(QStringLiteral("Video Format"), this);
    Button11 = new QPushButton(QStringLiteral("Video Source"), this);
    Button7 = new QPushButton(QStringLiteral("On Video"), this);
    Button8 = new QPushButton(QStringLiteral("Off Video"), this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Panel4);
    auto *row = new QHBoxLayout;
    row->addWidget(Button9);
    row->addWidget(Button1);
    layout->addLayout(row);
    // The video buttons stay out of sight until "Settings" opens them.
    for (QPushButton *b : {Button12, Button11, Button7, Button8}) {
        layout->addWidget(b);
        b->hide();
    }
    connect(Button9, &QPushButton::clicked, this, &TSnapShotForm::SnapShot);
    connect(Button1, &QPushButton::clicked, this, &TSnapShotForm::Button1Click);
    connect(Button12, &QPushButton::clicked, this, [] {
        // The service is looked up on each click and not stored, so the button does nothing while
        // no capture service is published.
        if (ICameraCapture *capture = Service<ICameraCapture>()) capture->ShowFormatDialog();
    });
    connect(Button11, &QPushButton::clicked, this, [] {
        if (ICameraCapture *capture = Service<ICameraCapture>()) capture->ShowSourceDialog();
    });
    connect(Button7, &QPushButton::clicked, this, &TSnapShotForm::OnVideo);
    connect(Button8, &QPushButton::clicked, this, &TSnapShotForm::OffVideo);
    // The preview starts with the window. The "No camera" text comes after it, so it is the last
    // thing written to the panel here.
    OnVideo();
    if (!VideoCapture::CameraPresent()) Panel4->setText(QStringLiteral("No camera"));
}

// Closes the capture window while Panel4 still exists, since child widgets are destroyed only
// after this body has run.
TSnapShotForm::~TSnapShotForm() { OffVideo(); }

// The order matters: the panel is named first, then the capture window is opened, and only an
// opened one gets a frame limit and a preview. Without a service or an open window the method
// stops quietly.
void TSnapShotForm::OnVideo()
{
    VideoCapture::SetCapturePanel(Panel4);
    ICameraCapture *capture = Service<ICameraCapture>();
    if (!capture || !capture->OpenWindow()) return;
    capture->SetFrameLimit(45);
    capture->StartPreview();
}

void TSnapShotForm::OffVideo()
{
    if (ICameraCapture *capture = Service<ICameraCapture>()) capture->CloseWindow();
}

void TSnapShotForm::Button1Click()
{
    // Button7 stands for all four, which are always switched together. isHidden() tells whether
    // the button itself was hidden, independent of whether its parent is on screen.
    const bool show = Button7->isHidden();
    for (QPushButton *b : {Button12, Button11, Button7, Button8}) b->setVisible(show);
}

// Closes the window with accept() whether or not a frame was caught, so the caller must look at
// Saved, which stays false when there is no frame. PhotoName has to be set before the window runs.
void TSnapShotForm::SnapShot()
{
    const QImage frame = VideoCapture::GrabFrame();
    if (frame.isNull()) MsgBox::Inform(QString(), QStringLiteral("No camera"));
    else Saved = SaveSnapShot(frame, HolderPhotoFolder(), PhotoName);
    accept();
}

namespace {
// The companion windows, each modal over the main window.
class TCardHolderDialogsAnswer final : public ICardHolderDialogs {
public:
    // Both the database and the parent are only referred to, so they must outlive this object.
    TCardHolderDialogsAnswer(StationDb &db, QWidget *parent) : db_(db), parent_(parent) {}
    void OpenListEditor(const QString &list, const QString &caption) override
    {
        // An empty list name falls back to "User1". The caption, when given, replaces the title
        // the constructor chose.
        TDeptForm f(db_, list.isEmpty() ? QStringLiteral("User1") : list, parent_);
        if (!caption.isEmpty()) f.setWindowTitle(caption);
        f.exec();
    }
    TTempCardOutcome TempCardDialog(const QString &staff, const QString &card, const QString &department, const QString &name) override
    {
        TTempCardForm f(db_, staff, card, department, name, parent_);
        f.exec();
        // The result of exec() is not needed: Outcome tells what happened, and the card text is
        // returned even after a cancel.
        return {f.Loan.Outcome, f.MaskEdit1->text().trimmed()};
    }
    QString PickPicture(const QString &) override
    {
        TLoadImageDlg f(parent_);
        // BaseFolder is static, so this default is set once and a folder assigned earlier is kept.
        // It must be set before exec(), as loading a picture reads it.
        if (TLoadImageDlg::BaseFolder.isEmpty()) TLoadImageDlg::BaseFolder = ExeDir;
        // Returns a bare file name, not a path, and an empty string when the picker is cancelled.
        return f.exec() == QDialog::Accepted ? f.Edit1->text().trimmed() : QString();
    }
    bool SnapShot(const QString &card) override
    {
        TSnapShotForm f(parent_);
        // With an empty card the photo keeps the default PhotoName, "xxx".
        if (!card.isEmpty()) f.PhotoName = card;
        f.exec();
        return f.Saved;
    }

private:
    StationDb &db_;
    QWidget *parent_;
};

// Holds the one published object for the install and remove functions; it is empty until the first
// install and after a removal.
std::unique_ptr<TCardHolderDialogsAnswer> &cardHolderDialogsAnswer()
{
    static std::unique_ptr<TCardHolderDialogsAnswer> answer;
    return answer;
}
} // namespace

void InstallCardCompanionForms(StationDb &db, QWidget *parent)
{
    // Withdraws an earlier installation first, so a repeated call replaces the object and never
    // leaves a destroyed one published.
    RemoveCardCompanionForms();
    cardHolderDialogsAnswer() = std::make_unique<TCardHolderDialogsAnswer>(db, parent);
    PublishService<ICardHolderDialogs>(cardHolderDialogsAnswer().get(), QStringLiteral("card companion windows"));
}

void RemoveCardCompanionForms()
{
    // Makes a call without an installation, or a second removal, do nothing.
    if (!cardHolderDialogsAnswer()) return;
    // The service was published as a raw pointer, so it is withdrawn before reset() frees the
    // object; the other order would leave a dangling pointer published.
    WithdrawService<ICardHolderDialogs>(cardHolderDialogsAnswer().get());
    cardHolderDialogsAnswer().reset();
}
