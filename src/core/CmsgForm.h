#pragma once
// The station's own small modal message dialog and the call that asks through it.

#include "core/CmsgLayout.h"

#include <QDialog>

class QLabel;
class QPushButton;

class TCmsgForm : public QDialog {
    Q_OBJECT
public:
    explicit TCmsgForm(QWidget *parent = nullptr);

    quint8 CmsgKind = CmsgOkOnly;
    int Answer = CmsgAnswerCancel;
    QString MsgText;
    // True once a button gave the answer (closing otherwise leaves Answer 0).
    bool Answered = false;

    QLabel *LB_msg;
    QPushButton *Button1, *Button2, *YesButton, *NoButton, *AllButton;

    // Captions, visible buttons, positions and width for CmsgKind and MsgText.
    void FormShow();

    void Button1Click();
    void Button2Click();
    void YesButtonClick();
    void NoButtonClick();
    void AllButtonClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void answerWith(int answer);
};

// Shows text with button set kind (CmsgOkOnly, CmsgOkCancel, CmsgYesNoAllCancel) and answers
// 1 OK, 0 Cancel or closed, 2 No, 3 Yes, 4 All. Goes through the message-box layer, so tests
// answer it with MsgBox::SetResponder (the answer is the index of the chosen caption among
// the visible buttons from left to right).
int CMessageDlg(const QString &text, int kind);
