/*
 * Two dialogs of the card holder windows, each working for the local tables and for the SQL
 * database according to DBType. The preferences dialog moves captions, sort order and the download
 * option between its controls and one of two editor objects, local_ or sql_, which does the
 * saving. The local form stays open and switches between editing and browsing, while the SQL form
 * is filled once and closes on a good save. The search dialog only collects a kind and a text; the
 * caller reads both after it is accepted.
 */
#include "cards/forms/CardPrefDlg.h"

#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/StationDb.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TCardPrefDlg::TCardPrefDlg(StationDb &db, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CardPrefDlg"));
    setWindowTitle(IntlMode ? GetIText(138) : QStringLiteral("Card Holder DB Preferences"));
    auto *top = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    top->addLayout(form);
    const QString caption = IntlMode ? GetIText(139) : QStringLiteral("User Definable");
    SaveButton = new QPushButton(this);
    CancelButton = new QPushButton(InIntern(14, QStringLiteral("&Cancel")), this);
    // DBType decides here which editor object exists, and the other methods then test the pointers
    // and not DBType. Controls of the other branch are not created, so code for one mode must not
    // touch them.
    if (DBType == QLatin1String("S")) {
        sql_ = new TSqlCardPrefEditor(db);
        Edit1 = new QLineEdit(sql_->Captions.value(0), this);
        Edit2 = new QLineEdit(sql_->Captions.value(1), this);
        form->addRow(caption + QStringLiteral(" #1:"), Edit1);
        form->addRow(caption + QStringLiteral(" #2:"), Edit2);
        // The third and fourth captions are optional. SaveButtonClick tests Edit3 to know whether
        // they exist, so the two editors must be made together.
        if (CardUserFieldsOn) {
            Edit3 = new QLineEdit(sql_->Captions.value(2), this);
            Edit4 = new QLineEdit(sql_->Captions.value(3), this);
            form->addRow(QStringLiteral("User Definable #3"), Edit3);
            form->addRow(QStringLiteral("User Definable #4"), Edit4);
        }
        ComboBox1 = new QComboBox(this); // typing blocked: a choice only
        ComboBox1->addItems(sql_->Items);
        ComboBox1->setCurrentIndex(sql_->SortIndex);
        CheckBox1 = new QCheckBox(InIntern(140, QStringLiteral("Auto-Download to Reader")), this);
        CheckBox1->setChecked(sql_->AutoDownload);
        form->addRow(InIntern(80, QStringLiteral("Sort Order:")), ComboBox1);
        form->addRow(CheckBox1);
        SaveButton->setText(InIntern(54, QStringLiteral("&Save")));
        CancelButton->setEnabled(true);
    } else {
        local_ = new TCardPrefEditor(db);
        User3Edit = new QLineEdit(this);
        User4Edit = new QLineEdit(this);
        SortBox = new QComboBox(this);
        AutoBox = new QCheckBox(InIntern(140, QStringLiteral(" Auto-Download to Reader")), this);
        form->addRow(caption + QStringLiteral(" #1:"), User3Edit);
        form->addRow(caption + QStringLiteral(" #2:"), User4Edit);
        form->addRow(InIntern(80, QStringLiteral("Sort Order:")), SortBox);
        form->addRow(AutoBox);
        // The controls are filled before their signals are connected, so opening the dialog does
        // not count as a change.
        showLocal();
        connect(User3Edit, &QLineEdit::textEdited, this, [this] { localChanged(); });
        connect(User4Edit, &QLineEdit::textEdited, this, [this] { localChanged(); });
        connect(SortBox, &QComboBox::activated, this, [this] { localChanged(); });
        connect(AutoBox, &QCheckBox::clicked, this, [this] { localChanged(); });
    }
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(SaveButton);
    buttons->addWidget(CancelButton);
    top->addLayout(buttons);
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    refreshButtons();
}

TCardPrefDlg::~TCardPrefDlg()
{
    delete local_;
    delete sql_;
}

// Callers ask this after the dialog has closed. The answer is still there because the editor
// object lives until the destructor.
bool TCardPrefDlg::SettingChanged() const { return local_ ? local_->SettingChanged : sql_->SettingChanged; }

