/*
 * Builds four small modal dialogs and reads back what the operator entered or chose. Each one is
 * filled by its constructor or by a load call, run by its opener, and then asked for its outcome
 * through a field or a method that stays readable after it closes. Only the new-name dialog stores
 * anything itself, through the level service. The find list hands duplicating back to its opener,
 * and the reader detail only reads from the database.
 */
#include "access/forms/LevelDialogs.h"

#include "access/LevelService.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The stretch comes first, so it takes the spare width and the buttons sit at the right. The row
// has no parent yet; the caller's addLayout gives it one.
QHBoxLayout *buttonRow(std::initializer_list<QPushButton *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton *b : buttons) row->addWidget(b);
    return row;
}
} // namespace

TNewAccForm::TNewAccForm(TLevelService &levels, QWidget *parent) : QDialog(parent), levels_(levels)
{
    setWindowTitle(InIntern(246, QStringLiteral("New Accessibility")));
    NameEdit = new QLineEdit(this);
    // The field itself enforces the limit: a text of 15 characters is cut to its first 12, whether
    // typed or set by code.
    NameEdit->setMaxLength(12);
    UpdateButton = new QPushButton(InIntern(132, QStringLiteral("&Update")), this);
    CancelButton = new QPushButton(InIntern(41, QStringLiteral("&Cancel")), this);
    auto *form = new QFormLayout;
    form->addRow(InIntern(164, QStringLiteral("Accessibility Category Name")), NameEdit);
    auto *v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addLayout(buttonRow({UpdateButton, CancelButton}));
    connect(UpdateButton, &QPushButton::clicked, this, &TNewAccForm::UpdateButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Stored is set before accept(), because the opener reads it once the modal run ends. It stays 0
// on every other path, and a blank name simply leaves the dialog open.
void TNewAccForm::UpdateButtonClick()
{
    switch (levels_.NewLevel(NameEdit->text())) {
    case TNewLevel::Stored:
        Stored = 1;
        accept();
        return;
    case TNewLevel::Blank: return;
    case TNewLevel::NotOneLine:
        // Refused (and said why): the name stays for correcting.
        NameEdit->setFocus();
        return;
    case TNewLevel::Exists:
    case TNewLevel::Failed:
        // The local tables keep the dialog open for another name; the server reports nothing stored.
        if (levels_.SqlDatabase()) reject();
        return;
    }
}

TFindAccForm::TFindAccForm(const QStringList &tags, const QString &current, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(InIntern(56, QStringLiteral("Find")));
    Grid = new QListWidget(this);
    // With this policy the list shows its own actions as the pop-up menu, so adding the action to
    // Grid is enough.
    Grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *dup = new QAction(QStringLiteral("Duplicate"), Grid);
    Grid->addAction(dup);
    CloseButton = new QPushButton(InIntern(41, QStringLiteral("Close")), this);
    auto *v = new QVBoxLayout(this);
    v->addWidget(new QLabel(InIntern(164, QStringLiteral("Tag Name")), this));
    v->addWidget(Grid);
    v->addLayout(buttonRow({CloseButton}));
    SetTags(tags, current);
    connect(Grid, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    // Closing accepts, as a double-click does; the opener then asks Chosen() for the current row.
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(dup, &QAction::triggered, this, &TFindAccForm::Duplicate1Click);
}

// Also called while the dialog is open, after a duplicate was made, to show the new list with the
// new name current.
void TFindAccForm::SetTags(const QStringList &tags, const QString &current)
{
    Grid->clear();
    Grid->addItems(tags);
    // The match is on the whole text but ignores case: with A, B, C and current "b", row 1 is
    // chosen. Without a match row 0 is taken; in an empty list that selects nothing and Chosen()
    // is empty.
    const auto found = Grid->findItems(current, Qt::MatchFixedString);
    Grid->setCurrentRow(found.isEmpty() ? 0 : Grid->row(found.first()));
}

QString TFindAccForm::Chosen() const { return Grid->currentItem() ? Grid->currentItem()->text() : QString(); }

void TFindAccForm::Duplicate1Click()
{
    // The menu entry exists even when the opener set no function, and calling an empty
    // std::function throws, so this is checked first.
    if (!Duplicate || Chosen().isEmpty()) return;
    Duplicate(Chosen());
}

TDupAccForm::TDupAccForm(const QString &source, const QString &proposal, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Duplicate"));
    SourceEdit = new QLineEdit(source, this);
    SourceEdit->setReadOnly(true);
    NameEdit = new QLineEdit(proposal, this);
    NameEdit->setMaxLength(12);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Duplicate Accessibility:"), SourceEdit);
    form->addRow(QStringLiteral("As:"), NameEdit);
    auto *v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addLayout(buttonRow({OKButton, CancelButton}));
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// An empty answer means either that the dialog was not accepted or that the name was blank after
// trimming, so callers need one check for both.
QString TDupAccForm::Result() const { return result() == QDialog::Accepted ? NameEdit->text().trimmed() : QString(); }

TRdrDetailForm::TRdrDetailForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(InIntern(308, QStringLiteral("Reader Detail")));
    auto *form = new QFormLayout;
    // Adds a captioned line to the form and returns its empty value label, which Load() fills
    // later.
    auto row = [&](int no, const char *text) {
        auto *l = new QLabel(this);
        form->addRow(InIntern(no, QLatin1String(text)), l);
        return l;
    };
    NameLabel = row(60, "Reader Name");
    PointLabel = row(226, "Logical Point #");
    TypeLabel = row(227, "Controller Type");
    DescriptionLabel = row(165, "Description");
    LocationLabel = row(304, "Location Code");
    OKButton = new QPushButton(InIntern(54, QStringLiteral("OK")), this);
    auto *v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addLayout(buttonRow({OKButton}));
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

// When the query gives false, this returns before any label is touched, so the opener must not
// show the dialog then.
bool TRdrDetailForm::Load(StationDb &db, const QString &reader)
{
    TQuery q(db.Database1.DatabaseName);
    if (!db.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:r"), {{QStringLiteral("r"), reader}}, true)) return false;
    auto f = [&q](const char *name) { return q.FieldByName(QLatin1String(name)).AsString().trimmed(); };
    NameLabel->setText(f("tag_name"));
    PointLabel->setText(f("logical_point"));
    TypeLabel->setText(f("controller_type"));
    DescriptionLabel->setText(f("Description"));
    LocationLabel->setText(f("location"));
    return true;
}
