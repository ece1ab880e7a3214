#pragma once
// What the station's own message dialog shows for a button set: captions, which buttons,
// where, and the answer each button gives. Kept apart from the dialog so it can be checked
// without a display.

#include <QList>
#include <QString>

// Button sets of the message dialog.
enum CmsgKindValue : quint8 {
    CmsgOkOnly = 0,
    CmsgOkCancel = 1,
    CmsgYesNoAllCancel = 2,
};

// Answers of the message dialog.
enum CmsgAnswer : int {
    CmsgAnswerCancel = 0, // also: closed without a button
    CmsgAnswerOK = 1,
    CmsgAnswerNo = 2,
    CmsgAnswerYes = 3,
    CmsgAnswerAll = 4,
};

struct CmsgButtonPlan {
    QString name;    // "Button1", "Button2", "YesButton", "NoButton", "AllButton"
    QString caption;
    bool visible = false;
    int left = 0;
    int answer = CmsgAnswerCancel;
};

struct CmsgLayout {
    static constexpr int ButtonTop = 64, ButtonWidth = 75, ButtonHeight = 24;
    static constexpr int LabelLeft = 8, LabelTop = 16, LabelHeight = 16;

    QString caption;
    QString text;        // as shown (padded with blanks for a single-button message in the
                         // international mode)
    int formWidth = 377; // client area
    int formHeight = 96;
    int labelWidth = 361;
    CmsgButtonPlan button1, button2, yesButton, noButton, allButton;

    // The visible buttons from left to right.
    QList<CmsgButtonPlan> visibleButtons() const;
};

// Plan for button set kind and text; captions from the language file when intl is on,
// the fixed Chinese captions otherwise. letterWidth is the width of "A" in the dialog's font.
CmsgLayout PlanCmsg(int kind, const QString &text, bool intl, int letterWidth);

// Shows text with button set kind (CmsgOkOnly, CmsgOkCancel, CmsgYesNoAllCancel) and answers
// 1 OK, 0 Cancel or closed, 2 No, 3 Yes, 4 All. Goes through the message-box layer, so tests
// answer it with MsgBox::SetResponder (the answer is the index of the chosen caption among
// the visible buttons from left to right).
int CMessageDlg(const QString &text, int kind);