void TCardPrefDlg::showLocal()
{
    filling_ = true;
    User3Edit->setText(local_->Prefs.User3);
    User4Edit->setText(local_->Prefs.User4);
    SortBox->clear();
    SortBox->addItems(local_->SortItems());
    // A stored sort order that is not in the list gives -1, and the first entry is shown in its
    // place.
    const int at = int(local_->SortItems().indexOf(local_->Prefs.SortOrder));
    SortBox->setCurrentIndex(at >= 0 ? at : 0);
    AutoBox->setChecked(local_->Prefs.AutoDownload);
    filling_ = false;
}

// Any change copies all four controls into the preferences, so they match the screen as a whole.
// Changed is called before the buttons are refreshed, because their state is read from Editing.
void TCardPrefDlg::localChanged()
{
    if (filling_) return;
    local_->Prefs.User3 = User3Edit->text();
    local_->Prefs.User4 = User4Edit->text();
    local_->Prefs.SortOrder = SortBox->currentText();
    local_->Prefs.AutoDownload = AutoBox->isChecked();
    local_->Changed();
    refreshButtons();
}

void TCardPrefDlg::refreshButtons()
{
    // The SQL form has no editing state: its buttons keep the captions and the enabled state given
    // in the constructor.
    if (!local_) return;
    SaveButton->setText(local_->Editing ? InIntern(54, QStringLiteral("&Save")) : InIntern(65, QStringLiteral("&Close")));
    CancelButton->setEnabled(local_->Editing);
}

void TCardPrefDlg::SaveButtonClick()
{
    if (sql_) {
        sql_->SortIndex = ComboBox1->currentIndex();
        sql_->SortText = ComboBox1->currentText();
        sql_->AutoDownload = CheckBox1->isChecked();
        // The caption list is built anew on each save with two entries, or four when the optional
        // editors exist. If the save fails, the dialog stays open with the typed values.
        sql_->Captions = {Edit1->text(), Edit2->text()};
        if (Edit3) sql_->Captions << Edit3->text() << Edit4->text();
        if (sql_->Save()) accept();
        return;
    }
    // Without a pending change the same button reads Close and only ends the dialog. After an edit
    // the first press saves and stays, and a second one closes.
    if (!local_->Editing) {
        accept();
        return;
    }
    if (local_->Save()) showLocal();
    refreshButtons();
}

void TCardPrefDlg::CancelButtonClick()
{
    if (sql_) {
        reject();
        return;
    }
    // On local tables Cancel drops the changes and shows the stored values again, with the dialog
    // still open; the SQL form above is closed instead.
    local_->Cancel();
    showLocal();
    refreshButtons();
}

