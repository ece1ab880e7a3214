/*
 * Runs the visitor card dialog: each button passes the typed card number or a choice to cards_,
 * then shows the returned text and reloads the list from it. The recovery panel lies over the same
 * grid and works from overdue_, a snapshot whose order matches the rows of DBGrid2. Showing or
 * hiding the visitor cards also closes the dialog as accepted.
 */
#include "cards/forms/VCardForm.h"

#include "platform/MessageBox.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TVCardForm::TVCardForm(StationDb &db, QWidget *parent) : QDialog(parent), cards_(db)
{
    setObjectName(QStringLiteral("VCardForm"));
    resize(463, 201);
    auto *grid = new QGridLayout(this);
    DBGrid1 = new QListWidget(this);
    grid->addWidget(DBGrid1, 0, 0, 7, 1);
    grid->addWidget(new QLabel(QStringLiteral("Card No.:"), this), 0, 1);
    Edit1 = new QLineEdit(this);
    grid->addWidget(Edit1, 1, 1);
    int row = 2;
    // Each call takes the next row, so the order of the calls below is the order on screen.
    auto button = [&](const QString &caption, void (TVCardForm::*slot)()) {
        auto *b = new QPushButton(caption, this);
        grid->addWidget(b, row++, 1);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    Button1 = button(QStringLiteral("Add"), &TVCardForm::Button1Click);
    Button2 = button(QStringLiteral("Del"), &TVCardForm::Button2Click);
    Button5 = button(QStringLiteral("Find"), &TVCardForm::Button5Click);
    Button3 = button(QStringLiteral("Show Visitor Cards in DB"), &TVCardForm::Button3Click);
    Button4 = button(QStringLiteral("Hide  Visitor Cards in DB"), &TVCardForm::Button4Click);
    Button6 = button(QStringLiteral("Recover Removed Cards"), &TVCardForm::Button6Click);

    Panel1 = new QWidget(this);
    auto *panel = new QVBoxLayout(Panel1);
    DBGrid2 = new QListWidget(Panel1);
    Memo1 = new QPlainTextEdit(Panel1);
    Memo1->setReadOnly(true);
    Button7 = new QPushButton(QStringLiteral("Recover Card"), Panel1);
    Button8 = new QPushButton(QStringLiteral("<<  Back"), Panel1);
    for (QWidget *w : {static_cast<QWidget *>(DBGrid2), static_cast<QWidget *>(Memo1), static_cast<QWidget *>(Button7),
                       static_cast<QWidget *>(Button8)})
        panel->addWidget(w);
    connect(Button7, &QPushButton::clicked, this, &TVCardForm::Button7Click);
    connect(Button8, &QPushButton::clicked, this, &TVCardForm::Button8Click);
    // After six buttons row has gone from 2 to 8, so the panel covers rows 0 to 7 in both columns
    // and hides everything beneath it.
    grid->addWidget(Panel1, 0, 0, row, 2);
    Panel1->hide();

    connect(DBGrid1, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { Edit1->setText(item->text()); });
    cards_.FormCreate();
    RefreshCardList();
    if (DBGrid1->count() > 0) Edit1->setText(DBGrid1->item(0)->text());
}

void TVCardForm::say(const QString &text)
{
    if (!text.isEmpty()) MsgBox::Inform(windowTitle(), text);
}

void TVCardForm::RefreshCardList()
{
    DBGrid1->clear();
    DBGrid1->addItems(cards_.CardList());
    setWindowTitle(QStringLiteral("Visitor Cards (") + QString::number(DBGrid1->count()) + QStringLiteral(")"));
}

void TVCardForm::Button1Click()
{
    const QString text = cards_.Add(Edit1->text());
    RefreshCardList();
    say(text);
    // The focus depends on the wording of the message: a text from Add that no longer starts with
    // "Invalid" would leave the focus where it was.
    if (text.startsWith(QLatin1String("Invalid"))) Edit1->setFocus();
}

void TVCardForm::Button2Click()
{
    const QString text = cards_.Delete(Edit1->text());
    RefreshCardList();
    say(text);
}

void TVCardForm::Button5Click()
{
    QString message;
    const int at = cards_.Find(Edit1->text(), message);
    // The index is used directly as a list row, so DBGrid1 must keep the order in which cards_
    // counts.
    if (at >= 0) DBGrid1->setCurrentRow(at);
    say(message);
}

void TVCardForm::Button3Click()
{
    cards_.Show();
    accept();
}

void TVCardForm::Button4Click()
{
    cards_.Hide();
    accept();
}

void TVCardForm::Button6Click()
{
    overdue_ = cards_.OverdueCards();
    DBGrid2->clear();
    // Rows are added in the order of overdue_ because Button7Click uses the row number as its
    // index; sorting the list alone would recover the wrong card.
    for (const TOverdueCard &c : std::as_const(overdue_)) DBGrid2->addItem(c.card);
    if (!overdue_.isEmpty()) DBGrid2->setCurrentRow(0);
    Panel1->show();
    Panel1->raise();
}

void TVCardForm::Button7Click()
{
    const int at = DBGrid2->currentRow();
    // With no current row, as in an empty list, currentRow gives -1 and nothing is recovered.
    if (at < 0 || at >= overdue_.size()) return;
    const QString line = cards_.Recover(overdue_[at]);
    if (!line.isEmpty()) Memo1->appendPlainText(line);
    // Reads the overdue cards again so that rows and overdue_ stay matched; Memo1 is not cleared
    // and keeps the earlier lines.
    Button6Click();
}

void TVCardForm::Button8Click()
{
    Panel1->hide();
}
