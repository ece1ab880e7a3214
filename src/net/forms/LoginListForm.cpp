/*
 * Shows the lines of a login list and their count. With a list, Refresh reads the lines and hands
 * them to SetLines; without one it does nothing, and the caller fills the window through SetLines.
 * The list is not owned and must outlive every Refresh.
 */
#include "net/forms/LoginListForm.h"

#include "core/LocalText.h"
#include "net/station/ClientLoginList.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TLoginListForm::TLoginListForm(TClientLoginList *list, QWidget *parent) : QDialog(parent), list_(list)
{
    setObjectName(QStringLiteral("TLoginListForm"));
    setWindowTitle(QStringLiteral("List of Users"));
    auto *layout = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFont(QFont(QStringLiteral("Monospace")));
    layout->addWidget(Memo1);
    CountLabel = new QLabel(this);
    CountLabel->setObjectName(QStringLiteral("CountLabel"));
    layout->addWidget(CountLabel);
    auto *close = new QPushButton(InIntern(41, QStringLiteral("&Close")), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(close);
    resize(420, 320);
    // Comes last because it writes to the memo and label made above.
    Refresh();
}

void TLoginListForm::Refresh()
{
    if (list_) SetLines(list_->ServerUserRefresh());
}

void TLoginListForm::SetLines(const QStringList &lines)
{
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
    // Counts entries, so an empty list shows "0".
    CountLabel->setText(QString::number(lines.size()));
}
