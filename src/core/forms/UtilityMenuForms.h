#pragma once
// The "Utilities" and "System" menu windows: each button opens one dialog, then the menu
// closes. A button whose dialog the station does not have yet stays disabled.

#include "core/UtilityMenus.h"

#include <QDialog>
#include <QMap>
#include <functional>

class QPushButton;

struct TMenuHooks {
    // By button key (TMenuButton::Key). The answer tells whether the menu closes (the
    // exit sequence answers false when the program stays open).
    QMap<QString, std::function<bool(QWidget *)>> Openers;
    std::function<bool(int)> HasRight;
};

class TMenuForm : public QDialog {
    Q_OBJECT
public:
    TMenuForm(const QString &caption, const QList<TMenuButton> &buttons, TMenuHooks hooks, QWidget *parent = nullptr);
    QMap<QString, QPushButton *> Buttons;
    QPushButton *CloseButton;
    void Click(const QString &key);

private:
    TMenuHooks hooks_;
};

// The menu windows, built and shown modally.
void ShowUtil1Form(QWidget *parent, TMenuHooks hooks);
void ShowSystemSelForm(QWidget *parent, TMenuHooks hooks);
TMenuForm *CreateUtil1Form(QWidget *parent, TMenuHooks hooks);
TMenuForm *CreateSystemSelForm(QWidget *parent, TMenuHooks hooks);
