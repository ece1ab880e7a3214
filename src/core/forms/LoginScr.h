#pragma once
// The login dialog: the operator types his user ID and password; a match leaves the user
// ID in CurUserID and the operator's priority level in LoginPriority. Tag 1 logs in any
// operator, Tag 2 confirms the current one. Wrong entries keep the dialog open; only Cancel
// ends it without success.

#include "core/forms/FormBase.h"
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class StationDb;

class TLoginScr : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit TLoginScr(StationDb &db, QWidget *parent = nullptr);

    int Tag = 1;
    QString LoginPriority;

    QLabel *Image2, *ProductName, *UserIDLabel, *PasswordLabel;
    QLineEdit *UserID, *Password;
    QPushButton *CancelButton;

    // Enter in the user ID box moves to the password; Enter in the password box checks the
    // entries. True when the key was consumed.
    bool UserIDKeyPress(int key);
    bool PasswordKeyPress(int key);
    void CancelButtonClick();
    // Tag 2: the current operator's ID, fixed; only the password is typed.
    void FormShow() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loginCheck();
    StationDb &db_;
};

// Shows the login dialog modally with the tag and caption (empty: the dialog's own).
// True when an operator logged in; loginPriority then holds his level.
bool ShowLoginDialog(StationDb &db, QWidget *parent, int tag, const QString &caption, QString &loginPriority);

// The face login: clears the flag file, starts the face-recognition program through runThis,
// waits in the face-login window and checks the flag file's first line. True on a passing
// check ("FR Login Succeeded."), false otherwise ("FR Login Failed." when the wait failed).
bool RunFaceLogin(QWidget *parent, const std::function<bool(const QString &, const QString &)> &runThis);
