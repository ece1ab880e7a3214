#pragma once
// One layer for every message box and modal question, so a test can answer in place
// of a person and an unattended (offscreen) run never blocks on a dialog.

#include <QString>
#include <QStringList>
#include <functional>

namespace MsgBox {

enum Icon { Information, Warning, Error, Question };

struct Request {
    QString title;
    QString text;
    Icon icon = Information;
    QStringList buttons; // captions, in order
    int defaultIndex = 0;
    // When set and a person can answer, shows the request in the caller's own dialog in
    // place of the standard box; answers like a Responder.
    std::function<int(const Request &)> present = nullptr;
};

// Returns the index of the chosen button, or -1 when closed without a choice.
using Responder = std::function<int(const Request &)>;

int Show(const Request &req);
// Plain OK box.
void Inform(const QString &title, const QString &text, Icon icon = Information);

// Captions of the two-answer questions.
QStringList YesNoButtons();      // "Yes", "No"
QStringList AccelYesNoButtons(); // "&Yes", "&No"
QStringList OkCancelButtons();   // "OK", "Cancel"

// The answer an unattended run (or Enter) takes in a two-answer question: the first
// (Yes, OK) or the second (No, Cancel).
enum DefaultAnswer : int { YesByDefault = 0, NoByDefault = 1 };

// Asks a question of two answers; true only when the first (Yes, OK) is chosen, so a box
// closed without a choice counts as the second.
bool Ask(const QString &title, const QString &text, const QStringList &buttons, DefaultAnswer preset = YesByDefault,
         Icon icon = Question);
// The same with the buttons "Yes" and "No".
bool AskYesNo(const QString &title, const QString &text, DefaultAnswer preset = YesByDefault, Icon icon = Question);

// A test's answer; nullptr restores the default (a real dialog on a display, the default
// button without a display).
void SetResponder(Responder r);
// The dialog that shows a request on a screen (installed by the window side, see
// InstallMessageBoxDialog); without it every request is answered as without a display.
void SetStandardBox(Responder box);
// Everything shown since the last call (tests read what the person would have seen).
QList<Request> TakeShown();

}
