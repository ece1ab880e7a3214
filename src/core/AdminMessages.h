#pragma once
// The refusals and questions of the administration dialogs: the English text, or with the
// international option on the numbered text through the station's message dialog.

#include "platform/MessageBox.h"

#include <QString>

// An OK box with english; with IntlMode on GetIText(textNo) + suffix in the message dialog.
// textNo 0: the English text in every mode.
void TellOperator(const QString &english, int textNo = 0, const QString &suffix = {}, MsgBox::Icon icon = MsgBox::Information);
// A Yes/No question (No when nobody answers); with IntlMode on intlText in the message dialog
// with OK and Cancel. True for Yes or OK.
bool AskOperator(const QString &english, const QString &intlText, MsgBox::Icon icon = MsgBox::Warning);