TSearchCardForm::TSearchCardForm(StationDb &db, QWidget *parent) : QDialog(parent), sql_(DBType == QLatin1String("S"))
{
    setObjectName(QStringLiteral("SearchCardForm"));
    setWindowTitle(IntlMode ? GetIText(134) : QStringLiteral("Search "));
    auto *top = new QVBoxLayout(this);
    auto *group = new QButtonGroup(this);
    auto *kinds = new QVBoxLayout;
    top->addWidget(new QLabel(InIntern(362, QStringLiteral("Search By")), this));
    top->addLayout(kinds);
    const QString names[] = {InIntern(103, QStringLiteral("Card #")), InIntern(102, QStringLiteral("Staff #")),
                             FirstLastNames ? QStringLiteral("First Name") : InIntern(75, QStringLiteral("Name")), QString()};
    for (int i = 0; i < 4; ++i) {
        KindButtons[i] = new QRadioButton(names[i], this);
        // The button's id is the search kind itself, which ChooseKind and the caller use as an
        // index.
        group->addButton(KindButtons[i], i);
        kinds->addWidget(KindButtons[i]);
    }
    // The fourth kind has no fixed name. It appears only when it gets a caption, either further
    // down for the second card or in showEvent for the user field.
    KindButtons[3]->hide();
    SearchCard = new QLineEdit(this);
    // The mask accepts digits only, ten or six by TenDigitCard, and the box starts out filled with
    // zeros.
    if (TenDigitCard) {
        SearchCard->setInputMask(QStringLiteral("0000000000"));
        SearchCard->setText(QStringLiteral("0000000000"));
        SearchCard->setFixedWidth(75);
    } else {
        SearchCard->setInputMask(QStringLiteral("000000"));
        SearchCard->setText(QStringLiteral("000000"));
    }
    SearchStaff = new QLineEdit(this);
    SearchName = new QLineEdit(this);
    NameList = new QComboBox(this);
    NameList->setEditable(true);
    if (!sql_) {
        TQuery q(db.Database1.DatabaseName);
        // If the query fails the list stays empty, but a name can still be typed.
        if (db.RunSQL(q, QStringLiteral("select name from cards order by name"), true))
            for (q.First(); !q.Eof(); q.Next()) NameList->addItem(q.Fields(0).AsString().trimmed());
        // The first item added to an empty box becomes its current one, so the text is cleared to
        // start without a name.
        NameList->setCurrentText(QString());
        // Enter goes to the nearest name and on to OK.
        connect(NameList->lineEdit(), &QLineEdit::returnPressed, this, [this] {
            const QString typed = NameList->currentText();
            for (int i = 0; i < NameList->count(); ++i)
                if (NameList->itemText(i).compare(typed, Qt::CaseInsensitive) >= 0) {
                    NameList->setCurrentIndex(i);
                    break;
                }
            OkButton->setFocus();
        });
    }
    SearchCard2 = new QLineEdit(this);
    SearchCard2->setInputMask(QStringLiteral("000000"));
    SearchUDF1 = new QLineEdit(this);
    for (QWidget *w : {static_cast<QWidget *>(SearchCard), static_cast<QWidget *>(SearchStaff), static_cast<QWidget *>(SearchName),
                       static_cast<QWidget *>(NameList), static_cast<QWidget *>(SearchCard2), static_cast<QWidget *>(SearchUDF1)})
        top->addWidget(w);
    if (SCAllowDupOn) {
        KindButtons[3]->setText(QStringLiteral("2nd Card#"));
        KindButtons[3]->show();
    }
    OkButton = new QPushButton(InIntern(54, QStringLiteral("&OK")), this);
    CancelButton = new QPushButton(InIntern(14, QStringLiteral("&Cancel")), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    top->addLayout(buttons);
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { ChooseKind(id); });
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    for (QLineEdit *e : {SearchCard, SearchStaff, SearchName, SearchCard2})
        connect(e, &QLineEdit::returnPressed, this, [this] { OkButtonClick(); });
    // This must come after all the controls are made, because it shows, hides and focuses them.
    ChooseKind(0);
}

// The caption is only remembered here and takes effect in showEvent, so it must be set before the
// dialog is shown.
void TSearchCardForm::SetUser3Caption(const QString &caption) { caption_ = caption; }

void TSearchCardForm::showEvent(QShowEvent *event)
{
    if (!SCAllowDupOn && !caption_.isEmpty()) {
        KindButtons[3]->setText(caption_);
        KindButtons[3]->show();
    }
    QDialog::showEvent(event);
}

// Accepts 0 to 3, since the number indexes both arrays without a check. Checking the button from
// code does not send idClicked, so the call does not come back here.
void TSearchCardForm::ChooseKind(int kind)
{
    kind_ = kind;
    KindButtons[kind]->setChecked(true);
    SearchCard->setVisible(kind == 0);
    SearchStaff->setVisible(kind == 1);
    SearchName->setVisible(kind == 2 && sql_);
    NameList->setVisible(kind == 2 && !sql_);
    SearchCard2->setVisible(kind == 3 && SCAllowDupOn);
    SearchUDF1->setVisible(kind == 3 && !SCAllowDupOn);
    // The cast is needed because a line edit and a combo box have no common type that the
    // conditional could find by itself.
    QWidget *shown[] = {SearchCard, SearchStaff, sql_ ? static_cast<QWidget *>(SearchName) : NameList,
                        SCAllowDupOn ? SearchCard2 : SearchUDF1};
    shown[kind]->setFocus();
}

void TSearchCardForm::OkButtonClick()
{
    // On local tables the name was typed into the list box. It is copied before the dialog closes,
    // so the caller can read SearchName in both modes.
    if (!sql_) SearchName->setText(NameList->currentText());
    accept();
}
