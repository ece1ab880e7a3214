/*
 * Chooses the message box by IntlMode: numbered or translated text goes to CMessageDlg and English
 * text to MsgBox, and a question's answer from either comes back as one bool.
 */
#include "core/AdminMessages.h"

#include "core/CmsgLayout.h"
#include "core/Globals.h"
#include "core/LocalText.h"

void TellOperator(const QString &english, int textNo, const QString &suffix, MsgBox::Icon icon)
{
    if (IntlMode && textNo > 0) {
        CMessageDlg(GetIText(textNo) + suffix, CmsgOkOnly);
        return;
    }
    MsgBox::Inform(EditionName, english, icon);
}

bool AskOperator(const QString &english, const QString &intlText, MsgBox::Icon icon)
{
    if (IntlMode) return CMessageDlg(intlText, CmsgOkCancel) == CmsgAnswerOK;
    return MsgBox::AskYesNo(EditionName, english, MsgBox::NoByDefault, icon);
}
