#pragma once
// The station's own small modal message dialog and the call that asks through it.

#include "core/forms/FormBase.h"
#include "core/CmsgLayout.h"

#include <QDialog>

class QLabel;
class QPushButton;

class TCmsgForm : public TFormBase<QDialog> {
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
    void FormShow() override;

    void Button1Click();
    void Button2Click();
    void YesButtonClick();
    void NoButtonClick();
    void AllButtonClick();

private:
    void answerWith(int answer);
};

// The window the dialog belongs to (the main form sets itself).
inline QWidget *CmsgOwner = nullptr;
