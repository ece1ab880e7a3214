#pragma once
// One way to show a modal window, so a test can act in place of a person (set values,
// press buttons) without a blocking event loop.

#include <QDialog>
#include <functional>

using ModalRunner = std::function<int(QDialog &)>;

// Shows the dialog modally; with a runner installed, the runner plays the person and its
// answer is the dialog's result.
int ShowModal(QDialog &dialog);
// The dialog's own modal loop (QDialog::exec), without a test's runner. Called inside work on
// a stack of its own (platform/OwnStack.h), the dialog is shown modally and the work waits for
// its answer as for an event, running no loop of its own.
int ExecDialog(QDialog &dialog);
// Hides a dialog that is being shown modally while `run` goes on and shows it again after,
// its modal loop going on meanwhile (QDialog::hide would end the loop as if it were closed).
void HiddenWhile(QDialog &dialog, const std::function<void()> &run);
// A test's runner; nullptr restores QDialog::exec.
void SetModalRunner(ModalRunner runner);
