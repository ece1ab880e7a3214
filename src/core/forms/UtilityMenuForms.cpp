/*
 * Builds button menus from lists of TMenuButton and runs the opener registered under the clicked
 * button's key. The two Create functions supply the lists, and the Show functions run the menu
 * modally and then delete it.
 */
#include "core/forms/UtilityMenuForms.h"

#include "core/LocalText.h"

#include <QPushButton>
#include <QVBoxLayout>

TMenuForm::TMenuForm(const QString &caption, const QList<TMenuButton> &buttons, TMenuHooks hooks, QWidget *parent)
    : QDialog(parent), hooks_(std::move(hooks))
{
    setWindowTitle(caption);
    auto *l = new QVBoxLayout(this);
    for (const TMenuButton &b : buttons) {
        auto *btn = new QPushButton(InIntern(b.TextId, b.Caption), this);
        btn->setEnabled(MenuButtonEnabled(b, hooks_.HasRight, hooks_.Openers.contains(b.Key)));
        Buttons.insert(b.Key, btn);
        l->addWidget(btn);
        // The key is copied into the handler, as the loop's reference does not outlive the
        // constructor.
        connect(btn, &QPushButton::clicked, this, [this, key = b.Key] { Click(key); });
    }
    CloseButton = new QPushButton(InIntern(41, QStringLiteral("&Close")), this);
    l->addWidget(CloseButton);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TMenuForm::Click(const QString &key)
{
    const auto opener = hooks_.Openers.value(key);
    if (!opener) return;
    if (key == QLatin1String("Preferences")) hide();
    // The opener's answer decides whether the menu closes: true accepts it, false leaves it as it
    // is. A key without an opener has already returned above.
    if (opener(this)) accept();
}

TMenuForm *CreateUtil1Form(QWidget *parent, TMenuHooks hooks)
{
    return new TMenuForm(InIntern(7, QStringLiteral("Utilities")), Util1Buttons(), std::move(hooks), parent);
}

TMenuForm *CreateSystemSelForm(QWidget *parent, TMenuHooks hooks)
{
    return new TMenuForm(InIntern(2, QStringLiteral("System")), SystemSelButtons(), std::move(hooks), parent);
}

void ShowUtil1Form(QWidget *parent, TMenuHooks hooks)
{
    TMenuForm *f = CreateUtil1Form(parent, std::move(hooks));
    f->exec();
    // Accepting or rejecting only hides the dialog, so it is deleted here once exec returns.
    delete f;
}

void ShowSystemSelForm(QWidget *parent, TMenuHooks hooks)
{
    TMenuForm *f = CreateSystemSelForm(parent, std::move(hooks));
    f->exec();
    delete f;
}
