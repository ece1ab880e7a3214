#pragma once
// "Change Password": old password, new password, retyped; the checks and the store are
// TPasswordChange's, this window only moves the focus as they answer.

#include "core/PasswordChange.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class StationDb;

class TChgPwordForm : public QDialog {
    Q_OBJECT
public:
    TChgPwordForm(StationDb &db, const QString &userId, QWidget *parent = nullptr);

    QLineEdit *Edit1, *Edit2, *Edit3;
    QPushButton *Button1;

    void Edit1KeyDown(); // Enter in the old-password box
    void Edit2Enter();   // focus enters the new-password box
    void Edit3Enter();   // focus enters the retype box
    void Edit3Exit();    // focus leaves the retype box, or Enter in it

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool checkOld();
    TPasswordChange change_;
    bool busy_ = false;
};

// Creates, shows modally and frees the dialog for the operator logged in.
void ShowChgPwordForm(QWidget *parent, StationDb &db, const QString &userId);
